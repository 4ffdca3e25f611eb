/*
 * Drives FileScannerService through analyzeFile and scanDirectoryAsync and checks what a scan
 * leaves behind: the returned info, the recorded reason, the counters, the skip list and the log.
 * Input files are written byte by byte or through helpers into scratch folders, so a case can
 * break one thing and leave the rest valid. Counters and lists add up over a scanner's life, so
 * exact counts call for a new scanner and later calls on the same one are judged against earlier
 * values. Log checks go through LogCapture, which has to exist before the call whose lines it
 * looks for. Reads that hang or fail are made by swapping the scanner's reader, its analysis step
 * or the table behind its database.
 */
#include "library/scanning/FileScannerService.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "library/ScannerTestFiles.h"
#include "TestHelpers.h"
#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiTestFiles.h"
#include "platform/FileNameBytes.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>

using ScannerTestFiles::RawSmf;

namespace
{
// Gives an empty string when nothing was recorded, so a test expecting a reason fails on a plain
// text comparison. The list must be in recording order for this to be the latest file's reason.
juce::String lastReason (const FileScannerService& scanner)
{
    const auto list = scanner.getCorruptedFiles();
    return list.isEmpty() ? juce::String() : list.getLast().reason;
}

/** The lines the process-wide log gets while it lives, without their time and level. */
struct LogCapture
{
    // Lines still queued from before belong to no one here.
    LogCapture()
    {
        // The flush has to come before the size is taken: lines written out later would land
        // behind the start position and be read as the test's own.
        LogFileWriter::flush();
        start = file.getSize();
    }

    // Member initialisers run before the constructor's body, so the log file is already known when
    // the constructor asks for its size.
    juce::File file = LogManager::getInstance()->getLogFile();
    // Byte offset in the log file at which this capture begins.
    juce::int64 start = 0;

    // Reads the log from disk again at each call, from the start offset to the present end, so it
    // can be called repeatedly as the test goes on. A log that cannot be opened gives an empty
    // list.
    juce::StringArray lines() const
    {
        // Without this flush, lines the writer still holds in its queue would be missing from the
        // file.
        LogFileWriter::flush();
        juce::FileInputStream in (file);
        juce::StringArray result;

        if (! in.openedOk())
            return result;

        in.setPosition (start);

        // The text after the first "] " is kept, which cuts off the time and level. A line without
        // that mark gives an empty entry, since fromFirstOccurrenceOf returns nothing when there
        // is no match.
        for (auto& line : juce::StringArray::fromLines (in.readEntireStreamAsString()))
            if (line.isNotEmpty())
                result.add (line.fromFirstOccurrenceOf ("] ", false, false));

        return result;
    }

    // Matches part of a line, unlike lines().contains, which needs the whole line to be equal.
    bool contains (const juce::String& text) const
    {
        for (auto& l : lines())
            if (l.contains (text))
                return true;
        return false;
    }
};
} // namespace

//==============================================================================
struct RejectionCase
{
    const char* name;
    const char* fileName;
    // Writes the broken file to the path it is given; the extension comes from fileName, so the
    // same valid bytes can be tried under a bad name.
    std::function<void (const juce::File&)> make;
    const char* reason;
    // Expected counter values after one analysis by a new scanner. totalSkipped is not the sum of
    // the others: a header of length 7 raises invalidSize but leaves totalSkipped at 0.
    int invalidExt, invalidSize, accessErrors, totalSkipped;
};

// Runs one rejected file per case and compares all four counters, so a rejection booked under the
// wrong heading shows up as well as a missing one. The extension cases and the 13-byte case share
// their reason text and differ only in the counter they raise.
TEST (FileScannerAnalysis, RejectsFilesWithTheRightReasonAndCounters)
{
    const RejectionCase cases[] = {
        {"text extension", "notes.txt", [] (auto& f) { RawSmf().header (1, 1).noteTrack().writeTo (f); },
         "Invalid MIDI file format", 1, 0, 0, 1},
        {"no extension", "notes", [] (auto& f) { RawSmf().header (1, 1).noteTrack().writeTo (f); },
         "Invalid MIDI file format", 1, 0, 0, 1},
        {"13 bytes", "small.mid", [] (auto& f) { f.replaceWithText ("MThd123456789"); }, "Invalid MIDI file format", 0,
         1, 0, 1},
        {"no MThd", "riff.mid", [] (auto& f) { f.replaceWithText ("RIFFxxxxxxxxxxxxxxxxxxxx"); },
         "Invalid MIDI header (no MThd)", 0, 1, 0, 1},
        {"header length 7", "hdr.mid",
         [] (auto& f) {
             // Written field by field so the length can say 7. The seven bytes are format 1, one
             // track, division 0x01e0 (480) and one spare zero, so the length is the only thing
             // wrong.
             RawSmf r;
             r.out.write ("MThd", 4);
             r.be32 (7);
             r.bytes ({0, 1, 0, 1, 1, 0xe0, 0});
             r.noteTrack().writeTo (f);
         },
         "Invalid MIDI header (length 7 instead of 6)", 0, 1, 0, 0},
        {"bytes that are no chunk where the first track should be", "junk.mid",
         [] (auto& f) {
             // Read as a chunk, these eight bytes would be the id 00 ff 10 80 with length 0, and a
             // walk that accepted it would step on to the good track behind. The expected
             // rejection shows that the id bytes themselves are judged.
             RawSmf().header (1, 1).bytes ({0x00, 0xff, 0x10, 0x80, 0, 0, 0, 0}).noteTrack().writeTo (f);
         },
         "Invalid MIDI file (no track after the header, only bytes that are no chunk)", 0, 1, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder folder;
        const auto file = folder / c.fileName;
        c.make (file);

        // A new scanner for each case starts its counters at zero and its skip list empty, which
        // lets the table hold absolute values.
        FileScannerService scanner;
        MidiFileInfo info;
        EXPECT_FALSE (scanner.analyzeFile (file, info));
        EXPECT_EQ (lastReason (scanner), juce::String (c.reason));
        EXPECT_EQ (scanner.invalidExt.load(), c.invalidExt);
        EXPECT_EQ (scanner.invalidSize.load(), c.invalidSize);
        EXPECT_EQ (scanner.accessErrors.load(), c.accessErrors);
        EXPECT_EQ (scanner.totalSkipped.load(), c.totalSkipped);
        // The path is remembered for these damaged files, so a later scan does not open them
        // again.
        EXPECT_TRUE (scanner.isPathInSkipList (file.getFullPathName()));
    }
}

TEST (FileScannerAnalysis, UnreadableFileCountsAsAccessError)
{
    // Root reads a file whatever its mode, so the read would succeed and the test would fail for
    // no fault of the scanner.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";

    TestHelpers::ScratchFolder folder;
    const auto file = folder / "locked.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (file));
    file.setReadOnly (true);
    // A read-only file can still be read by its owner; mode 0 takes the read permission away too.
    chmod (file.getFullPathName().toRawUTF8(), 0);

    FileScannerService scanner;
    MidiFileInfo info;
    EXPECT_FALSE (scanner.analyzeFile (file, info));
    EXPECT_EQ (scanner.accessErrors.load(), 1);
    // Not the file's fault: not corrupted, and tried again at the next scan.
    EXPECT_EQ (scanner.getUnreadableFileCount(), 1);
    // The corrupted list and the skip list must both stay clear of the file, or it would remain
    // passed over after its permissions are put right.
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
    EXPECT_FALSE (scanner.isPathInSkipList (file.getFullPathName()));
}

TEST (FileScannerAnalysis, AFileWhoseFolderWentAwayIsUnreadNotCorrupted)
{
    // Listed, then its folder renamed away before it was read.
    TestHelpers::ScratchFolder folder;
    const auto gone = folder / "Folk";
    ASSERT_TRUE (gone.createDirectory());
    const auto file = gone.getChildFile ("song.mid");
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (file));
    // Only the folder on disk is renamed; the file object keeps the old path, as an entry listed
    // by an earlier walk would.
    ASSERT_TRUE (gone.moveFileTo (folder / "Folk (moved)"));

    FileScannerService scanner;
    MidiFileInfo info;
    EXPECT_FALSE (scanner.analyzeFile (file, info));
    // The missing parent folder makes the difference: the file counts as offline, not as
    // unreadable and not as damaged.
    EXPECT_EQ (scanner.getOfflineFileCount(), 1);
    EXPECT_EQ (scanner.getUnreadableFileCount(), 0) << "counted once, as offline";
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
    EXPECT_FALSE (scanner.isPathInSkipList (file.getFullPathName())) << "read again once the folder is back";
}

