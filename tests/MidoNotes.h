#pragma once

#include "MidoEvents.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

/** The notes of a written file as a DAW pairs them from mido's events: per track, channel
    and key, each note-off ends the oldest sounding note-on. Shows what a note-off put at a
    re-strike does: a note cut short, one of length 0 and a stray note-off.
*/
namespace MidoNotes
{
struct Note
{
    int channel, note, start, end;
};

struct Reading
{
    std::vector<Note> notes;
    int strayOffs = 0;  // note-offs with nothing sounding
    int restrikes = 0;  // note-ons of a key already sounding
    int unended = 0;    // note-ons never ended
    int zeroLength = 0; // notes that end on their own tick
    int tracks = 0;
    juce::StringArray names; // every track name, in track order

    /** A note of that channel (1-16) and key sounds over the whole span. */
    bool covers (int channel, int note, int start, int end) const
    {
        for (const auto& n : notes)
            if (n.channel == channel && n.note == note && n.start <= start && n.end >= end)
                return true;
        return false;
    }

    int count (int channel, int note) const
    {
        int found = 0;
        for (const auto& n : notes)
            found += n.channel == channel && n.note == note ? 1 : 0;
        return found;
    }
};

inline Reading read (const juce::File& file)
{
    Reading reading;
    const auto tracks = MidoEvents::read (file);
    reading.tracks = (int) tracks.size();

    for (const auto& track : tracks)
    {
        reading.names.addArray (track.names);
        std::map<std::pair<int, int>, std::deque<int>> sounding;

        for (const auto& e : track.notes)
        {
            auto& starts = sounding[{e.channel, e.note}];

            if (e.on)
            {
                reading.restrikes += starts.empty() ? 0 : 1;
                starts.push_back (e.tick);
            }
            else if (starts.empty())
            {
                ++reading.strayOffs;
            }
            else
            {
                reading.notes.push_back ({e.channel, e.note, starts.front(), e.tick});
                reading.zeroLength += e.tick == starts.front() ? 1 : 0;
                starts.pop_front();
            }
        }

        for (const auto& [key, starts] : sounding)
            reading.unended += (int) starts.size();
    }

    return reading;
}

/** A track whose pitches overlap as multi-track pop files do: key 60 struck again while it
    sounds, key 64 struck twice on one tick with two ends, key 67 repeated legato (two
    notes), all on the channel given. */
inline juce::MidiMessageSequence restruckTrack (int channel = 1)
{
    juce::MidiMessageSequence s;
    MidiFixtureKit::addNote (s, channel, 60, 0, 480);
    MidiFixtureKit::addNote (s, channel, 60, 240, 480);
    MidiFixtureKit::addNote (s, channel, 64, 960, 240);
    MidiFixtureKit::addNote (s, channel, 64, 960, 480);
    MidiFixtureKit::addNote (s, channel, 67, 0, 480);
    MidiFixtureKit::addNote (s, channel, 67, 480, 480);
    return s;
}

/** The written notes of restruckTrack, shifted by the semitones, as a synthesizer plays
    them: the re-struck 60 ends where it is struck again and the new note lasts to the
    note-off that silences the key, the two 64s of one tick are one attack that the first
    note-off silences, the legato 67s two notes; nothing empty or left over. */
inline void expectRestruckNotesWhole (const Reading& r, int channel = 1, int shift = 0)
{
    EXPECT_EQ (r.strayOffs, 0);
    EXPECT_EQ (r.restrikes, 0);
    EXPECT_EQ (r.unended, 0);
    EXPECT_EQ (r.zeroLength, 0);

    std::vector<std::tuple<int, int, int>> notes;
    for (const auto& n : r.notes)
        if (n.channel == channel)
            notes.emplace_back (n.note - shift, n.start, n.end);
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, (std::vector<std::tuple<int, int, int>>{{60, 0, 240}, {60, 240, 480}, {64, 960, 1200}, {67, 0, 480}, {67, 480, 960}}));
}
} // namespace MidoNotes
