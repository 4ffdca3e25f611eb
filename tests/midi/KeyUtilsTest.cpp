/*
 * Checks the search for a musical key in a file name, and the helpers that shorten key names,
 * build display text and turn keys into root numbers from 0 for C to 11 for B. The name table
 * drives one test per entry, so a failure points at a single name. Display text puts the key from
 * the name first and the analysed key in brackets, and parseAllKeys reads that form back.
 */
#include "midi/KeyUtils.h"

#include <gtest/gtest.h>
#include <cctype>
#include <string>

namespace
{
// An empty expected text means no key is found; a root without a mode means that only a bare note
// name was found.
struct NameCase
{
    const char* name;
    const char* expected;
};

// Every example the key search must reproduce exactly, pass by pass.
const NameCase nameCases[]{
    {"Csharpminor_loop.mid", "C# minor"},
    {"CSHARPMINOR", "C# minor"},
    {"CSharpMinor", "C# minor"},
    {"c_sharp_minor", "C# minor"},
    {"csharpminor", "C# minor"},
    {"Fsharpm_arpeggio.mid", "F# minor"},
    {"BeatInDsharpminor120BPM.mid", "D# minor"},
    {"C sharp major.mid", "C# major"},
    {"Fsharp", "F# major"},
    {"F sharp.mid", "F"},
    {"Bbmajor_progression.mid", "Bb major"},
    {"GbmajorSymphony.mid", "Gb major"},
    {"AbMaj_theme.mid", "Ab major"},
    {"bb MAJ", "Bb major"},
    {"Cmaj_chords.mid", "C major"},
    {"C_major_key", "C major"},
    {"C majj", "C major"},
    {"D majar", "D major"},
    {"A minn", "A minor"},
    {"Amin_bass.mid", "A minor"},
    {"AminorBluesScale.mid", "A minor"},
    {"Cmin", "C minor"},
    {"Dmaj", "D major"},
    {"F#min", "F# minor"},
    {"c MAJOR", "C major"},
    {"F# MiNoR", "F# minor"},
    {"C#m_intro.mid", "C# minor"},
    {"D#m_melody.mid", "D# minor"},
    {"Bbm_verse.mid", "Bb minor"},
    {"Am_chord_progression", "A minor"},
    {"Dream_Synth_Em.mid", "E minor"},
    {"Sample_120bpm_Am.mid", "A minor"},
    {"Piano_Loop_Am_120bpm.mid", "A minor"},
    {"Dream_Sequence_Pad.mid", "A minor"},
    {"Ambient_Pad_C.mid", "C"},
    {"LysergicAcidDiethlyAmide_G#_TS.mid", "G#"},
    {"Ambient_Soundscape_01.mid", ""},
    {"Amide_Chemistry_Reaction.mid", ""},
    {"Bass_140BPM_Groove.mid", ""},
    {"majorC", ""},
    {"minorA", ""},
    {"Progression_Cmaj_to_Amin.mid", "C major"},
    {"Track_A_min_(G#_min)_128bpm.mid", "A minor"},
    {"Synth_Lead_(Dm).mid", "D minor"},
    {"c#", "C# major"},
    {"c#.mid", "C#"},
    {"A m", "A minor"},
    {"Am", "A minor"},
    {"Bb", "Bb major"},
    {"Bb.mid", "Bb"},
    {"Eb_Lead.mid", "Eb"},
    {"B flat.mid", "B"},
    {"Eflat.mid", ""},
    {"Bflat minor.mid", "Bb minor"},
    {"Take a Chance.mid", "A"},
    {"a-moll.mid", "A"},
    {"H-dur.mid", ""},
    {"Solo in Do.mid", ""},
    {"", ""},
};

class KeyFromFilename : public ::testing::TestWithParam<NameCase>
{};
} // namespace

