#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class MidiStackModel;

/** What an end on a signal (a log-out) keeps of the work the windows hold unsaved, in
    the settings folder's "drafts" folder, and what the next start offers back from it.
    Each draft is one file, written through the checked atomic writer; it stays until
    the user opens or discards it. Message thread only.
*/
namespace SessionDrafts
{
/** The stack's unsaved set. */
juce::File stackSetFile();

/** Keeps the stack's set as it is now; the reason when it could not be written. */
juce::Result keepStackSet (const MidiStackModel& model);

/** The kept set, when there is one that reads as a set. */
std::optional<juce::var> readStackSet();

/** The work the drafts hold, for the start's question ("the stack set \"Beats\"");
    empty when there is none. */
juce::StringArray describe();

/** The question's text: "Unsaved work from the last session: ..." */
juce::String question (const juce::StringArray& what);

/** Removes every draft (opened or discarded by the user). */
void removeAll();
} // namespace SessionDrafts
