#include "library/scanning/FileScannerService.h"
#include "library/ScannerTestFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
/** What a scan reported, all recorded on the message thread. */
struct ScanRecorder
{
    juce::StringArray filePaths; // entries of analysed files (path may be empty for rejects)
    int fileReports = 0;
    int statusReports = 0;
    int completions = 0;
    // Minus one tells "no completion yet" from a completion that reports zero.
    int processed = -1, failed = -1;
    // Sticky: one callback on a wrong thread leaves it true for the rest of the scan.
    bool offMessageThread = false;

    FileScannerService::ProgressCallback progress()
    {
        // Captures this, so the recorder must stay at its address for as long as a callback can
        // still run.
        return [this] (const MidiFileInfo& info, int, int) {
            offMessageThread |= ! juce::MessageManager::existsAndIsCurrentThread();

            // Status lines of the discovery come through the same callback as file results. Only
            // the start of the text tells them apart, so a change of that wording in the scanner
            // would make them count as files here.
            if (info.fileName.startsWith ("Finding MIDI files"))
            {
                ++statusReports;
                return;
            }

            ++fileReports;
            // A report without a path still counts as a file report: 1000 files with one broken
            // give 1000 reports but 999 paths.
            if (info.filePath.isNotEmpty())
                filePaths.add (info.filePath);
        };
    }

    FileScannerService::CompletionCallback completion()
    {
        return [this] (int p, int f) {
            offMessageThread |= ! juce::MessageManager::existsAndIsCurrentThread();
            // Counted rather than flagged, so that a repeated completion shows.
            ++completions;
            processed = p;
            failed = f;
        };
    }

    /** Waits for the completion, then a little longer to catch a second one. */
    bool waitForCompletion (int timeoutMs = 20000)
    {
        // The result is kept before the extra pumping below, whose condition can never be true and
        // which therefore uses up its 300 ms.
        const auto done = TestHelpers::pumpUntil ([this] { return completions > 0; }, timeoutMs);
        TestHelpers::pumpUntil ([] { return false; }, 300);
        return done;
    }
};

// Writes count files of identical content, named "f0.mid" upwards. The names matter to later
// tests: none starts with "hang", so HangingReader reads them at once. A count of zero gives an
// empty array.
juce::Array<juce::File> makeFiles (const juce::File& folder, int count)
{
    juce::MemoryOutputStream raw;
    ScannerTestFiles::RawSmf smf;
    smf.header (1, 1).noteTrack();
    juce::Array<juce::File> files;

    for (int i = 0; i < count; ++i)
    {
        auto file = folder.getChildFile ("f" + juce::String (i) + ".mid");
        smf.writeTo (file);
        files.add (file);
    }

    return files;
}
} // namespace

//==============================================================================
TEST (FileScannerService, EmptyFileListCompletesOnceWithZeros)
{
    FileScannerService scanner;
    ScanRecorder recorder;
    scanner.scanFilesAsync ({}, recorder.progress(), recorder.completion());

    ASSERT_TRUE (recorder.waitForCompletion());
    EXPECT_EQ (recorder.completions, 1);
    EXPECT_EQ (recorder.processed, 0);
    EXPECT_EQ (recorder.failed, 0);
    EXPECT_FALSE (scanner.isScanning.load());
}

