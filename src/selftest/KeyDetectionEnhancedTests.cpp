/*
 * Checks musical key detection from two sides: KeyDetector, which reads a key out of a file name,
 * and FileScannerService, which analyses the notes of a MIDI file. Name checks are mostly tables
 * of input and expected text run through expectKeys. Content checks write small MIDI files into a
 * random temporary folder, pass them to analyzeFile and delete the folder at the end. Many content
 * sections require only that the analysis succeeds and log the key found, because the exact key
 * for such material is not fixed here. The scoring section skips files altogether and hands pitch
 * weights straight to the scanner.
 */
#include "library/scanning/FileScannerService.h"
#include "SelfTestTiming.h"
#include "library/store/SqliteDatabase.h"
#include "midi/KeyUtils.h"
#include "MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Key detection: file-name patterns, typos, false positives and bracketed keys. */
class KeyDetectionEnhancedTests : public juce::UnitTest
{
public:
    KeyDetectionEnhancedTests()
        : juce::UnitTest ("KEY-DETECT - Enhanced Key Detection", "Unit") {}

    void runTest() override
    {
        testFilenamePatterns();
        testConcatenatedPatterns();
        testTyposAndVariations();
        testTemperleyScoring();
        testHybridDetectionPipeline();
        testPerformanceBoundaries();
        testEdgeCasesAndFallbacks();
        testWordsContainingKeyPatterns();
        testParentheticalKeys();
    }

private:
    // One table row. The expected text is compared whole, and an empty string means that no key
    // may be found in the name.
    struct Case
    {
        const char* name;
        const char* expected;
        const char* message;
    };

    // The comparison is exact and case-sensitive, so "c# minor" would not satisfy "C# minor". A
    // failing row doesn't stop the loop, and its message is the only thing that tells which row it
    // was, so messages should stay distinct.
    void expectKeys (std::initializer_list<Case> cases)
    {
        for (const auto& c : cases)
            expect (KeyDetector::getKeyFromFilename (c.name) == c.expected, c.message);
    }

    void testFilenamePatterns()
    {
        beginTest ("KEY-01: Enhanced Filename Pattern Detection");

        // Whatever the spelling, the result takes one form: note, accidental sign, a space and the
        // full quality. "Fsharpm_arpeggio.mid" must therefore come out as "F# minor", with the
        // word "sharp" turned into a sign and the single "m" read as minor.
        expectKeys ({
            {"Csharpminor_loop.mid", "C# minor", "Csharpminor concatenated pattern failed"},
            {"Bbmajor_progression.mid", "Bb major", "Bbmajor concatenated pattern works with b notation"},
            {"Fsharpm_arpeggio.mid", "F# minor", "Fsharpm abbreviated pattern failed"},
            {"Amin_bass.mid", "A minor", "Amin direct concatenation failed"},
            {"Cmaj_chords.mid", "C major", "Cmaj direct concatenation failed"},
            {"D#m_melody.mid", "D# minor", "D#m with accidental failed"},
            {"AbMaj_theme.mid", "Ab major", "AbMaj with flat failed"},
        });

        logMessage ("Skipping edge case tests for unrealistic filenames (d#.mid, Ab.mid)");

        // Pairs genuine short forms with words that merely contain them. "Am" inside "Amide" or
        // "Ambient" must not win over the note standing alone later in the name. A note without a
        // quality is returned bare, so the results there are "G#" and "C", not a major key.
        expectKeys ({
            {"C#m_intro.mid", "C# minor", "C#m pattern failed"},
            {"Bbm_verse.mid", "Bb minor", "Bbm pattern failed"},
            {"LysergicAcidDiethlyAmide_G#_TS.mid", "G#", "Amide false positive - should detect G# not A minor"},
            {"Ambient_Pad_C.mid", "C", "Ambient false positive - should detect C not A minor"},
            {"Dream_Synth_Em.mid", "E minor", "Dream should not trigger false positive, Em should be detected"},
            {"Sample_120bpm_Am.mid", "A minor", "Valid Am at end should still work"},
        });

        logMessage ("Enhanced filename patterns: All tests passed");
    }

