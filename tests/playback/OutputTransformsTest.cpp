#include "playback/OutputTransforms.h"

#include "BandSongFixture.h"
#include "IndependentMidiReader.h"
#include "MidoNotes.h"
#include "MusicFixtures.h"
#include "TestCheckout.h"
#include "TestHelpers.h"
#include "chordfit/ChordFitFiles.h"
#include "drummap/DrumMappedFile.h"
#include "link/SharedMidiFilePreparer.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "playback/DrumMappingParser.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginOutputRouter.h"
#include "playback/ProcessedCopyWriter.h"
#include "selftest/MidiFixtureKit.h"
#include "stack/StackTestSupport.h"
#include "table/DragOperationHandler.h"
#include "table/KeyShiftedCopyWriter.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "variations/VariationDrumCopy.h"

#include "midi/MidiTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <set>
#include <tuple>

namespace
{
using Note = MidiTestFiles::PairedNote; // channel, note, start tick, end tick

std::vector<Note> notesOf (const juce::MidiFile& midi)
{
    return MidiTestFiles::pairedNotes (midi);
}

std::vector<Note> notesOf (const juce::MidiMessageSequence& sequence)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (sequence);
    return notesOf (midi);
}

std::vector<Note> onChannel (const std::vector<Note>& notes, int channel)
{
    std::vector<Note> kept;
    for (const auto& n : notes)
        if (std::get<0> (n) == channel)
            kept.push_back (n);
    return kept;
}

std::vector<Note> notesOf (const juce::File& file)
{
    juce::MidiFile midi;
    EXPECT_TRUE (MidiFixtureKit::readFile (file, midi)) << file.getFullPathName();
    return notesOf (midi);
}

/** Two bars of a kit on channel 10 (kick 36 on the beats, closed hat 42 and open hat 46 on
    the eighths between) over a bass on channel 2 that plays C, F# and A#. */
juce::MidiFile drumKit()
{
    juce::MidiMessageSequence kit, bass;
    for (int beat = 0; beat < 8; ++beat)
    {
        MidiFixtureKit::addNote (kit, 10, 36, beat * 480.0, 120);
        MidiFixtureKit::addNote (kit, 10, beat % 2 == 0 ? 42 : 46, beat * 480.0 + 240, 120);
    }
    for (int beat = 0; beat < 8; ++beat)
        MidiFixtureKit::addNote (bass, 2, std::array<int, 4>{36, 42, 46, 43}[(size_t) beat % 4], beat * 480.0, 400);
    kit.updateMatchedPairs();
    bass.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (kit);
    midi.addTrack (bass);
    return midi;
}

/** Two bars of piano (C and E chords over two octaves of C) and a bass on C: no drums. */
juce::MidiFile songWithoutDrums()
{
    juce::MidiMessageSequence piano, bass;
    for (int bar = 0; bar < 2; ++bar)
    {
        MidiFixtureKit::addChord (piano, {48, 60, 64, 67}, bar * 1920.0, 960, 1);
        MidiFixtureKit::addChord (piano, {50, 62, 65, 69}, bar * 1920.0 + 960, 960, 1);
        MidiFixtureKit::addNote (bass, 2, 36, bar * 1920.0, 1800);
    }
    piano.updateMatchedPairs();
    bass.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (piano);
    midi.addTrack (bass);
    return midi;
}

OutputTransforms::Settings quantiseToCMajor (const char* foreign)
{
    OutputTransforms::Settings s;
    s.keyShiftEnabled = true;
    s.algorithm = "quantize";
    s.scaleName = "major";
    s.scaleIntervals = {0, 2, 4, 5, 7, 9, 11};
    s.foreignNotes = foreign;
    return s;
}

/** Four bars of a song in tracks: a tempo track that speeds up in bar 3, drums on channel
    10 (kick, snare, hats, a crash on each bar), a bass on channel 2, and piano and strings
    sharing channel 1, as arrangements often hand two parts one channel. The strings hold
    each note from the third beat across the bar line, where the piano strikes that key
    again under the next chord. */
juce::MidiFile bandWithSharedChannel()
{
    juce::MidiMessageSequence tempo, drums, bass, piano, strings;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0.0));
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (400000).withTimeStamp (3840.0));
    const int roots[] = {36, 41, 43, 45};
    const int held[] = {64, 65, 67, 64};
    for (int bar = 0; bar < 4; ++bar)
    {
        const double start = bar * 1920.0;
        MidiFixtureKit::addNote (drums, 10, 49, start, 240, 110);
        for (int beat = 0; beat < 4; ++beat)
        {
            MidiFixtureKit::addNote (drums, 10, beat % 2 == 0 ? 36 : 38, start + beat * 480, 60, 100);
            MidiFixtureKit::addNote (drums, 10, 42, start + beat * 480, 60, 80);
            MidiFixtureKit::addNote (drums, 10, 42, start + beat * 480 + 240, 60, 60);
            MidiFixtureKit::addNote (bass, 2, roots[bar], start + beat * 480, 400, 90);
        }
        for (double half : {0.0, 960.0})
            MidiFixtureKit::addChord (piano, {60, 64, 67}, start + half, 900, 1);
        MidiFixtureKit::addNote (strings, 1, held[bar], start + 960, 1920, 70);
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (auto* track : {&tempo, &drums, &bass, &piano, &strings})
    {
        track->updateMatchedPairs();
        midi.addTrack (*track);
    }
    return midi;
}

/** C, F, G and A minor, a bar each. */
MidiAlgorithms::VivarOraData fourChordBars()
{
    MidiAlgorithms::VivarOraData chords;
    chords.chords = {MidiAlgorithms::ChordInfo{0, "Major", 0, 1920, {60, 64, 67}},
                     MidiAlgorithms::ChordInfo{5, "Major", 1920, 1920, {65, 69, 72}},
                     MidiAlgorithms::ChordInfo{7, "Major", 3840, 1920, {67, 71, 74}},
                     MidiAlgorithms::ChordInfo{9, "Minor", 5760, 1920, {69, 72, 76}}};
    chords.progressionLengthTicks = 7680;
    chords.barLengthTicks = 1920;
    return chords;
}

using Attack = std::tuple<int, int, int>; // channel, key, tick

/** The notes struck, as one hears them: a key struck again on its channel while it sounds
    is one note (the copies merge such notes across their tracks). */
