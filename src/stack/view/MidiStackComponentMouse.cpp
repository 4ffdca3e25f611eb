/*
 * Handles the mouse over the drawer: hover feedback, presses, popup menus and drags. mouseDown
 * tries the areas in a fixed order, and the first one that takes the press ends it; drags are at
 * most prepared there and begin in mouseDrag once the pointer has moved far enough. Edits go
 * through the Actions functions or the coordinator, and the variations, buttons and selection that
 * depend on them are then brought up to date here. The drag flags link mouseDown, mouseDrag and
 * mouseUp, and the release clears them.
 */
#include "config/LogManager.h"
#include "platform/SystemOpener.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/view/MidiStackComponent.h"
#include "ui/TessaroMessageDialog.h"

namespace Actions = MidiStackCellActions;

namespace
{
// The ids travel from showCellMenu to handleCellMenuResult, so they must stay distinct, and none
// may be 0, which is what a dismissed menu returns. The menu's order comes from the addItem calls,
// not from these numbers.
enum CellMenuId
{
    playCell = 1,
    removeCell = 2,
    pasteFromBrowser = 3,
    rerollCell = 7,
    createRowVariations = 9,
    openInFileBrowser = 4,
    copyPath = 5,
    revealInLibrary = 6,
    splitMidi = 10,
    openVariations = 11
};

// Asks the disk, so a file deleted since it was loaded gives false. The extension test ignores
// case: "take.MID" passes.
bool isMidiFile (const juce::String& path)
{
    const juce::File file (path);
    return path.isNotEmpty() && file.existsAsFile() && (file.hasFileExtension (".mid") || file.hasFileExtension (".midi"));
}
} // namespace

//==============================================================================
// Hover

void MidiStackComponent::setHoveredCell (MidiStackGeometry::CellIndex cell)
{
    // Mouse moves arrive in quick succession; without this test each one inside the same cell
    // would repaint the drawer.
    if (hoveredCell == cell)
        return;
    hoveredCell = cell;
    repaint();
}

void MidiStackComponent::updateHover (juce::Point<int> p)
{
    const auto geo = geometry();
    const auto cellIndex = geo.cellAt (p);
    // Zero stands for no button. The tests below run in order and the first hit wins. Play and
    // similar need a loaded cell (state 1) and next suggestion needs state 3, while the drag
    // handle and delete need just a cell that is not empty.
    int button = 0;
    if (cellIndex.isValid())
    {
        const auto& cell = coordinator.model.grid[(size_t) cellIndex.row][(size_t) cellIndex.column];
        if (! cell.isEmpty())
        {
            if (cell.state == 1 && geo.cellPlayButton (cellIndex.row, cellIndex.column).contains (p))
                button = 1;
            else if (geo.cellDragHandle (cellIndex.row, cellIndex.column).contains (p))
                button = 2;
            else if (geo.cellDeleteButton (cellIndex.row, cellIndex.column).contains (p))
                button = 3;
            else if (cell.state == 1 && geo.cellSimilarButton (cellIndex.row, cellIndex.column).contains (p))
                button = 4;
            else if (cell.state == 3 && geo.cellNextSuggestionButton (cellIndex.row, cellIndex.column).contains (p))
                button = 5;
        }
    }
    if (button != hoveredCellButton)
    {
        hoveredCellButton = button;
        repaint();
    }
    setHoveredCell (cellIndex);

    const auto control = geo.controlAt (p);
    if (! (control == hoveredControl))
    {
        hoveredControl = control;
        repaint();
    }

    const bool overExit = learnModeOn() && geo.exitLearnPill().contains (p);
    if (overExit != exitLearnHovered)
    {
        exitLearnHovered = overExit;
        repaint();
    }

    // Clear buttons count only where they are drawn, which is where they have a tooltip.
    using K = MidiStackGeometry::Control::Kind;
    const bool drawn = MidiStackCellActions::tooltipFor (coordinator.model, selectedCells, control).isNotEmpty();
    bool overHandle = false;
    for (int c = 0; c < 4; ++c)
        overHandle = overHandle || geo.columnLetterHandle (c).contains (p);
    // The order sets the priority: clear buttons, then drag handles, then the exit pill. The last
    // branch also puts the normal arrow back, since a cursor stays as set until it is changed.
    if (drawn && (control.kind == K::columnClear || control.kind == K::rowTrash || control.kind == K::gridTrash))
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if ((drawn && control.kind == K::sceneDrag) || overHandle)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (overExit ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MidiStackComponent::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.getPosition());
}