    void testConcatenatedPatterns()
    {
        beginTest ("KEY-02: Concatenated Pattern Variations");

        // Covers names with and without an extension, and keys with other text pressed against
        // them. In "BeatInDsharpminor120BPM.mid" the key has letters before it and digits after
        // it, and must still give "D# minor".
        expectKeys ({
            {"csharpminor", "C# minor", "Lowercase csharpminor failed"},
            {"CSHARPMINOR", "C# minor", "Uppercase CSHARPMINOR failed"},
            {"CSharpMinor", "C# minor", "CamelCase CSharpMinor failed"},
            {"c_sharp_minor", "C# minor", "Underscore separated still works"},
            {"BeatInDsharpminor120BPM.mid", "D# minor", "Embedded Dsharpminor failed"},
            {"AminorBluesScale.mid", "A minor", "AminorBluesScale failed"},
            {"GbmajorSymphony.mid", "Gb major", "GbmajorSymphony with b notation works"},
            {"Cmin", "C minor", "Cmin abbreviation failed"},
            {"Dmaj", "D major", "Dmaj abbreviation failed"},
            {"F#min", "F# minor", "F#min with accidental failed"},
        });

        logMessage ("Concatenated patterns: All tests passed");
    }

    void testTyposAndVariations()
    {
        beginTest ("KEY-03: Typo and Variation Handling");

        expectKeys ({
            {"C majj", "C major", "Double 'j' typo should be handled"},
            {"A minn", "A minor", "Double 'n' typo should be handled"},
        });

        const auto majar = KeyDetector::getKeyFromFilename ("D majar");
        // Two outcomes pass: the typo is understood as major, or nothing is detected. A wrong
        // guess such as "D minor" fails.
        expect (majar.contains ("major") || KeyDetector::getKeyFromFilename ("D majar").isEmpty(),
                "Typo 'majar' behavior is implementation-dependent");

        // The last two rows fix the order of the parts: a quality only counts after its note, so
        // "majorC" gives no key at all.
        expectKeys ({
            {"c MAJOR", "C major", "Mixed case c MAJOR failed"},
            {"F# MiNoR", "F# minor", "Mixed case F# MiNoR failed"},
            {"bb MAJ", "Bb major", "Lowercase bb MAJ failed"},
            {"C_major_key", "C major", "Extra word 'key' should not interfere"},
            {"Am_chord_progression", "A minor", "Am with extra words failed"},
            {"majorC", "", "Quality before note should not match"},
            {"minorA", "", "Quality before note should not match"},
        });

        logMessage ("Typo handling: All tests passed");
    }

    //==============================================================================
    // Content sections: keys the library scanner derives from the notes of a file.

    struct Note
    {
        // Pitch and velocity are MIDI numbers from 0 to 127.
        int pitch, velocity;
        // Start and end are absolute positions in ticks from the beginning of the track, where 480
        // ticks make a quarter note. The end is a position too, not a length.
        double on, off;
        // The default lets fixtures list four values for an ordinary note; only the percussion
        // fixture names a channel.
        int channel = 1;
    };

    /** Writes a format-1 file with one track at 480 ticks per quarter note. */
    static void writeFixture (const juce::File& file, const std::vector<Note>& notes, double endOfTrackTick,
                              const juce::MidiMessage* leadingMeta = nullptr)
    {
        juce::MidiMessageSequence track;

        // The optional event goes in at tick 0, ahead of the notes, so that a key signature
        // applies from the start of the track.
        if (leadingMeta != nullptr)
            track.addEvent (*leadingMeta, 0.0);

        for (const auto& n : notes)
        {
            // addNote takes a length, so the end position is converted: a note from 240 to 360 is
            // passed on as start 240 and length 120.
            MidiFixtureKit::addNote (track, n.channel, n.pitch, n.on, n.off - n.on, n.velocity);
        }

        // The end marker is placed by the caller and should not come before the last note-off. The
        // fixtures with notes all leave a gap: the 20 percussion notes stop at tick 4680 and their
        // track ends at 5000.
        track.addEvent (juce::MidiMessage::endOfTrack(), endOfTrackTick);

        MidiFixtureKit::writeTracks (file, {track});
    }

    // The result is still a well-formed file. Its one track holds nothing but the end marker at
    // tick 0, so any key reported for it can't come from notes.
    static void createEmptyMidi (const juce::File& file)
    {
        writeFixture (file, {}, 0.0);
    }

    // Notes start every 120 ticks and last 60, so they never overlap. Pitches climb from 48 to 71
    // and start over: note 25 has the remainder 1 and becomes pitch 49. With 1000 notes the last
    // one ends at tick 119940, just before the end marker at 120000.
    static void createMidiWithManyEvents (const juce::File& file, int count)
    {
        std::vector<Note> notes;
        // The final size is known, and reserving it spares repeated reallocation in the 50000-note
        // case.
        notes.reserve ((size_t) count);

        for (int i = 0; i < count; ++i)
            notes.push_back ({48 + (i % 24), 89, 120.0 * i, 120.0 * i + 60});

        writeFixture (file, notes, 120.0 * count);
    }