std::vector<Attack> attacksOf (juce::MidiMessageSequence sequence)
{
    NoteOverlapMerger::mergeOverlaps (sequence);
    std::vector<Attack> attacks;
    for (const auto* h : sequence)
        if (h->message.isNoteOn())
            attacks.emplace_back (h->message.getChannel(), h->message.getNoteNumber(), (int) h->message.getTimeStamp());
    std::sort (attacks.begin(), attacks.end());
    return attacks;
}

std::vector<Attack> attacksOf (const juce::MidiFile& midi)
{
    return attacksOf (OutputTransforms::mergedTracks (midi));
}

/** Four bars of a song in one track, as karaoke files hold it: piano on channel 1, bass on
    channel 2 and a kit on channel 10 that plays more than the notes 35-46: a crash (49) on
    each bar that still rings when the last bar strikes it again, a tambourine (54) on the
    eighths of bars 2 and 3, a ride (51) in bar 3 and a fill over the toms 50, 48 and 47. */
juce::MidiFile songWithAFullKit()
{
    juce::MidiMessageSequence song;
    song.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (int bar = 0; bar < 4; ++bar)
    {
        const double start = bar * 1920.0;
        MidiFixtureKit::addNote (song, 10, 49, start, 1200, 110);
        for (int beat = 0; beat < 4; ++beat)
        {
            MidiFixtureKit::addNote (song, 10, beat % 2 == 0 ? 36 : 38, start + beat * 480, 60, 100);
            MidiFixtureKit::addNote (song, 10, bar == 2 ? 51 : 42, start + beat * 480, 60, 80);
            MidiFixtureKit::addNote (song, 10, bar == 0 ? 46 : 42, start + beat * 480 + 240, 60, 60);
            MidiFixtureKit::addNote (song, 2, std::array<int, 4>{36, 41, 43, 38}[(size_t) bar], start + beat * 480, 400);
        }
        if (bar == 1 || bar == 2)
            for (int eighth = 0; eighth < 8; ++eighth)
                MidiFixtureKit::addNote (song, 10, 54, start + eighth * 240, 60, 70);
        MidiFixtureKit::addChord (song, {48, 60, 64, 67}, start, 900, 1);
        MidiFixtureKit::addChord (song, {50, 62, 65, 69}, start + 960, 900, 1);
    }
    MidiFixtureKit::addNote (song, 10, 49, 3 * 1920.0 + 960, 900, 120);
    int step = 0;
    for (int tom : {50, 50, 48, 48, 47, 47})
        MidiFixtureKit::addNote (song, 10, tom, 3 * 1920.0 + 1200 + 120 * step++, 100, 100);
    song.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (song);
    return midi;
}

/** The shipped General MIDI kit: every note of 35-81 plays itself. */
OutputTransforms::DrumMap generalMidiKit()
{
    juce::Array<MappingRow> rows;
    EXPECT_TRUE (DrumMappingParser::readFile (TestCheckout::file ("resources/Presets/General MIDI Standard Kit.csv"), rows, nullptr).wasOk());
    return DrumMappingParser::toPlaybackMap (rows);
}

/** One C major bar, repeated by the loop. */
MidiAlgorithms::VivarOraData cMajorBar()
{
    MidiAlgorithms::VivarOraData chords;
    chords.chords = {MidiAlgorithms::ChordInfo{0, "Major", 0, 1920, {60, 64, 67}}};
    chords.progressionLengthTicks = 1920;
    chords.barLengthTicks = 1920;
    return chords;
}
} // namespace

//==============================================================================
TEST (OutputTransforms, KeyShiftLeavesEveryDrumHitOfTheRightPanelsCopy)
{
    // Quantising to C major with "filter" took the F# and A# hats along with the bass notes.
    const auto kit = drumKit();
    for (const char* foreign : {"filter", "constrain"})
    {
        SCOPED_TRACE (foreign);
        ProcessedCopyWriter::Counts counts;
        const auto copy = ProcessedCopyWriter::process (kit, "Kit", quantiseToCMajor (foreign), counts);

        EXPECT_EQ (onChannel (notesOf (copy), 10), onChannel (notesOf (kit), 10)) << "every hit kept, unmoved";
        const auto bass = onChannel (notesOf (copy), 2);
        for (const auto& n : bass)
            EXPECT_NE (std::get<1> (n) % 12, 6) << "the bass's F# is still shifted";
        EXPECT_EQ (bass.size(), std::string (foreign) == "filter" ? 4u : 8u);
    }
}

TEST (OutputTransforms, ChordFitNeverMovesDrumsWhateverTheCallerAsked)
{
    // The chord fit restored at start-up passed "exclude drums" false: kick and hats became
    // chord tones in what played.
    PlaybackEngine engine;
    engine.ticksPerQuarterNote = 480;
    engine.setVivarOra (true, cMajorBar(), MidiAlgorithms::ChordMappingMode::NearestNote, true, false);

    const auto kit = drumKit();
    juce::MidiMessageSequence merged;
    for (int t = 0; t < kit.getNumTracks(); ++t)
        merged.addSequence (*kit.getTrack (t), 0.0);
    merged.updateMatchedPairs();
    engine.sequence = merged;

    const auto played = notesOf (engine.getLocalOutputSequence());
    EXPECT_EQ (onChannel (played, 10), onChannel (notesOf (kit), 10));
    for (const auto& n : onChannel (played, 2))
        EXPECT_TRUE (std::get<1> (n) % 12 == 0 || std::get<1> (n) % 12 == 4 || std::get<1> (n) % 12 == 7) << "the bass fits";

    auto forPlugins = kit;
    engine.applyPitchProcessing (forPlugins);
    EXPECT_EQ (onChannel (notesOf (forPlugins), 10), onChannel (notesOf (kit), 10));
}

