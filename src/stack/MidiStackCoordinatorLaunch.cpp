/*
 * Turns launch and stop requests on a 4 by 4 grid of cells into changes that take effect on a bar
 * line of the running loop. A request fills the single pending record; a plan is made from it and
 * a job merges the planned cells. The merged payload comes back through the message thread and is
 * used only while its generation still matches. From there two paths lead on: a timer commits the
 * payload at the bar, or the plug-ins get it ahead of time and the coordinator adopts the new
 * state when they confirm the swap. Until that moment the live state goes on describing the old
 * set.
 */
#include "stack/MidiStackCoordinator.h"

#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "playback/AudioOutputManager.h"

#include <cmath>

namespace
{
// Serves the log line in firePendingPrebuild only; that method returns early for LaunchNone and
// LaunchStop, so these two need no name of their own here.
juce::String kindName (int kind)
{
    switch (kind)
    {
    case MidiStackCoordinator::ExclusiveCell:
        return "ExclusiveCell";
    case MidiStackCoordinator::ExclusiveColumn:
        return "ExclusiveColumn";
    case MidiStackCoordinator::ExclusiveAll:
        return "ExclusiveAll";
    case MidiStackCoordinator::ToggleLiveCell:
        return "ToggleLiveCell";
    default:
        return "Other";
    }
}

juce::String oneDecimal (double v)
{
    return juce::String (v, 1);
}

// Does no range check: row and column must both be 0 to 3. A column of -1, which marks a silent
// row, has to be filtered out before the call, as gatherLaunchCells does.
const MidiStack::Cell& cellAt (const MidiStackModel& model, int row, int column)
{
    return model.grid[(size_t) row][(size_t) column];
}

double fractionOf (double phase)
{
    auto frac = phase - std::floor (phase);
    return frac < 0.0 ? frac + 1.0 : frac;
}
} // namespace

//==============================================================================
double MidiStackCoordinator::nextBarBoundary() const
{
    // The clock is read once, so that the comparison and the sum below work with the same moment.
    const double now = nowMs();
    const double bar = barMs();
    // Without a running loop or a usable tempo there is no bar grid to wait for, so the target is
    // the present and the launch is due at once.
    if (! playing || launchTempo() <= 0.0 || bar <= 0.0)
        return now;
    // A loop start that still lies ahead would make the division below negative, so the target is
    // simply one bar from now.
    if (now < loopStartMs)
        return now + bar;
    // The added 1 makes the result lie strictly after now. With a loop start of 10000 ms and bars
    // of 2000 ms, a request at 13000 gives floor(1.5) + 1 = 2 bars and a target of 14000; a
    // request at exactly 14000 waits until 16000.
    return loopStartMs + (std::floor ((now - loopStartMs) / bar) + 1.0) * bar;
}

// Tells whether the plug-ins do the bar timing themselves. It is evaluated afresh at each step, so
// the request, the timer and the commit follow the current output mode and connections and not
// those at the time of the click.
bool MidiStackCoordinator::armedSwapConditions() const
{
    return currentOutputMode() == AudioOutputManager::Plugin && playing && ipc.allPluginsSupportArmSwap();
}

// Makes a new request the only one waiting. The order matters: the prebuild reads targetMs to work
// out the loop position and generation to label its job, so both must be set before it starts.
void MidiStackCoordinator::replacePending (int kind, int row, int column)
{
    // A full reset, so that neither the payload nor the extension count of the request before it
    // carries over.
    pending = PendingTransport{};
    pending.kind = kind;
    pending.row = row;
    pending.column = column;
    pending.targetMs = nextBarBoundary();
    // A job still merging for an earlier request holds a lower number, and acceptPrebuild drops
    // its result.
    pending.generation = ++pendingGeneration;
    // A stop needs no merged file. For the other kinds this call may also change the request: it
    // can turn it into a stop or clear it, which is why the kind is tested again afterwards.
    if (kind != LaunchStop)
        firePendingPrebuild();
    if (pending.kind != LaunchNone) // none when nothing of the launch could be read
        armBoundaryTimer();
    if (onStateChanged)
        onStateChanged();
}

//==============================================================================
void MidiStackCoordinator::requestToggleLiveCell (int row, int column)
{
    // Unlike requestLaunchCell, this accepts a cell on a muted row: it can be switched live or off
    // while it is silent.
    if (row < 0 || row > 3 || column < 0 || column > 3 || model.grid[(size_t) row][(size_t) column].isEmpty())
        return;
    // With nothing playing there is no bar to wait for, so the cell starts straight away.
    if (! playing)
        return playCellImmediate (row, column);
    // Asking a second time for what is already waiting withdraws the request.
    if (pending.kind == ToggleLiveCell && pending.row == row && pending.column == column)
        return clearAllPending();
    replacePending (ToggleLiveCell, row, column);
}

