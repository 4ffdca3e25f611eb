/*
 * Starts and stops the stack at once, without waiting for a bar, and writes single cells as MIDI
 * files for dragging. The play methods pick the readable cells, record the active scope and pass
 * the cells to a job that merges them; the result returns through the message thread and goes to
 * the plug-ins or a local synth. A shared build number ensures that only the newest merge is used.
 * The key shift and chord anchor helpers also serve the launches that wait for a bar.
 */
#include "stack/MidiStackCoordinator.h"

#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "midi/KeyUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/VivarOraProcessor.h"
#include "platform/AppPaths.h"
#include "playback/AudioOutputManager.h"

/** What a merge thread posts back. */
struct MidiStackCoordinator::MergeResult
{
    juce::MidiFile mergedFile;
    juce::MidiMessageSequence flattened;
    std::vector<MidiStackBuilder::CellWithRow> cells;
    juce::String label;
    // The build number given out in buildAndSendAsync; a result whose number is no longer the
    // latest is thrown away.
    int generation = 0;
    double tempo = 120.0;
    // Stays 0 when the tempo is not positive; handleMergeResult then does not mark the stack as
    // playing.
    double loopMs = 0.0;
    double endTick = 0.0;
    // A fraction of the loop from 0 to 0.999. It counts only when nothing is playing as the result
    // arrives.
    float startPhase = 0.0f;
};

//==============================================================================
bool MidiStackCoordinator::applyChordAnchor (std::vector<MidiStackBuilder::CellWithRow>& cells, const AnchorResolution& anchor)
{
    // Both early returns leave the cells untouched, so the merge goes on without chord data.
    if (! anchor.found)
        return false;

    auto sequence = MidiStackBuilder::processCell (anchor.cell);
    // The anchor is shifted before its chords are read, so the other cells are fitted to the
    // chords in the key that is heard.
    if (anchor.keyShift.enabled)
        KeyShiftProcessor::applySequence (sequence, anchor.keyShift);
    auto data = MidiAlgorithms::VivarOraData::fromSequence (sequence, MidiStackBuilder::ticksPerQuarter,
                                                            juce::File (anchor.cell.filePath).getFileName());
    if (data.isEmpty())
        return false;

    // The cells share one read-only copy of the chord data. The anchor row goes into each entry
    // too, including the anchor's own.
    const auto shared = std::make_shared<const MidiAlgorithms::VivarOraData> (std::move (data));
    for (auto& c : cells)
    {
        c.vivarOraEnabled = true;
        c.vivarOraAnchorRow = anchor.row;
        c.vivarOraData = shared;
    }
    return true;
}

// Bundles a cell with what the merge needs to know about its row. isNew matters to launches, where
// firePendingPrebuild turns it into mask bits; immediate playback passes false.
MidiStackBuilder::CellWithRow MidiStackCoordinator::mergeEntry (int row, const MidiStack::Cell& cell, double phaseOffsetTicks, bool isNew) const
{
    MidiStackBuilder::CellWithRow entry;
    entry.row = row;
    entry.cell = cell;
    entry.keyShift = resolveCellKeyShiftParams (row, cell);
    entry.phaseOffsetTicks = phaseOffsetTicks;
    entry.isNew = isNew;
    return entry;
}

// Derives the key shift for one cell from the global setting and the cell's own key. The shift is
// switched on only at the very end, when a source root is known.
KeyShiftProcessor::KeyShiftParams MidiStackCoordinator::resolveCellKeyShiftParams (int row, const MidiStack::Cell& cell) const
{
    KeyShiftProcessor::KeyShiftParams params;
    // Drums are never key-shifted: neither the Drums row nor a kit on channel 10 of another row.
    params.excludeDrumChannel = true;
    if (row == 0 || ! globalKeyShift.enabled)
        return params;

    params.targetRoot = juce::jlimit (0, 11, globalKeyShift.targetRoot);
    // Any algorithm name other than "quantize" selects mode 0.
    params.mode = globalKeyShift.algorithm == "quantize" ? 1 : 0;
    params.scaleIntervals = KeyShiftProcessor::getScaleIntervals (globalKeyShift.scale.toLowerCase());
    params.foreignNotesMode = globalKeyShift.foreignNotesMode;

    // Only the first key found in the text counts. A cell without a readable key is not shifted,
    // since there is no root to shift from.
    const auto keys = parseAllKeys (cell.key);
    if (! keys.empty() && keys.front().root >= 0)
    {
        params.sourceRoot = keys.front().root;
        params.enabled = true;
    }
    return params;
}

