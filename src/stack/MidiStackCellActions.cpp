/*
 * Carries out what the user does on the four-by-four cell grid: clicks, selection, clearing, mute
 * and solo, instruments, column launch, tooltips, drops and moves. A click is first resolved to a
 * part of a cell from the geometry, then acted on by that part and the cell's state. Changes go
 * through the coordinator or straight to its model, and these functions keep no state of their
 * own. Where removing, clearing or dropping would lose a file, the undo snapshot is pushed before
 * the grid changes.
 */
#include "stack/MidiStackCellActions.h"

#include "config/LogManager.h"
#include "playback/AudioOutputManager.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackPlacement.h"

namespace MidiStackCellActions
{
namespace
{
    // A cell in this state holds a suggestion, which can be accepted, dismissed or exchanged for
    // the next one. It does not count as holding a file, so dismissing it takes no undo snapshot.
    constexpr int ghostState = 3;

    bool inGrid (int row, int column) noexcept
    {
        return row >= 0 && row < 4 && column >= 0 && column < 4;
    }

    // Indexes without a range check: a row of -1 would become a huge size_t. Callers test the
    // position first or loop over 0 to 3.
    const MidiStack::Cell& cellOf (const MidiStackModel& model, int row, int column)
    {
        return model.grid[(size_t) row][(size_t) column];
    }

    /** Empties one cell; the caller has taken the snapshot when one is due. */
    void emptyCell (MidiStackCoordinator& coordinator, int row, int column)
    {
        const auto& cell = cellOf (coordinator.model, row, column);
        if (cell.state == ghostState)
            coordinator.clearSuggestionAt (row, column);
        else if (! cell.isEmpty())
            coordinator.removeCell (row, column);
    }

    // The predicate picks the cells that count, such as one row or one column, and the search
    // stops at the first one that holds a file.
    template <typename Predicate>
    bool anyCellHoldsFile (const MidiStackModel& model, Predicate inScope)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (inScope (r, c) && holdsFile (model, r, c))
                    return true;
        return false;
    }
} // namespace

bool holdsFile (const MidiStack::Cell& cell) noexcept
{
    return cell.state == 1 || cell.state == 2;
}

bool holdsFile (const MidiStackModel& model, int row, int column) noexcept
{
    // The range test comes first and short-circuits, so a position outside the grid gives false
    // and is never looked up.
    return inGrid (row, column) && holdsFile (cellOf (model, row, column));
}

//==============================================================================
void removeCell (MidiStackCoordinator& coordinator, int row, int column)
{
    if (! inGrid (row, column))
        return;
    // The snapshot has to come before the cell is emptied, or it would record the grid without the
    // file.
    if (holdsFile (coordinator.model, row, column))
        coordinator.pushUndoSnapshot();
    emptyCell (coordinator, row, column);
}

void removeCells (MidiStackCoordinator& coordinator, const Selection& cells)
{
    // One snapshot covers the whole selection: removing three files pushes one undo step, not
    // three. Positions outside the grid count for nothing here and are passed over below.
    bool snapshotDue = false;
    for (const auto& [r, c] : cells)
        snapshotDue = snapshotDue || holdsFile (coordinator.model, r, c);
    if (snapshotDue)
        coordinator.pushUndoSnapshot();

    for (const auto& [r, c] : cells)
        if (inGrid (r, c))
            emptyCell (coordinator, r, c);
}

bool clearRow (MidiStackCoordinator& coordinator, int row)
{
    if (row < 0 || row > 3)
        return false;

    // Suggestions count as content here, so a row with nothing else is still cleared and returns
    // true, but without a snapshot.
    bool anything = false;
    for (int c = 0; c < 4; ++c)
        anything = anything || ! cellOf (coordinator.model, row, c).isEmpty();
    if (! anything)
        return false;

    if (anyCellHoldsFile (coordinator.model, [row] (int r, int) { return r == row; }))
        coordinator.pushUndoSnapshot();
    coordinator.clearRow (row);
    return true;
}

bool clearColumn (MidiStackCoordinator& coordinator, int column)
{
    // Unlike a row, a column that holds only suggestions is left as it is and gives false.
    if (! anyCellHoldsFile (coordinator.model, [column] (int, int c) { return c == column; }))
        return false;
    coordinator.pushUndoSnapshot();
    coordinator.clearColumn (column);
    return true;
}

bool clearAll (MidiStackCoordinator& coordinator)
{
    if (! anyCellHoldsFile (coordinator.model, [] (int, int) { return true; }))
        return false;
    coordinator.pushUndoSnapshot();
    // The rows are cleared one by one after a single snapshot, so the whole grid is one undo step.
    for (int r = 0; r < 4; ++r)
        coordinator.clearRow (r);
    return true;
}

