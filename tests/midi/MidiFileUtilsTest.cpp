/*
 * Writes small MIDI files byte by byte or through juce::MidiFile, passes them to the load, save,
 * pad and duration functions, and compares tracks, notes, error texts and log lines with fixed
 * expectations. Most tests loop over a table of cases, each with a label that is printed when a
 * check fails. Files go into a scratch folder that lives as long as the test or loop pass that
 * made it. Several tests read the same file by more than one route, because loadMidiFile, the
 * stream readers and the raw byte reader have to agree. The size tests run the load through
 * BoundedChild to measure memory growth, and two save tests let a separate reader judge the
 * written file.
 */
#include "midi/MidiFileUtils.h"
#include "midi/MidiFileReader.h"

#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "BoundedChild.h"
#include "IndependentMidiReader.h"
#include "MidiTestFiles.h"
#include "TestHelpers.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

using namespace MidiTestFiles;

namespace
{
// One row of the damage table. tracks is compared only when loads is true, and a null logLine is
// itself a check: the log must then gain no "Recovered" text.
struct LoadCase
{
    const char* what;
    Bytes bytes;
    bool loads;
    int tracks;
    const char* logLine; // expected recovery line, or nullptr when none
};

// Joins the parts in the order given. A truncated() part inside the list is cut before joining, so
// the damage sits exactly at that place in the file.
Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        append (out, p);
    return out;
}

// Drops cut bytes from the end. cut must not exceed the size: the subtraction is unsigned and
// would wrap to a huge length.
Bytes truncated (Bytes b, size_t cut)
{
    b.resize (b.size() - cut);
    return b;
}

// Flushes before reading, since the text is taken from the file on disk and not from the writer.
juce::String readLog (const juce::File& f)
{
    LogFileWriter::flush();
    return f.loadFileAsString();
}
} // namespace

TEST (LoadMidiFileRobust, RepairsOrRejectsDamagedFiles)
{
    TestHelpers::ScratchFolder scratch;
    const auto logFile = scratch / "log.txt";
    // Logging has to be running before the first load, because the recovery lines are checked
    // through this file.
    LogManager::initialise (logFile, "test");

    // Recovery keeps whole tracks from the front and stops at the first chunk that is cut short or
    // foreign: with XFIH after the first track the result is 1 of 2, although a whole track
    // follows. It also never takes more than the header declares, so one declared and two present
    // gives 1. A header that is short, has the wrong tag, a format above 2 or zero tracks is
    // refused outright, as is a file without one complete track.
    const LoadCase cases[]{
        {"well formed", concat ({header (1, 2, 480), noteTrack(), noteTrack()}), true, 2, nullptr},
        {"declares 4, holds 2 and a cut third",
         concat ({header (1, 4, 480), noteTrack(), noteTrack(), truncated (noteTrack(), 5)}), true, 2,
         "Recovered 2/4 tracks: case.mid"},
        {"100 zero bytes after 3 tracks",
         concat ({header (1, 3, 480), noteTrack(), noteTrack(), noteTrack(), Bytes (100, 0)}), true, 3,
         "Recovered 3/3 tracks: case.mid"},
        {"declares fewer tracks than follow", concat ({header (1, 1, 480), noteTrack(), noteTrack()}), true, 1,
         "Recovered 1/1 tracks: case.mid"},
        {"foreign chunk between tracks",
         concat ({header (1, 2, 480), noteTrack(), chunk ("XFIH", {1, 2, 3}), noteTrack()}), true, 1,
         "Recovered 1/2 tracks: case.mid"},
        {"format above 2 fills the file exactly", concat ({header (3, 1, 480), noteTrack()}), false, 0, nullptr},
        {"13 bytes", truncated (header (1, 1, 480), 1), false, 0, nullptr},
        {"not MThd", concat ({Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xe0}, noteTrack()}), false, 0, nullptr},
        {"zero tracks declared", concat ({header (1, 0, 480), noteTrack()}), false, 0, nullptr},
        {"no complete track", concat ({header (1, 1, 480), truncated (noteTrack(), 3)}), false, 0, nullptr},
        {"SMPTE timing", concat ({header (1, 1, 0xe728), noteTrack()}), true, 1, nullptr},
        {"chunk length beyond 4 GB view", concat ({header (1, 1, 480), Bytes{'M', 'T', 'r', 'k', 0xff, 0xff, 0xff, 0xff, 0}}),
         false, 0, nullptr},
    };

    for (const auto& c : cases)
    {
        // Each case overwrites the same file, which is why the expected log lines all name
        // case.mid.
        const auto file = write (scratch / "case.mid", c.bytes);
        // The log grows through the whole test, so its length before the load marks where this
        // case's own lines begin.
        const auto logBefore = readLog (logFile);

        juce::MidiFile midi;
        const bool ok = loadMidiFileRobust (file, midi);
        EXPECT_EQ (ok, c.loads) << c.what;

        if (ok)
        {
            EXPECT_EQ (midi.getNumTracks(), c.tracks) << c.what;
        }

        const auto added = readLog (logFile).substring (logBefore.length());

        // A recovery line is due even when no track is lost: 100 zero bytes after three whole
        // tracks still log 3/3. A refused file logs no such line.
        if (c.logLine != nullptr)
            EXPECT_TRUE (added.contains (c.logLine)) << c.what << ": " << added;
        else
            EXPECT_FALSE (added.contains ("Recovered")) << c.what;
    }

    juce::MidiFile midi;
    // A path that does not exist and a path that is a folder both give false, not a crash or an
    // empty success.
    EXPECT_FALSE (loadMidiFileRobust (scratch / "missing.mid", midi));
    EXPECT_FALSE (loadMidiFileRobust (scratch.get(), midi));

    // Runs while the scratch folder with the log still exists. The checks above are EXPECT and not
    // ASSERT; an ASSERT that failed would return early and skip this call.
    LogManager::shutdown();
}

