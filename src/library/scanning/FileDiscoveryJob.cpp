/*
 * Walks one folder tree for MIDI files as a pool job and hands the list to the scanner service.
 * runJob finds the scan's context by its id, collects the files, drops those a resumed scan has
 * already done, lines the library's rows up with the files, sets the totals and hands the rest
 * over. While the walk runs, its hooks poll for a stop, report progress and write the log. A
 * stopped walk still returns what it found, so runJob asks about cancellation again before it uses
 * the list.
 */
#include "FileScannerJobs.h"
#include "config/LogManager.h"
#include "library/drives/FolderWalk.h"
#include "library/drives/VanishedFiles.h"
#include "library/drives/Latin1TwinRows.h"

namespace
{
// False for an empty path, a missing one and one that leads to a plain file.
bool isUsableFolder (const juce::File& folder)
{
    return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
}
} // namespace

FileScannerService::FileDiscoveryJob::FileDiscoveryJob (FileScannerService& s, const juce::File& f, int id,
                                                        std::unordered_set<std::string> processed)
    : juce::ThreadPoolJob ("FileDiscovery"), service (s), folder (f), scanId (id),
      alreadyProcessed (std::move (processed))
{
}

bool FileScannerService::FileDiscoveryJob::stopped() const
{
    // The context is looked up at each call and may be gone by then, so shouldStop can be given a
    // null context along with this job.
    return service.shouldStop (service.findContext (scanId), this);
}

void FileScannerService::FileDiscoveryJob::report (const juce::String& status, int current, int total)
{
    // The status text travels in the fileName field of an otherwise empty entry, so whoever shows
    // progress finds it where a file's name would stand.
    MidiFileInfo entry;
    entry.fileName = status;
    service.notifyProgress (entry, current, total, scanId);
}

juce::ThreadPoolJob::JobStatus FileScannerService::FileDiscoveryJob::runJob()
{
    auto* context = service.findContext (scanId);

    if (context == nullptr)
    {
        LogManager::info ("FileDiscoveryJob - scan context not found for scanId: " + juce::String (scanId));
        return jobHasFinished;
    }

    // This call takes as long as the walk does. The processed paths are filtered out afterwards,
    // so the walk's own progress counts include them.
    auto files = findMidiFilesInterruptible (folder);

    if (alreadyProcessed.empty())
    {
        LogManager::info ("No files to skip (fresh scan or no checkpoint)");
    }
    else
    {
        // Counted before the removal, so that the skipped files are the difference: 1200 found and
        // 1000 left gives k = 200.
        const auto n = files.size();
        LogManager::info ("=== RESUME FILTERING ===");
        LogManager::info ("  Original file count: " + juce::String (n));
        LogManager::info ("  Already processed set size: " + juce::String ((int) alreadyProcessed.size()));

        // Logs a sample of at most five decisions, taken before the removal while the skipped
        // files are still in the list.
        for (int i = 0; i < juce::jmin (5, n); ++i)
        {
            const auto skip = alreadyProcessed.count (files[i].getFullPathName().toStdString()) > 0;
            LogManager::info ("  File: " + files[i].getFileName() + " - " + (skip ? "SKIP" : "PROCESS"));
        }

        // Paths are compared as exact text, so a file whose path is now spelled differently counts
        // as not yet processed.
        files.removeIf ([this] (const juce::File& f) { return alreadyProcessed.count (f.getFullPathName().toStdString()) > 0; });
        const auto k = n - files.size();
        LogManager::info ("  Files skipped: " + juce::String (k));
        LogManager::info ("  Files to process: " + juce::String (n - k));

        if (k > 0)
            LogManager::info ("RESUME: Skipped " + juce::String (k) + " files, processing " + juce::String (n - k) +
                              " remaining");

        LogManager::info ("========================");
    }

    // The list may be partial here. No hand-off follows on this way out, so the completion has to
    // be notified at this point.
    if (context->cancelled || shouldExit())
    {
        LogManager::info ("FileDiscoveryJob cancelled during discovery");
        service.notifyCompletion (scanId);
        return jobHasFinished;
    }

    // The results are written by path: a row must stand at its file's path first.
    if (auto* database = service.getDatabase())
        Latin1TwinRows::keepRowsWithTheirFiles (*database, files);

    // Both totals count the files left after the resume filter, not all that were found. An empty
    // list is handed off as well.
    service.totalFiles = files.size();
    context->totalFiles = files.size();
    service.handOffFiles (files, scanId, this);
    return jobHasFinished;
}

