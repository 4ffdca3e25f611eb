/*
 * Compares the project's MIDI reader with JUCE's own, byte for byte, over real files, cut and
 * damaged copies and odd hand-made layouts. Each read is turned into text, result included, so a
 * failed read must fail alike and keep the same events. The same idea then compares the compact
 * file type with the full one, in ticks and in seconds. The remaining tests give literal
 * expectations for order within a tick, counting, limits and stopping early.
 */
#include "MidiTestFiles.h"
#include "TestHelpers.h"
#include "midi/MidiFileReader.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>

namespace
{
using MidiTestFiles::append;
using MidiTestFiles::be32;
using MidiTestFiles::Bytes;
using MidiTestFiles::chunk;
using MidiTestFiles::header;

/** Everything readFrom leaves behind: result, format, every event with its pair. */
std::string describe (const juce::MidiFile& file, bool ok)
{
    std::string text = (ok ? "ok" : "failed") + std::string (" format ") + std::to_string (file.getTimeFormat()) +
                       " tracks " + std::to_string (file.getNumTracks()) + "\n";

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto& track = *file.getTrack (t);
        // Two reads hold their events at different addresses, so a pair is written as the position
        // of its note-off in the track, with -1 for none.
        std::unordered_map<const void*, int> indexOf;

        for (int e = 0; e < track.getNumEvents(); ++e)
            indexOf[track.getEventPointer (e)] = e;

        for (int e = 0; e < track.getNumEvents(); ++e)
        {
            const auto* holder = track.getEventPointer (e);
            const auto& message = holder->message;
            const auto pair = holder->noteOffObject != nullptr ? indexOf[holder->noteOffObject] : -1;
            char line[64];
            std::snprintf (line, sizeof (line), "%d:%.3f %d>", t, message.getTimeStamp(), pair);
            text += line;

            // All raw bytes are written, so a difference in a sysex or text event shows as well as
            // one in a note.
            for (int i = 0; i < message.getRawDataSize(); ++i)
                text += std::to_string (message.getRawData()[i]) + ",";

            text += "\n";
        }
    }

    return text;
}

/** Both ways of reading: with matched note-offs, and as written (no note-off put in,
    no note-on linked, the file's order kept). */
constexpr bool matchingModes[] = {true, false};

/** What readFrom does to the events of each track before it would pair them: at one
    time, note-offs before note-ons, with the same comparison and the same sort. */
void sortAsTheFrameworkDoes (juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // getTrack() gives const access only, but the sort has to move the event pointers inside
        // the track itself.
        auto* track = const_cast<juce::MidiMessageSequence*> (file.getTrack (t));
        // Stability matters: events that compare equal, such as two controllers on one tick, must
        // keep the file's order. At equal times the comparison only puts a note-off before a
        // note-on.
        std::stable_sort (track->begin(), track->end(), [] (const auto* a, const auto* b) {
            const auto t1 = a->message.getTimeStamp(), t2 = b->message.getTimeStamp();
            if (t1 < t2)
                return true;
            if (t2 < t1)
                return false;
            return a->message.isNoteOff() && b->message.isNoteOn();
        });
    }
}

std::string readWithFramework (const Bytes& bytes, bool matched)
{
    // The false means that the stream does not copy the data, so bytes must outlive it, which the
    // reference argument ensures for this call.
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    const auto ok = file.readFrom (stream, matched);
    return describe (file, ok);
}

/** Read as the framework reads: as written, the file's order is what it sorts. */
std::string readWithReader (const Bytes& bytes, bool matched)
{
    juce::MidiFile file;
    const auto ok = matched ? MidiFileReader::read (bytes.data(), bytes.size(), file)
                            : MidiFileReader::readAsWritten (bytes.data(), bytes.size(), file);
    // readAsWritten keeps the file's order while JUCE sorts in either mode, so the same sort is
    // applied here before the two are compared.
    if (! matched)
        sortAsTheFrameworkDoes (file);
    return describe (file, ok);
}

Bytes loadFixture (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    return Bytes (data, data + block.getSize());
}

