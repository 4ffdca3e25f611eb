/*
 * Sends two awkward piano scores through the ways a file leaves the application and checks that
 * the sounding notes survive. A score is written to a source file, each output turns that file
 * into one or more new files, and a separate Python reader lists their notes. Those notes are
 * moved back by the output's octave, sorted and compared with the score's expected list.
 * Supporting a new output takes one more entry in the list of outputs, with the octave it shifts
 * by.
 */
#include "IndependentMidiReader.h"
#include "MidoNotes.h"
#include "TestHelpers.h"
#include "drummap/DrumMappedFile.h"
#include "link/SharedMidiFilePreparer.h"
#include "midi/MidiFileUtils.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginOutputRouter.h"
#include "playback/ProcessedCopyWriter.h"
#include "splitter/SplitterFiles.h"
#include "splitter/SplitterSource.h"
#include "table/KeyShiftedCopyWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace
{
using Notes = std::vector<std::tuple<int, int, int>>; // key, start, end

/** A piano score on channel 1: its notes, written into one or two tracks, and how long
    each key sounds when the file is played. */
struct Score
{
    const char* what;
    // An empty left hand means that the file gets no track for it.
    juce::MidiMessageSequence right, left;
    // Kept sorted by key, then start, then end, because the test compares it with a sorted list.
    Notes sounds;
};

juce::MidiMessageSequence track (std::initializer_list<std::tuple<bool, int, int>> events)
{
    // addEvent places an event after those already there with the same time, so events on one tick
    // keep the order they are listed in. The doubled note depends on this: on, on, off at tick
    // 8269.
    juce::MidiMessageSequence s;
    for (const auto& [on, key, tick] : events)
        s.addEvent (on ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 90).withTimeStamp (tick)
                       : juce::MidiMessage::noteOff (1, key, (juce::uint8) 0).withTimeStamp (tick));
    return s;
}

std::vector<Score> scores()
{
    // In the first score the note-off at 8269 must not end key 77, which sounds until 8297. In the
    // second, the left hand strikes key 77 at 480 while the right holds it, so the first note ends
    // there and the new one ends at 720; the right hand's own note-off at 960 finds the key
    // silent. Key 62 goes the same way: 2880 to 2900, then 2900 to 2932, with the note-off at 2944
    // left over.
    return {
        {"a doubled note: a key struck twice on one tick and released once there, its note-off later",
         track ({{true, 60, 0}, {false, 60, 480}, {true, 77, 8269}, {true, 77, 8269}, {false, 77, 8269}, {false, 77, 8297}, {true, 64, 8400}, {false, 64, 8640}}),
         {},
         {{60, 0, 480}, {64, 8400, 8640}, {77, 8269, 8297}}},
        {"two hands on channel 1 that strike one key: the first note-off silences it",
         track ({{true, 77, 0}, {false, 77, 960}, {true, 62, 2880}, {false, 62, 2932}}),
         track ({{true, 77, 480}, {false, 77, 720}, {true, 62, 2900}, {false, 62, 2944}, {true, 48, 2900}, {false, 48, 3360}}),
         {{48, 2900, 3360}, {62, 2880, 2900}, {62, 2900, 2932}, {77, 0, 480}, {77, 480, 720}}},
    };
}

juce::File write (const Score& score, const juce::File& file)
{
    juce::MidiMessageSequence tempo;
    // 500000 microseconds a quarter note is 120 BPM. The tempo has a track of its own, so the
    // notes start in the second track.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    std::vector<juce::MidiMessageSequence> tracks{tempo, score.right};
    if (score.left.getNumEvents() > 0)
        tracks.push_back (score.left);
    EXPECT_TRUE (MidiFixtureKit::writeTracks (file, tracks));
    return file;
}

juce::File save (const juce::MidiFile& midi, const juce::File& file)
{
    EXPECT_TRUE (saveMidiFile (midi, file).wasOk());
    return file;
}

/** One output of a file for the user, with the octave it is shifted by; it writes what it
    hands on into files of the scratch folder. */
struct Output
{
    const char* what;
    // The test takes 12 times this off each key it reads back, so it must match the shift that
    // write applies.
    int octave;
    // Returns a list because one output may spread the notes over several files, as the split by
    // channel can.
    std::function<juce::Array<juce::File> (const juce::File& source, const juce::File& scratch)> write;
};

