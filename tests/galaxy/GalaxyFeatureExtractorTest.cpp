/*
 * Pins the 58 numbers that describe a MIDI file, by index. Slots 0 to 23 come from the
 * fingerprint's melody, rhythm and chord lists, 24 to 33 from the stored file information, 34 to
 * 45 are a pitch-class histogram and 46 to 57 are measured on the notes. The first 34 need no file
 * access, so they survive a file that cannot be read; the rest, the quality and the snippet offset
 * depend on parsing it. Small files written to a scratch folder, or sequences built in memory,
 * supply the notes.
 */
#include "TestHelpers.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "midi/MidiTestFiles.h"

#include <gtest/gtest.h>

namespace
{
using Features = GalaxyFeatureExtractor::Features;

/** A type 1 file at 480 ticks per quarter note: a tempo track and one note track. */
juce::File writeMidi (const juce::File& file, const juce::MidiMessageSequence& notes, double bpm = 0.0)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo;
    // The meta event takes microseconds per quarter note: 120 BPM becomes 500000. With bpm at 0 no
    // tempo event is written, so the reader has to fall back on its default.
    if (bpm > 0.0)
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)).withTimeStamp (0));
    // The tempo track is closed even when it holds no tempo, since a track in a MIDI file must
    // finish with an end-of-track event.
    tempo.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (0));
    midi.addTrack (tempo);
    midi.addTrack (MidiTestFiles::endedTrack (notes));
    MidiFixtureKit::writeFile (file, midi);
    return file;
}

GalaxyFeatureExtractor::Result extract (const juce::File& file)
{
    return GalaxyFeatureExtractor::computeFromFile (file, {}, {});
}
} // namespace

