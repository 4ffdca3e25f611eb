#pragma once

#include <juce_core/juce_core.h>

/** The texts a result card shows. */
namespace VariationCardText
{
/** The file name, or its first 14 and last 15 characters around "..." when longer than 32. */
juce::String shortName (const juce::String& fileName);

/** Which algorithm and which style or mode made the result ("Bass from Chord (walking)"). */
juce::String algorithmText (const juce::String& algorithmName, const juce::String& variantTag);
} // namespace VariationCardText
