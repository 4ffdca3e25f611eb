/*
 * Carries the editor's working list into its saved state in a fixed order: names are checked, tag
 * changes are planned from the saved names and made in the library, then the manager's genres are
 * replaced and the configuration is written. The steps that can refuse come first, so a refusal
 * leaves the manager and the configuration as they were. The saved name carried by a working genre
 * ties a rename to its old tags, and a successful save renews it.
 */
#include "GenreSave.h"

#include "config/ConfigurationManager.h"
#include "library/store/SqliteDatabase.h"
#include "library/journal/UserFieldJournal.h"

namespace
{
// Genres added since the last save have an empty saved name and are passed over. The pointer goes
// into the vector, so it holds only until the list changes.
const WorkingGenre* findBySavedName (const std::vector<WorkingGenre>& working, const juce::String& savedName)
{
    for (const auto& w : working)
        if (w.savedName.isNotEmpty() && w.savedName == savedName)
            return &w;
    return nullptr;
}

// Characters no typed genre name carries, so a temporary tag never meets a real one.
juce::String temporaryName (int index)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x81\xa3tessaro-rename-")) + juce::String (index);
}
} // namespace

juce::String GenreSave::validateNames (const std::vector<WorkingGenre>& working)
{
    for (size_t i = 0; i < working.size(); ++i)
    {
        const auto& name = working[i].genre.name;
        if (name.trim().isEmpty())
            return "Genre name cannot be empty.";
        if (name.containsChar (';'))
            return "Genre name cannot contain ';' (used as separator for multi-genre).";
        // Comparing with the earlier names alone meets each pair once, and the exact test runs
        // first because equalsIgnoreCase is true for identical names too.
        for (size_t j = 0; j < i; ++j)
        {
            const auto& earlier = working[j].genre.name;
            if (earlier == name)
                return "Duplicate genre name: " + name;
            if (earlier.equalsIgnoreCase (name))
                return "Genre names that differ only in letter case count as one genre: \"" + earlier + "\" and \"" + name + "\".";
        }
    }
    return {};
}

std::vector<GenreSave::TagChange> GenreSave::planTagChanges (const juce::StringArray& savedNames,
                                                             const std::vector<WorkingGenre>& working)
{
    std::vector<TagChange> clears;
    std::vector<std::pair<juce::String, juce::String>> renames;

    for (const auto& saved : savedNames)
    {
        if (saved.isEmpty())
            continue;
        if (const auto* kept = findBySavedName (working, saved))
        {
            if (kept->genre.name != saved)
                renames.emplace_back (saved, kept->genre.name);
        }
        else
        {
            // Deleted: its tags go, even when another genre now takes its name.
            clears.push_back ({TagChange::Kind::clear, saved, {}});
        }
    }

    // Compares without case because the library matches tags that way. A rename is not its own
    // obstacle, so "house" to "House" goes straight through.
    auto isOtherSource = [&renames] (size_t self, const juce::String& name) {
        for (size_t k = 0; k < renames.size(); ++k)
            if (k != self && renames[k].first.equalsIgnoreCase (name))
                return true;
        return false;
    };

    std::vector<TagChange> changes = clears;
    std::vector<TagChange> secondPass;
    for (size_t k = 0; k < renames.size(); ++k)
    {
        const auto& [from, to] = renames[k];
        // Swapping A and B gives A to parked 0 and B to parked 1, then parked 0 to B and parked 1
        // to A. Renamed directly, A's files would join B's and both would move on together.
        if (isOtherSource (k, to))
        {
            const auto parked = temporaryName ((int) k);
            changes.push_back ({TagChange::Kind::rename, from, parked});
            secondPass.push_back ({TagChange::Kind::rename, parked, to});
        }
        else
        {
            changes.push_back ({TagChange::Kind::rename, from, to});
        }
    }
    changes.insert (changes.end(), secondPass.begin(), secondPass.end());
    return changes;
}

bool GenreSave::applyTagChanges (SqliteDatabase& database, const std::vector<TagChange>& changes, UserFieldJournal* journal)
{
    std::vector<SqliteDatabase::GenreTagChange> tagChanges;
    // An empty target stands for clearing the tag, both for the library and for the journal below.
    for (const auto& change : changes)
        tagChanges.push_back ({change.from, change.kind == TagChange::Kind::clear ? juce::String() : change.to});
    if (tagChanges.empty())
        return true;
    if (! database.changeGenreTags (tagChanges))
        return false;
    // In the same order: a rename through a parked name lands where the library's did.
    if (journal != nullptr)
        for (const auto& change : tagChanges)
            journal->changeGenreTag (change.from, change.to);
    return true;
}

juce::String GenreSave::save (std::vector<WorkingGenre>& working, const juce::StringArray& savedNames,
                              GenreManager& manager, ConfigurationManager& config, SqliteDatabase* database, UserFieldJournal* journal)
{
    if (auto problem = validateNames (working); problem.isNotEmpty())
        return problem;

    // Genres renamed or deleted in the settings while their files keep the old tags would
    // show those files under genres that no longer exist: nothing is saved then.
    if (database != nullptr && ! applyTagChanges (*database, planTagChanges (savedNames, working), journal))
        return "The genres were not saved: the library could not change the genre tags of its files (" + database->getLastError().describe() + ").";

    for (const auto& name : manager.getGenreNames())
        manager.removeGenre (name);
    for (const auto& w : working)
        manager.addGenre (w.genre);

    auto configuration = config.getConfiguration();
    configuration.genres = manager.saveToConfiguration();
    config.saveConfiguration (configuration);

    // The next plan pairs by this name. A genre saved as "Funk" and then renamed "Soul" would
    // otherwise find no partner, and its tags would be cleared as deleted.
    for (auto& w : working)
        w.savedName = w.genre.name;
    return {};
}