std::vector<Output> outputs()
{
    // The outer call fixes the octave and returns the function that does the writing, so one body
    // serves both playback entries.
    const auto played = [] (int octave) {
        return [octave] (const juce::File& source, const juce::File& scratch) {
            PlaybackEngine engine;
            // Answers false for every path, so the score counts as pitched music whatever its
            // name.
            engine.classifyAsDrums = [] (const juce::String&) { return false; };
            engine.setTransposition (12 * octave);
            EXPECT_TRUE (engine.loadFileFromPath (source.getFullPathName()));
            juce::MidiFile midi;
            // The sequence's ticks are in the engine's resolution; the saved file must state the
            // same one or its times would change meaning.
            midi.setTicksPerQuarterNote (engine.ticksPerQuarterNote);
            midi.addTrack (engine.getLocalOutputSequence());
            return juce::Array<juce::File>{save (midi, scratch.getChildFile ("played.mid"))};
        };
    };

    return {
        {"what plays", 0, played (0)},
        {"what plays an octave up", 1, played (1)},
        {"the right panel's copy an octave up", 1, [] (const juce::File& source, const juce::File& scratch) {
             ProcessedCopyWriter::Settings settings;
             settings.transposition = 12;
             return juce::Array<juce::File>{ProcessedCopyWriter::write (source, settings, scratch)};
         }},
        {"the table's drag copy an octave down", -1, [] (const juce::File& source, const juce::File& scratch) {
             juce::MidiFile copy;
             EXPECT_TRUE (KeyShiftedCopyWriter::buildCopy (source, -12, {}, "Score_octave-1", copy));
             return juce::Array<juce::File>{save (copy, scratch.getChildFile ("dragcopy.mid"))};
         }},
        {"the plug-ins' file an octave up", 1, [] (const juce::File& source, const juce::File& scratch) {
             // The router and the host are both handed this engine, so it is declared first and
             // destroyed last.
             PlaybackEngine engine;
             engine.classifyAsDrums = [] (const juce::String&) { return false; };
             PluginOutputRouter router (&engine, nullptr, nullptr, nullptr, nullptr);
             EnginePlaybackHost host (engine, nullptr, nullptr);
             const auto read = PluginOutputRouter::readFile (source.getFullPathName());
             EXPECT_TRUE (read.has_value());
             // EXPECT_TRUE does not stop the function, so value_or supplies an empty file where
             // reading a missing value would be undefined.
             const auto copy = router.pluginCopy (source.getFullPathName(), read.value_or (juce::MidiFile()), 12);
             const auto sent = SharedMidiFilePreparer::prepare (copy, &host, source.getFullPathName(), true).file;
             return juce::Array<juce::File>{save (sent, scratch.getChildFile ("plugin.mid"))};
         }},
        {"the drum mapping editor's file", 0, [] (const juce::File& source, const juce::File& scratch) {
             // The mapping sends key 36 to 38, and neither score uses key 36, so the notes must
             // come out unchanged.
             return juce::Array<juce::File>{DrumMappedFile::write (source, {{36, {38}}}, scratch.getChildFile ("mapped.mid"))};
         }},
        {"Split MIDI's parts by channel", 0, [] (const juce::File& source, const juce::File& scratch) {
             const auto split = SplitterSource::load (source);
             SplitterFiles files ("Score", scratch.getChildFile ("tmp"));
             const SplitterFiles::Source from{split.globalEvents, split.ticksPerQuarter};
             juce::Array<juce::File> parts;
             // Each part goes to its own file; the test pools the notes of all returned files
             // before comparing.
             for (const auto& part : split.channelParts)
                 parts.add (files.writeDurable (scratch.getChildFile ("Music"), part, SplitMode::ByChannel, from));
             return parts;
         }},
    };
}
} // namespace

// Every output of a file sounds each key as long as the file does, whichever track and
// tick its events lie in: read back by another reader, its notes are the file's, moved by
// the output's octave, each ended once and none struck while it sounds.
TEST (UserMidiFileNotes, EveryOutputSoundsEachKeyAsTheFileDoes)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido not available";

    for (const auto& score : scores())
    {
        SCOPED_TRACE (score.what);
        TestHelpers::ScratchFolder scratch;
        const auto source = write (score, scratch / "Score.mid");

        for (const auto& output : outputs())
        {
            SCOPED_TRACE (output.what);
            // Spaces become underscores and anything but small letters, underscores and hyphens is
            // dropped, so "Split MIDI's parts by channel" becomes "plit_s_parts_by_channel".
            // Labels must still differ after this, or two outputs would share a folder.
            const auto folder = scratch / juce::String (output.what).replaceCharacter (' ', '_').retainCharacters ("abcdefghijklmnopqrstuvwxyz_-");
            ASSERT_TRUE (folder.createDirectory().wasOk());
            Notes notes;
            for (const auto& file : output.write (source, folder))
            {
                ASSERT_TRUE (file.existsAsFile());
                const auto reading = MidoNotes::read (file);
                // The note list alone could hide these: a note-off for a silent key, a strike on a
                // sounding key and a note without an end.
                EXPECT_EQ (reading.strayOffs, 0);
                EXPECT_EQ (reading.restrikes, 0);
                EXPECT_EQ (reading.unended, 0);
                // With an octave of 1, a written 60 reads back as 72 and returns to 60 here.
                for (const auto& n : reading.notes)
                    notes.emplace_back (n.note - 12 * output.octave, n.start, n.end);
            }
            std::sort (notes.begin(), notes.end());
            EXPECT_EQ (notes, score.sounds);
        }
    }
}
