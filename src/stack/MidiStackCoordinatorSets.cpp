/*
 * Saves, loads, resets and exports sets, and deletes old copied files that no saved set refers to.
 * Loading and starting a new set both run resetForNewSet while the old model is still in place,
 * then replace the model; loading goes on to rebuild cells from their MIDI files. A successful
 * save or load records the path as the last set. Export merges the active cell of the audible rows
 * into one file, then leaves the choice of target to a callback that triggers the write.
 */
#include "stack/MidiStackCoordinator.h"

#include "config/ConfigurationManager.h"
#include "config/JsonShape.h"
#include "config/LogManager.h"
#include "midi/KeyUtils.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"
#include "thumbnails/ThumbnailGenerator.h"

#include <cmath>
#include <set>

namespace
{
// Recurses through objects and arrays, so a path is found at whatever depth it sits. Other values
// end the recursion, and the set folds duplicates into one entry.
void collectFilePaths (const juce::var& node, std::set<juce::String>& paths)
{
    if (auto* object = node.getDynamicObject())
    {
        for (auto& property : object->getProperties())
        {
            if (property.name.toString() == "filePath" && property.value.isString())
                paths.insert (property.value.toString());
            collectFilePaths (property.value, paths);
        }
    }
    else if (auto* array = node.getArray())
    {
        for (auto& item : *array)
            collectFilePaths (item, paths);
    }
}
} // namespace

//==============================================================================
void MidiStackCoordinator::writeLastSetPath (const juce::File& file)
{
    // Without a configuration the path is just not remembered; the save or load that led here
    // still counts as done.
    if (configuration == nullptr)
        return;
    configuration->getConfiguration().lastSetPath = file.getFullPathName();
    configuration->saveConfiguration (configuration->getConfiguration());
}

juce::Result MidiStackCoordinator::saveSet()
{
    // The cleaned name goes back into the model before toJson runs and the target is built, so
    // both work from the same name.
    model.setName = MidiStackModel::sanitizeSetName (model.setName);
    const auto folder = MidiStackModel::getStacksDirectory();
    const auto target = folder.getChildFile (model.setName + ".json");

    auto text = juce::JSON::toString (model.toJson(), false);
    // Line ends are first reduced to \n and then widened. Without the first step an existing \r\n
    // would turn into \r\r\n.
    text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");

    // The target must sit directly in the sets folder. A name like ../x would resolve to the
    // folder above, so the parent is compared before anything is created or written.
    auto written = target.getParentDirectory() == folder ? folder.createDirectory() : juce::Result::fail ("the name leads out of the sets folder");
    if (written.wasOk())
        written = AtomicFileWriter::writeText (target, text);

    // A failed save returns here, leaving the dirty flag and the last set path as they were.
    if (written.failed())
    {
        LogManager::info ("MidiStackModel: Failed to save set to " + target.getFullPathName() + ": " + written.getErrorMessage());
        return written;
    }

    LogManager::info ("MidiStackModel: Saved set to " + target.getFullPathName());
    model.dirty = false;
    writeLastSetPath (target);
    return written;
}

void MidiStackCoordinator::resetForNewSet()
{
    // Has to run before the model is replaced: clearSuggestions finds suggested cells by looking
    // at the grid, and it also moves each column's generation on, so a search still running for
    // the old set cannot fill the new one.
    clearAllPending();
    stopPlaybackImmediate();
    for (int c = 0; c < 4; ++c)
        clearSuggestions (c);
    clearAllSimilar();
}

void MidiStackCoordinator::loadSet (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        // A missing file stops playback and clears the suggestions, but the loaded cells and the
        // last set path stay.
        resetForNewSet();
        LogManager::info ("MidiStackModel: File not found: " + file.getFullPathName());
        return;
    }

    juce::var json;
    // A read error is only logged here; whether the load counts as failed is decided by takeSet.
    if (const auto read = ConfigurationManager::readDocument (file, json, MidiStackModel::maxSetFileBytes); read.failed())
        LogManager::info ("MidiStackModel: " + file.getFileName() + " " + read.getErrorMessage());
    if (! takeSet (json))
    {
        LogManager::info ("MidiStackModel: Failed to parse set from " + file.getFullPathName());
        return;
    }
    LogManager::info ("MidiStackModel: Loaded set from " + file.getFullPathName());
    // Reached only after takeSet succeeds, so a set that could not be parsed is not remembered as
    // the last one.
    writeLastSetPath (file);
}

