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

    /** What a path inside the folder scope starts with: the absolute folder path
        ending in "/". Compared case-sensitively, so a sibling folder whose name merely
        begins with the same letters is outside.
    */
    juce::String folderPrefix() const
    {
        auto prefix = folderPath;
        if (juce::File::isAbsolutePath (prefix))
            prefix = juce::File (prefix).getFullPathName();
        if (! prefix.endsWithChar ('/'))
            prefix << '/';
        return prefix;
    }

    /** The scope's name for labels: the collection's name, the folder's last component
        without its extension, or "All Files".
    */
    juce::String getDisplayName() const
    {
        if (type == Collection)
            return collectionName;
        if (type == Folder)
            return folderPath.trimCharactersAtEnd ("/").fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
        return "All Files";
    }
};