// Finds the cell whose chords the others follow. Neither muting nor readability is tested here, so
// a silenced row can still provide the chords.
MidiStackCoordinator::AnchorResolution MidiStackCoordinator::resolveAnchorForScope (PlaybackScope scope, int column,
                                                                                    const std::array<int, 4>& live) const
{
    auto resolveRow = [&] (int row) {
        AnchorResolution result;
        const int chosen = scope == PlaybackScope::All      ? model.activeVariation[(size_t) row]
                           : scope == PlaybackScope::Column ? column
                                                            : live[(size_t) row];
        // The range test also filters out -1, which stands for a row without a live cell.
        if (chosen >= 0 && chosen < 4 && ! model.grid[(size_t) row][(size_t) chosen].isEmpty())
        {
            result.found = true;
            result.row = row;
            result.cell = model.grid[(size_t) row][(size_t) chosen];
            result.keyShift = resolveCellKeyShiftParams (row, result.cell);
        }
        return result;
    };

    // Row 2 comes first, and row 3 steps in only when row 2 has no cell in this scope. If both are
    // empty, found stays unset and no chord fit takes place.
    auto harmony = resolveRow (2);
    return harmony.found ? harmony : resolveRow (3);
}

//==============================================================================
void MidiStackCoordinator::playCellImmediate (int row, int column)
{
    // The checks down to the unreadable-file test come before any change of state, so a refused
    // cell leaves the current state as it was.
    if (row < 0 || row > 3 || column < 0 || column > 3)
        return;
    if (! isRowAudible (row) || model.grid[(size_t) row][(size_t) column].isEmpty())
        return;
    if (const auto why = whyCellIsLeftOut (model.grid[(size_t) row][(size_t) column]); why.isNotEmpty())
        return tellCellsLeftOut ({cellName (row, column) + ": " + why}, ": nothing was played");

    // The cell becomes the only live one and starts without an offset. The scope is set before the
    // rebuild because buildAndSendAsync uses it to find the anchor.
    liveColumns = {-1, -1, -1, -1};
    liveColumns[(size_t) row] = column;
    rowTickOffsets = {};
    activeColumn = column;
    activeRow = row;
    activeScope = PlaybackScope::LiveCells;
    rebuildLiveCellPlayback (0.0f);
    LogManager::info ("MidiStackCoordinator::playCellImmediate [" + juce::String (row) + "," + juce::String (column) + "]");
}

// Plays the cells of one column together, from startPhase as a fraction of the loop. Empty and
// unreadable cells are skipped; if nothing audible is left, the stack is stopped.
void MidiStackCoordinator::playColumnImmediate (int column, float startPhase)
{
    if (column < 0 || column > 3)
        return;

    liveColumns = {-1, -1, -1, -1};
    rowsLeftOut = {};
    rowTickOffsets = {};

    std::vector<std::pair<int, MidiStack::Cell>> merge;
    std::vector<MidiStack::Cell> lengths;
    juce::StringArray leftOut;
    juce::String details;
    int total = 0;

    for (int r = 0; r < 4; ++r)
    {
        const auto& cell = model.grid[(size_t) r][(size_t) column];
        if (cell.isEmpty())
            continue;
        if (const auto why = whyCellIsLeftOut (cell); why.isNotEmpty())
        {
            leftOut.add (cellName (r, column) + ": " + why);
            rowsLeftOut[(size_t) r] = true;
            continue;
        }
        ++total;
        // Muted cells are added too: they count for the loop length and stay in liveColumns, but
        // only audible ones go into the merge.
        lengths.push_back (cell);
        liveColumns[(size_t) r] = column;
        const bool audible = isRowAudible (r);
        if (audible)
            merge.emplace_back (r, cell);
        details += " [r=" + juce::String (r) + " " + (cell.state == 3 ? "ghost" : "loaded") + (audible ? "" : " MUTED") + " file=" + juce::File (cell.filePath).getFileName() + "]";
    }

    tellCellsLeftOut (leftOut, merge.empty() ? ": nothing was played" : "");
    // Covers a column that is empty, unreadable or fully muted. The stop also resets the row state
    // filled in above.
    if (merge.empty())
    {
        LogManager::info ("MidiStackCoordinator::playColumnImmediate(" + juce::String (column) + ") - no audible rows" + details);
        stopPlaybackImmediate();
        return;
    }

    if (onStackPlaybackStarting)
        onStackPlaybackStarting();
    // Must be set before the build starts, because buildAndSendAsync reads the scope and column to
    // choose the anchor. The row is -1 as no single cell is meant.
    activeColumn = column;
    activeRow = -1;
    activeScope = PlaybackScope::Column;
    buildAndSendAsync (merge, "MidiStack_Col" + juce::String (column), lengths, startPhase);
    LogManager::info ("MidiStackCoordinator::playColumnImmediate(" + juce::String (column) + ") - " + juce::String ((int) merge.size()) + " audible /" + juce::String (total) + " total" + details);
}

