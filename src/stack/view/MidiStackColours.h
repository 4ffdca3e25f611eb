/*
 * Supplies fixed colours and General MIDI family names as header constants, marked inline so that
 * the source files including them share one definition.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The drawer's own palette (ARGB). */
namespace MidiStackColours
{
// The leading ff is the alpha byte, which makes the colour opaque; with 00 there it would draw
// nothing.
inline const juce::Colour background{0xff1e1e1e};
inline const juce::Colour surface{0xff282828};
inline const juce::Colour border{0xff444444};
inline const juce::Colour text{0xffe8e8e8};
inline const juce::Colour textSecondary{0xffb0b0b0};
inline const juce::Colour textMuted{0xff5a5a80};
inline const juce::Colour cellBg{0xff2a2a3a};
inline const juce::Colour playAccent{0xff3d85c6};
inline const juce::Colour stopNeutral{0xffb0b0b0};

/** Drums, Bass, Harmony, Melody; grey for anything else. */
inline juce::Colour rowAccentColour (int row)
{
    // The cases follow the grid's row index from 0 to 3, so reordering the rows means reordering
    // these too.
    switch (row)
    {
    case 0:
        return juce::Colour (0xffe84040);
    case 1:
        return juce::Colour (0xff4080e8);
    case 2:
        return juce::Colour (0xff9050d8);
    case 3:
        return juce::Colour (0xff40c880);
    default:
        return juce::Colour (0xff888888);
    }
}
} // namespace MidiStackColours

// Declared outside the namespace, so it is used without the MidiStackColours prefix.
inline const juce::Colour ACTIVE_SCENE_AMBER{0xffd9b94a};

/** The General MIDI families, in program order, eight programs each. */
inline const char* const kGmCategories[] = {"Piano", "Chromatic Perc", "Organ", "Guitar", "Bass", "Strings",
                                            "Ensemble", "Brass", "Reed", "Pipe", "Synth Lead", "Synth Pad",
                                            "Synth FX", "Ethnic", "Percussive", "Sound FX"};
