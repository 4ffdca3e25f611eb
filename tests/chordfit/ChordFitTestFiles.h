#pragma once

#include "midi/VivarOraData.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Small chord fit fixtures written in code, at 480 ticks per quarter note. */
namespace ChordFitTestFiles
{
constexpr int bar = 1920;

/** A file whose one track holds the sequence. */
inline juce::MidiFile fileOf (const juce::MidiMessageSequence& track, int ticksPerQuarter = 480)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    auto copy = track;
    copy.updateMatchedPairs();
    file.addTrack (copy);
    return file;
}

/** One note of the pitch on every beat of the bars, each a beat long. */
inline juce::MidiMessageSequence beats (int pitch, int bars, int channel = 1, int ticksPerQuarter = 480)
{
    juce::MidiMessageSequence s;
    for (int i = 0; i < bars * 4; ++i)
    {
        s.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) 100), i * (double) ticksPerQuarter);
        s.addEvent (juce::MidiMessage::noteOff (channel, pitch), (i + 1) * (double) ticksPerQuarter);
    }
    return s;
}

/** A whole-bar triad per root, one bar each. */
inline juce::MidiMessageSequence triads (std::initializer_list<int> roots, int channel = 1)
{
    juce::MidiMessageSequence s;
    double start = 0.0;
    for (auto root : roots)
    {
        for (auto interval : {0, 4, 7})
        {
            s.addEvent (juce::MidiMessage::noteOn (channel, 60 + root + interval, (juce::uint8) 90), start);
            s.addEvent (juce::MidiMessage::noteOff (channel, 60 + root + interval), start + bar);
        }
        start += bar;
    }
    return s;
}

/** The chord reference of triads() built by hand: major triads, one bar each. */
inline MidiAlgorithms::VivarOraData majorBars (std::initializer_list<int> roots)
{
    MidiAlgorithms::VivarOraData data;
    int start = 0;
    for (auto root : roots)
    {
        data.chords.push_back ({root, "Major", start, bar, {60 + root, 64 + root, 67 + root}});
        start += bar;
    }
    data.progressionLengthTicks = start;
    return data;
}

/** The note-on pitches of a track whose start lies in [from, to). */
inline std::vector<int> pitchesBetween (const juce::MidiMessageSequence& track, double from, double to, int channel = 0)
{
    std::vector<int> pitches;
    for (const auto* h : track)
        if (h->message.isNoteOn() && h->message.getTimeStamp() >= from && h->message.getTimeStamp() < to && (channel == 0 || h->message.getChannel() == channel))
            pitches.push_back (h->message.getNoteNumber());
    return pitches;
}
} // namespace ChordFitTestFiles
