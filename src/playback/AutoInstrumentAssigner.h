#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** Chooses a General MIDI program per channel for the System Synth from the file's and
    the channels' names. A file is read once: the result is kept per path and read again
    only when the file's size or modification time changed. Message thread. */
class AutoInstrumentAssigner
{
public:
    struct ChannelProgram
    {
        int channel = 1; // 1-16
        int program = 0; // 0-127
    };

    struct Assignment
    {
        bool readable = false;
        int fallbackGuess = -1; // for an unreadable file: the file name's guess
        std::vector<ChannelProgram> channels;
    };

    /** Program 0-127, -2 for drums, -1 when the name says nothing. */
    static int guessInstrumentFromName (const juce::String& name);

    /** The assignment for a file; an unreadable file gives its name's guess on every
        channel (nothing for a drums guess). */
    const Assignment& assignmentFor (const juce::File& file);

    /** The channel/program pairs to send, in order. */
    static std::vector<ChannelProgram> programsToSend (const Assignment& assignment);

    int getReadCount() const noexcept { return readCount; }

private:
    Assignment compute (const juce::File& file);

    struct Entry
    {
        juce::int64 size = -1;
        juce::Time modified;
        Assignment assignment;
    };
    std::map<juce::String, Entry> cache;
    int readCount = 0;
};
