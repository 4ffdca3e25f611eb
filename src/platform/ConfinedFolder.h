#pragma once

#include <juce_core/juce_core.h>

/** Reads and replaces files below one folder that another process can also write
    (the AI helper's output folder). No symbolic link below the folder is ever
    followed, so a name that has been swapped for a link can neither leak nor
    overwrite a file elsewhere.
*/
namespace ConfinedFolder
{
/** The path of file relative to folder when the file's real path lies below the
    folder's real path; empty otherwise. */
juce::String relativePathInside (const juce::File& file, const juce::File& folder);

/** Reads the regular file at relativePath below folder. */
juce::Result readFile (const juce::File& folder, const juce::String& relativePath, juce::MemoryBlock& content);

/** Replaces the file at relativePath below folder: a new temporary file with a random
    name is created exclusively in the same folder, written with checked writes and
    flushed, then renamed over the name, which is finally checked to be a regular file.
    On failure the old file stays and the temporary file is removed. */
juce::Result replaceFile (const juce::File& folder, const juce::String& relativePath, const juce::MemoryBlock& content);
} // namespace ConfinedFolder
