/*
 * Checks the MIDI analysis from the single measures up to whole files: tempo, track metrics,
 * melodic score, the types given to tracks and files, and the fingerprint. Sequences are built
 * with addNote and wrapped by fileOf, which pairs each note-on with its note-off because note
 * lengths come from those pairs. The time unit differs: metrics, score and classification take
 * seconds, while the fingerprint takes ticks. A fingerprint also needs the key text, since its
 * chord degrees count from the key's root.
 */
#include "midi/MidiAnalyzer.h"

#include "MidiTestFiles.h"
#include "MusicFixtures.h"

#include <gtest/gtest.h>

using namespace MidiTestFiles;

namespace
{
// 16 identical short notes at one velocity: a repeating pattern (low, so not melody-like).
juce::MidiMessageSequence repeatedNotes (int channel = 1, int pitch = 40)
{
    juce::MidiMessageSequence s;
    for (int i = 0; i < 16; ++i)
        addNote (s, channel, pitch, i * 0.25, 0.1);
    return s;
}

// Four low notes, each ending half a second before the next, so the line has one voice and cannot
// pass for a chord.
juce::MidiMessageSequence bassLine()
{
    juce::MidiMessageSequence s;
    const int pitches[]{36, 36, 43, 41};
    for (int i = 0; i < 4; ++i)
        addNote (s, 2, pitches[i], i * 1.0, 0.5);
    return s;
}

juce::MidiFile fileOf (std::initializer_list<juce::MidiMessageSequence> tracks)
{
    juce::MidiFile midi;
    // At 480 ticks to the quarter a bar of four beats has 1920 ticks, which the fingerprint tests
    // count on.
    midi.setTicksPerQuarterNote (480);
    for (auto t : tracks)
    {
        t.updateMatchedPairs();
        midi.addTrack (t);
    }
    return midi;
}

juce::MidiMessageSequence tempoTrack (std::initializer_list<int> micros)
{
    juce::MidiMessageSequence s;
    double t = 0;
    for (auto us : micros)
        s.addEvent (juce::MidiMessage::tempoMetaEvent (us).withTimeStamp (t++));
    return s;
}
} // namespace

TEST (MidiAnalyzer, TempoFromFirstTrackWithinRange)
{
    // BPM is 60000000 divided by the microseconds per quarter. 150000 would be 400 BPM and is
    // passed over for the 600000 that follows, as is 0 for 1000000. Without a usable tempo in the
    // first track the answer is 120, even where a later track holds 1000000, or 60 BPM.
    EXPECT_DOUBLE_EQ (MidiAnalyzer::getTempoFromFile (fileOf ({tempoTrack ({500000})})), 120.0);
    EXPECT_DOUBLE_EQ (MidiAnalyzer::getTempoFromFile (fileOf ({tempoTrack ({2000000})})), 30.0);
    EXPECT_DOUBLE_EQ (MidiAnalyzer::getTempoFromFile (fileOf ({tempoTrack ({150000, 600000})})), 100.0);
    EXPECT_DOUBLE_EQ (MidiAnalyzer::getTempoFromFile (fileOf ({tempoTrack ({0, 1000000})})), 60.0);
    EXPECT_DOUBLE_EQ (MidiAnalyzer::getTempoFromFile (fileOf ({{}, tempoTrack ({1000000})})), 120.0);
    EXPECT_DOUBLE_EQ (MidiAnalyzer::getTempoFromFile (juce::MidiFile()), 120.0);
}

TEST (MidiAnalyzer, SequenceMetrics)
{
    juce::MidiMessageSequence s;
    addNote (s, 1, 60, 0.0, 4.0);
    addNote (s, 1, 64, 0.0, 4.0);
    addNote (s, 1, 67, 0.0, 4.0);
    s.updateMatchedPairs();

    // polyphonySum adds up the voices over time, 3 notes for 4 seconds, and soundingTime counts
    // that stretch once, so their ratio gives an average of 3 voices.
    const auto m = MidiAnalyzer::analyzeMidiSequence (s, 120.0);
    EXPECT_EQ (m.noteCount, 3);
    EXPECT_EQ (m.minPitch, 60);
    EXPECT_EQ (m.maxPitch, 67);
    EXPECT_DOUBLE_EQ (m.polyphonySum, 12.0);
    EXPECT_DOUBLE_EQ (m.soundingTime, 4.0);
    EXPECT_DOUBLE_EQ (m.overlapTime, 4.0);
    EXPECT_DOUBLE_EQ (m.span, 4.0);
    EXPECT_DOUBLE_EQ (m.totalDuration, 24.0); // three notes of 8 beats at 120 BPM
    EXPECT_EQ (m.pitchIntervals, (std::vector<int>{4, 3}));
    EXPECT_TRUE (m.onsetIntervals.empty()); // intervals after a note-on at time 0 are not recorded
}

