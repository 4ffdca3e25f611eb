#pragma once

#include "link/PluginPlaybackHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Builds the copy of a file that the plug-ins play: the engine's channel
    muting, pitch processing and speed applied, notes of length 0 made one tick
    long within the file's length, the length rounded up to whole bars of four quarter notes, and the bar
    count the plug-ins loop over.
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

    /** Rounds every time to the whole tick the file is written with and makes each note
        of length 0 one tick long. The plug-ins read their file with the framework's
        reader, which puts a tick's note-offs before its note-ons: a note-off on its own
        note-on's tick would leave that note without an end, one tick later it ends the
        note. A key struck again on the tick goes on sounding, so the next note-on of it
        comes no sooner than that note-off. A note of length 0 whose key another note
        sounds from the same tick (in any track) is left to that note, which carries the
        attack; of several of length 0 on one tick in one track the first stays. The file
        keeps its length, its last event or lengthTicks (the bars it is announced with)
        whichever is later: a note on that last tick starts a tick earlier instead (and is
        left out where its key sounds there). */
    static void soundNotesOfLengthZero (juce::MidiFile& file, double lengthTicks = 0.0);

    /** The channel filter alone: program changes and bank selects always out,
        other channel messages of the dropped channels out, meta and system events kept. */
    static juce::MidiFile filterChannels (const juce::MidiFile& source, uint16_t dropMask);
};
