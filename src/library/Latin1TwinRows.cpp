/*
 * Keeps a library row with its Latin-1 named file when a file under the UTF-8 spelling of the same
 * name also exists. For each listed file whose Latin-1 reading differs from its path, the row
 * stored under the reading is moved to the path. That happens only when the path has no row yet
 * and the content hashes, or failing those the sizes and times, say that the row describes this
 * file.
 */
#include "Latin1TwinRows.h"
#include "ContentHash.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/FileNameBytes.h"

namespace
{
int64_t hashOf (const juce::String& path)
{
    juce::MemoryBlock bytes;
    // An unreadable file hashes to 0, which equals no hash a row has stored, since holdsLatin1File
    // skips rows whose hash is 0.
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
        // Twins with equal hashes cannot be told apart by content, so the stamps below decide.
        if (own != twin)
            return own == row.contentHash;
    }
    // A stamp that fits both files proves nothing, so the row then stays where it is.
    return hasStamp (row, latin1Path) && ! hasStamp (row, reading);
}
} // namespace

int Latin1TwinRows::keepRowsWithTheirFiles (SqliteDatabase& database, const juce::Array<juce::File>& listed)
{
    int moved = 0;

    for (const auto& file : listed)
    {
        const auto path = file.getFullPathName();
        const auto reading = FileNameBytes::latin1Reading (path);
        if (reading == path)
            continue;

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

    return moved;
}
