#include "MidiFileImport.h"
#include "LibraryFileOperations.h"
#include "library/lists/RowsByPath.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/FileNameBytes.h"

#include <set>

namespace MidiFileImport
{
namespace
{
    // Read as every reader of a user's MIDI file reads it: a pipe dropped as "x.mid" is
    // never waited on, and a file past the size limit is never read whole.
    bool copyWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        juce::MemoryBlock bytes;
        if (const auto read = readMidiFileBytes (from, bytes, MidiFileBytes::asStored); read.failed())
        {
            LogManager::info ("Import: " + read.getErrorMessage());
            return false;
        }
        return ! FileNameBytes::isTaken (to.getFullPathName()) && AtomicFileWriter::writeBlock (to, bytes).wasOk();
    }

    bool isInsideEnabledFolder (const juce::String& path, const std::vector<WatchedFolder>& folders)
    {
        // A ".." part, or a link to a folder elsewhere, would lead the move out of the folder.
        return LibraryFileOperations::isInsideAnyFolder (path, folders);
    }

    /** True when what is written into the folder lands inside a watched folder where the
        system finds it, links resolved, as for a delete or a rename. */
    bool isTargetInsideLibrary (SqliteDatabase& database, const juce::File& targetFolder)
    {
        const auto inFolder = LibraryFileOperations::fileInFolder (targetFolder, "import.mid").getFullPathName();
        return LibraryFileOperations::isInsideWatchedFolder (database, inFolder);
    }
} // namespace

bool isImportableName (const juce::String& path)
{
    return (path.endsWithIgnoreCase (".mid") || path.endsWithIgnoreCase (".midi")) && ! AppPaths::isAppleDoubleName (path);
}

juce::File destinationFor (const juce::File& source, const juce::File& targetFolder)
{
    auto destination = LibraryFileOperations::fileInFolder (targetFolder, source.getFileName());
    const auto base = source.getFileNameWithoutExtension();
    const auto extension = source.getFileExtension();
    // Taken is what is there by the bytes of its name: a Latin-1 twin of the name too,
    // whose row the new file would otherwise come to stand for.
    for (int n = 1; FileNameBytes::isTaken (destination.getFullPathName()); ++n)
        destination = LibraryFileOperations::fileInFolder (targetFolder, base + "_" + juce::String (n) + extension);
    return destination;
}

