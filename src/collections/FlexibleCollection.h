#pragma once

#include <juce_core/juce_core.h>

/** A user-editable keyword and type collection: decides by file-name keywords (and
    optionally path and instrument names), classification types and, for "drums",
    drum folders whether a library file belongs.
*/
struct FlexibleCollection
{
    juce::String id;
    juce::String name;
    juce::String icon;
    bool enabled = true;
    juce::StringArray searchTerms;
    juce::StringArray searchTermsLower; // filled by the reader and the editor; may be empty
    bool useSearchTerms = true;
    juce::StringArray aiClassificationTypes;
    bool excludeDrums = false;
    bool searchTermsUseAnd = false;
    bool searchInFilePath = false;
    juce::StringArray drumFolderPaths; // never saved; filled by whoever filters

    /** Whether the file belongs. Pure: safe on any thread for a collection of its own. */
    bool matchesFile (const juce::String& filePath, const juce::String& fileName, const juce::String& instruments,
                      const juce::String& classification) const;

    /** Whether the id names a classification type, ignoring case. */
    bool isKnownCollectionType() const;
    /** True when the ";"-separated type list holds the type as one of its pieces. */
    static bool hasTypePiece (const juce::String& classification, const juce::String& type);

    /** Why the collection cannot be kept, or an empty text when it can. */
    juce::String validate() const;

    /** True when the text is one user-perceived character: a letter with its accents,
        or one emoji however many code points it takes (skin tones, variation selectors,
        joined sequences, flags, keycaps). */
    static bool isSingleGrapheme (const juce::String& text);
};

/** Word tests shared by the collection rules. */
namespace CollectionWords
{
/** Whether the word occurs with no letter or digit just before or after it, ignoring case. */
bool containsWholeWord (const juce::String& text, const juce::String& word);

/** "melody", "chord", "bass" ... as whole words in the text. */
bool hasMelodicWord (const juce::String& text);

/** "drum", "kick", "snare" ... as whole words in the text. */
bool hasDrumWord (const juce::String& text);

/** The two tests on a text already lower-cased: a file name tested both ways, over
    every file of a long library, is lower-cased once. */
bool hasMelodicWordInLowered (const juce::String& lowered);
bool hasDrumWordInLowered (const juce::String& lowered);

/** Whether the path lies under one of the folders. */
bool isInFolder (const juce::String& path, const juce::StringArray& folders);
} // namespace CollectionWords
