#pragma once

#include "FlexibleCollection.h"
#include "library/lists/CompactFileList.h"
#include "library/lists/MidiFileInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The files of the library that belong to an entry of the collections list, by the
    entry's display name: the fixed entries, "Key <root>" entries, genres, "Recent" (the
    50 most recently played of the last 30 days) and the keyword and type collections.
    Pure: reads only its arguments, so it may run on any thread with its own copies.
*/
juce::Array<MidiFileInfo> filterFilesForCollection (const juce::Array<MidiFileInfo>& files, const juce::String& collectionName,
                                                    const std::vector<juce::String>& drumFolders,
                                                    const std::vector<FlexibleCollection>& flexibleCollections,
                                                    const juce::StringArray& genreNames);
juce::Array<MidiFileInfo> filterFilesForCollection (const CompactFileList& files, const juce::String& collectionName,
                                                    const std::vector<juce::String>& drumFolders,
                                                    const std::vector<FlexibleCollection>& flexibleCollections,
                                                    const juce::StringArray& genreNames);

/** The same files as places in the list, in the same order: what a cache or a count
    keeps without a copy of every entry. */
std::vector<int> collectionRows (const CompactFileList& files, const juce::String& collectionName,
                                 const std::vector<juce::String>& drumFolders,
                                 const std::vector<FlexibleCollection>& flexibleCollections,
                                 const juce::StringArray& genreNames);

/** Tempo bounds of the three tempo entries; the list's counts and the filter share them. */
namespace CollectionTempoRanges
{
struct Range
{
    const char* name;
    const char* description;
    int minBpm;
    int maxBpm;
};

const std::vector<Range>& get();

/** The range of that entry name, or nullptr. */
const Range* find (const juce::String& name);
} // namespace CollectionTempoRanges

/** Whether a file played at that time counts as recent now (both in ms since 1970). */
bool isRecentlyPlayed (juce::int64 lastPlayedMs, juce::int64 nowMs);
