#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** The fixed table of content types and the file-name keywords that add types. */
class MidiClassification
{
public:
    struct TypeInfo
    {
        juce::String id;
        juce::String displayName;
        juce::String badgeText;
        juce::uint32 rowColour = 0;
        juce::uint32 accentColour = 0;
        int priority = 0;
    };

    struct KeywordSet
    {
        juce::String type;
        juce::StringArray keywords;
    };

    static const std::vector<TypeInfo>& getAllTypes();
    static const std::vector<KeywordSet>& getFilenameKeywords();

    /** The types plus those whose keywords occur in the file name (without extension). */
    static juce::StringArray applyFilenameKeywords (const juce::StringArray& types, const juce::String& filePath);

    /** The row of the best-priority type in a ";"-separated text, or nullptr. */
    static const TypeInfo* getHighestPriorityType (const juce::String& types);
};

/** Whether a file counts as a song for display and filtering. */
class SongClassification
{
public:
    static bool isEffectivelySong (const juce::String& types, int trackCount, bool inDrumFolder,
                                   double lengthInBars, int tempo);
    static juce::String getDisplayType (const juce::String& types, int trackCount, bool inDrumFolder,
                                        double lengthInBars, int tempo);
};
