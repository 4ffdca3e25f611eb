/*
 * Parses each file of a fixture folder into two forms, the framework's and the compact one, and
 * requires equal results from the analyses that a scan uses. The checks on raw timestamps run
 * first, then both forms are converted to seconds for the remaining ones.
 */
#include "TestHelpers.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "library/scanning/FileScannerService.h"
#include "midi/MidiAnalyzer.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileUtils.h"

#include <gtest/gtest.h>

namespace
{
// Both forms of one file, filled together by readBoth.
struct Parsed
{
    juce::MidiFile full;
    CompactMidiFile compact;
};

// The bytes are loaded once and parsed twice, so a difference can come only from the parsed form.
// A failed load or either failed parse gives false.
bool readBoth (const juce::File& file, Parsed& parsed)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && MidiFileReader::read (bytes.getData(), bytes.getSize(), parsed.full) &&
           MidiFileReader::read (bytes.getData(), bytes.getSize(), parsed.compact);
}
} // namespace

// The scan analyses its files in the compact form; every analysis must give there what
// it gives for the framework's parsed file.
TEST (ScanAnalysisEquivalence, CompactFilesAnalyseAsParsedFilesDo)
{
    auto files = TestHelpers::fixture ("pop909").findChildFiles (juce::File::findFiles, false, "*.mid");
    // With no files found the loop would compare nothing and the test would pass.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        Parsed p;
        ASSERT_TRUE (readBoth (file, p));

        EXPECT_EQ (FileScannerService::detectTempo (p.compact), FileScannerService::detectTempo (p.full));
        // The key of the full form feeds both fingerprints below, so a wrong compact key fails in
        // its own check and does not spread.
        const auto key = FileScannerService::detectKey (p.full);
        EXPECT_EQ (FileScannerService::detectKey (p.compact), key);
        EXPECT_EQ (firstTimeSignatureText (p.compact), firstTimeSignatureText (p.full));

        // Runs once with no track chosen and once with track 1.
        for (const auto& tracks : {std::set<int>{}, std::set<int>{1}})
            EXPECT_EQ (FileScannerService::extractInstrumentMetadata (p.compact, "name", tracks),
                       FileScannerService::extractInstrumentMetadata (p.full, "name", tracks));

        const auto expected = MidiAnalyzer::extractFingerprint (p.full, key);
        const auto actual = MidiAnalyzer::extractFingerprint (p.compact, key);
        EXPECT_EQ (actual.melodyIntervals, expected.melodyIntervals);
        EXPECT_EQ (actual.rhythmOnsets, expected.rhythmOnsets);
        EXPECT_EQ (actual.chordDegrees, expected.chordDegrees);
        EXPECT_EQ (actual.chordCount, expected.chordCount);
        EXPECT_EQ (actual.articulationScore, expected.articulationScore);

        // The conversion changes both files in place, so whatever reads ticks has to come before
        // it.
        MidiFileReader::convertTimestampsToSeconds (p.full);
        MidiFileReader::convertTimestampsToSeconds (p.compact);
        EXPECT_EQ (MidiAnalyzer::analyzeMidiFile (p.compact), MidiAnalyzer::analyzeMidiFile (p.full));

        // Empty braces zero both results, so a field that is left unset compares equal.
        GalaxyFeatureExtractor::Features fromFull{}, fromCompact{};
        GalaxyFeatureExtractor::computeExtendedFeatures (p.full, fromFull);
        GalaxyFeatureExtractor::computeExtendedFeatures (p.compact, fromCompact);
        EXPECT_EQ (fromCompact, fromFull);
        EXPECT_EQ (GalaxyFeatureExtractor::computeSnippetOffset (p.compact),
                   GalaxyFeatureExtractor::computeSnippetOffset (p.full));
    }
}