TEST (FileScannerAnalysis, SizeLimitsAreInclusiveAtFiftyMebibytes)
{
    TestHelpers::ScratchFolder folder;
    FileScannerService scanner;
    // Reading 50 MiB can outlast the usual read limit on a busy machine; the size
    // rule is what counts here.
    scanner.setReadTimeLimits (120000, 120000);
    LogCapture log;

    const auto exact = folder / "exact.mid";
    const auto over = folder / "over.mid";
    ASSERT_TRUE (exact.create() && over.create());
    // 52,428,800 is 50 x 1024 x 1024. Truncating an empty file upwards fills it with zero bytes,
    // so a file that gets past the size check is sure to fail at the missing MThd, which tells the
    // two checks apart.
    ASSERT_EQ (truncate (exact.getFullPathName().toRawUTF8(), 52428800), 0);
    ASSERT_EQ (truncate (over.getFullPathName().toRawUTF8(), 52428801), 0);

    MidiFileInfo info;
    EXPECT_FALSE (scanner.analyzeFile (exact, info));
    EXPECT_EQ (lastReason (scanner), "Invalid MIDI header (no MThd)"); // passed the size check

    EXPECT_FALSE (scanner.analyzeFile (over, info));
    // One byte over the limit is 50.000001 MB, yet 50.1 is shown: the size is rounded up to the
    // next tenth, which keeps the message from claiming that 50.0 MB is more than 50 MB.
    EXPECT_EQ (lastReason (scanner), "too large to read (50.1 MB, more than 50 MB)");
    // The kind lets a caller tell a file refused for its size from a damaged one without reading
    // the reason text.
    EXPECT_EQ (scanner.getCorruptedFiles().getLast().kind, FileScannerService::CorruptedFileInfo::Kind::tooLarge);
    EXPECT_TRUE (log.contains ("Skipped file, too large to read (50.1 MB, more than 50 MB): " + over.getFullPathName()));
}

// Deleted after the walk listed it, in a folder still there: gone, not corrupted.
TEST (FileScannerAnalysis, AFileDeletedBeforeItsReadIsNeitherCorruptedNorOffline)
{
    TestHelpers::ScratchFolder folder;
    const auto file = folder / "missing.mid";
    ASSERT_TRUE ((folder / "other.mid").create()); // an empty folder would stand for an unplugged drive

    FileScannerService scanner;
    MidiFileInfo info;
    // Starts at the opposite value, so finding notRead afterwards proves the call set it.
    auto verdict = FileScannerService::Verdict::analysed;
    EXPECT_FALSE (scanner.analyzeFile (file, info, verdict));
    // The return value is false for rejected files as well; the verdict is what tells a file that
    // was not read from one that was read and refused.
    EXPECT_EQ (verdict, FileScannerService::Verdict::notRead);
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
    EXPECT_EQ (scanner.getOfflineFileCount(), 0);
    EXPECT_FALSE (scanner.isPathInSkipList (file.getFullPathName()));
}

TEST (FileScannerAnalysis, FileDenserThanTheLimitsIsSkippedUnparsed)
{
    TestHelpers::ScratchFolder folder;
    const auto dense = folder / "dense.mid";
    // The events are spread over two tracks, each asked for with half of maxEvents. Both the size
    // and the expected text follow the constant, so changing the limit does not break the test.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    MidiTestFiles::write (dense, [half] {
        auto bytes = MidiTestFiles::header (1, 2, 480);
        MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half));
        MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half));
        return bytes;
    }());

    FileScannerService scanner;
    LogCapture log;
    MidiFileInfo info;
    EXPECT_FALSE (scanner.analyzeFile (dense, info));

    const auto limit = juce::String (MidiFileReader::maxEvents);
    EXPECT_EQ (lastReason (scanner), "Too many MIDI events (more than " + limit + ")");
    EXPECT_TRUE (log.contains ("Skipped file (too many events, more than " + limit + "): " + dense.getFullPathName()));
    EXPECT_TRUE (scanner.isPathInSkipList (dense.getFullPathName()));
    EXPECT_EQ (scanner.invalidSize.load(), 1);
    EXPECT_EQ (scanner.totalSkipped.load(), 1);
    // The refusal is booked under invalidSize with no parse error, because the limit is checked
    // before the file is handed to the parser.
    EXPECT_EQ (scanner.parseErrors.load(), 0);
}