TEST (GalaxyFeatureExtractorTest, FingerprintStatistics)
{
    SqliteDatabase::MidiFingerprint fp;
    // The five degrees hold four different values, and 12 is not folded onto 0: slot 18 is 4/12,
    // not 3/12, and the share of zeros in slot 21 is 2/5, not 3/5. The mean in slot 16 is 23/5,
    // scaled by 11.
    fp.chordDegrees = {0, 0, 4, 7, 12};
    fp.chordCount = 40;
    fp.melodyIntervals = {0, 0, 0};
    fp.rhythmOnsets = {0.25f, 0.25f, 2.0f, 1.0f};
    Features f{};
    GalaxyFeatureExtractor::computeFingerprintStats (fp, f);

    EXPECT_NEAR (f[18], 4.0 / 12.0, 1e-6);
    EXPECT_EQ (f[18], f[19]);
    EXPECT_NEAR (f[21], 0.4, 1e-6);
    EXPECT_NEAR (f[22], 0.2, 1e-6);
    EXPECT_NEAR (f[23], 0.2, 1e-6);
    EXPECT_FLOAT_EQ (f[20], 1.0f);
    EXPECT_NEAR (f[16], (23.0 / 5.0) / 11.0, 1e-6);

    // A melody that does not move gives 0.5 rather than 0 in slots 0, 2 and 3. The last entry is
    // the number of intervals, 3, over 200.
    const float melody[] = {0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 3.0f / 200.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (f[(size_t) i], melody[i], 1e-6) << i;

    // Rhythm: mean 0.875, population std sqrt(0.515625) = 0.71807.
    EXPECT_NEAR (f[8], 0.875 * 0.25, 1e-6);
    EXPECT_NEAR (f[9], 0.7180703 * 0.5, 1e-5);
    // The shortest onset gap, 0.25, and the longest, 2.0, are both scaled by 0.25, giving 0.0625
    // and 0.5.
    EXPECT_NEAR (f[10], 0.0625, 1e-6);
    EXPECT_NEAR (f[11], 0.5, 1e-6);
    EXPECT_NEAR (f[12], 0.5, 1e-6);
    EXPECT_NEAR (f[13], 0.25, 1e-6);
    EXPECT_NEAR (f[14], 1.0 - 0.7180703 / 0.875, 1e-5);

    SqliteDatabase::MidiFingerprint noDegrees;
    noDegrees.chordCount = 16;
    Features g{};
    // Filling with 9 shows which slots get written. Empty lists must clear 0 to 23 completely:
    // slot 0 is 0 here, not the 0.5 of a motionless melody, and a chord count of 16 without
    // degrees leaves the chord slots at 0 too.
    g.fill (9.0f);
    GalaxyFeatureExtractor::computeFingerprintStats (noDegrees, g);
    for (int i = 0; i <= 23; ++i)
        EXPECT_EQ (g[(size_t) i], 0.0f) << i;
    EXPECT_EQ (g[24], 9.0f); // nothing beyond 23 is written

    MidiFileInfo info;
    GalaxyFeatureExtractor::computeMetadataFeatures (info, noDegrees, g);
    // The chord count does count here: 16 gives 0.5, whether or not degrees are known.
    EXPECT_FLOAT_EQ (g[29], 0.5f);
}

TEST (GalaxyFeatureExtractorTest, MetadataFlags)
{
    struct Case
    {
        const char* types;
        bool inDrumFolder;
        float drums, bass, melody, chord;
    };
    // Types are separated by semicolons and several flags can be set at once. The drum folder sets
    // the drums flag on its own, next to whatever the classification says.
    const Case cases[] = {
        {"drums", false, 1, 0, 0, 0},
        {"bass;melody", false, 0, 1, 1, 0},
        {"chord", true, 1, 0, 0, 1},
        {"Drums", false, 0, 0, 0, 0}, // case-sensitive
    };
    for (const auto& c : cases)
    {
        MidiFileInfo info;
        info.midiClassification = c.types;
        info.inDrumFolder = c.inDrumFolder;
        // The numbers are the same for each case, so slots 24 to 28 must not change with the
        // classification.
        info.tempo = 300;
        info.noteCount = 250;
        info.trackCount = 4;
        info.duration = 16.0;
        SqliteDatabase::MidiFingerprint fp;
        fp.articulationScore = 255;
        Features f{};
        GalaxyFeatureExtractor::computeMetadataFeatures (info, fp, f);
        SCOPED_TRACE (c.types);
        EXPECT_EQ (f[30], c.drums);
        EXPECT_EQ (f[31], c.bass);
        EXPECT_EQ (f[32], c.melody);
        EXPECT_EQ (f[33], c.chord);
        EXPECT_FLOAT_EQ (f[24], 1.0f);
        EXPECT_FLOAT_EQ (f[25], 0.5f);
        EXPECT_FLOAT_EQ (f[26], 0.25f);
        EXPECT_FLOAT_EQ (f[27], 0.5f);
        EXPECT_FLOAT_EQ (f[28], 1.0f);
    }
}

TEST (GalaxyFeatureExtractorTest, TempoFeatureFollowsTheFileTempo)
{
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence notes;
    MidiTestFiles::addNote (notes, 1, 60, 0, 240);
    MidiTestFiles::addNote (notes, 1, 64, 480, 240);

    // The scale is logarithmic between 60 and 240 BPM: 120 is one of the two doublings and gives
    // 0.5, where a linear scale would give 0.33. A file without a tempo event counts as 120.
    const std::pair<double, float> cases[] = {{0.0, 0.5f}, {60.0, 0.0f}, {240.0, 1.0f}, {120.0, 0.5f}};
    for (const auto& [bpm, expected] : cases)
    {
        const auto result = extract (writeMidi (scratch / "t.mid", notes, bpm));
        EXPECT_EQ (result.quality, 1);
        EXPECT_NEAR (result.features[46], expected, 1e-5) << bpm;
    }
}

TEST (GalaxyFeatureExtractorTest, OneNoteAndDrumOnlyFiles)
{
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence one;
    MidiTestFiles::addNote (one, 1, 62, 960, 240);
    const auto single = extract (writeMidi (scratch / "one.mid", one));
    EXPECT_EQ (single.quality, 1);
    // Pitch class is the note number modulo 12: 62 gives 2, the third slot of the histogram.
    EXPECT_FLOAT_EQ (single.features[34 + 2], 1.0f);
    // One note is too few for the note measurements, so even the tempo slot 46 stays 0 instead of
    // the 0.5 for 120 BPM.
    for (int i = 46; i < 58; ++i)
        EXPECT_EQ (single.features[(size_t) i], 0.0f) << i;
    EXPECT_NEAR (single.snippetOffset, 1.0f, 1e-5); // 960 ticks at 120 BPM

    juce::MidiMessageSequence drums;
    for (int i = 0; i < 8; ++i)
        MidiTestFiles::addNote (drums, 10, i % 2 == 0 ? 36 : 38, i * 480.0, 60);
    const auto drumOnly = extract (writeMidi (scratch / "drums.mid", drums));
    // Channel 10 is the drum channel; its note numbers name instruments, so they stay out of the
    // pitch-class histogram.
    for (int i = 34; i < 46; ++i)
        EXPECT_EQ (drumOnly.features[(size_t) i], 0.0f) << i;
    // Slots that need pitched notes fall back to a neutral 0.5, but slot 57 falls back to 0.
    for (int i : {47, 50, 51, 52, 56})
        EXPECT_FLOAT_EQ (drumOnly.features[(size_t) i], 0.5f) << i;
    EXPECT_EQ (drumOnly.features[57], 0.0f);
    EXPECT_FLOAT_EQ (drumOnly.features[54], 1.0f);
    // Onsets every beat: bins 0, 4, ..., 28; 7 lag-one-beat pairs over 8 hits.
    EXPECT_NEAR (drumOnly.features[55], 7.0 / 8.0, 1e-6);
    // Every onset on a beat: 2 of 8 on a bar start, x 4 x 0.5 = 0.5; no off-beat sixteenths.
    EXPECT_NEAR (drumOnly.features[48], 0.5, 1e-6);
    EXPECT_EQ (drumOnly.features[49], 0.0f);
}

TEST (GalaxyFeatureExtractorTest, NotesOfOtherChannels)
{
    // Built in memory (times in seconds, 120 BPM: a beat is 0.5 s), since the file
    // reader pairs a repeated note-on with a note-off of its own.
    juce::MidiMessageSequence s;
    // This note-on has no note-off before the next one on the same pitch. It is dropped as a note,
    // which leaves three notes for the length shares, yet it still counts as an onset in the
    // histogram.
    s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90).withTimeStamp (0.0));
    s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90).withTimeStamp (0.5));
    s.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (0.55)); // one note of 0.1 beat from 0.5 s
    MidiTestFiles::addNote (s, 1, 67, 1.0, 1.0);                          // 2 beats, long
    MidiTestFiles::addNote (s, 1, 64, 2.0, 0.75);                         // exactly 1.5 beats: not long
    s.sort();
    juce::MidiFile midi;
    midi.addTrack (s);
    GalaxyFeatureExtractor::Features f{};
    GalaxyFeatureExtractor::computeExtendedFeatures (midi, f);

    EXPECT_NEAR (f[50], 1.0 / 3.0, 1e-6); // one of three below 0.18 beat
    EXPECT_NEAR (f[51], 1.0 / 3.0, 1e-6);
    EXPECT_NEAR (f[52], 1.0 / 3.0, 1e-6);
    EXPECT_NEAR (f[56], 1.0, 1e-6);
    // The mean step between successive notes, 60 to 67 and 67 to 64, as a fraction of an octave: 5
    // / 12.
    EXPECT_NEAR (f[57], (7.0 + 3.0) / 2.0 / 12.0, 1e-6);
    // The pitch-class histogram counts both note-ons of 60.
    EXPECT_NEAR (f[34], 0.5, 1e-6);
    EXPECT_NEAR (f[46], 0.5, 1e-6);
}