// Old Windows software saved MIDI files inside a RIFF "RMID" wrapper: the file inside is
// read as it is, and a wrapper that holds no whole MIDI file says what is wrong with it.
TEST (LoadMidiFileRobust, ReadsTheFileInsideARiffWrapper)
{
    TestHelpers::ScratchFolder scratch;
    const auto smf = concat ({header (1, 2, 480), noteTrack (60), noteTrack (67)});
    const auto wrapped = riffMidi (smf);
    auto noData = riffMidiOf (riffChunk ("LIST", {'I', 'N', 'F', 'O'}));
    // The data chunk claims 4000 bytes but only the MIDI file follows, so the size in the chunk
    // header and the bytes present disagree without anything being cut off.
    auto pastTheEnd = riffMidiOf (concat ({riffChunk ("LIST", {'I', 'N', 'F', 'O'}), Bytes{'d', 'a', 't', 'a'}, le32 (4000), smf}));

    // The two truncated rows cut at different depths. Taking 20 bytes off the end removes only
    // MIDI data, so the message must count smf.size() - 20 bytes there. Keeping just 20 bytes
    // leaves the 12-byte RIFF header and one 8-byte chunk header without its body, which is
    // reported as cut short.
    const struct
    {
        const char* what;
        Bytes bytes;
        juce::String error; // the end of the error; empty when the file loads
    } cases[] = {
        {"the data chunk after an odd-length INFO list", wrapped, {}},
        {"the data chunk first", riffMidiOf (riffChunk ("data", smf)), {}},
        {"cut within its header", Bytes{'R', 'I', 'F', 'F', 0x20, 0, 0, 0, 'R', 'M'}, "cannot be read: cut short"},
        {"cut within the MIDI data", truncated (wrapped, 20), "runs past the end of the file (" + juce::String ((int) smf.size()) + " bytes, " + juce::String ((int) smf.size() - 20) + " there)"},
        {"a data chunk larger than the file", pastTheEnd, "runs past the end of the file (4000 bytes, " + juce::String ((int) smf.size()) + " there)"},
        {"cut within a chunk before the data", truncated (wrapped, wrapped.size() - 20), "cannot be read: cut short"},
        {"no data chunk", noData, "cannot be read: no \"data\" chunk"},
        {"a data chunk of something else", riffMidiOf (riffChunk ("data", {'R', 'I', 'F', 'F', 0, 0, 0, 0})), "holds no Standard MIDI File"},
    };

    for (const auto& c : cases)
    {
        const auto file = write (scratch / "wrapped.mid", c.bytes);
        juce::MidiFile midi;
        const auto loaded = loadMidiFile (file, midi);
        juce::MemoryBlock bytes;
        // Both entry points unwrap the file, so each case demands the same outcome from the parsed
        // load and from the raw bytes.
        const auto read = readMidiFileBytes (file, bytes);

        if (c.error.isEmpty())
        {
            ASSERT_TRUE (loaded.wasOk()) << c.what << ": " << loaded.getErrorMessage();
            EXPECT_EQ (pairedNotes (midi), (std::vector<PairedNote>{{1, 60, 0, 480}, {1, 67, 0, 480}})) << c.what;
            // The bytes handed back are the inner MIDI file alone, without wrapper or padding.
            EXPECT_EQ (bytes, juce::MemoryBlock (smf.data(), smf.size())) << c.what;
        }
        else
        {
            // A successful Result has an empty message, so the prefix check also fails if a
            // damaged wrapper is accepted by either call.
            for (const auto& result : {loaded, read})
            {
                EXPECT_TRUE (result.getErrorMessage().startsWith ("wrapped.mid is a RIFF MIDI file that cannot be read: ")) << c.what << ": " << result.getErrorMessage();
                EXPECT_TRUE (result.getErrorMessage().endsWith (c.error)) << c.what << ": " << result.getErrorMessage();
            }
            // A failed read must leave the block empty, so a caller cannot pick up half a file.
            EXPECT_EQ (bytes.getSize(), 0u) << c.what;
        }

        // Copies keep the file as it lies on disk.
        juce::MemoryBlock stored;
        // With asStored the wrapper is not examined at all: the read succeeds for the broken cases
        // too and returns them byte for byte.
        ASSERT_TRUE (readMidiFileBytes (file, stored, MidiFileBytes::asStored).wasOk()) << c.what;
        EXPECT_EQ (stored, juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << c.what;
    }

    // A RIFF file of another form is no MIDI file, and no wrapper to open.
    const auto wave = write (scratch / "wave.mid", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    juce::MidiFile midi;
    EXPECT_EQ (loadMidiFile (wave, midi).getErrorMessage(), "Cannot read wave.mid as a MIDI file");
}

// The third declared track is replaced by 7 stray bytes, one fewer than a chunk header needs, so
// recovery has to stop after two tracks.
TEST (LoadMidiFileRobust, RecoveredTracksKeepTheirNotes)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (scratch / "t.mid", concat ({header (1, 3, 480), noteTrack (60), noteTrack (64), Bytes (7, 0xaa)}));
    juce::MidiFile midi;
    ASSERT_TRUE (loadMidiFileRobust (file, midi));
    ASSERT_EQ (midi.getNumTracks(), 2);
    // Key 64 in the second track shows that the tracks keep their order and their own events.
    EXPECT_EQ (midi.getTrack (1)->getEventPointer (0)->message.getNoteNumber(), 64);
    // The note-off link is set only when note pairs have been matched, so recovered tracks must go
    // through that step as well.
    EXPECT_EQ (midi.getTrack (0)->getEventPointer (0)->noteOffObject != nullptr, true);
}

// A song that ends with note-ons and no note-off: every reader ends them, so no output
// hands a DAW a key it holds forever.
TEST (LoadMidiFileRobust, EndsTheNotesAFileLeavesSounding)
{
    // C3 for a beat, then C4 and E4 struck at tick 960 and never let go.
    const Bytes song{0x00, 0x90, 48, 0x64, 0x83, 0x60, 0x80, 48, 0x00, 0x83, 0x60, 0x90, 60, 0x64, 0x00, 0x90, 64, 0x64};
    // Delta times hold seven bits a byte: 0x83 0x60 is 3 * 128 + 96 = 480 and 0x87 0x40 is 7 * 128
    // + 64 = 960. The song's last note-ons are at 480 + 480 = 960, so this end falls at 960 + 960
    // = 1920.
    const Bytes endLater{0x87, 0x40, 0xff, 0x2f, 0x00};                                               // End-of-Track at 1920
    const Bytes endAtOnce{0x00, 0xff, 0x2f, 0x00};                                                    // End-of-Track on the note-ons
    const Bytes otherTrack{0x00, 0x90, 36, 0x64, 0x8f, 0x00, 0x80, 36, 0x00, 0x00, 0xff, 0x2f, 0x00}; // to 1920

    // Held notes end at the last tick of the whole file when that is later than their start, even
    // if it comes from another track. When nothing lies after tick 960 they get one quarter: 960 +
    // 480 = 1440.
    const struct
    {
        const char* what;
        Bytes bytes;
        int end; // where the struck notes end
    } cases[] = {
        {"the track's End-of-Track", concat ({header (0, 1, 480), chunk ("MTrk", concat ({song, endLater}))}), 1920},
        {"a beat after a note-on at the very end", concat ({header (0, 1, 480), chunk ("MTrk", concat ({song, endAtOnce}))}), 1440},
        {"another track's end", concat ({header (1, 2, 480), chunk ("MTrk", concat ({song, endAtOnce})), chunk ("MTrk", otherTrack)}), 1920},
        {"bytes after the last track", concat ({header (0, 1, 480), chunk ("MTrk", concat ({song, endLater})), Bytes{'\n', '\n'}}), 1920},
    };

    TestHelpers::ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = write (scratch / "held.mid", c.bytes);
        juce::MidiFile loaded, streamed;
        ASSERT_TRUE (loadMidiFile (file, loaded).wasOk());
        // The second route parses from an open stream. The null test comes first in the condition,
        // so a failed open is never dereferenced.
        auto in = openMidiFile (file);
        ASSERT_TRUE (in != nullptr && readMidiStream (*in, streamed));

        for (const auto* midi : {&loaded, &streamed})
        {
            const auto notes = pairedNotes (*midi);
            // The note that has its own note-off must keep it at 480; only the unfinished ones may
            // be given an end.
            EXPECT_NE (std::find (notes.begin(), notes.end(), PairedNote (1, 48, 0, 480)), notes.end());
            EXPECT_NE (std::find (notes.begin(), notes.end(), PairedNote (1, 60, 960, c.end)), notes.end());
            EXPECT_NE (std::find (notes.begin(), notes.end(), PairedNote (1, 64, 960, c.end)), notes.end());

            const auto& first = *midi->getTrack (0);
            ASSERT_GT (first.getNumEvents(), 0);
            // Note-offs added at 1440 lie after an End-of-Track read at 960, so that event has to
            // move behind them and must not be left in twice.
            EXPECT_TRUE (first.getEventPointer (first.getNumEvents() - 1)->message.isEndOfTrackMetaEvent());
            EXPECT_EQ (countEndOfTrack (first), 1);
        }
    }
}

