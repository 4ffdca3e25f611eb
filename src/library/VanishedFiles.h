#pragma once

#include "FolderWalk.h"
#include "SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <map>
#include <optional>
#include <set>
#include <vector>

/** The one rule by which a library row is taken for a file deleted from the disk.
    Every path that removes such rows (the folder scan, the full and the quick scan,
    the background rescan, the folder check of the tree and the missing-files cleaner)
    asks it right before it removes, so that none is more trusting than another; the
    summaries and the tree's offline mark ask it too.

    A folder is offline when it is not there as a folder, cannot be listed or is empty
    (an unplugged drive leaves its empty mount point behind, a dropped share a folder
    that cannot be read), or when it is not on the volume it was on:

    - the library keeps the device of each watched folder and of each folder below one
      that a scan found to be a mount point. A folder now on another device (its volume
      unmounted, a stray file left at the mount point), a mount point now missing (an
      automounter removes its folder), and any folder inside an offline one, is offline;
    - a folder whose device changed is its volume again only when it holds the files
      of some of its rows (a drive plugged in again gets a new device number), or has
      no rows to lose; then its new device is kept. A watched folder with no device kept
      yet (one added before devices were kept) is taken the same way, so that the first
      scan of an unmounted one deletes nothing.

    Only a folder that is not offline, and is still the very folder that was walked
    (device and inode at the same path), says which of its files are gone; then a file
    is gone when nothing is at its path, the way to it can be seen (no dangling link, no
    empty folder on it) and it lies under no path the walk could not see and no offline
    folder. Everything else keeps its row, with its rating and notes.

    One object serves one task on one thread (a scan, a check): it reads the kept
    devices once and remembers what it found out about each folder's files.
*/
class VanishedFiles
{
public:
    /** Without a library, folders are judged by what is on disk alone. */
    explicit VanishedFiles (SqliteDatabase* database);

    /** True when the folder is offline now (see above). */
    bool isFolderOffline (const juce::File& folder);

    /** True when the walk may name files below its root gone: it went to its end, its
        root was neither empty nor unlisted, the root is still the folder walked and is
        on its volume. Keeps the devices the walk found (the root's, its mount points'). */
    bool walkVouches (const FolderWalk::Result& walk);

    /** True when the file of the row at the path is gone by the rule. The root is looked
        at after the file: a folder unplugged meanwhile makes every file look gone. */
    bool isGone (const FolderWalk::Result& walk, const juce::String& path);

    /** The paths below the folder whose files are gone by the rule now, for paths taken
        for gone by an earlier walk; none while the folder is offline. */
    juce::StringArray stillGone (const juce::File& folder, const juce::StringArray& paths);

    /** The folder, when it is offline, and the mount points kept below it that are
        offline now; only those that hold rows. */
    juce::StringArray offlineFolders (const juce::File& folder);

private:
    using Volume = SqliteDatabase::FolderVolume;

    SqliteDatabase* database = nullptr;
    std::optional<std::vector<Volume>> volumes; // read once; empty without a library
    bool volumesRead = false;
    std::optional<std::map<juce::String, int32_t>> watchedFolders; // path -> id
    std::map<juce::String, bool> holdsItsFiles;                    // asked once per folder
    std::set<juce::String> learnedRoots;

    const std::vector<Volume>* keptVolumes();
    const Volume* keptVolumeOf (const juce::String& folderPath);
    int32_t watchedFolderIdOf (const juce::String& path, bool exactly);
    bool holdsFilesOfItsRows (const juce::String& folderPath);
    void keep (const juce::String& folderPath, int32_t watchedFolderId, dev_t device);
    void forget (const juce::String& folderPath);

    /** True when the kept folder is on its volume now; keeps a new device it accepts. */
    bool isOnItsVolume (const Volume& volume);

    /** True when the folder and every kept folder above it are on their volumes. */
    bool isOnVolume (const juce::String& folderPath);

    /** True when no kept folder strictly between the root and the path is offline. */
    bool isWayOnVolume (const juce::String& root, const juce::String& path);

    void learnFrom (const FolderWalk::Result& walk);
};
