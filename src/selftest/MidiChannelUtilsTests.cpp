/*
 * Feeds small hand-written MIDI byte lists through the channel remapper and checks what comes out.
 * Each block in runTest turns raw messages into a sequence with remap, then reads channels back
 * through channelOf. The event count is checked before an event is indexed, so a short result is
 * reported as a failure and is not dereferenced.
 */
#include "midi/MidiChannelUtils.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Channel remapping of sequences: target channel, stripped program and bank changes, clamping. */
class MidiChannelUtilsTests : public juce::UnitTest
{
public:
    MidiChannelUtilsTests()
        : juce::UnitTest ("MidiChannelUtils", "Unit") {}

    void runTest() override
    {
        {
            beginTest ("NoteOn remap ch2 -> ch5");
            // The low nibble of a status byte is the zero-based channel, so 0x91 is a note-on on
            // channel 2 and 0x81 its note-off. Both must come out on channel 5.
            const auto r = remap ({{0x91, 0x3c, 0x64}, {0x81, 0x3c, 0x00}}, 5);
            expect (r.getNumEvents() == 2, {});

            if (r.getNumEvents() >= 2)
            {
                expectEquals (channelOf (r, 0), 5, {});
                expectEquals (channelOf (r, 1), 5, {});
            }
        }
        {
            beginTest ("CC64 (sustain) remap ch1 -> ch3");
            const auto r = remap ({{0xb0, 0x40, 0x7f}}, 3);
            expect (r.getNumEvents() == 1, {});

            if (r.getNumEvents() >= 1)
            {
                expectEquals (channelOf (r, 0), 3, {});
                expect (r.getEventPointer (0)->message.isController(), {});
                expectEquals (r.getEventPointer (0)->message.getControllerNumber(), 64, {});
            }
        }
        {
            beginTest ("ProgramChange stripped");
            const auto r = remap ({{0x90, 0x3c, 0x64}, {0xc0, 0x28}}, 2);
            expectEquals (r.getNumEvents(), 1, {});

            if (r.getNumEvents() >= 1)
                expect (r.getEventPointer (0)->message.isNoteOn(), {});
        }
        {
            beginTest ("BankSelect (CC0, CC32) stripped");
            // Controllers 0x00 and 0x20 are bank select MSB and LSB. Both go and the note-on
            // stays, so three events become one.
            const auto r = remap ({{0xb0, 0x00, 0x00}, {0xb0, 0x20, 0x00}, {0x90, 0x3c, 0x64}}, 4);
            expectEquals (r.getNumEvents(), 1, {});

            if (r.getNumEvents() >= 1)
                expect (r.getEventPointer (0)->message.isNoteOn(), {});
        }
        {
            beginTest ("Meta events preserved");
            // The six bytes form a tempo meta event: 0x07a120 is 500000 microseconds per quarter
            // note, or 120 BPM. It carries no channel and must stay ahead of the note.
            const auto r = remap ({{0xff, 0x51, 0x03, 0x07, 0xa1, 0x20}, {0x90, 0x3c, 0x64}}, 10);
            expectEquals (r.getNumEvents(), 2, {});

            if (r.getNumEvents() >= 1)
                expect (r.getEventPointer (0)->message.isTempoMetaEvent(), {});
        }
        {
            beginTest ("Clamp: targetCh=0 clamps to 1");
            const auto r = remap ({{0x94, 0x3c, 0x64}}, 0);
            // The -1 stands in for an empty result. It is no valid channel, so the comparison
            // fails without touching a missing event.
            expectEquals (r.getNumEvents() > 0 ? channelOf (r, 0) : -1, 1, {});
        }
        {
            beginTest ("Clamp: targetCh=17 clamps to 16");
            const auto r = remap ({{0x94, 0x3c, 0x64}}, 17);
            expectEquals (r.getNumEvents() > 0 ? channelOf (r, 0) : -1, 16, {});
        }
    }

private:
    static juce::MidiMessageSequence remap (std::initializer_list<std::vector<juce::uint8>> events, int channel)
    {
        juce::MidiMessageSequence sequence;

        // All messages get time 0.0. JUCE inserts equal timestamps in call order, so the list
        // order is the event order.
        for (const auto& bytes : events)
            sequence.addEvent (juce::MidiMessage (bytes.data(), (int) bytes.size(), 0.0));

        return MidiChannelUtils::remapSequenceChannel (sequence, channel);
    }

    static int channelOf (const juce::MidiMessageSequence& s, int index)
    {
        return s.getEventPointer (index)->message.getChannel();
    }
};

static MidiChannelUtilsTests sMidiChannelUtilsTests;
