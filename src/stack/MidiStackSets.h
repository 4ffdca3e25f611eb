#pragma once

#include "stack/MidiStackModel.h"

/**
    The sets menu's rules over the sets folder: which set files it offers, the current
    set's file, the name typed into "Save Set As", and when replacing the set must be
    confirmed first. Message thread only.
*/
namespace MidiStackSets
{
/** Every "*.json" file directly in the folder, sorted by path without regard to case. */
juce::Array<juce::File> listSetFiles (const juce::File& folder);

/** The set name + ".json" in the sets folder. */
juce::File currentSetFile (const MidiStackModel& model, const juce::File& folder);

/** "Save Set As": trimmed, without / \ : * ? " < > | and full stops; empty when nothing is left. */
juce::String cleanSaveAsName (const juce::String& typed);

/** Load, New Set and Delete Set replace the grid: unsaved edits are confirmed first. */
bool replacingNeedsConfirmation (const MidiStackModel& model);

inline constexpr const char* discardTitle = "Unsaved Changes";

/** "The set \"<name>\" has unsaved changes. Discard them?" */
juce::String discardMessage (const MidiStackModel& model);

/** "The set \"<name>\" has unsaved changes. Save them before quitting?" */
juce::String quitMessage (const MidiStackModel& model);

/** "Delete \"<name>\" from disk?" */
juce::String deleteMessage (const juce::File& setFile);

/** Deletes the set file when it is a file inside the sets folder; false otherwise. */
bool deleteSetFile (const juce::File& setFile, const juce::File& folder);
} // namespace MidiStackSets