void MidiStackComponent::mouseExit (const juce::MouseEvent&)
{
    hoveredCellButton = 0;
    hoveredControl = {};
    exitLearnHovered = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    setHoveredCell ({});
}

//==============================================================================
// Presses

void MidiStackComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto geo = geometry();
    pressPosition = p;
    // A new press means any earlier drag is over, even one whose release never came here.
    internalDragActive = false;
    externalDragStarted = false;
    dragSourceCell = {};

    // Comes before the drawer's own controls, so that in learn mode a press on a target picks it
    // for mapping instead of playing, muting or clearing something.
    if (pressLearnTarget (geo, e))
        return;

    // The top strip, y 0 to 27, uses up its presses whether or not they hit the toggle area. It
    // returns before the focus is taken, so a press here does not pull the keyboard to the drawer.
    if (p.y >= 0 && p.y < 28)
    {
        if (geo.isToggleArea (p) && onToggleRequested)
            onToggleRequested();
        return;
    }

    grabKeyboardFocus();

    // Only the row headers are special here. A right click elsewhere runs on through the controls
    // below and may reach pressCell, which opens the cell's menu.
    if (e.mods.isPopupMenu())
        for (int r = 0; r < 4; ++r)
            if (geo.rowHeader (r).contains (p))
            {
                showRowMenu (r);
                return;
            }

    if (pressRowControl (geo, p) || pressGridControl (geo, p))
        return;

    pressCell (geo, p, e);
}

bool MidiStackComponent::pressRowControl (const MidiStackGeometry& geo, juce::Point<int> p)
{
    // True ends the press in mouseDown. If neither button is hit in the four rows, false lets
    // pressGridControl try next.
    for (int r = 0; r < 4; ++r)
    {
        const bool mute = geo.rowMuteButton (r).contains (p);
        if (! mute && ! geo.rowSoloButton (r).contains (p))
            continue;
        if (mute)
            Actions::toggleMute (coordinator, r);
        else
            Actions::toggleSolo (coordinator, r);
        repaint();
        if (coordinator.playing)
            startAnimationTimer();
        return true;
    }
    return false;
}

bool MidiStackComponent::pressGridControl (const MidiStackGeometry& geo, juce::Point<int> p)
{
    if (geo.stopButton().contains (p))
    {
        coordinator.requestStop (-1);
        startAnimationTimer();
        repaint();
        return true;
    }
    // The press merely arms the drag, and mouseDrag starts it. With no loaded cell in the
    // selection the test fails and the press goes on to the checks below.
    if (geo.sceneDragButton().contains (p) && hasSelectedLoadedCells())
    {
        sceneDragArmed = true;
        sceneDragStarted = false;
        return true;
    }
    if (geo.gridTrashButton().contains (p))
    {
        // If clearAll reports false, the refresh is skipped, but the press still counts as used.
        if (Actions::clearAll (coordinator))
        {
            forgetRunningVariations();
            updateAutoFillButtons();
            updateVariationsButtons();
            repaint();
        }
        return true;
    }
    for (int r = 0; r < 4; ++r)
        if (geo.rowTrashButton (r).contains (p))
        {
            clearRowWithUi (r);
            return true;
        }
    // Here clearColumn is part of the condition, so when it reports false the press is not used up
    // and the later tests still see it.
    for (int c = 0; c < 4; ++c)
        if (geo.columnClearButton (c).contains (p) && Actions::clearColumn (coordinator, c))
        {
            // Every row's job may be filling this column.
            variations.cancelAll();
            for (int r = 0; r < 4; ++r)
                variations.forget (r, c);
            updateAutoFillButtons();
            updateVariationsButtons();
            repaint();
            return true;
        }
    if (const int column = geo.columnPlayButtonAt (p); column >= 0)
    {
        Actions::pressColumnPlay (coordinator, column);
        startAnimationTimer();
        repaint();
        return true;
    }
    for (int c = 0; c < 4; ++c)
        if (geo.columnLetterHandle (c).contains (p))
        {
            // Remembers the column until the pointer moves; a press and release on the letter
            // without a drag has no further effect.
            pressedColumnHandle = c;
            columnDragStarted = false;
            return true;
        }
    return false;
}

