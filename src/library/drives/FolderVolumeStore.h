#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

/** The volume a folder lay on when a scan last saw it: a watched folder, or a folder
    below one that was a mount point then. Gone with its watched folder. */
struct FolderVolume
{
    juce::String folderPath;
    int32_t watchedFolderId = -1;
    int64_t device = 0;    // the folder's st_dev; 0 for a drive whose device was never seen
    juce::String identity; // of the file system mounted there (MountTable::identityOf); empty when unknown
};

/** What a row kept of its file's bytes, to tell its file from another at its path. */
struct KeptContent
{
    juce::String filePath;
    int64_t fileSize = 0;
    int64_t lastModified = 0; // ms since 1970
    int64_t contentHash = 0;  // 0 when the row never learnt it
};

/** What the library keeps of the volumes its folders lie on: one row for each watched
    folder, and one for each folder below it that a scan found to be a mount point; and
    the reads of the rows below a folder by which a drive's files are told. Made on the
    open library where it is needed; it keeps nothing itself. */
class FolderVolumeStore
{
public:
    explicit FolderVolumeStore (SqliteDatabase& database) noexcept
        : database (database) {}

    /** Every stored volume; no value when the read failed. */
    [[nodiscard]] std::optional<std::vector<FolderVolume>> readFolderVolumes();

    /** Stores the volume, replacing what was stored for its folder; false on failure. */
    bool storeFolderVolume (const FolderVolume& volume);
    bool forgetFolderVolume (const juce::String& folderPath);

    /** The watched folders (ids) whose drives the library knows: added since it reads
        the mount table, or walked by a scan that did; no value when the read failed. */
    [[nodiscard]] std::optional<std::set<int32_t>> readFoldersWithKnownMounts();
    bool noteMountsKnown (int32_t watchedFolderId);

    /** The number of rows below the folder (as visitFilePathsUnderFolder takes them);
        no value when they could not be counted. */
    [[nodiscard]] std::optional<int64_t> countFilePathsUnderFolder (const juce::String& folderPath);

    /** Hands the path of each row below the folder (exact prefix and a separator) to
        visit, in path order, until it returns false; false when the rows could not be
        read. No lock is held while visit runs. */
    bool visitFilePathsUnderFolder (const juce::String& folderPath, const std::function<bool (const juce::String&)>& visit);

    /** As visitFilePathsUnderFolder, with what each row kept of its file's bytes. */
    bool visitKeptContentUnderFolder (const juce::String& folderPath, const std::function<bool (const KeptContent&)>& visit);

    /** The sizes and content hashes that rows below the folder share with rows outside
        it (files every drive of a kind holds alike); no value when the read failed. */
    [[nodiscard]] std::optional<std::set<std::pair<int64_t, int64_t>>> readContentSharedOutsideFolder (const juce::String& folderPath);

private:
    SqliteDatabase& database;
};
