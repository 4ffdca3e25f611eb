#pragma once

#include "CompactFileList.h"
#include "MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <optional>

/** Building the in-memory list of every library file that the folder views,
    collections and search work from. */
namespace GlobalFileList
{
/** The entry of a stored row: identity, analysis, user fields and play data. */
MidiFileInfo entryFromRecord (const MidiFileRecord& record);

/** The row an entry stands for, its id, user fields and play data included: what the
    window holds of a row when the library file cannot be read. Folder and date added
    are not known. */
MidiFileRecord recordFromEntry (const MidiFileInfo& entry);

/** A new row for a scanned file: identity, analysis columns, folder and date added.
    No user field is taken from a scan. */
MidiFileRecord recordFromScan (const MidiFileInfo& info, int watchedFolderId, int64_t dateAdded);

/** Every file of the enabled watched folders, folder by folder in the user's order
    and by name within a folder; rows without a path are left out. No value when any
    read failed, so that a library that cannot be read now never empties the list. */
std::optional<CompactFileList> load (SqliteDatabase& database);

/** The entries below one folder, as load() would list them, read without the rest of
    the library: what a folder shows before the whole list is in memory. No value
    when any read failed, so that a folder is never shown half-read. */
std::optional<juce::Array<MidiFileInfo>> loadBelow (SqliteDatabase& database, const juce::String& folderPath);

/** An order of entries: compare is negative when a comes first. byNameAndIdOnly says
    it reads nothing else of an entry, which the library then reads from an index alone. */
struct RowOrder
{
    std::function<int (const MidiFileInfo& a, const MidiFileInfo& b)> compare;
    bool byNameAndIdOnly = false;
};

/** The first count entries below one folder in that order, rows that compare equal in
    the order load() lists them: what a large folder shows before the whole list is in
    memory, read without building the rest. No value when any read failed. */
std::optional<juce::Array<MidiFileInfo>> loadFirstBelow (SqliteDatabase& database, const juce::String& folderPath, const RowOrder& order, int count);

/** Appends the entries whose path the list does not hold yet, in the given order.
    The number appended. */
int appendNew (CompactFileList& list, const juce::Array<MidiFileInfo>& files);

/** Removes the entries of a deleted file or folder: the path itself and everything
    below it (path and "/"), never a sibling that merely starts with the same letters
    ("Beat.mid" takes no "Beat.midi"). The number removed. */
int removeDeleted (juce::Array<MidiFileInfo>& list, const juce::String& deletedPath);
int removeDeleted (CompactFileList& list, const juce::String& deletedPath);

/** Writes the folders and every entry of the list, user fields and plays included, into
    a new, empty library: what Tessaro still holds of a library whose file is gone. Each
    row keeps its id, so every view and store that knows a file by it still finds it.
    Entries below none of the folders are left out. False when a write failed. */
bool writeInto (SqliteDatabase& fresh, const std::vector<WatchedFolder>& folders, const CompactFileList& list);

/** The rows writeInto writes, each row's watchedFolderId the index of its folder in
    folders: a snapshot of the list that another thread can write. */
std::vector<MidiFileRecord> heldRows (const std::vector<WatchedFolder>& folders, const CompactFileList& list);

/** True when the path is the given file or folder or lies below it. */
bool isAtOrBelow (const juce::String& path, const juce::String& fileOrFolder);
} // namespace GlobalFileList