void MidiStackCoordinator::requestLaunchCell (int row, int column)
{
    // The range tests come first because the grid access at the end relies on them. A muted row is
    // refused: launched alone, its cell would leave nothing to hear.
    if (row < 0 || row > 3 || column < 0 || column > 3 || ! isRowAudible (row) || model.grid[(size_t) row][(size_t) column].isEmpty())
        return;
    if (! playing)
        return playCellImmediate (row, column);
    if (pending.kind == ExclusiveCell && pending.row == row && pending.column == column)
        return clearAllPending();
    replacePending (ExclusiveCell, row, column);
}

void MidiStackCoordinator::requestLaunchColumn (int column)
{
    if (column < 0 || column > 3)
        return; // callers check too; a stray index must not reach the grid
    if (! playing)
        return playColumnImmediate (column, 0.0f);
    // The row plays no part in the comparison, since a column request stores -1 there. An empty
    // column is not refused here; the prebuild turns it into a stop.
    if (pending.kind == ExclusiveColumn && pending.column == column)
        return clearAllPending();
    replacePending (ExclusiveColumn, -1, column);
}

void MidiStackCoordinator::requestLaunchAll()
{
    if (! playing)
        return playAllImmediate (0.0f);
    // There is only one kind of launch for the whole stack, so the kind alone shows that it is the
    // same request again.
    if (pending.kind == ExclusiveAll)
        return clearAllPending();
    replacePending (ExclusiveAll, -1, -1);
}

// The column is only recorded with the request. When the stop is committed, it ends the whole set
// and not just that column.
void MidiStackCoordinator::requestStop (int column)
{
    if (! playing)
        return stopPlaybackImmediate();
    // A second stop request before the bar line cancels the first, and the set plays on.
    if (pending.kind == LaunchStop)
        return clearAllPending();
    replacePending (LaunchStop, -1, column);
}

// A launch waits in two stages, and this covers both: first in the pending record, then, once sent
// to the plug-ins, in armedSwap until they answer. Column and whole-stack launches do not mark
// single cells.
bool MidiStackCoordinator::isCellPending (int row, int column) const
{
    if (pending.kind == ToggleLiveCell || pending.kind == ExclusiveCell)
        return pending.row == row && pending.column == column;
    if (armedSwap.armed && (armedSwap.kind == ToggleLiveCell || armedSwap.kind == ExclusiveCell))
        return armedSwap.row == row && armedSwap.column == column;
    return false;
}