TEST (OutputTransforms, ADrumMappingChangesDrumNotesOnly)
{
    const OutputTransforms::DrumMap map{{36, {38}}};
    const auto kit = drumKit();
    const auto song = songWithoutDrums();
    const auto loop = MusicFixtures::drumLoopOnChannelOne();

    struct Case
    {
        const char* name;
        const juce::MidiFile& file;
        bool classedAsDrums, fold;
        int channel1Changed, channel2Changed, channel10Changed;
    };
    const Case cases[] = {
        // Every C of the piano and the bass became a snare with the fold on.
        {"song, fold on", song, false, true, 0, 0, 0},
        {"song, fold off", song, false, false, 0, 0, 0},
        // The kit's kicks move; the bass's C (36, the kick's key) stays.
        {"kit", kit, false, true, 0, 0, 8},
        {"kit, also classed as drums", kit, true, true, 0, 0, 8},
        // A loop written on channel 1 that the library classes as drums is mapped whole:
        // its six kicks.
        {"loop on channel 1 classed as drums", loop, true, true, 6, 0, 0},
        // A false class on a song's piano and bass changes none of them.
        {"song classed as drums", song, true, true, 0, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputTransforms::Settings s;
        s.drumMap = map;
        s.octaveEquivalence = c.fold;
        s.classedAsDrums = c.classedAsDrums;
        const auto before = notesOf (c.file);

        // The notes of the channel that are no longer there as they were.
        const auto changed = [&] (const std::vector<Note>& after, int channel) {
            const auto a = onChannel (after, channel), b = onChannel (before, channel);
            std::vector<Note> gone;
            std::set_difference (b.begin(), b.end(), a.begin(), a.end(), std::back_inserter (gone));
            return (int) gone.size();
        };

        // The right panel's copy, the table's copy and the editor's file.
        ProcessedCopyWriter::Counts counts;
        const auto panel = notesOf (ProcessedCopyWriter::process (c.file, "x", s, counts));
        KeyShiftedCopyWriter::Settings table;
        table.drumMappingEnabled = true;
        table.drumNoteMap = map;
        table.drumOctaveEquivalence = c.fold;
        table.classedAsDrums = c.classedAsDrums;
        const auto tableCopy = notesOf (OutputTransforms::applyToFile (c.file, KeyShiftedCopyWriter::outputSettings (table, 0)));
        const auto editor = notesOf (DrumMappedFile::apply (c.file, map, {0, c.fold, c.classedAsDrums}));

        for (const auto* after : {&panel, &tableCopy, &editor})
        {
            EXPECT_EQ (changed (*after, 1), c.channel1Changed);
            EXPECT_EQ (changed (*after, 2), c.channel2Changed);
            EXPECT_EQ (changed (*after, 10), c.channel10Changed);
        }

        // Playback.
        PlaybackEngine engine;
        engine.classifyAsDrums = [&] (const juce::String&) { return c.classedAsDrums; };
        engine.currentFilePath = "/music/file.mid";
        engine.setDrumMapping (map, c.fold);
        juce::MidiMessageSequence merged;
        for (int t = 0; t < c.file.getNumTracks(); ++t)
            merged.addSequence (*c.file.getTrack (t), 0.0);
        merged.updateMatchedPairs();
        const auto played = notesOf (engine.applyDrumMapping (merged, map));
        EXPECT_EQ (changed (played, 1), c.channel1Changed);
        EXPECT_EQ (changed (played, 2), c.channel2Changed);
        EXPECT_EQ (changed (played, 10), c.channel10Changed);
    }
}

TEST (OutputTransforms, TheEditorShowsTheTargetANoteFollowsThroughTheFold)
{
    // A tom (48) whose own row has no target plays the kick's snare through the fold.
    const DrumMappingParser::PlaybackMap map{{36, {38, 40}}};
    EXPECT_EQ (DrumMappedFile::followedTarget (map, 48, true), 38);
    EXPECT_EQ (DrumMappedFile::followedTarget (map, 48, false), -1);
    EXPECT_EQ (DrumMappedFile::followedTarget (map, 36, false), 38);
    EXPECT_EQ (DrumMappedFile::followedTarget (map, 47, true), -1);
}

TEST (OutputTransforms, LibraryDrumClass)
{
    const struct
    {
        const char* types;
        int tracks;
        bool inDrumFolder;
        bool expected;
    } cases[] = {
        {"drums", 1, false, true},
        {"bass", 1, true, true},
        {"melody;chord", 1, false, false},
        // A song with a kit among its parts is no drum file.
        {"drums;bass;melody", 5, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (OutputTransforms::classedAsDrums (c.types, c.tracks, c.inDrumFolder, 16.0, 120), c.expected) << c.types;
}

//==============================================================================
class EveryOutput : public ::testing::Test, protected StackTest::Stack
{
protected:
    /** The outputs of one file with one set of settings, as the windows make them. */
    struct Outputs
    {
        std::vector<Note> played, table, panel, plugin;
        std::vector<Attack> playedAttacks, tableAttacks, panelAttacks, pluginAttacks;
    };

    Outputs outputsOf (const juce::File& source, const OutputTransforms::Settings& s, bool classedAsDrums)
    {
        Outputs out;
        PlaybackEngine engine;
        engine.classifyAsDrums = [classedAsDrums] (const juce::String&) { return classedAsDrums; };
        engine.setTransposition (s.transposition);
        engine.setKeyShift (s.keyShiftEnabled, s.targetRoot, s.scaleName, s.foreignNotes, s.algorithm, s.sourceRoot);
        if (s.chordFitActive())
            engine.setVivarOra (true, s.chordReference, s.chordMappingMode, true, true);
        engine.setDrumMapping (s.drumMap, s.octaveEquivalence);
        EXPECT_TRUE (engine.loadFileFromPath (source.getFullPathName()));
        out.played = notesOf (engine.getLocalOutputSequence());
        out.playedAttacks = attacksOf (engine.getLocalOutputSequence());

        KeyShiftedCopyWriter::Settings table;
        table.keyShiftEnabled = s.keyShiftEnabled;
        table.keyShiftRootNote = s.targetRoot;
        table.keyShiftScaleType = s.scaleName;
        table.keyShiftScaleIntervals = s.scaleIntervals;
        table.keyShiftForeignNotesMode = s.foreignNotes;
        table.keyShiftAlgorithm = s.algorithm;
        table.keyShiftSourceRoot = s.sourceRoot;
        table.drumMappingEnabled = ! s.drumMap.empty();
        table.drumNoteMap = s.drumMap;
        table.drumOctaveEquivalence = s.octaveEquivalence;
        table.classedAsDrums = classedAsDrums;
        table.chordFitEnabled = s.chordFitActive();
        table.chordReference = s.chordReference;
        table.chordMappingMode = s.chordMappingMode;
        juce::MidiFile tableCopy;
        EXPECT_TRUE (KeyShiftedCopyWriter::buildCopy (source, s.transposition, table, "copy", tableCopy));
        out.table = notesOf (tableCopy);
        out.tableAttacks = attacksOf (tableCopy);

        // The file as the right panel and the router read it.
        auto panelSettings = engine.getTransformSettings();
        panelSettings.classedAsDrums = classedAsDrums;
        juce::MidiFile midi;
        EXPECT_TRUE (loadMidiFileRobust (source, midi));
        ProcessedCopyWriter::Counts counts;
        const auto panelCopy = ProcessedCopyWriter::process (midi, "copy", panelSettings, counts);
        out.panel = notesOf (panelCopy);
        out.panelAttacks = attacksOf (panelCopy);

        PluginOutputRouter router (&engine, nullptr, nullptr, nullptr, nullptr);
        EnginePlaybackHost host (engine, nullptr, nullptr);
        const auto copy = router.pluginCopy (source.getFullPathName(), midi, s.transposition);
        const auto shared = SharedMidiFilePreparer::prepare (copy, &host, source.getFullPathName(), true).file;
        out.plugin = notesOf (shared);
        out.pluginAttacks = attacksOf (shared);
        return out;
    }

    juce::File write (const juce::String& name, const juce::MidiFile& midi)
    {
        const auto f = file (name);
        EXPECT_TRUE (MidiFixtureKit::writeFile (f, midi));
        return f;
    }
};

// Files of piano scores and karaoke songs: a note of length 0 just before its key is
// struck on the same tick, one where other notes end and start, and a key struck twice on
// one tick with one note-off. Every output holds each note as long as it sounds when the
// file is played in order; the plug-ins' file makes a note of length 0 one tick long
// unless its key sounds on from that tick.
TEST_F (EveryOutput, EveryNoteLastsAsLongAsItSoundsInTheFile)
{
    using Events = std::vector<std::tuple<bool, int, int>>; // note-on, key, tick; in file order
    const struct
    {
        const char* name;
        Events events;
        std::vector<Note> notes;
        std::vector<Note> plugin;
    } cases[] = {
        {"a note of length 0, then the same key on its tick",
         {{true, 60, 0}, {false, 60, 0}, {true, 60, 0}, {false, 60, 480}, {true, 60, 1440}, {false, 60, 1920}, {true, 60, 3840}, {false, 60, 4320}},
         {{1, 60, 0, 0}, {1, 60, 0, 480}, {1, 60, 1440, 1920}, {1, 60, 3840, 4320}},
         {{1, 60, 0, 480}, {1, 60, 1440, 1920}, {1, 60, 3840, 4320}}},
        {"a note of length 0 where one note ends and another starts",
         {{true, 60, 0}, {false, 60, 480}, {true, 64, 480}, {false, 64, 480}, {true, 67, 480}, {false, 67, 960}},
         {{1, 60, 0, 480}, {1, 64, 480, 480}, {1, 67, 480, 960}},
         {{1, 60, 0, 480}, {1, 64, 480, 481}, {1, 67, 480, 960}}},
        {"a key struck twice on one tick with one note-off",
         {{true, 62, 0}, {true, 62, 0}, {false, 62, 240}, {true, 62, 960}, {false, 62, 1200}, {true, 62, 1920}, {false, 62, 2160}},
         {{1, 62, 0, 240}, {1, 62, 960, 1200}, {1, 62, 1920, 2160}},
         {{1, 62, 0, 240}, {1, 62, 960, 1200}, {1, 62, 1920, 2160}}},
    };

    const auto spans = [] (const std::vector<Note>& notes) {
        std::vector<std::pair<int, int>> found;
        for (const auto& [channel, key, start, end] : notes)
            found.emplace_back (start, end);
        std::sort (found.begin(), found.end());
        return found;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        for (const auto& [on, key, tick] : c.events)
            track.addEvent ((on ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 90) : juce::MidiMessage::noteOff (1, key)).withTimeStamp (tick));
        const auto source = file ("score.mid");
        ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {track}, 480, 0));

        const auto out = outputsOf (source, {}, false);
        EXPECT_EQ (out.played, c.notes);
        EXPECT_EQ (out.table, c.notes);
        EXPECT_EQ (out.panel, c.notes);
        EXPECT_EQ (out.plugin, c.plugin);

        // The chord fit's copy moves keys, never lengths.
        juce::MidiFile read;
        ASSERT_TRUE (ChordFitFiles::read (source, read));
        const auto fitted = ChordFitFiles::fittedDragCopy (read, fourChordBars(), MidiAlgorithms::ChordMappingMode::NearestNote, "score");
        EXPECT_EQ (spans (notesOf (fitted)), spans (c.notes));
    }
}

