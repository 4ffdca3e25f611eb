#include "VanishedFiles.h"
#include "ContentHash.h"

#include "FileBytes.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/FileNameBytes.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <tuple>
#include <cstdlib>
#include <utility>
#include <sys/stat.h>

namespace
{
/** The path without trailing separators, as folders are kept. */
juce::String folderKey (const juce::String& path)
{
    auto key = path;
    while (key.length() > 1 && key.endsWithChar ('/'))
        key = key.dropLastCharacters (1);
    return key;
}

/** True when the path is the folder or lies below it. */
bool isAtOrBelow (const juce::String& path, const juce::String& folder)
{
    return path == folder || (path.startsWith (folder) && path[folder.length()] == '/');
}

bool isListedAndNotEmpty (const juce::File& folder)
{
    bool empty = true;
    const bool listed = FolderWalk::visitChildren (folder, [&empty] (const FolderWalk::Child&) {
        empty = false;
        return false; // one child is enough
    });
    return listed && ! empty;
}

std::optional<struct stat> statOf (const juce::String& path)
{
    struct stat info
    {
    };
    if (FileNameBytes::statPath (path, info) && S_ISDIR (info.st_mode))
        return info;
    return std::nullopt;
}

int64_t contentHashOf (const juce::String& path)
{
    juce::MemoryBlock bytes;
    if (readMidiFileBytes (juce::File (path), bytes, MidiFileBytes::asStored).failed())
        return 0;
    return ContentHash::of (bytes.getData(), bytes.getSize());
}

/** True when the folder lies on another device than its parent: a mount point. */
bool isMountPoint (const juce::String& path, dev_t device)
{
    const auto parent = statOf (juce::File (path).getParentDirectory().getFullPathName());
    return parent.has_value() && parent->st_dev != device;
}

/** What an answer of the user adds to a kept drive's identity: "same" or "other", then
    the fingerprint of what the drive held when asked. */
const juce::String answerMark ("\tanswer:");

juce::String withoutAnswer (const juce::String& identity)
{
    return identity.upToFirstOccurrenceOf (answerMark, false, false);
}

juce::String answerPart (const juce::String& identity)
{
    return identity.fromFirstOccurrenceOf (answerMark, true, false);
}

/** How many files at the rows' paths a look compares at most, and at least before it
    tells (fewer only when the folder has fewer rows). */
constexpr int contentSample = 12;
constexpr int contentEvidence = 3;
constexpr int contentReadLimitMs = 5000;
constexpr int fingerprintReads = 24; // files whose bytes a fingerprint reads

enum class Holds
{
    itsFile,
    otherBytes,
    unknown,
    rowNeverRead // a file is there, the row learnt nothing of its file yet
};

/** What the file at the row's path holds against what the row kept of its file. A file
    renamed or deleted meanwhile says nothing either way. */
Holds compareWithRow (const KeptContent& row)
{
    struct stat info
    {
    };
    if (! FileNameBytes::statPath (row.filePath, info) || ! S_ISREG (info.st_mode))
        return Holds::unknown;
    if (row.fileSize <= 0)
        return row.contentHash == 0 && row.lastModified <= 0 ? Holds::rowNeverRead : Holds::unknown;
    if ((int64_t) info.st_size != row.fileSize)
        return Holds::otherBytes;
    if (row.contentHash == 0)
    {
        // A row that never learnt its hash: its size and time are the nearest to it.
        const auto modified = (int64_t) info.st_mtime * 1000;
        return row.lastModified > 0 && std::abs (modified - row.lastModified) <= 2000 ? Holds::itsFile : Holds::unknown;
    }
    const auto hash = FileBytes::hashOf (row.filePath, row.fileSize, contentReadLimitMs);
    if (hash == 0)
        return Holds::unknown;
    return hash == row.contentHash ? Holds::itsFile : Holds::otherBytes;
}
/** True when the file at the row's path has the size and the time the row kept. */
bool hasRowsStamp (const KeptContent& row)
{
    struct stat info
    {
    };
    return FileNameBytes::statPath (row.filePath, info) && S_ISREG (info.st_mode) && (int64_t) info.st_size == row.fileSize && row.lastModified > 0 &&
           std::abs ((int64_t) info.st_mtime * 1000 - row.lastModified) <= 2000;
}

/** As compareWithRow, reading the file only when its size is the row's and its time is
    not: a look over every row of a drive stays a look at its folders. */
Holds compareByStamp (const KeptContent& row)
{
    struct stat info
    {
    };
    if (! FileNameBytes::statPath (row.filePath, info) || ! S_ISREG (info.st_mode))
        return Holds::unknown;
    if ((int64_t) info.st_size != row.fileSize)
        return Holds::otherBytes;
    const auto modified = (int64_t) info.st_mtime * 1000;
    if (row.lastModified > 0 && std::abs (modified - row.lastModified) <= 2000)
        return Holds::itsFile;
    return row.contentHash != 0 ? compareWithRow (row) : Holds::unknown;
}

/** The indices 0..count-1, first a few spread evenly over the whole range, then halves
    of the gaps between them, and so on: any prefix samples the whole range. */
std::vector<size_t> spreadOrder (size_t count)
{
    std::vector<size_t> order;
    std::vector<bool> taken (count, false);
    order.reserve (count);
    for (size_t parts = 1; order.size() < count; parts *= 2)
    {
        for (size_t i = 0; i < parts; ++i)
            if (const auto index = (size_t) ((2 * i + 1) * count / (2 * parts)); index < count && ! taken[index])
            {
                taken[index] = true;
                order.push_back (index);
            }
        if (parts >= count)
            for (size_t index = 0; index < count; ++index)
                if (! taken[index])
                {
                    taken[index] = true;
                    order.push_back (index);
                }
    }
    return order;
}
} // namespace

bool VanishedFiles::isLargeShare (int others, int compared)
{
    // A few files written anew on the drive itself are edits; a quarter is another drive's.
    return others >= contentEvidence && others * 4 >= compared;
}

VanishedFiles::VanishedFiles (SqliteDatabase* db)
    : database (db != nullptr && db->isOpen() ? db : nullptr)
{
    if (database != nullptr)
        volumeStore.emplace (*database);
}

//==============================================================================
void VanishedFiles::learnMountedDrives()
{
    ensureDrivesLearned();
}