void MidiStackComponent::pressCell (const MidiStackGeometry& geo, juce::Point<int> p, const juce::MouseEvent& e)
{
    const auto index = geo.cellAt (p);
    if (! index.isValid())
        return;

    const auto& cell = coordinator.model.grid[(size_t) index.row][(size_t) index.column];
    if (e.mods.isPopupMenu())
    {
        showCellMenu (index.row, index.column);
        return;
    }

    // Worked out before clickCell runs, because that call may change the very cell the part is
    // derived from.
    const auto part = Actions::partAt (geo, cell, index.row, index.column, p);
    switch (part)
    {
    case Actions::CellPart::deleteButton:
        Actions::clickCell (coordinator, index.row, index.column, part);
        // What hangs on the deleted cell goes with it. A selection entry left behind would keep
        // pointing at a cell that no longer has content.
        variations.forget (index.row, index.column);
        selectedCells.erase ({index.row, index.column});
        updateAutoFillButtons();
        updateVariationsButtons();
        break;
    case Actions::CellPart::playButton:
        Actions::clickCell (coordinator, index.row, index.column, part);
        startAnimationTimer();
        break;
    case Actions::CellPart::similarButton:
        Actions::clickCell (coordinator, index.row, index.column, part);
        break;
    case Actions::CellPart::nextSuggestionButton:
    case Actions::CellPart::body:
        // With the command key held, the press changes the selection and nothing else; without it
        // the cell is clicked as well. The part passed on tells clickCell whether the suggestion
        // button or the body was hit.
        Actions::updateSelection (selectedCells, coordinator.model, index.row, index.column, e.mods.isCommandDown());
        if (! e.mods.isCommandDown())
            Actions::clickCell (coordinator, index.row, index.column, part);
        updateAutoFillButtons();
        updateVariationsButtons();
        break;
    case Actions::CellPart::none:
        return;
    }
    repaint();
}

void MidiStackComponent::clearRowWithUi (int row)
{
    // Used by both the trash button and the row menu. False from clearRow leaves the UI alone;
    // otherwise whatever refers to the row goes too: its variation job, its selected cells, and
    // the keyboard cursor if it stands there.
    if (! Actions::clearRow (coordinator, row))
        return;
    variations.cancelRow (row);
    for (int c = 0; c < 4; ++c)
    {
        variations.forget (row, c);
        selectedCells.erase ({row, c});
    }
    if (keyboardCursor.row == row)
        keyboardCursor = {};
    updateAutoFillButtons();
    updateVariationsButtons();
    repaint();
}

bool MidiStackComponent::hasSelectedLoadedCells() const
{
    // The selection can include cells without a file, so its size does not show whether there is
    // something to drag. One cell with a file is enough.
    for (const auto& [r, c] : selectedCells)
        if (Actions::holdsFile (coordinator.model, r, c))
            return true;
    return false;
}

//==============================================================================
// Menus

void MidiStackComponent::showRowMenu (int row)
{
    bool anything = false;
    for (int c = 0; c < 4; ++c)
        anything = anything || ! coordinator.model.grid[(size_t) row][(size_t) c].isEmpty();

    juce::PopupMenu menu;
    menu.addItem (1, "Clear row (undo: Cmd+Z)", anything);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe = juce::Component::SafePointer<MidiStackComponent> (this), row] (int result) {
        if (safe != nullptr && result == 1)
            safe->clearRowWithUi (row);
    });
}

