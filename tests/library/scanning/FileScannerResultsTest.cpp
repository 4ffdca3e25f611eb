/*
 * Guards the complete output of FileScannerService::analyzeFile against change. Fixture files and
 * two files generated in a scratch folder are analysed one after another by the same scanner, and
 * each result is flattened into one text line. That line is compared with the one stored for the
 * same file name. The stored text and the format produced by describe therefore have to change
 * together.
 */
#include "library/scanning/FileScannerService.h"
#include "library/ScannerTestFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

// The analysis of a fixed set of files must give the same row values whatever is
// done to make it faster. The expected lines were written by the analysis as it
// was before the scan was reworked for speed.

namespace
{
// The line has to begin with the file name followed by " |", since expectedFor finds its entry by
// that prefix.
juce::String describe (const MidiFileInfo& info)
{
    juce::StringArray melody, rhythm, chords;

    for (auto v : info.melodyIntervals)
        melody.add (juce::String ((int) v));

    // Nine significant digits tell any two different single-precision values apart, so even the
    // smallest drift in an onset shows up as a changed line.
    for (auto v : info.rhythmOnsets)
        rhythm.add (juce::String::formatted ("%.9g", (double) v));

    for (auto v : info.chordDegrees)
        chords.add (juce::String ((int) v));

    return info.fileName + " | tempo " + juce::String (info.tempo) + " | key " + info.key + " | duration " +
           juce::String (info.duration) + " | notes " + juce::String (info.noteCount) + " | tracks " +
           juce::String (info.trackCount) + " | instruments " + info.instruments + " | type " +
           info.midiClassification + " | melody " + melody.joinIntoString (",") + " | rhythm " +
           rhythm.joinIntoString (",") + " | chords " + chords.joinIntoString (",") + " | chordCount " +
           juce::String ((int) info.chordCount) + " | articulation " + juce::String ((int) info.articulationScore);
}

using juce::MidiMessage;

/** Tempo changes, a key signature, named and program-changed tracks, drums and chords. */
void writeTempoChanges (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);

    // The tempo goes from 120 BPM to 90 at quarter 8 and to 150 at quarter 16, so the duration
    // depends on following each change. The last chord release, at tick 15340, falls at about 15.7
    // s; with 120 BPM throughout it would be about 16.0 s.
    juce::MidiMessageSequence conductor;
    conductor.addEvent (MidiMessage::tempoMetaEvent (500000), 0);
    conductor.addEvent (MidiMessage::keySignatureMetaEvent (-2, true), 0);
    conductor.addEvent (MidiMessage::tempoMetaEvent (666667), 480 * 8);
    conductor.addEvent (MidiMessage::tempoMetaEvent (400000), 480 * 16);
    conductor.addEvent (MidiMessage::endOfTrack(), 480 * 16);
    midi.addTrack (conductor);

    juce::MidiMessageSequence lead;
    lead.addEvent (MidiMessage::textMetaEvent (3, "Lead Synth"), 0);
    lead.addEvent (MidiMessage::programChange (2, 81), 0);
    const int line[] = {67, 70, 72, 74, 75, 74, 72, 70, 79, 77, 75, 74, 72, 70, 67, 65};

    for (int i = 0; i < 40; ++i)
    {
        // Eighth notes of which every third is exactly on the grid and the others are 20 ticks
        // late, so the onsets are not all on even positions.
        const auto start = 240.0 * i + (i % 3 == 0 ? 0 : 20);
        lead.addEvent (MidiMessage::noteOn (2, line[i % 16], (juce::uint8) (60 + (i * 7) % 60)), start);
        lead.addEvent (MidiMessage::noteOff (2, line[i % 16]), start + 200);
    }

    lead.updateMatchedPairs();
    midi.addTrack (lead);

    juce::MidiMessageSequence chords;
    chords.addEvent (MidiMessage::textMetaEvent (1, "warm string pad"), 0);
    chords.addEvent (MidiMessage::programChange (3, 48), 0);
    const int roots[] = {58, 63, 65, 62, 58, 55, 63, 65};

    for (int bar = 0; bar < 8; ++bar)
        for (int step : {0, 3, 7, 10})
        {
            // Each bar of 1920 ticks holds a minor seventh chord: root 58 gives 58, 61, 65 and 68.
            // The release comes 20 ticks before the next bar, so a pitch shared by neighbouring
            // bars, such as 65 in bars 2 and 3 counted from 0, ends before it is struck again.
            const auto pitch = roots[bar] + step;
            chords.addEvent (MidiMessage::noteOn (3, pitch, (juce::uint8) 70), 1920.0 * bar);
            chords.addEvent (MidiMessage::noteOff (3, pitch), 1920.0 * bar + 1900);
        }

    chords.updateMatchedPairs();
    midi.addTrack (chords);

    juce::MidiMessageSequence drums;