//==============================================================================
CellPart partAt (const MidiStackGeometry& geometry, const MidiStack::Cell& cell, int row, int column, juce::Point<int> p)
{
    // The cell's bounds come first, then the buttons in a fixed order where the first hit wins. A
    // button is reported only in a state that offers it: in state 2 a point on the play button's
    // area counts as the body.
    if (! geometry.cell (row, column).contains (p))
        return CellPart::none;
    if (cell.state == 1 && geometry.cellSimilarButton (row, column).contains (p))
        return CellPart::similarButton;
    if (! cell.isEmpty() && geometry.cellDeleteButton (row, column).contains (p))
        return CellPart::deleteButton;
    if (cell.state == 1 && geometry.cellPlayButton (row, column).contains (p))
        return CellPart::playButton;
    if (cell.state == ghostState && geometry.cellNextSuggestionButton (row, column).contains (p))
        return CellPart::nextSuggestionButton;
    return CellPart::body;
}

void clickCell (MidiStackCoordinator& coordinator, int row, int column, CellPart part)
{
    if (! inGrid (row, column))
        return;

    auto& model = coordinator.model;
    // This is a reference into the grid, not a copy. The parts that can change the cell at once
    // return inside the switch, so the state read after it is still the clicked one.
    const auto& cell = cellOf (model, row, column);

    switch (part)
    {
    case CellPart::none:
        return;
    case CellPart::similarButton:
        coordinator.cycleSimilar (row, column);
        return;
    case CellPart::deleteButton:
        removeCell (coordinator, row, column);
        return;
    case CellPart::playButton:
        // While something plays, the click asks for the cell to be toggled among the live ones;
        // when stopped, the cell is played at once.
        if (coordinator.playing)
            coordinator.requestToggleLiveCell (row, column);
        else
            coordinator.playCellImmediate (row, column);
        return;
    // Both go on to the state test below, since a click on the body also means something different
    // on a suggestion.
    case CellPart::nextSuggestionButton:
    case CellPart::body:
        break;
    }

    if (cell.state == ghostState)
    {
        if (part == CellPart::nextSuggestionButton)
            coordinator.nextSuggestion (row, column);
        else
            coordinator.acceptSuggestion (row, column);
        // The suggestion in this cell has just changed or been accepted. If its column is the one
        // playing, the column is played again from its present progress and not from the start.
        if (coordinator.playing && coordinator.activeScope == MidiStackCoordinator::PlaybackScope::Column && coordinator.activeColumn == column)
            coordinator.playColumnImmediate (column, coordinator.getPlaybackProgress());
        return;
    }

    if (holdsFile (cell))
        MidiStackPlacement::makeColumnActive (model, row, column);
}

void updateSelection (Selection& selection, const MidiStackModel& model, int row, int column, bool command)
{
    const bool filled = inGrid (row, column) && ! cellOf (model, row, column).isEmpty();
    const std::pair<int, int> key{row, column};

    if (command)
    {
        if (! filled)
            return;
        // Erasing returns how many entries went: 0 means the cell was not selected, so it is
        // added. With command held, a click on an empty cell leaves the selection alone.
        if (selection.erase (key) == 0)
            selection.insert (key);
        return;
    }

    // A plain click replaces the selection, so one on an empty cell just clears it.
    selection.clear();
    if (filled)
        selection.insert (key);
}

namespace
{
    // Mute and solo share this code with the two flags exchanged. Turning one on turns the other
    // off in the same row: soloing a muted row leaves it soloed and not muted. Turning one off
    // leaves the other untouched.
    void toggleRowFlag (MidiStackCoordinator& coordinator, int row, bool mute)
    {
        if (row < 0 || row > 3)
            return;
        auto& model = coordinator.model;
        // The progress is read before the flags change and handed to the refresh, so that playback
        // can go on from the same place.
        const float progress = coordinator.playing ? coordinator.getPlaybackProgress() : 0.0f;
        auto& flag = mute ? model.rowMuted[(size_t) row] : model.rowSoloed[(size_t) row];
        auto& other = mute ? model.rowSoloed[(size_t) row] : model.rowMuted[(size_t) row];
        flag = ! flag;
        if (flag)
            other = false;
        model.dirty = true;
        if (coordinator.playing)
            coordinator.refreshLivePlaybackImmediate (progress);
    }
} // namespace

void toggleMute (MidiStackCoordinator& coordinator, int row)
{
    toggleRowFlag (coordinator, row, true);
}

void toggleSolo (MidiStackCoordinator& coordinator, int row)
{
    toggleRowFlag (coordinator, row, false);
}

