/*
 * Builds short sequences with a late End-of-Track marker and checks that the content end is the
 * time of the last real event. The private add helper turns raw bytes and a tick into an event,
 * and note pairs are matched before the end is measured.
 */
#include "midi/MidiFileUtils.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The content end of a track: trailing End-of-Track ignored, later controllers kept. */
class MidiContentDurationTests : public juce::UnitTest
{
public:
    MidiContentDurationTests()
        : juce::UnitTest ("UTIL - MIDI Content Duration", "Unit") {}

    void runTest() override
    {
        {
            beginTest ("Ignores only End-of-Track tail");
            juce::MidiMessageSequence s;
            add (s, {0x90, 0x3c, 0x64}, 0);
            add (s, {0x80, 0x3c, 0x00}, 7680);
            add (s, {0xff, 0x2f, 0x00}, 26880);
            s.updateMatchedPairs();
            // JUCE's own end time counts the marker at 26880, while the content end must stop at
            // the note-off at 7680.
            expectWithinAbsoluteError (s.getEndTime(), 26880.0, 0.001, {});
            expectWithinAbsoluteError (getSequenceContentEnd (s), 7680.0, 0.001, {});
        }
        {
            beginTest ("Keeps controller events after last note");
            juce::MidiMessageSequence s;
            add (s, {0x90, 0x40, 0x64}, 0);
            add (s, {0x80, 0x40, 0x00}, 960);
            // A sustain release at 1440 follows the note-off at 960, so the content end moves to
            // 1440, not to the marker at 4000.
            add (s, {0xb0, 0x40, 0x00}, 1440);
            add (s, {0xff, 0x2f, 0x00}, 4000);
            s.updateMatchedPairs();
            expectWithinAbsoluteError (getSequenceContentEnd (s), 1440.0, 0.001, {});
        }
    }

private:
    static void add (juce::MidiMessageSequence& s, std::vector<juce::uint8> bytes, double time)
    {
        s.addEvent (juce::MidiMessage (bytes.data(), (int) bytes.size(), time));
    }
};

static MidiContentDurationTests midiContentDurationTests;