// A note of length 0 is read with its note-off first: it is ended already, and gets no
// second note-off a beat later (a cell of it was a bar long).
TEST (LoadMidiFileRobust, ANoteOfLengthZeroGetsNoSecondEnd)
{
    // Tick 0 and a later tick are both tried, so that a start at the very beginning of the track
    // is covered too.
    for (const int at : {0, 960})
    {
        SCOPED_TRACE (at);
        const Bytes delta = at == 0 ? Bytes{0x00} : Bytes{0x87, 0x40};
        // The note-on and note-off share one tick, and the track runs 960 ticks further. That
        // leaves room in which a wrongly added second note-off would show.
        const auto track = concat ({delta, Bytes{0x90, 72, 0x64, 0x00, 0x80, 72, 0x00, 0x87, 0x40, 0xff, 0x2f, 0x00}});
        TestHelpers::ScratchFolder scratch;
        const auto file = write (scratch / "zero.mid", concat ({header (0, 1, 480), chunk ("MTrk", track)}));
        juce::MidiFile loaded, streamed;
        ASSERT_TRUE (loadMidiFile (file, loaded).wasOk());
        auto in = openMidiFile (file);
        ASSERT_TRUE (in != nullptr && readMidiStream (*in, streamed));

        for (const auto* midi : {&loaded, &streamed})
        {
            std::vector<double> offs;
            for (const auto* holder : *midi->getTrack (0))
                if (holder->message.isNoteOff())
                    offs.push_back (holder->message.getTimeStamp());
            // Comparing the full list checks the number of note-offs as well as their time: one
            // entry, at the tick of the note-on.
            EXPECT_EQ (offs, std::vector<double>{(double) at});
        }
    }
}

