/*
 * Checks how FileScannerService derives tempo, key and instrument names from file names and from
 * MIDI content built in memory. The helpers turn message lists into timed tracks and tracks into a
 * juce::MidiFile, which goes straight to the extraction methods, called without a scanner object.
 * The drum test also writes its files to bytes and reads them back as a CompactMidiFile, so both
 * forms must yield the same key. The tests share no state and can run in any order.
 */
#include "library/scanning/FileScannerService.h"
#include "midi/CompactMidiFile.h"
#include "midi/MidiFileReader.h"
#include "MusicFixtures.h"

#include <array>
#include <gtest/gtest.h>

namespace
{
juce::MidiFile fileWith (std::initializer_list<juce::MidiMessageSequence> tracks)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (auto& t : tracks)
        midi.addTrack (t);
    return midi;
}

// Puts the messages 10 ticks apart in list order, so the order of the arguments decides which
// event counts as first.
juce::MidiMessageSequence sequenceOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence s;
    double t = 0;
    // Copied because the elements of an initializer_list are const and setTimeStamp changes the
    // message.
    for (auto m : messages)
    {
        m.setTimeStamp (t);
        s.addEvent (m);
        t += 10;
    }
    return s;
}

juce::MidiMessage tempoEvent (int microseconds)
{
    return juce::MidiMessage::tempoMetaEvent (microseconds);
}

juce::MidiMessage textMeta (int type, const juce::String& text)
{
    return juce::MidiMessage::textMetaEvent (type, text);
}
} // namespace

// A result of 0 means that no tempo was found. The number may touch the bpm word or stand one
// space before it, in lower or upper case, but an underscore between them breaks the match. Values
// out of range, such as 39 and 300, are refused rather than clamped, while 220 passes although
// tempo events stop at 200.
TEST (FileScannerMetadata, TempoFromTheBpmWordInTheName)
{
    struct Case
    {
        const char* name;
        int bpm;
    };
    // The number before a key needs text ahead of it, so "120_Am" gives 0. In the last row 300 is
    // refused, yet the search goes on to the number before the key and returns 128.
    const Case cases[] = {
        {"Drums 120 bpm.mid", 120},
        {"Drums_120bpm.mid", 120},
        {"120bpm_loop.mid", 120},
        {"bpm120.mid", 0},
        {"Loop 300 BPM.mid", 0},
        {"Slow 39bpm.mid", 0},
        {"Fast 220BPM.mid", 220},
        {"Loop_120_bpm.mid", 0},
        {"plain.mid", 0},
        // The number before the key written in the name.
        {"Bass_120_Am.mid", 120},
        {"120_Am.mid", 0},
        {"Bass_090_Am.mid", 0},
        {"Loop 300 BPM_128_Am.mid", 128},
    };

    for (const auto& c : cases)
        EXPECT_EQ (FileScannerService::extractTempoFromFilename (c.name), c.bpm) << c.name;
}

// The tempo is 60,000,000 divided by the microseconds per quarter note, held between 60 and 200.
// 1200000 is 50 BPM and becomes 60; 200000 is 300 BPM and becomes 200. Plain truncation would turn
// 923077 (64.999995) into 64, so values that close to a whole number must count as that number,
// while 64.998 is still cut to 64.
TEST (FileScannerMetadata, TempoOfTheFirstTempoEventIsClamped)
{
    struct Case
    {
        int microseconds;
        int bpm;
    };
    const Case cases[] = {{500000, 120}, {1200000, 60}, {200000, 200}, {600000, 100}, {0, 60},
                          // Whole tempos written in whole microseconds, a hair below the number.
                          {923077, 65},
                          {857143, 70},
                          {631579, 95},
                          {566038, 106},
                          {923076, 65},
                          // Real fractions are cut: 95.5 and 64.998 BPM.
                          {628272, 95},
                          {923105, 64}};

    for (const auto& c : cases)
    {
        // The second event is 240 BPM, which would clamp to 200, so reading the last event instead
        // of the first fails nearly every row.
        auto midi = fileWith ({sequenceOf ({tempoEvent (c.microseconds), tempoEvent (250000)})});
        EXPECT_EQ (FileScannerService::detectTempo (midi), c.bpm) << c.microseconds;
    }

    // Without a tempo event the result is 120.
    EXPECT_EQ (FileScannerService::detectTempo (fileWith ({sequenceOf ({juce::MidiMessage::noteOn (1, 60, 0.5f)})})),
               120);
}