TEST (GalaxyFeatureExtractorTest, UnreadableFilesKeepTheQuickFeatures)
{
    TestHelpers::ScratchFolder scratch;
    SqliteDatabase::MidiFingerprint fp;
    fp.melodyIntervals = {2, -1, 5};
    fp.chordDegrees = {0, 5};
    MidiFileInfo info;
    info.tempo = 100;
    info.midiClassification = "bass";
    const auto quick = GalaxyFeatureExtractor::computeQuickVector (fp, info);

    const juce::File files[] = {scratch / "missing.mid",
                                MidiTestFiles::write (scratch / "garbage.mid", {'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'})};
    for (const auto& file : files)
    {
        const auto r = GalaxyFeatureExtractor::computeFromFile (file, fp, info);
        EXPECT_EQ (r.quality, -1) << file.getFileName();
        EXPECT_EQ (r.snippetOffset, 0.0f);
        // The boundary is 34: below it the result equals the quick vector, from there on it is
        // zero.
        for (int i = 0; i < 58; ++i)
            EXPECT_EQ (r.features[(size_t) i], i < 34 ? quick[(size_t) i] : 0.0f) << i;
    }
}

TEST (GalaxyFeatureExtractorTest, TrailingBytesAfterTheDeclaredTracks)
{
    TestHelpers::ScratchFolder scratch;
    using namespace MidiTestFiles;
    // A chunk header takes 8 bytes, so one extra byte is too short to be one, while 16 could be
    // read as a further chunk.
    for (int extra : {1, 16})
    {
        Bytes bytes = header (0, 1, 480);
        append (bytes, noteTrack (61));
        bytes.insert (bytes.end(), (size_t) extra, 0xAB);
        const auto r = extract (write (scratch / "tail.mid", bytes));
        EXPECT_EQ (r.quality, 1) << extra;
        EXPECT_FLOAT_EQ (r.features[34 + 1], 1.0f) << extra;
    }
}