juce::Array<juce::File> corpusFiles()
{
    auto files = TestHelpers::fixture ("pop909").findChildFiles (juce::File::findFiles, false, "*.mid");
    // A folder listing comes in no promised order. The damage tests draw from one random sequence
    // across all files, so without the sort a failure at a given round might not repeat elsewhere.
    files.sort();
    return files;
}
} // namespace

TEST (MidiFileReader, ReadsEveryCorpusFileAsTheFrameworkDoes)
{
    const auto files = corpusFiles();
    // Without files the loop would check nothing and the test would pass.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        const auto bytes = loadFixture (file);

        for (const auto matched : matchingModes)
        {
            const auto expected = readWithFramework (bytes, matched);
            // rfind with position 0 tests for a prefix. It makes sure that JUCE itself read the
            // file, since two equal failures would also compare as equal.
            ASSERT_EQ (expected.rfind ("ok", 0), 0u) << file.getFileName();
            EXPECT_EQ (readWithReader (bytes, matched), expected) << file.getFileName() << " matched " << matched;
        }
    }
}

// Damaged files must come out exactly as damaged: the scan's salvage and its
// error reports depend on what the read returns and keeps.
TEST (MidiFileReader, DamagedCopiesOfCorpusFilesMatchTheFramework)
{
    // A constant seed gives the same damage on each run, so a reported file and round can be
    // reproduced.
    std::mt19937 random (909);

    for (const auto& file : corpusFiles())
    {
        const auto original = loadFixture (file);

        // Spreads the cuts evenly: a file of 3700 bytes is cut at 0, 100, 200 up to 3600. The
        // lower bound of 1 keeps the loop moving for files shorter than 37 bytes.
        for (size_t cut = 0; cut < original.size(); cut += juce::jmax ((size_t) 1, original.size() / 37))
        {
            const Bytes truncated (original.begin(), original.begin() + (long) cut);

            for (const auto matched : matchingModes)
                ASSERT_EQ (readWithReader (truncated, matched), readWithFramework (truncated, matched))
                    << file.getFileName() << " cut " << cut << " matched " << matched;
        }

        for (int round = 0; round < 60; ++round)
        {
            auto damaged = original;
            // One to four bytes are overwritten. Two of them may fall on one place, or a byte may
            // receive the value it had, so a round can change less than it draws.
            const auto flips = 1 + (int) (random() % 4);

            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] = (juce::uint8) (random() & 0xff);

            for (const auto matched : matchingModes)
                ASSERT_EQ (readWithReader (damaged, matched), readWithFramework (damaged, matched))
                    << file.getFileName() << " round " << round << " matched " << matched;
        }
    }
}