//==============================================================================
void MidiStackCoordinator::firePendingPrebuild()
{
    // A local copy, because the steps below may change pending.kind.
    const int kind = pending.kind;
    if (kind == LaunchNone || kind == LaunchStop)
        return;

    // Estimates at which tick of the old loop the launch will fall, so that new cells can join in
    // phase. For a loop of 8000 ms and 7680 ticks, a target 10000 ms after its start is 1.25
    // loops, which wraps to 0.25 and gives tick 1920. Without a valid loop the estimate stays 0.
    double estTick = 0.0;
    const double loopMs = loopEndMs - loopStartMs;
    if (loopMs > 0.0 && loopLengthTicks > 0.0)
        estTick = loopLengthTicks * fractionOf ((pending.targetMs - loopStartMs) / loopMs);

    LogManager::info ("[DBG-PHASE] firePendingPrebuild kind=" + kindName (kind) + " row=" + juce::String (pending.row) + " col=" + juce::String (pending.column) + " | playStartMs=" + oneDecimal (loopStartMs) + " commitMs=" + oneDecimal (pending.targetMs) + " durMs=" + oneDecimal (loopMs) + " playbackLenTicks=" + oneDecimal (loopLengthTicks) + " | estTickAtCommit=" + oneDecimal (estTick));

    auto plan = planLaunch (estTick);

    // The plug-ins start new cells on their own bar and report the tick afterwards.
    const bool rotation = currentOutputMode() == AudioOutputManager::Plugin && ipc.allPluginsSupportArmSwap();
    // Only the rows being launched lose their estimate; rows that play on keep their offset.
    // applyPendingSwapNotify later puts the reported tick into the launched rows.
    if (rotation)
        for (int r = 0; r < 4; ++r)
            if (plan.launched[(size_t) r])
                plan.offsets[(size_t) r] = 0.0;

    // Has to follow the change of offsets above, because each merge entry takes a copy of its
    // row's offset.
    gatherLaunchCells (plan);
    auto& cells = plan.cells;

    // Nothing readable to launch: what plays goes on, as the window shows it.
    if (cells.empty() && ! plan.leftOutWhy.isEmpty())
    {
        // The reason is shown before the request is cleared. liveColumns and the loop times have
        // not been touched, so there is nothing to undo.
        tellCellsLeftOut (plan.leftOutWhy, playing ? ": nothing was launched, the set playing goes on" : ": nothing was played");
        clearAllPending();
        return;
    }
    // Reached when some cells could still be used, or when none was unreadable: the launch goes on
    // and only the skipped cells are reported.
    tellCellsLeftOut (plan.leftOutWhy);
    if (cells.empty())
    {
        // No cell is left, and not because of unreadable files: the last live cell was toggled
        // off, for example, or the chosen rows are empty or muted. The launch becomes a stop on
        // the same bar line, and replacePending then starts the timer for it.
        pending.kind = LaunchStop;
        return;
    }

    // The bits count positions in the cell list, not grid rows. If rows 0, 2 and 3 have cells and
    // row 2 is new, it sits at index 1 and the mask is 0x2. commitPending builds its own mask by
    // row for the coordinator's bookkeeping.
    juce::uint32 mask = 0;
    juce::String phases;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        if (rotation && cells[i].isNew)
            mask |= 1u << i;
        phases += " r" + juce::String (cells[i].row) + "=" + oneDecimal (cells[i].phaseOffsetTicks) + (cells[i].isNew ? "(NEW)" : "");
    }
    LogManager::info ("[DBG-PHASE] payload phaseOffsets:" + phases + " | scope=" + juce::String ((int) plan.scope) + " label=" + plan.label + " | pluginRotation=" + juce::String (rotation ? 1 : 0) + " launchMask=0x" + juce::String::toHexString ((juce::int64) mask));

    // Resolved before the job starts, so that the job works on a copy of the anchor cell and does
    // not read the grid while it may be edited.
    const auto anchor = vivarOraEnabled ? resolveAnchorForScope (plan.scope, plan.launchColumn, plan.live) : AnchorResolution{};

    // The payload is filled in two halves: the plan's values here, the merged music in the job. It
    // is handed to acceptPrebuild only after both are done, so the two sides do not write to it at
    // the same time.
    auto base = std::make_shared<PendingTransport::Payload>();
    base->tempoBpm = launchTempo();
    base->label = plan.label;
    base->activeColumn = plan.launchColumn;
    base->activeRow = plan.launchRow;
    base->scope = (int) plan.scope;
    base->liveColumns = plan.live;
    base->leftOut = plan.leftOut;
    base->phaseOffsets = plan.offsets;
    base->launchMask = mask;

    // The job keeps its own hold on the flag, so it can still ask whether the coordinator is gone
    // after that has happened. The raw self pointer is followed only after this test, on the
    // message thread.
    auto flag = destroyedFlag;
    auto* self = this;
    const int generation = pending.generation;

    runLaunchJob ([base, cells, copies = plan.copies, anchor, flag, self, generation]() mutable {
        if (flag->load())
            return;

        // Has to come before the merge, since it writes the chord data into the cells that the
        // merge reads.
        applyChordAnchor (cells, anchor);

        // The length is taken from the copies, which include muted rows. The loop therefore keeps
        // its length when a row is muted.
        base->mergedFile = MidiStackBuilder::buildMergedSequence (cells, MidiStackBuilder::calculateMergedLengthTicks (copies));
        base->mergedSequence = MidiStackBuilder::flatten (base->mergedFile);
        base->loopLengthTicks = MidiStackBuilder::endTick (base->mergedFile);
        // Ticks become quarter notes, then milliseconds: 16 quarters at 120 bpm last 16 * 60000 /
        // 120 = 8000 ms. A tempo of 0 gives a duration of 0, which a commit by timer takes as not
        // playing.
        base->loopDurationMs = base->tempoBpm > 0.0 ? base->loopLengthTicks / MidiStackBuilder::ticksPerQuarter * 60000.0 / base->tempoBpm : 0.0;
        base->cells = std::move (cells);

        // The coordinator may be destroyed between posting and running this call, hence the second
        // look at the flag.
        juce::MessageManager::callAsync ([self, flag, generation, base] {
            if (! flag->load())
                self->acceptPrebuild (generation, base);
        });
    });
}

// Works out what the pending request would make of the live set. It starts from copies of the live
// columns and offsets and changes only those, so a request that is cancelled later leaves no trace
// in the coordinator.
MidiStackCoordinator::LaunchPlan MidiStackCoordinator::planLaunch (double estTick) const
{
    LaunchPlan plan;
    plan.live = liveColumns;
    plan.offsets = rowTickOffsets;
    auto& live = plan.live;
    auto& offsets = plan.offsets;
    auto& launched = plan.launched;
    const int row = pending.row, column = pending.column;

    switch (pending.kind)
    {
    case ExclusiveCell:
        // An exclusive launch silences the other rows by setting them to -1. Every offset gets the
        // estimate, but only the launched row has a cell that uses it.
        live = {-1, -1, -1, -1};
        live[(size_t) row] = column;
        offsets.fill (estTick);
        launched[(size_t) row] = true;
        plan.launchColumn = column;
        plan.launchRow = row;
        break;
    case ToggleLiveCell:
        // The same cell again switches its row off. Another column in that row replaces the old
        // one, so a row has at most one live cell, while the other rows keep their columns and
        // offsets.
        if (live[(size_t) row] == column)
        {
            live[(size_t) row] = -1;
            offsets[(size_t) row] = 0.0;
        }
        else
        {
            live[(size_t) row] = column;
            offsets[(size_t) row] = estTick;
            launched[(size_t) row] = true;
        }
        plan.launchColumn = column;
        plan.launchRow = row;
        break;
    case ExclusiveColumn:
        // The live columns stay at -1 here; gatherLaunchCells fills them in for the rows whose
        // file can be read.
        live = {-1, -1, -1, -1};
        offsets.fill (estTick);
        for (int r = 0; r < 4; ++r)
            launched[(size_t) r] = ! cellAt (model, r, column).isEmpty() && isRowAudible (r);
        plan.launchColumn = column;
        plan.scope = PlaybackScope::Column;
        plan.label = "MidiStack_Col" + juce::String (column);
        break;
    case ExclusiveAll:
        live = {-1, -1, -1, -1};
        offsets.fill (estTick);
        for (int r = 0; r < 4; ++r)
            launched[(size_t) r] = ! cellAt (model, r, model.activeVariation[(size_t) r]).isEmpty() && isRowAudible (r);
        // -2 stands for the whole stack, as in playAllImmediate. The live columns remain -1
        // because the active variations choose the cells for this scope.
        plan.launchColumn = -2;
        plan.scope = PlaybackScope::All;
        plan.label = "MidiStack_PlayAll";
        break;
    default:
        break;
    }
    return plan;
}

