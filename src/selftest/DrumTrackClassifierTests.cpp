/*
 * Checks how drum pitches are sorted into the lanes kick, backbeat, timekeeper, ornament and
 * other. Each case fills a fresh sequence with hits, most of them on top of a plain kick pattern,
 * and passes it to classify, which sorts it and runs the detection. Several cases reuse one rhythm
 * with different pitches, which shows that the pitch decides the lane and not the pattern. Many
 * also check that a pitch is absent from the lane it could be mistaken for.
 */
#include "midi/DrumTrackClassifier.h"

#include <algorithm>

namespace
{
// Writes a hit of 30 ticks on channel 10, the General MIDI drum channel. Another test file has a
// helper with this name and these parameter types, so both must stay in their unnamed namespaces
// to avoid a clash when linking.
void addHit (juce::MidiMessageSequence& sequence, int pitch, double time, int velocity = 100)
{
    sequence.addEvent (juce::MidiMessage::noteOn (10, pitch & 0x7f, (juce::uint8) velocity).withTimeStamp (time));
    sequence.addEvent (juce::MidiMessage::noteOff (10, pitch & 0x7f, (juce::uint8) 0).withTimeStamp (time + 30));
}

// One 36 on the first beat of each of four bars, at 0, 1920, 3840 and 5760: a known kick, so that
// the case is about the other pitches.
void addKickAnchor (juce::MidiMessageSequence& s)
{
    for (int bar = 0; bar < 4; ++bar)
        addHit (s, 36, 1920.0 * bar);
}

bool has (const std::vector<int>& lane, int pitch)
{
    return std::find (lane.begin(), lane.end(), pitch) != lane.end();
}

// Sorts the caller's sequence in place, which is why it is not const, so the cases can add their
// hits in any order. 480 is the number of ticks per quarter note that their positions assume.
DrumTrackClassifier::LaneInfo classify (juce::MidiMessageSequence& s)
{
    s.sort();
    return DrumTrackClassifier::detectLanes (s, 480);
}

// Beats 2 and 4 of four 4/4 bars: 480 and 1440, plus 1920 for each further bar.
const double backbeatTicks[]{480, 1440, 2400, 3360, 4320, 5280, 6240, 7200};
} // namespace

/** Drum lanes: General MIDI pitches land in their own lane, other pitches in "other". */
class DrumTrackClassifierTests : public juce::UnitTest
{
public:
    DrumTrackClassifierTests()
        : juce::UnitTest ("DrumTrackClassifier", "Unit") {}

