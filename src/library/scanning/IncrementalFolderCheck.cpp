#include "IncrementalFolderCheck.h"
#include "library/drives/FolderWalk.h"
#include "library/drives/Latin1TwinRows.h"
#include "library/drives/VanishedFiles.h"
#include "ScanResultProcessor.h"
#include "config/LogManager.h"
#include "platform/FileNameBytes.h"
#include "midi/GenreManager.h"

#include <map>
#include <set>
#include <sys/stat.h>

namespace
{
struct DiskFile
{
    juce::File file;
    juce::String name;
    int64_t size = 0;
    int64_t modified = 0;
    bool readable = false;
};

DiskFile describe (const juce::File& file)
{
    DiskFile d;
    d.file = file;
    d.name = file.getFileName();
    struct stat info
    {
    };
    if (FileNameBytes::statPath (file.getFullPathName(), info))
    {
        d.readable = true;
        d.size = (int64_t) info.st_size;
        d.modified = (int64_t) info.st_mtime * 1000; // whole seconds, as the scanner stores it
    }
    return d;
}
IncrementalFolderCheck::Counts checkFolder (SqliteDatabase& database, const juce::File& folder, int64_t nowMs,
                                            const std::function<bool()>& shouldStop)
{
    using Counts = IncrementalFolderCheck::Counts;
    Counts counts;
    const auto folderPath = folder.getFullPathName();
    if (folderPath.isEmpty())
        return counts;

    auto walk = FolderWalk::listMidiFiles (folder);
    // What another drive holds at an away drive's place, or a file of other bytes on a
    // drive not told yet, is no file of the rows there.
    VanishedFiles rule (&database);
    rule.setAsideOfflineFolders (walk);
    counts.removed += (int) Latin1TwinRows::keepRowsWithTheirFiles (database, walk.midiFiles).gone.size();

    auto rows = database.readFilesUnderFolder (folderPath);
    if (! rows)
        return counts;

    // What is not there, cannot be listed or lists empty (an unplugged drive's mount
    // point) is not known to be gone: its rows stay, and the folder is offline.
    if (! rule.walkVouches (walk))
    {
        counts.offline = ! rows->empty();
        return counts;
    }

    std::vector<DiskFile> listing;
    std::set<juce::String> listedNames;
    for (const auto& file : walk.midiFiles)
    {
        listing.push_back (describe (file));
        listedNames.insert (listing.back().name);
    }

    std::map<juce::String, MidiFileRecord> byName;
    for (auto& row : *rows)
        if (juce::File (row.filePath).getParentDirectory().getFullPathName() == folderPath)
            byName[row.filePath.fromLastOccurrenceOf ("/", false, false)] = std::move (row);

    // A rename keeps size and time; only a pairing that nothing else could claim is taken for one.
    auto sameStamp = [] (const DiskFile& d, const MidiFileRecord& r) {
        return d.readable && r.fileSize == d.size && r.lastModified == d.modified && r.lastModified > 0;
    };

    const int watchedFolderId = ScanResultProcessor::findWatchedFolderId (database, folderPath);
    std::vector<const DiskFile*> unmatched;

    for (const auto& disk : listing)
    {
        if (shouldStop && shouldStop())
            return {};

        const auto it = byName.find (disk.name);
        if (it == byName.end())
        {
            unmatched.push_back (&disk);
            continue;
        }

        if (disk.readable && (disk.size != it->second.fileSize || disk.modified != it->second.lastModified))
        {
            auto updated = it->second;
            updated.fileSize = disk.size;
            updated.lastModified = disk.modified;
            database.updateFilesBatch ({updated}); // analysis columns only: edits made meanwhile stay
            ++counts.modified;
            counts.changedPaths.add (updated.filePath);
        }
        byName.erase (it);
    }

    for (const auto* disk : unmatched)
    {
        if (shouldStop && shouldStop())
            return {};

        std::vector<std::map<juce::String, MidiFileRecord>::iterator> candidates;
        for (auto it = byName.begin(); it != byName.end(); ++it)
            if (listedNames.count (it->first) == 0 && ! walk.isUnderUnreachablePath (it->second.filePath) && sameStamp (*disk, it->second))
                candidates.push_back (it);

        const auto rivals = std::count_if (unmatched.begin(), unmatched.end(), [&] (const DiskFile* other) {
            return candidates.size() == 1 && sameStamp (*other, candidates.front()->second);
        });

        if (candidates.size() == 1 && rivals == 1)
        {
            auto renamed = candidates.front()->second;
            renamed.fileName = disk->name;
            renamed.filePath = disk->file.getFullPathName();
            database.updateFile (renamed);
            byName.erase (candidates.front());
            ++counts.modified;
            continue;
        }

        if (watchedFolderId <= 0)
            continue; // a row outside every watched folder would be dropped at the next start

        MidiFileRecord fresh;
        fresh.fileName = disk->name;
        fresh.filePath = disk->file.getFullPathName();
        fresh.fileSize = disk->size;
        fresh.lastModified = disk->modified;
        fresh.dateAdded = nowMs;
        fresh.watchedFolderId = watchedFolderId;
        fresh.genre = GenreDetector::detectGenre (fresh.filePath);
        fresh.genreSource = "auto";
        database.addFile (fresh);
        ++counts.added;
    }

    for (const auto& [name, row] : byName)
    {
        if (shouldStop && shouldStop())
            return {};
        if (! rule.isGone (walk, row.filePath))
        {
            // Unplugged while the check ran: what is left stays.
            counts.offline = counts.offline || ! rule.walkVouches (walk);
            continue;
        }
        database.removeFile (row.id);
        ++counts.removed;
    }

    return counts;
}
} // namespace

IncrementalFolderCheck::Counts IncrementalFolderCheck::run (SqliteDatabase& database, const juce::File& folder,
                                                            int64_t nowMs, const std::function<bool()>& shouldStop)
{
    try
    {
        return checkFolder (database, folder, nowMs, shouldStop);
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Folder check of " + folder.getFullPathName() + " stopped: " + juce::String (e.what()));
        return {};
    }
}
