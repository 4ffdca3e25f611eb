#pragma once

#include "NewLibraryFile.h"
#include "config/ConfigurationManager.h"

#include <juce_core/juce_core.h>

/** What the start-up tells a user whose library file was gone: the settings remember a
    library, but the file at its path was missing, empty or held none, so the open made a new,
    empty one. A fresh installation remembers nothing and hears nothing.
*/
class MissingLibraryNotice
{
public:
    /** The folders the settings name from an earlier library (the legacy watched
        folders, the last selected folder, the folders opened in the tree), the top-most
        only, in that order. */
    static juce::StringArray rememberedFolders (const ConfigurationManager::Configuration& settings,
                                                const juce::var& legacyValues);

    /** True when the settings show that a library was in use: folders it named, a folder
        added through the chooser, a background rescan that went through its folders, or
        the tip of a large library. */
    static bool settingsShowALibrary (const ConfigurationManager::Configuration& settings,
                                      const juce::var& legacyValues);

    /** Earlier library files that Tessaro kept: beside the library (a new file that could
        not take its place, a file that had replaced it) and in the backups folder (an old
        installation moved aside). Newest first. */
    static juce::Array<juce::File> keptLibraries (const juce::File& libraryFile, const juce::File& backupsFolder);

    /** The window's message: the path, that a new empty library was made, what became of
        the watched folders (foldersAddedAgain of them came back from the legacy
        settings) and how to get the old library back. fileWasEmpty: the file was there
        with no bytes, so no other file holds what it held. leftOver: what the start found
        beside the library from an ended run, told in the same message (a copy written
        then holds the library, and the message sends the user to it). heldCopyKept: the
        library the start wrote from the copy of the rows a run held beside the file, the
        one to send the user to when no ended run left one. foldersGivenBack and
        fieldsGivenBack: what the journal of edits gave the new library, which it
        then holds and the message tells as such. */
    static juce::String describe (const juce::File& libraryFile, const juce::StringArray& folders,
                                  int foldersAddedAgain, const juce::Array<juce::File>& kept, bool fileWasEmpty = false,
                                  const NewLibraryFile::LeftOver& leftOver = {}, const juce::File& heldCopyKept = {},
                                  int foldersGivenBack = 0, int fieldsGivenBack = 0);

    /** The file at the path could not be read whole (why): it is left as it is, and the
        library written from the rows the last run held beside it (kept) is offered. */
    static juce::String describeUnreadable (const juce::File& libraryFile, const juce::File& kept, const juce::String& why);
    /** The same with no such rows kept: the journal's fields (fieldsInJournal of them) are
        the user's to get back, through a library made new. */
    static juce::String describeUnreadable (const juce::File& libraryFile, const juce::String& why, const juce::File& journal, int fieldsInJournal);

    static constexpr const char* title = "Library File Not Found";
    static constexpr const char* unreadableTitle = "Library File Not Readable";
    static constexpr const char* emptyTitle = "Library File Empty";
};
