/*
 * Runs short note lists through the engine's pitch transforms and compares the note-ons that come
 * out with hand-written pairs. Each table row carries a function that takes a fresh engine and
 * returns the transformed sequence, which noteOns reduces to channel and pitch. Later tests cover
 * what those pairs can't show: note-offs, other events, timestamps and limits. One renders files
 * through a RecordingOutput and reads back the notes its synthesizer received.
 */
#include "PlaybackTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using PlaybackTestSupport::Note;

/** The note-on pitches of a sequence, in order, as "channel:note" pairs. */
std::vector<std::pair<int, int>> noteOns (const juce::MidiMessageSequence& s)
{
    std::vector<std::pair<int, int>> out;

    // Passing false leaves out note-ons of velocity 0, which MIDI reads as note-offs.
    for (const auto* h : s)
        if (h->message.isNoteOn (false))
            out.emplace_back (h->message.getChannel(), h->message.getNoteNumber());

    return out;
}

// Counts note-offs of one pitch on whatever channel, including note-ons of velocity 0, so it can't
// tell the two message types apart.
int noteOffCount (const juce::MidiMessageSequence& s, int note)
{
    int count = 0;

    for (const auto* h : s)
        if (h->message.isNoteOff (true) && h->message.getNoteNumber() == note)
            ++count;

    return count;
}

// The result has to match expected in order and number, so a dropped or doubled note fails; ticks,
// velocities and note-offs are not compared.
struct TransformCase
{
    const char* name;
    std::function<juce::MidiMessageSequence (PlaybackEngine&, const juce::MidiMessageSequence&)> apply;
    std::vector<Note> input;
    std::vector<std::pair<int, int>> expected; // channel, note of every note-on, in order
};

// addEvent inserts by timestamp, behind events of equal time, so rows may list notes in any order.
// Unlike makeSequence, this leaves note-ons and note-offs unpaired.
juce::MidiMessageSequence fromNotes (const std::vector<Note>& notes)
{
    juce::MidiMessageSequence s;

    for (const auto& n : notes)
    {
        s.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity), n.on);
        s.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), n.off);
    }

    return s;
}

// This and the next three functions build a row's apply member. They capture by value because the
// lambdas run long after the call has returned.
auto transpose (int semitones)
{
    return [semitones] (PlaybackEngine& e, const juce::MidiMessageSequence& s) {
        return e.createTransposedSequence (s, semitones);
    };
}

auto remap (std::map<int, int> mapping)
{
    return [mapping] (PlaybackEngine& e, const juce::MidiMessageSequence& s) {
        return e.applyPitchRemapping (s, mapping);
    };
}

auto drumMap (std::map<int, std::vector<int>> mapping, bool octaves)
{
    return [mapping, octaves] (PlaybackEngine& e, const juce::MidiMessageSequence& s) {
        // applyDrumMapping is handed the mapping but not the octave flag, so the flag has to reach
        // the engine first.
        e.setDrumMapping (mapping, octaves);
        return e.applyDrumMapping (s, mapping);
    };
}

// Keys are pitch classes with C as 0. The capture copies the pointers, not the text, so pass
// string literals, which live as long as the program.
auto keyShift (const char* algorithm, int source, int target, const char* scale, const char* foreign)
{
    return [=] (PlaybackEngine& e, const juce::MidiMessageSequence& s) {
        e.setKeyShift (true, target, scale, foreign, algorithm, source);
        return e.applyKeyShift (s);
    };
}