TEST_F (EveryOutput, HoldsTheSameNotesForTheSameFileAndSettings)
{
    const auto kit = write ("kit.mid", drumKit());
    const auto song = write ("song.mid", songWithoutDrums());

    auto keyShift = quantiseToCMajor ("filter");
    auto transpose = quantiseToCMajor ("keep");
    transpose.algorithm = "transpose";
    transpose.targetRoot = 2;
    auto fit = OutputTransforms::Settings();
    fit.chordFitEnabled = true;
    fit.chordReference = cMajorBar();
    auto everything = quantiseToCMajor ("constrain");
    everything.chordFitEnabled = true;
    everything.chordReference = cMajorBar();
    everything.drumMap = {{36, {38}}, {42, {44, 46}}};
    everything.octaveEquivalence = true;
    everything.transposition = 12;

    const struct
    {
        const char* name;
        OutputTransforms::Settings settings;
    } cases[] = {{"quantise, filter", keyShift}, {"transpose C to D", transpose}, {"chord fit", fit}, {"all at once", everything}};

    for (const auto& c : cases)
        for (const auto& source : {kit, song})
        {
            SCOPED_TRACE (c.name + juce::String (" ") + source.getFileName());
            const auto out = outputsOf (source, c.settings, false);
            EXPECT_FALSE (out.played.empty());
            EXPECT_EQ (out.table, out.played);
            EXPECT_EQ (out.panel, out.played);
            EXPECT_EQ (out.plugin, out.played);
            if (source == kit)
            {
                EXPECT_EQ (onChannel (out.played, 10).size(), c.settings.drumMap.count (42) > 0 ? 20u : 16u)
                    << "no hit is lost to the key shift or the chord fit";
            }
        }
}