// Fills the plan with the cells to merge and the cells that set the loop length, and notes those
// left out. It corrects plan.live on the way, so the state adopted later matches what really
// sounds.
void MidiStackCoordinator::gatherLaunchCells (LaunchPlan& plan) const
{
    const int column = pending.column;
    for (int r = 0; r < 4; ++r)
    {
        // Each scope has its own source for the column: the row's active variation, the requested
        // column, or the planned live cell. The value -1 means that the row has nothing to play.
        int c = -1;
        if (plan.scope == PlaybackScope::All)
            c = model.activeVariation[(size_t) r];
        else if (plan.scope == PlaybackScope::Column)
            c = column;
        else
            c = plan.live[(size_t) r];
        if (c < 0 || cellAt (model, r, c).isEmpty())
            continue;
        const auto& cell = cellAt (model, r, c);
        // A cell whose file cannot be read is not launched: its row shows silent, as it sounds.
        if (const auto why = whyCellIsLeftOut (cell); why.isNotEmpty())
        {
            plan.leftOutWhy.add (cellName (r, c) + ": " + why);
            plan.leftOut[(size_t) r] = true;
            // A live cell that cannot be read is also taken out of the live set. The other scopes
            // do not record it there to begin with.
            if (plan.scope == PlaybackScope::LiveCells)
                plan.live[(size_t) r] = -1;
            continue;
        }
        // Recorded before the mute test, so a muted row still counts as part of the column.
        if (plan.scope == PlaybackScope::Column)
            plan.live[(size_t) r] = column;

        // A muted cell goes into the copies but not into the merge: it helps to set the length of
        // the loop without being heard.
        plan.copies.push_back (cell);
        if (! isRowAudible (r))
            continue;
        plan.cells.push_back (mergeEntry (r, cell, plan.offsets[(size_t) r], plan.launched[(size_t) r]));
    }
}

// Takes over the finished merge and decides when it starts. A result whose request has been
// cancelled or replaced is dropped, because the generation no longer matches or the kind is
// LaunchNone.
void MidiStackCoordinator::acceptPrebuild (int generation, std::shared_ptr<PendingTransport::Payload> payload)
{
    if (pending.kind == LaunchNone || pending.generation != generation)
        return;

    pending.payload = std::move (payload);
    // Plug-ins that can arm a swap wait for the bar themselves, so they get the payload as early
    // as possible. Otherwise a target already passed is committed now, and one still ahead is left
    // to the timer, which is started if it is not running.
    if (armedSwapConditions() && pending.kind != LaunchStop)
        commitPending();
    else if (nowMs() >= pending.targetMs)
        commitPending();
    else if (boundaryTimer == nullptr || ! boundaryTimer->isTimerRunning())
        armBoundaryTimer();
}

// Starts the wait for pending.targetMs. In the arm-swap case no timer is needed for a launch,
// since the plug-in keeps the bar, but a stop still goes through the timer in every mode.
void MidiStackCoordinator::armBoundaryTimer()
{
    if (armedSwapConditions() && pending.kind != LaunchNone && pending.kind != LaunchStop)
    {
        if (boundaryTimer != nullptr)
            boundaryTimer->stopTimer();
        return;
    }

    if (boundaryTimer == nullptr)
        boundaryTimer = std::make_unique<BoundaryTimer> (*this);
    boundaryTimer->stopTimer();
    // The wait is rounded to whole milliseconds and is at least 1, so a target that has already
    // passed leads to a call almost at once.
    boundaryTimer->startTimer (juce::jmax (1, juce::roundToInt (juce::jmax (pending.targetMs - nowMs(), 1.0))));
}

void MidiStackCoordinator::BoundaryTimer::timerCallback()
{
    owner.boundaryReached();
}