// Works like playColumnImmediate, except that each row brings its own active variation.
// liveColumns stays at -1 throughout, since this scope reads its cells from the variations.
void MidiStackCoordinator::playAllImmediate (float startPhase)
{
    liveColumns = {-1, -1, -1, -1};
    rowsLeftOut = {};
    rowTickOffsets = {};

    std::vector<std::pair<int, MidiStack::Cell>> merge;
    std::vector<MidiStack::Cell> lengths;
    juce::StringArray leftOut;
    for (int r = 0; r < 4; ++r)
    {
        // Used as a grid index without a check, so the model must keep it between 0 and 3.
        const int c = model.activeVariation[(size_t) r];
        const auto& cell = model.grid[(size_t) r][(size_t) c];
        if (cell.isEmpty())
            continue;
        if (const auto why = whyCellIsLeftOut (cell); why.isNotEmpty())
        {
            leftOut.add (cellName (r, c) + ": " + why);
            rowsLeftOut[(size_t) r] = true;
            continue;
        }
        lengths.push_back (cell);
        if (isRowAudible (r))
            merge.emplace_back (r, cell);
    }

    tellCellsLeftOut (leftOut, merge.empty() ? ": nothing was played" : "");
    if (merge.empty())
    {
        LogManager::info ("MidiStackCoordinator::playAllImmediate - no active cells");
        stopPlaybackImmediate();
        return;
    }

    if (onStackPlaybackStarting)
        onStackPlaybackStarting();
    // -2 marks the whole stack, distinct from -1 for no column.
    activeColumn = -2;
    activeRow = -1;
    activeScope = PlaybackScope::All;
    buildAndSendAsync (merge, "MidiStack_PlayAll", lengths, startPhase);
    LogManager::info ("MidiStackCoordinator::playAllImmediate - " + juce::String ((int) merge.size()) + " cells");
}

// Plays whatever liveColumns names and prunes it on the way. Unlike the column and whole-stack
// starts it keeps the offsets of the remaining rows, so they hold their phase when the set is
// rebuilt.
void MidiStackCoordinator::rebuildLiveCellPlayback (float startPhase)
{
    std::vector<std::pair<int, MidiStack::Cell>> merge;
    std::vector<MidiStack::Cell> lengths;
    juce::StringArray leftOut;
    rowsLeftOut = {};
    for (int r = 0; r < 4; ++r)
    {
        const int c = liveColumns[(size_t) r];
        if (c < 0)
            continue;
        const auto& cell = model.grid[(size_t) r][(size_t) c];
        const auto why = whyCellIsLeftOut (cell);
        if (cell.isEmpty() || why.isNotEmpty())
        {
            if (why.isNotEmpty())
                leftOut.add (cellName (r, c) + ": " + why);
            // A row whose cell is empty or cannot be read is switched off together with its
            // offset, so that the live state matches what is heard.
            liveColumns[(size_t) r] = -1;
            rowTickOffsets[(size_t) r] = 0.0;
            continue;
        }
        lengths.push_back (cell);
        if (isRowAudible (r))
            merge.emplace_back (r, cell);
    }

    tellCellsLeftOut (leftOut, merge.empty() ? ": nothing was played" : "");
    if (merge.empty())
    {
        stopPlaybackImmediate();
        return;
    }

    if (onStackPlaybackStarting)
        onStackPlaybackStarting();
    buildAndSendAsync (merge, "MidiStack_LiveCells", lengths, startPhase);
}