TEST_F (EveryOutput, AChordFitOfASongInTracksHoldsTheNotesThatPlay)
{
    // Playback fitted the merged tracks: the piano's E struck under the F chord while the
    // strings' E still sounded was swallowed by the strings' note and kept its key, where
    // every copy fitted it to F.
    const auto band = bandWithSharedChannel();
    const auto song = write ("band.mid", band);

    for (auto mode : {MidiAlgorithms::ChordMappingMode::NearestNote, MidiAlgorithms::ChordMappingMode::ScaleAware,
                      MidiAlgorithms::ChordMappingMode::RootOnly})
    {
        SCOPED_TRACE (MidiAlgorithms::VivarOraProcessor::modeToString (mode));
        auto fit = OutputTransforms::chordFitOnly (fourChordBars(), mode);
        const auto out = outputsOf (song, fit, false);
        const auto window = attacksOf (ChordFitFiles::fittedDragCopy (band, fourChordBars(), mode, "band"));

        EXPECT_EQ (out.tableAttacks, out.playedAttacks);
        EXPECT_EQ (out.panelAttacks, out.playedAttacks);
        EXPECT_EQ (out.pluginAttacks, out.playedAttacks);
        EXPECT_EQ (window, out.playedAttacks);

        // The piano's strikes in bar 2 sound under the F chord in what plays.
        for (const auto& [channel, key, tick] : out.playedAttacks)
            if (channel == 1 && tick == 1920)
            {
                EXPECT_TRUE (key % 12 == 5 || key % 12 == 9 || key % 12 == 0 || mode == MidiAlgorithms::ChordMappingMode::ScaleAware)
                    << key;
            }
        const auto drums = [] (const std::vector<Attack>& attacks) {
            return std::count_if (attacks.begin(), attacks.end(), [] (const Attack& a) { return std::get<0> (a) == 10; });
        };
        EXPECT_EQ (drums (out.playedAttacks), drums (attacksOf (band)));
    }
}

TEST (OutputTransforms, ANoteWithAnEntryOfItsOwnPlaysIt)
{
    // With octave equivalence every note was looked up by its pitch class: the tom 48 took
    // the kick's entry, though it had its own.
    const OutputTransforms::DrumMap map{{36, {38}}, {48, {45}}, {37, {}}};
    const struct
    {
        int note;
        bool fold;
        int found; // the entry's source note, -1 for none
    } cases[] = {
        {48, true, 48},
        {48, false, 48},
        {36, true, 36},
        {60, true, 36},
        {24, true, 36},
        {60, false, -1},
        {49, true, 37}, // folded onto 37's entry, which drops it
        {50, true, -1},
        {50, false, -1},
    };
    for (const auto& c : cases)
    {
        const auto it = OutputTransforms::findDrumEntry (map, c.note, c.fold);
        EXPECT_EQ (it == map.end() ? -1 : it->first, c.found) << c.note << (c.fold ? " folded" : "");
    }
}

TEST_F (EveryOutput, TheGeneralMidiKitLeavesEveryDrumNoteAsItIs)
{
    // The kit names every note as itself, yet with octave equivalence crash 49 became side
    // stick 37, tambourine 54 a hi-hat 42, ride 51 a hand clap 39 and the toms 48 and 50 a
    // kick and a snare.
    const auto kit = generalMidiKit();
    ASSERT_EQ (kit.size(), 47u);
    const auto song = songWithAFullKit();
    const auto source = write ("song.mid", song);
    const auto struck = attacksOf (song);

    OutputTransforms::Settings s;
    s.drumMappingEnabled = true;
    s.drumMap = kit;
    s.octaveEquivalence = true;
    const auto out = outputsOf (source, s, false);
    EXPECT_EQ (out.playedAttacks, struck);
    EXPECT_EQ (out.tableAttacks, struck);
    EXPECT_EQ (out.panelAttacks, struck);
    EXPECT_EQ (out.pluginAttacks, struck);

    // The drum mapping editor's file and pictures, and what the stack is sent.
    DrumMappedFile::Octaves folded;
    folded.folding = true;
    EXPECT_EQ (attacksOf (DrumMappedFile::apply (song, kit, folded)), struck);
    for (int note : {49, 54, 51, 50, 48, 47, 36})
        EXPECT_EQ (DrumMappedFile::followedTarget (kit, note, true), note);

    // The variations' drum copy and its picture.
    EXPECT_EQ (attacksOf (VariationDrumCopy::apply (song, kit, true).file), struck);
    ThumbnailGenerator generator;
    ASSERT_TRUE (generator.generateWithUserMapping (song, kit, true, 0, 150, 80).isValid());
    std::multiset<int> drawn, played;
    for (const auto& note : generator.getNotes())
        drawn.insert (note.noteNumber);
    for (const auto& [channel, key, tick] : attacksOf (song))
        played.insert (key);
    EXPECT_EQ (drawn, played);
}

TEST_F (EveryOutput, TheStacksCopyIsKeyShiftedAsPlaybackIs)
{
    // The stack's own key shift: a Harmony cell in C major moved to D, and quantised to C major.
    const auto kit = write ("kit.mid", drumKit());
    coordinator->loadFileIntoCell (2, 0, kit.getFullPathName(), addRecord (kit, "chord", 120, "C major"));

    struct Case
    {
        const char* algorithm;
        int target;
        const char* foreign;
    };
    for (const auto& c : {Case{"transpose", 2, "keep"}, Case{"quantize", 0, "filter"}, Case{"quantize", 0, "constrain"}})
    {
        SCOPED_TRACE (c.algorithm + juce::String (" ") + c.foreign);
        MidiStackCoordinator::GlobalKeyShiftSnapshot shift;
        shift.enabled = true;
        shift.algorithm = c.algorithm;
        shift.targetRoot = c.target;
        shift.scale = "major";
        shift.foreignNotesMode = c.foreign;
        coordinator->setGlobalKeyShift (shift);
        const auto exported = coordinator->exportCellForDrag (2, 0);
        ASSERT_TRUE (exported.success);

        auto settings = quantiseToCMajor (c.foreign);
        settings.algorithm = c.algorithm;
        settings.targetRoot = c.target;
        const auto out = outputsOf (kit, settings, false);
        EXPECT_EQ (notesOf (exported.file), out.played);
        EXPECT_EQ (onChannel (notesOf (exported.file), 10), onChannel (notesOf (kit), 10));
    }
}