juce::Array<juce::File> FileScannerService::FileDiscoveryJob::findMidiFilesInterruptible (const juce::File& root)
{
    const auto rootPath = root.getFullPathName();

    if (! isUsableFolder (root))
    {
        LogManager::info ("FileDiscoveryJob: Invalid directory: " + rootPath);
        return {};
    }

    LogManager::info ("Starting file discovery in: " + rootPath);
    LogManager::info ("FileDiscoveryJob: Starting scan of " + rootPath);

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    auto elapsedSeconds = [startMs] { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; };

    // The hooks hold this by reference, which works because they are called only while this method
    // runs the walk.
    int lastMilestone = 0;
    FolderWalk::Hooks hooks;
    hooks.shouldStop = [this] { return stopped(); };

    hooks.folderTaken = [&] (const juce::File&, int foldersTaken, int foldersKnown, int foundCount) {
        if (foldersTaken == 1 || foldersTaken % 5 == 0)
            report ("Finding MIDI files... (" + juce::String (foldersTaken) + "/" + juce::String (foldersKnown) +
                        " folders, " + juce::String (foundCount) + " files found)",
                    foldersTaken, foldersKnown);

        if (foldersTaken % 25 == 0)
            LogManager::info ("File discovery progress: " + juce::String (foldersTaken) + "/" + juce::String (foldersKnown) +
                              " dirs, " + juce::String (foundCount) + " MIDI files found");

        // Tests for a crossed multiple of 10000, as the count can jump by many files between two
        // folders: 9990 then 10020 goes from 0 to 1 and logs, and the next log waits for 20000.
        if (foundCount > 0 && foundCount / 10000 > lastMilestone / 10000)
        {
            const auto seconds = elapsedSeconds();
            LogManager::info ("Found " + juce::String (foundCount) + " MIDI files in " + juce::String (seconds, 1) +
                              " seconds (" + juce::String (seconds > 0 ? foundCount / seconds : 0.0) + " files/sec)");
            LogManager::info ("Progress: " + juce::String (foundCount) + " MIDI files found");
            lastMilestone = foundCount;
        }
    };

    hooks.fileFound = [&] (const juce::File&, const juce::File& current, int n, int foldersLeft) {
        if (n % 100 == 0)
            juce::Thread::yield();

        if (n % 500 == 0)
        {
            // The final count is unknown during the walk, so the total is set 250 ahead: 500 of
            // 750, later 1000 of 1250, and the progress never looks complete.
            report ("Finding MIDI files... (" + juce::String (n) + " files found, scanning " + current.getFileName() + ")",
                    n, n + 250);

            if (auto* context = service.findContext (scanId); context != nullptr && context->progressCallback)
                LogManager::info ("File discovery: " + juce::String (n) + " files found, currently in: " + current.getFileName());
        }

        if (n % 10000 == 0)
        {
            LogManager::info ("Found " + juce::String (n) + " MIDI files in " + juce::String (elapsedSeconds(), 1) + " seconds");
            LogManager::info ("Current directory: " + current.getFullPathName() + ", Dirs remaining: " + juce::String (foldersLeft));
        }
    };

    // Only folders that cannot be listed are logged; a path given up for another reason passes
    // without a line here.
    hooks.unreachable = [] (const juce::File& path, const juce::String& reason) {
        if (reason == "cannot be listed")
            LogManager::info ("FileDiscoveryJob: Failed to enumerate children of: " + path.getFullPathName());
    };

    auto walk = FolderWalk::findMidiFiles (root, hooks);
    // What another drive at a known drive's mount point holds is not the library's.
    if (! walk.stopped)
        VanishedFiles (service.getDatabase()).setAsideOfflineFolders (walk);
    const auto& found = walk.midiFiles;
    const auto foldersTaken = walk.foldersWalked;

    // A stopped walk returns its partial list without the offline folders set aside, so the result
    // does not stand for the folder's content.
    if (walk.stopped)
    {
        LogManager::info ("FileDiscoveryJob: Scan cancelled during file discovery");
        return found;
    }

    const auto seconds = elapsedSeconds();
    // Zero for an empty result or a walk too short to measure, which avoids a division by zero.
    const auto rate = found.size() > 0 && seconds > 0 ? found.size() / seconds : 0.0;
    LogManager::info ("File discovery completed: " + juce::String (found.size()) + " MIDI files found in " +
                      juce::String (foldersTaken) + " directories (" + juce::String (seconds, 2) + " seconds)");
    LogManager::info ("File discovery stats:");
    LogManager::info ("  - Total files: " + juce::String (found.size()));
    LogManager::info ("  - Total directories: " + juce::String (foldersTaken));
    LogManager::info ("  - Time taken: " + juce::String (seconds, 2) + " seconds");
    LogManager::info ("  - Speed: " + juce::String (rate, 1) + " files/second");
    LogManager::info ("  - Root folder: " + rootPath);
    return found;
}
