#pragma once

#include "OfflineFolderLook.h"

#include <juce_core/juce_core.h>

/** The places the folder tree last found held by a drive other than the one whose rows
    are kept there (another drive, or one that cannot be told), and the files held on a
    drive taken for its own that hold other bytes than their rows. A file at such a place
    is not the row's own: the window shows the row as offline and opens nothing there.
    The answer is the tree's cached look, so asking reads no file. Any thread.
*/
namespace AwayPlaces
{
/** Keeps the away places of the look, in place of those kept before. */
void keep (const OfflineFolderLook::Result& look);

/** Whether the path lies at or below a place kept as away. */
bool holds (const juce::String& path);

/** Whether a file is at the path and is the row's own: not at a place kept as away. */
bool isRowsFile (const juce::String& path);

/** Why the row's file at the path is not read for it, as every window that would play
    or open it says so (the action's ending added by the caller): another drive at its
    place, one not known to be its own, a file of other bytes there, or nothing at its
    path. Empty when the file may be read. */
juce::String refusalOf (const juce::String& path);
} // namespace AwayPlaces