Outcome importFiles (SqliteDatabase& database, const juce::StringArray& droppedPaths, const juce::File& targetFolder,
                     bool move, const Analyse& analyse, int64_t nowMs,
                     const ScanResultProcessor::FingerprintStored& fingerprintStored)
{
    Outcome outcome;
    juce::StringArray accepted;
    for (const auto& path : droppedPaths)
        if (isImportableName (path))
            accepted.add (path);
    if (accepted.isEmpty())
        return outcome;

    outcome.watchedFolderId = ScanResultProcessor::findWatchedFolderId (database, targetFolder.getFullPathName());
    // The folder tree lists a link to a folder elsewhere as a subfolder: judged by its
    // text alone, the files would be written outside every watched folder.
    if (outcome.watchedFolderId <= 0 || ! isTargetInsideLibrary (database, targetFolder))
    {
        outcome.watchedFolderId = 0;
        outcome.targetOutsideLibrary = true;
        LogManager::info ("Import: Target folder is not inside any watched folder");
        return outcome;
    }

    if (move)
    {
        const auto folders = database.getEnabledWatchedFolders();
        outcome.moved = std::all_of (accepted.begin(), accepted.end(),
                                     [&] (const juce::String& p) { return isInsideEnabledFolder (p, folders); });
    }

    std::vector<MidiFileRecord> records;
    for (const auto& path : accepted)
    {
        const juce::File source (path);
        if (LibraryFileOperations::fileInFolder (targetFolder, source.getFileName()) == source)
        {
            ++outcome.skipped;
            continue;
        }
        const auto destination = destinationFor (source, targetFolder);

        if (outcome.moved)
        {
            auto row = database.getFileByPath (path);
            if (! LibraryFileOperations::moveWithoutReplacing (source, destination))
            {
                LogManager::info ("Import: Failed to move " + source.getFileName());
                continue;
            }
            if (row != nullptr)
            {
                row->filePath = destination.getFullPathName();
                row->fileName = destination.getFileName();
                row->watchedFolderId = outcome.watchedFolderId;
                if (! database.updateFile (*row))
                {
                    LibraryFileOperations::moveWithoutReplacing (destination, source);
                    LogManager::info ("Import: DB update failed, rolled back " + source.getFileName());
                    continue;
                }
            }
            outcome.moves.emplace_back (path, destination.getFullPathName());
            ++outcome.imported;
            continue;
        }

        if (! copyWithoutReplacing (source, destination))
        {
            LogManager::info ("Import: Failed to copy " + source.getFileName());
            continue;
        }

        MidiFileInfo info;
        if (! analyse || ! analyse (destination, info))
        {
            LogManager::info ("Import: Failed to analyze " + destination.getFileName());
            continue;
        }
        info.filePath = destination.getFullPathName();
        info.fileName = destination.getFileName();
        // A copy is a new file: it brings no rating or notes of its own.
        info.rating = 0;
        info.description = {};
        info.octaveOffset = 0;

        records.push_back (ScanResultProcessor::recordForNewFile (info, outcome.watchedFolderId, nowMs));
        outcome.newEntries.add (std::move (info));
        ++outcome.imported;
    }

    if (! records.empty())
    {
        const auto ids = database.addFilesBatch (records);
        for (int i = 0; i < (int) ids.size() && i < outcome.newEntries.size(); ++i)
        {
            auto& entry = outcome.newEntries.getReference (i);
            if (ids[(size_t) i] <= 0)
                continue;
            entry.id = ids[(size_t) i];
            if (entry.melodyIntervals.empty() && entry.rhythmOnsets.empty())
                continue;
            try
            {
                const auto f = ScanResultProcessor::fingerprintOf (entry, entry.id);
                database.storeFingerprint (f);
                if (fingerprintStored)
                    fingerprintStored (entry.id, entry, f);
            }
            catch (...)
            {
                // One file's fingerprint never stops the others.
            }
        }
    }

    LogManager::info (summary (outcome, targetFolder));
    return outcome;
}

juce::String summary (const Outcome& outcome, const juce::File& targetFolder)
{
    auto text = juce::String (outcome.moved ? "Import: Moved " : "Import: Copied ") + juce::String (outcome.imported) + " files to " + targetFolder.getFileName();
    if (outcome.skipped > 0)
        text << " (" << outcome.skipped << " skipped)";
    return text;
}

namespace
{
    void moveEntry (MidiFileInfo& entry, const juce::String& to)
    {
        entry.filePath = to;
        entry.fileName = juce::File (to).getFileName();
    }
} // namespace

void applyMoves (juce::Array<MidiFileInfo>& list, const Outcome& outcome)
{
    // Found by an index made once, not a walk per move. A path an earlier move gave a
    // row is not in it: that one is walked for.
    RowsByPath rows;
    rows.index (list);
    std::set<juce::String> given;
    for (const auto& [from, to] : outcome.moves)
    {
        int at = -1;
        if (given.count (from) == 0)
            at = rows.find (list, from);
        else
            for (int i = 0; i < list.size() && at < 0; ++i)
                if (list.getReference (i).filePath == from)
                    at = i;
        if (at >= 0)
            moveEntry (list.getReference (at), to);
        given.insert (to);
    }
}

void applyMoves (CompactFileList& list, const Outcome& outcome)
{
    // The rows found in one walk; a row whose path changed since, or a path an earlier
    // move gave a row, is looked for again.
    juce::StringArray froms;
    for (const auto& move : outcome.moves)
        froms.add (move.first);
    const auto found = list.indicesOfPaths (froms);

    std::set<juce::String> given;
    for (size_t k = 0; k < outcome.moves.size(); ++k)
    {
        const auto& [from, to] = outcome.moves[k];
        int index = found[k];
        if (given.count (from) > 0 || (index >= 0 && ! list.pathIs (index, from)))
            index = list.indexOfPath (from);
        if (index >= 0)
        {
            auto entry = list[index];
            moveEntry (entry, to);
            list.set (index, entry);
        }
        given.insert (to);
    }
}
} // namespace MidiFileImport
