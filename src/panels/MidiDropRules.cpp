/*
 * Filters the paths of a drop in one pass, with the cheap test on the name first and the disk
 * asked only for names that pass it. Names that are not MIDI are dropped silently, while each
 * later refusal is logged with its reason. The result keeps the input order and may be empty.
 */
#include "MidiDropRules.h"

#include "config/LogManager.h"
#include "library/scanning/LibraryFileOperations.h"
#include "table/DragOperationHandler.h"

#include <sys/stat.h>

bool MidiDropRules::isMidiPath (const juce::String& path)
{
    const auto lower = path.toLowerCase();
    return lower.endsWith (".mid") || lower.endsWith (".midi");
}

namespace
{
/** A regular file, following a link to its target (not a folder, device or pipe). */
bool isRegularFile (const juce::String& path)
{
    // The struct keyword is needed because a function is called stat too. The empty braces zero
    // the fields, and they are read only after the call has returned 0.
    struct stat info
    {
    };
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

juce::StringArray MidiDropRules::collectImportableFiles (const juce::StringArray& paths, const juce::File& targetFolder,
                                                         bool move)
{
    juce::StringArray files;

    for (const auto& path : paths)
    {
        if (! isMidiPath (path))
            continue;

        if (DragOperationHandler::isOwnDragCopy (path))
        {
            LogManager::info ("Central panel MIDI drop: skipped, a copy made for this application's own drag: " + path);
            continue;
        }

        if (! juce::File::isAbsolutePath (path) || ! isRegularFile (path))
        {
            LogManager::info ("Central panel MIDI drop: skipped, not an existing MIDI file: " + path);
            continue;
        }

        if (move && LibraryFileOperations::fileInFolder (targetFolder, juce::File (path).getFileName()).exists())
        {
            LogManager::info ("Central panel MIDI drop: not moved, the target folder already holds " +
                              juce::File (path).getFileName());
            continue;
        }

        files.add (path);
    }

    return files;
}