// A cancel or quit must not wait for a file's whole analysis; what was cut short is
// neither reported nor remembered as damaged.
TEST (FileScannerAnalysis, StopAskedDuringTheAnalysisDropsTheFileUnrecorded)
{
    TestHelpers::ScratchFolder folder;
    const auto file = folder / "song.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (file));

    FileScannerService scanner;
    // The hook runs in the middle of an analysis, on the job's own thread, and marks that job for
    // exit. The stop therefore arrives at the same point on every run instead of depending on
    // timing. The job pointer is null on a thread that belongs to no pool.
    scanner.setAnalysisStep ([] (const CompactMidiFile&, MidiFileInfo&) {
        if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
            job->signalJobShouldExit();
    });

    // Stays at -1 until the job has stored a result, so a job that did not finish cannot pass for
    // one that returned false.
    std::atomic<int> analysed{-1};
    juce::WaitableEvent done;
    // Declared after the objects its job refers to, so the pool is destroyed first, while they
    // still exist.
    juce::ThreadPool pool (1);
    pool.addJob ([&] {
        MidiFileInfo info;
        analysed = scanner.analyzeFile (file, info) ? 1 : 0;
        done.signal();
    });
    ASSERT_TRUE (done.wait (20000));

    EXPECT_EQ (analysed.load(), 0);
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
    // A stop must not be taken for a slow read either, so the time-out counter stays at zero.
    EXPECT_EQ (scanner.timeouts.load(), 0);
    EXPECT_FALSE (scanner.isPathInSkipList (file.getFullPathName()));
}

TEST (FileScannerAnalysis, SkipListHitTouchesNothingButTheSkipCounter)
{
    TestHelpers::ScratchFolder folder;
    const auto file = folder / "bad.mid";
    file.replaceWithText ("not a midi file at all");

    FileScannerService scanner;
    MidiFileInfo info;
    // The first analysis puts the path on the skip list and leaves its traces in the counters;
    // those values are the baseline for the second one.
    EXPECT_FALSE (scanner.analyzeFile (file, info));
    const auto entries = scanner.getCorruptedFileCount();
    const auto skipped = scanner.totalSkipped.load();
    const auto invalid = scanner.invalidSize.load();

    EXPECT_FALSE (scanner.analyzeFile (file, info));
    EXPECT_EQ (scanner.getCorruptedFileCount(), entries);
    // The second call ends at the skip list, so it adds one to totalSkipped and neither records
    // the file again nor raises invalidSize a second time.
    EXPECT_EQ (scanner.totalSkipped.load(), skipped + 1);
    EXPECT_EQ (scanner.invalidSize.load(), invalid);
}

//==============================================================================
struct StructureCase
{
    const char* name;
    std::function<void (const juce::File&)> make;
    bool accepted;
    // Compared only when the file is accepted. The counts cover the tracks that were kept, not the
    // number the header declares.
    int noteCount, trackCount;
    const char* reason; // when rejected
};