TEST (GalaxyFeatureExtractorTest, ADivisionOfZeroReadsAsTheDefaultTicksAQuarter)
{
    TestHelpers::ScratchFolder scratch;
    using namespace MidiTestFiles;
    // Two tracks bring two pitches, because a lone note leaves slots 46 to 57 at zero and the
    // comparison would say little about timing.
    const auto notes = [] (int division) {
        Bytes bytes = header (1, 2, division);
        append (bytes, noteTrack (60));
        append (bytes, noteTrack (64));
        return bytes;
    };
    const auto zero = extract (write (scratch / "zero.mid", notes (0)));
    const auto ticks = extract (write (scratch / "ticks.mid", notes (480)));
    EXPECT_EQ (zero.quality, 1);
    EXPECT_EQ (zero.features, ticks.features);
    EXPECT_EQ (zero.snippetOffset, ticks.snippetOffset);
}

TEST (GalaxyFeatureExtractorTest, SnippetOffsetFindsTheDensestPassage)
{
    auto fileWithOnsets = [] (std::initializer_list<double> seconds) {
        juce::MidiMessageSequence s;
        for (auto t : seconds)
            MidiTestFiles::addNote (s, 1, 60, t, 0.05);
        juce::MidiFile midi;
        midi.addTrack (s);
        return midi;
    };
    // Three onsets starting at 0 s give 0.05, whereas a file without tracks gives exactly 0.
    EXPECT_NEAR (GalaxyFeatureExtractor::computeSnippetOffset (fileWithOnsets ({0.0, 0.1, 0.2})), 0.05f, 1e-6);
    EXPECT_EQ (GalaxyFeatureExtractor::computeSnippetOffset (juce::MidiFile()), 0.0f);
    // Sparse start, dense passage from 10 s.
    EXPECT_NEAR (GalaxyFeatureExtractor::computeSnippetOffset (fileWithOnsets ({0.0, 3.0, 10.0, 10.5, 11.0, 11.4, 20.0})), 10.0f, 1e-6);
}
