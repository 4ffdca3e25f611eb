/*
 * Copies the marked folder paths out of the library once and then answers by prefix comparison
 * alone, so marks changed later show only after another read.
 */
#include "DrumFolderMarks.h"

#include "library/store/SqliteDatabase.h"

DrumFolderMarks DrumFolderMarks::read (SqliteDatabase& database)
{
    DrumFolderMarks marks;
    try
    {
        for (const auto& folder : database.getAllWatchedFolders())
            if (folder.isDrum)
                marks.prefixes.push_back (folder.folderPath + "/");
        for (const auto& subfolder : database.getAllDrumSubfolderPaths())
            marks.prefixes.push_back (subfolder + "/");
    }
    catch (const std::exception&)
    {
        // No connection: no folder counts as drums, as with an empty library.
    }
    return marks;
}

bool DrumFolderMarks::contains (const juce::String& path) const
{
    // The slash ending each prefix keeps a mark on /a/Drums from matching /a/Drums2/x.mid;
    // /a/Drums itself does not match either.
    for (const auto& prefix : prefixes)
        if (path.startsWith (prefix))
            return true;
    return false;
}