// 126 + 3 is 129, over 127, so an octave comes off and 117 plays; 5 - 12 is -7, so one goes on and
// 5 plays. A key shift takes the shorter way: C to G is 7 up or 5 down, hence 60 to 55, while a
// tritone goes up from 0 to 6 and down from 6 to 0. Constraining 61 in C major gives 60, the lower
// of two equally near notes. In the octave row 61 stays, although 49 shares its pitch class.
const std::vector<TransformCase> cases{
    {"transpose up", transpose (3), {{1, 60, 0, 10}}, {{1, 63}}},
    {"transpose past 127 plays the nearest octave that fits", transpose (3), {{1, 126, 0, 10}}, {{1, 117}}},
    {"transpose past 0 plays the nearest octave that fits", transpose (-12), {{1, 5, 0, 10}}, {{1, 5}}},
    {"transpose onto the edge stays there", transpose (-1), {{1, 1, 0, 10}, {1, 100, 20, 30}}, {{1, 0}, {1, 99}}},
    {"key shift past 127 plays the octave below", keyShift ("transpose", 0, 5, "major", "keep"), {{1, 125, 0, 10}}, {{1, 118}}},
    {"transpose leaves the drum channel, as every copy does", transpose (5), {{10, 36, 0, 10}, {1, 60, 0, 10}}, {{10, 36}, {1, 65}}},
    {"remap one note", remap ({{38, 40}}), {{1, 36, 0, 10}, {1, 38, 0, 10}}, {{1, 36}, {1, 40}}},
    {"remap to an invalid note drops it", remap ({{38, 200}}), {{1, 36, 0, 10}, {1, 38, 0, 10}}, {{1, 36}}},
    {"remap collisions sound as one note, as the piano roll saves them", remap ({{38, 36}}), {{1, 36, 0, 10}, {1, 38, 0, 10}}, {{1, 36}}},
    {"drum map 1:n", drumMap ({{36, {36, 48}}}, false), {{10, 36, 0, 10}}, {{10, 36}, {10, 48}}},
    {"drum map to nothing", drumMap ({{36, {}}}, false), {{10, 36, 0, 10}, {10, 38, 0, 10}}, {{10, 38}}},
    {"drum map skips invalid targets", drumMap ({{36, {-1, 40}}}, false), {{10, 36, 0, 10}}, {{10, 40}}},
    {"drum map octave equivalence: a note without an entry of its own takes its pitch class's",
     drumMap ({{36, {40}}, {49, {50}}}, true),
     {{10, 24, 0, 10}, {10, 48, 20, 30}, {10, 49, 40, 50}, {10, 61, 60, 70}},
     {{10, 40}, {10, 40}, {10, 50}, {10, 61}}},
    {"key shift C to G is -5", keyShift ("transpose", 0, 7, "major", "keep"), {{1, 60, 0, 10}}, {{1, 55}}},
    {"key shift G to C is +5", keyShift ("transpose", 7, 0, "major", "keep"), {{1, 60, 0, 10}}, {{1, 65}}},
    {"key shift tritone up", keyShift ("transpose", 0, 6, "major", "keep"), {{1, 60, 0, 10}}, {{1, 66}}},
    {"key shift tritone down", keyShift ("transpose", 6, 0, "major", "keep"), {{1, 60, 0, 10}}, {{1, 54}}},
    {"key shift leaves the drum channel",
     keyShift ("transpose", 0, 2, "major", "keep"),
     {{10, 38, 0, 10}, {1, 60, 0, 10}},
     {{10, 38}, {1, 62}}},
    {"quantise constrain", keyShift ("quantize", 0, 0, "major", "constrain"), {{1, 61, 0, 10}, {1, 66, 20, 30}}, {{1, 60}, {1, 65}}},
    {"quantise filter", keyShift ("quantize", 0, 0, "major", "filter"), {{1, 61, 0, 10}, {1, 62, 20, 30}}, {{1, 62}}},
    {"quantise keep", keyShift ("quantize", 0, 0, "major", "keep"), {{1, 61, 0, 10}, {1, 66, 20, 30}}, {{1, 61}, {1, 66}}},
    {"quantise B to the C of its octave", keyShift ("quantize", 0, 0, "minor", "constrain"), {{1, 71, 0, 10}}, {{1, 60}}},
    {"unknown scale quantises as major", keyShift ("quantize", 0, 0, "blues", "constrain"), {{1, 63, 0, 10}}, {{1, 62}}},
    {"quantise leaves the drum channel", keyShift ("quantize", 0, 0, "major", "filter"), {{10, 61, 0, 10}}, {{10, 61}}},
};