TEST (FileScannerService, FolderScansReportEveryFileAndCompleteOnceOnTheMessageThread)
{
    struct Case
    {
        int files;
        bool batchPath;
    };

    // 1000 and 1001 lie on either side of the switch from single-file to batch scanning; an empty
    // folder must still complete.
    for (auto c : {Case{0, false}, Case{1000, false}, Case{1001, true}})
    {
        SCOPED_TRACE (c.files);
        TestHelpers::ScratchFolder folder;
        makeFiles (folder.get(), c.files);

        // One broken file among them: the single-file path still reports it, the batch path does not.
        if (c.files > 0)
            folder.get().getChildFile ("f0.mid").replaceWithText ("broken broken broken");

        FileScannerService scanner;
        ScanRecorder recorder;
        scanner.scanDirectoryAsync (folder.get(), recorder.progress(), recorder.completion());

        ASSERT_TRUE (recorder.waitForCompletion (60000));
        EXPECT_EQ (recorder.completions, 1);
        EXPECT_FALSE (recorder.offMessageThread);
        // The broken file is counted as processed and as failed too, so 1001 files give 1001
        // processed and 1 failed.
        EXPECT_EQ (recorder.processed, c.files);
        EXPECT_EQ (recorder.failed, c.files > 0 ? 1 : 0);
        // With 1001 files the batch path leaves the broken one out and makes 1000 reports; with
        // 1000 files the single-file path reports it as well, which also makes 1000.
        EXPECT_EQ (recorder.fileReports, c.batchPath ? c.files - 1 : c.files);
        // The broken file has no path on either route. The lower bound of 0 keeps the empty folder
        // from expecting -1.
        EXPECT_EQ (recorder.filePaths.size(), juce::jmax (0, c.files - 1));
        // Only a minimum is checked, and it holds for the empty folder too: discovery announces
        // itself even when it finds nothing.
        EXPECT_GE (recorder.statusReports, 1);
        EXPECT_FALSE (scanner.isScanning.load());
    }
}

TEST (FileScannerService, DiscoveryFindsEveryAnalysableExtensionIgnoringCase)
{
    TestHelpers::ScratchFolder folder;
    const auto sub = folder / "Sub";
    sub.createDirectory();
    (folder / ".hidden").createDirectory();

    for (auto f :
         {folder / "a.mid", folder / "B.MIDI", sub.getChildFile ("c.smf"), (folder / ".hidden").getChildFile ("e.Mid")})
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (f));
    (folder / "d.txt").replaceWithText ("text");

    // The folder now holds four MIDI files, one of them in a hidden folder, and a text file that
    // must not be counted.
    FileScannerService scanner;
    ScanRecorder recorder;
    scanner.scanDirectoryAsync (folder.get(), recorder.progress(), recorder.completion());
    ASSERT_TRUE (recorder.waitForCompletion());

    // Several workers may finish in any order, so both lists are sorted the same way, minding
    // case, before they are compared.
    recorder.filePaths.sort (false);
    juce::StringArray expected;
    for (auto name : {".hidden/e.Mid", "B.MIDI", "Sub/c.smf", "a.mid"})
        expected.add ((folder / name).getFullPathName());
    expected.sort (false);
    EXPECT_EQ (recorder.filePaths, expected);
    EXPECT_EQ (recorder.processed, 4);
}

TEST (FileScannerService, SymbolicLinkCyclesAreWalkedOnce)
{
    TestHelpers::ScratchFolder folder;
    const auto inner = folder / "inner";
    inner.createDirectory();
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (inner.getChildFile ("x.mid")));
    // The link sits in "inner" and points to the folder above it, so a walk that followed it
    // blindly would meet x.mid again as inner/back-to-top/inner/x.mid, and so on without end.
    ASSERT_TRUE (folder.get().createSymbolicLink (inner.getChildFile ("back-to-top"), true));

    FileScannerService scanner;
    ScanRecorder recorder;
    scanner.scanDirectoryAsync (folder.get(), recorder.progress(), recorder.completion());

    ASSERT_TRUE (recorder.waitForCompletion());
    EXPECT_EQ (recorder.processed, 1);
}

TEST (FileScannerService, MissingRootCompletesWithZeros)
{
    TestHelpers::ScratchFolder folder;
    FileScannerService scanner;
    ScanRecorder recorder;
    scanner.scanDirectoryAsync (folder / "nowhere", recorder.progress(), recorder.completion());

    ASSERT_TRUE (recorder.waitForCompletion());
    EXPECT_EQ (recorder.completions, 1);
    EXPECT_EQ (recorder.processed, 0);
}

TEST (FileScannerService, CancelDuringDiscoveryStillCompletesOnce)
{
    TestHelpers::ScratchFolder folder;
    // 600 nested folders without a single MIDI file: the walk has work to do, and the processed
    // count is 0 wherever the cancel lands.
    for (int i = 0; i < 300; ++i)
        (folder / ("d" + juce::String (i))).getChildFile ("e").createDirectory();

    FileScannerService scanner;
    ScanRecorder recorder;
    scanner.scanDirectoryAsync (folder.get(), recorder.progress(), recorder.completion());
    // Also stops on a completion, so a walk that ends early does not use up the waiting time.
    TestHelpers::pumpUntil ([&] { return recorder.statusReports > 0 || recorder.completions > 0; });
    // A cancel in this phase still owes its caller a completion, unlike a cancel while files are
    // being read, which suppresses it.
    scanner.cancelScan();

    ASSERT_TRUE (recorder.waitForCompletion());
    EXPECT_EQ (recorder.completions, 1);
    EXPECT_EQ (recorder.processed, 0);
}