TEST (FileScannerMetadata, KrumhanslKesslerScoring)
{
    struct Case
    {
        std::array<float, 12> weights;
        const char* key;
    };
    // Index 0 is C and each step is a semitone, so the single weight at index 9 is an A. The flat
    // row scores the same for each tonic and must give an empty key, as must the row without
    // weights.
    const Case cases[] = {
        {{0.35f, 0.02f, 0.15f, 0.02f, 0.20f, 0.10f, 0.02f, 0.25f, 0.02f, 0.08f, 0.02f, 0.05f}, "C major"},
        {{0.30f, 0.02f, 0.10f, 0.02f, 0.25f, 0.08f, 0.02f, 0.15f, 0.02f, 0.35f, 0.02f, 0.05f}, "A minor"},
        {{0.10f, 0.02f, 0.20f, 0.02f, 0.15f, 0.02f, 0.25f, 0.35f, 0.02f, 0.10f, 0.02f, 0.15f}, "G major"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0, 0}, "A major"}, // 6.35 beats 6.33
        {{0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f}, ""},
        {{}, ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (FileScannerService::detectKeyUsingTemperley (c.weights), juce::String (c.key));
}

// The spelling tells which source was used: keys found from notes end in "major" or "minor", those
// read from a signature in "maj" or "min".
TEST (FileScannerMetadata, KeyComesFromNotesBeforeTheKeySignature)
{
    auto signature = [] (int sharps, bool minor) { return juce::MidiMessage::keySignatureMetaEvent (sharps, minor); };

    // The signature says C minor, but one sounding G is enough to override it.
    auto withNotes = fileWith ({sequenceOf ({signature (-3, true), juce::MidiMessage::noteOn (1, 67, 0.8f)})});
    EXPECT_EQ (FileScannerService::detectKey (withNotes), "G major");

    EXPECT_EQ (FileScannerService::detectKey (fileWith ({sequenceOf ({signature (-3, true)})})), "C min");
    EXPECT_EQ (FileScannerService::detectKey (fileWith ({sequenceOf ({signature (2, false)})})), "D maj");
    EXPECT_EQ (FileScannerService::detectKey (fileWith ({sequenceOf ({signature (-7, false)})})), "Cb maj");
    // A note-on with velocity 0 is a note-off, so this file has no notes to count and no signature
    // to fall back on.
    EXPECT_EQ (FileScannerService::detectKey (fileWith ({sequenceOf ({juce::MidiMessage::noteOn (1, 60, 0.0f)})})), "");

    // An out-of-range signature ends the search even when a valid one follows.
    const juce::uint8 bad[] = {0xff, 0x59, 0x02, 0x09, 0x00};
    auto broken = fileWith ({sequenceOf ({juce::MidiMessage (bad, 5), signature (1, false)})});
    EXPECT_EQ (FileScannerService::extractKeySignatureFromMidi (broken), "");
}

TEST (FileScannerMetadata, KeyCountsPitchedNotesOnly)
{
    // Drum hits on channel 10 are no pitches: the busy closed hi-hat (42 = F#) of a song
    // in C major outnumbers every pitched note, and a long drum track ahead of the pitched
    // ones would use up the notes the histogram takes.
    juce::MidiMessageSequence longKit, aMinorLine, onlyDrums;
    // 500 hits on 42 and 1,000 on 46, enough to decide the key if the channel were ignored.
    for (int hit = 0; hit < 1500; ++hit)
        MidiFixtureKit::addNote (longKit, 10, hit % 3 == 0 ? 42 : 46, hit * 120.0, 60);
    for (int step = 0; step < 16; ++step)
        MidiFixtureKit::addNote (aMinorLine, 1, std::array<int, 8>{57, 60, 64, 69, 67, 64, 62, 60}[(size_t) (step % 8)],
                                 step * 240.0, 200);
    onlyDrums = longKit;
    // addEvent inserts by time, so the signature lands at tick 0 although it is added last. With
    // the drums left out of the count it is the only source of a key: two sharps, minor, hence "B
    // min".
    onlyDrums.addEvent (juce::MidiMessage::keySignatureMetaEvent (2, true), 0.0);

    const struct
    {
        const char* what;
        juce::MidiFile file;
        const char* key;
    } cases[] = {
        {"format 0, drums on channel 10", MusicFixtures::cMajorSongWithBusyHats (10), "C major"},
        {"1,500 hits in the first track", fileWith ({longKit, aMinorLine}), "A minor"},
        {"drums alone, with a key signature", fileWith ({onlyDrums}), "B min"},
        {"drums alone", fileWith ({longKit}), ""},
        // The same hits on a pitched channel are notes like any other.
        {"the kit on channel 3", MusicFixtures::cMajorSongWithBusyHats (3), "F# minor"},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (FileScannerService::detectKey (c.file), juce::String (c.key)) << c.what;

        // The same file is serialised and parsed again, so the detectKey overload for
        // CompactMidiFile is held to the same answers.
        juce::MemoryOutputStream out;
        // Format 0 can hold only one track, so files with more are written as format 1.
        ASSERT_TRUE (c.file.writeTo (out, c.file.getNumTracks() == 1 ? 0 : 1));
        CompactMidiFile compact;
        ASSERT_TRUE (MidiFileReader::read (out.getData(), out.getDataSize(), compact));
        EXPECT_EQ (FileScannerService::detectKey (compact), juce::String (c.key)) << c.what << " (the scan's reader)";
    }
}

TEST (FileScannerMetadata, InstrumentNamesAreFilteredAndListedOnce)
{
    // Generic names ("Track 1", "master"), the three-letter "Abc" and names made of digits are
    // dropped, as is "my song", which equals the file name passed below apart from case. Of the
    // two type 1 texts only the one with an instrument word, "warm pad here", is kept.
    auto named = sequenceOf ({textMeta (3, "Grand Piano"), textMeta (4, "Track 1"), textMeta (3, "master"),
                              textMeta (3, "Bass"), textMeta (3, "Abc"), textMeta (3, "12-34"), textMeta (3, "Ab-34"),
                              textMeta (1, "warm pad here"), textMeta (1, "just words"), textMeta (3, "1234 5"),
                              textMeta (3, "my song"), juce::MidiMessage::noteOn (1, 60, 0.8f)});
    // The repeated "Grand Piano" is not listed again, but "grand piano" is, because duplicates are
    // compared with case.
    auto second = sequenceOf (
        {textMeta (3, "Grand Piano"), textMeta (3, "grand piano"), juce::MidiMessage::noteOn (2, 62, 0.8f)});
    auto silent = sequenceOf ({textMeta (3, "Ignored Strings"), juce::MidiMessage::programChange (3, 0)});

    auto midi = fileWith ({named, second, silent});
    // The last argument holds the indices of the tracks with notes; track 2 is left out, so its
    // name "Ignored Strings" must not appear.
    const auto result = FileScannerService::extractInstrumentMetadata (midi, "My Song", {0, 1});
    EXPECT_EQ (result, "Grand Piano; Bass; Ab-34; warm pad here; grand piano; Acoustic Grand Piano");

    // With no note information every track is named.
    EXPECT_TRUE (FileScannerService::extractInstrumentMetadata (midi, "x", {}).contains ("Ignored Strings"));
}
