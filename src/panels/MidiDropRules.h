#pragma once

#include <juce_core/juce_core.h>

/** Which dropped paths the centre panel hands to the library import. */
namespace MidiDropRules
{
/** Ends in ".mid" or ".midi", in any letter case. */
bool isMidiPath (const juce::String& path);

/** The MIDI paths of a drag, in drag order, that name existing regular files and are
    not copies made for this application's own drags. For a
    move, a file whose name is already taken in the target folder is left out (and
    logged), so a move never replaces a file there.
*/
juce::StringArray collectImportableFiles (const juce::StringArray& paths, const juce::File& targetFolder, bool move);
} // namespace MidiDropRules
