#pragma once

#include <juce_core/juce_core.h>

/** Decodes the bytes of a MIDI text meta event: UTF-8 when the bytes are valid UTF-8,
    otherwise one character per byte (ISO 8859-1). */
class MidiTextDecoder
{
public:
    static juce::String decodeBytes (const unsigned char* data, int numBytes);

    /** True when the bytes form well-formed UTF-8 (no overlongs, surrogates or values
        above U+10FFFF). */
    static bool isValidUtf8 (const unsigned char* data, int numBytes);
};
