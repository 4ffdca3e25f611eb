#pragma once

#include "platform/AtomicFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Moves every channel event onto one channel, dropping program changes and bank selects. */
class MidiChannelUtils
{
public:
    static juce::MidiMessageSequence remapSequenceChannel (const juce::MidiMessageSequence& sequence,
                                                           int targetChannel);

    /** Writes a remapped copy of source to destination; false when the source cannot be
        read or the destination cannot be written (an existing destination then stays). */
    static bool remapFileChannel (const juce::File& source, const juce::File& destination, int targetChannel,
                                  AtomicFileWriter::Access access = AtomicFileWriter::Access::usual);
};