void VanishedFiles::ensureDrivesLearned()
{
    if (std::exchange (drivesLearned, true) || database == nullptr)
        return;

    bool here = false;
    database->learnVolumesOncePerOpen ([this, &here] {
        here = true;
        learnDrivesNow();
    });
    // Another look learned them, maybe while this one read: read what it kept.
    if (! here)
        volumesRead = false;
}

void VanishedFiles::learnDrivesNow()
{
    const auto* all = keptVolumes();
    if (all == nullptr)
        return;

    if (! mounts.has_value())
        mounts = MountTable::getInstance().readMounts();
    if (! mounts->has_value())
    {
        LogManager::info ("The system's mount table could not be read: the drives inside the watched folders are learned by the scans");
        return;
    }

    // The top mount of each point only, the last the table lists there.
    std::set<juce::String> seen;
    const auto& table = **mounts;
    for (auto it = table.rbegin(); it != table.rend(); ++it)
    {
        const auto path = folderKey (it->mountPoint);
        if (! seen.insert (path).second)
            continue;
        const auto folderId = watchedFolderIdOf (path, false);
        const auto now = statOf (path);
        if (folderId <= 0 || ! now.has_value())
            continue;

        const auto identity = identityOf (path);
        if (const auto* kept = keptVolumeOf (path); kept == nullptr)
        {
            keep (path, folderId, now->st_dev, identity);
            LogManager::info ("Drive mounted inside a watched folder, learned from the mount table: " + path);
        }
        else if (kept->device == (int64_t) now->st_dev && kept->identity.isEmpty() && identity.isNotEmpty())
        {
            keep (path, kept->watchedFolderId, now->st_dev, identity);
        }
    }
}

const std::vector<VanishedFiles::Volume>* VanishedFiles::keptVolumes()
{
    if (! volumesRead)
    {
        volumesRead = true;
        volumes = database != nullptr ? volumeStore->readFolderVolumes() : std::optional<std::vector<Volume>> (std::vector<Volume>());
        if (! volumes)
            LogManager::info ("The library's record of the folders' volumes could not be read: no file is taken for gone");
    }

    // Taken once: a scan that comes to know a folder's mounts still judges its other
    // rows as it began.
    if (volumes && ! rootsWithUnknownMounts.has_value() && database != nullptr)
    {
        std::set<juce::String> unknown;
        if (const auto known = volumeStore->readFoldersWithKnownMounts())
        {
            watchedFolderIdOf ({}, true);
            for (const auto& [path, id] : *watchedFolders)
                if (known->count (id) == 0)
                    unknown.insert (path);
        }
        rootsWithUnknownMounts = std::move (unknown);
    }
    return volumes ? &*volumes : nullptr;
}

const VanishedFiles::Volume* VanishedFiles::keptVolumeOf (const juce::String& folderPath)
{
    if (const auto* all = keptVolumes())
        for (const auto& volume : *all)
            if (volume.folderPath == folderPath)
                return &volume;
    return nullptr;
}

juce::String VanishedFiles::watchedFolderOf (const juce::String& path)
{
    watchedFolderIdOf (path, false);
    juce::String nearest;
    if (watchedFolders)
        for (const auto& [folder, id] : *watchedFolders)
            if (isAtOrBelow (path, folder) && folder.length() > nearest.length())
                nearest = folder;
    return nearest;
}

int32_t VanishedFiles::watchedFolderIdOf (const juce::String& path, bool exactly)
{
    if (database == nullptr)
        return -1;

    if (! watchedFolders)
    {
        std::map<juce::String, int32_t> found;
        if (const auto folders = database->readAllWatchedFolders())
            for (const auto& folder : *folders)
                found[folderKey (folder.folderPath)] = folder.id;
        watchedFolders = std::move (found);
    }

    // The nearest watched folder at or above the path.
    int32_t id = -1;
    size_t longest = 0;
    for (const auto& [folder, folderId] : *watchedFolders)
        if ((exactly ? path == folder : isAtOrBelow (path, folder)) && (size_t) folder.length() >= longest)
        {
            longest = (size_t) folder.length();
            id = folderId;
        }
    return id;
}

bool VanishedFiles::holdsFilesOfItsRows (const juce::String& folderPath, bool most)
{
    const auto key = folderPath + (most ? "\n" : "");
    if (const auto it = holdsItsFiles.find (key); it != holdsItsFiles.end())
        return it->second;

    // No rows: nothing to lose. A read that fails proves nothing.
    std::optional<int64_t> rows = 0;
    if (most && database != nullptr)
        rows = volumeStore->countFilePathsUnderFolder (folderPath);
    const int64_t needed = most && rows.has_value() ? *rows / 2 + 1 : 1;

    int64_t seen = 0, found = 0;
    juce::String missingFolder;
    const bool read = rows.has_value() && (database == nullptr || volumeStore->visitFilePathsUnderFolder (folderPath, [&] (const juce::String& path) {
                          ++seen;
                          // A row whose folder is not there either needs no look.
                          if (const auto parent = path.upToLastOccurrenceOf ("/", false, false); parent != missingFolder)
                          {
                              if (! statOf (parent).has_value())
                                  missingFolder = parent;
                              else if (FileNameBytes::isFile (path))
                                  ++found;
                          }
                          // Stops once the answer is known either way.
                          return found < needed && (! most || seen - found <= *rows - needed);
                      }));

    const bool holds = read && (found >= needed || seen == 0);
    holdsItsFiles[key] = holds;
    return holds;
}

