#pragma once

#include "link/PluginPlaybackHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Builds the copy of a file that the plug-ins play: the engine's channel
    muting, pitch processing and speed applied, notes of length 0 left out, the
    length rounded up to whole bars of four quarter notes, and the bar count the
    plug-ins loop over.
*/
class SharedMidiFilePreparer
{
public:
    struct Prepared
    {
        juce::MidiFile file;
        double bars = 0.0;
    };

    /** The engine may be null: no muting, no pitch processing, speed 1. A source whose
        notes already hold the playback transforms (pitchProcessed) gets no pitch processing. */
    static Prepared prepare (const juce::MidiFile& source, const PluginPlaybackHost* engine, const juce::String& sourcePath,
                             bool pitchProcessed = false);

    /** Largest time over all tracks of the last event that is not an end-of-track
        marker (and is finite and at most 1e9); 0 for a file without such events. */
    static double lastContentTime (const juce::MidiFile& file);

    /** The channel filter alone: program changes and bank selects always out,
        other channel messages of the dropped channels out, meta and system events kept. */
    static juce::MidiFile filterChannels (const juce::MidiFile& source, uint16_t dropMask);
};
