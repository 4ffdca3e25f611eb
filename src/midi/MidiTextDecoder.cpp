/*
 * Turns raw text bytes into a string, trying strict UTF-8 first and falling back to one character
 * per byte, so text in an unknown encoding still yields something readable. decodeBytes has
 * isValidUtf8 rule on the bytes before the framework decodes them.
 */
#include "MidiTextDecoder.h"

bool MidiTextDecoder::isValidUtf8 (const unsigned char* data, int numBytes)
{
    int i = 0;

    while (i < numBytes)
    {
        const auto c = data[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 value = 0;

        // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF;
        // these, like a stray continuation byte, reach the final else.
        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            value = c & 0x1f;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            value = c & 0x0f;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            value = c & 0x07;
        }
        else
            return false;

        if (i + extra >= numBytes)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto cc = data[i + k];

            if ((cc & 0xc0) != 0x80)
                return false;

            // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29, which is U+00E9.
            value = (value << 6) | (cc & 0x3f);
        }

        if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

juce::String MidiTextDecoder::decodeBytes (const unsigned char* data, int numBytes)
{
    if (data == nullptr || numBytes <= 0)
        return {};

    int textLength = 0;

    while (textLength < numBytes && data[textLength] != 0)
        ++textLength;

    if (textLength == 0)
        return {};

    // The framework's UTF-8 reader never substitutes U+FFFD for bad bytes, so validate
    // first; invalid text, or text that already carries U+FFFD, is read as ISO 8859-1.
    if (isValidUtf8 (data, textLength))
    {
        auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), textLength);

        if (! text.containsChar ((juce::juce_wchar) 0xfffd))
            return text;
    }

    juce::String latin1;
    // A character up to U+00FF takes at most two bytes in UTF-8, so this covers the longest
    // result.
    latin1.preallocateBytes ((size_t) numBytes * 2);

    for (int i = 0; i < numBytes; ++i)
        if (data[i] != 0)
            latin1 += juce::String::charToString ((juce::juce_wchar) data[i]);

    return latin1;
}