VanishedFiles::Kinship VanishedFiles::kinshipByContent (const juce::String& folderPath, bool arrived)
{
    if (const auto it = kinships.find (folderPath); it != kinships.end())
        return it->second;
    if (database == nullptr)
        return Kinship::sameDrive; // no rows to lose

    // Every row below the folder; the sample leaves out those whose bytes rows elsewhere
    // hold too (the demo files every stick of a kind gets tell one stick from none).
    std::vector<KeptContent> rows, allRows;
    const auto shared = volumeStore->readContentSharedOutsideFolder (folderPath);
    const bool read = shared.has_value() && volumeStore->visitKeptContentUnderFolder (folderPath, [&] (const KeptContent& row) {
        allRows.push_back (row);
        if (row.contentHash == 0 || shared->count ({row.fileSize, row.contentHash}) == 0)
            rows.push_back (row);
        return true;
    });
    const auto rowCount = volumeStore->countFilePathsUnderFolder (folderPath);

    // A sample spread over the whole drive in path order, so that files it shares with
    // another at its first names cannot decide alone.
    int same = 0, other = 0, neverRead = 0;
    bool stampsMislead = false; // a file of other bytes under its row's size and time
    std::set<juce::String> missingFolders;
    const auto compare = [&] (const KeptContent& row) {
        // A row whose folder is not there either needs no look.
        const auto parent = row.filePath.upToLastOccurrenceOf ("/", false, false);
        if (missingFolders.count (parent) > 0)
            return Holds::unknown;
        if (! statOf (parent).has_value())
        {
            missingFolders.insert (parent);
            return Holds::unknown;
        }
        return compareWithRow (row);
    };
    if (read)
        for (const auto index : spreadOrder (rows.size()))
        {
            const auto holds = compare (rows[index]);
            same += holds == Holds::itsFile ? 1 : 0;
            other += holds == Holds::otherBytes ? 1 : 0;
            neverRead += holds == Holds::rowNeverRead ? 1 : 0;
            stampsMislead = stampsMislead || (holds == Holds::otherBytes && hasRowsStamp (rows[index]));
            if (same + other >= contentSample || neverRead >= 4 * contentSample)
                break;
        }

    comparisons[folderPath] = {same + other, same};
    auto kinship = Kinship::cannotTell;
    told[folderPath] = DriveThere::Told::tooFewToTell;
    if (read && rowCount.has_value() && *rowCount == 0)
        kinship = Kinship::sameDrive; // nothing to lose
    else if (read && rowCount.has_value() && same + other >= std::min<int64_t> (contentEvidence, (int64_t) rows.size()) && same + other > 0 && same != other)
        kinship = same > other ? Kinship::sameDrive : Kinship::anotherDrive;
    else if (read && same + other == 0 && neverRead > 0 && holdsFilesOfItsRows (folderPath, true))
        kinship = Kinship::sameDrive; // rows found before their files were read hold nothing to tell by but the names
    if (kinship == Kinship::anotherDrive)
        told[folderPath] = DriveThere::Told::byItsFiles;

    // Taken for the drive, what it holds at each of its rows' paths: a file of other
    // bytes is not its row's file, and must not take the row with its edits. Told by the
    // size and time, or by the bytes where those cannot vouch for them: a drive that just
    // arrived, or one whose sample held other bytes under a row's size and time.
    if (kinship == Kinship::sameDrive && same + other > 0)
    {
        const bool readAll = arrived || stampsMislead;
        int whole = 0;
        juce::StringArray others;
        for (const auto& row : allRows)
        {
            const auto holds = row.fileSize > 0 ? (readAll ? compareWithRow (row) : compareByStamp (row)) : Holds::unknown;
            whole += holds == Holds::itsFile || holds == Holds::otherBytes ? 1 : 0;
            if (holds == Holds::otherBytes)
                others.add (row.filePath);
        }
        if (! others.isEmpty())
            comparisons[folderPath] = {whole, whole - others.size()};
        if (isLargeShare (others.size(), whole))
        {
            kinship = Kinship::cannotTell;
            told[folderPath] = DriveThere::Told::manyOtherBytes;
            LogManager::info ("Drive at " + folderPath + " holds other bytes at " + juce::String (others.size()) + " of " + juce::String (whole) +
                              " of its rows' paths: not taken for the one kept there without the user's word");
        }
        else if (! others.isEmpty())
        {
            otherBytesAt[folderPath] = others;
            told[folderPath] = DriveThere::Told::someOtherBytes;
        }
    }

    if (kinship == Kinship::cannotTell && told[folderPath] == DriveThere::Told::tooFewToTell)
        LogManager::info ("Drive at " + folderPath + " not told from the one kept there by its files (" + juce::String (same) + " hold its bytes, " +
                          juce::String (other) + " others): its rows are kept as they are");
    kinships[folderPath] = kinship;
    return kinship;
}

VanishedFiles::Kinship VanishedFiles::kinshipOf (const Volume& volume, bool arrived, bool fewOfItsNames)
{
    const auto& path = volume.folderPath;
    if (const auto it = answered.find (path); it != answered.end())
        return it->second;

    auto kinship = kinshipByContent (path, arrived);
    auto others = otherBytesAt[path];
    if (fewOfItsNames && kinship == Kinship::cannotTell && told[path] == DriveThere::Told::tooFewToTell)
    {
        kinship = Kinship::anotherDrive;
        told[path] = DriveThere::Told::byItsFiles;
    }
    toldByAnswer.erase (path);
    const auto answer = answerPart (volume.identity);
    if (answer.isNotEmpty())
    {
        // The answer holds only for the drive it was given for, as it was then: the user's
        // word over what the files tell, its files of other bytes taken or not with it.
        const auto kind = answer.fromFirstOccurrenceOf (answerMark, false, false).upToFirstOccurrenceOf (":", false, false);
        const auto fingerprint = answer.fromFirstOccurrenceOf (answerMark, false, false).fromFirstOccurrenceOf (":", false, false);
        const auto said = kind == "same" ? Kinship::sameDrive : Kinship::anotherDrive;
        if (fingerprint.isNotEmpty() && fingerprint == fingerprintOf (path))
        {
            if (kinship != said || ! others.isEmpty())
            {
                kinship = said;
                others.clear();
                toldByAnswer.insert (path);
                told[path] = DriveThere::Told::byAnswer;
                LogManager::info ("Drive at " + path + " told by the answer kept for it: " + (said == Kinship::sameDrive ? "the drive kept there" : "another drive"));
            }
        }
        else if (said == Kinship::sameDrive && kinship == Kinship::sameDrive)
        {
            // The drive said to be the same may have been followed by its files (moves)
            // since: another that holds some of them, and not what that drive held, is
            // asked about again.
            kinship = Kinship::cannotTell;
            others.clear();
            told[path] = DriveThere::Told::otherThanAnswered;
            LogManager::info ("Drive at " + path + " holds other than the drive said to be the one kept there: asked about again");
        }
    }
    if (kinship == Kinship::sameDrive && ! others.isEmpty())
    {
        held[path] = others;
        LogManager::info ("Drive at " + path + " taken for the one kept there, but " + juce::String (others.size()) +
                          " files at its rows' paths hold other bytes: those are kept offline, their rows as they are, until the user says which drive it is");
    }
    answered[path] = kinship;
    return kinship;
}