TEST (LoadMidiFileRobust, RefusesFilesWithMoreEventsThanAPreviewMayHold)
{
    TestHelpers::ScratchFolder scratch;
    // Taken from the reader's own limit, so the test follows when that constant changes.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    const auto file = write (scratch / "dense.mid", concat ({header (1, 2, 480), denseTrack (half), denseTrack (half)}));

    juce::MidiFile midi;
    const auto result = loadMidiFile (file, midi);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("Too many MIDI events to open dense.mid (more than "))
        << result.getErrorMessage();
    // A refusal leaves the target without tracks, not with those read before the limit was met.
    EXPECT_EQ (midi.getNumTracks(), 0);
    // Too many events is no damage to recover from: the repairing loader must not return the first
    // track as a partial success.
    EXPECT_FALSE (loadMidiFileRobust (file, midi));

    // The same object is used again, so an earlier refusal must not stop a later good load.
    EXPECT_TRUE (loadMidiFile (write (scratch / "fine.mid", concat ({header (1, 1, 480), noteTrack()})), midi).wasOk());
    EXPECT_EQ (midi.getNumTracks(), 1);
}

//==============================================================================
namespace
{
/** Four notes 0.5 s apart, each 0.25 s long, in a file timed in frames; tempos at
    (seconds, BPM) in a track of their own. */
Bytes smpteNotes (int framesPerSecond, int ticksPerFrame, std::vector<std::pair<double, double>> tempos = {})
{
    // In frame timing a tick is a fixed fraction of a second: 25 frames of 40 ticks make 1000
    // ticks a second, so the second note starts at tick 500 and lasts 250.
    const double ticksPerSecond = framesPerSecond * ticksPerFrame;
    juce::MidiMessageSequence notes;
    for (int i = 0; i < 4; ++i)
        addNote (notes, 1, 60 + i, i * 0.5 * ticksPerSecond, 0.25 * ticksPerSecond);

    juce::MidiFile midi;
    midi.setSmpteTimeFormat (framesPerSecond, ticksPerFrame);
    juce::MidiMessageSequence tempo;
    // A tempo event stores microseconds per quarter note: 100 BPM becomes 60000000 / 100 = 600000.
    for (const auto& [seconds, bpm] : tempos)
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), seconds * ticksPerSecond);
    // The tempo track is added even when tempos is empty, so the notes are in the second track in
    // every case.
    midi.addTrack (endedTrack (tempo));
    midi.addTrack (endedTrack (notes));
    return bytesOf (midi);
}

