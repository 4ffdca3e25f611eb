/*
 * Walks a folder tree on a pool thread, gathers the MIDI files in it and hands them to the scanner
 * service. runJob looks up the scan's context by id, has findMidiFilesInterruptible build the
 * list, drops the paths an earlier run already processed, and passes on the rest. The walk polls
 * for a stop between folders, between children and after each hundredth file, and then returns
 * whatever it has found so far. For that reason runJob tests for cancellation once more before it
 * sets the totals and hands anything over.
 */
#include "FileScannerJobs.h"
#include "FolderWalk.h"

namespace
{
void writeLog (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

bool isUsableFolder (const juce::File& folder)
{
    // The path is tested first, so an empty File is refused without a disk access.
    return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
}
} // namespace

// The job keeps its own copy of the processed paths, moved in here, so the caller's set need not
// outlive the call.
FileScannerService::FileDiscoveryJob::FileDiscoveryJob (FileScannerService& s, const juce::File& f, int id,
                                                        std::unordered_set<std::string> processed)
    : juce::ThreadPoolJob ("FileDiscovery"), service (s), folder (f), scanId (id),
      alreadyProcessed (std::move (processed))
{
}

bool FileScannerService::FileDiscoveryJob::stopped() const
{
    // The context is looked up by id on each call and no pointer is kept between polls.
    return service.shouldStop (service.findContext (scanId), this);
}

void FileScannerService::FileDiscoveryJob::report (const juce::String& status, int current, int total)
{
    // The status text travels in the fileName of an otherwise default entry, so discovery uses the
    // same progress channel as file entries do.
    MidiFileInfo entry;
    entry.fileName = status;
    service.notifyProgress (entry, current, total, scanId);
}

juce::ThreadPoolJob::JobStatus FileScannerService::FileDiscoveryJob::runJob()
{
    auto* context = service.findContext (scanId);

    // Without a context there is nowhere to put totals or read the cancel flag, so the job ends
    // before the walk.
    if (context == nullptr)
    {
        writeLog ("FileDiscoveryJob - scan context not found for scanId: " + juce::String (scanId));
        return jobHasFinished;
    }

    auto files = findMidiFilesInterruptible (folder);

    if (alreadyProcessed.empty())
    {
        writeLog ("No files to skip (fresh scan or no checkpoint)");
    }
    else
    {
        // The count is taken before the removal below, since the log figures derive from it: with
        // n = 1200 and 750 files left, k is 450 skipped and n - k is 750 to process.
        const auto n = files.size();
        writeLog ("=== RESUME FILTERING ===");
        writeLog ("  Original file count: " + juce::String (n));
        writeLog ("  Already processed set size: " + juce::String ((int) alreadyProcessed.size()));

        // Logs the decision for at most five files as a sample. The filtering itself happens in
        // removeIf below.
        for (int i = 0; i < juce::jmin (5, n); ++i)
        {
            const auto skip = alreadyProcessed.count (files[i].getFullPathName().toStdString()) > 0;
            writeLog ("  File: " + files[i].getFileName() + " - " + (skip ? "SKIP" : "PROCESS"));
        }

        // The match is on the exact full path, so a file that was moved or renamed since the
        // earlier run counts as new.
        files.removeIf ([this] (const juce::File& f) { return alreadyProcessed.count (f.getFullPathName().toStdString()) > 0; });
        const auto k = n - files.size();
        writeLog ("  Files skipped: " + juce::String (k));
        writeLog ("  Files to process: " + juce::String (n - k));

        if (k > 0)
            writeLog ("RESUME: Skipped " + juce::String (k) + " files, processing " + juce::String (n - k) +
                      " remaining");

        writeLog ("========================");
    }

    // A stopped walk returns a partial list that looks like a complete one, so this test has to
    // come before the totals and the hand-off. Completion is still announced, which lets the scan
    // end without any files.
    if (context->cancelled || shouldExit())
    {
        writeLog ("FileDiscoveryJob cancelled during discovery");
        service.notifyCompletion (scanId);
        return jobHasFinished;
    }

    // Both totals hold the count after resume filtering, and they are set before the hand-off so
    // that they are in place when processing of the files begins.
    service.totalFiles = files.size();
    context->totalFiles = files.size();
    service.handOffFiles (files, scanId, this);
    return jobHasFinished;
}

// Depth-first walk with an explicit stack instead of recursion, so deep trees do not use up the
// thread's call stack. An unusable root gives an empty list, and a stop gives a partial one. The
// caller must check for cancellation itself, because the result does not tell the cases apart.
juce::Array<juce::File> FileScannerService::FileDiscoveryJob::findMidiFilesInterruptible (const juce::File& root)
{
    juce::Array<juce::File> found;
    const auto rootPath = root.getFullPathName();

    if (! isUsableFolder (root))
    {
        writeLog ("FileDiscoveryJob: Invalid directory: " + rootPath);
        return found;
    }

    writeLog ("Starting file discovery in: " + rootPath);
    writeLog ("FileDiscoveryJob: Starting scan of " + rootPath);

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    auto elapsedSeconds = [startMs] { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; };

    std::vector<juce::File> pending{root};
    std::vector<FolderWalk::Child> children;
    FolderWalk walk;
    // foldersKnown starts at 1 for the root and grows as subfolders turn up, so the total in the
    // progress text moves: a root with three subfolders is reported as 1/1, and four folders are
    // known afterwards.
    int foldersTaken = 0, foldersKnown = 1, lastMilestone = 0;

    while (! pending.empty())
    {
        if (stopped())
            break;

        // Copied, not referenced: pop_back destroys the element, and the push_back calls further
        // down may reallocate the vector.
        const auto current = pending.back();
        pending.pop_back();
        ++foldersTaken;
        const int foundCount = found.size();

        if (foldersTaken == 1 || foldersTaken % 5 == 0)
            report ("Finding MIDI files... (" + juce::String (foldersTaken) + "/" + juce::String (foldersKnown) +
                        " folders, " + juce::String (foundCount) + " files found)",
                    foldersTaken, foldersKnown);

        if (foldersTaken % 25 == 0)
            writeLog ("File discovery progress: " + juce::String (foldersTaken) + "/" + juce::String (foldersKnown) +
                      " dirs, " + juce::String (foundCount) + " MIDI files found");

        // Compares whole ten-thousands, because the count can jump past a round number inside one
        // folder. Going from 9800 to 10300 gives 1 > 0 and logs once; the next entry comes at
        // 20000 or more.
        if (foundCount > 0 && foundCount / 10000 > lastMilestone / 10000)
        {
            const auto seconds = elapsedSeconds();
            writeLog ("Found " + juce::String (foundCount) + " MIDI files in " + juce::String (seconds, 1) +
                      " seconds (" + juce::String (seconds > 0 ? foundCount / seconds : 0.0) + " files/sec)");
            writeLog ("Progress: " + juce::String (foundCount) + " MIDI files found");
            lastMilestone = foundCount;
        }

        const auto currentPath = current.getFullPathName();

        // An exception costs only the folder being read. Files already added stay in the list and
        // the walk goes on with the next pending folder.
        try
        {
            // Tested again for each folder, since it may have been removed or unmounted between
            // being queued and being taken.
            if (! isUsableFolder (current))
            {
                writeLog ("FileDiscoveryJob: Skipping invalid directory: " + currentPath);
                continue;
            }

            // A link back up the tree would otherwise be walked again and again.
            if (! walk.markWalked (current))
                continue;

            // Only a failure that yields no children at all skips the folder. If the listing fails
            // part way, the children it did deliver are still used.
            if (! FolderWalk::listChildren (current, children) && children.empty())
            {
                writeLog ("FileDiscoveryJob: Failed to enumerate children of: " + currentPath);
                continue;
            }

            for (const auto& child : children)
            {
                // Leaves the child loop only; the test at the top of the outer loop then ends the
                // walk.
                if (stopped())
                    break;

                if (child.isDirectory)
                {
                    // The listing's directory flag is confirmed on the File itself before the
                    // folder is queued, so an entry that no longer resolves to a directory is not
                    // counted in foldersKnown.
                    if (child.file.isDirectory())
                    {
                        pending.push_back (child.file);
                        ++foldersKnown;
                    }

                    continue;
                }

                if (! FolderWalk::isMidiFileName (child.file.getFileName()))
                    continue;

                found.add (child.file);
                const auto n = found.size();

                // Sits after the add, so n is never 0 here and each multiple is met once. The
                // yield gives other threads a turn during long listings.
                if (n % 100 == 0)
                {
                    juce::Thread::yield();

                    if (stopped())
                    {
                        writeLog ("FileDiscoveryJob: Scan cancelled during file discovery");
                        return found;
                    }
                }

                if (n % 500 == 0)
                {
                    // The final number of files is unknown during the walk, so the total is given
                    // as n + 250 to keep it ahead of the current value.
                    report ("Finding MIDI files... (" + juce::String (n) + " files found, scanning " +
                                current.getFileName() + ")",
                            n, n + 250);

                    if (auto* context = service.findContext (scanId); context != nullptr && context->progressCallback)
                        writeLog ("File discovery: " + juce::String (n) +
                                  " files found, currently in: " + current.getFileName());
                }

                if (n % 10000 == 0)
                {
                    writeLog ("Found " + juce::String (n) + " MIDI files in " + juce::String (elapsedSeconds(), 1) +
                              " seconds");
                    writeLog ("Current directory: " + currentPath +
                              ", Dirs remaining: " + juce::String ((int) pending.size()));
                }
            }
        }
        catch (const std::exception& e)
        {
            writeLog ("FileDiscoveryJob: Error scanning " + currentPath + ": " + e.what());
        }
        catch (...)
        {
            writeLog ("FileDiscoveryJob: Unknown error scanning: " + currentPath);
        }
    }

    const auto seconds = elapsedSeconds();
    // Guards the division for an empty result or a walk too short for the clock to measure.
    const auto rate = found.size() > 0 && seconds > 0 ? found.size() / seconds : 0.0;
    writeLog ("File discovery completed: " + juce::String (found.size()) + " MIDI files found in " +
              juce::String (foldersTaken) + " directories (" + juce::String (seconds, 2) + " seconds)");
    writeLog ("File discovery stats:");
    writeLog ("  - Total files: " + juce::String (found.size()));
    writeLog ("  - Total directories: " + juce::String (foldersTaken));
    writeLog ("  - Time taken: " + juce::String (seconds, 2) + " seconds");
    writeLog ("  - Speed: " + juce::String (rate, 1) + " files/second");
    writeLog ("  - Root folder: " + rootPath);
    return found;
}
