#include "Latin1TwinRows.h"
#include "ContentHash.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>

namespace
{
int64_t hashOf (const juce::String& path)
{
    juce::MemoryBlock bytes;
    if (readMidiFileBytes (juce::File (path), bytes, MidiFileBytes::asStored).failed())
        return 0;
    return ContentHash::of (bytes.getData(), bytes.getSize());
}

bool hasStamp (const MidiFileRecord& row, const juce::String& path)
{
    return row.fileSize == FileNameBytes::fileSize (path) && row.lastModified == FileNameBytes::modificationTimeMs (path);
}

/** True when the row holds the file at latin1Path rather than its twin at reading. */
bool holdsLatin1File (const MidiFileRecord& row, const juce::String& latin1Path, const juce::String& reading)
{
    if (row.contentHash != 0)
    {
        const auto own = hashOf (latin1Path);
        const auto twin = hashOf (reading);
        if (own != twin)
            return own == row.contentHash;
    }
    return hasStamp (row, latin1Path) && ! hasStamp (row, reading);
}

bool utf8FormExists (const juce::String& path)
{
    struct stat info;
    return ::lstat (path.toRawUTF8(), &info) == 0;
}

/** The listing names a Latin-1 file by its reading again: its UTF-8 twin is gone. The
    row it had beside the twin takes the reading, and the twin's row there goes as gone,
    its fields kept for the twin's return (told in the outcome). */
bool followGoneTwin (SqliteDatabase& database, const juce::String& reading, Latin1TwinRows::Outcome& outcome)
{
    // A name in UTF-8 on disk, the usual case, is no Latin-1 file at all.
    const auto apart = FileNameBytes::besideUtf8Twin (reading);
    if (apart == reading || utf8FormExists (reading))
        return false;

    const auto own = database.lookUpFileByPath (apart);
    if (! own.has_value() || *own == nullptr || ! FileNameBytes::isTaken (apart))
        return false;

    const auto twin = database.lookUpFileByPath (reading);
    if (! twin.has_value() || ! database.moveFileRow (apart, reading, RowAtTarget::removeAsGone))
        return false;
    LogManager::info ("Library: " + reading + " in UTF-8 is gone; its Latin-1 twin's row takes the name");
    if (*twin != nullptr)
        outcome.gone.push_back (**twin);
    return true;
}
} // namespace

Latin1TwinRows::Outcome Latin1TwinRows::keepRowsWithTheirFiles (SqliteDatabase& database, const juce::Array<juce::File>& listed)
{
    Outcome outcome;
    auto& moved = outcome.moved;

    for (const auto& file : listed)
    {
        const auto path = file.getFullPathName();
        const auto reading = FileNameBytes::latin1Reading (path);
        if (reading == path)
        {
            moved += followGoneTwin (database, path, outcome) ? 1 : 0;
            continue;
        }

        const auto own = database.lookUpFileByPath (path);
        if (! own.has_value() || *own != nullptr)
            continue; // unknown now, or the file has its row

        const auto stored = database.lookUpFileByPath (reading);
        if (! stored.has_value() || *stored == nullptr || ! holdsLatin1File (**stored, path, reading))
            continue;

        if (database.moveFileRow (reading, path))
        {
            ++moved;
            LogManager::info ("Library: The row of " + reading + " stays with its Latin-1 named file beside a UTF-8 twin");
        }
    }

    return outcome;
}
