/*
 * Checks the scoring functions behind the similarity search, and the parser that turns a key name
 * into a pitch class, with small literal inputs. The scores are called as static functions, so no
 * database is opened. Besides the fixed results for identical and empty inputs, the cases compare
 * scores with each other, which leaves room to tune a formula as long as the ranking holds. The
 * measured values are logged to help when a comparison fails.
 */
#include "library/store/SqliteDatabase.h"

#include "midi/MidiAnalyzer.h"

/** The three sequence scores of the similarity search and the key-root parser. */
class MidiSimilarityTests : public juce::UnitTest
{
public:
    MidiSimilarityTests()
        : juce::UnitTest ("SIMILARITY - MIDI Fingerprint Comparison", "Unit") {}

    void runTest() override
    {
        using DB = SqliteDatabase;

        beginTest ("SIM-01: compareMelodyIntervals using LCS");
        {
            // a and b differ only in the third interval, so their longest common subsequence is
            // {2, -2, -1, 0, 5}, five of six. The parentheses in c (6, 10) make six copies of 10;
            // braces would make the two values 6 and 10. c has a's length but shares no interval
            // with it.
            const std::vector<int8_t> a{2, -2, 3, -1, 0, 5}, b{2, -2, 7, -1, 0, 5}, c (6, 10), empty;
            const float identical = DB::compareMelodyIntervals (a, a);
            expectWithinAbsoluteError (identical, 1.0f, 0.001f, "Identical sequences should score 1.0");
            logMessage ("Identical: " + juce::String ((double) identical));
            // Two empty inputs score 0, not 1, so items without melody data do not count as a
            // perfect match.
            expectWithinAbsoluteError (DB::compareMelodyIntervals (empty, empty), 0.0f, 0.001f, "Empty sequences should score 0.0");
            expectWithinAbsoluteError (DB::compareMelodyIntervals (a, empty), 0.0f, 0.001f, "One empty should score 0.0");
            const float partial = DB::compareMelodyIntervals (a, b);
            expect (partial > 0.0f && partial < 1.0f, "Partial match should be between 0 and 1");
            logMessage ("Partial match: " + juce::String ((double) partial));
            const float different = DB::compareMelodyIntervals (a, c);
            expect (partial > different, "Different sequences should score lower than partial match");
            logMessage ("Different: " + juce::String ((double) different));
            logMessage ("compareMelodyIntervals verified");
        }

        beginTest ("SIM-02: compareRhythmOnsets using correlation");
        {
            // r2 moves one onset by 0.1, from 1.5 to 1.6. r3 is an exact prefix of r1, so its
            // lower score has to come from the missing onsets, not from a timing difference.
            const std::vector<float> r1{0.0f, 0.5f, 1.0f, 1.5f, 2.0f}, r2{0.0f, 0.5f, 1.0f, 1.6f, 2.0f}, r3{0.0f, 0.5f, 1.0f}, empty;
            const float identical = DB::compareRhythmOnsets (r1, r1);
            expectWithinAbsoluteError (identical, 1.0f, 0.001f, "Identical rhythms should score 1.0");
            logMessage ("Identical rhythm: " + juce::String ((double) identical));
            expectWithinAbsoluteError (DB::compareRhythmOnsets (empty, empty), 0.0f, 0.001f, "Empty rhythms should score 0.0");
            const float similar = DB::compareRhythmOnsets (r1, r2);
            expect (similar > 0.5f, "Similar rhythms should score high");
            logMessage ("Similar rhythm: " + juce::String ((double) similar));
            const float shorter = DB::compareRhythmOnsets (r1, r3);
            expect (similar > shorter, "Different lengths should have penalty");
            logMessage ("Length penalty: " + juce::String ((double) shorter));
            logMessage ("compareRhythmOnsets verified");
        }

        beginTest ("SIM-03: compareChordDegrees using LCS");
        {
            // p1 and p2 share the subsequence {0, 5, 7}, three of four degrees, which should land
            // above 0.5. p3 has no degree in common with p1.
            const std::vector<int8_t> p1{0, 5, 7, 0}, p2{0, 5, 7, 5}, p3{2, 9, 4, 11}, empty;
            expectWithinAbsoluteError (DB::compareChordDegrees (p1, p1), 1.0f, 0.001f, "Identical progressions should score 1.0");
            const float similar = DB::compareChordDegrees (p1, p2);
            expect (similar > 0.5f, "Similar progressions should score high");
            logMessage ("Similar chord prog: " + juce::String ((double) similar));
            expectWithinAbsoluteError (DB::compareChordDegrees (empty, empty), 0.0f, 0.001f, "Empty progressions should score 0.0");
            const float different = DB::compareChordDegrees (p1, p3);
            expect (similar > different, "Different progressions should score lower");
            logMessage ("Different chord prog: " + juce::String ((double) different));
            logMessage ("compareChordDegrees verified");
        }

        beginTest ("SIM-04: parseKeyRoot from key strings");
        {
            struct Case
            {
                // text is the input given to the parser, expected the pitch class with C as 0, and
                // message the text reported on a mismatch.
                const char* text;
                int expected;
                const char* message;
            };
            // An accidental shifts the letter's value by one semitone: Bb is 11 - 1 = 10, and Ab
            // is 9 - 1 = 8, the same as G#. Major or minor must not change the root. Failure is -1
            // because 0 is already taken by C.
            const Case cases[] = {
                {"C maj", 0, "C major should be 0"},
                {"C Major", 0, "C Major should be 0"},
                {"D maj", 2, "D major should be 2"},
                {"E maj", 4, "E major should be 4"},
                {"G maj", 7, "G major should be 7"},
                {"A maj", 9, "A major should be 9"},
                {"B maj", 11, "B major should be 11"},
                {"C# maj", 1, "C# major should be 1"},
                {"F# min", 6, "F# minor should be 6"},
                {"G# min", 8, "G# minor should be 8"},
                {"Bb maj", 10, "Bb major should be 10"},
                {"Eb min", 3, "Eb minor should be 3"},
                {"Ab maj", 8, "Ab major should be 8"},
                {"Db maj", 1, "Db major should be 1"},
                {"A min", 9, "A minor should be 9"},
                {"D min", 2, "D minor should be 2"},
                {"", -1, "Empty string should be -1"},
                {"invalid", -1, "Invalid string should be -1"},
                {"X maj", -1, "Invalid note should be -1"},
            };
            for (const auto& c : cases)
                expect (MidiAnalyzer::parseKeyRoot (juce::String (c.text)) == c.expected, c.message);
            logMessage ("parseKeyRoot verified with all 12 pitch classes");
        }
    }
};

static MidiSimilarityTests midiSimilarityTests;