TEST (MidiAnalyzer, ClassifiesTracks)
{
    struct Case
    {
        const char* what;
        juce::MidiMessageSequence track;
        juce::StringArray expected;
    };

    juce::MidiMessageSequence chord;
    addNote (chord, 1, 60, 0.0, 4.0);
    addNote (chord, 1, 64, 0.0, 4.0);
    addNote (chord, 1, 67, 0.0, 4.0);

    juce::MidiMessageSequence drumChannelChord (chord);
    // Only the channel differs from the plain chord, so the case shows that channel 10 adds drums
    // and does not hide the chord.
    for (int i = 0; i < drumChannelChord.getNumEvents(); ++i)
        drumChannelChord.getEventPointer (i)->message.setChannel (10);

    const Case cases[]{
        {"repeated short notes", repeatedNotes(), {"drums"}},
        {"C-E-G block chord", chord, {"chord"}},
        {"chord on channel 10", drumChannelChord, {"drums", "chord"}},
        {"low bass line", bassLine(), {"bass"}},
    };

    for (const auto& c : cases)
    {
        auto track = c.track;
        track.updateMatchedPairs();
        auto metrics = MidiAnalyzer::analyzeMidiSequence (track, 120.0);
        metrics.melodicScore = MidiAnalyzer::calculateMelodicScore (&track, 120.0);
        EXPECT_EQ (MidiAnalyzer::classifyFromMetrics (metrics), c.expected) << c.what;
    }

    EXPECT_TRUE (MidiAnalyzer::classifyFromMetrics ({}).isEmpty());
}

TEST (MidiAnalyzer, SongNeedsThreeAnalysedTracksAndTwoTypes)
{
    // Three tracks with drums and bass make a song. The next two calls each miss one condition:
    // two types but only two tracks, then three tracks but only drums.
    EXPECT_EQ (MidiAnalyzer::analyzeMidiFile (fileOf ({repeatedNotes(), bassLine(), repeatedNotes (10, 38)})),
               "drums;bass;song");
    EXPECT_EQ (MidiAnalyzer::analyzeMidiFile (fileOf ({repeatedNotes(), bassLine()})), "drums;bass");
    EXPECT_EQ (MidiAnalyzer::analyzeMidiFile (fileOf ({repeatedNotes(), repeatedNotes (2, 42), repeatedNotes (3, 44)})),
               "drums");
    EXPECT_EQ (MidiAnalyzer::analyzeMidiFile (juce::MidiFile()), "");
}

TEST (MidiAnalyzer, DrumsComeFromAKitNotFromCounterpoint)
{
    // Fast counterpoint with a performer's velocities is no drum part, nor a piano's left
    // hand holding its fifths under a tune; a kit cut from a song and written on channel
    // 1 is one, and so is a song's drum channel.
    const struct
    {
        const char* what;
        juce::MidiFile file;
        bool drums;
    } cases[] = {
        {"two-voice fugue line", MusicFixtures::fugueLine(), false},
        {"drum loop on channel 1", MusicFixtures::drumLoopOnChannelOne(), true},
        {"drum loop on channel 3", MusicFixtures::drumLoopOnChannelOne (3), true},
        {"drum loop whose hits last to the next eighth", MusicFixtures::drumLoopOnChannelOne (1, 240), true},
        {"children's piano song, both hands on channel 1", MusicFixtures::childrensPianoSong(), false},
        {"piano chords struck short on the eighths, channel 1", MusicFixtures::pianoChordsOnTheEighths(), false},
        {"format-0 song with drums, bass and piano", MusicFixtures::formatZeroSong(), true},
    };
    for (const auto& c : cases)
    {
        auto midi = c.file;
        // The fixtures are in ticks while the analysis reads seconds; a copy is converted, as the
        // case itself is const.
        midi.convertTimestampTicksToSeconds();
        const auto types = juce::StringArray::fromTokens (MidiAnalyzer::analyzeMidiFile (midi), ";", "");
        EXPECT_EQ (types.contains ("drums"), c.drums) << c.what << ": " << types.joinIntoString (";");
    }
}

TEST (MidiAnalyzer, SingleNoteTracksAreClassifiedAsAWhole)
{
    juce::MidiMessageSequence a, b, c;
    addNote (a, 1, 60, 0.0, 4.0);
    addNote (b, 1, 64, 0.0, 4.0);
    addNote (c, 1, 67, 0.0, 4.0);
    // Each track alone has one note; together they form a chord, but never a song.
    EXPECT_EQ (MidiAnalyzer::analyzeMidiFile (fileOf ({a, b, c})), "");

    juce::MidiMessageSequence drum;
    addNote (drum, 10, 36, 0.0, 0.1);
    EXPECT_EQ (MidiAnalyzer::analyzeMidiFile (fileOf ({drum, b, c})), "drums");
}

