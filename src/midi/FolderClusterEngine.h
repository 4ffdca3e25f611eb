/*
 * Static functions only, so no state is kept between calls: folder names with their counts and the
 * genre definitions go in, and a vector of clusters comes back by value.
 */
#pragma once

#include "GenreManager.h"

#include <map>
#include <vector>

/** Groups folder names into genre suggestions, compared with a list of genres. */
class FolderClusterEngine
{
public:
    struct Cluster
    {
        juce::String label;
        juce::StringArray variants;
        int fileCount = 0;
        bool matchesExistingGenre = false;
        juce::String existingGenreName;
    };

    static juce::String normalize (const juce::String& text);
    static bool isStopword (const juce::String& word);
    static juce::String resolveAlias (const juce::String& normalised);
    /* Folder names are map keys, so each exact spelling occurs once. */
    static std::vector<Cluster> clusterFolderNames (const std::map<juce::String, int>& folderCounts,
                                                    const std::vector<GenreDefinition>& genres);
};