// Whole tracks in front of the first damage are kept and the rest of the file is dropped. A file
// is rejected when it declares a track but no whole one can be read; a header that declares none
// is accepted with zero notes.
TEST (FileScannerAnalysis, ChunkWalkSkipsUnknownChunksAndSalvagesCutOffFiles)
{
    const StructureCase cases[] = {
        {"header only, no tracks", [] (auto& f) { RawSmf().header (1, 0).writeTo (f); }, true, 0, 0, ""},
        {"one stray byte", [] (auto& f) { RawSmf().header (1, 1).noteTrack().bytes ({0}).writeTo (f); }, true, 1, 1,
         ""},
        {"three stray bytes",
         [] (auto& f) {
             // Three bytes are fewer than the eight a chunk needs for its id and length, so the
             // walk must stop without reading beyond the end.
             RawSmf().header (1, 1).noteTrack().bytes ({1, 2, 3}).writeTo (f);
         },
         true, 1, 1, ""},
        {"binary bytes after the track",
         [] (auto& f) {
             // The same eight bytes get a file rejected when they stand before the first track;
             // behind a whole track they count as trailing waste.
             RawSmf().header (1, 1).noteTrack().bytes ({0x00, 0xff, 0x10, 0x80, 0, 0, 0, 0}).writeTo (f);
         },
         true, 1, 1, ""},
        {"16 NUL bytes after the tracks",
         [] (auto& f) {
             // Sixteen zero bytes would read as two chunks with a zero id and a length of zero.
             // They must neither be counted as tracks nor hold up the walk.
             RawSmf r;
             r.header (1, 2).noteTrack (60).noteTrack (64);
             for (int i = 0; i < 16; ++i)
                 r.bytes ({0});
             r.writeTo (f);
         },
         true, 2, 2, ""},
        {"NUL padding to a 512-byte block",
         [] (auto& f) {
             RawSmf r;
             r.header (1, 1).noteTrack();
             // Pads up to the next multiple of 512 whatever size the track gives, and adds nothing
             // if the size already is one.
             while (r.out.getDataSize() % 512 != 0)
                 r.bytes ({0});
             r.writeTo (f);
         },
         true, 1, 1, ""},
        {"0xFF bytes after the track",
         [] (auto& f) {
             // Read as a chunk, these bytes give a length of 0xffffffff. Adding that to a 32-bit
             // position would wrap around, so the case also guards the walk's arithmetic.
             RawSmf().header (1, 1).noteTrack().bytes ({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}).writeTo (f);
         },
         true, 1, 1, ""},
        {"bytes that are no chunk after the first of two tracks",
         [] (auto& f) {
             // The second track is whole but lies behind bytes that are no chunk, so it is not
             // looked for: one of the two declared tracks is the expected result.
             RawSmf().header (1, 2).noteTrack (60).bytes ({0x01, 0x02, 0x03, 0x04, 0xfe, 0, 0, 0, 0}).noteTrack (64).writeTo (f);
         },
         true, 1, 1, ""},
        {"unknown chunk before the track",
         [] (auto& f) {
             // A chunk with a readable id and a true length is stepped over by that length, so the
             // track behind it is still found.
             RawSmf().header (1, 1).chunk ("XFIH", {1, 2, 3, 4}).noteTrack().writeTo (f);
         },
         true, 1, 1, ""},
        {"unknown chunk after the track",
         [] (auto& f) {
             RawSmf().header (1, 1).noteTrack().chunk ("XFKM", {9, 9}).writeTo (f);
         },
         true, 1, 1, ""},
        {"third of four tracks cut off",
         [] (auto& f) {
             // The third track declares 200 bytes and holds 4. It is dropped whole, including the
             // note-on for key 67 that is there, which leaves two notes in two tracks.
             RawSmf().header (1, 4).noteTrack (60).noteTrack (64).chunk ("MTrk", {0, 0x90, 67, 0x64}, 200).writeTo (f);
         },
         true, 2, 2, ""},
        {"length field cut off",
         [] (auto& f) {
             // The id is complete but two of the four length bytes are missing, so the length must
             // not be read.
             RawSmf().header (1, 2).noteTrack().bytes ({'M', 'T', 'r', 'k', 0, 0}).writeTo (f);
         },
         true, 1, 1, ""},
        {"track length beyond the end",
         [] (auto& f) {
             // The one track declares 0xffffffff bytes and holds nine. With no whole track in
             // front of it nothing can be salvaged, unlike the cut-off cases above.
             RawSmf()
                 .header (1, 1)
                 .chunk ("MTrk", {'C', 'O', 'R', 'R', 'U', 'P', 'T', 'E', 'D'}, 0xffffffffLL)
                 .writeTo (f);
         },
         false, 0, 0, "Failed to parse MIDI data (timeout or corrupted)"},
        {"complete but unreadable (format 3)", [] (auto& f) { RawSmf().header (3, 1).noteTrack().writeTo (f); }, false,
         0, 0, "Failed to parse MIDI data (timeout or corrupted)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder folder;
        const auto file = folder / "case.mid";
        c.make (file);

        FileScannerService scanner;
        LogCapture log;
        MidiFileInfo info;
        EXPECT_EQ (scanner.analyzeFile (file, info), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (info.noteCount, c.noteCount);
            EXPECT_EQ (info.trackCount, c.trackCount);
            // A salvaged file counts as good: it must not show up among the corrupted ones
            // although part of it was dropped.
            EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
        }
        else
        {
            EXPECT_EQ (lastReason (scanner), juce::String (c.reason));
            // Both rejected cases fail in the parser and not in the header checks, and each is
            // counted once even though a salvage is also tried.
            EXPECT_EQ (scanner.parseErrors.load(), 1);
        }
    }
}

namespace
{
/** Track events as written: a delay in ticks and the event's bytes. */
struct TrackWriter
{
    // Holds the track's content alone; the chunk id and length are added when it is passed to
    // RawSmf::chunk.
    std::vector<juce::uint8> body;

    // Writes the delay as a MIDI variable-length number, seven bits to a byte with the highest
    // group first, then the event's bytes. A delay of 1000 splits into the groups 0x68 and 0x07
    // and is written as 87 68, since 7 x 128 + 104 = 1000. Returns the writer itself so that calls
    // can be chained.
    TrackWriter& event (juce::uint32 delay, std::initializer_list<juce::uint8> bytes)
    {
        // Five groups of seven bits make 35, enough for any 32-bit delay.
        juce::uint8 groups[5];
        int count = 0;
        // The body runs before the test, so a delay of 0 still writes its one required byte.
        do
            groups[count++] = (juce::uint8) (delay & 0x7f);
        while ((delay >>= 7) != 0);
        // The count drops before the body uses it, so it is the index of the group being written;
        // while it is above 0 more groups follow and the continuation bit 0x80 is set.
        while (count-- > 0)
            body.push_back ((juce::uint8) (groups[count] | (count > 0 ? 0x80 : 0)));
        body.insert (body.end(), bytes);
        return *this;
    }
};
} // namespace

// The counts take the first 10,000 events of a track as the file holds them, not as the
// read orders them or with the note-offs it puts in.
TEST (FileScannerAnalysis, NoteCountsTakeTheFirstTenThousandEventsAsWritten)
{
    struct Case
    {
        const char* name;
        std::function<TrackWriter()> track;
        int notes;
    };
    const Case cases[] = {
        {"a key struck again before its note-off",
         [] {
             // 3 events and 2 note-ons a group: 3,333 whole groups and one note-on fill 10,000.
             TrackWriter w;
             // 3,400 groups make 10,200 events, 200 past the cut. Were a note-off put in before
             // each second strike, a group would hold four events and the count would stop at
             // 2,500 groups, or 5,000 notes, instead of 6,667.
             for (int group = 0; group < 3400; ++group)
                 w.event (10, {0x90, 60, 100}).event (10, {0x90, 60, 90}).event (10, {0x80, 60, 0});
             // event returns a reference to the local writer, but the lambda's deduced return type
             // is the plain TrackWriter, so it is copied out before the local goes. The bytes ff
             // 2f 00 are the end-of-track event.
             return w.event (0, {0xff, 0x2f, 0x00});
         },
         3333 * 2 + 1},
        {"the 10,000th event a note-on before a note-off of the same tick",
         [] {
             TrackWriter w;
             // This note-on and the 9,998 controller events of the loop make 9,999 events, so the
             // next note-on is exactly the 10,000th.
             w.event (0, {0x90, 62, 100});
             for (int i = 1; i < 9999; ++i)
                 w.event (0, {0xb0, 7, 100});
             // The note-off for key 62 shares its tick with the note-on for key 64 but is written
             // after it. An order that puts note-offs first would give it the 10,000th place and
             // leave one note counted instead of two.
             w.event (1000, {0x90, 64, 100}).event (0, {0x80, 62, 0}).event (1000, {0x80, 64, 0});
             return w.event (0, {0xff, 0x2f, 0x00});
         },
         2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder folder;
        const auto file = folder / "long.mid";
        RawSmf().header (1, 1).chunk ("MTrk", c.track().body).writeTo (file);

        FileScannerService scanner;
        MidiFileInfo info;
        ASSERT_TRUE (scanner.analyzeFile (file, info));
        EXPECT_EQ (info.noteCount, c.notes);
        EXPECT_EQ (info.trackCount, 1);
    }
}

TEST (FileScannerAnalysis, SalvageLogsFoundAndDeclaredTracks)
{
    TestHelpers::ScratchFolder folder;
    const auto file = folder / "cut.mid";
    // The header declares four tracks, three are begun and two are whole. The expected 2/4 shows
    // that the log compares with the declared number and not with the three found.
    RawSmf().header (1, 4).noteTrack (60).noteTrack (64).chunk ("MTrk", {0, 0x90, 67, 0x64}, 200).writeTo (file);

    FileScannerService scanner;
    LogCapture log;
    MidiFileInfo info;
    ASSERT_TRUE (scanner.analyzeFile (file, info));
    EXPECT_TRUE (log.contains ("Recovered 2/4 tracks: cut.mid"));
}

TEST (FileScannerAnalysis, TimestampsBeyondTheLimitAreRejectedWithoutSkipListEntry)
{
    TestHelpers::ScratchFolder folder;
    const auto file = folder / "far.mid";
    // Four text events, each 0x0FFFFFFF ticks after the previous one.
    std::vector<juce::uint8> body;
    // The first four bytes are 0x0FFFFFFF as a variable-length number, the largest delay MIDI
    // allows; the rest is a text event of one letter. Four of them reach tick 1,073,741,820, so
    // the excess comes from the sum and not from a single delay.
    for (int i = 0; i < 4; ++i)
        body.insert (body.end(), {0xff, 0xff, 0xff, 0x7f, 0xff, 0x01, 0x01, 'x'});
    body.insert (body.end(), {0x00, 0xff, 0x2f, 0x00});
    RawSmf().header (1, 1).chunk ("MTrk", body).writeTo (file);

    FileScannerService scanner;
    MidiFileInfo info;
    EXPECT_FALSE (scanner.analyzeFile (file, info));
    EXPECT_TRUE (lastReason (scanner).startsWith ("Invalid event timestamp: "));
    // The file has a recorded reason but stays off the skip list, so a later scan reads it again.
    EXPECT_FALSE (scanner.isPathInSkipList (file.getFullPathName()));
}

//==============================================================================
TEST (FileScannerAnalysis, DurationIsWholeBarsAtTheFileTempo)
{
    struct Case
    {
        double lastSeconds;
        double bars;
    };
    // At 120 BPM in 4/4 a bar lasts two seconds. 8.1 s is 4.05 bars and counts as 4, while 8.2 s
    // is 4.1 bars and counts as 5: the length is rounded up, but a small overhang past a bar line
    // is let go. 0.5 s is a quarter of a bar and still counts as 1, and a file without notes has
    // 0.
    const Case cases[] = {{8.1, 4.0}, {8.2, 5.0}, {0.5, 1.0}, {0.0, 0.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lastSeconds);
        TestHelpers::ScratchFolder folder;
        const auto file = folder / "length.mid";
        ScannerTestFiles::writeMidi (file,
                                     [&] (juce::MidiMessageSequence& s) {
                                         // For 0.0 no note is written at all, which tests an empty
                                         // sequence instead of a note of no length.
                                         if (c.lastSeconds > 0)
                                         {
                                             s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
                                             // Two beats a second at 480 ticks each make 960 ticks
                                             // a second, so 8.1 s ends at tick 7,776.
                                             s.addEvent (juce::MidiMessage::noteOff (1, 60),
                                                         c.lastSeconds * 960.0); // 120 BPM, 480 ticks per beat
                                         }
                                     });

        FileScannerService scanner;
        MidiFileInfo info;
        ASSERT_TRUE (scanner.analyzeFile (file, info));
        EXPECT_EQ (info.tempo, 120);
        EXPECT_DOUBLE_EQ (info.duration, c.bars);
    }
}

// Bars count the seconds the file plays, whatever its division counts.
TEST (FileScannerAnalysis, DurationOfFilesTimedInFramesOrWithADivisionOfZero)
{
    // Two seconds of notes: 4,800 ticks at 30 fps and 80 a frame, 1,920 at 480 a quarter.
    struct Case
    {
        const char* name;
        // The header's raw 16-bit division. In 0xe250 the high byte is -30 as a signed number, for
        // 30 frames a second, and the low byte is 80 ticks a frame: 2,400 ticks a second, so 4,800
        // ticks last two seconds.
        int division;
        juce::uint32 lastTick;
    };
    // A division of 0 is expected to play as if it were 480 a quarter: 1,920 ticks are then four
    // quarters, or two seconds at 120 BPM. The last case states 480 outright for comparison.
    const Case cases[] = {{"division 0", 0, 1920},
                          {"30 fps, 80 a frame", 0xe250, 4800},
                          {"frames of 0 ticks, read as a division of 0", 0xe200, 1920},
                          {"480 a quarter", 480, 1920}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder folder;
        const auto file = folder / "two seconds.mid";
        RawSmf r;
        r.header (1, 1, c.division);
        // The note-off's delay is written as two bytes: 1,920 gives 8f 00 and 4,800 gives a5 40.
        // Two bytes hold values up to 16,383, so a larger lastTick would need another byte here.
        r.chunk ("MTrk", {0x00, 0x90, 60, 100, (juce::uint8) (0x80 | (c.lastTick >> 7)), (juce::uint8) (c.lastTick & 0x7f),
                          0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00});
        r.writeTo (file);

        FileScannerService scanner;
        MidiFileInfo info;
        ASSERT_TRUE (scanner.analyzeFile (file, info));
        EXPECT_EQ (info.tempo, 120);
        EXPECT_DOUBLE_EQ (info.duration, 1.0); // two seconds at 120 BPM: one bar
    }
}

TEST (FileScannerAnalysis, TimeSignatureIsTheFilesFirstOne)
{
    using Sig = std::pair<double, juce::MidiMessage>; // tick, event
    const auto signature = [] (double tick, int numerator, int denominator) {
        return Sig{tick, juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator)};
    };
    // The two after the 0 is the denominator as a power of two, so this would read as 0/4. A bar
    // of no length cannot be used, so the next signature in the file must be taken.
    const juce::uint8 damaged[] = {0xff, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}; // a numerator of 0
    struct Case
    {
        const char* name;
        std::vector<Sig> events;
        const char* expected;
    };
    // "march" shows that a later change does not replace the first signature, and "first is later"
    // that a signature at tick 960 still beats the 4/4 assumed when a file has none.
    const Case cases[] = {
        {"waltz", {signature (0, 3, 4)}, "3/4"},
        {"jig", {signature (0, 6, 8)}, "6/8"},
        {"march", {signature (0, 2, 4), signature (1920, 3, 4)}, "2/4"},
        {"none", {}, "4/4"},
        {"first is later", {signature (960, 5, 4)}, "5/4"},
        {"damaged skipped", {Sig{0, juce::MidiMessage (damaged, (int) sizeof (damaged), 0.0)}, signature (0, 6, 8)}, "6/8"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder folder;
        const auto file = folder / "metre.mid";
        ASSERT_TRUE (ScannerTestFiles::writeMidi (file, [&] (juce::MidiMessageSequence& s) {
            // Signatures go in before the notes and in the table's order, so the damaged one
            // stands ahead of the good one at tick 0.
            for (const auto& [tick, event] : c.events)
                s.addEvent (event, tick);
            // The eight notes run to tick 3,600, past the latest signature at 1,920, so the
            // signatures tested lie within the music.
            for (int i = 0; i < 8; ++i)
            {
                s.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 90), 480.0 * i);
                s.addEvent (juce::MidiMessage::noteOff (1, 60 + i), 480.0 * i + 240);
            }
            s.updateMatchedPairs();
        }));

        FileScannerService scanner;
        MidiFileInfo info;
        ASSERT_TRUE (scanner.analyzeFile (file, info));
        EXPECT_EQ (info.timeSignature, c.expected);
    }
}