void MidiStackCoordinator::boundaryReached()
{
    // A JUCE timer repeats until it is stopped, and this one is meant to fire once for each
    // target.
    if (boundaryTimer != nullptr)
        boundaryTimer->stopTimer();

    if (pending.kind == LaunchNone)
        return;

    // A stop carries no payload and is always ready; a launch is ready once its merge has arrived.
    if (pending.kind == LaunchStop || pending.payload != nullptr)
        return commitPending();

    // The limit keeps a merge that does not finish from holding the request forever. Giving up
    // leaves the old set playing.
    if (pending.extensionCount >= MAX_EXTEND_BARS)
    {
        LogManager::info ("MidiStack: pending prebuild exceeded MAX_EXTEND_BARS, discarding");
        return clearAllPending();
    }

    // The prebuild still running keeps its generation: starting another would make the
    // slow one stale, and a merge slower than a bar would then never be used.
    ++pending.extensionCount;
    // Adds one bar of four quarters to the old target, not to the current time, so a late timer
    // does not shift the launch off the bar grid. At 120 bpm that is 2000 ms; the lower limit of 1
    // bpm prevents a division by zero.
    pending.targetMs += 60000.0 / juce::jmax (launchTempo(), 1.0) * 4.0;
    armBoundaryTimer();
    LogManager::info ("MidiStack: pending prebuild not ready at boundary; extend #" + juce::String (pending.extensionCount));
}

// Carries out the waiting request in one of three ways: it stops, it hands the set to plug-ins
// that swap by themselves, or it switches the coordinator's state and sends the music right away.
void MidiStackCoordinator::commitPending()
{
    if (pending.kind == LaunchStop)
    {
        // Cleared first, so that the stop runs with no request waiting.
        pending = PendingTransport{};
        if (boundaryTimer != nullptr)
            boundaryTimer->stopTimer();
        return stopPlaybackImmediate();
    }

    if (pending.payload == nullptr)
        return clearAllPending();

    // Holds its own reference, because pending is reset below while the payload is still needed
    // for the log line.
    const auto payload = pending.payload;
    const double now = nowMs();

    if (armedSwapConditions())
    {
        // Must be set before the payload is sent: the plug-in's answer carries this number, and
        // applyPendingSwapNotify compares it with the copy in armedSwap.
        payload->swapId = nextSwapId++;

        PendingSwap swap;
        swap.armed = true;
        swap.liveColumns = payload->liveColumns;
        swap.leftOut = payload->leftOut;
        swap.phaseOffsets = payload->phaseOffsets;
        swap.activeColumn = payload->activeColumn;
        swap.activeRow = payload->activeRow;
        swap.scope = payload->scope;
        swap.label = payload->label;
        swap.newLoopTicks = payload->loopLengthTicks;
        // The timing of the old loop is kept as well, since adoptArmedSwap needs it to find the
        // position in the new loop once the swap is confirmed.
        swap.oldLoopStartMs = loopStartMs;
        swap.oldLoopDurationMs = loopEndMs - loopStartMs;
        swap.oldLoopTicks = loopLengthTicks;
        swap.newLoopDurationMs = payload->loopDurationMs;
        swap.swapId = payload->swapId;
        for (auto& c : payload->cells)
            if (c.isNew && c.row >= 0 && c.row < 4)
                swap.launchMask[(size_t) c.row] = true;
        swap.kind = pending.kind;
        swap.row = pending.row;
        swap.column = pending.column;
        // Stored before anything is sent. It also replaces a swap that is still waiting, whose
        // late answer is then turned away by its different id.
        armedSwap = swap;

        // The set playing now stays the live one after this call. The start position is 0 because
        // the arm path does not use it.
        routePayload (*payload, 0.0);
        pending = PendingTransport{};
        if (boundaryTimer != nullptr)
            boundaryTimer->stopTimer();
        LogManager::info ("MidiStackCoordinator::commitPending [arm-deferred] label=" + payload->label);
        return;
    }

    // Finds where the new loop should pick up so that the beat carries on. If the old loop of 7680
    // ticks stands at 0.75, that is tick 5760; in a new loop of 3840 ticks it becomes 1920, half
    // of it, so a 4000 ms loop resumes at 2 s. In plug-in mode it stays 0, as the restart begins
    // at the top.
    double resumeSec = 0.0;
    const double oldLoopMs = loopEndMs - loopStartMs;
    if (currentOutputMode() != AudioOutputManager::Plugin && playing && loopLengthTicks > 0.0 && payload->loopLengthTicks > 0.0 && payload->loopDurationMs > 0.0 && oldLoopMs > 0.0)
    {
        const double bar = 60000.0 / juce::jmax (launchTempo(), 1.0) * 4.0;
        // The timer fires a little late, so the planned bar time is used and not the current time.
        // If the target lies more than a bar back it no longer fits, and the present counts.
        const double commitMoment = pending.targetMs > 0.0 && now - pending.targetMs <= bar ? pending.targetMs : now;
        if (commitMoment > loopStartMs)
        {
            const double frac = fractionOf ((commitMoment - loopStartMs) / oldLoopMs);
            auto pos = std::fmod (frac * loopLengthTicks, payload->loopLengthTicks) / payload->loopLengthTicks;
            if (pos < 0.0)
                pos += 1.0;
            resumeSec = pos * payload->loopDurationMs / 1000.0;
            // Guards the edge where rounding lands on the very end of the loop: it starts from the
            // top there.
            if (resumeSec < 0.0 || resumeSec >= payload->loopDurationMs / 1000.0)
                resumeSec = 0.0;
        }
    }

    liveColumns = payload->liveColumns;
    rowsLeftOut = payload->leftOut;
    rowTickOffsets = payload->phaseOffsets;
    activeColumn = payload->activeColumn;
    activeRow = payload->activeRow;
    activeScope = (PlaybackScope) payload->scope;
    playbackLabel = payload->label;
    loopLengthTicks = payload->loopLengthTicks;
    // Offsets are ticks within a loop and must fit the new length: 5760 in a loop of 3840 ticks
    // becomes 1920.
    if (loopLengthTicks > 0.0)
        for (auto& offset : rowTickOffsets)
            if (offset > 0.0)
                offset = std::fmod (offset, loopLengthTicks);

    // The start is set back by the part already played, so progress and the next bar line come out
    // right. With a resume position of 2 s it lies 2000 ms before now.
    loopStartMs = now - resumeSec * 1000.0;
    loopEndMs = loopStartMs + payload->loopDurationMs;
    playing = payload->loopDurationMs > 0.0;

    routePayload (*payload, resumeSec);

    pending = PendingTransport{};
    if (boundaryTimer != nullptr)
        boundaryTimer->stopTimer();
    if (onStateChanged)
        onStateChanged();
    updateControllerLights();
    LogManager::info ("MidiStackCoordinator::commitPending scope=" + juce::String (payload->scope) + " label=" + payload->label + " resumeSec=" + juce::String (resumeSec, 3));
}

