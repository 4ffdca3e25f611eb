#pragma once

#include "ui/UnsavedWork.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class MidiStackModel;

/** What an end on a signal (a log-out) keeps of the work the windows hold unsaved, in
    the settings folder's "drafts" folder, and what the next start offers back from it.
    Each draft is one file of its kind, written through the checked atomic writer; it
    stays until the user opens or discards it. Message thread only.
*/
namespace SessionDrafts
{
inline constexpr const char* stackSetKind = "stack-set";

/** The file of a kind's draft. */
juce::File fileFor (const juce::String& kind);
juce::File stackSetFile();

/** Keeps the draft; the reason when it could not be written. */
juce::Result keep (const UnsavedWork::Draft& draft);
/** Keeps the stack's set as it is now. */
juce::Result keepStackSet (const MidiStackModel& model);

/** Every draft kept, one of each kind; a file that does not read is named by its path. */
std::vector<UnsavedWork::Draft> readAll();

/** The stack set a draft holds, when it reads as one. */
std::optional<juce::var> stackSetOf (const UnsavedWork::Draft& draft);

/** "Unsaved work from the last session: ..." */
juce::String question (const std::vector<UnsavedWork::Draft>& drafts);

void remove (const juce::String& kind);
void removeAll();
} // namespace SessionDrafts