TEST (FileScannerAnalysis, TooManyTrackChannelPairsFailValidation)
{
    TestHelpers::ScratchFolder folder;
    const auto file = folder / "wide.mid";
    // trackCount counts pairs of track and channel: 63 tracks that each use 16 channels make
    // 1,008. Neither number is large by itself; the product is what goes out of range.
    ScannerTestFiles::writeMidi (
        file,
        [] (juce::MidiMessageSequence& s) {
            for (int ch = 1; ch <= 16; ++ch)
            {
                s.addEvent (juce::MidiMessage::noteOn (ch, 60, (juce::uint8) 90), 0);
                s.addEvent (juce::MidiMessage::noteOff (ch, 60), 240);
            }
        },
        63);

    FileScannerService scanner;
    LogCapture log;
    MidiFileInfo info;
    EXPECT_FALSE (scanner.analyzeFile (file, info));
    // The info is filled in before validation, so a failed analysis can still leave values in the
    // caller's object.
    EXPECT_EQ (info.trackCount, 1008);
    EXPECT_TRUE (log.contains ("Validation failed: Track count out of range (1008)"));
    EXPECT_EQ (lastReason (scanner), "Metadata validation failed");
    // Failing validation records a reason but does not put the path on the skip list.
    EXPECT_FALSE (scanner.isPathInSkipList (file.getFullPathName()));
}

