#pragma once

#include <juce_core/juce_core.h>

/** What the library tells the journal that keeps the user's fields outside the library
    file (UserFieldJournal, which builds on the library), and the key under which the
    library records how far that journal has reached it.
*/
class UserFieldJournalLink
{
public:
    virtual ~UserFieldJournalLink() = default;

    /** The key in the library's app_config of its record of the journal. */
    static constexpr const char* libraryRecordKey = "user_fields_journal";

    /** A watched folder as the library now has it: its shown name and its place in the
        user's order (nothing is written when the journal already holds that). */
    virtual void watchFolder (const juce::String& path, const juce::String& displayName, int position) = 0;
    /** The user stopped watching the folder: no start brings it back. */
    virtual void unwatchFolder (const juce::String& path) = 0;
};
