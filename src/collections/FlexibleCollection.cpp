/*
 * Decides whether a library file belongs to a collection and whether a collection is well formed.
 * matchesFile first rejects (a disabled collection, then drum material when excludeDrums is set)
 * and afterwards accepts on a search term, a classification type or a drum folder. The word tests
 * in CollectionWords require whole words and feed only the drum rejection, while search terms
 * match anywhere in the text. The grapheme test serves validate, which checks the icon. Nothing
 * here changes a collection, so the calls need no particular order.
 */
#include "FlexibleCollection.h"

#include "midi/MidiClassification.h"

#include <vector>

namespace CollectionWords
{
/** The same test on a text already lower-cased, against a lower-case word. */
static bool containsLoweredWholeWord (const juce::String& haystack, const juce::String& needle)
{
    const int length = needle.length();
    // The search resumes one character after a rejected hit, so a later whole word still counts:
    // in "bassline_bass" the hit for "bass" at 0 fails because "l" follows, and the one at 9
    // passes. An underscore is neither letter nor digit, so it ends a word.
    for (int at = haystack.indexOf (needle); at >= 0; at = haystack.indexOf (at + 1, needle))
    {
        const bool startOk = at == 0 || ! juce::CharacterFunctions::isLetterOrDigit (haystack[at - 1]);
        const bool endOk = at + length >= haystack.length() || ! juce::CharacterFunctions::isLetterOrDigit (haystack[at + length]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

bool containsWholeWord (const juce::String& text, const juce::String& word)
{
    // An empty word is refused here because the search below it relies on a word with some length.
    return word.isNotEmpty() && containsLoweredWholeWord (text.toLowerCase(), word.toLowerCase());
}

// The words are made once, and the text lower-cased once for all of them: a collection's
// count tests every file name of the library, and a copy of the name for each word made
// that most of its cost.
static bool hasAnyWholeWord (const juce::String& lowered, const juce::StringArray& words)
{
    for (const auto& word : words)
        if (containsLoweredWholeWord (lowered, word))
            return true;
    return false;
}

bool hasMelodicWordInLowered (const juce::String& lowered)
{
    // The text must already be lower-case: the comparison is exact, so "Bass" would not be found.
    static const juce::StringArray words{"melody", "melodic", "chord", "bass", "lead", "synth", "piano"};
    return hasAnyWholeWord (lowered, words);
}

bool hasDrumWordInLowered (const juce::String& lowered)
{
    static const juce::StringArray words{"drum", "drums", "kick", "snare", "hihat", "perc", "beat", "clap", "groove",
                                         "fill", "ride", "crash", "shuffle", "kit", "roll", "808", "909"};
    return hasAnyWholeWord (lowered, words);
}

bool hasMelodicWord (const juce::String& text)
{
    return hasMelodicWordInLowered (text.toLowerCase());
}

bool hasDrumWord (const juce::String& text)
{
    return hasDrumWordInLowered (text.toLowerCase());
}

bool isInFolder (const juce::String& path, const juce::StringArray& folders)
{
    // The added slash keeps the match to whole folder names: "/kits" covers "/kits/a.mid" but not
    // "/kits2/a.mid". An empty folder would turn into "/" and match every absolute path, so it is
    // skipped. Case matters.
    for (const auto& folder : folders)
        if (folder.isNotEmpty() && path.startsWith (folder + "/"))
            return true;
    return false;
}
} // namespace CollectionWords

bool FlexibleCollection::matchesFile (const juce::String& filePath, const juce::String& fileName,
                                      const juce::String& instruments, const juce::String& classification) const
{
    if (! enabled)
        return false;

    // Lower-cased once for the word tests and the search terms alike.
    const auto lowerName = fileName.toLowerCase();
    if (excludeDrums)
    {
        // A melodic word outweighs a drum word: "kick_01.mid" is a drum name, "bass_kick.mid" is
        // not. The classification and the drum folders can still reject the second one.
        const bool drumName = ! CollectionWords::hasMelodicWordInLowered (lowerName) && CollectionWords::hasDrumWordInLowered (lowerName);
        if (drumName || classification.containsIgnoreCase ("drums") || CollectionWords::isInFolder (filePath, drumFolderPaths))
            return false;
    }

    bool keywordMatch = false;
    // Without the check for an empty list, AND mode would start at true, meet no term to refute it
    // and accept every file.
    if (useSearchTerms && ! searchTerms.isEmpty())
    {
        // Name, path and instruments form one text, so in AND mode one term may be found in the
        // name and another in the instruments.
        auto text = lowerName;
        if (searchInFilePath)
            text << ' ' << filePath.toLowerCase();
        if (instruments.isNotEmpty())
            text << ' ' << instruments.toLowerCase();

        // The prepared lower-case list replaces searchTerms whenever it has entries, so both must
        // be changed together. When it is empty, as in the built-in collections, each term is
        // lower-cased during the loop.
        const auto& terms = searchTermsLower.isEmpty() ? searchTerms : searchTermsLower;
        // AND starts true and stops at the first missing term; OR starts false and stops at the
        // first one found.
        keywordMatch = searchTermsUseAnd;
        for (const auto& term : terms)
        {
            const bool found = text.contains (searchTermsLower.isEmpty() ? term.toLowerCase() : term);
            if (searchTermsUseAnd && ! found)
            {
                keywordMatch = false;
                break;
            }
            if (! searchTermsUseAnd && found)
            {
                keywordMatch = true;
                break;
            }
        }
    }

    bool typeMatch = false;
    if (! aiClassificationTypes.isEmpty() && classification.isNotEmpty())
    {
        // When the id itself names a classification type, that id is looked for; the listed types
        // then only have to be non-empty. Other ids accept any of their listed types. Both
        // comparisons are case-sensitive.
        if (isKnownCollectionType())
            typeMatch = hasTypePiece (classification, id);
        else
            for (const auto& type : aiClassificationTypes)
                typeMatch = typeMatch || hasTypePiece (classification, type);
    }

    // Files in a drum folder belong to "drums" even when no term or type matches.
    const bool folderMatch = id == "drums" && CollectionWords::isInFolder (filePath, drumFolderPaths);
    return keywordMatch || typeMatch || folderMatch;
}

bool FlexibleCollection::hasTypePiece (const juce::String& classification, const juce::String& type)
{
    // A piece between ";"s, as the list's tokens are, read in place: no list is made for it.
    if (type.isEmpty())
    {
        // The in-place search below needs a type with some length. Splitting lets an empty type
        // match only a real empty piece, as in "a;;b".
        juce::StringArray pieces;
        pieces.addTokens (classification, ";", "");
        return pieces.contains (type);
    }
    const int length = type.length();
    // In "subbass;bass" the hit for "bass" at 3 fails because "b" precedes it; the hit at 8
    // follows a ";" and ends the text, so it counts.
    for (int at = classification.indexOf (type); at >= 0; at = classification.indexOf (at + 1, type))
        if ((at == 0 || classification[at - 1] == ';') && (at + length == classification.length() || classification[at + length] == ';'))
            return true;
    return false;
}

bool FlexibleCollection::isKnownCollectionType() const
{
    for (const auto& type : MidiClassification::getAllTypes())
        if (id.equalsIgnoreCase (type.id))
            return true;
    return false;
}

namespace
{
bool extendsCluster (juce::juce_wchar c)
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff) || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f) // combining marks, keycap
           || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef)                                                                                            // variation selectors
           || (c >= 0x1f3fb && c <= 0x1f3ff)                                                                                                                            // skin tones
           || (c >= 0xe0020 && c <= 0xe007f);                                                                                                                           // tag sequences
}