TEST (PlaybackTransforms, TableOfCases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new engine for each row keeps a mapping or key shift from reaching the next row.
        PlaybackEngine engine;
        const auto input = fromNotes (c.input);
        const auto result = c.apply (engine, input);
        EXPECT_EQ (noteOns (result), c.expected);
    }
}

TEST (PlaybackTransforms, NoteOffsFollowTheirNoteOns)
{
    PlaybackEngine engine;
    auto s = fromNotes ({{1, 38, 0, 100}});
    s.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 0), 200.0); // a velocity-0 note-on is a note-off

    // 200 is no MIDI note, so the note-on goes, and both its endings, at 100 and 200, must go with
    // it.
    const auto removed = engine.applyPitchRemapping (s, {{38, 200}});
    EXPECT_EQ (removed.getNumEvents(), 0);

    const auto transposed = engine.createTransposedSequence (s, 2);
    EXPECT_EQ (noteOffCount (transposed, 40), 2);

    // The velocity-0 note-on became a real note-off with velocity 0.
    const auto& last = transposed.getEventPointer (transposed.getNumEvents() - 1)->message;
    // Passing false rejects a velocity-0 note-on, so this needs a true note-off message.
    EXPECT_TRUE (last.isNoteOff (false));
    EXPECT_EQ (last.getVelocity(), 0);
}

TEST (PlaybackTransforms, OtherEventsAndTimesPassUnchanged)
{
    PlaybackEngine engine;
    auto s = fromNotes ({{1, 60, 0, 480}});
    s.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 240.0);
    s.addEvent (juce::MidiMessage::programChange (1, 5), 0.0);

    const auto t = engine.createTransposedSequence (s, 12);
    // Stops the test on a wrong count, since getEventPointer returns null past the end and the
    // lines below dereference it.
    ASSERT_EQ (t.getNumEvents(), 4);
    EXPECT_TRUE (t.getEventPointer (0)->message.isNoteOn());
    EXPECT_TRUE (t.getEventPointer (1)->message.isProgramChange()); // equal times keep their order
    EXPECT_EQ (t.getEventPointer (2)->message.getControllerValue(), 127);
    EXPECT_DOUBLE_EQ (t.getEventPointer (2)->message.getTimeStamp(), 240.0);
    EXPECT_DOUBLE_EQ (t.getEventPointer (3)->message.getTimeStamp(), 480.0);
}

TEST (PlaybackTransforms, TranspositionIsLimited)
{
    PlaybackEngine engine;
    engine.setTransposition (60);
    EXPECT_EQ (engine.getTransposition(), 48);
    engine.setTransposition (-60);
    EXPECT_EQ (engine.getTransposition(), -48);
}

TEST (PlaybackTransforms, CanonicalDrumPitches)
{
    // Pitches move by whole octaves into the twelve notes from 35 to 46: 46 stays, 47 drops to 35,
    // and 0 rises three octaves to 36.
    const std::pair<int, int> table[] = {{24, 36}, {36, 36}, {48, 36}, {37, 37}, {46, 46}, {47, 35}, {59, 35}, {0, 36}};

    for (auto [pitch, expected] : table)
        EXPECT_EQ (normalizeDrumPitchToCanonical (pitch), expected) << pitch;
}

/** The notes the internal synthesizer renders for a file played from its start. */
std::vector<int> renderedNotes (PlaybackEngine& engine, PlaybackTestSupport::RecordingOutput& output,
                                const juce::File& file)
{
    engine.stop();
    // The recorder keeps adding to its list, so notes of an earlier run have to go first.
    output.synth()->notes.clear();
    EXPECT_TRUE (engine.loadFileFromPath (file.getFullPathName()));
    engine.play();
    // At 120 BPM the caller's four notes start at 0, 0.5, 1 and 1.5 seconds, so 1.9 seconds
    // reaches them all and stops before the last one ends at 2.
    output.render (1.9, &engine);
    engine.stop();
    return output.synth()->notes;
}

