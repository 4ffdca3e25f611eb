/*
 * Builds small MIDI files in memory, either from a list of single note events or as a steady run
 * of one pitch, and finds stored fixture files by name.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "TestHelpers.h"

/** MIDI files for the thumbnail tests, built in code. */
namespace ThumbnailTestFiles
{
struct Event
{
    int track;
    double tick;
    bool on;
    int note;
    int velocity = 100;
    int channel = 1;
};

// Events may be listed out of time order, since addEvent inserts by timestamp, but each track
// index must be below tracks: the lookup is unchecked. A track without events is still added,
// empty.
inline juce::MidiFile build (int tpq, std::initializer_list<Event> events, int tracks = 1)
{
    std::vector<juce::MidiMessageSequence> sequences ((size_t) tracks);
    for (const auto& e : events)
        sequences[(size_t) e.track].addEvent (
            (e.on ? juce::MidiMessage::noteOn (e.channel, e.note, (juce::uint8) e.velocity)
                  : juce::MidiMessage::noteOff (e.channel, e.note))
                .withTimeStamp (e.tick));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (tpq);
    for (auto& s : sequences)
        file.addTrack (s);
    return file;
}

/** count notes on one pitch, each a quarter long and back to back. */
inline juce::MidiFile run (int count, int note = 60, int tpq = 480)
{
    juce::MidiMessageSequence s;
    for (int i = 0; i < count; ++i)
    {
        // The velocity cycles through 1..127, so i = 127 gives 1 again and never 0, which would
        // read as a note-off.
        s.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + i % 127)).withTimeStamp (i * tpq));
        s.addEvent (juce::MidiMessage::noteOff (1, note).withTimeStamp (i * tpq + tpq));
    }
    juce::MidiFile file;
    file.setTicksPerQuarterNote (tpq);
    file.addTrack (s);
    return file;
}

inline juce::File corpusFile (const juce::String& name)
{
    return TestHelpers::fixture ("pop909/" + name);
}
} // namespace ThumbnailTestFiles