// Ends playback in every output mode and puts the stack's state back to idle. Waiting and armed
// launches are dropped first, so that a late answer does not find a swap to adopt.
void MidiStackCoordinator::stopPlaybackImmediate()
{
    dropPending (true);
    resetArmedSwap();

    playing = false;
    activeColumn = -1;
    activeRow = -1;
    activeScope = PlaybackScope::None;
    liveColumns = {-1, -1, -1, -1};
    rowsLeftOut = {};
    loopLengthTicks = 0.0;
    rowTickOffsets = {};
    playbackLabel.clear();

    ipc.sendStopCommand();
    if (progressCoordinator != nullptr)
        progressCoordinator->stopPlayback();

    if (audioOutput != nullptr)
    {
        // The loop is switched off before the notes are silenced. The panic is left out in plug-in
        // mode, where the stop command above ends the sound.
        audioOutput->setStackLoopEnabled (false, 0.0);
        if (audioOutput->getOutputMode() != AudioOutputManager::Plugin)
            audioOutput->panic();
    }

    // Called after all fields are reset, so a listener that reads them sees the stopped state.
    if (onStateChanged)
        onStateChanged();
    updateControllerLights();
    LogManager::info ("MidiStackCoordinator::stopPlaybackImmediate");
}

//==============================================================================
void MidiStackCoordinator::buildAndSendAsync (const std::vector<std::pair<int, MidiStack::Cell>>& mergeCells,
                                              const juce::String& label, const std::vector<MidiStack::Cell>& lengthCells,
                                              float startPhase)
{
    std::vector<MidiStackBuilder::CellWithRow> cells;
    // Each row takes its current offset along: 0 after a fresh start, or the running phase in a
    // rebuild of live cells.
    for (auto& [row, cell] : mergeCells)
    {
        cells.push_back (mergeEntry (row, cell, rowTickOffsets[(size_t) row], false));
    }

    const auto anchor = vivarOraEnabled ? resolveAnchorForScope (activeScope, activeColumn, liveColumns) : AnchorResolution{};

    auto lengths = lengthCells;
    // If the caller names no cells for the length, the merged cells set it themselves.
    if (lengths.empty())
        for (auto& c : cells)
            lengths.push_back (c.cell);

    // fetch_add returns the old value, so the added 1 gives this build's own number. Starting a
    // build thereby outdates the ones before it.
    const int generation = buildGeneration->fetch_add (1) + 1;
    const double tempo = launchTempo();
    playbackLabel = label;
    // Kept below 1 so that the start lies inside the loop and not on its end.
    const float phase = juce::jlimit (0.0f, 0.999f, startPhase);

    // The counter and the flag are shared, so the job can check both without touching the
    // coordinator, which may be gone by then.
    auto counter = buildGeneration;
    auto flag = destroyedFlag;
    auto* self = this;

    runLaunchJob ([cells, anchor, lengths, generation, tempo, label, phase, counter, flag, self]() mutable {
        applyChordAnchor (cells, anchor);

        auto result = std::make_shared<MergeResult>();
        result->mergedFile = MidiStackBuilder::buildMergedSequence (cells, MidiStackBuilder::calculateMergedLengthTicks (lengths));
        result->endTick = MidiStackBuilder::endTick (result->mergedFile);

        // Checked after the merge: if a newer build has begun or the coordinator is gone, the rest
        // of the work and the posting are saved.
        if (flag->load() || counter->load() != generation)
            return;

        result->flattened = MidiStackBuilder::flatten (result->mergedFile);
        // Quarter notes times the length of one: 8 quarters at 120 bpm last 8 * 500 = 4000 ms.
        result->loopMs = tempo > 0.0 ? result->endTick / MidiStackBuilder::ticksPerQuarter * (60000.0 / tempo) : 0.0;
        result->cells = std::move (cells);
        result->label = label;
        result->generation = generation;
        result->tempo = tempo;
        result->startPhase = phase;
        juce::MessageManager::callAsync ([self, flag, result] {
            if (! flag->load())
                self->handleMergeResult (result);
        });
    });
}

