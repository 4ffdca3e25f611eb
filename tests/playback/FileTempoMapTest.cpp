// A file's own tempo map, and the start tempo read from a file on disk.

#include "TestHelpers.h"
#include "playback/FileTempoMap.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

namespace
{
// MIDI stores a tempo as whole microseconds per quarter, so some tempi are rounded: 95 BPM becomes
// 631579, which reads back as very nearly 95. Tests on such values need a small tolerance.
juce::MidiMessage tempoEvent (double bpm, double tick)
{
    return juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)).withTimeStamp (tick);
}

TEST (FileTempoMap, TicksSecondsAndTempiAlongTheMap)
{
    // Nothing until bar 2, then 60 BPM, then 240 from bar 3, at 480 ticks a quarter.
    juce::MidiMessageSequence s;
    s.addEvent (tempoEvent (60.0, 1920.0));
    s.addEvent (tempoEvent (240.0, 3840.0));
    const FileTempoMap map (s, 480);

    // Each point is checked in both directions. The first 1920 ticks are 4 quarters at 120 BPM and
    // take 2 s, the next 1920 at 60 BPM take 4 s and end at 6 s, and 480 more at 240 BPM add 0.25
    // s. A tempo already holds at the tick of its own event.
    const struct
    {
        double tick, seconds, bpm;
    } points[] = {
        {0.0, 0.0, 120.0},
        {960.0, 1.0, 120.0},
        {1920.0, 2.0, 60.0},
        {2400.0, 3.0, 60.0},
        {3840.0, 6.0, 240.0},
        {4320.0, 6.25, 240.0},
    };
    for (const auto& p : points)
    {
        EXPECT_NEAR (map.secondsAt (p.tick), p.seconds, 1.0e-9) << "tick " << p.tick;
        EXPECT_NEAR (map.tickAtSeconds (p.seconds), p.tick, 1.0e-6) << "second " << p.seconds;
        EXPECT_NEAR (map.bpmAtTick (p.tick), p.bpm, 1.0e-6) << "tick " << p.tick;
        // Looks slightly after the point, because a time exactly on a tempo change could round to
        // either side of it.
        EXPECT_NEAR (map.bpmAtSeconds (p.seconds + 0.01), p.bpm, 1.0e-6) << "second " << p.seconds;
    }
    EXPECT_NEAR (map.startBpm(), 120.0, 1.0e-9);
    EXPECT_NEAR (FileTempoMap().secondsAt (480.0), 0.5, 1.0e-9) << "an empty map is 120 BPM";
}

TEST (FileTempoMap, StartTempoOfAFileOnDisk)
{
    TestHelpers::ScratchFolder scratch;
    const auto notes = [] {
        juce::MidiMessageSequence t;
        MidiFixtureKit::addNote (t, 1, 60, 0.0, 480.0);
        return t;
    };
    // Sorting keeps events of equal time in the order they were added, which the case with two
    // tempi on one tick relies on.
    const auto withTempi = [&] (std::initializer_list<std::pair<double, double>> tempi) {
        auto t = notes();
        for (const auto& [bpm, tick] : tempi)
            t.addEvent (tempoEvent (bpm, tick));
        t.sort();
        return t;
    };

    // Only a tempo in force at tick 0 counts as the start tempo, so a first event in bar 2 leaves
    // the default of 120. Of several at tick 0 the last one wins, and the event may sit on any
    // track.
    const struct
    {
        const char* what;
        std::vector<juce::MidiMessageSequence> tracks;
        // Goes into the file header as its division. A positive value is ticks per quarter; a
        // negative one, such as (short) 0xe728, marks time counted in frames.
        short timeFormat;
        double expected;
    } cases[] = {
        {"no tempo event", {notes()}, 480, 120.0},
        {"one at the start", {withTempi ({{95.0, 0.0}})}, 480, 95.0},
        {"the first in bar 2", {withTempi ({{180.0, 1920.0}})}, 480, 120.0},
        {"the last of one tick", {withTempi ({{90.0, 0.0}, {140.0, 0.0}})}, 480, 140.0},
        {"on a later track", {notes(), withTempi ({{72.0, 0.0}})}, 96, 72.0},
        // Frames play at the file's tempo map as every reader gives it a beat grid.
        {"frames, not quarters", {withTempi ({{95.0, 0.0}})}, (short) 0xe728, 95.0},
        {"a division of 0", {withTempi ({{95.0, 0.0}})}, 0, 95.0},
    };
    for (const auto& c : cases)
    {
        // The case's label names its file, so labels must stay unique and usable as file names.
        const auto file = scratch / (juce::String (c.what).replace (" ", "-") + ".mid");
        ASSERT_TRUE (MidiFixtureKit::writeTracks (file, c.tracks, c.timeFormat)) << c.what;
        EXPECT_NEAR (FileTempoMap::readStartBpm (file), c.expected, 1.0e-3) << c.what;
    }

    const auto broken = scratch / "broken.mid";
    ASSERT_TRUE (broken.replaceWithText ("not a MIDI file"));
    // 0 means that no tempo could be read, which keeps an unreadable or missing file apart from a
    // valid one without a tempo event, which gives 120.
    EXPECT_EQ (FileTempoMap::readStartBpm (broken), 0.0);
    EXPECT_EQ (FileTempoMap::readStartBpm (scratch / "missing.mid"), 0.0);
}
} // namespace