    for (int i = 0; i < 64; ++i)
    {
        const auto pitch = i % 4 == 0 ? 36 : (i % 4 == 2 ? 38 : 42);
        drums.addEvent (MidiMessage::noteOn (10, pitch, (juce::uint8) (i % 4 == 0 ? 120 : 50)), 240.0 * i);
        drums.addEvent (MidiMessage::noteOff (10, pitch), 240.0 * i + 60);
    }

    // Links each note-on to its note-off, so it has to run after the last event has been added.
    drums.updateMatchedPairs();
    midi.addTrack (drums);

    // ASSERT_TRUE needs a function returning void and on failure leaves only this helper, not the
    // test that called it.
    ASSERT_TRUE (MidiFixtureKit::writeFile (file, midi, 1));
}

/** One track with several channels, note-ons of velocity 0 as note-offs, a note
    never released and a bass line; written as a type-0 file. */
void writeSingleTrack (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);

    juce::MidiMessageSequence all;
    all.addEvent (MidiMessage::tempoMetaEvent (750000), 0);
    all.addEvent (MidiMessage::programChange (1, 33), 0);
    const int bass[] = {40, 40, 43, 45, 40, 38, 36, 38};

    for (int i = 0; i < 32; ++i)
    {
        all.addEvent (MidiMessage::noteOn (1, bass[i % 8], (juce::uint8) 90), 96.0 * i);
        // Velocity 0 makes this the release of the note above, 80 ticks after its start.
        all.addEvent (MidiMessage::noteOn (1, bass[i % 8], (juce::uint8) 0), 96.0 * i + 80);
    }

    for (int i = 0; i < 12; ++i)
    {
        // Steps of 5 modulo 12 reach all twelve pitches from 72 to 83 once each, over the running
        // bass.
        all.addEvent (MidiMessage::noteOn (4, 72 + (i * 5) % 12, (juce::uint8) 100), 48.0 * i + 1000);
        all.addEvent (MidiMessage::noteOff (4, 72 + (i * 5) % 12), 48.0 * i + 1030);
    }

    // No release follows, so the reader has to cope with a note still open at the end of the
    // track, tick 3100.
    all.addEvent (MidiMessage::noteOn (5, 84, (juce::uint8) 64), 2000);
    all.addEvent (MidiMessage::tempoMetaEvent (300000), 1500);
    all.addEvent (MidiMessage::endOfTrack(), 3100);
    // The groups overlap in time and were not added in order (tick 2000 before 1500), while a MIDI
    // track stores each event as the distance from the one before.
    all.sort();
    midi.addTrack (all);

    // FileOutputStream continues at the end of an existing file, so an old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && midi.writeTo (out, 0));
}

juce::StringArray expectedLines()
{
    // A fixture that cannot be read loads as an empty string; the list is then empty and each
    // lookup reports a missing line.
    auto lines = juce::StringArray::fromLines (TestHelpers::fixture ("scanner/expected-analysis.txt").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

juce::String expectedFor (const juce::StringArray& lines, const juce::String& fileName)
{
    // Including " |" in the prefix stops a name from matching a longer one that starts the same
    // way.
    for (auto& line : lines)
        if (line.startsWith (fileName + " |"))
            return line;

    // This text cannot equal a line from describe, so a file without a stored entry fails and
    // names itself in the message.
    return "(no expected line for " + fileName + ")";
}
} // namespace

TEST (FileScannerResults, FixedFilesGiveTheStoredRowValues)
{
    TestHelpers::ScratchFolder folder;
    juce::Array<juce::File> files;

    for (auto name : {"001", "002", "003", "006", "042", "089", "100"})
        files.add (TestHelpers::fixture ("pop909/" + juce::String (name) + ".mid"));

    // The name says Eb minor while the signature written into the file is G minor, so the two
    // sources disagree.
    const auto tempoChanges = folder / "Tempo Changes Eb minor.mid";
    const auto singleTrack = folder / "single track bass.mid";
    writeTempoChanges (tempoChanges);
    writeSingleTrack (singleTrack);
    files.add (tempoChanges);
    files.add (singleTrack);

    const auto expected = expectedLines();
    juce::StringArray actual;
    FileScannerService scanner;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (file.existsAsFile());

        MidiFileInfo info;
        // A file that cannot be analysed ends the test here, before the lines are printed below.
        ASSERT_TRUE (scanner.analyzeFile (file, info));
        actual.add (describe (info));
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows all
        // differing files and still collects every line for printing.
        EXPECT_EQ (actual[actual.size() - 1], expectedFor (expected, file.getFileName()));
    }

    // Set to print the lines when the expected values are deliberately rewritten.
    if (juce::SystemStats::getEnvironmentVariable ("TESSARO_PRINT_SCAN_RESULTS", {}).isNotEmpty())
        std::printf ("%s\n", actual.joinIntoString ("\n").toRawUTF8());
}