TEST (MidiFileReader, UnusualLayoutsMatchTheFramework)
{
    // Two notes at one time with controllers between them, a note-on over a held
    // note (the pairing inserts a note-off), running status, a sysex, text and end.
    const Bytes events{0x00, 0x90, 60, 100, 0x00, 0xb0, 7, 90, 0x00, 0x80, 62, 0, 0x00, 0x90, 62, 80,
                       0x10, 0x90, 60, 90, 0x00, 64, 0, 0x05, 0xf0, 0x03, 1, 2, 0xf7, 0x00, 0xff, 0x01,
                       0x03, 'a', 'b', 'c', 0x20, 0x80, 60, 0, 0x00, 62, 0, 0x00, 0xff, 0x2f, 0x00};
    const auto track = chunk ("MTrk", events);

    auto withTrailing = header (1, 1, 480);
    append (withTrailing, track);
    append (withTrailing, {1, 2, 3});

    // Twelve bytes come before MThd, so the header is not at the start and has to be looked for.
    auto riff = Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'};
    append (riff, header (1, 1, 96));
    append (riff, track);

    // Read as a signed 16-bit number this time format is negative, which means frames per second
    // rather than ticks per quarter.
    auto smpte = header (1, 1, 0xe728);
    append (smpte, track);

    auto typeZeroTwoTracks = header (0, 2, 96);
    append (typeZeroTwoTracks, track);
    append (typeZeroTwoTracks, track);

    // The header announces two chunks, of which only the second is a track, so the comparison
    // shows how the other one counts.
    auto otherChunkCounted = header (1, 2, 96);
    append (otherChunkCounted, chunk ("XFIH", {1, 2, 3, 4}));
    append (otherChunkCounted, track);

    // The header states a length of 8 instead of 6. A reader that assumed 6 would look for the
    // track two bytes too early.
    auto longHeader = Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 1, 0, 96, 0, 0};
    append (longHeader, track);

    // 0x8000 is 32768 without a sign and -32768 as a signed 16-bit number; the two readers have to
    // agree on the outcome although only one track follows.
    auto manyTracks = header (1, 0x8000, 96);
    append (manyTracks, track);

    auto emptyTrack = header (1, 2, 96);
    append (emptyTrack, chunk ("MTrk", {}));
    append (emptyTrack, track);

    // Legato: the next note starts where the last ends, written before its note-off.
    auto legato = header (1, 1, 96);
    // At tick 16 the note-on of 62 stands before the note-off of 60. The sort swaps them, so this
    // layout tells file order and sorted order apart.
    append (legato, chunk ("MTrk", {0x00, 0x90, 60, 100, 0x10, 0x90, 62, 100, 0x00, 0x80, 60, 0, 0x10, 0x80, 62, 0}));

    // Both 0x81 and 0x82 have the top bit set, which promises another byte, so the delta time is
    // still open when the chunk ends.
    auto cutVariableLength = header (1, 1, 96);
    append (cutVariableLength, chunk ("MTrk", {0x00, 0x90, 60, 100, 0x81, 0x82}));

    const std::vector<std::pair<const char*, Bytes>> cases{
        {"trailing bytes", withTrailing},
        {"RIFF wrapper", riff},
        {"SMPTE time", smpte},
        {"type 0 with two tracks", typeZeroTwoTracks},
        {"other chunk", otherChunkCounted},
        {"header length 8", longHeader},
        {"track count as negative", manyTracks},
        {"empty track", emptyTrack},
        {"cut delta", cutVariableLength},
        {"legato", legato},
        {"empty", Bytes{}},
    };

    // No result is written down here: whatever JUCE makes of a layout, success or failure, is what
    // the reader has to return.
    for (const auto& [name, bytes] : cases)
        for (const auto matched : matchingModes)
            EXPECT_EQ (readWithReader (bytes, matched), readWithFramework (bytes, matched)) << name << " matched " << matched;
}

// A synthesizer plays a tick's events as the file holds them: a note-on and then a
// note-off of one key is a note of length 0, which the framework's sort would turn into
// a note-off and a note without an end.
TEST (MidiFileReader, AsWrittenKeepsTheFilesOrderWithinATick)
{
    auto bytes = header (0, 1, 480);
    // The delay 0x83 0x60 is 3 * 128 + 96 = 480 ticks. Key 67 is ended by a note-on of velocity 0,
    // which isNoteOn() reports as false, so it is listed as off.
    append (bytes, chunk ("MTrk", {0x00, 0x90, 64, 90, 0x00, 0x80, 64, 0, 0x00, 0x90, 64, 90, 0x83, 0x60, 0x80, 64, 0,
                                   0x00, 0x90, 67, 90, 0x00, 0x90, 67, 0, 0x00, 0xff, 0x2f, 0x00}));

    juce::MidiFile file;
    ASSERT_TRUE (MidiFileReader::readAsWritten (bytes.data(), bytes.size(), file));
    std::string order;
    for (const auto* holder : *file.getTrack (0))
        if (holder->message.isNoteOnOrOff())
            order += std::to_string ((int) holder->message.getTimeStamp()) + (holder->message.isNoteOn() ? " on " : " off ") +
                     std::to_string (holder->message.getNoteNumber()) + ", ";
    // Sorting would move the note-off at tick 0 in front of both note-ons, and the first note of
    // length 0 would be lost.
    EXPECT_EQ (order, "0 on 64, 0 off 64, 0 on 64, 480 off 64, 480 on 67, 480 off 67, ");
}

