/*
 * Compares the free key text of a file with the root of a key entry. matchesKeyRoot first tries a
 * plain prefix, then reduces the text with normalizeKeySignature and compares roots with their
 * enharmonic twins, and at last repeats all this on text in brackets.
 */
#include "CollectionKeyMatching.h"

namespace CollectionKeyMatching
{
// The lookup is exact and goes one way, so each pair is listed in both directions. D, G and A have
// no entry and give an empty array.
juce::StringArray getEnharmonicEquivalents (const juce::String& root)
{
    static const std::pair<const char*, const char*> pairs[]{
        {"C#", "Db"},
        {"Db", "C#"},
        {"D#", "Eb"},
        {"Eb", "D#"},
        {"F#", "Gb"},
        {"Gb", "F#"},
        {"G#", "Ab"},
        {"Ab", "G#"},
        {"A#", "Bb"},
        {"Bb", "A#"},
        {"E#", "F"},
        {"F", "E#"},
        {"B#", "C"},
        {"C", "B#"},
        {"Cb", "B"},
        {"B", "Cb"},
        {"Fb", "E"},
        {"E", "Fb"},
    };
    for (const auto& [from, to] : pairs)
        if (root == from)
            return juce::StringArray{to};
    return {};
}

namespace
{
    juce::String upperFirst (const juce::String& text)
    {
        return text.substring (0, 1).toUpperCase();
    }
} // namespace

juce::String normalizeKeySignature (const juce::String& keyText)
{
    const auto t = keyText.trim();
    juce::String root;

    if (t.contains (" maj") || t.contains (" min"))
    {
        // Takes the first word whole and fixes its case: "c# minor" gives "C#", then "C#m".
        const auto word = t.upToFirstOccurrenceOf (" ", false, false);
        root = upperFirst (word) + word.substring (1).toLowerCase();
        if (t.contains (" min"))
            return root + "m";
    }
    else if (t.length() >= 2 && (t[1] == '#' || t[1] == 'b'))
    {
        root = upperFirst (t) + t.substring (1, 2);
    }
    else
    {
        root = upperFirst (t);
    }

    const auto lower = t.toLowerCase();
    // The last character is taken from the text before lowercasing, so "Cm" is minor but "CM" is
    // not. The length test keeps a lone "m" from counting.
    const bool minor = lower.contains ("minor") || lower.contains ("min") || (t.length() > 1 && t.getLastCharacter() == 'm');
    return root + (minor ? "m" : "");
}

bool matchesKeyRoot (const juce::String& fileKey, const juce::String& keyRoot)
{
    if (fileKey.isEmpty())
        return false;

    const auto upperKey = fileKey.toUpperCase();
    const auto upperRoot = keyRoot.toUpperCase();
    if (upperKey.startsWith (upperRoot))
    {
        if (upperKey.length() == upperRoot.length())
            return true;
        // An accidental after the root makes it another root: "Ab" must not match "A", while "Am"
        // and "A minor" do. The flat sign is tested as 'B' because the text is in upper case here.
        const auto next = upperKey[upperRoot.length()];
        if (next != '#' && next != 'B')
            return true;
    }

    const auto normalized = normalizeKeySignature (fileKey);
    const auto fileRoot = normalized.length() >= 2 && (normalized[1] == '#' || normalized[1] == 'b') ? normalized.substring (0, 2)
                                                                                                     : normalized.substring (0, 1);
    auto wanted = upperFirst (keyRoot);
    if (keyRoot.length() >= 2 && (keyRoot[1] == 'b' || keyRoot[1] == '#'))
        wanted += keyRoot.substring (1, 2);

    // "Bbm" reduces to root "Bb", which matches a wanted "A#" through its twin.
    if (fileRoot == wanted || getEnharmonicEquivalents (wanted).contains (fileRoot))
        return true;

    const int bracket = fileKey.indexOfChar ('(');
    if (bracket > 0)
    {
        // "8A (Am)" fails as a whole for root "A", then "Am" is tried and matches. The inner text
        // is shorter each time, so the recursion ends.
        const auto inner = fileKey.substring (bracket + 1).trimEnd().trimCharactersAtEnd (")").trim();
        if (inner.isNotEmpty())
            return matchesKeyRoot (inner, keyRoot);
    }
    return false;
}
} // namespace CollectionKeyMatching