void VanishedFiles::keep (const juce::String& folderPath, int32_t watchedFolderId, dev_t device, const juce::String& identity)
{
    if (database == nullptr || watchedFolderId <= 0 || volumes == std::nullopt)
        return;

    const Volume volume{folderPath, watchedFolderId, (int64_t) device, identity};
    if (const auto* kept = keptVolumeOf (folderPath); kept != nullptr && kept->device == volume.device && kept->watchedFolderId == watchedFolderId && kept->identity == identity)
        return;

    if (! volumeStore->storeFolderVolume (volume))
        return;

    for (auto& existing : *volumes)
        if (existing.folderPath == folderPath)
        {
            existing = volume;
            return;
        }
    volumes->push_back (volume);
}

void VanishedFiles::forget (const juce::String& folderPath)
{
    if (database == nullptr || volumes == std::nullopt || ! volumeStore->forgetFolderVolume (folderPath))
        return;

    volumes->erase (std::remove_if (volumes->begin(), volumes->end(), [&] (const Volume& v) { return v.folderPath == folderPath; }),
                    volumes->end());
}

juce::String VanishedFiles::identityOf (const juce::String& folderPath)
{
    if (const auto it = identities.find (folderPath); it != identities.end())
        return it->second;

    if (! mounts.has_value())
        mounts = MountTable::getInstance().readMounts();
    const auto identity = mounts->has_value() ? MountTable::getInstance().identityOf (**mounts, folderPath) : juce::String();
    identities[folderPath] = identity;
    return identity;
}

//==============================================================================
bool VanishedFiles::isOnItsVolume (const Volume& volume)
{
    const auto path = volume.folderPath;
    const auto now = statOf (path);
    if (! now.has_value())
        return false; // a mount point taken away with its volume, or a watched folder gone

    const bool sameDevice = (int64_t) now->st_dev == volume.device;
    if (sameDevice && ! isMountPoint (path, now->st_dev))
        return true;

    // At a mount point the file system tells one drive from another that got its
    // device number, or this one back under another. One that names no drive (every
    // FAT stick through FUSE reads alike) leaves it to the files, the device too.
    const auto identity = identityOf (path);
    const auto nameless = [] (const juce::String& id) { return id.isNotEmpty() && ! MountTable::namesOneDrive (id); };
    if (sameDevice && ! nameless (identity) && ! nameless (volume.identity) && (volume.identity.isEmpty() || identity.isEmpty()))
    {
        if (identity.isNotEmpty())
            keep (path, volume.watchedFolderId, now->st_dev, identity); // kept before file systems were
        return true;
    }
    const bool sameFileSystem = MountTable::sameFileSystem (volume.identity, identity);
    if (sameDevice && sameFileSystem)
        return true;

    // Else only its files can tell, whatever the drive names of itself (another UUID,
    // another id, or none): by what they hold (another with the same file names is
    // another drive); a watched folder that never was a mount point by some of them (the
    // folder of the parent volume left behind with a stray file in it holds none).
    const bool watchedRoot = watchedFolderIdOf (path, true) > 0;
    const bool drive = ! watchedRoot || volume.identity.isNotEmpty() || identity.isNotEmpty();
    const bool changed = ! sameDevice || identity != withoutAnswer (volume.identity);
    bool byAnswer = false;
    if (sameFileSystem)
    {
        // The drive itself, back on a new device.
    }
    else if (drive)
    {
        // A drive that names itself (a UUID, an id of its own) holding few of the rows' file
        // names, where too few files can be compared, is another drive; holding them, it is
        // the one kept only when it holds their bytes too.
        const bool fewOfItsNames = MountTable::namesOneDrive (identity) && ! holdsFilesOfItsRows (path, true);
        if (kinshipOf (volume, changed, fewOfItsNames) != Kinship::sameDrive)
            return false;
        // A "same drive" answer stays with the drive: another that holds some of its
        // files later is told from it by all it holds (kinshipOf).
        byAnswer = toldByAnswer.count (path) > 0 || answerPart (volume.identity).startsWith (answerMark + "same:");
        // With files held the drive is not kept as the one there: every look asks again,
        // until the user says.
        if (held.count (path) > 0)
            return true;
    }
    else if (! holdsFilesOfItsRows (path, false))
    {
        return false;
    }

    // A drive known by its files alone passes here at every look: told once it changed.
    if (! watchedRoot && ! isMountPoint (path, now->st_dev))
        forget (path); // a plain folder now, that holds its files
    else
        keep (path, volume.watchedFolderId, now->st_dev, byAnswer ? identity + answerPart (volume.identity) : identity);
    if (changed)
        LogManager::info (juce::String (sameFileSystem ? "Drive back on a new device: " : "Folder on a new device or file system, holding its files: ") + path);
    return true;
}

bool VanishedFiles::isOnVolume (const juce::String& folderPath)
{
    const auto* all = keptVolumes();
    if (all == nullptr)
        return false;

    // Each kept folder at or above the path, outermost first.
    std::vector<Volume> above;
    for (const auto& volume : *all)
        if (isAtOrBelow (folderPath, volume.folderPath))
            above.push_back (volume);
    std::sort (above.begin(), above.end(), [] (const Volume& a, const Volume& b) { return a.folderPath.length() < b.folderPath.length(); });
    for (const auto& volume : above)
        if (! isOnItsVolume (volume))
            return false;

    if (! above.empty() && above.back().folderPath == folderPath)
        return true;

    // A watched folder without a kept device, as every folder added before devices were
    // kept: taken for its volume when it is a mount point now or holds its files.
    const auto folderId = watchedFolderIdOf (folderPath, true);
    if (folderId <= 0)
        return true;

    const auto now = statOf (folderPath);
    if (! now.has_value())
        return false;
    const bool mountPoint = isMountPoint (folderPath, now->st_dev);
    if (! mountPoint && ! holdsFilesOfItsRows (folderPath, false))
    {
        LogManager::info ("Folder not known to be on its volume, none of its files is there: " + folderPath);
        return false;
    }
    keep (folderPath, folderId, now->st_dev, mountPoint ? identityOf (folderPath) : juce::String());
    return true;
}

bool VanishedFiles::isWayOnVolume (const juce::String& root, const juce::String& path)
{
    const auto* all = keptVolumes();
    if (all == nullptr)
        return false;

    std::vector<Volume> between; // a copy: a look may keep a new device
    for (const auto& volume : *all)
        if (volume.folderPath.length() > root.length() && isAtOrBelow (volume.folderPath, root) && isAtOrBelow (path, volume.folderPath))
            between.push_back (volume);
    for (const auto& volume : between)
        if (! isOnItsVolume (volume))
            return false;
    return true;
}

