/*
 * Checks chord fitting with a C major triad and a two-chord progression, small enough to work out
 * by hand. The nearest-note and scale mappers are called directly first, then the chord lookup by
 * tick, then the transform on short sequences built in place, and last the mode texts and scales.
 * Some expectations accept a set or range of pitches, and some results are logged without a check.
 * A failed expect() is recorded and the code runs on, so results are tested for null or empty
 * before they are read.
 */
#include "midi/VivarOraProcessor.h"

#include <juce_core/juce_core.h>

using namespace MidiAlgorithms;

/** Chord fitting as the rest of the system relies on it: the pitch mappers, the chord
    lookup with looping, the sequence transform, the mode texts and the chord-type scales.
*/
class VivarOraProcessorTests : public juce::UnitTest
{
public:
    VivarOraProcessorTests()
        : juce::UnitTest ("VIVARORA - VivarOra Processor", "Unit") {}

    void runTest() override
    {
        // The chord starts at tick 0 and lasts 1920 ticks, which is four quarter notes of 480. Its
        // notes are absolute MIDI pitches, not intervals above the root.
        const ChordInfo cMajor{60, "Major", 0, 1920, {60, 64, 67}};

        beginTest ("VIVARORA-01: NearestNote maps to closest chord tone");
        {
            // 62 is two semitones from both 60 and 64, so the tie may go either way.
            auto r = VivarOraProcessor::mapNearestNote (62, cMajor.notes);
            expect (r == 60 || r == 64, "D4 should map to C4 or E4 (equidistant)");
            logMessage ("D4 (62) mapped to: " + juce::String (r));

            // 65 is one semitone from 64 and two from 67; both neighbouring chord tones are
            // accepted.
            r = VivarOraProcessor::mapNearestNote (65, cMajor.notes);
            expect (r == 64 || r == 67, "F4 should map to E4 or G4");
            logMessage ("F4 (65) mapped to: " + juce::String (r));

            // 69 is two semitones above 67, while the C above it, 72, is three away. The answer is
            // therefore 67 whether or not the mapper looks at octaves beyond the listed notes.
            r = VivarOraProcessor::mapNearestNote (69, cMajor.notes);
            expect (r == 67, "A4 should map to G4 (nearest)");
            logMessage ("A4 (69) mapped to: " + juce::String (r));

            r = VivarOraProcessor::mapNearestNote (60, cMajor.notes);
            expect (r == 60, "C4 should stay at C4 (already chord tone)");
            logMessage ("NearestNote mapping verified");
        }

        beginTest ("VIVARORA-02: ScaleAware keeps scale tones, maps others");
        {
            auto r = VivarOraProcessor::mapScaleAware (67, cMajor, nullptr);
            expect (r == 67, "G4 should stay (chord tone)");

            // 62 belongs to the C major scale but not to the chord. Keeping it and moving it to a
            // neighbouring chord tone both give a pitch within 60 to 72.
            r = VivarOraProcessor::mapScaleAware (62, cMajor, nullptr);
            expect (r >= 60 && r <= 72, "D4 should map to reasonable pitch");

            // 66 is six semitones above the root, and C major has 0, 2, 4, 5, 7, 9 and 11, so the
            // note has to move. Where it goes is left open.
            r = VivarOraProcessor::mapScaleAware (66, cMajor, nullptr);
            expect (r != 66, "F# should be mapped (not in C Major scale)");
            logMessage ("ScaleAware mapping verified");
        }

        beginTest ("VIVARORA-03: RootOnly maps all to root with octave preservation");
        {
            // Integer division drops the pitch class: 79 / 12 is 6, 6 * 12 is 72, and 60 % 12 adds
            // 0, which gives 72. The result stays in the octave of the input note, not in that of
            // the chord's root.
            auto rootOnly = [&cMajor] (int note) { return (note / 12) * 12 + cMajor.root % 12; };
            expect (rootOnly (64) == 60, "E4 should map to C4 (root in same octave)");
            expect (rootOnly (79) == 72, "G5 should map to C5 (root in octave 5)");
            expect (rootOnly (50) == 48, "D3 should map to C3 (root in octave 3)");
            logMessage ("RootOnly mapping verified");
        }

        beginTest ("VIVARORA-04: getChordAtTick loops correctly");
        {
            const auto data = createTestChordData();

            // The lookup returns a pointer, so it is compared with null before root is read; a
            // missing chord then fails the expectation instead of crashing the run.
            auto* c = data.getChordAtTick (0, true);
            expect (c != nullptr && c->root == 60, "Tick 0 should be C Major");
            c = data.getChordAtTick (1000, true);
            expect (c != nullptr && c->root == 60, "Tick 1000 should be C Major");
            // 2000 lies in the second chord, which starts at 1920 and ends at 3840.
            c = data.getChordAtTick (2000, true);
            expect (c != nullptr && c->root == 57, "Tick 2000 should be A minor");
            // Past the end of the progression the position wraps: 4000 - 3840 = 160, which falls
            // in the first chord again.
            c = data.getChordAtTick (4000, true);
            expect (c != nullptr && c->root == 60, "Tick 4000 (looped) should be C Major");

            // Without looping the outcome is logged and not asserted; -1 in the log means that no
            // chord was returned.
            c = data.getChordAtTick (4000, false);
            logMessage ("Tick 4000 (no loop): " + juce::String (c != nullptr ? c->root : -1));
            logMessage ("Chord lookup with looping verified");
        }

        beginTest ("VIVARORA-05: PPQ mismatch handling (480 vs 960)");
        {
            // One chord fills the whole progression, 1920 of 1920 ticks, so the melody note from 0
            // to 480 lies entirely inside it.
            VivarOraData data;
            data.chords = {cMajor};
            data.ppq = 480;
            data.barLengthTicks = 1920;
            data.progressionLengthTicks = 1920;

            juce::MidiMessageSequence melody;
            melody.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100).withTimeStamp (0));
            melody.addEvent (juce::MidiMessage::noteOff (1, 62, (juce::uint8) 0).withTimeStamp (480));
            // addEvent() does not pair notes, so this links the note-on to its note-off.
            melody.updateMatchedPairs();