TEST (MidiAnalyzer, MelodicScore)
{
    juce::MidiMessageSequence single;
    addNote (single, 1, 60, 0, 1);
    // A single note, a null sequence and a drum part score 0, so callers need not test for them
    // first.
    EXPECT_EQ (MidiAnalyzer::calculateMelodicScore (&single, 120.0), 0.0f);
    EXPECT_EQ (MidiAnalyzer::calculateMelodicScore (nullptr, 120.0), 0.0f);

    const auto drums = repeatedNotes (10);
    EXPECT_EQ (MidiAnalyzer::calculateMelodicScore (&drums, 120.0), 0.0f);

    juce::MidiMessageSequence melody;
    // Up the C major scale and then down by 5, 3 and 4 semitones, which gives five distinct
    // interval sizes. Half a second is one beat at 120 BPM, so the eleven note-ons span ten beats.
    const int pitches[]{60, 62, 64, 65, 67, 69, 71, 72, 67, 64, 60};
    for (int i = 0; i < 11; ++i)
        addNote (melody, 1, pitches[i], i * 0.5, 0.4);
    // density 11/10 beats: 1.0; register 1.0; one note per bucket: 1.0; distinct intervals >= 4: 0.6
    EXPECT_FLOAT_EQ (MidiAnalyzer::calculateMelodicScore (&melody, 120.0), 3.6f);
}

//==============================================================================
TEST (MidiAnalyzer, ParseKeyRoot)
{
    // -1 keeps unreadable text apart from 0, which is C. The letter must be a capital and the mode
    // must stand apart, so c major and Cm both fail. Of two keys the first is read.
    const std::pair<const char*, int> cases[]{
        {"C major", 0},
        {"C Major", 0},
        {"C", 0},
        {"C maj (A min)", 0},
        {"F# min", 6},
        {"Bb", 10},
        {"c major", -1},
        {"Cm", -1},
        {"", -1},
        {"hello", -1},
        {"-", -1},
    };

    for (const auto& [text, root] : cases)
        EXPECT_EQ (MidiAnalyzer::parseKeyRoot (text), root) << text;
}

namespace
{
// The notes of each inner list start together on a bar line, as one chord per bar, and last one
// beat unless told otherwise.
juce::MidiFile chordBarsFile (const std::vector<std::vector<int>>& bars, double noteLength = 480)
{
    juce::MidiMessageSequence s;
    for (size_t b = 0; b < bars.size(); ++b)
        for (auto p : bars[b])
            addNote (s, 1, p, 1920.0 * (double) b, noteLength);
    return fileOf ({s});
}
} // namespace

TEST (MidiAnalyzer, FingerprintChordDegreesAndArticulation)
{
    const auto fp = MidiAnalyzer::extractFingerprint (
        chordBarsFile ({{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67}}), "C maj");
    // The first degree is the distance from the key's root and later ones are steps up from the
    // chord before, modulo 12: C is 0, C to F is 5, F to G is 2, and G back to C is 0 - 7 + 12 =
    // 5.
    EXPECT_EQ (fp.chordDegrees, (std::vector<int8_t>{0, 5, 2, 5}));
    EXPECT_EQ (fp.chordCount, 4);
    // Notes one beat long score 255. The 240-tick chord below scores half of that, 127.5, cut to
    // 127.
    EXPECT_EQ (fp.articulationScore, 255);
    EXPECT_EQ (fp.melodyIntervals.size(), 11u);

    // C and F: root F (C lies a fifth above); C and D: no root.
    const auto fourth = MidiAnalyzer::extractFingerprint (chordBarsFile ({{60, 65}, {60, 62}}), "C");
    EXPECT_EQ (fourth.chordDegrees, (std::vector<int8_t>{5}));

    const auto half = MidiAnalyzer::extractFingerprint (chordBarsFile ({{60, 64, 67}}, 240), "C");
    EXPECT_EQ (half.articulationScore, 127);

    // Without a key, chords and articulation are skipped, and 128 is the value left when
    // articulation is not measured. The melody intervals need no key.
    for (const auto* key : {"-", ""})
    {
        const auto noKey = MidiAnalyzer::extractFingerprint (chordBarsFile ({{60, 64, 67}}), key);
        EXPECT_TRUE (noKey.chordDegrees.empty());
        EXPECT_EQ (noKey.articulationScore, 128);
        EXPECT_FALSE (noKey.melodyIntervals.empty());
    }
}

