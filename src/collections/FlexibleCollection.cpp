#include "FlexibleCollection.h"

#include "midi/MidiClassification.h"

namespace CollectionWords
{
bool containsWholeWord (const juce::String& text, const juce::String& word)
{
    if (word.isEmpty())
        return false;

    const auto haystack = text.toLowerCase();
    const auto needle = word.toLowerCase();
    const int length = needle.length();
    for (int at = haystack.indexOf (needle); at >= 0; at = haystack.indexOf (at + 1, needle))
    {
        const bool startOk = at == 0 || ! juce::CharacterFunctions::isLetterOrDigit (haystack[at - 1]);
        const bool endOk = at + length >= haystack.length() || ! juce::CharacterFunctions::isLetterOrDigit (haystack[at + length]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

static bool hasAnyWholeWord (const juce::String& text, const char* const* words, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (containsWholeWord (text, words[i]))
            return true;
    return false;
}

bool hasMelodicWord (const juce::String& text)
{
    static const char* const words[]{"melody", "melodic", "chord", "bass", "lead", "synth", "piano"};
    return hasAnyWholeWord (text, words, std::size (words));
}

bool hasDrumWord (const juce::String& text)
{
    static const char* const words[]{"drum", "drums", "kick", "snare", "hihat", "perc", "beat", "clap", "groove",
                                     "fill", "ride", "crash", "shuffle", "kit", "roll", "808", "909"};
    return hasAnyWholeWord (text, words, std::size (words));
}

bool isInFolder (const juce::String& path, const juce::StringArray& folders)
{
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

    if (excludeDrums)
    {
        const bool drumName = ! CollectionWords::hasMelodicWord (fileName) && CollectionWords::hasDrumWord (fileName);
        if (drumName || classification.containsIgnoreCase ("drums") || CollectionWords::isInFolder (filePath, drumFolderPaths))
            return false;
    }

    bool keywordMatch = false;
    if (useSearchTerms && ! searchTerms.isEmpty())
    {
        auto text = fileName.toLowerCase();
        if (searchInFilePath)
            text << ' ' << filePath.toLowerCase();
        if (instruments.isNotEmpty())
            text << ' ' << instruments.toLowerCase();

        const auto& terms = searchTermsLower.isEmpty() ? searchTerms : searchTermsLower;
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
        juce::StringArray pieces;
        pieces.addTokens (classification, ";", "");
        if (isKnownCollectionType())
            typeMatch = pieces.contains (id);
        else
            for (const auto& type : aiClassificationTypes)
                typeMatch = typeMatch || pieces.contains (type);
    }

    const bool folderMatch = id == "drums" && CollectionWords::isInFolder (filePath, drumFolderPaths);
    return keywordMatch || typeMatch || folderMatch;
}

bool FlexibleCollection::isKnownCollectionType() const
{
    for (const auto& type : MidiClassification::getAllTypes())
        if (id.equalsIgnoreCase (type.id))
            return true;
    return false;
}

juce::String FlexibleCollection::validate() const
{
    if (id.isEmpty())
        return "Collection ID cannot be empty";
    if (name.isEmpty())
        return "Collection name cannot be empty";
    if (icon.length() != 1)
        return "Collection icon must be a single character";
    if (searchTerms.isEmpty() && aiClassificationTypes.isEmpty())
        return "Collection must have search terms or AI classification types";
    return {};
}