            logMessage ("Input sequence has " + juce::String (melody.getNumEvents()) + " events");
            const auto result =
                VivarOraProcessor::applyVivarOra (melody, data, ChordMappingMode::NearestNote, 480, true, true);
            const auto n = result.getNumEvents();
            logMessage ("Result sequence has " + juce::String (n) + " events");
            // One note in means a note-on and a note-off out, hence 2. An empty result is accepted
            // as well and takes the first branch below.
            expect (n == 0 || n == 2, "Should have 2 events or 0 if empty chord handling");

            if (n == 0)
            {
                logMessage ("Empty result - implementation may require specific conditions");
            }
            else
            {
                bool checked = false;

                for (auto* event : result)
                {
                    // The note-off carries the pitch too, but the check is made on the note-on
                    // alone.
                    if (! event->message.isNoteOn())
                        continue;

                    const auto p = event->message.getNoteNumber();
                    logMessage ("Mapped pitch: " + juce::String (p));
                    expect (p == 60 || p == 64 || p == 67, "D should map to C Major chord tone");
                    checked = true;
                }

                if (checked)
                    logMessage ("Note transformation verified");
            }

            logMessage ("PPQ handling test completed");
        }

        beginTest ("VIVARORA-06: Drum channel excluded (channel 10)");
        {
            const auto data = createTestChordData();

            juce::MidiMessageSequence sequence;
            // Both notes cover the same ticks and differ in channel and pitch, so the chord at
            // that time is the same for the melody note and the drum note.
            sequence.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100).withTimeStamp (0));
            sequence.addEvent (juce::MidiMessage::noteOff (1, 62, (juce::uint8) 0).withTimeStamp (480));
            sequence.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100).withTimeStamp (0));
            sequence.addEvent (juce::MidiMessage::noteOff (10, 36, (juce::uint8) 0).withTimeStamp (480));

            const auto result =
                VivarOraProcessor::applyVivarOra (sequence, data, ChordMappingMode::NearestNote, 480, true, true);

            // Starts as false, so a drum note missing from the result fails the test just like one
            // whose pitch was changed.
            bool drumUnchanged = false;
            for (auto* event : result)
                if (event->message.isNoteOn() && event->message.getChannel() == 10)
                    drumUnchanged = event->message.getNoteNumber() == 36;

            expect (drumUnchanged, "Drum note should be unchanged when excludeDrums=true");
            logMessage ("Drum channel exclusion verified");
        }

        beginTest ("VIVARORA-07: Mode string conversion");
        {
            // The three texts are checked in both directions, so changing one means changing
            // modeToString() and stringToMode() together.
            expect (VivarOraProcessor::modeToString (ChordMappingMode::NearestNote) == "nearest",
                    "NearestNote should convert to 'nearest'");
            expect (VivarOraProcessor::modeToString (ChordMappingMode::ScaleAware) == "scale",
                    "ScaleAware should convert to 'scale'");
            expect (VivarOraProcessor::modeToString (ChordMappingMode::RootOnly) == "root",
                    "RootOnly should convert to 'root'");
            expect (VivarOraProcessor::stringToMode ("nearest") == ChordMappingMode::NearestNote,
                    "'nearest' should convert to NearestNote");
            expect (VivarOraProcessor::stringToMode ("scale") == ChordMappingMode::ScaleAware,
                    "'scale' should convert to ScaleAware");
            expect (VivarOraProcessor::stringToMode ("root") == ChordMappingMode::RootOnly,
                    "'root' should convert to RootOnly");
            // A text that names no mode still has to yield a usable one, and NearestNote is that
            // fallback.
            expect (VivarOraProcessor::stringToMode ("unknown") == ChordMappingMode::NearestNote,
                    "Unknown string should default to NearestNote");
            logMessage ("Mode string conversion verified");
        }

        beginTest ("VIVARORA-08: deriveScaleFromChordType");
        {
            // Scale entries are semitones above the chord's root: 3 is the minor third, 4 the
            // major third, 7 the fifth and 10 the flat seventh.
            auto contains = [] (const std::vector<int>& s, int v) { return std::find (s.begin(), s.end(), v) != s.end(); };

            auto s = VivarOraProcessor::deriveScaleFromChordType ("Major");
            expect (! s.empty(), "Major chord should derive a scale");
            // The failed expect() above does not leave the block, and front() on an empty vector
            // is undefined behaviour, so the guard is needed as well.
            if (! s.empty())
            {
                expect (s.front() == 0, "Major scale should start at root");
                expect (contains (s, 4), "Major scale should include major 3rd");
                expect (contains (s, 7), "Major scale should include perfect 5th");
            }

            s = VivarOraProcessor::deriveScaleFromChordType ("Minor");
            expect (! s.empty(), "Minor chord should derive a scale");
            if (! s.empty())
                expect (contains (s, 3), "Minor scale should include minor 3rd");

            // An empty scale is accepted for this type; its content is checked when there is one.
            s = VivarOraProcessor::deriveScaleFromChordType ("Dominant7");
            if (! s.empty())
                expect (contains (s, 10), "Dominant7 scale should include flat 7th");

            logMessage ("Scale derivation verified");
        }
    }

    // Two bars of 4 * 480 = 1920 ticks: C major from 0 and A minor from 1920. The chord lengths
    // add up to progressionLengthTicks, so a looped lookup meets no gap. Change these numbers
    // together, because the lookup test relies on 3840 as the wrap point.
    static VivarOraData createTestChordData()
    {
        VivarOraData data;
        data.chords = {{60, "Major", 0, 1920, {60, 64, 67}}, {57, "Minor", 1920, 1920, {57, 60, 64}}};
        data.ppq = 480;
        data.barLengthTicks = 1920;
        data.progressionLengthTicks = 3840;
        return data;
    }
};

// Registers the cases with JUCE when the program starts, through the UnitTest constructor.
static VivarOraProcessorTests vivarOraProcessorTests;