//==============================================================================
namespace
{
/** A reader that hangs on files whose name starts with "hang" until released. */
struct HangingReader
{
    // Manual reset: one signal frees every waiting read and stays set, so a read that starts later
    // passes straight through.
    std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent> (true);
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>> (0);

    FileScannerService::MidiReader reader() const
    {
        // The lambda holds its own shares of the event and the counter, because a read the scanner
        // has given up can outlast both the scanner and this struct.
        return [release = release, entered = entered] (const juce::File& file, juce::MidiFile& midi) {
            if (file.getFileName().startsWith ("hang"))
            {
                // Counted before the wait, so a test that sees 3 knows that three reads have begun
                // and cannot finish.
                ++*entered;
                release->wait (-1);
                return false;
            }

            juce::FileInputStream in (file);
            return in.openedOk() && midi.readFrom (in, true);
        };
    }

    // Lets the abandoned reads end. Tests declare this object before the scanner, so the scanner
    // is destroyed first, while its reads still hang.
    ~HangingReader() { release->signal(); }
};
} // namespace

TEST (FileScannerService, NewScanCancelsTheRunningOneWithoutItsCompletion)
{
    TestHelpers::ScratchFolder folder;
    juce::Array<juce::File> first;
    // No more hanging files than the fewest workers a scan has (three), so that
    // every one of them is being read at once however few the cores.
    for (int i = 0; i < 3; ++i)
    {
        first.add (folder / ("hang" + juce::String (i) + ".mid"));
        ScannerTestFiles::writeSimpleMidi (first.getLast());
    }
    const auto second = makeFiles (folder.get(), 3);

    HangingReader hanging;
    FileScannerService scanner;
    scanner.setMidiReader (hanging.reader());
    // Only giving up the hung reads at once returns in time, not their own limit.
    scanner.setReadTimeLimits (600000, 600000);

    ScanRecorder firstScan, secondScan;
    scanner.scanFilesAsync (first, firstScan.progress(), firstScan.completion());
    // Without this wait the second scan could start before the first had a read in progress, and
    // nothing hung would be put to the test.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return hanging.entered->load() >= 3; }));

    const auto start = juce::Time::getMillisecondCounter();
    // Starting a scan cancels the running one inside this same call, so the time measured includes
    // giving up the three hung reads.
    scanner.scanFilesAsync (second, secondScan.progress(), secondScan.completion());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 60000u); // the hung reads never end

    ASSERT_TRUE (secondScan.waitForCompletion());
    EXPECT_EQ (secondScan.completions, 1);
    EXPECT_EQ (secondScan.processed, 3);
    EXPECT_EQ (firstScan.completions, 0);
    EXPECT_EQ (firstScan.fileReports, 0);
}

TEST (FileScannerService, DestructionKeepsItsTimeLimitWhileReadsHang)
{
    TestHelpers::ScratchFolder folder;
    juce::Array<juce::File> files;
    // More files than the three workers a scan is sure to have, so work may still be queued when
    // the scanner goes.
    for (int i = 0; i < 12; ++i)
    {
        files.add (folder / ("hang" + juce::String (i) + ".mid"));
        ScannerTestFiles::writeSimpleMidi (files.getLast());
    }

    HangingReader hanging;
    ScanRecorder recorder;
    auto scanner = std::make_unique<FileScannerService>();
    scanner->setMidiReader (hanging.reader());
    scanner->scanFilesAsync (files, recorder.progress(), recorder.completion());
    // Every worker hangs (a scan has three at least, however few the cores).
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return hanging.entered->load() >= 3; }));
    TestHelpers::pumpUntil ([] { return false; }, 200);

    const auto start = juce::Time::getMillisecondCounter();
    scanner.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 60000u); // the hung reads never end

    // A completion still in the message queue after the destruction would be delivered here.
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (recorder.completions, 0);
}