bool VanishedFiles::keepsAsDriveNeverSeen (const juce::String& path)
{
    const auto watched = watchedFolderOf (path);
    if (watched.isEmpty() || keptVolumes() == nullptr || rootsWithUnknownMounts.value_or (std::set<juce::String>()).count (watched) == 0)
        return false;

    // The outermost folder on the way that is not there: the drive's mount point,
    // taken away with it before this library could learn it.
    juce::String missing;
    for (auto folder = juce::File (path).getParentDirectory(); folder.getFullPathName().length() > watched.length(); folder = folder.getParentDirectory())
        if (! statOf (folder.getFullPathName()).has_value())
            missing = folder.getFullPathName();
    if (missing.isEmpty())
        return false;

    keep (missing, watchedFolderIdOf (missing, false), 0, {});
    LogManager::info ("A folder gone before the library knew the drives mounted in its watched folder: its rows are kept as an offline drive's: " + missing);
    return true;
}

void VanishedFiles::learnFrom (const FolderWalk::Result& walk)
{
    const auto root = folderKey (walk.root.getFullPathName());
    if (! learnedRoots.insert (root).second || keptVolumes() == nullptr)
        return;

    const auto rootId = watchedFolderIdOf (root, true);
    const auto folderId = watchedFolderIdOf (root, false);
    const bool mountsUnknown = rootId > 0 && rootsWithUnknownMounts.value_or (std::set<juce::String>()).count (root) > 0;

    // Its first whole walk that knew the mount table: what it could not see (an empty
    // folder with rows, maybe a mount point left behind) is kept as a drive never seen.
    if (mountsUnknown && walk.wholeTree)
        for (const auto& unseen : walk.unreachablePaths)
            if (const auto path = folderKey (unseen); unseen.endsWithChar ('/') && path != root && keptVolumeOf (path) == nullptr && FolderWalk::isEmptyFolder (juce::File (path)) && database->hasFilesInFolder (path))
            {
                keep (path, folderId, 0, {});
                LogManager::info ("An empty folder with rows, seen before the library knew the drives in its watched folder, is kept as an offline drive's: " + path);
            }

    if (rootId > 0)
        keep (root, rootId, walk.rootDevice, isMountPoint (root, walk.rootDevice) ? identityOf (root) : juce::String());
    if (mountsUnknown && walk.wholeTree)
        volumeStore->noteMountsKnown (rootId);

    // A mount point kept on another device is the rule's to take back (isOnItsVolume),
    // never a walk's: the walk may have passed another drive at its place.
    for (const auto& [path, device] : walk.mountPoints)
    {
        const auto key = folderKey (path);
        const auto* kept = keptVolumeOf (key);
        if (kept == nullptr || (kept->device == (int64_t) device && kept->identity.isEmpty()))
            keep (key, folderId, device, identityOf (key));
    }

    // A mount point gone for good with no rows below it has nothing left to keep.
    std::vector<juce::String> stale;
    for (const auto& volume : *volumes)
        if (volume.folderPath != root && isAtOrBelow (volume.folderPath, root) && ! statOf (volume.folderPath).has_value())
            if (bool anyRow = false; volumeStore->visitFilePathsUnderFolder (volume.folderPath, [&anyRow] (const juce::String&) {
                    anyRow = true;
                    return false;
                }) && ! anyRow)
                stale.push_back (volume.folderPath);
    for (const auto& path : stale)
        forget (path);
}

bool VanishedFiles::isEmptiedByHand (const juce::String& root, const juce::String& folderPath)
{
    const auto watched = watchedFolderOf (folderPath);
    const auto* all = keptVolumes();
    if (folderPath == root || ! isAtOrBelow (folderPath, root) || watched.isEmpty() || all == nullptr ||
        rootsWithUnknownMounts.value_or (std::set<juce::String>()).count (watched) > 0)
        return false;

    // A drive kept at or below it may be what left it empty.
    if (std::any_of (all->begin(), all->end(), [&] (const Volume& volume) { return isAtOrBelow (volume.folderPath, folderPath); }))
        return false;

    const auto now = statOf (folderPath);
    return now.has_value() && ! isMountPoint (folderPath, now->st_dev) && FolderWalk::isEmptyFolder (juce::File (folderPath)) &&
           isWayOnVolume (root, folderPath);
}

const std::set<juce::String>& VanishedFiles::rowsMovedOut (const FolderWalk::Result& walk)
{
    const auto root = folderKey (walk.root.getFullPathName());
    if (const auto it = movedOut.find (root); it != movedOut.end())
        return it->second;
    auto& moved = movedOut[root];
    if (database == nullptr || ! walk.wholeTree || walk.stopped)
        return moved;

    // The rows of each folder emptied by hand, by their bytes; a row that never learnt
    // its hash cannot be told from another of its size, and stays.
    std::map<std::pair<int64_t, int64_t>, std::vector<juce::String>> rowsByContent;
    std::set<int64_t> sizes;
    for (const auto& unseen : walk.unreachablePaths)
    {
        const auto folder = folderKey (unseen);
        if (! unseen.endsWithChar ('/') || ! database->hasFilesInFolder (folder) || ! isEmptiedByHand (root, folder))
            continue;
        if (const auto rows = database->readFilesUnderFolder (folder))
            for (const auto& row : *rows)
                if (row.contentHash != 0 && row.fileSize > 0)
                {
                    rowsByContent[{row.fileSize, row.contentHash}].push_back (row.filePath);
                    sizes.insert (row.fileSize);
                }
    }
    if (rowsByContent.empty())
        return moved;

    // Files at paths with no row that hold those bytes, each taken for one row.
    for (const auto& file : walk.midiFiles)
    {
        const auto path = file.getFullPathName();
        const auto size = FileNameBytes::fileSize (path);
        if (sizes.count (size) == 0 || database->getFileByPath (path) != nullptr)
            continue;
        if (const auto it = rowsByContent.find ({size, contentHashOf (path)}); it != rowsByContent.end() && ! it->second.empty())
        {
            moved.insert (it->second.back());
            it->second.pop_back();
        }
    }
    if (! moved.empty())
        LogManager::info ("Scan: " + juce::String ((int) moved.size()) + " files of folders emptied by hand found again elsewhere in " + root + ": taken for moved");
    return moved;
}

//==============================================================================
bool VanishedFiles::isFolderOffline (const juce::File& folder)
{
    const auto path = folderKey (folder.getFullPathName());
    if (path.isEmpty() || ! folder.isDirectory() || ! isListedAndNotEmpty (folder))
        return true;
    return ! isOnVolume (path);
}