// A song that ends with two note-ons and no note-off: what plays, the plug-in's file, the
// drag copies and the stack's exports all end them, so no DAW holds them.
TEST_F (EveryOutput, ANoteTheFileLeavesSoundingEndsInEveryOutput)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is missing";

    using namespace MidiTestFiles;
    Bytes song = header (0, 1, 480);
    append (song, chunk ("MTrk", {0x00, 0x90, 48, 0x64, 0x83, 0x60, 0x80, 48, 0x00, 0x83, 0x60, 0x90, 60, 0x64, 0x00,
                                  0x90, 64, 0x64, 0x87, 0x40, 0xff, 0x2f, 0x00}));
    const auto source = MidiTestFiles::write (file ("held.mid"), song);
    const int record = addRecord (source, "chord");

    PlaybackEngine engine;
    ASSERT_TRUE (engine.loadFileFromPath (source.getFullPathName()));
    for (const auto& [channel, key, start, end] : notesOf (engine.getLocalOutputSequence()))
        EXPECT_GT (end, start) << "played: key " << key;

    KeyShiftedCopyWriter::Settings table;
    ProcessedCopyWriter::Settings octaveUp;
    octaveUp.transposition = 12;
    const auto plugin = PluginOutputRouter::readFile (source.getFullPathName());
    ASSERT_TRUE (plugin.has_value());
    PluginOutputRouter router (&engine, nullptr, nullptr, nullptr, nullptr);
    EnginePlaybackHost host (engine, nullptr, nullptr);
    const auto pluginFile = file ("plugin.mid");
    ASSERT_TRUE (MidiFixtureKit::writeFile (pluginFile, SharedMidiFilePreparer::prepare (router.pluginCopy (source.getFullPathName(), *plugin, 0), &host, source.getFullPathName(), true).file));

    coordinator->loadFileIntoCell (2, 0, source.getFullPathName(), record);
    const auto setFile = file ("set.mid");
    coordinator->onChooseExportFile = [&] (const juce::File&, std::function<juce::Result (const juce::File&)> write) { EXPECT_TRUE (write (setFile).wasOk()); };
    coordinator->exportAsMidiFile();

    const struct
    {
        const char* what;
        juce::File written;
    } outputs[] = {
        {"the table's drag copy", KeyShiftedCopyWriter::createCopy (file ("cache"), source, 12, table)},
        {"the right panel's drag copy", ProcessedCopyWriter::write (source, octaveUp, scratch.get())},
        {"the right panel's drag with nothing to apply", ProcessedCopyWriter::write (source, {}, scratch.get())},
        {"the named drag copy", DragOperationHandler::writeTrackNamedCopy (source)},
        {"the plug-in's file", pluginFile},
        {"the stack cell's drag", coordinator->exportCellForDrag (2, 0).file},
        {"the set's export", setFile},
    };

    for (const auto& o : outputs)
    {
        SCOPED_TRACE (o.what);
        ASSERT_TRUE (o.written.existsAsFile());
        const auto report = IndependentMidiReader::read (o.written);
        ASSERT_TRUE (report.error.isEmpty()) << report.error;
        EXPECT_EQ (report.totalNotes(), 3);
        for (const auto& t : report.tracks)
            EXPECT_EQ (t.hangingNotes, 0);
    }
}

TEST_F (EveryOutput, WrittenCopiesHaveNoZeroLengthNoteAndNoSamePitchOverlap)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is missing";

    // Closed and open hat mapped onto one pedal hat at one tick, and a bass whose C# and C
    // both quantise onto C while the first sounds.
    juce::MidiMessageSequence kit, bass;
    MidiFixtureKit::addNote (kit, 10, 42, 0, 60);
    MidiFixtureKit::addNote (kit, 10, 46, 0, 120);
    MidiFixtureKit::addNote (bass, 2, 61, 0, 480);
    MidiFixtureKit::addNote (bass, 2, 60, 240, 480);
    const auto source = file ("clash.mid");
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {kit, bass}));

    auto s = quantiseToCMajor ("constrain");
    s.drumMap = {{42, {44}}, {46, {44}}};
    s.octaveEquivalence = true;

    juce::MidiFile midi;
    ASSERT_TRUE (MidiFixtureKit::readFile (source, midi));
    ProcessedCopyWriter::Counts counts;
    const auto panel = file ("panel.mid");
    ASSERT_TRUE (MidiFixtureKit::writeFile (panel, ProcessedCopyWriter::process (midi, "panel", s, counts)));
    const auto plugin = file ("plugin.mid");
    ASSERT_TRUE (MidiFixtureKit::writeFile (plugin, OutputTransforms::applyToFile (midi, s)));

    for (const auto& written : {panel, plugin})
    {
        SCOPED_TRACE (written.getFileName());
        const auto r = MidoNotes::read (written);
        EXPECT_EQ (r.zeroLength, 0);
        EXPECT_EQ (r.restrikes, 0);
        EXPECT_EQ (r.strayOffs, 0);
        EXPECT_TRUE (r.covers (10, 44, 0, 120));
        EXPECT_TRUE (r.covers (2, 60, 0, 240));
        EXPECT_TRUE (r.covers (2, 60, 240, 720)) << "the C struck again while the quantised C# sounds";
    }
}

namespace
{
std::set<BandSong::Attack> attacksOf (const std::vector<Note>& notes)
{
    std::set<BandSong::Attack> found;
    for (const auto& [channel, key, start, end] : notes)
        found.insert ({start, channel, key});
    return found;
}

/** No two notes of a key on a channel overlap and none is empty: what a DAW shows whole. */
void expectPlayable (std::vector<Note> notes)
{
    std::sort (notes.begin(), notes.end());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& [channel, key, start, end] = notes[i];
        EXPECT_GT (end, start) << "channel " << channel << " key " << key << " at " << start;
        if (i + 1 < notes.size() && std::get<0> (notes[i + 1]) == channel && std::get<1> (notes[i + 1]) == key)
        {
            EXPECT_LE (end, std::get<2> (notes[i + 1])) << "channel " << channel << " key " << key << " at " << start;
        }
    }
}
} // namespace

