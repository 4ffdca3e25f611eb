#include <gtest/gtest.h>

#include "FakePlaybackHost.h"
#include "link/SharedMidiFilePreparer.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace
{
using Note = std::tuple<int, int, int, int, int>; // track, channel, key, start tick, end tick

struct Read
{
    std::vector<Note> notes;
    int restrikes = 0, stray = 0, unended = 0;
};

/** The notes of a file written and read back as the plug-ins read it (the framework's
    reader), each note-off ending the note of its key that sounds. */
Read readAsThePlugInsDo (const juce::MidiFile& prepared)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (prepared.writeTo (out, 1));
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (in));

    Read read;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        std::map<std::pair<int, int>, int> sounding;
        for (const auto* holder : *file.getTrack (t))
        {
            const auto& m = holder->message;
            const std::pair<int, int> key{m.getChannel(), m.getNoteNumber()};
            const int tick = juce::roundToInt (m.getTimeStamp());
            if (m.isNoteOn())
            {
                read.restrikes += sounding.count (key) > 0 ? 1 : 0;
                sounding[key] = tick;
            }
            else if (m.isNoteOff())
            {
                if (sounding.count (key) == 0)
                {
                    ++read.stray;
                    continue;
                }
                read.notes.emplace_back (t, key.first, key.second, sounding[key], tick);
                sounding.erase (key);
            }
        }
        read.unended += (int) sounding.size();
    }
    std::sort (read.notes.begin(), read.notes.end());
    return read;
}
} // namespace