bool VanishedFiles::walkVouches (const FolderWalk::Result& walk)
{
    ensureDrivesLearned();
    const auto root = walk.root.getFullPathName();
    if (walk.stopped || ! walk.rootFound || walk.isUnderUnreachablePath (juce::File::addTrailingSeparator (root)) || ! walk.isRootAsWalked())
        return false;
    if (! isOnVolume (folderKey (root)))
        return false;
    learnFrom (walk);
    return true;
}

bool VanishedFiles::isGone (const FolderWalk::Result& walk, const juce::String& path)
{
    ensureDrivesLearned();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    if (walk.isUnderUnreachablePath (path))
        return walk.wholeTree && rowsMovedOut (walk).count (path) > 0 && walkVouches (walk);

    return FolderWalk::isKnownMissingFile (juce::File (path)) && isWayOnVolume (folderKey (walk.root.getFullPathName()), path) &&
           walkVouches (walk) && ! keepsAsDriveNeverSeen (path);
}

juce::StringArray VanishedFiles::stillGone (const juce::File& folder, const juce::StringArray& paths)
{
    juce::StringArray gone;
    if (paths.isEmpty())
        return gone;

    const auto look = FolderWalk::listMidiFiles (folder);
    if (! walkVouches (look))
        return gone;

    // A listing of the root sees no file moved out of a folder emptied by hand (its own,
    // or one it lay deeper in, whose folders went with it): the earlier walk found it
    // elsewhere, and the folder must still be no drive's place.
    const auto root = folderKey (folder.getFullPathName());
    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());
    std::map<juce::String, bool> emptiedByHand; // by the file's folder
    const auto inFolderEmptiedByHand = [&] (const juce::String& path) {
        auto parent = folderKey (juce::File (path).getParentDirectory().getFullPathName());
        if (const auto it = emptiedByHand.find (parent); it != emptiedByHand.end())
            return it->second;
        auto there = parent;
        while (there.length() > root.length() && ! statOf (there).has_value())
            there = folderKey (juce::File (there).getParentDirectory().getFullPathName());
        return emptiedByHand[parent] = isEmptiedByHand (root, there);
    };
    for (const auto& path : paths)
        if (path.startsWith (prefix) && (isGone (look, path) || inFolderEmptiedByHand (path)))
            gone.add (path);
    return gone;
}

juce::StringArray VanishedFiles::offlineFolders (const juce::File& folder)
{
    juce::StringArray offline;
    const auto path = folderKey (folder.getFullPathName());
    const auto holdsRows = [this] (const juce::String& p) { return database != nullptr && database->hasFilesInFolder (p); };

    if (isFolderOffline (folder))
    {
        if (holdsRows (path))
            offline.add (path);
        return offline; // what lies inside is offline with it
    }

    const auto* all = keptVolumes();
    if (all == nullptr)
        return offline;

    // Outermost first: a folder inside an offline one is not named again.
    std::vector<Volume> below;
    for (const auto& volume : *all)
        if (volume.folderPath != path && isAtOrBelow (volume.folderPath, path))
            below.push_back (volume);
    std::sort (below.begin(), below.end(), [] (const Volume& a, const Volume& b) { return a.folderPath.length() < b.folderPath.length(); });

    for (const auto& volume : below)
    {
        const bool inside = std::any_of (offline.begin(), offline.end(), [&] (const juce::String& outer) { return isAtOrBelow (volume.folderPath, outer); });
        if (! inside && ! isOnItsVolume (volume) && holdsRows (volume.folderPath))
            offline.add (volume.folderPath);
    }
    return offline;
}

std::vector<VanishedFiles::DriveThere> VanishedFiles::drivesThere (const juce::StringArray& offlineFolders)
{
    std::vector<DriveThere> drives;
    for (const auto& path : offlineFolders)
    {
        const auto now = statOf (path);
        if (! now.has_value() || ! isMountPoint (path, now->st_dev) || ! isListedAndNotEmpty (juce::File (path)))
            continue;

        // A look of another object told the folder offline: this one asks the rule again.
        if (const auto* kept = keptVolumeOf (path); kept != nullptr && answered.count (path) == 0)
            isOnItsVolume (Volume (*kept));
        drives.push_back (describe (path));
    }
    return drives;
}

VanishedFiles::DriveThere VanishedFiles::describe (const juce::String& folderPath)
{
    // What was found, for the question the user may be asked, also of a drive told another
    // by its files: the user's own drive with its files rewritten elsewhere is never locked out.
    DriveThere drive;
    drive.folder = folderPath;
    if (const auto it = answered.find (folderPath); it != answered.end())
    {
        drive.cannotTell = it->second == Kinship::cannotTell;
        drive.answeredAnother = it->second == Kinship::anotherDrive && toldByAnswer.count (folderPath) > 0;
        drive.told = told.count (folderPath) > 0 ? told[folderPath] : DriveThere::Told::byItsFiles;
        std::tie (drive.compared, drive.matched) = comparisons[folderPath];
        drive.fingerprint = fingerprintOf (folderPath);
        if (const auto files = held.find (folderPath); files != held.end())
            drive.otherBytes = files->second;
    }
    return drive;
}

std::vector<VanishedFiles::DriveThere> VanishedFiles::drivesWithOtherBytes (const juce::File& folder)
{
    std::vector<DriveThere> drives;
    const auto* all = keptVolumes();
    if (all == nullptr)
        return drives;

    const auto path = folderKey (folder.getFullPathName());
    std::vector<Volume> around; // a copy: a look may keep a new device
    for (const auto& volume : *all)
        if (isAtOrBelow (volume.folderPath, path) || isAtOrBelow (path, volume.folderPath))
            around.push_back (volume);
    for (const auto& volume : around)
    {
        if (answered.count (volume.folderPath) == 0 && statOf (volume.folderPath).has_value())
            isOnItsVolume (volume);
        if (held.count (volume.folderPath) == 0 || answered[volume.folderPath] != Kinship::sameDrive || ! isOnVolume (volume.folderPath))
            continue;
        auto drive = describe (volume.folderPath);
        drive.otherBytes.strings.removeIf ([&path] (const juce::String& file) { return ! isAtOrBelow (file, path); });
        if (! drive.otherBytes.isEmpty())
            drives.push_back (std::move (drive));
    }
    return drives;
}

juce::StringArray VanishedFiles::withAnotherDrive (const juce::StringArray& offlineFolders)
{
    juce::StringArray others;
    for (const auto& drive : drivesThere (offlineFolders))
        if (! drive.cannotTell)
            others.add (drive.folder);
    return others;
}