TEST_F (EveryOutput, EveryAttackOfASongThatStrikesKeysAgainIsInEveryOutput)
{
    // Hats, bass and piano struck again while they sound, in one track and in named tracks,
    // as they are and an octave up: each attack (tick, channel, key) reaches every output,
    // and the drum mapping editor's file keeps them with the open hat mapped onto the pedal.
    for (const bool oneTrack : {true, false})
        for (const int octave : {0, 1})
        {
            SCOPED_TRACE (juce::String (oneTrack ? "one track" : "named tracks") + ", octave " + juce::String (octave));
            const auto source = write (oneTrack ? "karaoke.mid" : "tracks.mid", BandSong::restriking (oneTrack));
            const auto expected = BandSong::shifted (BandSong::attacks (source), 12 * octave);
            OutputTransforms::Settings s;
            s.transposition = 12 * octave;

            const auto out = outputsOf (source, s, false);
            for (const auto& [name, notes] : {std::pair ("played", &out.played), std::pair ("table", &out.table),
                                              std::pair ("panel", &out.panel), std::pair ("plugin", &out.plugin)})
            {
                SCOPED_TRACE (name);
                EXPECT_EQ (attacksOf (*notes), expected);
                expectPlayable (*notes);
            }
        }

    const auto source = write ("karaoke.mid", BandSong::restriking (true));
    const auto editor = file ("editor.mid");
    ASSERT_EQ (DrumMappedFile::write (source, {{46, {44}}}, editor, {}, "editor"), editor);
    std::set<BandSong::Attack> mapped;
    for (auto [tick, channel, key] : BandSong::attacks (source))
        mapped.insert ({tick, channel, channel == BandSong::drumChannel && key == 46 ? 44 : key});
    EXPECT_EQ (BandSong::attacks (editor), mapped);
    expectPlayable (notesOf (editor));
}

TEST_F (EveryOutput, AChordFitCopyIsAsLongAsWhatPlays)
{
    // One bar of kit and bass against four bars of chords: playback fits the bar once and
    // loops it, so a copy tiled to the progression's length would hold other notes.
    juce::MidiMessageSequence kit, bass;
    for (int beat = 0; beat < 4; ++beat)
    {
        MidiFixtureKit::addNote (kit, 10, 36, beat * 480.0, 120);
        MidiFixtureKit::addNote (bass, 2, 61, beat * 480.0, 400);
    }
    const auto source = file ("bar.mid");
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {kit, bass}));

    OutputTransforms::Settings fit;
    fit.chordFitEnabled = true;
    fit.chordReference.chords = {MidiAlgorithms::ChordInfo{0, "Major", 0, 1920, {60, 64, 67}},
                                 MidiAlgorithms::ChordInfo{5, "Major", 1920, 3840, {65, 69, 72}},
                                 MidiAlgorithms::ChordInfo{7, "Major", 3840, 5760, {67, 71, 74}},
                                 MidiAlgorithms::ChordInfo{0, "Major", 5760, 7680, {60, 64, 67}}};
    fit.chordReference.progressionLengthTicks = 7680;
    fit.chordReference.barLengthTicks = 1920;

    const auto out = outputsOf (source, fit, false);
    EXPECT_EQ (out.played.size(), 8u);
    EXPECT_EQ (out.table, out.played);
    EXPECT_EQ (out.panel, out.played);
    EXPECT_EQ (out.plugin, out.played);
    EXPECT_EQ (onChannel (out.table, 10), onChannel (notesOf (source), 10)) << "the drums are neither moved nor repeated";
}

TEST_F (EveryOutput, ADrumMappedOntoAnotherTracksDrumSoundsOnce)
{
    // A kit written one track per drum, kick mapped onto the snare: on beats 2 and 4 both
    // tracks strike 38 on channel 10.
    juce::MidiMessageSequence kicks, snares;
    for (int beat = 0; beat < 4; ++beat)
        MidiFixtureKit::addNote (kicks, 10, 36, beat * 480.0, 60);
    MidiFixtureKit::addNote (snares, 10, 38, 480, 120);
    MidiFixtureKit::addNote (snares, 10, 38, 1440, 120);
    const auto source = file ("split kit.mid");
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {kicks, snares}));

    OutputTransforms::Settings s;
    s.drumMap = {{36, {38}}};
    const auto out = outputsOf (source, s, false);
    EXPECT_EQ (out.played, (std::vector<Note>{{10, 38, 0, 60}, {10, 38, 480, 600}, {10, 38, 960, 1020}, {10, 38, 1440, 1560}}));
    EXPECT_EQ (out.table, out.played);
    EXPECT_EQ (out.panel, out.played);
    EXPECT_EQ (out.plugin, out.played);

    DrumMappedFile::Octaves read;
    const auto editor = file ("editor.mid");
    ASSERT_EQ (DrumMappedFile::write (source, s.drumMap, editor, read, "editor"), editor);
    EXPECT_EQ (notesOf (editor), out.played);
}

TEST_F (EveryOutput, ADrumLoopOnChannelOneIsNeitherKeyShiftedNorChordFitted)
{
    // Kick, snare and hats written on channel 1, classed as drums by the library: a scale
    // filter would drop the hats (42, 46) and a chord fit would turn the kit into chord tones.
    juce::MidiMessageSequence loop;
    for (int beat = 0; beat < 4; ++beat)
    {
        MidiFixtureKit::addNote (loop, 1, beat % 2 == 0 ? 36 : 38, beat * 480.0, 120);
        MidiFixtureKit::addNote (loop, 1, beat == 3 ? 46 : 42, beat * 480.0 + 240, 60);
    }
    const auto source = file ("loop.mid");
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {loop}));
    const auto original = notesOf (source);

    auto filter = quantiseToCMajor ("filter");
    auto transpose = quantiseToCMajor ("keep");
    transpose.algorithm = "transpose";
    transpose.targetRoot = 5;
    auto fit = OutputTransforms::Settings();
    fit.chordFitEnabled = true;
    fit.chordReference = cMajorBar();
    auto mapped = quantiseToCMajor ("constrain");
    mapped.chordFitEnabled = true;
    mapped.chordReference = cMajorBar();
    mapped.drumMap = {{42, {44}}};
    auto hatsOnThePedal = original;
    for (auto& n : hatsOnThePedal)
        std::get<1> (n) = std::get<1> (n) == 42 ? 44 : std::get<1> (n);
    std::sort (hatsOnThePedal.begin(), hatsOnThePedal.end());

    const struct
    {
        const char* name;
        OutputTransforms::Settings settings;
        std::vector<Note> expected;
    } cases[] = {{"quantise, filter", filter, original},
                 {"transpose C to F", transpose, original},
                 {"chord fit", fit, original},
                 {"all with a mapping", mapped, hatsOnThePedal}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = outputsOf (source, c.settings, true);
        EXPECT_EQ (out.played, c.expected);
        EXPECT_EQ (out.table, c.expected);
        EXPECT_EQ (out.panel, c.expected);
        EXPECT_EQ (out.plugin, c.expected);
    }
}

