/*
 * Converts between database records and list entries, loads the list folder by folder, and keeps
 * it up to date in memory. Entries are matched by file path: appendNew skips paths already held,
 * and removeDeleted drops a file or whatever lies below a folder.
 */
#include "GlobalFileList.h"

#include <unordered_set>

namespace GlobalFileList
{
MidiFileInfo entryFromRecord (const MidiFileRecord& r)
{
    MidiFileInfo info;
    info.id = r.id;
    info.fileName = r.fileName;
    info.filePath = r.filePath;
    info.key = r.key;
    info.duration = r.duration;
    info.tempo = r.tempo;
    info.noteCount = r.noteCount;
    info.trackCount = r.trackCount;
    info.lastModified = r.lastModified;
    info.fileSize = r.fileSize;
    info.rating = r.rating;
    info.description = r.description;
    info.octaveOffset = r.octaveOffset;
    info.lastPlayed = r.lastPlayed;
    info.playCount = r.playCount;
    info.instruments = r.instrumentsData;
    info.midiClassification = r.midiClassification;
    info.genre = r.genre;
    info.timeSignature = r.timeSignature;
    return info;
}

// Id, rating, description, play count and the other fields not copied here keep the record's
// defaults.
MidiFileRecord recordFromScan (const MidiFileInfo& info, int watchedFolderId, int64_t dateAdded)
{
    MidiFileRecord r;
    r.fileName = info.fileName;
    r.filePath = info.filePath;
    r.key = info.key;
    r.duration = info.duration;
    r.tempo = info.tempo;
    r.noteCount = info.noteCount;
    r.trackCount = info.trackCount;
    r.fileSize = info.fileSize;
    r.lastModified = info.lastModified;
    r.instrumentsData = info.instruments;
    r.midiClassification = info.midiClassification;
    r.timeSignature = info.timeSignature;
    r.watchedFolderId = watchedFolderId;
    r.dateAdded = dateAdded;
    return r;
}

std::optional<juce::Array<MidiFileInfo>> load (SqliteDatabase& database)
{
    const auto folders = database.readEnabledWatchedFolders();
    if (! folders)
        return std::nullopt;

    juce::Array<MidiFileInfo> list;
    for (const auto& folder : *folders)
    {
        const auto rows = database.readFilesByWatchedFolder (folder.id);
        // One failed read discards the whole list, so a caller does not take a partial library for
        // a complete one; an empty list means the reads worked.
        if (! rows)
            return std::nullopt;

        list.ensureStorageAllocated (list.size() + (int) rows->size());
        for (const auto& row : *rows)
            if (row.filePath.isNotEmpty())
                list.add (entryFromRecord (row));
    }
    return list;
}

int appendNew (juce::Array<MidiFileInfo>& list, const juce::Array<MidiFileInfo>& files)
{
    // Built once, so each lookup takes constant time on average instead of a pass over the list.
    // It is not extended below: files should not repeat a path.
    std::unordered_set<juce::String> held;
    held.reserve ((size_t) list.size());
    for (const auto& entry : list)
        held.insert (entry.filePath);

    int appended = 0;
    for (const auto& file : files)
        if (held.count (file.filePath) == 0)
        {
            list.add (file);
            ++appended;
        }
    return appended;
}

bool isAtOrBelow (const juce::String& path, const juce::String& fileOrFolder)
{
    // An empty path would turn into "/" below and match every absolute path.
    if (fileOrFolder.isEmpty())
        return false;
    if (path == fileOrFolder)
        return true;
    // The slash keeps "/a/b" from matching "/a/bc.mid" while "/a/b/c.mid" still matches; a path
    // already ending in one, such as "/", gets no second.
    return path.startsWith (fileOrFolder.endsWithChar ('/') ? fileOrFolder : fileOrFolder + "/");
}

int removeDeleted (juce::Array<MidiFileInfo>& list, const juce::String& deletedPath)
{
    const int before = list.size();
    list.removeIf ([&] (const MidiFileInfo& entry) { return isAtOrBelow (entry.filePath, deletedPath); });
    return before - list.size();
}
} // namespace GlobalFileList