TEST (MidiFileReader, ReplacesWhatTheFileHeldBefore)
{
    auto bytes = header (1, 1, 96);
    append (bytes, chunk ("MTrk", {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00}));

    juce::MidiFile file;
    // Two tracks are there before the read. One track afterwards, with note-on, note-off and end
    // of track, shows that they were replaced and not added to.
    file.addTrack (juce::MidiMessageSequence());
    file.addTrack (juce::MidiMessageSequence());
    ASSERT_TRUE (MidiFileReader::read (bytes.data(), bytes.size(), file));
    EXPECT_EQ (file.getNumTracks(), 1);
    EXPECT_EQ (file.getTrack (0)->getNumEvents(), 3);
}

TEST (MidiFileReader, CountsEventsWithoutBuildingThem)
{
    using MidiTestFiles::denseTrack;
    using MidiTestFiles::noteTrack;

    auto cutOff = header (1, 2, 96);
    append (cutOff, noteTrack());
    append (cutOff, denseTrack (100));
    cutOff.resize (cutOff.size() - 30); // the end of track, nine note events and a delay gone

    auto twoTracks = header (1, 2, 96);
    append (twoTracks, denseTrack (1000));
    append (twoTracks, denseTrack (500));

    // The foreign chunk holds bytes that would read as a note-on. The count of 3 shows that they
    // are not counted, and that the chunk does not use up the header's single track.
    auto foreign = header (1, 1, 96);
    append (foreign, chunk ("XFIH", {0x00, 0x90, 60, 100}));
    append (foreign, noteTrack());

    const struct
    {
        const char* name;
        Bytes bytes;
        // events is the expected count. It may pass stopAfter by one, as with 101 for a limit of
        // 100, which is how a caller can tell that the limit was exceeded. The two whole tracks
        // give 1001 + 501 = 1502, an end of track each.
        juce::int64 stopAfter, events;
    } cases[] = {
        {"two tracks", twoTracks, 1000000, 1502},
        {"stops once past the limit", twoTracks, 100, 101},
        {"cut off", cutOff, 1000000, 3 + 91},
        {"other chunks are not events", foreign, 1000000, 3},
        {"no header", Bytes (64, 0), 1000000, 0},
        {"empty", Bytes{}, 1000000, 0},
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiFileReader::countEvents (c.bytes.data(), c.bytes.size(), c.stopAfter), c.events) << c.name;
}

TEST (MidiFileReader, SaysWhetherAFileHoldsMoreEventsThanTheLimit)
{
    // Program changes under running status take two bytes each, the fewest an event can:
    // a file just over the limit is as small as such a file can be.
    const auto programChanges = [] (int count) {
        auto bytes = header (0, 1, 96);
        // The first event takes three bytes, as it carries the status; no end of track is added,
        // so count is the exact number of events.
        Bytes track{0x00, 0xc0, 0};
        // Each further event is a delta of 0 and a program number. The mask keeps that number
        // below 0x80, as a higher byte would be read as a new status.
        for (int i = 1; i < count; ++i)
            track.insert (track.end(), {0x00, (juce::uint8) (i & 0x7f)});
        append (bytes, chunk ("MTrk", track));
        return bytes;
    };

    // 101 events take 3 + 2 * 100 = 203 bytes and 100 take 201, so the size alone hardly separates
    // them. The 400 zero bytes would have room for 200 such events, yet without a header the
    // answer is false.
    const struct
    {
        const char* name;
        Bytes bytes;
        bool more;
    } cases[] = {
        {"one over the limit", programChanges (101), true},
        {"at the limit", programChanges (100), false},
        {"far under", programChanges (3), false},
        {"no header", Bytes (400, 0), false},
        {"empty", Bytes{}, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiFileReader::holdsMoreEventsThan (c.bytes.data(), c.bytes.size(), 100), c.more) << c.name;
}

TEST (MidiFileReader, StopsBetweenTracksWhenAsked)
{
    auto bytes = header (1, 3, 96);
    for (int t = 0; t < 3; ++t)
        append (bytes, MidiTestFiles::denseTrack (1000));

    int asked = 0;
    juce::MidiFile file;
    // The callback is asked before each track. The first answer, 1 > 1, is false and lets track
    // one in; the second, 2 > 1, stops the read, so it returns false and keeps one track.
    EXPECT_FALSE (MidiFileReader::read (bytes.data(), bytes.size(), file, [&asked] { return ++asked > 1; }));
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (file.getNumTracks(), 1);

    // The same file object is used again: three tracks, not four, show that the track kept from
    // the stopped read is dropped.
    EXPECT_TRUE (MidiFileReader::read (bytes.data(), bytes.size(), file, [] { return false; }));
    EXPECT_EQ (file.getNumTracks(), 3);
}

namespace
{
/** Every event's track, time and bytes, which is all the compact file keeps; the time
    format only of a file read whole (a failed read leaves its own default there). */
template <typename File>
std::string describeEvents (const File& file, bool ok)
{
    // A template, because the full and the compact file are different types that offer the same
    // calls for tracks, events and messages. Note pairs are left out of this text.
    std::string text = (ok ? "ok format " + std::to_string (file.getTimeFormat()) : std::string ("failed")) +
                       " tracks " + std::to_string (file.getNumTracks()) + "\n";

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* event : *file.getTrack (t))
        {
            const auto& message = event->message;
            char line[48];
            // Six decimals instead of three, because these times are also compared in seconds,
            // where a tick can be a few milliseconds or less.
            std::snprintf (line, sizeof (line), "%d:%.6f>", t, message.getTimeStamp());
            text += line;

            for (int i = 0; i < message.getRawDataSize(); ++i)
                text += std::to_string (message.getRawData()[i]) + ",";

            text += "\n";
        }
    }

    return text;
}

