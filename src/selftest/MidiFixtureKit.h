#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <vector>

/** MIDI fixtures written in code, shared by the unit tests and the self-tests: one
    way to add a note, one way to write a file and one way to read it back with the
    framework. (The unit tests' IndependentMidiReader reads files with a reader this
    project did not write.)
*/
namespace MidiFixtureKit
{
/** Adds a note-on at 'start' and its note-off (velocity 0) 'length' ticks later, on a
    1-based channel.
*/
inline void addNote (juce::MidiMessageSequence& s, int channel, int pitch, double start, double length,
                     int velocity = 100)
{
    s.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) velocity).withTimeStamp (start));
    s.addEvent (juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0).withTimeStamp (start + length));
}

/** Notes of one length that all start on one tick. */
inline void addChord (juce::MidiMessageSequence& s, std::initializer_list<int> pitches, double start, double length,
                      int channel = 1)
{
    for (auto p : pitches)
        addNote (s, channel, p, start, length);
}

/** Writes the file as a Standard MIDI File of the given type, replacing what was there. */
inline bool writeFile (const juce::File& file, const juce::MidiFile& midi, int type = 1)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out, type);
}

/** Writes tracks with the given raw time format: ticks per quarter note when positive,
    an SMPTE format (negative frames per second in the high byte) otherwise.
*/
inline bool writeTracks (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks,
                         short timeFormat = 480, int type = 1)
{
    juce::MidiFile midi;
    if (timeFormat > 0)
        midi.setTicksPerQuarterNote (timeFormat);
    else
        midi.setSmpteTimeFormat (-(timeFormat >> 8), timeFormat & 0xff);

    for (auto& t : tracks)
        midi.addTrack (t);

    return writeFile (file, midi, type);
}

/** Reads a file back with the framework's reader. */
inline bool readFile (const juce::File& file, juce::MidiFile& midi)
{
    juce::FileInputStream in (file);
    return in.openedOk() && midi.readFrom (in, true);
}
} // namespace MidiFixtureKit