TEST (PlaybackTransforms, ABypassedChordFitLeavesWhatPlaysAndWhatThePluginsGetUnfitted)
{
    using namespace PlaybackTestSupport;
    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    PlaybackEngine engine;
    connectOffline (output, engine);
    engine.setLoop (false);

    // C# under a C major bar fits to C.
    MidiAlgorithms::VivarOraData chords;
    // The chord lasts 1920 ticks, four quarter notes at 480, and so covers the whole test file.
    // From 61 its nearest note is 60, one semitone away.
    chords.chords = {{0, "Major", 0, 1920, {60, 64, 67}}};
    chords.progressionLengthTicks = 1920;
    engine.setVivarOra (true, chords, MidiAlgorithms::ChordMappingMode::NearestNote, true, true);

    const auto file = writeMidiFile (scratch / "csharp.mid", regularNotes (61, 4));
    EXPECT_EQ (renderedNotes (engine, output, file), (std::vector<int>{60, 60, 60, 60}));

    engine.setChordFitBypassed (true);
    EXPECT_EQ (renderedNotes (engine, output, file), (std::vector<int>{61, 61, 61, 61}));

    juce::MidiFile forPlugins;
    forPlugins.setTicksPerQuarterNote (480);
    forPlugins.addTrack (regularNotes (61, 1));
    // Works on the file in place, so 61 has to survive this call for the second one below to turn
    // it into 60.
    engine.applyPitchProcessing (forPlugins);
    EXPECT_EQ (noteOns (*forPlugins.getTrack (0)), (std::vector<std::pair<int, int>>{{1, 61}}));

    engine.setChordFitBypassed (false);
    engine.applyPitchProcessing (forPlugins);
    EXPECT_EQ (noteOns (*forPlugins.getTrack (0)), (std::vector<std::pair<int, int>>{{1, 60}}));
    engine.setAudioOutputManager (nullptr);
}
} // namespace

// What local playback hands an output keeps every program change of the file: two on one
// tick, one before the first note, one past the bar line after the last note (which then
// comes at that bar line, so the loop is not held back).
TEST (PlaybackAtOneTempo, KeepsEveryProgramChange)
{
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::programChange (1, 5), 0.0);
    s.addEvent (juce::MidiMessage::programChange (1, 6), 0.0);
    s.addEvent (juce::MidiMessage::programChange (2, 33), 0.0);
    s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 240.0);
    s.addEvent (juce::MidiMessage::noteOff (1, 60), 720.0);
    s.addEvent (juce::MidiMessage::programChange (1, 7), 960.0);
    s.addEvent (juce::MidiMessage::programChange (2, 34), 7000.0);
    // Controller 123 is all notes off. Like the end of track, it lies past the bar line and must
    // not come out later than it.
    s.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 7000.0);
    s.addEvent (juce::MidiMessage::endOfTrack(), 7680.0);

    // The last note ends at 720, and four quarters of 480 ticks put the next bar line at 1920. The
    // change at 7000 moves there and still follows the one at 960.
    const auto played = PlaybackEngine::atFileTempoMap (s, 480, 120.0);
    std::vector<std::pair<int, int>> programs;
    double last = 0.0;
    for (const auto* holder : played)
    {
        last = juce::jmax (last, holder->message.getTimeStamp());
        if (holder->message.isProgramChange())
            programs.emplace_back (holder->message.getChannel(), holder->message.getProgramChangeNumber());
    }
    EXPECT_EQ (programs, (std::vector<std::pair<int, int>>{{1, 5}, {1, 6}, {2, 33}, {1, 7}, {2, 34}}));
    EXPECT_DOUBLE_EQ (last, 1920.0); // the late change at the bar line after the last note, nothing later
}