void MidiStackComponent::showCellMenu (int row, int column)
{
    const auto& cell = coordinator.model.grid[(size_t) row][(size_t) column];
    // Path and id are copied because the menu answers later, when the grid may hold something else
    // at this position.
    const auto path = cell.filePath;
    const int libraryId = cell.dbId;
    juce::PopupMenu menu;

    if (cell.isEmpty())
    {
        // Read when the menu opens and carried along, so the paste uses this path even if the
        // browser's selection moves on meanwhile.
        const auto browserPath = getBrowserSelectionPath ? getBrowserSelectionPath() : juce::String();
        menu.addItem (pasteFromBrowser, "Paste from Browser Selection", browserPath.isNotEmpty());
        menu.showMenuAsync ({}, [safe = juce::Component::SafePointer<MidiStackComponent> (this), row, column, browserPath] (int result) {
            if (safe != nullptr)
                safe->handleCellMenuResult (result, row, column, {}, -1, browserPath);
        });
        return;
    }

    const bool loaded = cell.state == 1;
    menu.addItem (playCell, "Play Cell");
    menu.addSeparator();
    // Revealing is offered for loaded cells, and greyed out unless the callback is set and accepts
    // this id and path.
    if (loaded)
        menu.addItem (revealInLibrary, "Reveal in Library", canRevealInLibrary != nullptr && canRevealInLibrary (libraryId, path));
    menu.addItem (openInFileBrowser, "Open in Explorer/Finder", juce::File (path).existsAsFile());
    menu.addItem (copyPath, "Copy path to clipboard");
    menu.addSeparator();
    if (variations.canReroll (row, column))
        menu.addItem (rerollCell, "Re-roll this variation");
    if (loaded)
    {
        menu.addItem (createRowVariations, "Create Row Variations...");
        menu.addItem (openVariations, "Open Variations Window...", isMidiFile (path));
        menu.addItem (splitMidi, "Split MIDI...", isMidiFile (path));
    }
    menu.addSeparator();
    menu.addItem (removeCell, "Remove");

    menu.showMenuAsync ({}, [safe = juce::Component::SafePointer<MidiStackComponent> (this), row, column, path, libraryId] (int result) {
        if (safe != nullptr)
            safe->handleCellMenuResult (result, row, column, path, libraryId, {});
    });
}

void MidiStackComponent::handleCellMenuResult (int result, int row, int column, const juce::String& path, int libraryId, const juce::String& browserPath)
{
    // Reads the cell as it is now, not as it was when the menu opened. The paste below relies on
    // this: it goes ahead only if the cell is still empty, so it cannot overwrite content that
    // arrived in between.
    const auto& cell = coordinator.model.grid[(size_t) row][(size_t) column];
    switch (result)
    {
    case playCell:
        coordinator.requestLaunchCell (row, column);
        startAnimationTimer();
        break;
    case removeCell:
        Actions::removeCell (coordinator, row, column);
        variations.forget (row, column);
        updateAutoFillButtons();
        break;
    case rerollCell:
        variations.reroll (row, column);
        break;
    case createRowVariations:
        // The clicked column has to be stored before the run, because runVariationsForRow is given
        // just the row.
        variations.seedColumnForRow[(size_t) row] = column;
        runVariationsForRow (row);
        break;
    case pasteFromBrowser:
        if (cell.isEmpty() && browserPath.isNotEmpty())
            Actions::dropFile (coordinator, row, column, browserPath, -1);
        updateAutoFillButtons();
        updateVariationsButtons();
        break;
    case openInFileBrowser:
        SystemOpener::getInstance().revealFile (juce::File (path));
        break;
    case copyPath:
        juce::SystemClipboard::copyTextToClipboard (path);
        break;
    case revealInLibrary:
        if (onRevealInLibrary)
            onRevealInLibrary (libraryId, path);
        break;
    case openVariations:
        // Takes the path the cell has now and tests it again, as the file may have gone since the
        // entry was enabled.
        if (cell.state == 1 && isMidiFile (cell.filePath) && onOpenVariationsRequested)
            onOpenVariationsRequested (cell.filePath);
        break;
    case splitMidi:
        if (cell.state == 1 && isMidiFile (path) && onSplitMidiRequested)
            onSplitMidiRequested (path);
        break;
    // A dismissed menu ends here and skips both the focus grab and the repaint.
    default:
        return;
    }
    // The menu took the keyboard focus; Cmd+Z and Delete belong to the drawer again.
    grabKeyboardFocus();
    repaint();
}

//==============================================================================
// Drags out of the drawer

void MidiStackComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the button is held; this stops a second drag from starting out
    // of the same press.
    if (internalDragActive || externalDragStarted)
        return;
    // Less than 5 px still counts as a click. A move by (3, 3) is ignored, while (3, 4) measures
    // exactly 5 and starts the drag.
    if (e.getPosition().getDistanceFrom (pressPosition) < 5)
        return;

    if (sceneDragArmed && ! sceneDragStarted)
    {
        sceneDragStarted = true;
        startSceneDrag();
        return;
    }
    if (pressedColumnHandle >= 0 && ! columnDragStarted)
    {
        // Both flags go up before the drag starts, so the next drag events return at the top.
        columnDragStarted = true;
        externalDragStarted = true;
        startColumnDrag (pressedColumnHandle);
        return;
    }

    const auto geo = geometry();
    // Looks up where the press landed, not where the pointer is now, since it may have crossed
    // into a neighbouring cell on the way to the 5 px.
    const auto index = geo.cellAt (pressPosition);
    if (! index.isValid())
    {
        LogManager::debug ("MidiStack drag: rejected no_cell_at_pos=(" + juce::String (pressPosition.x) + "," + juce::String (pressPosition.y) + ")");
        return;
    }
    const auto& cell = coordinator.model.grid[(size_t) index.row][(size_t) index.column];
    if (! Actions::holdsFile (cell))
    {
        LogManager::debug ("MidiStack drag: rejected from=[" + juce::String (index.row) + "," + juce::String (index.column) + "] reason=" + (cell.isEmpty() ? "empty" : "suggestion"));
        return;
    }
    startCellDrag (index.row, index.column, geo.cellDragHandle (index.row, index.column).contains (pressPosition));
}

void MidiStackComponent::mouseUp (const juce::MouseEvent&)
{
    // A cell drag released outside the grid gets no drop here; the release ends it all the same.
    internalDragActive = false;
    dragSourceCell = {};
    pressedColumnHandle = -1;
    columnDragStarted = false;
    sceneDragArmed = false;
    sceneDragStarted = false;
    externalDragStarted = false;
}

void MidiStackComponent::startCellDrag (int row, int column, bool onHandle)
{
    if (onHandle)
    {
        // Set before the export, so a failed copy shows its dialog once per press and not again
        // with the next mouse move.
        externalDragStarted = true;
        const auto exported = coordinator.exportCellForDrag (row, column);
        if (exported.success)
        {
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({exported.file.getFullPathName()}, false, this);
            LogManager::debug ("MidiStack external drag: [" + juce::String (row) + "," + juce::String (column) + "] -> " + exported.file.getFileName());
        }
        else
        {
            const auto name = juce::File (coordinator.model.grid[(size_t) row][(size_t) column].filePath).getFileName();
            LogManager::info ("MidiStack external drag: the copy of " + name + " could not be written; nothing dragged");
            TessaroMessageDialog::show (this, "Drag Failed", "The copy of \"" + name + "\" could not be written, so nothing was dragged.", nullptr);
        }
        return;
    }

    // A drag from the rest of the cell stays inside the program and needs a container among the
    // parents. Without one, the method returns before it touches the drag state.
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;

    dragSourceCell = {row, column};
    internalDragActive = true;
    LogManager::debug ("MidiStack drag: start from=[" + juce::String (row) + "," + juce::String (column) + "] file=" + juce::File (coordinator.model.grid[(size_t) row][(size_t) column].filePath).getFileNameWithoutExtension());

    const auto bounds = getCellBounds (row, column);
    // An image needs at least one pixel each way, hence the lower limit of 1 for a cell without
    // area.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true);
    {
        juce::Graphics g (image);
        // paintCell works in the drawer's coordinates. The shifted origin brings the cell to the
        // image's corner: one at (120, 60) lands on (0, 0).
        g.setOrigin (-bounds.getPosition());
        paintCell (g, bounds, row, column, MidiStackPaintFrame::capture (coordinator));
    }
    // The image stays inside the window (see the library drag): as a window of its own
    // under the pointer it made a drag lingering in the window count as leaving it.
    container->startDragging (cellDragDescription (row, column), this, juce::ScaledImage (image), false);
}

void MidiStackComponent::startColumnDrag (int column)
{
    // Collects the column's loaded cells from top to bottom. A cell whose export fails is left out
    // and the others still go; with no file at all, no drag begins.
    juce::StringArray files;
    for (int r = 0; r < 4; ++r)
        if (coordinator.model.grid[(size_t) r][(size_t) column].state == 1)
            if (const auto exported = coordinator.exportCellForDrag (r, column); exported.success)
                files.add (exported.file.getFullPathName());
    if (! files.isEmpty())
        juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
}

void MidiStackComponent::startSceneDrag()
{
    juce::StringArray files;
    for (const auto& [r, c] : selectedCells)
        if (Actions::holdsFile (coordinator.model, r, c))
            if (const auto exported = coordinator.exportCellForDrag (r, c); exported.success)
                files.add (exported.file.getFullPathName());
    if (files.isEmpty())
        return;
    // The column drag has this flag set by mouseDrag; the scene drag sets it here, once there is a
    // file to drag.
    externalDragStarted = true;
    juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
}