// Sends a merged set to the current output. The local outputs get the flattened sequence, and
// plug-ins get the file, either as an armed swap or as a stop, a new file and a start.
void MidiStackCoordinator::routePayload (const PendingTransport::Payload& payload, double resumeSec)
{
    const double durationSec = payload.loopDurationMs / 1000.0;
    const int mode = currentOutputMode();

    if (mode == AudioOutputManager::InternalSynth || mode == AudioOutputManager::Drumkit || mode == AudioOutputManager::SystemSynth)
    {
        // Silences the plug-ins first, so that they do not sound together with the local output.
        ipc.sendStopCommand();
        return routeLocally (mode, payload.mergedSequence, payload.tempoBpm, resumeSec, durationSec, payload.cells);
    }
    if (mode != AudioOutputManager::Plugin)
        return;

    if (playing && ipc.allPluginsSupportArmSwap())
    {
        // The file goes out before the arm message, so the set to swap in has been sent by the
        // time the swap is requested.
        ipc.sendRawMidiFileToAllPlugins (payload.label, payload.mergedFile);

        int sent = 0;
        if (! ipc.isInternalSynthMode())
        {
            ipc.forEachHandshakenConnection ([&] (AppIPCServer::PluginConnection& connection, juce::uint32 capabilities) {
                // Checked for each connection, as the message is meant only for plug-ins that
                // announce this ability. Its content is also built from that connection's
                // capabilities.
                if ((capabilities & IpcProtocol::CAP_ARM_SWAP) == 0)
                    return;
                auto arm = IpcProtocol::ArmSwapPayload::forCapabilities (capabilities, payload.loopLengthTicks, payload.launchMask, payload.swapId);
                uint8_t bytes[IpcProtocol::ArmSwapPayload::size];
                arm.writeTo (bytes);
                ipc.sendMessage (&connection, IpcProtocol::MessageType::ARM_SWAP_AT_NEXT_BAR, bytes, sizeof (bytes));
                ++sent;
            });
        }
        if (sent > 0)
            LogManager::info ("[MidiStack] ARM_SWAP_AT_NEXT_BAR sent to " + juce::String (sent) + " plugin(s) | expectedTicks=" + juce::String ((juce::int64) payload.loopLengthTicks) + " launchMask=0x" + juce::String::toHexString ((juce::int64) payload.launchMask) + " swapId=" + juce::String (payload.swapId));

        // Kept until the plug-in answers, because the progress display changes over only when the
        // swap has happened.
        swapDurationSec = durationSec;
        // Each armed swap takes a new number. A confirmation moves the number on, so the delayed
        // call below sees a different one and stays quiet. The call itself only logs; the swap
        // remains armed.
        const int generation = swapBackstopGeneration.fetch_add (1) + 1;
        auto flag = destroyedFlag;
        auto* self = this;
        juce::Timer::callAfterDelay (swapBackstopMs, [self, flag, generation] {
            if (flag->load() || self->swapBackstopGeneration.load() != generation)
                return;
            LogManager::info ("[MidiStack] SWAP_DONE backstop reached; still waiting for plugin confirmation");
        });
        return;
    }

    if (playing && ! ipc.allPluginsSupportArmSwap() && ! hotSwapNoticeLogged)
    {
        hotSwapNoticeLogged = true;
        LogManager::info ("[MidiStack] hot-swap unavailable; STOP+PLAY fallback (plugin caps=0)");
    }
    // Without arm support the set restarts: stop, send the file, prepare the progress display,
    // then play. Play comes last so that it starts the new file.
    ipc.sendStopCommand();
    ipc.sendRawMidiFileToAllPlugins (payload.label, payload.mergedFile);
    if (progressCoordinator != nullptr)
        progressCoordinator->switchToPluginMode (0, payload.label, durationSec);
    ipc.sendPlayCommand();
}