TEST (MidiAnalyzer, FingerprintOfUnusableFilesIsEmpty)
{
    juce::MidiMessageSequence one;
    addNote (one, 1, 60, 0, 480);
    const auto single = MidiAnalyzer::extractFingerprint (fileOf ({one}), "C");
    EXPECT_TRUE (single.melodyIntervals.empty() && single.rhythmOnsets.empty() && single.chordDegrees.empty());
    EXPECT_EQ (single.articulationScore, 128);

    EXPECT_TRUE (MidiAnalyzer::extractFingerprint (juce::MidiFile(), "C").melodyIntervals.empty());

    // Pure drums keep their melody and rhythm fields but get no chords or articulation.
    juce::MidiMessageSequence drums;
    for (int i = 0; i < 8; ++i)
        addNote (drums, 10, i % 2 ? 38 : 36, 480.0 * i, 60);
    const auto drumFp = MidiAnalyzer::extractFingerprint (fileOf ({drums}), "C maj");
    EXPECT_EQ (drumFp.melodyIntervals.size(), 7u);
    EXPECT_EQ (drumFp.rhythmOnsets.size(), 6u); // none after the note-on at tick 0
    EXPECT_TRUE (drumFp.chordDegrees.empty());
    EXPECT_EQ (drumFp.articulationScore, 128);
}

TEST (MidiAnalyzer, FingerprintRhythmOnsetsAreBeatsWhateverTheTempoAndResolution)
{
    struct Case
    {
        int ticksPerQuarter;
        double bpm;
    };
    for (const auto& c : {Case{480, 120.0}, Case{96, 90.0}, Case{960, 150.0}})
    {
        // Note-ons at 1, 1.5, 2.5 and 2.75 beats: the gaps are 0.5, 1 and 0.25 beats.
        juce::MidiMessageSequence s;
        s.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / c.bpm)));
        // Starts at beat 1 because a gap after a note-on at tick 0 is not recorded. Each note
        // lasts an eighth of a beat, shorter than the smallest gap, so none overlap.
        for (const double beat : {1.0, 1.5, 2.5, 2.75})
            addNote (s, 1, 60 + (int) (beat * 4), beat * c.ticksPerQuarter, c.ticksPerQuarter / 8.0);
        auto midi = fileOf ({s});
        // fileOf has set 480, so the case's resolution must be set afterwards; the timestamps
        // already count in it.
        midi.setTicksPerQuarterNote (c.ticksPerQuarter);

        const auto fp = MidiAnalyzer::extractFingerprint (midi, "C");
        ASSERT_EQ (fp.rhythmOnsets.size(), 3u) << c.ticksPerQuarter;
        EXPECT_FLOAT_EQ (fp.rhythmOnsets[0], 0.5f) << c.ticksPerQuarter << " at " << c.bpm;
        EXPECT_FLOAT_EQ (fp.rhythmOnsets[1], 1.0f) << c.ticksPerQuarter << " at " << c.bpm;
        EXPECT_FLOAT_EQ (fp.rhythmOnsets[2], 0.25f) << c.ticksPerQuarter << " at " << c.bpm;
        EXPECT_EQ (fp.version, LibraryFingerprint::currentVersion);
    }
}

TEST (MidiAnalyzer, FingerprintCountsSparseBarsWithoutHugeAllocation)
{
    juce::MidiMessageSequence s;
    addNote (s, 1, 60, 0, 480);
    addNote (s, 1, 64, 0, 480);
    addNote (s, 1, 67, 4.0e8, 480); // a stray note far away
    addNote (s, 1, 71, 4.0e8, 480);
    // 4.0e8 / 1920 puts the last two notes beyond bar 208000. The empty bars between add no degree
    // and must not each take up memory, so just two degrees come out.
    const auto fp = MidiAnalyzer::extractFingerprint (fileOf ({s}), "C");
    EXPECT_EQ (fp.chordDegrees.size(), 2u);
}

TEST (MidiAnalyzer, DataBytesAbove127FromDamagedFilesAreSafe)
{
    // A note-off whose "note" byte has its top bit set, as a damaged file can carry.
    const Bytes track{0x00, 0x90, 0x3c, 0x64, 0x00, 0x90, 0x40, 0x64, 0x10, 0x80, 0xc8, 0x00,
                      0x10, 0x80, 0x3c, 0x00, 0x00, 0xff, 0x2f, 0x00};
    Bytes bytes = header (0, 1, 480);
    append (bytes, chunk ("MTrk", track));

    // false means the stream does not copy the data, so bytes must outlive it.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in, true));
    // Makes sure the reader kept the note byte 0xc8, or 200; if it were masked to 7 bits, the
    // check below would prove nothing.
    ASSERT_GT (midi.getTrack (0)->getEventPointer (2)->message.getNoteNumber(), 127);

    const auto fp = MidiAnalyzer::extractFingerprint (midi, "C");
    // Only the step from 60 to 64 remains; the damaged note-off adds no interval.
    EXPECT_EQ (fp.melodyIntervals, std::vector<int8_t>{4});
}
