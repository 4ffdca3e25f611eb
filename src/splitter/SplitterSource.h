#pragma once

#include "midi/ChannelExtractor.h"

/** The file a splitter shows, read and taken apart into its channel parts. */
struct SplitterSource
{
    bool loaded = false;
    bool exists = false;
    std::vector<ChannelInfo> channelParts;
    juce::MidiMessageSequence globalEvents;
    int ticksPerQuarter = 480;
    double durationSeconds = 0.0;
    double tempoBpm = 120.0;

    /** A missing or unreadable file gives a source without parts. */
    static SplitterSource load (const juce::File& file);
};