// Reads the bytes into both file types and compares them twice. An ASSERT leaves only this
// function, so a caller's loop goes on to its next input after a failure.
void expectSameEvents (const Bytes& bytes, const std::string& what)
{
    juce::MidiFile full;
    CompactMidiFile compact;
    const auto fullRead = MidiFileReader::read (bytes.data(), bytes.size(), full);
    const auto compactRead = MidiFileReader::read (bytes.data(), bytes.size(), compact);
    ASSERT_EQ (describeEvents (compact, compactRead), describeEvents (full, fullRead)) << what;

    // Conversion changes the times in place, so the comparison in ticks has to come first. It also
    // runs on files from a failed read, where both types must still agree on the events they kept.
    MidiFileReader::convertTimestampsToSeconds (full);
    MidiFileReader::convertTimestampsToSeconds (compact);
    ASSERT_EQ (describeEvents (compact, compactRead), describeEvents (full, fullRead)) << what << " in seconds";
}
} // namespace

TEST (MidiFileReader, CompactReadHoldsTheSameEventsAndTimes)
{
    std::mt19937 random (58);

    for (const auto& file : corpusFiles())
    {
        const auto original = loadFixture (file);
        expectSameEvents (original, file.getFileName().toStdString());

        // About a dozen cuts for each file, starting with an empty one at 0; the lower bound of 1
        // keeps the loop moving for very short files.
        for (size_t cut = 0; cut < original.size(); cut += juce::jmax ((size_t) 1, original.size() / 11))
            expectSameEvents (Bytes (original.begin(), original.begin() + (long) cut), "cut");

        for (int round = 0; round < 20; ++round)
        {
            // Each round starts from the whole original, so damage does not pile up from one round
            // to the next.
            auto damaged = original;
            for (int i = 0; i < 3; ++i)
                damaged[random() % damaged.size()] = (juce::uint8) (random() & 0xff);
            expectSameEvents (damaged, "damaged");
        }
    }

    // A note-on over a held note gets a note-off put in; long meta and sysex events
    // keep all their bytes.
    auto layouts = header (1, 1, 96);
    // The second note-on of key 60 comes at tick 16 while the first still sounds. The sysex states
    // 5 bytes and the track name 12, both more than the two data bytes of a note.
    append (layouts, chunk ("MTrk", {0x00, 0x90, 60, 100, 0x10, 0x90, 60, 90, 0x00, 0xf0, 0x05, 1, 2, 3, 4, 0xf7,
                                     0x00, 0xff, 0x03, 0x0c, 'A', ' ', 'l', 'o', 'n', 'g', ' ', 'n', 'a', 'm', 'e', '!',
                                     0x20, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00}));
    expectSameEvents (layouts, "layouts");
}