TEST (FileScannerAnalysis, ValidationChecksEachField)
{
    // The starting point has to pass by itself; otherwise the refusals below would prove nothing
    // about the field that was changed.
    MidiFileInfo good;
    good.fileName = "a.mid";
    good.filePath = "/x/a.mid";
    good.tempo = 120;
    good.fileSize = 100;
    EXPECT_TRUE (FileScannerService::validateMidiFileInfo (good));

    // Each entry spoils one field. Infinity has its own entry because it is not negative and would
    // get past a check for values below zero.
    const std::function<void (MidiFileInfo&)> breakers[] = {
        [] (auto& i) { i.fileName = {}; },
        [] (auto& i) { i.tempo = 19; },
        [] (auto& i) { i.tempo = 301; },
        [] (auto& i) { i.duration = -1; },
        [] (auto& i) { i.duration = std::numeric_limits<double>::infinity(); },
        [] (auto& i) { i.trackCount = -1; },
        [] (auto& i) { i.noteCount = -1; },
        [] (auto& i) { i.fileSize = 0; },
    };

    for (auto& breakIt : breakers)
    {
        // Each change is made to a new copy, so one refusal cannot come from an earlier change.
        auto info = good;
        breakIt (info);
        EXPECT_FALSE (FileScannerService::validateMidiFileInfo (info));
    }
}

TEST (FileScannerAnalysis, RealFileIsAnalysedCompletely)
{
    const auto file = TestHelpers::fixture ("pop909/001.mid");
    ASSERT_TRUE (file.existsAsFile());

    FileScannerService scanner;
    MidiFileInfo info;
    info.playCount = 7; // fields analysis does not own keep the caller's value
    ASSERT_TRUE (scanner.analyzeFile (file, info));

    EXPECT_EQ (info.fileName, "001.mid");
    EXPECT_EQ (info.filePath, file.getFullPathName());
    EXPECT_EQ (info.fileSize, file.getSize());
    EXPECT_EQ (info.lastModified, file.getLastModificationTime().toMilliseconds());
    // Tempo, notes and length are held to rough bounds, so a small change in how they are worked
    // out does not break the test, while the fields taken from the file system must match exactly.
    EXPECT_GE (info.tempo, 60);
    EXPECT_LE (info.tempo, 200);
    EXPECT_GT (info.noteCount, 100);
    EXPECT_GT (info.trackCount, 0);
    EXPECT_GT (info.duration, 10.0);
    // Equal to its own floor means a whole number, in keeping with a duration counted in bars.
    EXPECT_EQ (info.duration, std::floor (info.duration));
    EXPECT_TRUE (info.key.isNotEmpty());
    EXPECT_EQ (info.playCount, 7);
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
}

