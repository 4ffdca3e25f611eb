#pragma once

#include "midi/GenreManager.h"

#include <functional>
#include <optional>
#include <vector>

class SqliteDatabase;

/** What the genre editor asks the library: the matching-folders preview and the Test
    count. Both only read; both run off the message thread. */
namespace GenreLibraryQueries
{
struct PreviewEntry
{
    juce::String label;
    int fileCount = 0;

    bool operator== (const PreviewEntry& other) const { return label == other.label && fileCount == other.fileCount; }
};

/** Library rows whose path lies below the folder (trailing separators ignored; "%" and
    "_" in its name match only themselves); 0 on any read failure. */
int countFilesUnderFolder (SqliteDatabase& database, const juce::String& folderPath);

/** Up to limit (id, path) rows with ids above afterId, ascending; no value when the read failed. */
std::optional<std::vector<std::pair<int32_t, juce::String>>> readPathBatch (SqliteDatabase& database, int32_t afterId,
                                                                            int limit);

/** ".../Music/Loops/House/": the last three pieces of a folder path. */
juce::String displayFolder (const juce::String& folderPath);

/** One entry per pinned folder (files below it), then the folders holding the most
    files tagged with the genre (at most 12), when withTaggedFolders is set. */
std::vector<PreviewEntry> previewEntries (SqliteDatabase& database, const GenreDefinition& genre, bool withTaggedFolders);

struct TestCounts
{
    int matched = 0; // files the enabled genres would assign to the tested genre
    int loose = 0;   // files whose path contains one of its keywords anywhere
};

/** Walks the library in batches of 10,000 rows, matching each path against the enabled
    genres of the list, split across the hardware threads. Stops early (with the totals so
    far) once stillWanted returns false. */
TestCounts countMatches (SqliteDatabase& database, const std::vector<GenreDefinition>& genres,
                         const juce::String& genreName, const std::function<bool()>& stillWanted);
} // namespace GenreLibraryQueries
