/*
 * Checks what SystemSynthSequencePrimer::prepareSequenceForStart returns for a start inside a
 * sequence and for a start at zero. Each section builds a small source sequence from raw MIDI
 * bytes and inspects the two parts of the result: the events left to play and the priming events
 * that restore the state at the start point. Times are ticks throughout. The static instance at
 * the end registers the test.
 */
#include "playback/SystemSynthSequencePrimer.h"

#include <juce_core/juce_core.h>

/** The state chase that lets the System Synth start in the middle of a sequence. */
class SystemSynthSequencePrimerTests : public juce::UnitTest
{
public:
    SystemSynthSequencePrimerTests()
        : juce::UnitTest ("SYNTH - System Synth Sequence Primer", "Unit") {}

    void runTest() override
    {
        beginTest ("SSP-01: Re-primes held notes and controller state at seek point");
        {
            juce::MidiMessageSequence source;
            // In raw bytes on channel 1: sustain pedal (controller 64) at 127, note-on 60 with
            // velocity 100, pitch wheel, and note-off 60. The wheel sends its low seven bits
            // first, so 0x10 and 0x4e give 16 + 78 x 128 = 10000. With a start at tick 50, the
            // first three lie in the past and the note is still sounding.
            source.addEvent (juce::MidiMessage (0xb0, 0x40, 0x7f), 10.0);
            source.addEvent (juce::MidiMessage (0x90, 0x3c, 0x64), 20.0);
            source.addEvent (juce::MidiMessage (0xe0, 0x10, 0x4e), 30.0);
            source.addEvent (juce::MidiMessage (0x80, 0x3c, 0x00), 80.0);

            const auto prepared = SystemSynthSequencePrimer::prepareSequenceForStart (source, 50.0);
            bool sustain = false, pitch = false, heldNote = false, noteOff = false;

            for (const auto* holder : prepared.sequence)
            {
                expect (holder != nullptr, "Prepared events should stay valid");

                // Passing true also accepts a note-on with velocity 0 as a note-off. The expected
                // time is still 80, not 30, because the remaining events keep their source ticks
                // and are not shifted to the start.
                if (holder != nullptr && holder->message.isNoteOff (true) && holder->message.getNoteNumber() == 60)
                    noteOff = std::abs (holder->message.getTimeStamp() - 80.0) <= 0.001;
            }

            // Priming events are expected at time 0, unlike those in the sequence. An event with
            // the right value but another time leaves its flag false.
            for (const auto* holder : prepared.primingEvents)
            {
                const auto& m = holder->message;
                const bool atZero = std::abs (m.getTimeStamp()) <= 0.001;

                if (m.isController() && m.getControllerNumber() == 64 && m.getControllerValue() == 127)
                    sustain = atZero;
                else if (m.isPitchWheel() && m.getPitchWheelValue() == 10000)
                    pitch = atZero;
                else if (m.isNoteOn (false) && m.getNoteNumber() == 60)
                    heldNote = atZero;
            }

            expect (sustain, "Sustain state should be restored at the seek point");
            expect (pitch, "Pitch wheel state should be restored at the seek point");
            expect (heldNote, "Held note should be re-triggered at the seek point");
            expect (noteOff, "Original future note-off should remain in the sequence");
        }

        beginTest ("SSP-02: Start from zero keeps the original sequence");
        {
            juce::MidiMessageSequence source;
            source.addEvent (juce::MidiMessage (0x90, 0x40, 0x5a), 0.0);
            source.addEvent (juce::MidiMessage (0x80, 0x40, 0x00), 24.0);

            const auto prepared = SystemSynthSequencePrimer::prepareSequenceForStart (source, 0.0);
            // The note-on lies exactly on the start point, so this also covers the boundary: it
            // must count as an event still to play, keeping the total at two.
            expectEquals (prepared.sequence.getNumEvents(), source.getNumEvents(),
                          "Start at zero should not inject extra priming events");
            expectWithinAbsoluteError (prepared.playbackStartTick, 0.0, 0.0001,
                                       "Playback start tick should remain at zero");
        }
    }
};

static SystemSynthSequencePrimerTests systemSynthSequencePrimerTests;