bool MidiStackCoordinator::takeSet (const juce::var& json)
{
    // The reset comes before parsing, so even when this returns false playback has stopped and the
    // suggestions are gone.
    resetForNewSet();
    if (! model.fromJson (json))
        return false;

    // A cell's picture, timing and key are made from its file, never kept in the set.
    int missing = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            auto& cell = model.grid[(size_t) r][(size_t) c];
            if (cell.isEmpty() || cell.filePath.isEmpty())
                continue;
            // A cell whose file is gone keeps its path and other stored values and is only
            // flagged. It skips the refresh, which needs the file.
            if (! juce::File (cell.filePath).existsAsFile())
            {
                cell.fileMissing = true;
                ++missing;
                continue;
            }
            cell.fileMissing = false;
            refreshCellFromFile (r, c);
        }

    if (missing > 0)
        LogManager::info ("MidiStackCoordinator: Loaded set with " + juce::String (missing) + " missing files");
    // Cleared after the refreshes, because these write cells through setCell and filling in
    // derived values is not an edit to the set.
    model.dirty = false;
    return true;
}

void MidiStackCoordinator::refreshCellFromFile (int row, int column)
{
    // Works on a copy and hands the finished cell to setCell at the end, so the grid does not hold
    // a half-refreshed cell.
    auto cell = model.grid[(size_t) row][(size_t) column];
    const juce::File file (cell.filePath);

    cell.thumbnail = ThumbnailGenerator (ThumbnailGenerator::Span::content).generateImageFromFile (file, 300, 60);
    // A key stored in the set wins over the one in the file name, and row 0, the drums row, does
    // not get one from the name.
    if (row != 0 && cell.key.isEmpty())
        if (auto key = KeyDetector::getKeyFromFilename (file.getFileNameWithoutExtension()); key.isNotEmpty())
            cell.key = key;

    if (auto record = findRecordByPath (database, cell.filePath))
    {
        // The duration is rounded to whole bars with a minimum of one: 3.6 gives 4 and 0.2 gives
        // 1. A duration of zero leaves bars unchanged.
        if (record->duration > 0.0)
            cell.bars = juce::jmax (1, (int) std::nearbyint (record->duration));
        // The database only fills a gap here; a tempo of 1 or more from the set is kept.
        if (cell.tempo < 1 && record->tempo > 0)
            cell.tempo = record->tempo;
    }

    // Runs once the tempo is settled. The length in bars then serves as a fallback if neither the
    // set nor the database gave a bar count.
    computeCellTiming (cell, row);
    if (cell.bars < 1 && cell.lengthBars > 0)
        cell.bars = cell.lengthBars;

    model.setCell (row, column, cell);
}

void MidiStackCoordinator::newSet()
{
    // Reset first, while the old grid can still be searched for suggestions; then the whole model
    // is swapped for a default one.
    resetForNewSet();
    model = MidiStackModel();
    LogManager::info ("MidiStackCoordinator: New empty set created");
}

//==============================================================================
void MidiStackCoordinator::sweepOrphanedStackFiles()
{
    const auto filesDir = AppPaths::getAppDataFolder().getChildFile ("MidiStackFiles");
    if (! filesDir.isDirectory())
        return;

    // References from the sets are gathered before the first deletion, since one copy may be used
    // by several sets.
    std::set<juce::String> referenced;
    const auto setsDir = MidiStackModel::getStacksDirectory();
    if (setsDir.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (setsDir, false, "*.json;*.midistack", juce::File::findFiles))
        {
            // A set that cannot be read may still refer to copies: delete nothing this time.
            juce::String text;
            if (const auto read = BoundedFileRead::readText (entry.getFile(), MidiStackModel::maxSetFileBytes, text); read.failed())
            {
                LogManager::info ("MidiStackCoordinator::sweepOrphanedStackFiles: " + entry.getFile().getFileName() + " " + read.getErrorMessage() + "; no copy deleted");
                return;
            }
            if (JsonShape::measure (text, ConfigurationManager::maxNestingDepth).deeperThanLimit)
                continue;
            const auto json = juce::JSON::parse (text);
            if (json.isObject())
                collectFilePaths (json, referenced);
        }

    // 2592000000 milliseconds are 30 days (30 x 86400000). A copy modified exactly at the cut-off
    // already counts as old.
    const auto cutOff = juce::Time::currentTimeMillis() - (juce::int64) 2592000000;
    int deleted = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (filesDir, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // The lookup compares full path text, so a copy is kept only if a set spells its path the
        // same way. Files without a MIDI extension are left alone.
        if (! AppPaths::hasMidiExtension (file.getFileName()) || referenced.count (file.getFullPathName()) > 0)
            continue;
        // Deletion is the last condition, so only files that were really removed are counted.
        if (file.getLastModificationTime().toMilliseconds() <= cutOff && file.deleteFile())
            ++deleted;
    }

    if (deleted > 0)
        LogManager::info ("MidiStackCoordinator::sweepOrphanedStackFiles: deleted " + juce::String (deleted) + " orphan(s)");
}

