#pragma once

#include "midi/GenreManager.h"

#include <vector>

class ConfigurationManager;
class SqliteDatabase;
class UserFieldJournal;

/** One genre of the editor's working list with the name it carried at the last save
    (empty for a genre added since). Renames are paired through this name, so a delete
    before a rename cannot shift one genre's files onto another. */
struct WorkingGenre
{
    GenreDefinition genre;
    juce::String savedName;
};

/** Saving the genre editor's working list: name checks, the library's tag rewrite,
    the live genre list and the "genres" group of config.json. Message thread. */
namespace GenreSave
{
/** Empty when every name can be saved; otherwise the message for the user. Names that
    differ only in letter case are refused: the library matches tags ignoring case. */
juce::String validateNames (const std::vector<WorkingGenre>& working);

struct TagChange
{
    enum class Kind
    {
        rename,
        clear
    };
    Kind kind;
    juce::String from;
    juce::String to;
};

/** The library tag changes that take the saved genres to the working list, in the
    order they must run: clears of deleted genres first, then renames, through
    temporary names where one rename's target is another's source. */
std::vector<TagChange> planTagChanges (const juce::StringArray& savedNames, const std::vector<WorkingGenre>& working);

/** Makes the changes in one transaction, and adds them to the journal of the user's
    fields once made; false when the library refused them (nothing was changed then). */
bool applyTagChanges (SqliteDatabase& database, const std::vector<TagChange>& changes, UserFieldJournal* journal = nullptr);

/** Validates, rewrites the library's tags (when there is a library), replaces the
    manager's genres, writes config.json and marks every genre as saved under its name.
    Returns the validation message, or the reason when the library refused the tag
    changes (nothing is saved then), or empty after a save. */
juce::String save (std::vector<WorkingGenre>& working, const juce::StringArray& savedNames, GenreManager& manager,
                   ConfigurationManager& config, SqliteDatabase* database, UserFieldJournal* journal = nullptr);
} // namespace GenreSave
