#pragma once

#include "midi/MidiPattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Small builders for MIDI fixtures in the toolkit's tests. */
namespace MidiTestSequences
{
/** Adds a note (note-on, then a note-off with velocity 0) on a 1-based channel. */
inline void addNote (juce::MidiMessageSequence& s, int channel, int pitch, double start, double end, int velocity = 100)
{
    s.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) velocity).withTimeStamp (start));
    s.addEvent (juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0).withTimeStamp (end));
}

/** Notes of the same length that all start on one tick. */
inline void addChord (juce::MidiMessageSequence& s, std::initializer_list<int> pitches, double start, double end,
                      int channel = 1)
{
    for (auto p : pitches)
        addNote (s, channel, p, start, end);
}

inline juce::MidiMessageSequence finished (juce::MidiMessageSequence s)
{
    s.sort();
    s.updateMatchedPairs();
    return s;
}

/** Writes tracks as a Standard MIDI File with the given raw time format. */
inline bool writeFile (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks,
                       short timeFormat = 480)
{
    juce::MidiFile midi;
    if (timeFormat > 0)
        midi.setTicksPerQuarterNote (timeFormat);
    else
        midi.setSmpteTimeFormat (-(timeFormat >> 8), timeFormat & 0xff);

    for (auto& t : tracks)
        midi.addTrack (t);

    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out);
}

inline bool readFile (const juce::File& file, juce::MidiFile& midi)
{
    juce::FileInputStream in (file);
    return in.openedOk() && midi.readFrom (in, true);
}

inline MidiAlgorithms::NoteEvent note (int pitch, int start, int duration, int velocity = 100, int channel = 0)
{
    return {pitch, start, duration, velocity, channel};
}
} // namespace MidiTestSequences
