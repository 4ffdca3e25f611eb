#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

/** The scope of one search: every file, one folder (path prefix) or one collection. */
struct SearchContext
{
    enum Type : int32_t
    {
        Global = 0,
        Folder = 1,
        Collection = 2
    };

    Type type = Global;
    juce::String folderPath;
    juce::String collectionName;
    std::vector<int> collectionFileIds;

    /** Free text also matches file paths (the search bar's "Search in path" toggle). */
    bool searchInPath = false;
};