// Old Windows software wrapped MIDI files in RIFF "RMID": the scan reads the file inside
// as that file unwrapped, and a wrapper that holds no whole one is corrupted, saying why.
TEST (FileScannerAnalysis, RiffWrappedFileIsAnalysedAsTheFileInside)
{
    using MidiTestFiles::Bytes;
    TestHelpers::ScratchFolder folder;
    const auto plain = TestHelpers::fixture ("pop909/001.mid");
    juce::MemoryBlock smf;
    ASSERT_TRUE (plain.loadFileAsData (smf));
    const auto* data = static_cast<const juce::uint8*> (smf.getData());
    const auto wrapped = MidiTestFiles::riffMidi (Bytes (data, data + smf.getSize()));
    const auto file = MidiTestFiles::write (folder / "001.mid", wrapped);

    FileScannerService scanner;
    MidiFileInfo expected, actual;
    ASSERT_TRUE (scanner.analyzeFile (plain, expected));
    ASSERT_TRUE (scanner.analyzeFile (file, actual)) << lastReason (scanner);
    // The size is that of the file on disk, wrapper included; the musical fields compared below
    // must equal those of the unwrapped file.
    EXPECT_EQ (actual.fileSize, (juce::int64) wrapped.size());
    EXPECT_EQ (actual.tempo, expected.tempo);
    EXPECT_EQ (actual.key, expected.key);
    EXPECT_EQ (actual.timeSignature, expected.timeSignature);
    EXPECT_EQ (actual.duration, expected.duration);
    EXPECT_EQ (actual.noteCount, expected.noteCount);
    EXPECT_EQ (actual.trackCount, expected.trackCount);
    EXPECT_EQ (actual.instruments, expected.instruments);
    EXPECT_EQ (actual.midiClassification, expected.midiClassification);
    EXPECT_EQ (actual.melodyIntervals, expected.melodyIntervals);
    EXPECT_EQ (actual.rhythmOnsets, expected.rhythmOnsets);
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);

    // The cut case loses 100 bytes off the end, where the MIDI data lies, so the expected reason
    // names the full size and one 100 lower. The other wrapper is well formed but holds a LIST
    // chunk and no data.
    const struct
    {
        const char* what;
        Bytes bytes;
        juce::String reason;
    } damaged[] = {
        {"cut within its MIDI data", Bytes (wrapped.begin(), wrapped.end() - 100),
         "Invalid RIFF MIDI file: its \"data\" chunk runs past the end of the file (" + juce::String (smf.getSize()) + " bytes, " +
             juce::String (smf.getSize() - 100) + " there)"},
        {"no data chunk", MidiTestFiles::riffMidiOf (MidiTestFiles::riffChunk ("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 0, 0, 0, 0})),
         "Invalid RIFF MIDI file: no \"data\" chunk"},
    };
    for (const auto& c : damaged)
    {
        const auto broken = MidiTestFiles::write (folder / "broken.mid", c.bytes);
        MidiFileInfo info;
        EXPECT_FALSE (scanner.analyzeFile (broken, info)) << c.what;
        EXPECT_EQ (lastReason (scanner), c.reason) << c.what;
        EXPECT_TRUE (scanner.isPathInSkipList (broken.getFullPathName())) << c.what;
        // Both cases write to the same path. Left on the skip list, the second would be turned
        // away unread and lastReason would still give the first one's text.
        scanner.clearSkipList();
    }
}

//==============================================================================
TEST (FileScannerAnalysis, HungReadTimesOutThenSalvageDecides)
{
    TestHelpers::ScratchFolder folder;
    const auto complete = folder / "complete.mid";
    const auto trailing = folder / "trailing.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (complete));
    RawSmf().header (1, 1).noteTrack().bytes ({0}).writeTo (trailing);

    // Constructed with true the event stays signalled, so one signal lets go of both hung reads.
    // The reader holds its own share of it because a read given up by the scanner may still be
    // waiting when this test's locals are gone.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FileScannerService scanner;
    // Short limits keep the test quick; the first is for ordinary paths and the second for
    // external volumes, which is why the log below names 150 ms.
    scanner.setReadTimeLimits (150, 300);
    scanner.setMidiReader (
        [release] (const juce::File&, juce::MidiFile&) {
            release->wait (-1); // a read that hangs until the test lets it go
            return true;
        });

    LogCapture log;
    MidiFileInfo info;
    const auto start = juce::Time::getMillisecondCounter();
    // The file is whole, so there is no damage for a salvage to cut away and the time-out stands
    // as the result.
    EXPECT_FALSE (scanner.analyzeFile (complete, info));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    EXPECT_GE (elapsed, 150u);
    EXPECT_LT (elapsed, 60000u); // the read itself never ends
    EXPECT_EQ (scanner.timeouts.load(), 1);
    EXPECT_EQ (lastReason (scanner), "Failed to parse MIDI data (timeout or corrupted)");
    EXPECT_TRUE (log.contains ("File read timeout after 150ms: " + complete.getFullPathName()));

    // A cut-off file is still read through the salvage after the time-out.
    MidiFileInfo salvaged;
    // The salvage does not go through the hung reader, and the stray byte at the end makes it take
    // this file on: its one track is kept although the time-out is counted too.
    EXPECT_TRUE (scanner.analyzeFile (trailing, salvaged));
    EXPECT_EQ (salvaged.noteCount, 1);
    EXPECT_EQ (scanner.timeouts.load(), 2);

    // Lets the waiting reads end, so their threads do not stay blocked for the rest of the run.
    release->signal();
}

// The limit follows from the path's text alone, as none of these paths has to exist. The match
// minds case: /MEDIA is an ordinary folder and gets 5,000 ms, while /media gets 10,000.
TEST (FileScannerAnalysis, ExternalVolumesGetTheLongerReadLimit)
{
    FileScannerService scanner;
    EXPECT_EQ (scanner.getReadTimeLimitForPath ("/media/usb/a.mid"), 10000);
    EXPECT_EQ (scanner.getReadTimeLimitForPath ("/run/media/me/disk/a.mid"), 10000);
    EXPECT_EQ (scanner.getReadTimeLimitForPath ("/mnt/share/a.mid"), 10000);
    EXPECT_EQ (scanner.getReadTimeLimitForPath ("/MEDIA/usb/a.mid"), 5000);
    EXPECT_EQ (scanner.getReadTimeLimitForPath ("/srv/me/a.mid"), 5000);
}

TEST (FileScannerAnalysis, ExtensionIsMatchedIgnoringCase)
{
    TestHelpers::ScratchFolder folder;
    FileScannerService scanner;

    // Covers capitals throughout, mixed case and the less common SMF extension, so matching has to
    // ignore case for each accepted extension.
    for (auto name : {"upper.MID", "mixed.Midi", "standard.SMF"})
    {
        SCOPED_TRACE (name);
        const auto file = folder / name;
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (file));
        MidiFileInfo info;
        EXPECT_TRUE (scanner.analyzeFile (file, info));
    }
}

//==============================================================================
TEST (FileScannerLists, SkipAndCorruptedListsKeepTheirRules)
{
    FileScannerService scanner;
    LogCapture log;

    // The skip list holds a path once and minds case: three calls with two different spellings
    // leave two entries. On a file system that tells case apart, x.mid and X.mid are different
    // files.
    scanner.addPathToSkipList ("/a/x.mid");
    scanner.addPathToSkipList ("/a/x.mid");
    scanner.addPathToSkipList ("/a/X.mid");
    EXPECT_EQ (scanner.getSkipListSize(), 2);
    EXPECT_TRUE (scanner.isPathInSkipList ("/a/X.mid"));
    scanner.clearSkipList();
    EXPECT_EQ (scanner.getSkipListSize(), 0);

    scanner.recordCorruptedFile ("/a/y.mid", "first");
    // Unlike the skip list, the corrupted list keeps a second entry for the same path, and an
    // empty reason is accepted.
    scanner.recordCorruptedFile ("/a/y.mid", "");
    const auto list = scanner.getCorruptedFiles();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].reason, "first");
    // Whole lines are compared here because the line with the empty reason is also the beginning
    // of the one ending in "first"; a search for part of a line would find it even if it had not
    // been logged.
    EXPECT_TRUE (log.lines().contains ("Corrupted MIDI file: /a/y.mid - Reason: first"));
    EXPECT_TRUE (log.lines().contains ("Corrupted MIDI file: /a/y.mid - Reason: "));
    scanner.clearCorruptedFiles();
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
}

//==============================================================================
TEST (FileScannerAnalysis, FailedLibraryLookupFailsTheAnalysisInsteadOfBlankingUserFields)
{
    LibraryScanFixture library;
    const auto file = library.addMidi ("rated.mid");
    const auto id = library.storeRow (file.getFullPathName());
    ASSERT_GT (id, 0);
    ASSERT_TRUE (library.database.updateRating (id, 4));

    FileScannerService scanner;
    scanner.setDatabase (&library.database);

    MidiFileInfo stored;
    // Shows the lookup working first: the rating stored in the row reaches the info, so the later
    // failure can only come from the missing table.
    ASSERT_TRUE (scanner.analyzeFile (file, stored));
    EXPECT_EQ (stored.rating, 4);

    // The lookup now fails: the analysis must not come back with rating 0.
    {
        // A second connection to the same database renames the table away, which makes the
        // scanner's own lookups fail while its connection stays open. The block closes this
        // connection before the analysis runs.
        LibraryTest::RawDb raw (library.scratch / "library.db");
        ASSERT_TRUE (raw.exec ("ALTER TABLE midi_files RENAME TO midi_files_away")) << raw.lastError;
    }

    MidiFileInfo info;
    EXPECT_FALSE (scanner.analyzeFile (file, info));
    EXPECT_FALSE (scanner.isPathInSkipList (file.getFullPathName())); // the file itself is fine
    EXPECT_EQ (scanner.getCorruptedFileCount(), 0);
}