TEST_F (EveryOutput, TheOctaveLeavesTheDrumsWhereTheyAre)
{
    // A kick an octave up is a tom: the row's octave moves every note but the drum
    // channel's, and none of a drum loop the library maps whole.
    const auto kit = write ("kit.mid", drumKit());
    const auto song = write ("song.mid", songWithoutDrums());
    const auto loop = write ("loop.mid", MusicFixtures::drumLoopOnChannelOne());
    const auto karaoke = file ("karaoke.mid");
    ASSERT_TRUE (MidiFixtureKit::writeFile (karaoke, MusicFixtures::formatZeroSong(), 0));

    const struct
    {
        juce::File source;
        bool classedAsDrums;
    } cases[] = {{kit, false}, {song, false}, {loop, true}, {karaoke, true}};

    for (const auto& c : cases)
        for (int octave : {1, -1})
        {
            SCOPED_TRACE (c.source.getFileName() + " " + juce::String (octave));
            const bool wholeFileDrums = c.source == loop;
            auto expected = notesOf (c.source);
            for (auto& n : expected)
                if (std::get<0> (n) != 10 && ! wholeFileDrums)
                    std::get<1> (n) += 12 * octave;
            std::sort (expected.begin(), expected.end());

            OutputTransforms::Settings s;
            s.transposition = 12 * octave;
            const auto out = outputsOf (c.source, s, c.classedAsDrums);
            EXPECT_EQ (out.played, expected);
            EXPECT_EQ (out.table, expected);
            EXPECT_EQ (out.panel, expected);
            EXPECT_EQ (out.plugin, expected);
        }
}

TEST_F (EveryOutput, AMelodyTheLibraryTakesForDrumsKeepsItsNotes)
{
    // A stale or false drum type on counterpoint: a map of D (38) onto E (40), folded by
    // octaves, must not turn every D of the melody into an E. A real loop on channel 1 is
    // still mapped whole.
    const auto fugue = write ("fugue.mid", MusicFixtures::fugueLine());
    const auto loop = write ("loop.mid", MusicFixtures::drumLoopOnChannelOne());
    OutputTransforms::Settings s;
    s.drumMap = {{38, {40}}};
    s.octaveEquivalence = true;
    s.transposition = 12;

    const auto melody = outputsOf (fugue, s, true);
    auto up = notesOf (fugue);
    for (auto& n : up)
        std::get<1> (n) += 12;
    EXPECT_EQ (melody.played, up);
    EXPECT_EQ (melody.table, up);
    EXPECT_EQ (melody.panel, up);
    EXPECT_EQ (melody.plugin, up);

    auto snaresOnE = notesOf (loop);
    for (auto& n : snaresOnE)
        std::get<1> (n) = std::get<1> (n) == 38 ? 40 : std::get<1> (n);
    std::sort (snaresOnE.begin(), snaresOnE.end());
    const auto kit = outputsOf (loop, s, true);
    EXPECT_EQ (kit.played, snaresOnE);
    EXPECT_EQ (kit.table, snaresOnE);
    EXPECT_EQ (kit.panel, snaresOnE);
    EXPECT_EQ (kit.plugin, snaresOnE);

    DrumMappedFile::Octaves read;
    read.folding = true;
    read.classedAsDrums = true;
    const auto editor = file ("editor.mid");
    ASSERT_EQ (DrumMappedFile::write (fugue, s.drumMap, editor, read, "editor"), editor);
    EXPECT_EQ (notesOf (editor), notesOf (fugue));

    // Piano chords struck short on low keys, as a kit strikes them, but three at a time: the
    // octave moves every note and the drum map none.
    const auto chords = write ("chords.mid", MusicFixtures::pianoChordsOnTheEighths());
    auto chordsUp = notesOf (chords);
    for (auto& n : chordsUp)
        std::get<1> (n) += 12;
    const auto piano = outputsOf (chords, s, true);
    EXPECT_EQ (piano.played, chordsUp);
    EXPECT_EQ (piano.table, chordsUp);
    EXPECT_EQ (piano.panel, chordsUp);
    EXPECT_EQ (piano.plugin, chordsUp);
    ASSERT_EQ (DrumMappedFile::write (chords, s.drumMap, editor, read, "editor"), editor);
    EXPECT_EQ (notesOf (editor), notesOf (chords));
}

TEST_F (EveryOutput, AKeysNoteOffAtTheTickOfItsNextNoteNeverEndsThatNote)
{
    // A C# whose note-off comes twice, the second in another track at the tick the C# is
    // struck again: the stray note-off ends nothing, and the new C# lasts to its own end, in
    // every output, whichever transform moves it.
    juce::MidiMessageSequence lead, echo;
    MidiFixtureKit::addNote (lead, 1, 61, 0, 240);
    MidiFixtureKit::addNote (lead, 1, 61, 480, 720);
    echo.addEvent (juce::MidiMessage::noteOff (1, 61).withTimeStamp (480));
    MidiFixtureKit::addNote (echo, 1, 64, 960, 240);
    const auto before = file ("echo-first.mid"), after = file ("echo-last.mid");
    ASSERT_TRUE (MidiFixtureKit::writeTracks (before, {echo, lead}));
    ASSERT_TRUE (MidiFixtureKit::writeTracks (after, {lead, echo}));

    auto transpose = quantiseToCMajor ("keep");
    transpose.algorithm = "transpose";
    transpose.targetRoot = 2;
    OutputTransforms::Settings octave;
    octave.transposition = 12;
    const struct
    {
        const char* name;
        OutputTransforms::Settings settings;
        int key;
    } cases[] = {{"constrain", quantiseToCMajor ("constrain"), 60}, {"transpose", transpose, 63}, {"octave", octave, 73}};

    for (const auto& c : cases)
        for (const auto& source : {before, after})
        {
            SCOPED_TRACE (c.name + juce::String (" ") + source.getFileName());
            const auto out = outputsOf (source, c.settings, false);
            for (const auto& [name, notes] : {std::pair ("played", &out.played), std::pair ("table", &out.table),
                                              std::pair ("panel", &out.panel), std::pair ("plugin", &out.plugin)})
            {
                SCOPED_TRACE (name);
                expectPlayable (*notes);
                EXPECT_NE (std::find (notes->begin(), notes->end(), Note (1, c.key, 480, 1200)), notes->end());
            }
        }
}
