#pragma once

#include "FolderWalk.h"

#include <juce_core/juce_core.h>

/** The one rule by which a library row is taken for a file deleted from the disk.
    Every path that removes such rows (the folder scan, the full and the quick scan,
    the background rescan, the folder check of the tree and the missing-files cleaner)
    asks it right before it removes, so that none is more trusting than another.

    A folder is offline when it is not there as a folder, cannot be listed or is empty:
    an unplugged drive leaves its empty mount point behind, a dropped share a folder
    that cannot be read. Only a folder that is not offline, and is still the very folder
    that was walked (device and inode at the same path), says which of its files are
    gone; then a file is gone when nothing is at its path, the way to it can be seen
    (no dangling link, no empty folder on it) and it lies under no path the walk could
    not see. Everything else keeps its row, with its rating and notes.
*/
class VanishedFiles
{
public:
    /** True when the folder is offline now (see above). */
    static bool isFolderOffline (const juce::File& folder);

    /** True when the walk may name files below its root gone: it went to its end, its
        root was neither empty nor unlisted, and the root is still the folder walked. */
    static bool walkVouches (const FolderWalk::Result& walk);

    /** True when the file of the row at the path is gone by the rule. The root is looked
        at after the file: a folder unplugged meanwhile makes every file look gone. */
    static bool isGone (const FolderWalk::Result& walk, const juce::String& path);

    /** The paths below the folder whose files are gone by the rule now, for paths taken
        for gone by an earlier walk; none while the folder is offline. */
    static juce::StringArray stillGone (const juce::File& folder, const juce::StringArray& paths);
};