// Hands a flattened sequence to one of the three local outputs. audioOutput has to be set for
// these modes, as it is used directly.
void MidiStackCoordinator::routeLocally (int mode, const juce::MidiMessageSequence& sequence, double tempo, double startSec,
                                         double loopSec, const std::vector<MidiStackBuilder::CellWithRow>& cells)
{
    switch (mode)
    {
    case AudioOutputManager::InternalSynth:
        audioOutput->routeMidiToSynth (sequence, tempo, MidiStackBuilder::ticksPerQuarter, startSec, loopSec);
        break;
    case AudioOutputManager::Drumkit:
        audioOutput->routeMidiToDrumkit (sequence, tempo, MidiStackBuilder::ticksPerQuarter, startSec, loopSec, false);
        break;
    case AudioOutputManager::SystemSynth:
        // The channel instruments are set before the sequence is routed, so the first notes
        // already have the right sound. Cells marked with the drum kit value get no instrument
        // change.
        for (auto& c : cells)
            if (c.cell.systemSynthInstrument != MidiStackModel::drumKitInstrument)
                audioOutput->setSystemSynthChannelInstrument (c.cell.assignedChannel, c.cell.systemSynthInstrument);
        audioOutput->routeMidiToSystemSynth (sequence, tempo, MidiStackBuilder::ticksPerQuarter, startSec, loopSec);
        audioOutput->setStackLoopEnabled (true, loopSec);
        break;
    default:
        break;
    }
}

// Runs on the message thread with the finished merge, sends it to the output and starts the loop
// clock.
void MidiStackCoordinator::handleMergeResult (const std::shared_ptr<MergeResult>& result)
{
    // A second check, because a newer build may have begun while this call was waiting in the
    // queue.
    if (buildGeneration->load() != result->generation)
        return;

    ipc.sendStopCommand();

    // If a set is already playing, the new one joins at the same fraction of its loop, so a change
    // of cells does not jump back to the start. From standstill the requested start phase is used.
    // In a loop of 8 s, a phase of 0.25 starts at 2 s.
    const float phase = playing ? juce::jlimit (0.0f, 0.999f, getPlaybackProgress()) : result->startPhase;
    const double loopSec = result->loopMs / 1000.0;
    const double startSec = loopSec * phase;
    const int mode = currentOutputMode();

    if (mode == AudioOutputManager::Plugin)
    {
        LogManager::info ("MidiStackCoordinator: Sending merged stack to Plugin, tracks=" + juce::String (result->mergedFile.getNumTracks()) + ", events=" + juce::String (result->flattened.getNumEvents()) + ", label=" + result->label);
        ipc.sendRawMidiFileToAllPlugins (result->label, result->mergedFile);
        if (progressCoordinator != nullptr)
            progressCoordinator->switchToPluginMode (0, result->label, loopSec);
        ipc.sendPlayCommand();
        // The seek follows the play command. It goes through the progress coordinator when there
        // is one, and straight to the plug-ins otherwise.
        if (phase > 0.0f)
        {
            if (progressCoordinator != nullptr)
                progressCoordinator->handleSeek (phase);
            else
                ipc.sendSeekCommand (phase);
        }
    }
    else
    {
        routeLocally (mode, result->flattened, result->tempo, startSec, loopSec, result->cells);
    }

    if (result->loopMs > 0.0)
    {
        // The start is set back by the part already skipped, so that the progress read from the
        // clock begins at the phase. For 0.25 of 8000 ms it lies 2000 ms before now.
        loopStartMs = nowMs() - phase * result->loopMs;
        loopEndMs = loopStartMs + result->loopMs;
        loopLengthTicks = result->endTick;
        playing = true;
        if (onStateChanged)
            onStateChanged();
        updateControllerLights();
    }
}

//==============================================================================
juce::File MidiStackCoordinator::getDragExportDirectory()
{
    // Without a temp folder the result is an empty File, and exportCellForDrag tests for that
    // before it writes.
    auto temp = AppPaths::getUserTempFolder();
    return temp == juce::File() ? juce::File() : temp.getChildFile ("Tessaro_Drag");
}

// Deletes drag files at least a day old and returns how many went. Newer ones stay, since the
// program they were dropped on may still need them.
int MidiStackCoordinator::sweepDragExports()
{
    const auto folder = getDragExportDirectory();
    if (! folder.isDirectory())
        return 0;

    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::days (1);
    int deleted = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // deleteFile stands last, so only a file with a MIDI extension and enough age is touched.
        // One that cannot be deleted is not counted and gets another chance at the next sweep.
        if (AppPaths::hasMidiExtension (file.getFileName()) && file.getLastModificationTime() <= cutOff && file.deleteFile())
            ++deleted;
    }
    if (deleted > 0)
        LogManager::info ("MidiStackCoordinator: deleted " + juce::String (deleted) + " old drag file(s)");
    return deleted;
}

