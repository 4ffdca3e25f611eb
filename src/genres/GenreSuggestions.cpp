/*
 * Turns the library's parent-folder names into keyword suggestions and keeps their match marks in
 * step with a genre list. A scan counts the names and clusters them; the marks can later be worked
 * out again from the keywords without reading the library.
 */
#include "GenreSuggestions.h"

#include "library/store/SqliteDatabase.h"

GenreSuggestions::Scan GenreSuggestions::scan (SqliteDatabase& database, const std::vector<GenreDefinition>& genres)
{
    Scan result;
    database.streamParentFolderNames ([&result] (const juce::String& name) { ++result.folderNameCounts[name]; });
    result.suggestions = FolderClusterEngine::clusterFolderNames (result.folderNameCounts, genres);
    return result;
}

void GenreSuggestions::refreshMatchState (std::vector<FolderClusterEngine::Cluster>& suggestions,
                                          const std::vector<GenreDefinition>& genres)
{
    for (auto& s : suggestions)
    {
        // Starting from a clean mark lets a suggestion become open again once the keyword that
        // covered it is gone.
        s.matchesExistingGenre = false;
        s.existingGenreName.clear();
        const auto label = FolderClusterEngine::normalize (s.label);
        for (const auto& g : genres)
        {
            for (const auto& keyword : g.keywords)
            {
                const auto k = FolderClusterEngine::normalize (keyword);
                if (k == label || s.variants.contains (k))
                {
                    s.matchesExistingGenre = true;
                    s.existingGenreName = g.name;
                    break;
                }
            }
            // Leaving at the first hit gives the mark to the earliest genre in the list.
            if (s.matchesExistingGenre)
                break;
        }
    }
}

bool GenreSuggestions::adopt (GenreDefinition& genre, const FolderClusterEngine::Cluster& suggestion)
{
    if (genre.keywords.contains (suggestion.label))
        return false;
    genre.keywords.add (suggestion.label);
    return true;
}