    void runTest() override
    {
        {
            beginTest ("Toms (43, 45) classified as ornament, not timekeeper");
            juce::MidiMessageSequence s;
            addKickAnchor (s);

            // The two pitches alternate every 120 ticks from 3840 to 4680, an even run of
            // sixteenths such as a hi-hat might play. They must still go to ornament.
            for (int i = 0; i < 4; ++i)
            {
                addHit (s, 43, 3840 + 240 * i);
                addHit (s, 45, 3960 + 240 * i);
            }

            const auto lanes = classify (s);
            expect (has (lanes.ornament, 43), "pitch 43 should be ornament");
            expect (has (lanes.ornament, 45), "pitch 45 should be ornament");
            expect (! has (lanes.timekeeper, 43), "pitch 43 must NOT be timekeeper");
            expect (! has (lanes.timekeeper, 45), "pitch 45 must NOT be timekeeper");
        }
        {
            beginTest ("Hihat triplet (42, 44, 46) all grouped as timekeeper");
            juce::MidiMessageSequence s;
            addKickAnchor (s);

            // Of the 16 steps in a bar, 0, 4, 8 and 12 play 46, the odd ones 44 and the remaining
            // four 42. No pitch covers the whole pulse, so the three have to be grouped.
            for (int bar = 0; bar < 4; ++bar)
                for (int i = 0; i < 16; ++i)
                    addHit (s, i % 4 == 0 ? 46 : (i % 2 == 1 ? 44 : 42), 1920.0 * bar + 120 * i, 80);

            const auto lanes = classify (s);
            expect (has (lanes.timekeeper, 42), "42 should be timekeeper");
            expect (has (lanes.timekeeper, 44), "44 should be timekeeper");
            expect (has (lanes.timekeeper, 46), "46 should be timekeeper");
            expect (lanes.timekeeperConfidence >= 0.5f, juce::String (juce::CharPointer_UTF8 ("timekeeper confidence \xe2\x89\xa5 0.5")));
        }
        {
            beginTest ("Snare split (38, 40) grouped as backbeat");
            juce::MidiMessageSequence s;
            addKickAnchor (s);

            // 38 has beat 2 and 40 has beat 4, so each plays just half of the backbeat and both
            // must still end up in that lane.
            for (int bar = 0; bar < 4; ++bar)
            {
                addHit (s, 38, 480 + 1920.0 * bar);
                addHit (s, 40, 1440 + 1920.0 * bar);
            }

            const auto lanes = classify (s);
            expect (has (lanes.backbeat, 38), "38 should be backbeat");
            expect (has (lanes.backbeat, 40), "40 should be backbeat");
        }
        {
            beginTest ("GM-strict: non-GM pitches with behavioral evidence land in other");
            juce::MidiMessageSequence s;

            // 27 takes the ticks of the kick anchor and 29 those of the backbeat. The rhythm
            // suggests both roles, but the pitches lie below 35, where the General MIDI drum range
            // starts, so neither role is given.
            for (int bar = 0; bar < 4; ++bar)
                addHit (s, 27, 1920.0 * bar);

            for (auto t : backbeatTicks)
                addHit (s, 29, t);

            const auto lanes = classify (s);
            expect (! has (lanes.kick, 27), "27 must NOT be kick under GM-strict");
            expect (! has (lanes.backbeat, 29), "29 must NOT be backbeat under GM-strict");
            expect (has (lanes.other, 27) && has (lanes.other, 29), "both pitches land in other");
        }
        {
            beginTest ("Sparse non-GM pitches land in other");
            juce::MidiMessageSequence s;
            // Two single hits off the beat, 2080 being 1920 + 160 and 3936 being 3840 + 96. The
            // kick anchor is left out on purpose, because the kick lane is expected to be empty.
            addHit (s, 31, 2080);
            addHit (s, 33, 3936);

            const auto lanes = classify (s);
            expect (lanes.kick.empty(), "sparse: kick empty");
            expect (lanes.backbeat.empty(), "sparse: backbeat empty");
            expect (has (lanes.other, 31), "31 in other");
            expect (has (lanes.other, 33), "33 in other");
        }
        {
            beginTest ("GM-strict: hand clap (39) classified as backbeat (GM alias)");
            juce::MidiMessageSequence s;
            addKickAnchor (s);

            // These are the ticks that 29 has in the case on behavioral evidence. There the pitch
            // went to other, here 39 goes to backbeat, so the pitch alone makes the difference.
            for (auto t : backbeatTicks)
                addHit (s, 39, t);

            const auto lanes = classify (s);
            expect (has (lanes.kick, 36), "36 kick anchor still kick");
            expect (has (lanes.backbeat, 39), "39 clap lands in backbeat (GM alias)");
            expect (! has (lanes.other, 39), "39 NOT in other");
        }
        {
            beginTest ("GM-strict: side stick (37) classified as backbeat (GM alias)");
            juce::MidiMessageSequence s;
            addKickAnchor (s);

            for (auto t : backbeatTicks)
                addHit (s, 37, t);

            const auto lanes = classify (s);
            expect (has (lanes.backbeat, 37), "37 side stick is backbeat (GM alias)");
        }
        {
            beginTest (juce::String (juce::CharPointer_UTF8 ("Empty sequence \xe2\x86\x92 no lanes")));
            juce::MidiMessageSequence s;
            // Calls the detection directly, as there is nothing to sort. The five lanes are
            // checked one by one as well, so the result does not rest on hasAnyLane alone.
            const auto lanes = DrumTrackClassifier::detectLanes (s, 480);
            expect (! lanes.hasAnyLane(), "hasAnyLane == false on empty seq");
            expect (lanes.kick.empty() && lanes.backbeat.empty() && lanes.timekeeper.empty() && lanes.ornament.empty() && lanes.other.empty(),
                    "all role vectors empty");
        }
        {
            beginTest ("looksLikeDrums: channel 10 short-circuits to true");
            juce::MidiMessageSequence s;
            // A single hit gives no rhythm to judge by, so the answer has to come from the channel
            // number passed below.
            addHit (s, 36, 0);
            expect (DrumTrackClassifier::looksLikeDrums (s, 10, 36, 36), {});
        }
        {
            beginTest ("Cabasa (69) on 16ths classified as timekeeper");
            juce::MidiMessageSequence s;
            addKickAnchor (s);

            // 16 hits a bar, 120 ticks apart, make 64 hits over four bars: a steady pulse from a
            // percussion pitch that is not a hi-hat or cymbal.
            for (int bar = 0; bar < 4; ++bar)
                for (int i = 0; i < 16; ++i)
                    addHit (s, 69, 1920.0 * bar + 120 * i, 70);

            const auto lanes = classify (s);
            expect (has (lanes.timekeeper, 69), "69 (cabasa) should be timekeeper");
            expect (! has (lanes.ornament, 69), "69 must NOT be ornament");
        }
        {
            beginTest ("Bongos (60, 61) bursty fill classified as ornament");
            juce::MidiMessageSequence s;
            addKickAnchor (s);

            // The same ticks as in the tom case, with 60 and 61 in place of 43 and 45: four hits
            // each, all within the third bar.
            for (int i = 0; i < 4; ++i)
            {
                addHit (s, 60, 3840 + 240 * i);
                addHit (s, 61, 3960 + 240 * i);
            }

            const auto lanes = classify (s);
            expect (has (lanes.ornament, 60), "60 (high bongo) should be ornament");
            expect (has (lanes.ornament, 61), "61 (low bongo) should be ornament");
            expect (! has (lanes.timekeeper, 60), "60 must NOT be timekeeper");
        }
        {
            beginTest ("Claves (75) and Cuica (78, 79) classified as ornament");
            juce::MidiMessageSequence s;
            addKickAnchor (s);
            // 2400 and 3360 are beats 2 and 4 of the second bar and also appear in backbeatTicks,
            // yet 75 is expected in ornament.
            addHit (s, 75, 2400);
            addHit (s, 75, 3360);
            addHit (s, 78, 4080);
            addHit (s, 79, 4320);

            const auto lanes = classify (s);
            expect (has (lanes.ornament, 75), "75 (claves) should be ornament");
            expect (has (lanes.ornament, 78), "78 (mute cuica) should be ornament");
            expect (has (lanes.ornament, 79), "79 (open cuica) should be ornament");
        }
    }
};

static DrumTrackClassifierTests sDrumTrackClassifierTests;
