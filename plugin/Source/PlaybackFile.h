#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A received MIDI file in the form the audio thread plays: the channel messages of
    the first 16 tracks as flat arrays in time order. Made and deleted on the message
    thread; the audio thread only reads it (and rotates launched tracks in place).
*/
struct PlaybackFile
{
    struct Event
    {
        double tick = 0.0;
        juce::uint8 bytes[3] = {};
        juce::uint8 size = 0;

        int channel() const noexcept { return (bytes[0] & 0x0f) + 1; }
        bool isNoteOn() const noexcept { return (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0; }
        bool isNoteOff() const noexcept
        {
            return (bytes[0] & 0xf0) == 0x80 || ((bytes[0] & 0xf0) == 0x90 && bytes[2] == 0);
        }
        bool isController() const noexcept { return (bytes[0] & 0xf0) == 0xb0; }
    };

    static constexpr int maxPlayedTracks = 16;

    std::vector<std::vector<Event>> tracks;
    int numTracks = 0;         // tracks of the file, also those beyond the played 16
    int ticksPerQuarter = 480; // the file's time format when positive
    double endTick = 0.0;      // getMidiEndTick of the file
    juce::String path, name, source;

    /** Copies the channel messages of a parsed file; tracks beyond the sixteenth never sound. */
    static std::unique_ptr<PlaybackFile> fromMidiFile (const juce::MidiFile& file,
                                                       const juce::String& path,
                                                       const juce::String& name,
                                                       const juce::String& source);

    /** The latest time stamp of any track, leaving out note-offs after a track's End of
        Track; never negative. */
    static double getMidiEndTick (const juce::MidiFile& file);
};