namespace
{
struct FolderScanResult
{
    std::map<juce::String, MidiFileInfo> reported;
    // Minus one stands for a scan whose completion did not arrive, which zero could not show.
    int processed = -1, failed = -1;
};

// Starts the scan and runs the message loop until its completion callback has come, which turns
// the asynchronous call into a plain one. The callbacks write to locals by reference, so the
// function has to wait for completion before it returns.
FolderScanResult scanFolder (FileScannerService& scanner, const juce::File& folder)
{
    FolderScanResult result;
    bool done = false;
    scanner.scanDirectoryAsync (
        folder,
        [&] (const MidiFileInfo& info, int, int) {
            // Progress calls without a path carry no file and are left out. The map is keyed by
            // path, so a file reported twice counts once in its size.
            if (info.filePath.isNotEmpty())
                result.reported[info.filePath] = info;
        },
        [&] (int p, int f) {
            result.processed = p;
            result.failed = f;
            done = true;
        });
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return done; }, 60000));
    return result;
}
} // namespace

// A folder large enough that its rows' user fields are read once for all its files.
TEST (FileScannerAnalysis, FolderScanCarriesStoredUserFieldsAndFailsWhenTheyCannotBeRead)
{
    LibraryScanFixture library;
    // Spread by i % 3 over three subfolders, 24, 23 and 23 files each, so stored fields have to be
    // matched by full path across folders. File 1 lands in Sub1 and file 0 in Sub0, which the
    // paths below rely on.
    constexpr int fileCount = 70;

    for (int i = 0; i < fileCount; ++i)
        library.addMidi ("Sub" + juce::String (i % 3) + "/f" + juce::String (i) + ".mid");

    const auto rated = library.folder.getChildFile ("Sub1/f1.mid").getFullPathName();
    const auto id = library.storeRow (rated);
    ASSERT_GT (id, 0);
    ASSERT_TRUE (library.database.updateRating (id, 4));
    ASSERT_TRUE (library.database.updateDescriptionByPath (rated, "keep me"));

    FileScannerService scanner;
    scanner.setDatabase (&library.database);

    {
        const auto result = scanFolder (scanner, library.folder);
        EXPECT_EQ (result.failed, 0);
        ASSERT_EQ ((int) result.reported.size(), fileCount);
        EXPECT_EQ (result.reported.at (rated).rating, 4);
        EXPECT_EQ (result.reported.at (rated).description, "keep me");

        // This file has no row, which must give blank fields and not a failure: a row that is
        // absent is different from rows that cannot be read.
        const auto fresh = library.folder.getChildFile ("Sub0/f0.mid").getFullPathName();
        EXPECT_EQ (result.reported.at (fresh).rating, 0);
        EXPECT_EQ (result.reported.at (fresh).description, "");
    }

    // The folder's rows cannot be read: no file comes back with blank user fields.
    {
        LibraryTest::RawDb raw (library.scratch / "library.db");
        ASSERT_TRUE (raw.exec ("ALTER TABLE midi_files RENAME TO midi_files_away")) << raw.lastError;
    }

    const auto result = scanFolder (scanner, library.folder);
    // Failed files are part of the processed number, so both reach 70.
    EXPECT_EQ (result.processed, fileCount);
    EXPECT_EQ (result.failed, fileCount);
    EXPECT_EQ (scanner.getSkipListSize(), 0); // the files themselves are fine
}

TEST (FileScannerAnalysis, Latin1FileNamesAreOpenedByTheirBytes)
{
    TestHelpers::ScratchFolder folder;
    const auto utf8Twin = folder / "twin.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (utf8Twin));

    // "café.mid" written in Latin-1: the byte 0xE9 alone is not UTF-8.
    const auto nativeName = folder.get().getFullPathName().toStdString() + "/caf\xe9.mid";
    // The C call takes the bytes as they are, so the name on disk really is the Latin-1 one.
    ASSERT_EQ (::rename (utf8Twin.getFullPathName().toRawUTF8(), nativeName.c_str()), 0);

    const auto shown = FileNameBytes::decode ("caf\xe9.mid");
    EXPECT_EQ (shown, juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.mid")));

    FileScannerService scanner;
    MidiFileInfo info;
    // The path is built from the decoded name, whose UTF-8 bytes match no file on disk. It opens
    // only if the scanner finds its way back to the original bytes.
    ASSERT_TRUE (scanner.analyzeFile (folder / shown, info)) << lastReason (scanner);
    EXPECT_EQ (info.fileName, shown);
    EXPECT_EQ (info.noteCount, 8);
    EXPECT_GT (info.fileSize, 0);

    // A folder scan finds it under the same name.
    juce::StringArray reported;
    int completions = 0, failed = -1;
    scanner.scanDirectoryAsync (
        folder.get(), [&] (const MidiFileInfo& i, int, int) { reported.add (i.filePath); },
        [&] (int, int f) {
            ++completions;
            failed = f;
        });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions > 0; }, 20000));
    EXPECT_EQ (failed, 0);
    // The scan must report the decoded path, the same one the single analysis used, or one file
    // would be known under two names.
    EXPECT_TRUE (reported.contains ((folder / shown).getFullPathName()));
}

TEST (FileScannerAnalysis, EveryReadOfTheBytesIsUnderTheTimeLimit)
{
    TestHelpers::ScratchFolder folder;
    const auto file = folder / "share.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (file));

    // A file on a share that stopped answering: its bytes never come.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    // Shared and atomic because the reader sets it from another thread, which may still be running
    // after the test returns.
    auto readOnCaller = std::make_shared<std::atomic<bool>> (false);
    const auto caller = std::this_thread::get_id();

    FileScannerService scanner;
    scanner.setReadTimeLimits (200, 400);
    // Replaces the step that loads the raw bytes, below the MIDI reader, so that reads made for
    // the header check and the salvage are caught as well.
    scanner.setByteReader (
        [release, readOnCaller, caller] (const std::string&, juce::MemoryBlock&) {
            // A read on the calling thread could not be given up at the limit: it would wait for a
            // signal that is sent only after analyzeFile returns.
            if (std::this_thread::get_id() == caller)
                *readOnCaller = true;

            release->wait (-1);
            return false;
        });

    MidiFileInfo info;
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (scanner.analyzeFile (file, info));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    // The lower bound shows that the limit was waited out and that the failure is not an early
    // one; the upper bound is wide so that a busy machine does not fail the test.
    EXPECT_GE (elapsed, 200u);
    EXPECT_LT (elapsed, 60000u); // the read itself never ends
    EXPECT_FALSE (readOnCaller->load());
    EXPECT_EQ (scanner.timeouts.load(), 1);
    EXPECT_EQ (lastReason (scanner), "Failed to parse MIDI data (timeout or corrupted)");
    release->signal();
}
