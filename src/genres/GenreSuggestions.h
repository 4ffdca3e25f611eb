#pragma once

#include "midi/FolderClusterEngine.h"

#include <map>
#include <vector>

class SqliteDatabase;

/** Genre keywords proposed from the names of the library's folders. */
namespace GenreSuggestions
{
struct Scan
{
    std::map<juce::String, int> folderNameCounts; // files per parent-folder name, all places added up
    std::vector<FolderClusterEngine::Cluster> suggestions;
};

/** Reads every file's parent-folder name and clusters them (at least 20 files each,
    biggest first). Reads only; runs off the message thread. */
Scan scan (SqliteDatabase& database, const std::vector<GenreDefinition>& genres);

/** Marks each suggestion with the first genre (in list order) whose keyword, normalised,
    equals its label or one of its folder-name forms. */
void refreshMatchState (std::vector<FolderClusterEngine::Cluster>& suggestions, const std::vector<GenreDefinition>& genres);

/** Adds the suggestion's label to the genre's keywords unless it is there already
    (exact text); true when it was added. */
bool adopt (GenreDefinition& genre, const FolderClusterEngine::Cluster& suggestion);
} // namespace GenreSuggestions