/** When each note of the file sounds, in seconds, read as every reader here reads it. */
std::vector<std::pair<double, double>> noteSeconds (const juce::File& file, int& ticksPerQuarter)
{
    juce::MidiFile midi;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE (loadMidiFile (file, midi).wasOk());
    ticksPerQuarter = midi.getTimeFormat();
    // The conversion uses the tempo events in the loaded file, so the seconds come out right only
    // if the beat grid and those tempos fit together.
    midi.convertTimestampTicksToSeconds();
    std::vector<std::pair<double, double>> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (holder->message.isNoteOn() && holder->noteOffObject != nullptr)
                notes.emplace_back (holder->message.getTimeStamp(), holder->noteOffObject->message.getTimeStamp());
    return notes;
}
} // namespace

// Frames a second times ticks a frame is real time: each reader gets a beat grid at
// the file's tempo under the notes, and the notes at the moments the file gives them.
TEST (LoadMidiFileRobust, SmpteTimedFilesSoundWhenTheirFramesSay)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // The tempo change at 0.75 s tests the grid in the middle of the notes. At 90 BPM that moment
    // is 1.125 quarters in; the next note, 0.25 s later at 45 BPM, belongs at 1.3125 quarters.
    // Using the first tempo throughout would move the last two notes.
    const Case cases[] = {
        {"30 fps, 80 ticks a frame, no tempo", smpteNotes (30, 80)},
        {"25 fps, 40 ticks a frame, 100 BPM", smpteNotes (25, 40, {{0.0, 100.0}})},
        {"24 fps, 4 ticks a frame, 90 then 45 BPM", smpteNotes (24, 4, {{0.0, 90.0}, {0.75, 45.0}})},
        {"29.97 drop frame, 100 ticks a frame", smpteNotes (29, 100)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder scratch;
        int ticksPerQuarter = 0;
        const auto notes = noteSeconds (write (scratch / "smpte.mid", c.bytes), ticksPerQuarter);
        // JUCE gives frame timing as a negative time format, so a positive value shows that the
        // loader has changed the file to ticks per quarter.
        EXPECT_GT (ticksPerQuarter, 0);
        ASSERT_EQ (notes.size(), 4u);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            // The times pass through whole ticks on a new grid, hence a tolerance of one
            // millisecond instead of equality.
            EXPECT_NEAR (notes[i].first, (double) i * 0.5, 0.001) << "note " << i;
            EXPECT_NEAR (notes[i].second, (double) i * 0.5 + 0.25, 0.001) << "note " << i;
        }
    }
}