// Item ids count from 1 and programs from 0: 1 gives 0 and 128 gives 127. 129 and -1 both mean the
// drum kit, and other ids are clamped, so 0 gives 0 and 200 gives 127.
int instrumentForItemId (int itemId) noexcept
{
    if (itemId == 129 || itemId == -1)
        return MidiStackModel::drumKitInstrument;
    return juce::jlimit (0, 127, itemId - 1);
}

void setRowInstrument (MidiStackCoordinator& coordinator, int row, int itemId)
{
    if (row < 0 || row > 3)
        return;
    auto& model = coordinator.model;
    // The choice is stored before the output is looked for, so it is kept even when there is no
    // audio output to send it to.
    model.setRowInstrument (row, instrumentForItemId (itemId));
    if (coordinator.audioOutput == nullptr)
        return;

    // The synth keeps one program per channel: every row is sent, so none is left stale.
    juce::String applied;
    for (int r = 0; r < 4; ++r)
    {
        const int channel = model.channelMap[(size_t) r];
        const int program = model.systemSynthInstrumentMap[(size_t) r];
        // A drum row is only noted in the log; no program is sent on its channel.
        if (program == MidiStackModel::drumKitInstrument)
        {
            applied << MidiStackModel::rowName (r) << "=drums/ch" << channel << " ";
            continue;
        }
        coordinator.audioOutput->setSystemSynthChannelInstrument (channel, program);
        applied << MidiStackModel::rowName (r) << "=ch" << channel << "/p" << program << " ";
    }
    LogManager::info ("MidiStackCoordinator: Applied SystemSynth instruments " + applied);
}

void pressColumnPlay (MidiStackCoordinator& coordinator, int column)
{
    if (column < 0 || column > 3)
        return;
    // The column number alone is not enough: activeColumn is also used when live cells play, so
    // the scope must be Column before a press means stop.
    const bool playsThisColumn = coordinator.activeScope == MidiStackCoordinator::PlaybackScope::Column && coordinator.activeColumn == column;
    if (coordinator.playing && playsThisColumn)
        coordinator.requestStop (column);
    else
        coordinator.requestLaunchColumn (column);
}

juce::String tooltipFor (const MidiStackModel& model, const Selection& selection, const MidiStackGeometry::Control& control)
{
    using K = MidiStackGeometry::Control::Kind;
    // Tells whether a cell in scope passes the wanted test, so that a clear button with nothing to
    // act on gets an empty tooltip.
    auto anyIn = [&model] (auto inScope, auto wanted) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (inScope (r, c) && wanted (cellOf (model, r, c)))
                    return true;
        return false;
    };
    auto loaded = [] (const MidiStack::Cell& cell) { return cell.state == 1; };
    auto filled = [] (const MidiStack::Cell& cell) { return ! cell.isEmpty(); };

    switch (control.kind)
    {
    case K::rowMute:
        return "Mute this row";
    case K::rowSolo:
        return "Solo this row";
    case K::gridTrash:
        return anyIn ([] (int, int) { return true; }, loaded) ? "Clear all cells (Cmd/Ctrl+Z to undo)" : "";
    case K::columnClear:
        return anyIn ([&] (int, int c) { return c == control.column; }, loaded) ? "Clear column (Cmd/Ctrl+Z to undo)" : "";
    case K::rowTrash:
        // Tests for filled cells, not just loaded ones, because clearRow also takes away
        // suggestions.
        return anyIn ([&] (int r, int) { return r == control.row; }, filled) ? "Clear row (Cmd/Ctrl+Z to undo)" : "";
    case K::sceneDrag:
        for (const auto& [r, c] : selection)
            if (inGrid (r, c) && cellOf (model, r, c).state == 1)
                return "Drag selected cells to DAW";
        return {};
    case K::cellDelete:
    {
        // The control's row and column are used unchecked, so a control of this kind must name a
        // cell inside the grid.
        const auto state = cellOf (model, control.row, control.column).state;
        return state == ghostState ? "Dismiss suggestion" : state == 1 ? "Remove cell (Cmd/Ctrl+Z to undo)"
                                                                       : "";
    }
    case K::cellNextSuggestion:
        return cellOf (model, control.row, control.column).state == ghostState ? "Show the next suggestion" : "";
    case K::none:
    case K::stopButton:
    case K::columnPlay:
    case K::columnHandle:
        return {};
    }
    return {};
}

//==============================================================================
void dropFile (MidiStackCoordinator& coordinator, int row, int column, const juce::String& path, int libraryId)
{
    if (! inGrid (row, column) || path.isEmpty())
        return;

    LogManager::debug ("MidiStack drag: drop action=external to=[" + juce::String (row) + "," + juce::String (column) + "] file=" + juce::File (path).getFileNameWithoutExtension() + " knownDbId=" + juce::String (libraryId));

    if (holdsFile (coordinator.model, row, column))
        coordinator.pushUndoSnapshot();
    // A suggestion is dismissed through the coordinator before the file is loaded over it.
    if (cellOf (coordinator.model, row, column).state == ghostState)
        coordinator.clearSuggestionAt (row, column);

    coordinator.loadFileIntoCell (row, column, path, libraryId);
    MidiStackPlacement::makeColumnActive (coordinator.model, row, column);
}