// Returns the file to drag for a cell: the source itself when it can go unchanged, otherwise a new
// file with the key shift and chord fit applied. An empty result means that there is nothing to
// drag.
MidiStackCoordinator::DragExport MidiStackCoordinator::exportCellForDrag (int row, int column)
{
    if (row < 0 || row > 3 || column < 0 || column > 3)
        return {};

    const auto cell = model.grid[(size_t) row][(size_t) column];
    if (cell.isEmpty() || cell.filePath.isEmpty())
        return {};

    const juce::File source (cell.filePath);
    if (const auto why = whyCellIsLeftOut (cell); why.isNotEmpty())
    {
        LogManager::info ("MidiStackCoordinator::exportCellForDrag: the file may not be read now (" + why + "): " + cell.filePath);
        if (onFileRefused)
            onFileRefused (why + ": nothing was dragged");
        return {};
    }

    const auto params = resolveCellKeyShiftParams (row, cell);
    int anchorRow = -1;
    if (vivarOraEnabled)
    {
        // The anchor is looked for in the cell's own column, whatever is playing: row 2 first,
        // then row 3.
        if (! model.grid[2][(size_t) column].isEmpty())
            anchorRow = 2;
        else if (! model.grid[3][(size_t) column].isEmpty())
            anchorRow = 3;
    }
    // Only rows 1 and 3 are fitted, and a cell is never fitted to itself. Row 3 is therefore left
    // alone when row 2 is empty and it serves as the anchor.
    const bool chordFit = anchorRow >= 0 && anchorRow != row && (row == 1 || row == 3);

    // A file that leaves notes sounding or needed repair goes as the copy that plays.
    if (! params.enabled && ! chordFit && ! needsEndedCopy (source))
        return {source, true};

    short tpq = 0;
    auto sequence = MidiStackBuilder::readAndMergeAllTracks (source, tpq);
    if (sequence.getNumEvents() == 0)
    {
        LogManager::info ("MidiStackCoordinator::exportCellForDrag: read failed for " + source.getFileName());
        return {};
    }
    // Brings the times to the resolution used for the written file. A source with half as many
    // ticks per quarter has its time stamps doubled.
    if (tpq > 0 && tpq != MidiStackBuilder::ticksPerQuarter)
    {
        // Scaled in place, the events keep their order and their note pairs.
        const double scale = (double) MidiStackBuilder::ticksPerQuarter / tpq;
        for (auto* holder : sequence)
            holder->message.setTimeStamp (holder->message.getTimeStamp() * scale);
    }

    // The shift comes before the chord fit, so the fit has the last word on the notes.
    if (params.enabled)
        KeyShiftProcessor::applySequence (sequence, params);

    if (chordFit)
    {
        const juce::File anchorFile (model.grid[(size_t) anchorRow][(size_t) column].filePath);
        if (anchorFile.existsAsFile())
        {
            const auto chords = MidiAlgorithms::VivarOraData::fromMidiFile (anchorFile);
            // Without chords, or without the anchor's file, the cell is still exported, only
            // without the fit.
            if (! chords.isEmpty())
            {
                sequence = MidiAlgorithms::VivarOraProcessor::applyVivarOra (sequence, chords, MidiAlgorithms::ChordMappingMode::NearestNote,
                                                                             MidiStackBuilder::ticksPerQuarter, true, true);
                LogManager::info ("MidiStackCoordinator::exportCellForDrag: Chord Fit applied");
            }
        }
    }

    // Clears old exports before the new one is written, so the folder does not keep growing from
    // drag to drag.
    sweepDragExports();
    const auto folder = getDragExportDirectory();
    // The random part gives each drag a name of its own, so a file that was dropped earlier is not
    // overwritten.
    const auto name = source.getFileNameWithoutExtension() + "_" + juce::String (row) + "_" + juce::String (column) + "_" + juce::String::toHexString ((juce::int64) nextRandom()) + ".mid";
    const auto target = folder.getChildFile (name);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (MidiStackBuilder::ticksPerQuarter);
    midi.addTrack (sequence);

    // The order counts: the folder must be known before it is created, and must exist before the
    // file is saved. If one step fails, the later ones are skipped and nothing is offered for
    // dragging.
    if (folder == juce::File() || ! folder.createDirectory() || saveMidiFile (midi, target, 1, AtomicFileWriter::Access::ownerOnly).failed())
    {
        LogManager::info ("MidiStackCoordinator::exportCellForDrag: write failed to " + target.getFullPathName());
        return {};
    }

    LogManager::info ("MidiStackCoordinator::exportCellForDrag: wrote " + name + " (KeyShift applied, target=" + juce::String (params.targetRoot) + ")");
    return {target, true};
}