//==============================================================================
namespace
{
// The merge carries 120 BPM because the outputs play it at the set's tempo; a DAW has
// only the file, so the export carries the tempo the set plays at.
void setTempo (juce::MidiFile& file, double bpm)
{
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // values.
    if (file.getNumTracks() == 0 || ! (bpm > 0.0))
        return;

    // A MIDI tempo event stores microseconds per quarter note in 24 bits, hence the upper limit.
    // 120 BPM gives 500000 and 90 BPM gives 666667.
    const auto micros = juce::jlimit (1, 0xffffff, (int) std::lround (60000000.0 / bpm));

    // Rewrites the tempo events already in the first track at their own times and adds none. The
    // cast is needed because getTrack returns a const pointer, though the file itself may be
    // changed.
    for (auto* holder : *const_cast<juce::MidiMessageSequence*> (file.getTrack (0)))
        if (holder->message.isTempoMetaEvent())
            holder->message = juce::MidiMessage::tempoMetaEvent (micros).withTimeStamp (holder->message.getTimeStamp());
}
} // namespace

juce::MidiFile MidiStackCoordinator::buildExportFile() const
{
    // Two lists are kept: counted also holds usable cells of muted rows, exported only the audible
    // ones. The length comes from counted, so muting the longest row does not shorten the export.
    std::vector<MidiStackBuilder::CellWithRow> exported;
    std::vector<MidiStack::Cell> counted;

    for (int r = 0; r < 4; ++r)
    {
        const auto& cell = model.grid[(size_t) r][(size_t) model.activeVariation[(size_t) r]];
        // State 3 is a suggestion that has not been accepted, so it is passed over like an empty
        // cell.
        if (cell.state == 0 || cell.state == 3 || whyCellIsLeftOut (cell).isNotEmpty())
            continue;
        counted.push_back (cell);
        if (! isRowAudible (r))
            continue;
        exported.push_back (mergeEntry (r, cell, 0.0, false));
        // A DAW names each imported track after its row.
        exported.back().trackName = model.rowLabels[(size_t) r];
    }

    if (exported.empty())
    {
        // The empty file has no tracks, which is how exportAsMidiFile recognises that there is
        // nothing to write.
        LogManager::info ("MidiStackCoordinator::exportAsMidiFile - no active cells");
        return {};
    }

    // Must come before the merge, because it works on the entries the merge is built from.
    if (vivarOraEnabled && applyChordAnchor (exported, resolveAnchorForScope (PlaybackScope::All, -2, liveColumns)))
        LogManager::info ("MidiStackCoordinator::exportAsMidiFile: Chord Fit applied");

    auto merged = MidiStackBuilder::buildMergedSequence (exported, MidiStackBuilder::calculateMergedLengthTicks (counted));
    setTempo (merged, launchTempo());
    return merged;
}

void MidiStackCoordinator::exportAsMidiFile()
{
    // buildExportFile drops unusable cells silently, so the reasons are collected here. Muted rows
    // are not mentioned, as they would not be exported anyway.
    juce::StringArray leftOut;
    for (int r = 0; r < 4; ++r)
    {
        const int c = model.activeVariation[(size_t) r];
        const auto& cell = model.grid[(size_t) r][(size_t) c];
        if (cell.state != 0 && cell.state != 3 && isRowAudible (r))
            if (const auto why = whyCellIsLeftOut (cell); why.isNotEmpty())
                leftOut.add (cellName (r, c) + ": " + why);
    }
    const auto merged = buildExportFile();
    // Told before the early return, so the reasons also appear when nothing could be exported. One
    // left-out cell gets the singular wording, several the plural.
    tellCellsLeftOut (leftOut, merged.getNumTracks() == 0 ? ": nothing was exported" : leftOut.size() == 1 ? ": it was left out of the export"
                                                                                                           : ": they were left out of the export");
    if (merged.getNumTracks() == 0 || onChooseExportFile == nullptr)
        return;

    const auto suggested = AppPaths::getDesktopFolder().getChildFile (MidiStackModel::sanitizeSetName (model.setName) + ".mid");
    // The callback may run after the coordinator is gone, so it holds its own copy of the flag and
    // tests it before using this. The merged file is captured by value, so later edits to the set
    // do not change the export.
    auto flag = destroyedFlag;
    onChooseExportFile (suggested, [this, flag, merged] (const juce::File& target) {
        // A default File means no target was chosen; that returns ok so it is not reported as an
        // error.
        if (flag->load() || target == juce::File())
            return juce::Result::ok();
        return writeExportFile (merged, target);
    });
}

juce::Result MidiStackCoordinator::writeExportFile (const juce::MidiFile& merged, const juce::File& target) const
{
    // The result is logged and also passed back, so the code that chose the target can react to a
    // failed write.
    auto result = saveMidiFile (merged, target, 1);
    if (result.wasOk())
        LogManager::info ("MidiStack: Exported to " + target.getFullPathName());
    else
        LogManager::info ("MidiStack: Export write failed for " + target.getFullPathName());
    return result;
}