// No program reads a division of 0: it is read, and written, as 480 ticks a quarter.
TEST (LoadMidiFileRobust, ADivisionOfZeroIsReadAndWrittenAsTheDefault)
{
    TestHelpers::ScratchFolder scratch;
    const auto zero = write (scratch / "zero.mid", concat ({header (1, 1, 0), noteTrack()}));
    const auto ticks = write (scratch / "ticks.mid", concat ({header (1, 1, 480), noteTrack()}));
    const auto smpte = write (scratch / "smpte.mid", smpteNotes (25, 40));

    juce::MidiFile midi;
    ASSERT_TRUE (loadMidiFile (zero, midi).wasOk());
    EXPECT_EQ (midi.getTimeFormat(), defaultTicksPerQuarter);
    ASSERT_EQ (midi.getNumTracks(), 1);
    // Only the division is replaced. The events keep their ticks, so the note still ends at 480.
    EXPECT_DOUBLE_EQ (midi.getTrack (0)->getEndTime(), 480.0);

    // The high byte 0xe2 is -30 as a signed byte, meaning 30 frames a second, and the low byte
    // gives 0 ticks a frame. That product is zero too, so the file falls back to the same default.
    const auto noTicksAFrame = write (scratch / "no ticks a frame.mid", concat ({header (1, 1, 0xe200), noteTrack()}));
    ASSERT_TRUE (loadMidiFile (noTicksAFrame, midi).wasOk());
    EXPECT_EQ (midi.getTimeFormat(), defaultTicksPerQuarter);
    EXPECT_TRUE (needsEndedCopy (noTicksAFrame));

    const auto zeroBytes = concat ({header (1, 1, 0), noteTrack()});
    // The stream does not copy its data (false), so zeroBytes has to outlive it.
    juce::MemoryInputStream in (zeroBytes.data(), zeroBytes.size(), false);
    juce::MidiFile asWritten;
    ASSERT_TRUE (readMidiStreamAsWritten (in, asWritten));
    EXPECT_EQ (asWritten.getTimeFormat(), defaultTicksPerQuarter);

    // Handed on, the file goes as a copy; one whose division others read goes as it is.
    EXPECT_TRUE (needsEndedCopy (zero));
    EXPECT_FALSE (needsEndedCopy (ticks));
    EXPECT_FALSE (needsEndedCopy (smpte));

    // The writing side: a file object that holds a division of 0 in memory must reach the disk
    // with the default.
    juce::MidiFile unreadable;
    unreadable.setTicksPerQuarterNote (0);
    juce::MidiMessageSequence track;
    addNote (track, 1, 60, 0, 480);
    unreadable.addTrack (endedTrack (track));
    const auto saved = scratch / "saved.mid";
    ASSERT_TRUE (saveMidiFile (unreadable, saved).wasOk());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (saved.loadFileAsData (bytes));
    // The MIDI header is 14 bytes long, so this guards the reads at offsets 12 and 13.
    ASSERT_GE (bytes.getSize(), (size_t) 14);
    // The division is big-endian. MemoryBlock yields char, which may be signed, so each byte is
    // masked: 480 is 0x01 0xe0, and 0xe0 would otherwise extend to a negative number.
    EXPECT_EQ ((bytes[12] & 0xff) << 8 | (bytes[13] & 0xff), defaultTicksPerQuarter);
}

//==============================================================================
namespace
{
// At 480 ticks a quarter a 4/4 bar is 1920 ticks, so the first track's note of 7680 ticks fills
// four bars. The second track is shorter and lets the padding tests see whether it is left alone.
juce::MidiFile fourBarFile()
{
    juce::MidiMessageSequence track;
    addNote (track, 1, 60, 0, 7680);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (endedTrack (track));

    juce::MidiMessageSequence second;
    addNote (second, 2, 48, 0, 960);
    midi.addTrack (endedTrack (second));
    return midi;
}
} // namespace