bool VanishedFiles::keepAnswer (const juce::String& folderPath, const juce::String& fingerprint, bool sameDrive)
{
    const auto path = folderKey (folderPath);
    const auto* kept = keptVolumeOf (path);
    if (kept == nullptr || fingerprint.isEmpty() || fingerprintOf (path) != fingerprint)
        return false;

    const auto identity = withoutAnswer (kept->identity) + answerMark + (sameDrive ? "same:" : "other:") + fingerprint;
    keep (path, kept->watchedFolderId, (dev_t) kept->device, identity);
    answered.erase (path);
    const auto* now = keptVolumeOf (path);
    if (now == nullptr || now->identity != identity)
        return false;
    LogManager::info ("The drive at " + path + " is " + (sameDrive ? "the drive kept there" : "another drive") + ", as the user said");

    // Its files of other bytes take their rows: those under their rows' sizes and times,
    // which no scan would read again, have their rows forget the time.
    if (sameDrive && kinshipByContent (path, true) == Kinship::sameDrive)
        if (const auto others = otherBytesAt.find (path); others != otherBytesAt.end())
        {
            std::vector<FileStamp> stamps;
            for (const auto& file : others->second)
                if (const auto row = database->getFileByPath (file); row != nullptr && hasRowsStamp ({file, row->fileSize, row->lastModified, row->contentHash}))
                    stamps.push_back ({file, row->fileSize, 0});
            if (database->stampFiles (stamps) < 0)
                LogManager::info ("The rows of the files of other bytes at " + path + " could not be marked to be read again: a Full Scan reads them");
        }
    return true;
}

juce::String VanishedFiles::fingerprintOf (const juce::String& folderPath)
{
    // The names, sizes and times of all its MIDI files, and the bytes of some spread over
    // them: a drive that shares its first files, or its names and sizes, with another is
    // not that drive.
    const auto files = midiFilesOf (folderPath, std::numeric_limits<int>::max(), 4096);
    if (files.empty())
        return {};
    const juce::File root (folderPath);
    juce::String text;
    for (const auto& file : files)
        text << file.getRelativePathFrom (root) << '\n'
             << FileNameBytes::fileSize (file.getFullPathName()) << '\n'
             << FileNameBytes::modificationTimeMs (file.getFullPathName()) / 2000 << '\n'; // a FAT time counts two seconds
    const auto order = spreadOrder (files.size());
    for (size_t i = 0; i < order.size() && i < (size_t) fingerprintReads; ++i)
        text << contentHashOf (files[order[i]].getFullPathName()) << '\n';
    const auto bytes = text.toStdString();
    return juce::String::toHexString ((juce::int64) ContentHash::of (bytes.data(), bytes.size()));
}

juce::String VanishedFiles::listingOf (const juce::String& folderPath)
{
    const auto files = midiFilesOf (folderPath, contentSample, 64);
    if (files.empty())
        return {};
    const juce::File root (folderPath);
    juce::String text;
    for (const auto& file : files)
        text << file.getRelativePathFrom (root) << '\n'
             << FileNameBytes::fileSize (file.getFullPathName()) << '\n'
             << FileNameBytes::modificationTimeMs (file.getFullPathName()) << '\n';
    const auto bytes = text.toStdString();
    return juce::String::toHexString ((juce::int64) ContentHash::of (bytes.data(), bytes.size()));
}

std::vector<juce::File> VanishedFiles::midiFilesOf (const juce::String& folderPath, int mostFiles, int mostFolders)
{
    std::vector<juce::File> files;
    // A drive of folders without MIDI files is not walked whole at every look.
    int foldersLeft = mostFolders;
    std::function<void (const juce::File&, int)> walk = [&] (const juce::File& folder, int depth) {
        if (--foldersLeft < 0)
            return;
        struct Named
        {
            juce::String name;
            juce::File file;
            bool walked;
        };
        const auto byName = [] (const Named& a, const Named& b) { return a.name < b.name; };

        // No more of a folder's files than can still be taken are held, the first by name
        // (a heap with the last of them on top): a folder of 100,000 files is not copied.
        const auto room = (size_t) std::max (0, mostFiles - (int) files.size());
        std::vector<Named> children, firstFiles;
        FolderWalk::visitChildren (folder, [&] (const FolderWalk::Child& child) {
            auto name = child.file.getFileName();
            if (child.isDirectory && ! child.unreachable && depth < 8)
                children.push_back ({std::move (name), child.file, true});
            else if (! child.isDirectory && FolderWalk::isMidiFileName (name) && room > 0)
            {
                if (firstFiles.size() == room && ! (name < firstFiles.front().name))
                    return true;
                firstFiles.push_back ({std::move (name), child.file, false});
                std::push_heap (firstFiles.begin(), firstFiles.end(), byName);
                if (firstFiles.size() > room)
                {
                    std::pop_heap (firstFiles.begin(), firstFiles.end(), byName);
                    firstFiles.pop_back();
                }
            }
            return true;
        });
        children.insert (children.end(), std::make_move_iterator (firstFiles.begin()), std::make_move_iterator (firstFiles.end()));
        firstFiles = {};
        std::sort (children.begin(), children.end(), byName);
        for (const auto& child : children)
        {
            if ((int) files.size() >= mostFiles)
                return;
            if (child.walked)
                walk (child.file, depth + 1);
            else
                files.push_back (child.file);
        }
    };
    walk (juce::File (folderPath), 0);
    return files;
}

juce::StringArray VanishedFiles::offlineFoldersThere (const juce::File& folder)
{
    auto offline = offlineFolders (folder);
    offline.strings.removeIf ([] (const juce::String& path) { return ! statOf (path).has_value(); });
    for (const auto& drive : drivesWithOtherBytes (folder))
        offline.addArray (drive.otherBytes);
    return offline;
}

bool VanishedFiles::liesIn (const juce::String& path, const juce::StringArray& folders)
{
    return std::any_of (folders.begin(), folders.end(), [&path] (const juce::String& folder) { return isAtOrBelow (path, folder); });
}

juce::String VanishedFiles::anotherDriveNotice (const juce::String& folderPath)
{
    return "Another drive is mounted at " + folderPath +
           ", where the drive whose files the library keeps there was. Its files are not added: they have the "
           "paths of that drive's files, and would take their places, ratings and notes. The files of the drive "
           "that is away stay in the library, offline, with everything you set on them, until it is back.\n\n"
           "To add this drive as a folder of its own, mount it at another folder and add that folder with "
           "\"+ Add Folder\".";
}

