#pragma once

#include <juce_core/juce_core.h>

/** Key-text rules of the key entries of the collections list: whether a file's key text
    has a given root, with enharmonic spellings.
*/
namespace CollectionKeyMatching
{
/** "Db" for "C#", "C#" for "Db" ... (also E#/F, B#/C, Cb/B, Fb/E); empty for any other text. */
juce::StringArray getEnharmonicEquivalents (const juce::String& root);

/** A root followed by "m" for a minor key: "A minor" gives "Am", "c#m" gives "C#m". */
juce::String normalizeKeySignature (const juce::String& keyText);

/** Whether the file's key text has the root, by spelling or enharmonic equivalent. */
bool matchesKeyRoot (const juce::String& fileKey, const juce::String& keyRoot);
} // namespace CollectionKeyMatching