TEST (LoadMidiFileRobust, RefusesHugeFilesAndWhatIsNoFileWithoutReadingThem)
{
    TestHelpers::ScratchFolder scratch;
    // Returns a maker for a file of the given size. The size is captured by value because the
    // maker runs after this call has returned.
    const auto sparse = [] (juce::int64 size) {
        return [size] (const juce::File& f) { return BoundedChild::makeSparseMidiFile (f, size); };
    };

    struct Case
    {
        const char* what;
        juce::String name;
        std::function<bool (const juce::File&)> make;
        juce::String says; // the error begins with this
        double mostMb;     // the most the read may add to what is resident
    };

    // The limit is inclusive: a file of exactly maxMidiFileBytes is read and fails as music, one
    // byte more is refused by size. Only the first of these may cost much memory, hence 160 MB
    // against 16. The pipe has no writer, so a plain blocking open for reading would wait; its
    // type must be checked before that.
    std::vector<Case> cases = {
        {"a sparse 1 GiB file", "huge.mid", sparse ((juce::int64) 1 << 30), "huge.mid is too large to open (1.0 GB, more than the 50 MB", 16},
        {"one byte past the limit", "over.mid", sparse (maxMidiFileBytes + 1), "over.mid is too large to open", 16},
        {"exactly the limit, read but no music", "edge.mid", sparse (maxMidiFileBytes), "Cannot read edge.mid as a MIDI file", 160},
        {"a named pipe", "pipe.mid", [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; }, "pipe.mid is not a regular file", 16},
        {"a folder", "folder.mid", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "folder.mid is not a regular file", 16},
    };

    // A device node with the numbers of /dev/null, made only here and only when allowed.
    if (geteuid() == 0)
        cases.push_back ({"a device node", "null.mid", [] (const juce::File& f) {
                              return mknod (f.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
                          },
                          "null.mid is not a regular file", 16});

    for (const auto& c : cases)
    {
        const auto file = scratch / c.name;
        // Stops if the fixture could not be made, since a missing file would be refused for
        // another reason.
        ASSERT_TRUE (c.make (file)) << c.what;

        // The outcome travels as text. A load that wrongly succeeds returns "loaded", which
        // matches none of the expected beginnings.
        const auto outcome = BoundedChild::run ([&file] {
            juce::MidiFile midi;
            const auto result = loadMidiFile (file, midi);
            return result.wasOk() ? juce::String ("loaded") : result.getErrorMessage();
        });

        ASSERT_TRUE (outcome.finished) << c.what << ": " << outcome.ending;
        EXPECT_TRUE (outcome.text.startsWith (c.says)) << c.what << ": " << outcome.text;
        EXPECT_LT (outcome.peakGrowthMb, c.mostMb) << c.what;
    }
}

TEST (PadMidiToBarBoundary, AddsOneControllerAtTheTargetLength)
{
    // The length is in bars: 8 bars * 4 quarters * 480 ticks = 15360, twice the 7680 ticks of
    // content.
    const auto padded = padMidiToBarBoundary (fourBarFile(), 8.0, 120);
    ASSERT_EQ (padded.getNumTracks(), 2);

    const auto& first = *padded.getTrack (0);
    bool found = false;

    for (int i = 0; i < first.getNumEvents(); ++i)
    {
        const auto& m = first.getEventPointer (i)->message;

        if (m.isController())
        {
            found = true;
            // The padding is a controller event at the target tick, with number and value 0, so it
            // lengthens the track without adding a note.
            EXPECT_EQ (m.getTimeStamp(), 15360.0);
            EXPECT_EQ (m.getChannel(), 1);
            EXPECT_EQ (m.getControllerNumber(), 0);
            EXPECT_EQ (m.getControllerValue(), 0);
        }
    }

    EXPECT_TRUE (found);
    EXPECT_EQ (countEndOfTrack (first), 1);
    EXPECT_TRUE (first.getEventPointer (first.getNumEvents() - 1)->message.isEndOfTrackMetaEvent());
    // The End-of-Track has to move out with the padding, or the track would still end at its old
    // length.
    EXPECT_EQ (first.getEndTime(), 15360.0);
    // Only the first track is padded; the second keeps its event count.
    EXPECT_EQ (padded.getTrack (1)->getNumEvents(), fourBarFile().getTrack (1)->getNumEvents());
}

TEST (PadMidiToBarBoundary, UnchangedWhenNothingToPad)
{
    const auto source = fourBarFile();

    // Four reasons to leave the file alone: 4.005 bars is 7689.6 ticks, under 10 past the content;
    // a tempo of 0 is unusable; 2 bars are shorter than the content; and 1.0e300 bars cannot be
    // expressed as a tick.
    for (const auto& [bars, tempo] : {std::pair<double, int>{4.005, 120}, {8.0, 0}, {2.0, 120}, {1.0e300, 120}})
    {
        const auto padded = padMidiToBarBoundary (source, bars, tempo);
        ASSERT_EQ (padded.getNumTracks(), 2);
        EXPECT_EQ (padded.getTrack (0)->getNumEvents(), source.getTrack (0)->getNumEvents()) << bars << " " << tempo;
    }

    // With no track to hold the padding none is created, and the time format of 96 survives.
    juce::MidiFile empty;
    empty.setTicksPerQuarterNote (96);
    const auto result = padMidiToBarBoundary (empty, 8.0, 120);
    EXPECT_EQ (result.getNumTracks(), 0);
    EXPECT_EQ (result.getTimeFormat(), 96);
}

TEST (PadMidiToBarBoundary, WrittenFileReadsBackWithOneEndOfTrackPerTrack)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido not available";

    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "padded.mid";
    ASSERT_TRUE (writeMidi (padMidiToBarBoundary (fourBarFile(), 8.0, 120), file));

    // Reading back with other software means a mistake shared by the writer and our own reader
    // cannot hide here.
    const auto report = IndependentMidiReader::read (file);
    EXPECT_TRUE (report.ok) << report.error;
    ASSERT_EQ (report.tracks.size(), 2u);

    for (const auto& t : report.tracks)
    {
        EXPECT_EQ (t.endOfTrackCount, 1);
        EXPECT_TRUE (t.endOfTrackIsLast);
    }

    EXPECT_EQ (report.totalNotes(), 2);
}

