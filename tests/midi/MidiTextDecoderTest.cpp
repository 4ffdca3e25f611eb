#include "midi/MidiTextDecoder.h"

#include <gtest/gtest.h>

TEST (MidiTextDecoder, DecodesUtf8OrFallsBackToLatin1)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        juce::String expected;
    };

    const Case cases[]{
        {{'P', 'i', 'a', 'n', 'o'}, "Piano"},
        {{0xc3, 0xa9}, juce::String::charToString (0xe9)},
        // Invalid UTF-8 (a lone Latin-1 e-acute) is read one character per byte.
        {{'C', 'a', 'f', 0xe9}, juce::String ("Caf") + juce::String::charToString (0xe9)},
        {{0xe9}, juce::String::charToString (0xe9)},
        // Overlong encoding and a surrogate are not UTF-8 either.
        {{0xc0, 0xaf}, juce::String::charToString (0xc0) + juce::String::charToString (0xaf)},
        {{0xed, 0xa0, 0x80}, juce::String::charToString (0xed) + juce::String::charToString (0xa0) + juce::String::charToString (0x80)},
        // Text already carrying U+FFFD is rebuilt from the bytes.
        {{0xef, 0xbf, 0xbd, 'A'},
         juce::String::charToString (0xef) + juce::String::charToString (0xbf) + juce::String::charToString (0xbd) + "A"},
        {{0}, ""},
        {{'A', 0, 'B'}, "A"},
        // The fallback reads every byte given, skipping zero bytes.
        {{0xe9, 0, 'B'}, juce::String::charToString (0xe9) + "B"},
        {{0xe2, 0x82}, juce::String::charToString (0xe2) + juce::String::charToString (0x82)},
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiTextDecoder::decodeBytes (c.bytes.data(), (int) c.bytes.size()), c.expected);

    EXPECT_EQ (MidiTextDecoder::decodeBytes (nullptr, 5), "");
    const unsigned char a = 'a';
    EXPECT_EQ (MidiTextDecoder::decodeBytes (&a, 0), "");
    EXPECT_EQ (MidiTextDecoder::decodeBytes (&a, -1), "");
}