TEST (FileScannerService, CancelReturnsPromptlyAndSuppressesCompletion)
{
    TestHelpers::ScratchFolder folder;
    juce::Array<juce::File> files;
    for (int i = 0; i < 3; ++i)
    {
        files.add (folder / ("hang" + juce::String (i) + ".mid"));
        ScannerTestFiles::writeSimpleMidi (files.getLast());
    }

    HangingReader hanging;
    FileScannerService scanner;
    scanner.setMidiReader (hanging.reader());
    scanner.setReadTimeLimits (600000, 600000);
    ScanRecorder recorder;
    scanner.scanFilesAsync (files, recorder.progress(), recorder.completion());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return hanging.entered->load() >= 3; }));

    const auto start = juce::Time::getMillisecondCounter();
    scanner.cancelScan();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 60000u); // the hung reads never end
    // Checked before the loop is pumped: the flag must already be down when cancelScan returns.
    EXPECT_FALSE (scanner.isScanning.load());

    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (recorder.completions, 0);
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0); // an abandoned read is not a broken file
}

TEST (FileScannerService, CancelledScanNeverCompletesEvenWithItsCompletionQueued)
{
    TestHelpers::ScratchFolder folder;
    const auto quick = makeFiles (folder.get(), 3);
    juce::Array<juce::File> slow;
    for (int i = 0; i < 2; ++i)
    {
        slow.add (folder / ("hang" + juce::String (i) + ".mid"));
        ScannerTestFiles::writeSimpleMidi (slow.getLast());
    }

    HangingReader hanging;
    FileScannerService scanner;
    scanner.setMidiReader (hanging.reader());

    ScanRecorder first, second;
    scanner.scanFilesAsync (quick, first.progress(), first.completion());

    // The message loop is not run, so the finished scan's completion waits in the queue.
    for (int waited = 0; scanner.processedFiles.load() < 3 && waited < 20000; waited += 10)
        juce::Thread::sleep (10);
    // The third file may be counted before the completion is posted; this gives the workers time
    // to queue it.
    juce::Thread::sleep (300);

    scanner.scanFilesAsync (slow, second.progress(), second.completion());
    // The first pumping since the quick scan began, so its queued completion gets its turn only
    // now, when a newer scan owns the service.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return hanging.entered->load() >= 2; }));
    TestHelpers::pumpUntil ([] { return false; }, 300);

    EXPECT_EQ (first.completions, 0);
    // The stale completion must not clear the flag either, since that would report the second scan
    // as ended while its two reads hang.
    EXPECT_TRUE (scanner.isScanning.load()); // the newer scan still runs
    EXPECT_EQ (second.completions, 0);
}

TEST (FileScannerService, DestructionWaitsForAnAnalysisStillRunning)
{
    TestHelpers::ScratchFolder folder;
    const auto files = makeFiles (folder.get(), 1001);

    // Every worker is held inside the scan (in the playback check) past the time the
    // destructor waits for the pool before the rest of the service goes away.
    auto gate = std::make_shared<juce::WaitableEvent> (true);
    // Shared and captured by value, so the counters stay valid for a worker that is still in the
    // check while the service is being destroyed.
    auto inside = std::make_shared<std::atomic<int>> (0);
    auto left = std::make_shared<std::atomic<int>> (0);

    ScanRecorder recorder;
    auto scanner = std::make_unique<FileScannerService>();
    scanner->isPlaybackActive = [gate, inside, left] {
        ++*inside;
        gate->wait (-1);
        ++*left;
        return false;
    };
    scanner->scanFilesAsync (files, recorder.progress(), recorder.completion());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return inside->load() > 0; }, 20000));

    // Needs a thread of its own: reset() blocks this one until the workers are out, so the gate
    // could not be opened from here.
    std::thread opener ([gate] {
        juce::Thread::sleep (6500);
        gate->signal();
    });

    scanner.reset(); // must neither crash nor leave a worker inside the destroyed service
    // Equal counts mean that each worker that entered the check had left it before the destructor
    // returned.
    EXPECT_EQ (left->load(), inside->load());
    // A std::thread destroyed while still joinable ends the program.
    opener.join();

    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (recorder.completions, 0);
}