// The form of the name decides how much is read: Bb alone is taken as a key and gives Bb major,
// but Bb.mid gives only the root. With two keys the first wins, as in
// Progression_Cmaj_to_Amin.mid. The am at the end of Dream gives A minor only when no clearer key
// is present, as Em is in Dream_Synth_Em.mid.
TEST_P (KeyFromFilename, FindsTheKeyOfTheName)
{
    const auto& c = GetParam();
    EXPECT_EQ (KeyDetector::getKeyFromFilename (c.name), juce::String (c.expected)) << c.name;
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores, and the index keeps names unique that would then be the same.
INSTANTIATE_TEST_SUITE_P (Names, KeyFromFilename, ::testing::ValuesIn (nameCases),
                          [] (const ::testing::TestParamInfo<NameCase>& info) {
                              std::string name = std::to_string (info.index) + "_";
                              // The cast is needed because isalnum is undefined for negative
                              // values, which a plain char can hold.
                              for (const char* c = info.param.name; *c != 0; ++c)
                                  name += std::isalnum ((unsigned char) *c) ? *c : '_';
                              return name;
                          });

TEST (KeyDetector, KeyInfoFieldsAndValidity)
{
    const auto info = KeyDetector::detectKeyFromFilename ("Bbm_verse.mid");
    EXPECT_TRUE (info.isValid);
    EXPECT_EQ (info.root, "B");
    EXPECT_EQ (info.accidental, "b");
    EXPECT_EQ (info.mode, "minor");

    const auto none = KeyDetector::detectKeyFromFilename ("");
    EXPECT_FALSE (none.isValid);
    EXPECT_TRUE (none.root.isEmpty() && none.accidental.isEmpty() && none.mode.isEmpty());
    EXPECT_EQ (none.getFullKeyName(), "");
}

TEST (KeyDetector, NormalizeAccidental)
{
    EXPECT_EQ (KeyDetector::normalizeAccidental ("Sharp"), "#");
    EXPECT_EQ (KeyDetector::normalizeAccidental ("FLAT"), "b");
    EXPECT_EQ (KeyDetector::normalizeAccidental ("#"), "#");
    EXPECT_EQ (KeyDetector::normalizeAccidental ("b"), "b");
    EXPECT_EQ (KeyDetector::normalizeAccidental ("x"), "");
    EXPECT_EQ (KeyDetector::normalizeAccidental (""), "");
}

TEST (KeyDisplayHelper, ShortenAndDisplayText)
{
    EXPECT_EQ (KeyDisplayHelper::shortenKey ("C# minor"), "C# min");
    EXPECT_EQ (KeyDisplayHelper::shortenKey ("Bb major"), "Bb maj");
    EXPECT_EQ (KeyDisplayHelper::shortenKey (""), "");

    // The analysed key is added only when it differs from the one in the name; a dash means
    // neither was found.
    EXPECT_EQ (KeyDisplayHelper::generateKeyDisplayText ("A minor", "Cmaj_chords.mid"), "C maj (A min)");
    EXPECT_EQ (KeyDisplayHelper::generateKeyDisplayText ("C major", "Cmaj_chords.mid"), "C maj");
    EXPECT_EQ (KeyDisplayHelper::generateKeyDisplayText ("", "Bass_140BPM_Groove.mid"), "-");
    EXPECT_EQ (KeyDisplayHelper::generateKeyDisplayText ("E minor", "Bass_140BPM_Groove.mid"), "E min");
    EXPECT_EQ (KeyDisplayHelper::generateKeyDisplayText ("", "Cmaj_chords.mid"), "C maj");
}

TEST (KeyDisplayHelper, ParseKeyToRootKnowsSharpsOnly)
{
    // Flat signs are not read, so Bb gives 11 like B, and text without a root gives 0, the same as
    // C.
    const std::pair<const char*, int> cases[]{
        {"C major", 0},
        {"A minor", 9},
        {"F# min", 6},
        {"Bb", 11},
        {"Eb", 4},
        {"", 0},
        {"X", 0},
        {"c#", 1},
        {"  g# ", 8},
        {"A#", 10},
        {"D#", 3},
        {"B", 11},
    };

    for (const auto& [text, root] : cases)
        EXPECT_EQ (KeyDisplayHelper::parseKeyToRoot (text), root) << text;
}

TEST (ParseAllKeys, NameKeyThenAnalysedKey)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<int, int>> expected;
    };

    // Each pair is a root and a mode: 0 for none, 1 for minor, 2 for major. A lone m is minor in
    // either case, so CM gives 1, while m7 is no mode and gives 0. A bracketed key counts only
    // after some text: (A min) alone gives nothing, but H maj (A min) gives A minor.
    const Case cases[]{
        {"C maj (A min)", {{0, 2}, {9, 1}}},
        {"-", {}},
        {"", {}},
        {"   ", {}},
        {"(A min)", {}},
        {"H maj (A min)", {{9, 1}}},
        {"CM", {{0, 1}}},
        {"Cm7", {{0, 0}}},
        {"A min", {{9, 1}}},
        {"F#m", {{6, 1}}},
        {"Bb", {{10, 0}}},
        {"Cb maj", {{11, 2}}},
        {"E# minor", {{5, 1}}},
    };

    for (const auto& c : cases)
    {
        const auto keys = parseAllKeys (c.text);
        // Stops here on a different count, since the loop indexes expected by the size of keys.
        ASSERT_EQ (keys.size(), c.expected.size()) << c.text;

        for (size_t i = 0; i < keys.size(); ++i)
        {
            EXPECT_EQ (keys[i].root, c.expected[i].first) << c.text;
            EXPECT_EQ (keys[i].mode, c.expected[i].second) << c.text;
        }
    }
}