// A track handed over with an End of Track before its last events (a merge, a moved
// note-off): every written file ends each track after all of its events.
TEST (SaveMidiFile, EndsEveryTrackAfterAllOfItsEvents)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido not available";

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    // The first track's End-of-Track is at 960, before its note-off at 1200. The second has two of
    // them, the earlier one less than a tick before the note-off (240.4 and 240.6), so rounding to
    // whole ticks must not put them in the wrong order.
    juce::MidiMessageSequence early, twice;
    early.addEvent (juce::MidiMessage::endOfTrack(), 960);
    early.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    early.addEvent (juce::MidiMessage::noteOff (1, 60), 1200);
    twice.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 0);
    twice.addEvent (juce::MidiMessage::endOfTrack(), 240.4);
    twice.addEvent (juce::MidiMessage::noteOff (2, 62), 240.6);
    twice.addEvent (juce::MidiMessage::endOfTrack(), 3000);
    midi.addTrack (early);
    midi.addTrack (twice);

    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "ended.mid";
    ASSERT_TRUE (saveMidiFile (midi, file).wasOk());

    const auto report = IndependentMidiReader::read (file);
    EXPECT_TRUE (report.ok) << report.error;
    ASSERT_EQ (report.tracks.size(), 2u);
    for (const auto& t : report.tracks)
    {
        EXPECT_EQ (t.endOfTrackCount, 1);
        EXPECT_TRUE (t.endOfTrackIsLast);
        EXPECT_EQ (t.noteCount, 1);
        // A note-off written behind an End-of-Track would be lost to a reader and show up here as
        // a hanging note.
        EXPECT_EQ (t.hangingNotes, 0);
    }
}

//==============================================================================
TEST (ContentDuration, IgnoresOnlyTrailingEndOfTrack)
{
    // The End-of-Track at 26880 is ten bars after the note ends and must not count as content.
    juce::MidiMessageSequence a;
    addNote (a, 1, 60, 0, 7680);
    a.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (26880));
    EXPECT_DOUBLE_EQ (getSequenceContentEnd (a), 7680.0);

    juce::MidiMessageSequence b;
    addNote (b, 1, 64, 0, 960);
    // A controller after the last note does count, so the content ends at 1440 and not at the
    // note-off at 960.
    b.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0).withTimeStamp (1440));
    b.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (4000));
    EXPECT_DOUBLE_EQ (getSequenceContentEnd (b), 1440.0);

    juce::MidiMessageSequence c;
    c.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0).withTimeStamp (100));
    // Times that are infinite or as large as 2.0e9 are passed over, and the end falls back to the
    // last usable event at 100.
    c.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0).withTimeStamp (std::numeric_limits<double>::infinity()));
    c.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0).withTimeStamp (2.0e9));
    EXPECT_DOUBLE_EQ (getSequenceContentEnd (c), 100.0);

    EXPECT_DOUBLE_EQ (getSequenceContentEnd ({}), 0.0);
}

TEST (ContentDuration, SecondsFromFirstTempoOr120)
{
    juce::MidiMessageSequence a;
    addNote (a, 1, 60, 0, 7680);
    a.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (26880));

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (a);
    // Without a tempo event 120 BPM applies: 7680 / 480 = 16 quarters of 0.5 s make 8 s.
    EXPECT_DOUBLE_EQ (getMidiContentDurationSeconds (midi), 8.0);

    juce::MidiMessageSequence tempo;
    // The first tempo, one second a quarter, is used for the whole file although it sits in
    // another track: 16 quarters give 16 s. Following the change at tick 480 would give 1 + 15 *
    // 0.25 = 4.75 s.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000));
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (250000).withTimeStamp (480));
    midi.addTrack (tempo);
    EXPECT_DOUBLE_EQ (getMidiContentDurationSeconds (midi), 16.0);

    juce::MidiFile smpte (midi);
    smpte.setSmpteTimeFormat (25, 40);
    EXPECT_DOUBLE_EQ (getMidiContentDurationSeconds (smpte), 7680.0);

    EXPECT_DOUBLE_EQ (getMidiContentDurationSeconds (juce::MidiFile()), 0.0);
}

// A frame-based format and a zero division give no usable ticks per quarter, so both return 480; a
// real value such as 960 passes through unchanged.
TEST (TicksPerQuarter, GuardsZeroAndSmpte)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    EXPECT_EQ (getTicksPerQuarterOrDefault (midi), 960);
    midi.setSmpteTimeFormat (30, 80);
    EXPECT_EQ (getTicksPerQuarterOrDefault (midi), 480);
    midi.setTicksPerQuarterNote (0);
    EXPECT_EQ (getTicksPerQuarterOrDefault (midi), 480);
}