// Notes of length 0 as songs write them, each as the plug-ins read the file: every attack
// sounds, one tick long, and nothing sounds over a following note of its key.
TEST (SharedMidiFilePreparer, ANoteOfLengthZeroSoundsOneTickAsThePlugInsReadIt)
{
    using Events = std::vector<std::tuple<int, bool, int, double>>; // track, note-on, key, tick; in file order
    const struct
    {
        const char* name;
        Events events;
        double speed;
        std::vector<Note> notes;
    } cases[] = {
        {"a drum hit", {{0, true, 36, 0}, {0, false, 36, 0}, {0, true, 36, 480}, {0, false, 36, 480}}, 1.0, {{0, 10, 36, 0, 1}, {0, 10, 36, 480, 481}}},
        {"struck again one tick later",
         {{0, true, 38, 0}, {0, false, 38, 0}, {0, true, 38, 1}, {0, false, 38, 1}, {0, true, 38, 2}, {0, false, 38, 240}},
         1.0,
         {{0, 10, 38, 0, 1}, {0, 10, 38, 1, 2}, {0, 10, 38, 2, 240}}},
        {"its key sounds on from its tick", {{0, true, 40, 0}, {0, false, 40, 0}, {0, true, 40, 0}, {0, false, 40, 480}}, 1.0, {{0, 10, 40, 0, 480}}},
        {"its key sounds on from its tick in another track",
         {{0, true, 40, 0}, {0, false, 40, 0}, {1, true, 40, 0}, {1, false, 40, 480}},
         1.0,
         {{1, 10, 40, 0, 480}}},
        {"two of one key on one tick", {{0, true, 42, 0}, {0, false, 42, 0}, {0, true, 42, 0}, {0, false, 42, 0}}, 1.0, {{0, 10, 42, 0, 1}}},
        {"two of one key on one tick in two tracks",
         {{0, true, 42, 0}, {0, false, 42, 0}, {1, true, 42, 0}, {1, false, 42, 0}},
         1.0,
         {{0, 10, 42, 0, 1}, {1, 10, 42, 0, 1}}},
        {"among notes that end and start on its tick",
         {{0, true, 36, 0}, {0, false, 36, 480}, {0, true, 42, 480}, {0, false, 42, 480}, {0, true, 36, 480}, {0, false, 36, 960}},
         1.0,
         {{0, 10, 36, 0, 480}, {0, 10, 36, 480, 960}, {0, 10, 42, 480, 481}}},
        // 10 and 11 become 6.67 and 7.33: one tick, 7, once written.
        {"made 0 long by the speed", {{0, true, 36, 10}, {0, false, 36, 11}, {0, true, 36, 960}, {0, false, 36, 1440}}, 1.5, {{0, 10, 36, 7, 8}, {0, 10, 36, 640, 960}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::MidiMessageSequence> tracks (2);
        for (const auto& [track, on, key, tick] : c.events)
            tracks[(size_t) track].addEvent ((on ? juce::MidiMessage::noteOn (10, key, (juce::uint8) 100) : juce::MidiMessage::noteOff (10, key)).withTimeStamp (tick));
        juce::MidiFile source;
        source.setTicksPerQuarterNote (480);
        for (auto& track : tracks)
        {
            track.updateMatchedPairs();
            source.addTrack (track);
        }

        FakePlaybackHost host;
        host.speed = c.speed;
        const auto read = readAsThePlugInsDo (SharedMidiFilePreparer::prepare (source, &host, "/music/song.mid", true).file);
        EXPECT_EQ (read.notes, c.notes);
        EXPECT_EQ (read.restrikes, 0);
        EXPECT_EQ (read.stray, 0);
        EXPECT_EQ (read.unended, 0);
    }
}

// A loop that closes on a hit of length 0 on its last tick, as a file or a stack set
// hands it on: the hit still sounds, and the file ends where the source does, so the
// plug-ins loop over the source's length.
TEST (SharedMidiFilePreparer, ANoteOfLengthZeroOnTheLastTickEndsWithTheFile)
{
    constexpr int loopEnd = 7680; // four bars
    const struct
    {
        const char* name;
        bool wholePreparation; // a file as the engine hands it on, else a stack set's file
        bool keySoundsToTheEnd;
        std::vector<Note> notes;
    } cases[] = {
        {"a file", true, false, {{0, 10, 36, 0, 480}, {0, 10, 49, loopEnd - 1, loopEnd}}},
        {"a stack set", false, false, {{0, 10, 36, 0, 480}, {0, 10, 49, loopEnd - 1, loopEnd}}},
        {"its key sounding on to the end", false, true, {{0, 10, 36, 0, 480}, {1, 10, 49, 7000, loopEnd}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiMessageSequence drums, other;
        drums.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0);
        drums.addEvent (juce::MidiMessage::noteOff (10, 36), 480);
        drums.addEvent (juce::MidiMessage::noteOn (10, 49, (juce::uint8) 110), loopEnd);
        drums.addEvent (juce::MidiMessage::noteOff (10, 49), loopEnd);
        drums.addEvent (juce::MidiMessage::endOfTrack(), loopEnd);
        if (c.keySoundsToTheEnd)
        {
            other.addEvent (juce::MidiMessage::noteOn (10, 49, (juce::uint8) 90), 7000);
            other.addEvent (juce::MidiMessage::noteOff (10, 49), loopEnd);
        }
        juce::MidiFile source;
        source.setTicksPerQuarterNote (480);
        for (auto* track : {&drums, &other})
        {
            track->updateMatchedPairs();
            source.addTrack (*track);
        }

        auto prepared = source;
        if (c.wholePreparation)
            prepared = SharedMidiFilePreparer::prepare (source, nullptr, "/music/loop.mid").file;
        else
            SharedMidiFilePreparer::soundNotesOfLengthZero (prepared);

        const auto read = readAsThePlugInsDo (prepared);
        EXPECT_EQ (read.notes, c.notes);
        EXPECT_EQ (read.restrikes + read.stray + read.unended, 0);

        juce::MemoryOutputStream out;
        ASSERT_TRUE (prepared.writeTo (out, 1));
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        juce::MidiFile asRead;
        ASSERT_TRUE (asRead.readFrom (in));
        double last = 0.0;
        for (int t = 0; t < asRead.getNumTracks(); ++t)
            for (const auto* holder : *asRead.getTrack (t))
                last = std::max (last, holder->message.getTimeStamp());
        EXPECT_EQ (last, (double) loopEnd) << "an event after the source's end";
    }
}
