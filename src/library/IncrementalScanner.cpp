/*
 * Compares the MIDI files under a folder with the library rows and sorts the differences into new,
 * modified and deleted. A depth-first walk gathers the files first, noting folders it could not
 * read. The rows are read after that and matched by full path, and a row left unmatched is checked
 * on disk before it counts as deleted. The differences are only returned, not applied to the
 * library.
 */
#include "IncrementalScanner.h"
#include "FolderWalk.h"
#include "SqliteDatabase.h"

#include <unordered_map>

IncrementalScanner::IncrementalScanner (SqliteDatabase* db)
    : database (db) {}

IncrementalScanner::ScanResult IncrementalScanner::analyzeFolderChanges (const juce::File& folder,
                                                                         ProgressCallback progress,
                                                                         StopPredicate shouldStop) const
{
    ScanResult result;
    // No database or no such folder gives an empty result, which looks the same as no changes.
    if (database == nullptr || folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return result;

    // Possibly a volume that is not mounted: nothing to find, nothing to report deleted.
    if (FolderWalk::isEmptyFolder (folder))
        return result;

    juce::Array<juce::File> found;
    juce::StringArray unlistedFolders; // their rows are not reported deleted
    // Used as a stack: the last folder found is entered first, without recursion, so a deep tree
    // cannot exhaust the call stack.
    std::vector<juce::File> pending{folder};
    std::vector<FolderWalk::Child> children;
    FolderWalk walk;
    int sinceReport = 0;

    while (! pending.empty())
    {
        // A stop returns an empty result, as a half-walked tree would leave the rows of later
        // files unmatched.
        if (shouldStop && shouldStop())
            return {};

        const auto current = pending.back();
        pending.pop_back();

        if (current.getFullPathName() == "0")
            continue;

        // The folder may have vanished or become unreachable since its parent was listed.
        if (! current.isDirectory())
        {
            if (! FolderWalk::isKnownMissingFolder (current))
                unlistedFolders.add (current.getFullPathName());

            continue;
        }

        if (! walk.markWalked (current))
            continue;

        try
        {
            // Even when the listing broke off, the children read so far are still used below.
            if (! FolderWalk::listChildren (current, children))
                unlistedFolders.add (current.getFullPathName());

            for (const auto& child : children)
            {
                const auto path = child.file.getFullPathName();

                if (path.isEmpty() || path == "0")
                    continue;

                if (child.unreachable)
                {
                    unlistedFolders.add (path);
                    continue;
                }

                if (child.isDirectory)
                {
                    if (child.file.isDirectory())
                        pending.push_back (child.file);

                    continue;
                }

                if (! FolderWalk::isMidiFileName (child.file.getFileName()))
                    continue;

                found.add (child.file);

                if (++sinceReport == 100 && progress)
                {
                    progress (child.file.getRelativePathFrom (folder), found.size());
                    sinceReport = 0;
                }
                else if (sinceReport == 100)
                {
                    sinceReport = 0;
                }
            }
        }
        catch (...)
        {
            unlistedFolders.add (current.getFullPathName());
        }
    }

    if (shouldStop && shouldStop())
        return {};

    result.filesOnDisk = found.size();

    // The trailing slash keeps rows of /music2 out of a scan of /music.
    const auto prefix = folder.getFullPathName() + "/";
    std::unordered_map<std::string, MidiFileRecord> rows;

    bool readOk = false;
    auto records = database->getAllFiles (&readOk);

    // Without the library rows nothing can be told: every file would look new and
    // nothing deleted. Report no change rather than a wrong one.
    if (! readOk)
    {
        juce::Logger::writeToLog ("IncrementalScanner: Could not read the library, no changes reported for " + folder.getFullPathName());
        return {};
    }

    for (auto& record : records)
        if (record.filePath.startsWith (prefix))
            rows[record.filePath.toStdString()] = record;

    for (const auto& file : found)
    {
        auto it = rows.find (file.getFullPathName().toStdString());

        if (it == rows.end())
        {
            result.newFiles.add (file);
            ++result.changeCount;
            continue;
        }

        const auto& row = it->second;
        const auto diskTime = file.getLastModificationTime().toMilliseconds();

        // A file counts as modified when it is more than 2000 ms newer than its row: with 10000
        // stored, 12000 is unchanged and 12001 is modified. A row with a zero time or no
        // classification is taken up again whatever the file's time.
        if (row.lastModified == 0 || diskTime > row.lastModified + 2000 || row.midiClassification.isEmpty())
        {
            result.modifiedFiles.add (file);
            ++result.changeCount;
        }

        // Matched rows go, so the map ends up holding just the rows whose file the walk did not
        // find.
        rows.erase (it);
    }

    for (const auto& entry : rows)
    {
        const juce::String path (juce::CharPointer_UTF8 (entry.first.c_str()));
        bool underUnlistedFolder = false;

        // A folder that could not be fully listed says nothing certain about its files, so a row
        // below it is kept.
        for (const auto& unlisted : unlistedFolders)
            underUnlistedFolder = underUnlistedFolder || path.startsWith (unlisted + "/");

        // A file the walk did not reach may still be there: under a folder it
        // already walked through another name (a link), for instance.
        if (underUnlistedFolder || ! FolderWalk::isKnownMissingFile (juce::File (path)))
            continue;

        result.deletedPaths.add (path);
        ++result.changeCount;
    }

    return result;
}