//==============================================================================
bool MidiStackCoordinator::pluginAnnouncesSwapIds (const juce::String& pluginId) const
{
    const auto capabilities = ipc.getPluginCapabilities (pluginId);
    // An unknown sender cannot show that it lacks swap ids, so its id 0 proves nothing.
    return ! capabilities.has_value() || (*capabilities & IpcProtocol::CAP_SWAP_ID) != 0;
}

// Handles a plug-in's report that it has switched. After the checks the first valid answer adopts
// the new set; a further plug-in's answer to the same swap finds nothing armed and changes nothing
// more.
void MidiStackCoordinator::applyPendingSwapNotify (const juce::String& pluginId, juce::uint32 swapId, double oldTick)
{
    if (destroyedFlag->load())
        return;

    if (swapId != 0 && armedSwap.armed && swapId != armedSwap.swapId)
    {
        LogManager::info ("[MidiStack] SWAP_DONE rejected (stale) | got=" + juce::String (swapId) + " expected=" + juce::String (armedSwap.swapId));
        return;
    }

    // Id 0 is the answer of a plug-in that cannot send ids; from any other it is no answer to our swap.
    if (swapId == 0 && pluginAnnouncesSwapIds (pluginId))
    {
        LogManager::info ("[MidiStack] SWAP_DONE rejected (id 0 from plugin " + pluginId + ", which sends swap ids)");
        return;
    }

    // The tick is a position in the loop the plug-in played when it switched.
    const double tickLimit = armedSwap.oldLoopTicks > 0.0 ? armedSwap.oldLoopTicks : armedSwap.newLoopTicks;
    // Accepts 0 up to and including the loop length. For an old loop of 7680 ticks, 7680 passes
    // and 7681 does not. If the old length is unknown, the new one serves as the limit; the upper
    // limit applies only while a swap is armed.
    if (! std::isfinite (oldTick) || oldTick < 0.0 || (armedSwap.armed && tickLimit > 0.0 && oldTick > tickLimit))
    {
        LogManager::info ("[MidiStack] SWAP_DONE rejected (oldTick out of range) | oldTick=" + juce::String (oldTick));
        return;
    }

    // The launched rows went out with offset 0 and now get the tick at which they really began.
    // Rows that played on keep theirs, and adoptArmedSwap wraps the values to the new length.
    if (oldTick > 0.0 && armedSwap.armed)
        for (int r = 0; r < 4; ++r)
            if (armedSwap.launchMask[(size_t) r])
                armedSwap.phaseOffsets[(size_t) r] = oldTick;

    // Moving the number on silences the backstop. If another thread changed it in between, the
    // exchange fails and this report is dropped.
    int expected = swapBackstopGeneration.load();
    if (! swapBackstopGeneration.compare_exchange_strong (expected, expected + 1))
        return;

    if (swapDurationSec > 0.0 && progressCoordinator != nullptr)
        progressCoordinator->handlePluginHotSwap (swapDurationSec);
    swapDurationSec = 0.0;

    if (! armedSwap.armed)
        return;

    adoptArmedSwap (false);
}

// Makes the armed set the live one. With restarted false the new loop continues from the old
// position; with true the plug-ins began again, so the loop starts now.
void MidiStackCoordinator::adoptArmedSwap (bool restarted)
{
    liveColumns = armedSwap.liveColumns;
    rowsLeftOut = armedSwap.leftOut;
    rowTickOffsets = armedSwap.phaseOffsets;
    activeColumn = armedSwap.activeColumn;
    activeRow = armedSwap.activeRow;
    activeScope = (PlaybackScope) armedSwap.scope;
    playbackLabel = armedSwap.label;
    loopLengthTicks = armedSwap.newLoopTicks;
    if (loopLengthTicks > 0.0)
        for (auto& offset : rowTickOffsets)
            if (offset > 0.0)
                offset = std::fmod (offset, loopLengthTicks);

    const double now = nowMs();
    // Continues the old loop's clock into the new loop. If 10000 ms have passed in an old loop of
    // 8000 ms and 7680 ticks, it stands at 0.25, or tick 1920; in a new loop of 3840 ticks and
    // 4000 ms that is half, so its start lies 2000 ms before now.
    if (! restarted && armedSwap.oldLoopDurationMs > 0.0 && armedSwap.oldLoopTicks > 0.0 && armedSwap.newLoopTicks > 0.0 && armedSwap.newLoopDurationMs > 0.0)
    {
        const double frac = fractionOf ((now - armedSwap.oldLoopStartMs) / armedSwap.oldLoopDurationMs);
        auto pos = std::fmod (armedSwap.oldLoopTicks * frac, armedSwap.newLoopTicks) / armedSwap.newLoopTicks;
        if (pos < 0.0)
            pos += 1.0;
        loopStartMs = now - pos * armedSwap.newLoopDurationMs;
    }
    else
    {
        loopStartMs = now;
    }
    loopEndMs = loopStartMs + armedSwap.newLoopDurationMs;

    // Copied for the log line, because armedSwap is cleared next. It has to be cleared before
    // onStateChanged, or isCellPending would still report the cell as waiting.
    const auto scope = armedSwap.scope;
    const auto label = armedSwap.label;
    armedSwap = PendingSwap{};
    if (onStateChanged)
        onStateChanged();
    updateControllerLights();
    LogManager::info ("MidiStackCoordinator::applyPendingSwapNotify [swap-applied] scope=" + juce::String (scope) + " label=" + label);
}

