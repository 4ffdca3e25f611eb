/*
 * Checks two conversions of key names: to the enharmonic spelling and to the root's pitch class.
 * The first is this class's own getEnharmonic, the second is KeyDisplayHelper::parseKeyToRoot.
 * Both sections run a table of plain note names and then try longer key texts and inputs without a
 * proper answer. The static instance at the end registers the test.
 */
#include "midi/KeyUtils.h"

#include <juce_core/juce_core.h>

/** Key-name utilities: enharmonic names and the root of a key text. */
class UtilityTests : public juce::UnitTest
{
public:
    UtilityTests()
        : juce::UnitTest ("UTIL - Utility Functions", "Unit") {}

    void runTest() override
    {
        beginTest ("UTIL-01: getEnharmonic returns correct equivalents");

        // The five black keys in both directions, so each sharp and its flat must map to one
        // another.
        const std::pair<const char*, const char*> enharmonics[]{
            {"C#", "Db"},
            {"D#", "Eb"},
            {"F#", "Gb"},
            {"G#", "Ab"},
            {"A#", "Bb"},
            {"Db", "C#"},
            {"Eb", "D#"},
            {"Gb", "F#"},
            {"Ab", "G#"},
            {"Bb", "A#"},
        };

        // One operand has to be a juce::String, as two character pointers cannot be joined with +.
        for (const auto& [note, expected] : enharmonics)
            expect (getEnharmonic (note) == expected, juce::String (note) + " should map to " + expected);

        expect (getEnharmonic ("C").isEmpty(), "C should have no enharmonic");
        expect (getEnharmonic ("D").isEmpty(), "D should have no enharmonic");
        expect (getEnharmonic ("E").isEmpty(), "E should have no enharmonic");
        expect (getEnharmonic ("C# maj") == "Db", "C# maj should map to Db");
        expect (getEnharmonic ("Eb min") == "D#", "Eb min should map to D#");
        logMessage ("Enharmonic mapping verified");

        beginTest ("UTIL-02: parseKeyToRoot converts key strings to pitch class");

        // Roots are semitones above C, from 0 to 11: F# is 6, one above F at 5.
        const std::pair<const char*, int> roots[]{
            {"C", 0},
            {"D", 2},
            {"E", 4},
            {"F", 5},
            {"G", 7},
            {"A", 9},
            {"B", 11},
            {"C#", 1},
            {"F#", 6},
            {"G#", 8},
            {"D#", 3},
            {"A#", 10},
        };

        for (const auto& [key, root] : roots)
            expect (KeyDisplayHelper::parseKeyToRoot (key) == root, juce::String (key) + " should be " + juce::String (root));

        logMessage ("Note: Flats not supported - use sharps instead");

        expect (KeyDisplayHelper::parseKeyToRoot ("C major") == 0, "C major should be 0");
        expect (KeyDisplayHelper::parseKeyToRoot ("A minor") == 9, "A minor should be 9");
        expect (KeyDisplayHelper::parseKeyToRoot ("F# min") == 6, "F# min should be 6");
        // An empty or unknown key gives the same 0 as C, so a caller cannot tell the fallback from
        // a real C by the result.
        expect (KeyDisplayHelper::parseKeyToRoot ("") == 0, "Empty defaults to C (0)");
        expect (KeyDisplayHelper::parseKeyToRoot ("X") == 0, "Invalid defaults to C (0)");
        logMessage ("parseKeyToRoot verified");
    }

    // Reduces the key to a letter and an accidental, then looks the letter up among the sharps or
    // the flats. "Eb min" becomes "Eb", which has the letter E and a flat and gives "D#". Letters
    // match in upper case only, and an empty text means that there is no equivalent.
    juce::String getEnharmonic (const juce::String& key) const
    {
        auto note = key.upToFirstOccurrenceOf (" ", false, false);

        // Drops a suffix written without a space: "C#m" becomes "C#".
        if (note.length() > 2)
            note = note.substring (0, 2);

        // An empty key or a bare letter such as "C" has no accidental and ends here, so the code
        // below can count on two characters.
        if (note.length() < 2)
            return {};

        const auto letter = note.substring (0, 1);

        if (note.endsWith ("#"))
        {
            if (letter == "C")
                return "Db";
            if (letter == "D")
                return "Eb";
            if (letter == "F")
                return "Gb";
            if (letter == "G")
                return "Ab";
            if (letter == "A")
                return "Bb";
            // Reached by E# and B#, for example, which have no entry among the sharps.
            return {};
        }

        if (note.endsWith ("b"))
        {
            if (letter == "D")
                return "C#";
            if (letter == "E")
                return "D#";
            if (letter == "G")
                return "F#";
            if (letter == "A")
                return "G#";
            if (letter == "B")
                return "A#";
        }

        // Reached by flats without an entry, such as Cb and Fb, and by two-character texts with no
        // accidental, such as "Am".
        return {};
    }
};

static UtilityTests utilityTests;
