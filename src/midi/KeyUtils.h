#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <tuple>
#include <vector>

/** Finds a key written into a file name ("Bbm_verse.mid", "Dream_Synth_Em.mid"). */
class KeyDetector
{
public:
    struct KeyInfo
    {
        juce::String root;       // "A" to "G", empty when nothing was found
        juce::String accidental; // "#", "b" or empty
        juce::String mode;       // "major", "minor" or empty
        bool isValid = false;

        juce::String getFullKeyName() const;
    };

    /** Note letter, accidental text, quality text. */
    using KeyPattern = std::tuple<juce::String, juce::String, juce::String>;

    static KeyInfo detectKeyFromFilename (const juce::String& fileName);
    static std::optional<KeyPattern> findKeyPattern (const juce::String& normalisedName);
    static juce::String normalizeAccidental (const juce::String& accidental);
    static juce::String getKeyFromFilename (const juce::String& fileName);
};

/** Builds and reads the key display texts the library stores ("C maj (A min)"). */
class KeyDisplayHelper
{
public:
    static juce::String shortenKey (const juce::String& key);
    static juce::String generateKeyDisplayText (const juce::String& analysedKey, const juce::String& fileName);
    /** Pitch class of the key's start; sharps only, 0 when unrecognised. */
    static int parseKeyToRoot (const juce::String& key);
};

/** One key text parsed into numbers. */
struct ParsedKey
{
    juce::int32 root = -1; // 0-11, -1 when none
    juce::int32 mode = 0;  // 0 unspecified, 1 minor, 2 major
};

/** The keys of a key or display text: the key from the name, then the analysed key. */
std::vector<ParsedKey> parseAllKeys (const juce::String& keyText);
