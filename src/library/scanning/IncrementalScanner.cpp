#include "IncrementalScanner.h"
#include "library/drives/FolderWalk.h"
#include "library/drives/Latin1TwinRows.h"
#include "library/drives/FileStampMarks.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/VanishedFiles.h"
#include "config/LogManager.h"
#include "platform/FileNameBytes.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

namespace
{
/** The row holds no analysis (every analysis writes a key text), only the size and
    time a scan found the file with when it could not analyse it, and the file still
    has that size. Such a file is read again only once its time moves on. */
bool recordsUnreadableFile (const MidiFileRecord& row, const juce::File& file)
{
    return row.key.isEmpty() && row.fileSize > 0 && row.lastModified > 0 &&
           row.fileSize == FileNameBytes::fileSize (file.getFullPathName());
}
/** The same file by what a row that never learnt its hash and an analysis hold of it:
    its size and analysis. */
bool sameAnalysis (const IncrementalScanner::KnownContent& row, const IncrementalScanner::KnownContent& file)
{
    return row.size == file.size && row.noteCount > 0 && row.noteCount == file.noteCount && row.tempo == file.tempo && row.key == file.key && row.duration == file.duration;
}

} // namespace

namespace
{
/** How many of the last parts of the two paths are the same (the name, its folder and so
    on): a file's place inside a folder moved whole. */
int sharedParts (const juce::String& a, const juce::String& b)
{
    int shared = 0;
    for (auto endA = a.length(), endB = b.length(); endA > 0 && endB > 0;)
    {
        const auto startA = a.substring (0, endA).lastIndexOfChar ('/') + 1;
        const auto startB = b.substring (0, endB).lastIndexOfChar ('/') + 1;
        if (endA - startA != endB - startB || a.substring (startA, endA) != b.substring (startB, endB))
            break;
        ++shared;
        endA = startA - 1;
        endB = startB - 1;
    }
    return shared;
}

/** The rows gone with one content, in the order found, the first not taken yet handed
    out; many of them (copies of one file) are looked through by name. */
struct Twins
{
    std::vector<size_t> indices;
    size_t next = 0;
    std::map<juce::String, std::vector<size_t>> byName; // made when there are many

    static constexpr size_t manyTwins = 64;
};

juce::String nameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}
} // namespace

std::vector<std::pair<juce::String, juce::String>> IncrementalScanner::pairMoves (const std::vector<std::pair<juce::String, KnownContent>>& gone,
                                                                                  const std::vector<std::pair<juce::String, KnownContent>>& arrived)
{
    std::map<std::pair<int64_t, int64_t>, Twins> byContent;
    std::map<int64_t, std::vector<size_t>> unhashedBySize;
    for (size_t i = 0; i < gone.size(); ++i)
    {
        if (gone[i].second.contentHash != 0)
            byContent[{gone[i].second.size, gone[i].second.contentHash}].indices.push_back (i);
        else
            unhashedBySize[gone[i].second.size].push_back (i);
    }

    std::vector<bool> taken (gone.size(), false);
    std::vector<std::pair<juce::String, juce::String>> moves;
    for (const auto& [to, file] : arrived)
    {
        std::optional<size_t> from;
        // Of byte twins, the one at the same place first (the most last parts of the path
        // alike): a folder moved whole keeps its names and subfolders, so twins of one
        // name in two subfolders each find their own. Most files have no twin: one look.
        if (const auto it = byContent.find ({file.size, file.contentHash}); file.contentHash != 0 && it != byContent.end())
        {
            auto& twins = it->second;
            while (twins.next < twins.indices.size() && taken[twins.indices[twins.next]])
                ++twins.next;
            const bool many = twins.indices.size() - twins.next > Twins::manyTwins;
            if (many && twins.byName.empty())
                for (auto k = twins.next; k < twins.indices.size(); ++k)
                    twins.byName[nameOf (gone[twins.indices[k]].first)].push_back (twins.indices[k]);
            const auto sameName = many ? twins.byName.find (nameOf (to)) : twins.byName.end();
            const auto& candidates = sameName != twins.byName.end() ? sameName->second : twins.indices;
            int best = -1;
            for (auto k = &candidates == &twins.indices ? twins.next : 0; k < candidates.size() && (! many || sameName != twins.byName.end()); ++k)
                if (const auto i = candidates[k]; ! taken[i])
                    if (const int shared = sharedParts (gone[i].first, to); shared > best)
                    {
                        best = shared;
                        from = i;
                    }
            if (! from && twins.next < twins.indices.size())
                from = twins.indices[twins.next];
        }
        if (const auto it = unhashedBySize.find (file.size); ! from && it != unhashedBySize.end())
            for (const auto i : it->second)
                if (! taken[i] && sameAnalysis (gone[i].second, file))
                {
                    from = i;
                    break;
                }
        if (from)
        {
            taken[*from] = true;
            moves.emplace_back (gone[*from].first, to);
        }
    }
    return moves;
}

