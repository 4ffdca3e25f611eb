/*
 * Checks the lookup of note and instrument names, the reading of mapping rows from CSV text, and
 * the turning of rows into a map from source note to target notes. The four cases share no state,
 * and the rows for the map are built by hand, so a parser failure does not spread to the map case.
 */
#include "drummap/DrumMappingFormat.h"

/** Names, CSV reading and the playback note map of drum mappings, in memory only. */
class DrumMappingTests : public juce::UnitTest
{
public:
    DrumMappingTests()
        : juce::UnitTest ("DRUM - Drum Mapping", "Unit") {}

    void runTest() override
    {
        beginTest ("DRUM-01: getGMNoteName returns correct note names");
        // Octaves are numbered so that 36 is C1: 36 / 12 = 3, less 2 gives 1. By the same count 42
        // is six semitones higher, F#1, and 49 = 48 + 1 is C#2.
        expect (DrumMappingFormat::noteName (36) == "C1", "36 should be C1 (kick)");
        expect (DrumMappingFormat::noteName (38) == "D1", "38 should be D1 (snare)");
        expect (DrumMappingFormat::noteName (42) == "F#1", "42 should be F#1 (hi-hat)");
        expect (DrumMappingFormat::noteName (46) == "A#1", "46 should be A#1 (open hi-hat)");
        expect (DrumMappingFormat::noteName (49) == "C#2", "49 should be C#2 (crash)");
        // 35 and 81 are the two ends of the General MIDI percussion range; here it is enough that
        // a name exists.
        expect (DrumMappingFormat::noteName (35).isNotEmpty(), "35 should have a name");
        expect (DrumMappingFormat::noteName (81).isNotEmpty(), "81 should have a name");
        logMessage ("GM note names verified");

        beginTest ("DRUM-02: getGMInstrumentName returns correct instrument names");
        expect (DrumMappingFormat::instrumentName (36) == "Bass Drum 1", "36 should be Bass Drum 1");
        expect (DrumMappingFormat::instrumentName (38) == "Acoustic Snare", "38 should be Acoustic Snare");
        expect (DrumMappingFormat::instrumentName (42) == "Closed Hi-Hat", "42 should be Closed Hi-Hat");
        expect (DrumMappingFormat::instrumentName (46) == "Open Hi-Hat", "46 should be Open Hi-Hat");
        expect (DrumMappingFormat::instrumentName (49) == "Crash Cymbal 1", "49 should be Crash Cymbal 1");
        // 0 and 127 lie outside 35..81, and for such notes the result is an empty string, not a
        // placeholder.
        expect (DrumMappingFormat::instrumentName (0).isEmpty(), "0 should be empty");
        expect (DrumMappingFormat::instrumentName (127).isEmpty(), "127 should be empty");
        logMessage ("GM instrument names verified");

        beginTest ("DRUM-03: parseCSV handles valid and invalid input");
        juce::StringArray errors;
        // The text has three lines but gives two rows, as the line with # is skipped. The comma at
        // the end of each row opens a seventh column, which is empty.
        const auto rows = DrumMappingParser::parseCSV ("# Tessaro Drum Mapping\n"
                                                       "36,C1,Bass Drum 1,36,C1,Bass Drum 1,\n"
                                                       "38,D1,Acoustic Snare,38,D1,Acoustic Snare,\n",
                                                       &errors);
        expect (rows.size() == 2, "Should parse 2 rows (7-column format)");
        // expect records a failure and carries on, so the size is tested again before the rows are
        // indexed.
        if (rows.size() >= 2)
        {
            expect (rows[0].sourceNote == 36, "First row source should be 36");
            expect (rows[1].sourceNote == 38, "Second row source should be 38");
        }
        // The error list is optional: null is passed here and in the next check.
        expect (DrumMappingParser::parseCSV ("", nullptr).isEmpty(), "Empty input should return 0 rows");
        expect (DrumMappingParser::parseCSV ("# Just a comment\n# Another comment", nullptr).isEmpty(),
                "Comment-only should return 0 rows");
        logMessage ("CSV parsing verified");

        beginTest ("DRUM-04: toPlaybackMap creates correct lookup");
        MappingRow first, second;
        first.sourceNote = 36;
        first.targetNote = 36;
        second.sourceNote = 38;
        // The target differs from the source in this row, so the check on 38 can tell a real
        // lookup from one that returns the source note.
        second.targetNote = 40;
        const auto map = DrumMappingParser::toPlaybackMap ({first, second});
        // Presence is worked out first, so that a missing key fails its check and at() is not
        // reached.
        const bool has36 = map.count (36) > 0, has38 = map.count (38) > 0;
        expect (has36, "36 should be in map");
        expect (has38, "38 should be in map");
        expect (has36 && map.at (36).size() == 1, "36 should have 1 target");
        expect (has36 && ! map.at (36).empty() && map.at (36)[0] == 36, "36 should map to 36");
        expect (has38 && map.at (38).size() == 1, "38 should have 1 target");
        expect (has38 && ! map.at (38).empty() && map.at (38)[0] == 40, "38 should map to 40");
        logMessage ("Playback map generation verified");
    }
};

static DrumMappingTests drumMappingTests;
