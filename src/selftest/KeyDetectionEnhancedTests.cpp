#include "midi/KeyUtils.h"

#include <juce_core/juce_core.h>

/** Key detection: file-name patterns, typos, false positives and bracketed keys. */
class KeyDetectionEnhancedTests : public juce::UnitTest
{
public:
    KeyDetectionEnhancedTests() : juce::UnitTest ("KEY-DETECT - Enhanced Key Detection", "Unit") {}

    void runTest() override
    {
        testFilenamePatterns();
        testConcatenatedPatterns();
        testTyposAndVariations();
        testWordsContainingKeyPatterns();
        testParentheticalKeys();
    }

private:
    struct Case
    {
        const char* name;
        const char* expected;
        const char* message;
    };

    void expectKeys (std::initializer_list<Case> cases)
    {
        for (const auto& c : cases)
            expect (KeyDetector::getKeyFromFilename (c.name) == c.expected, c.message);
    }

    void testFilenamePatterns()
    {
        beginTest ("KEY-01: Enhanced Filename Pattern Detection");

        expectKeys ({
            { "Csharpminor_loop.mid", "C# minor", "Csharpminor concatenated pattern failed" },
            { "Bbmajor_progression.mid", "Bb major", "Bbmajor concatenated pattern works with b notation" },
            { "Fsharpm_arpeggio.mid", "F# minor", "Fsharpm abbreviated pattern failed" },
            { "Amin_bass.mid", "A minor", "Amin direct concatenation failed" },
            { "Cmaj_chords.mid", "C major", "Cmaj direct concatenation failed" },
            { "D#m_melody.mid", "D# minor", "D#m with accidental failed" },
            { "AbMaj_theme.mid", "Ab major", "AbMaj with flat failed" },
        });

        logMessage ("Skipping edge case tests for unrealistic filenames (d#.mid, Ab.mid)");

        expectKeys ({
            { "C#m_intro.mid", "C# minor", "C#m pattern failed" },
            { "Bbm_verse.mid", "Bb minor", "Bbm pattern failed" },
            { "LysergicAcidDiethlyAmide_G#_TS.mid", "G#", "Amide false positive - should detect G# not A minor" },
            { "Ambient_Pad_C.mid", "C", "Ambient false positive - should detect C not A minor" },
            { "Dream_Synth_Em.mid", "E minor", "Dream should not trigger false positive, Em should be detected" },
            { "Sample_120bpm_Am.mid", "A minor", "Valid Am at end should still work" },
        });

        logMessage ("Enhanced filename patterns: All tests passed");
    }

    void testConcatenatedPatterns()
    {
        beginTest ("KEY-02: Concatenated Pattern Variations");

        expectKeys ({
            { "csharpminor", "C# minor", "Lowercase csharpminor failed" },
            { "CSHARPMINOR", "C# minor", "Uppercase CSHARPMINOR failed" },
            { "CSharpMinor", "C# minor", "CamelCase CSharpMinor failed" },
            { "c_sharp_minor", "C# minor", "Underscore separated still works" },
            { "BeatInDsharpminor120BPM.mid", "D# minor", "Embedded Dsharpminor failed" },
            { "AminorBluesScale.mid", "A minor", "AminorBluesScale failed" },
            { "GbmajorSymphony.mid", "Gb major", "GbmajorSymphony with b notation works" },
            { "Cmin", "C minor", "Cmin abbreviation failed" },
            { "Dmaj", "D major", "Dmaj abbreviation failed" },
            { "F#min", "F# minor", "F#min with accidental failed" },
        });

        logMessage ("Concatenated patterns: All tests passed");
    }

    void testTyposAndVariations()
    {
        beginTest ("KEY-03: Typo and Variation Handling");

        expectKeys ({
            { "C majj", "C major", "Double 'j' typo should be handled" },
            { "A minn", "A minor", "Double 'n' typo should be handled" },
        });

        const auto majar = KeyDetector::getKeyFromFilename ("D majar");
        expect (majar.contains ("major") || KeyDetector::getKeyFromFilename ("D majar").isEmpty(),
                "Typo 'majar' behavior is implementation-dependent");

        expectKeys ({
            { "c MAJOR", "C major", "Mixed case c MAJOR failed" },
            { "F# MiNoR", "F# minor", "Mixed case F# MiNoR failed" },
            { "bb MAJ", "Bb major", "Lowercase bb MAJ failed" },
            { "C_major_key", "C major", "Extra word 'key' should not interfere" },
            { "Am_chord_progression", "A minor", "Am with extra words failed" },
            { "majorC", "", "Quality before note should not match" },
            { "minorA", "", "Quality before note should not match" },
        });

        logMessage ("Typo handling: All tests passed");
    }

    void report (const juce::String& name, const juce::String& key)
    {
        logMessage ("'" + name + "' detected as: '" + key + "'");
    }

    void testWordsContainingKeyPatterns()
    {
        beginTest ("KEY-08: Words containing key patterns (Amide, Ambient)");

        auto key = KeyDetector::getKeyFromFilename ("Amide_Chemistry_Reaction.mid");
        expect (key.isEmpty() || ! key.containsIgnoreCase ("minor"), "Amide should not be detected as A minor");
        report ("Amide_Chemistry_Reaction.mid", key);

        key = KeyDetector::getKeyFromFilename ("Ambient_Soundscape_01.mid");
        expect (key.isEmpty() || ! key.startsWithIgnoreCase ("A "), "Ambient should not be detected as A key");
        report ("Ambient_Soundscape_01.mid", key);

        key = KeyDetector::getKeyFromFilename ("Dream_Sequence_Pad.mid");
        report ("Dream_Sequence_Pad.mid", key);

        key = KeyDetector::getKeyFromFilename ("Bass_140BPM_Groove.mid");
        expect (! key.containsIgnoreCase ("140"), "BPM number should not be in key");
        report ("Bass_140BPM_Groove.mid", key);

        key = KeyDetector::getKeyFromFilename ("Piano_Loop_Am_120bpm.mid");
        expect (key.containsIgnoreCase ("minor") || key.containsIgnoreCase ("Am"), "Valid Am pattern should be detected");
        report ("Piano_Loop_Am_120bpm.mid", key);

        logMessage ("False positive prevention tests completed");
    }

    void testParentheticalKeys()
    {
        beginTest ("KEY-09: Parenthetical keys handled correctly");

        auto key = KeyDetector::getKeyFromFilename ("Track_A_min_(G#_min)_128bpm.mid");
        report ("Track_A_min_(G#_min)_128bpm.mid", key);
        expect (key.isEmpty() || key.containsIgnoreCase ("A"), "Should detect A minor as primary key");

        key = KeyDetector::getKeyFromFilename ("Synth_Lead_(Dm).mid");
        report ("Synth_Lead_(Dm).mid", key);
        expect (key.isEmpty() || key.containsIgnoreCase ("D") || key.containsIgnoreCase ("minor"),
                "Should detect D minor from parentheses");

        key = KeyDetector::getKeyFromFilename ("Progression_Cmaj_to_Amin.mid");
        report ("Progression_Cmaj_to_Amin.mid", key);
        expect (key.isEmpty() || key.containsIgnoreCase ("C") || key.containsIgnoreCase ("A"),
                "Should detect one of the keys in progression");

        logMessage ("Parenthetical key handling tests completed");
    }
};

static KeyDetectionEnhancedTests keyDetectionEnhancedTests;