IncrementalScanner::KnownContent IncrementalScanner::KnownContent::of (const MidiFileRecord& row)
{
    return {row.fileSize, row.contentHash, row.tempo, row.noteCount, row.duration, row.key};
}

IncrementalScanner::IncrementalScanner (SqliteDatabase* db, std::shared_ptr<const FileStampMarks> rejectedFiles)
    : database (db), rejected (std::move (rejectedFiles)) {}

bool IncrementalScanner::wasRejectedAsItIs (const juce::File& file) const
{
    return rejected != nullptr && rejected->isUnchanged (file.getFullPathName());
}

IncrementalScanner::ScanResult IncrementalScanner::analyzeFolderChanges (const juce::File& folder,
                                                                         ProgressCallback progress,
                                                                         StopPredicate shouldStop) const
{
    ScanResult result;
    if (database == nullptr || folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return result;

    // Possibly a volume that is not mounted: nothing to find, nothing to report deleted.
    if (FolderWalk::isEmptyFolder (folder))
        return result;

    FolderWalk::Hooks hooks;
    hooks.shouldStop = shouldStop;
    hooks.fileFound = [&] (const juce::File& file, const juce::File&, int filesFound, int) {
        if (filesFound % 100 == 0 && progress)
            progress (file.getRelativePathFrom (folder), filesFound);
    };

    auto walk = FolderWalk::findMidiFiles (folder, hooks);

    if (walk.stopped || (shouldStop && shouldStop()))
        return {};

    // What another drive at a known drive's mount point holds is not the library's.
    VanishedFiles rule (database);
    rule.setAsideOfflineFolders (walk);

    const auto& found = walk.midiFiles;
    result.filesOnDisk = found.size();
    result.foldersNotListed = walk.foldersNotListed;

    for (const auto& twin : Latin1TwinRows::keepRowsWithTheirFiles (*database, found).gone)
        result.removedTwins[twin.filePath] = KnownContent::of (twin);

    // Only this folder's rows are read (one range of the path index), never the
    // whole library.
    auto records = database->readFilesUnderFolder (folder.getFullPathName());

    // Without the library rows nothing can be told: every file would look new and
    // nothing deleted. Report no change rather than a wrong one.
    if (! records)
    {
        LogManager::info ("IncrementalScanner: Could not read the library, no changes reported for " + folder.getFullPathName());
        return {};
    }

    std::unordered_map<std::string, MidiFileRecord> rows;
    for (auto& record : *records)
        rows[record.filePath.toStdString()] = std::move (record);

    for (const auto& file : found)
    {
        auto it = rows.find (file.getFullPathName().toStdString());

        if (it == rows.end())
        {
            if (! wasRejectedAsItIs (file))
            {
                result.newFiles.add (file);
                ++result.changeCount;
            }
            continue;
        }

        const auto& row = it->second;
        // A file gone since the walk is no changed file.
        struct stat disk
        {
        };
        const bool seen = FileNameBytes::statPath (file.getFullPathName(), disk);
        const auto diskTime = (juce::int64) disk.st_mtime * 1000; // whole seconds, as the scanner stores it
        const auto diskSize = (juce::int64) disk.st_size;

        // An empty classification is an analysis's answer too: only a row without the
        // time signature every analysis writes predates it, unless it records a file no
        // analysis could read as it is now.
        const bool outdated = (row.timeSignature.isEmpty() && ! recordsUnreadableFile (row, file)) || row.lastModified == 0;
        const bool changed = seen && ((row.lastModified != 0 && std::abs (diskTime - row.lastModified) > 2000) || (row.fileSize > 0 && diskSize != row.fileSize));

        if ((changed || outdated) && ! wasRejectedAsItIs (file))
        {
            (changed ? result.modifiedFiles : result.outdatedFiles).add (file);
            if (changed)
                ++result.changeCount;
        }

        rows.erase (it);
    }

    for (const auto& entry : rows)
    {
        const juce::String path (juce::CharPointer_UTF8 (entry.first.c_str()));

        // A file the walk did not reach may still be there: under a path that cannot
        // be seen now, under an offline mount point, or under a folder it already
        // walked through another name.
        if (! rule.isGone (walk, path))
        {
            if (const auto unseen = walk.unreachablePathAbove (path); unseen.isNotEmpty())
                result.keptFolders.addIfNotAlreadyThere (unseen);
            continue;
        }

        result.deletedPaths.add (path);
        result.deletedContent[path] = KnownContent::of (entry.second);
        ++result.changeCount;
    }

    // Looked at after the files: under a folder renamed, moved or unmounted since its
    // walk every file looks gone although none is. Asked when nothing is gone too: it
    // keeps the devices of the mount points the walk passed.
    if (! rule.walkVouches (walk) && ! rows.empty())
    {
        LogManager::info ("IncrementalScanner: The folder is offline or no longer the one walked, no file is reported deleted: " + folder.getFullPathName());
        result.changeCount -= result.deletedPaths.size();
        result.deletedPaths.clear();
        result.deletedContent.clear();
    }

    return result;
}
