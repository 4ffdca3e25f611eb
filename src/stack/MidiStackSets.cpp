/*
 * Works out the sets menu's file list, file names and prompt texts without keeping state: model,
 * folder and typed name are passed in on each call. Only deleteSetFile changes the disk; the rest
 * read or compose text for the caller to act on.
 */
#include "stack/MidiStackSets.h"

#include "config/LogManager.h"

namespace MidiStackSets
{
juce::Array<juce::File> listSetFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;
    if (! folder.isDirectory())
        return files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.json", juce::File::findFiles))
        files.add (entry.getFile());
    // The directory iterator promises no order, so the menu's order comes from this sort: "b.json"
    // comes before "C.json", which a case-sensitive compare would reverse.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    return files;
}

juce::File currentSetFile (const MidiStackModel& model, const juce::File& folder)
{
    return folder.getChildFile (MidiStackModel::sanitizeSetName (model.setName) + ".json");
}

juce::String cleanSaveAsName (const juce::String& typed)
{
    // Full stops go as well, so typing "v1.2" gives "v12", and the ".json" added later is the only
    // extension.
    return typed.trim().removeCharacters ("/\\:*?\"<>|.");
}

bool replacingNeedsConfirmation (const MidiStackModel& model)
{
    return model.dirty;
}

juce::String discardMessage (const MidiStackModel& model)
{
    return "The set \"" + model.setName + "\" has unsaved changes. Discard them?";
}

juce::String quitMessage (const MidiStackModel& model)
{
    return "The set \"" + model.setName + "\" has unsaved changes. Save them before quitting?";
}

juce::String deleteMessage (const juce::File& setFile)
{
    return "Delete \"" + setFile.getFileNameWithoutExtension() + "\" from disk?";
}

bool deleteSetFile (const juce::File& setFile, const juce::File& folder)
{
    // A file in a subfolder is refused too, which matches the non-recursive listing above.
    if (! setFile.existsAsFile() || setFile.getParentDirectory() != folder)
        return false;
    const bool deleted = setFile.deleteFile();
    LogManager::info ((deleted ? "MidiStack: Deleted set " : "MidiStack: Could not delete set ") + setFile.getFullPathName());
    return deleted;
}
} // namespace MidiStackSets