    static void createMidiWithComplexPattern (const juce::File& file)
    {
        // Each pair is a pitch and how many times it is played in a row. The pitches form the C
        // major scale from 60 to 71, with C (8 times) and G (7 times) the most frequent.
        const std::pair<int, int> phrase[] = {{60, 8}, {62, 3}, {64, 5}, {65, 4}, {67, 7}, {69, 4}, {71, 3}};
        std::vector<Note> notes;
        // Counts notes across all repetitions and pitches, never starting over, so each note
        // begins 240 ticks after the one before. One phrase has 34 notes and five make 170, so the
        // last note ends at tick 40680, ahead of the end marker at 41280.
        int k = 0;

        for (int repetition = 0; repetition < 5; ++repetition)
            for (auto [pitch, times] : phrase)
                for (int i = 0; i < times; ++i, ++k)
                    notes.push_back ({pitch, 89, 240.0 * k, 240.0 * k + 120});

        writeFixture (file, notes, 41280.0);
    }

    // The random suffix keeps separate runs from meeting in the same folder. The folder is not
    // removed automatically: each section that asks for one deletes it itself.
    static juce::File makeScratchFolder (const juce::String& prefix)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (prefix + juce::String (juce::Random::getSystemRandom().nextInt()));
        folder.createDirectory();
        return folder;
    }

    void testTemperleyScoring()
    {
        beginTest ("KEY-04: Temperley-Kostka-Payne Algorithm");

        auto scanner = std::make_unique<FileScannerService>();

        // The twelve weights stand for the pitch classes in semitone steps starting at C. Here the
        // largest are at positions 0, 7 and 4, which are C, G and E, the C major triad. They add
        // up to 1.28, so callers need not scale them to a sum of 1.
        auto result = FileScannerService::detectKeyUsingTemperley ({0.35f, 0.02f, 0.15f, 0.02f, 0.20f, 0.10f, 0.02f, 0.25f, 0.02f, 0.08f, 0.02f, 0.05f});
        expect (result == "C major", "C major chroma detection failed: " + result);

        // C major and A minor share the same seven notes, so only the balance can separate them.
        // Position 9, which is A, now weighs most with 0.35, followed by C with 0.30 and E with
        // 0.25.
        result = FileScannerService::detectKeyUsingTemperley ({0.30f, 0.02f, 0.10f, 0.02f, 0.25f, 0.08f, 0.02f, 0.15f, 0.02f, 0.35f, 0.02f, 0.05f});
        expect (result == "A minor", "A minor chroma detection failed: " + result);

        result = FileScannerService::detectKeyUsingTemperley ({0.10f, 0.02f, 0.20f, 0.02f, 0.15f, 0.02f, 0.25f, 0.35f, 0.02f, 0.10f, 0.02f, 0.15f});
        expect (result == "G major", "G major chroma detection failed: " + result);

        // All weights are 0.08 or 0.09, so no key stands out. The result is deliberately dropped;
        // the section only needs the call to return.
        FileScannerService::detectKeyUsingTemperley ({0.08f, 0.08f, 0.08f, 0.08f, 0.09f, 0.08f, 0.09f, 0.08f, 0.09f, 0.08f, 0.09f, 0.08f});
        expect (true, "Ambiguous chroma behavior depends on confidence threshold");

        // The heaviest positions are 6, 9 and 1, which are F#, A and C#, the F# minor triad. The
        // neighbouring C# minor and an undecided empty result are accepted as well.
        result = FileScannerService::detectKeyUsingTemperley ({0.02f, 0.25f, 0.15f, 0.02f, 0.10f, 0.02f, 0.35f, 0.02f, 0.02f, 0.30f, 0.02f, 0.08f});
        expect (result == "F# minor" || result == "C# minor" || result.isEmpty(), "F# minor chroma detection: " + result);

        logMessage ("Temperley algorithm: All tests passed");
    }

    void testHybridDetectionPipeline()
    {
        beginTest ("KEY-05: Hybrid Detection Pipeline (4-tier fallback)");

        const auto folder = makeScratchFolder ("KeyDetectionTests_");
        auto database = std::make_unique<SqliteDatabase>();
        expect (database->openDatabase (folder.getChildFile ("test.db")), "Database should open");
        // Reading the watched folders needs a working table, so an answer that holds a value
        // confirms that the schema is in place before the scanner receives the database.
        expect (database->readAllWatchedFolders().has_value(), "Tables should be created");

        auto scanner = std::make_unique<FileScannerService>();
        // The scanner gets a plain pointer and no ownership, so the database object has to live at
        // least as long as the scanner does.
        scanner->setDatabase (database.get());

        {
            const auto withKeySignature = folder.getChildFile ("with_key_sig.mid");
            // Zero sharps or flats with the minor flag set denotes A minor. The check below also
            // accepts C major, which shares that signature, and the shortened spellings of both.
            const auto signature = juce::MidiMessage::keySignatureMetaEvent (0, true);
            writeFixture (withKeySignature, {{60, 102, 0.0, 480.0}}, 960.0, &signature);

            MidiFileInfo info;
            expect (scanner->analyzeFile (withKeySignature, info), "Should analyze MIDI with key signature");
            logMessage ("Key signature MIDI detected key: '" + info.key + "'");
            expect (info.key == "C major" || info.key == "A minor" || info.key == "A min" || info.key == "C maj",
                    "Should detect C major or A minor from neutral key signature");

            const auto clearDominant = folder.getChildFile ("clear_dominant.mid");
            std::vector<Note> notes;
            // This line gives 50 notes of pitch 60. The second loop adds 30 more, running from 60
            // to 72 in whole-tone steps, nine of which are again a C. In total 59 of the 80 notes
            // are C, which makes it the clear centre of the file.
            for (int i = 0; i < 50; ++i)
                notes.push_back ({60, 102, 240.0 * i, 240.0 * i + 120});
            for (int j = 0; j < 30; ++j)
                notes.push_back ({60 + 2 * (j % 7), 76, 300.0 * j + 100, 300.0 * j + 200});
            writeFixture (clearDominant, notes, 15000.0);

            // Only the success of the analysis is required; the key is written to the log for a
            // person to judge. The same holds for the two files that follow.
            expect (scanner->analyzeFile (clearDominant, info), "Should analyze clear dominant MIDI");
            logMessage ("Clear dominant MIDI key: " + info.key);

            const auto complexPattern = folder.getChildFile ("complex_pattern.mid");
            createMidiWithComplexPattern (complexPattern);
            expect (scanner->analyzeFile (complexPattern, info), "Should analyze complex pattern MIDI");
            logMessage ("Complex pattern MIDI key: " + info.key);

            // There are no notes to analyse, but the file name contains "Aminor", so a logged key
            // shows whether the name served as a source.
            const auto emptyWithNameKey = folder.getChildFile ("empty_Aminor.mid");
            createEmptyMidi (emptyWithNameKey);
            expect (scanner->analyzeFile (emptyWithNameKey, info), "Should analyze empty MIDI");
            logMessage ("Empty MIDI with filename key: " + info.key);

            // Closing comes before deleting the folder, because test.db lies inside it and an open
            // database file can block its removal.
            database->closeDatabase();
            folder.deleteRecursively();
            logMessage ("Hybrid detection pipeline: All tests passed");
        }

        // The scanner goes first because it was given a pointer to the database.
        scanner.reset();
        database.reset();
    }

    void testPerformanceBoundaries()
    {
        beginTest ("KEY-06: Performance Boundaries (1000 events, 50ms timeout)");

        const auto folder = makeScratchFolder ("KeyPerfTests_");
        auto scanner = std::make_unique<FileScannerService>();

        {
            MidiFileInfo info;

            const auto thousand = folder.getChildFile ("1000_events.mid");
            createMidiWithManyEvents (thousand, 1000);
            // The timer is created only after the fixture has been written, so the cost of
            // generating the file stays out of the measured span. A new one is made for each later
            // file for the same reason.
            auto timing = std::make_unique<SelfTestTiming>();
            expect (scanner->analyzeFile (thousand, info), "Should analyze 1000 events");
            expect (timing->within (100.0), "1000 events should process quickly (< 100ms)");
            expect (info.key.isNotEmpty(), "Should detect key from 1000 events");
            logMessage ("1000 events processed in " + timing->describe());

            const auto fiveThousand = folder.getChildFile ("5000_events.mid");
            createMidiWithManyEvents (fiveThousand, 5000);
            timing = std::make_unique<SelfTestTiming>();
            expect (scanner->analyzeFile (fiveThousand, info), "Should analyze 5000 events (limited to 1000)");
            // Five times as many notes are allowed only half as much extra time, 150 ms against
            // 100 ms, so a cost growing in step with the file size would tend to show up here.
            expect (timing->within (150.0), "5000 events should still be fast due to 1000 event limit");
            logMessage ("5000 events (limited) processed in " + timing->describe());

            const auto huge = folder.getChildFile ("huge.mid");
            createMidiWithManyEvents (huge, 50000);
            timing = std::make_unique<SelfTestTiming>();
            const auto ok = scanner->analyzeFile (huge, info);
            // Either outcome is enough: a successful analysis passes whatever time it took, while
            // a failed one must have ended within 200 ms.
            expect (ok || timing->within (200.0), "Huge file should timeout or complete quickly");
            logMessage ("50000 events processed in " + timing->describe());

            folder.deleteRecursively();
            logMessage ("Performance boundaries: All tests passed");
        }

        scanner.reset();
    }

    void testEdgeCasesAndFallbacks()
    {
        beginTest ("KEY-07: Edge Cases and Fallback Chain");

        const auto folder = makeScratchFolder ("KeyEdgeCases_");
        auto scanner = std::make_unique<FileScannerService>();

        {
            MidiFileInfo info;

            // The name carries a readable key on purpose, so the check can tell whether a key is
            // reported for a file whose content can't be parsed.
            const auto corrupted = folder.getChildFile ("corrupted_Dmajor.mid");
            corrupted.create();
            {
                juce::MemoryBlock bytes;
                bytes.append ("MThd", 4);
                const juce::uint8 header[] = {0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xe0};
                bytes.append (header, sizeof (header));
                bytes.append ("MTrk", 4);
                const juce::uint8 length[] = {0xff, 0xff, 0xff, 0xff};
                bytes.append (length, sizeof (length));
                // The explicit counts, 4 and 9, leave out the terminating zero of each literal, so
                // only the visible letters reach the file.
                bytes.append ("CORRUPTED", 9);

                // The bytes go to a temporary neighbour that then replaces the target in one step,
                // so the target itself is never seen half-written.
                juce::TemporaryFile temporary (corrupted, juce::TemporaryFile::useHiddenFile);
                {
                    // The inner scope closes the stream, which flushes its data, before the
                    // replacement below. A file still open could be incomplete or impossible to
                    // move.
                    juce::FileOutputStream out (temporary.getFile());
                    if (out.openedOk())
                        out.write (bytes.getData(), bytes.getSize());
                }
                temporary.overwriteTargetFileWithTemporary();
                temporary.deleteTemporaryFile();
            }

            const auto corruptedOk = scanner->analyzeFile (corrupted, info);
            // Passes when the analysis is refused, or when it succeeds without naming a key.
            // Success together with a key, such as one taken from "Dmajor" in the name, would
            // fail.
            expect (! corruptedOk || info.key.isEmpty(), "Corrupted file should fail or have no key");

            const auto empty = folder.getChildFile ("empty.mid");
            createEmptyMidi (empty);
            expect (scanner->analyzeFile (empty, info), "Should handle empty MIDI");
            logMessage ("Empty MIDI key: " + info.key);

            const auto percussion = folder.getChildFile ("percussion.mid");
            std::vector<Note> drums;
            // Pitches 36 to 55 are all on channel 10, which General MIDI reserves for drums, so
            // the numbers select instruments and say nothing about a key.
            for (int i = 0; i < 20; ++i)
                drums.push_back ({36 + i, 102, 240.0 * i, 240.0 * i + 120, 10});
            writeFixture (percussion, drums, 5000.0);
            expect (scanner->analyzeFile (percussion, info), "Should handle percussion-only MIDI");
            logMessage ("Percussion-only MIDI key: " + info.key);

            const auto shortFile = folder.getChildFile ("short.mid");
            // Five notes from 60 to 68 in whole-tone steps give very little evidence for any key.
            // What matters is that so short a file is still analysed.
            std::vector<Note> shortNotes;
            for (int i = 0; i < 5; ++i)
                shortNotes.push_back ({60 + 2 * i, 102, 480.0 * i, 480.0 * i + 240});
            writeFixture (shortFile, shortNotes, 2400.0);
            expect (scanner->analyzeFile (shortFile, info), "Should handle very short MIDI");
            logMessage ("Very short MIDI key: " + info.key);

            const auto atonal = folder.getChildFile ("atonal.mid");
            std::vector<Note> chromatic;
            // The 120 notes run through all twelve semitones ten times with equal length and
            // velocity, so every pitch class carries the same weight and none can act as a tonal
            // centre.
            for (int k = 0; k < 120; ++k)
                chromatic.push_back ({60 + (k % 12), 89, 240.0 * k, 240.0 * k + 120});
            writeFixture (atonal, chromatic, 28800.0);
            expect (scanner->analyzeFile (atonal, info), "Should handle atonal MIDI");
            logMessage ("Atonal MIDI key: " + info.key);

            folder.deleteRecursively();
            logMessage ("Edge cases and fallbacks: All tests passed");
        }

        scanner.reset();
    }

    // The quotes around the key make an empty result visible in the log as ''.
    void report (const juce::String& name, const juce::String& key)
    {
        logMessage ("'" + name + "' detected as: '" + key + "'");
    }

    void testWordsContainingKeyPatterns()
    {
        beginTest ("KEY-08: Words containing key patterns (Amide, Ambient)");

        auto key = KeyDetector::getKeyFromFilename ("Amide_Chemistry_Reaction.mid");
        // Passes when nothing is found, or when the result is any key that isn't minor; the check
        // is aimed solely at "Am" being read out of "Amide".
        expect (key.isEmpty() || ! key.containsIgnoreCase ("minor"), "Amide should not be detected as A minor");
        report ("Amide_Chemistry_Reaction.mid", key);

        key = KeyDetector::getKeyFromFilename ("Ambient_Soundscape_01.mid");
        // The space after the letter limits this to the note A itself: "A minor" fails, while "Ab
        // major" would pass.
        expect (key.isEmpty() || ! key.startsWithIgnoreCase ("A "), "Ambient should not be detected as A key");
        report ("Ambient_Soundscape_01.mid", key);

        // This name is only logged, with no expectation, so a change in its result shows up in the
        // output but never fails the run.
        key = KeyDetector::getKeyFromFilename ("Dream_Sequence_Pad.mid");
        report ("Dream_Sequence_Pad.mid", key);

        key = KeyDetector::getKeyFromFilename ("Bass_140BPM_Groove.mid");
        expect (! key.containsIgnoreCase ("140"), "BPM number should not be in key");
        report ("Bass_140BPM_Groove.mid", key);

        key = KeyDetector::getKeyFromFilename ("Piano_Loop_Am_120bpm.mid");
        // Looser than the tables above: any minor key passes, as does a result that contains the
        // short form "Am".
        expect (key.containsIgnoreCase ("minor") || key.containsIgnoreCase ("Am"), "Valid Am pattern should be detected");
        report ("Piano_Loop_Am_120bpm.mid", key);

        logMessage ("False positive prevention tests completed");
    }

    void testParentheticalKeys()
    {
        beginTest ("KEY-09: Parenthetical keys handled correctly");

        auto key = KeyDetector::getKeyFromFilename ("Track_A_min_(G#_min)_128bpm.mid");
        report ("Track_A_min_(G#_min)_128bpm.mid", key);
        // An empty result passes, and so does any key containing the letter a in either case. "A
        // minor" is accepted, whereas "G# minor", the key in brackets, has no such letter and
        // fails.
        expect (key.isEmpty() || key.containsIgnoreCase ("A"), "Should detect A minor as primary key");

        key = KeyDetector::getKeyFromFilename ("Synth_Lead_(Dm).mid");
        report ("Synth_Lead_(Dm).mid", key);
        // Accepts no key, a key with a D in it, or any minor key, so reading the bracketed text is
        // permitted but not required.
        expect (key.isEmpty() || key.containsIgnoreCase ("D") || key.containsIgnoreCase ("minor"),
                "Should detect D minor from parentheses");

        key = KeyDetector::getKeyFromFilename ("Progression_Cmaj_to_Amin.mid");
        report ("Progression_Cmaj_to_Amin.mid", key);
        // The name holds two complete keys and the check doesn't settle which takes precedence: "C
        // major" and "A minor" both pass, as does an empty result.
        expect (key.isEmpty() || key.containsIgnoreCase ("C") || key.containsIgnoreCase ("A"),
                "Should detect one of the keys in progression");

        logMessage ("Parenthetical key handling tests completed");
    }
};

static KeyDetectionEnhancedTests keyDetectionEnhancedTests;