void moveCell (MidiStackCoordinator& coordinator, CellIndex from, CellIndex to, bool copy)
{
    if (! inGrid (from.row, from.column) || ! inGrid (to.row, to.column) || from == to)
        return;

    auto& model = coordinator.model;
    // Suggestions and similar-file state are cleared at both ends before the cells are read below,
    // so the copies taken there show the cells after the clearing.
    for (const auto& c : {to, from})
    {
        if (cellOf (model, c.row, c.column).state == ghostState)
            coordinator.clearSuggestionAt (c.row, c.column);
        coordinator.clearSimilarAt (c.row, c.column);
    }

    // Both are copies by value. The first setCell overwrites the target, and a reference would
    // then put the source's content back where it came from.
    const auto source = cellOf (model, from.row, from.column);
    const auto target = cellOf (model, to.row, to.column);

    if (copy)
    {
        // A copy only replaces the target: the active columns and the live playback state are not
        // touched.
        model.setCell (to.row, to.column, source);
        LogManager::debug ("MidiStack drag: drop action=copy from=[" + juce::String (from.row) + "," + juce::String (from.column) + "] to=[" + juce::String (to.row) + "," + juce::String (to.column) + "]");
        return;
    }

    // Both are read before the grid changes. An empty target never counts as active, since no cell
    // moves back from it to take over the source's row.
    const bool sourceActive = model.activeVariation[(size_t) from.row] == from.column;
    const bool targetActive = model.activeVariation[(size_t) to.row] == to.column && ! target.isEmpty();

    model.setCell (to.row, to.column, source);
    if (target.isEmpty())
        model.clearCell (from.row, from.column);
    else
        model.setCell (from.row, from.column, target);

    if (sourceActive)
        MidiStackPlacement::makeColumnActive (model, to.row, to.column);
    if (targetActive)
        MidiStackPlacement::makeColumnActive (model, from.row, from.column);

    if (coordinator.playing)
    {
        // The sounding cells follow the cells they were.
        auto& live = coordinator.liveColumns;
        auto& phase = coordinator.rowTickOffsets;
        const bool sourceLive = live[(size_t) from.row] == from.column;
        const bool targetLive = live[(size_t) to.row] == to.column;
        // Both rows keep their live column, because the cells have changed places under them; only
        // the phases swap. With 480 in the source's row and 960 in the target's, the source's row
        // ends with 960 and the target's with 480.
        if (sourceLive && targetLive)
        {
            std::swap (phase[(size_t) from.row], phase[(size_t) to.row]);
        }
        else if (sourceLive || targetLive)
        {
            // One of the two sounds, and its live mark and phase go to the other place. Moving a
            // live [1, 0] with phase 960 to [3, 2] leaves row 1 at -1 and 0, and row 3 at 2 and
            // 960.
            const auto lit = sourceLive ? from : to;
            const auto dark = sourceLive ? to : from;
            // Saved first, and the lit row is reset before the dark one is set: in a move within
            // one row both are the same entry, and the other order would wipe the new values.
            const double litPhase = phase[(size_t) lit.row];
            live[(size_t) lit.row] = -1;
            phase[(size_t) lit.row] = 0.0;
            live[(size_t) dark.row] = dark.column;
            phase[(size_t) dark.row] = litPhase;
        }
        // With live cells playing, the launched cell follows too.
        const bool liveScope = (sourceLive || targetLive) && coordinator.activeScope == MidiStackCoordinator::PlaybackScope::LiveCells;
        // The else matters: once the active cell has moved to the target, a separate second test
        // would match and move it straight back.
        if (liveScope && coordinator.activeRow == from.row && coordinator.activeColumn == from.column)
            std::tie (coordinator.activeRow, coordinator.activeColumn) = std::pair{to.row, to.column};
        else if (liveScope && coordinator.activeRow == to.row && coordinator.activeColumn == to.column)
            std::tie (coordinator.activeRow, coordinator.activeColumn) = std::pair{from.row, from.column};
        if ((sourceLive || targetLive) && coordinator.onStateChanged)
            coordinator.onStateChanged();
    }

    LogManager::debug ("MidiStack drag: drop action=swap from=[" + juce::String (from.row) + "," + juce::String (from.column) + "] to=[" + juce::String (to.row) + "," + juce::String (to.column) + "]");
}
} // namespace MidiStackCellActions
