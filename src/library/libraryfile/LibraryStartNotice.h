#pragma once

#include "LibraryLossRecord.h"
#include "LibraryStartup.h"
#include "NewLibraryFile.h"
#include "library/journal/UserFieldJournal.h"
#include "config/ConfigurationManager.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The one notice of a start, made from one description of what the start found where:
    the file at the library's path, the copies kept beside it, what the last run lost and
    what the journal of edits gave back. Which copy the notice sends the user to is
    decided here once, and every paragraph that names another copy only says what it
    holds, so that no later paragraph advises against an earlier one. */
class LibraryStartNotice
{
public:
    /** What the start knows beside the library it opened. */
    struct Context
    {
        juce::File libraryFile;
        juce::File lossRecordFile;
        bool selfTestMode = false;
        const ConfigurationManager::Configuration* settings = nullptr; // none: no notice of a library made new
        juce::var legacyValues;
        juce::File backupsFolder;
    };

    struct Findings
    {
        Context start;
        LibraryStartup::Result result;     // the file at the path, and what the start kept before the open
        NewLibraryFile::LeftOver leftOver; // what an ended run left, a copy kept elsewhere after the last run's loss first
        std::optional<LibraryLossRecord::Loss> lastLoss;
        LibraryLossRecord::AtPath atPath; // the file at the path, for the last run's loss
        bool lossToldBeside = false;      // the copy the loss was kept in is among leftOver's
        UserFieldJournal::GivenBack givenBack;
        juce::File journal;
        int fieldsInJournal = 0;  // told beside a file that cannot be read whole, with no rows kept
        bool journalAsks = false; // the start asks before the journal gives the library anything
    };

    struct Notice
    {
        juce::String title, message;
    };

    /** The notice; none in the self-test mode or with nothing to tell. */
    static std::optional<Notice> describe (const Findings& found);

    /** The copy of the rows the last run held that the notice sends the user to, beside
        a file that could not be read whole (beside a library made new, the paragraph of
        the library made new decides it: MissingLibraryNotice::describe). */
    static juce::File offeredCopy (const Findings& found);
};
