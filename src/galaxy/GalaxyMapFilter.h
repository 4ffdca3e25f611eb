#pragma once

#include "midi/KeyUtils.h"

#include <juce_core/juce_core.h>
#include <set>
#include <vector>

/** The rules that decide which map points show at full strength: legend category,
    drum sub-category, key, tempo range, favourites, genre, search and scope, or,
    while the similar-files highlight is on, only the source and its similar files. */
class GalaxyMapFilter
{
public:
    /** The three tempo ranges in whole BPM, both ends inclusive. */
    static constexpr int tempoRanges[3][2] = {{1, 99}, {100, 139}, {140, 99999}};

    struct Criteria
    {
        int legendCategory = -1;
        int drumSubFilter = -1;
        int keyRoot = -1;
        int keyMode = 0;
        int tempoRange = -1;
        bool favouritesOnly = false;
        juce::String genre;
        bool searchActive = false;
        std::set<int> searchMatchIds;
        bool scopeActive = false;
        std::set<int> scopeFileIds;
        bool similarActive = false;
        int similarSourceId = -1;
        std::set<int> similarFileIds;
    };

    struct Subject
    {
        int fileId = 0;
        int categoryIndex = -1;
        int drumSubIndex = -1;
        const std::vector<ParsedKey>* parsedKeys = nullptr;
        int tempo = 0;
        int rating = 0;
        juce::String genre;
    };

    GalaxyMapFilter() = delete;

    static bool isFilteredOut (const Subject& point, const Criteria& criteria);
};