// Returns true when the refusal was dealt with here, and false when no stack is playing, which
// leaves it to the caller. refused.playing decides whether the set goes on or the coordinator
// stops too.
bool MidiStackCoordinator::handleFileRefused (const juce::String& pluginId, IpcProtocol::FileRefusedPayload refused)
{
    if (! playing)
        return false;

    const juce::String why = IpcProtocol::describeFileRefusal (refused.reason);
    if (refused.playing)
    {
        LogManager::info ("[MidiStack] FILE_REFUSED from plugin " + pluginId + ": " + why + "; the DAW plays on");
        if (onPlaybackNotice)
            onPlaybackNotice (IpcProtocol::describeRefusedLaunch (refused.reason, true));
        return true;
    }
    LogManager::info ("[MidiStack] FILE_REFUSED from plugin " + pluginId + ": " + why + "; the DAW plays nothing");
    // The stop comes before the notice, so whoever handles the notice already finds the stopped
    // state.
    stopPlaybackImmediate();
    if (onPlaybackNotice)
        onPlaybackNotice (IpcProtocol::describeRefusedLaunch (refused.reason, false));
    return true;
}

// Sorts a failed swap into three outcomes: the DAW is silent and the coordinator stops, the old
// set plays on and only the armed swap is dropped, or the new set is started afresh.
void MidiStackCoordinator::handleSwapFailed (const juce::String& pluginId, IpcProtocol::SwapFailedPayload failure)
{
    postToMessageThread ([this, pluginId, failure] {
        // Tested inside the posted call, since playback may have ended while it was queued.
        if (! playing)
            return;

        // An id of 0 is let through here, so a plug-in that sends no ids can still report a
        // failure.
        if (failure.swapId != 0 && armedSwap.armed && failure.swapId != armedSwap.swapId)
        {
            LogManager::info ("[MidiStack] SWAP_FAILED ignored (stale) | got=" + juce::String (failure.swapId) + " expected=" + juce::String (armedSwap.swapId));
            return;
        }

        const juce::String why = IpcProtocol::describeSwapFailure (failure.reason, failure.refusal);
        const bool wasArmed = armedSwap.armed;
        if (failure.reason == IpcProtocol::SwapFailure::fileRefused && ! failure.playing)
        {
            // The DAW plays nothing (its first file was refused too): the window must not show a set.
            LogManager::info ("[MidiStack] SWAP_FAILED from plugin " + pluginId + ": " + why + "; the DAW plays nothing");
            stopPlaybackImmediate();
            if (onPlaybackNotice)
                onPlaybackNotice ("The DAW plays nothing: " + why + "." + (failure.refusal == IpcProtocol::FileRefusal::outsideFolder ? " The README says how to give the DAW that folder." : ""));
            return;
        }
        if (failure.reason == IpcProtocol::SwapFailure::noFile || failure.reason == IpcProtocol::SwapFailure::fileRefused)
        {
            // The plug-in holds only the old set: a restart would start that one again.
            LogManager::info ("[MidiStack] SWAP_FAILED from plugin " + pluginId + ": " + why + "; the old set plays on | activeStack=" + playbackLabel);
            // Dropping the armed swap is enough, because liveColumns, the offsets and the loop
            // times still describe the old set.
            resetArmedSwap();
            if (onStateChanged)
                onStateChanged();
            updateControllerLights();
            if (onPlaybackNotice)
                onPlaybackNotice ("The DAW could not swap in the new stack set: " + why + ". The old set plays on.");
            return;
        }

        LogManager::info ("[MidiStack] SWAP_FAILED recovery via STOP+PLAY | activeStack=" + playbackLabel);
        ipc.sendStopCommand();
        ipc.sendPlayCommand();

        // The restart plays the queued file, the new set, from its start.
        swapBackstopGeneration.fetch_add (1);
        // Reads the label and duration of the new set, so it has to run before swapDurationSec is
        // zeroed and before adoptArmedSwap clears armedSwap.
        if (wasArmed && progressCoordinator != nullptr && swapDurationSec > 0.0)
            progressCoordinator->switchToPluginMode (0, armedSwap.label, swapDurationSec);
        swapDurationSec = 0.0;
        if (wasArmed)
            adoptArmedSwap (true);
        if (onPlaybackNotice)
            onPlaybackNotice ("The DAW could not swap the stack set at the bar line (" + why + "): it started again with the new set.");
    });
}