bool isRegionalIndicator (juce::juce_wchar c)
{
    return c >= 0x1f1e6 && c <= 0x1f1ff;
}
} // namespace

bool FlexibleCollection::isSingleGrapheme (const juce::String& text)
{
    std::vector<juce::juce_wchar> points;
    // Works on code points rather than bytes, so an emoji encoded in several bytes is one entry.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        points.push_back (p.getAndAdvance());

    if (points.empty())
        return false;

    // Two regional indicators form one flag. The general loop would refuse the second, since it
    // neither extends the first nor follows a joiner.
    if (points.size() == 2 && isRegionalIndicator (points[0]) && isRegionalIndicator (points[1]))
        return true;

    constexpr juce::juce_wchar joiner = 0x200d;
    // A mark or joiner needs a base character before it.
    if (extendsCluster (points[0]) || points[0] == joiner)
        return false;

    for (size_t i = 1; i < points.size(); ++i)
    {
        if (extendsCluster (points[i]))
            continue;

        // A joiner binds the next character into the same emoji.
        if (points[i] != joiner || i + 1 >= points.size() || extendsCluster (points[i + 1]) || points[i + 1] == joiner)
            return false;
        // Steps over the joined character as well. For base, skin tone, joiner, base, the tone is
        // skipped, the joiner takes the last base with it and the loop ends with true. A trailing
        // joiner fails above.
        ++i;
    }

    return true;
}

// Returns the first problem found, in the order of the checks. The manager uses a collection read
// from the configuration only when this text is empty.
juce::String FlexibleCollection::validate() const
{
    if (id.isEmpty())
        return "Collection ID cannot be empty";
    if (name.isEmpty())
        return "Collection name cannot be empty";
    if (! isSingleGrapheme (icon))
        return "Collection icon must be a single character";
    if (searchTerms.isEmpty() && aiClassificationTypes.isEmpty())
        return "Collection must have search terms or AI classification types";
    return {};
}