bool VanishedFiles::DriveThere::operator== (const DriveThere& other) const
{
    return folder == other.folder && cannotTell == other.cannotTell && answeredAnother == other.answeredAnother && told == other.told &&
           compared == other.compared && matched == other.matched && fingerprint == other.fingerprint && otherBytes == other.otherBytes;
}

juce::String VanishedFiles::whichDriveQuestion (const DriveThere& drive)
{
    const auto compared = drive.compared == 0
                              ? juce::String ("none of its files lies where one of those files was, so none could be compared")
                              : juce::String (drive.compared) + " of its files where those files were could be compared, and " + juce::String (drive.matched) + " of them hold the same bytes";
    juce::String why;
    switch (drive.told)
    {
    case DriveThere::Told::someOtherBytes:
        return "The drive mounted at " + drive.folder + " is taken for the drive whose files the library keeps there: " + compared + ". But " +
               juce::String (drive.otherBytes.size()) + (drive.otherBytes.size() == 1 ? " file" : " files") + " at the paths of those files " +
               (drive.otherBytes.size() == 1 ? "holds" : "hold") + " other bytes: until you say, " + (drive.otherBytes.size() == 1 ? "it stays" : "they stay") +
               " offline and take nothing of the library's files there.\n\nIs this the drive that was there before? Same Drive: those files were changed on it and take their places, ratings and notes. Another Drive: the files of the drive that was there stay offline until it is back.";
    case DriveThere::Told::otherThanAnswered:
        why = ", but it holds other files than the drive you said was the one there when you were asked, so that answer does not hold for it";
        break;
    case DriveThere::Told::manyOtherBytes:
        why = ", but many files at the paths of those files hold other bytes";
        break;
    case DriveThere::Told::byItsFiles:
        why = ": most of them hold other bytes, so it is taken for another drive";
        break;
    case DriveThere::Told::byAnswer:
        why = ", and you said it is another drive";
        break;
    case DriveThere::Told::tooFewToTell:
        why = ": too few to tell which it is";
        break;
    }
    return "A drive is mounted at " + drive.folder + ", where the drive whose files the library keeps there was: " + compared + why +
           ".\n\nIs this the drive that was there before? Same Drive: its files take the places, ratings and notes of the files at their paths, and its renamed files keep their edits. Another Drive: the files of the drive that was there stay offline until it is back.";
}

juce::String VanishedFiles::undecidedDriveNotice (const juce::String& folderPath)
{
    return "A drive is mounted at " + folderPath +
           ", where the drive whose files the library keeps there was, and its files cannot tell whether it is that drive. "
           "Added as a folder, its files would take the places, ratings and notes of that drive's files.\n\n"
           "Right-click the folder in the list of folders and say which drive it is: the same drive comes back with its files, "
           "another one can then be mounted at another folder and added there.";
}

bool VanishedFiles::liesOnAnotherDrive (const juce::File& folder)
{
    const auto* all = keptVolumes();
    if (all == nullptr)
        return false;

    const auto path = folderKey (folder.getFullPathName());
    juce::StringArray offline;
    std::vector<Volume> above; // a copy: a look may keep a new device
    for (const auto& volume : *all)
        if (isAtOrBelow (path, volume.folderPath))
            above.push_back (volume);
    for (const auto& volume : above)
        if (! isOnItsVolume (volume))
            offline.add (volume.folderPath);
    // A drive that cannot be told may be another too.
    return ! drivesThere (offline).empty();
}

void VanishedFiles::setAsideOfflineFolders (FolderWalk::Result& walk)
{
    ensureDrivesLearned();
    const auto* all = keptVolumes();
    const auto root = folderKey (walk.root.getFullPathName());
    if (all == nullptr || ! walk.rootFound)
        return;

    // Kept folders at or above the root, then below it, outermost first.
    std::vector<Volume> kept;
    for (const auto& volume : *all)
        if (isAtOrBelow (root, volume.folderPath) || isAtOrBelow (volume.folderPath, root))
            kept.push_back (volume);
    std::sort (kept.begin(), kept.end(), [] (const Volume& a, const Volume& b) { return a.folderPath.length() < b.folderPath.length(); });

    juce::StringArray aside;
    for (const auto& volume : kept)
    {
        const bool above = isAtOrBelow (root, volume.folderPath);
        const auto folder = above ? root : volume.folderPath;
        const bool inside = std::any_of (aside.begin(), aside.end(), [&] (const juce::String& outer) { return isAtOrBelow (folder, outer); });
        // A folder missing now was not walked: nothing of it to take out.
        if (inside || ! statOf (volume.folderPath).has_value() || isOnItsVolume (volume))
            continue;
        aside.add (folder);
        LogManager::info ("Scan: " + folder + " holds what is not the drive the library knows there (another drive, or the mount point left behind): its files are left out, its rows kept");
    }
    // The files held on a drive taken for its own are no new or changed files either.
    std::set<juce::String> heldHere;
    for (const auto& volume : kept)
        if (const auto files = held.find (volume.folderPath); files != held.end() && answered[volume.folderPath] == Kinship::sameDrive)
            for (const auto& file : files->second)
                if (isAtOrBelow (file, root))
                    heldHere.insert (file);
    if (! heldHere.empty())
    {
        juce::Array<juce::File> files;
        for (const auto& file : walk.midiFiles)
            if (heldHere.count (file.getFullPathName()) == 0)
                files.add (file);
        walk.midiFiles.swapWith (files);
        LogManager::info ("Scan: " + juce::String ((int) heldHere.size()) + " files in " + root + " hold other bytes than their rows, on a drive not told yet: left out, their rows kept");
    }

    if (aside.isEmpty())
        return;

    const auto outside = [&aside] (const juce::String& path) {
        return std::none_of (aside.begin(), aside.end(), [&] (const juce::String& folder) { return isAtOrBelow (path, folder); });
    };
    juce::Array<juce::File> files;
    for (const auto& file : walk.midiFiles)
        if (outside (file.getFullPathName()))
            files.add (file);
    walk.midiFiles.swapWith (files);
    walk.mountPoints.erase (std::remove_if (walk.mountPoints.begin(), walk.mountPoints.end(), [&] (const auto& mount) { return ! outside (mount.first); }),
                            walk.mountPoints.end());
    for (const auto& folder : aside)
        walk.unreachablePaths.add (juce::File::addTrailingSeparator (folder));
}
