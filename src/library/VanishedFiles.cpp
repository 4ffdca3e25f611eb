/*
 * Decides whether a file missing from disk is really gone or only out of reach because its volume
 * is not mounted. It compares the device number of a folder now with the one stored for it, and
 * when they differ lets the files named by the library's rows settle it. A walk of a folder counts
 * as proof only after walkVouches has accepted it, and only then are new devices learned from it.
 * Doubt is answered with "not gone", so a failed read costs no rows. Volumes, watched folders and
 * file checks are cached for the life of the object.
 */
#include "VanishedFiles.h"

#include "config/LogManager.h"
#include "platform/FileNameBytes.h"

#include <algorithm>
#include <sys/stat.h>

namespace
{
/** The path without trailing separators, as folders are kept. */
juce::String folderKey (const juce::String& path)
{
    // The length test keeps the root itself: "/music//" becomes "/music", while "/" stays "/".
    auto key = path;
    while (key.length() > 1 && key.endsWithChar ('/'))
        key = key.dropLastCharacters (1);
    return key;
}

/** True when the path is the folder or lies below it. */
bool isAtOrBelow (const juce::String& path, const juce::String& folder)
{
    // The separator test keeps siblings apart: "/music2/a.mid" starts with "/music" but is not
    // below it. The folder must come without a trailing separator, as folderKey gives it.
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

// Empty both when the path cannot be read and when it is no directory, so a value means that the
// folder is there now.
std::optional<struct stat> statOf (const juce::String& path)
{
    struct stat info
    {
    };
    if (FileNameBytes::statPath (path, info) && S_ISDIR (info.st_mode))
        return info;
    return std::nullopt;
}

/** True when the folder lies on another device than its parent: a mount point. */
bool isMountPoint (const juce::String& path, dev_t device)
{
    // A parent that cannot be read gives false: without its device there is nothing to compare.
    const auto parent = statOf (juce::File (path).getParentDirectory().getFullPathName());
    return parent.has_value() && parent->st_dev != device;
}
} // namespace

// A closed database is stored as null, so the methods below need only the null test.
VanishedFiles::VanishedFiles (SqliteDatabase* db)
    : database (db != nullptr && db->isOpen() ? db : nullptr)
{
}

//==============================================================================
const std::vector<VanishedFiles::Volume>* VanishedFiles::keptVolumes()
{
    if (! volumesRead)
    {
        // Set before the read, so a failed read is not tried again by this object. Null then means
        // that the record is unreadable, which callers treat as doubt; having no database gives an
        // empty list instead, which is no failure.
        volumesRead = true;
        volumes = database != nullptr ? database->readFolderVolumes() : std::optional<std::vector<Volume>> (std::vector<Volume>());
        if (! volumes)
            LogManager::info ("The library's record of the folders' volumes could not be read: no file is taken for gone");
    }
    return volumes ? &*volumes : nullptr;
}

// The pointer leads into the kept list and must not be used after keep or forget has changed that
// list.
const VanishedFiles::Volume* VanishedFiles::keptVolumeOf (const juce::String& folderPath)
{
    if (const auto* all = keptVolumes())
        for (const auto& volume : *all)
            if (volume.folderPath == folderPath)
                return &volume;
    return nullptr;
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
    // The longest match wins. With "/m" as id 1 and "/m/a" as id 2, "/m/a/b" gives 2, or -1 when
    // an exact match is asked for.
    for (const auto& [folder, folderId] : *watchedFolders)
        if ((exactly ? path == folder : isAtOrBelow (path, folder)) && (size_t) folder.length() >= longest)
        {
            longest = (size_t) folder.length();
            id = folderId;
        }
    return id;
}

bool VanishedFiles::holdsFilesOfItsRows (const juce::String& folderPath)
{
    if (const auto it = holdsItsFiles.find (folderPath); it != holdsItsFiles.end())
        return it->second;

    // No rows: nothing to lose. A read that fails proves nothing.
    bool anyRow = false, anyFile = false;
    juce::String missingFolder;
    const bool read = database == nullptr || database->visitFilePathsUnderFolder (folderPath, [&] (const juce::String& path) {
        anyRow = true;
        const auto parent = path.upToLastOccurrenceOf ("/", false, false);
        // Remembers only the last missing folder, which saves a look at the disk for each further
        // path in a row from that same folder.
        if (parent == missingFolder)
            return true; // its folder is not there either
        if (! statOf (parent).has_value())
        {
            missingFolder = parent;
            return true;
        }
        // The visit goes on while this is false, so one file found is enough to end it.
        anyFile = FileNameBytes::isFile (path);
        return ! anyFile;
    });

    const bool holds = read && (anyFile || ! anyRow);
    // Refusals are cached too: files that come back later are not noticed by this object.
    holdsItsFiles[folderPath] = holds;
    return holds;
}

// Records the device of a folder, in the database first and in memory only if that worked, so the
// two stay alike. keptVolumes must have run before, since an unread list stops this just as a
// failed read does. A folder under no watched folder has id -1 and is not recorded.
void VanishedFiles::keep (const juce::String& folderPath, int32_t watchedFolderId, dev_t device)
{
    if (database == nullptr || watchedFolderId <= 0 || volumes == std::nullopt)
        return;

    const Volume volume{folderPath, watchedFolderId, (int64_t) device};
    if (const auto* kept = keptVolumeOf (folderPath); kept != nullptr && kept->device == volume.device && kept->watchedFolderId == watchedFolderId)
        return;

    if (! database->storeFolderVolume (volume))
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
    if (database == nullptr || volumes == std::nullopt || ! database->forgetFolderVolume (folderPath))
        return;

    volumes->erase (std::remove_if (volumes->begin(), volumes->end(), [&] (const Volume& v) { return v.folderPath == folderPath; }),
                    volumes->end());
}

//==============================================================================
bool VanishedFiles::isOnItsVolume (const Volume& volume)
{
    const auto now = statOf (volume.folderPath);
    if (! now.has_value())
        return false; // a mount point taken away with its volume, or a watched folder gone

    if ((int64_t) now->st_dev == volume.device)
        return true;

    // Another device: the volume back under a new number, or the folder of the parent
    // volume left behind with a stray file in it. Only its files can tell.
    if (! holdsFilesOfItsRows (volume.folderPath))
        return false;

    // Copied first, because forget and keep change the kept list and the reference may point into
    // it.
    const auto path = volume.folderPath;
    const auto folderId = volume.watchedFolderId;
    const bool watchedRoot = watchedFolderIdOf (path, true) > 0;
    // A watched folder keeps its record even when it is a plain folder, so that a later change of
    // device can still be noticed.
    if (! watchedRoot && ! isMountPoint (path, now->st_dev))
        forget (path); // a plain folder now, that holds its files
    else
        keep (path, folderId, now->st_dev);
    LogManager::info ("Folder on a new device, holding its files: " + path);
    return true;
}

bool VanishedFiles::isOnVolume (const juce::String& folderPath)
{
    const auto* all = keptVolumes();
    if (all == nullptr)
        return false;

    // Each kept folder at or above the path, outermost first.
    std::vector<Volume> above;
    // These must be copies: isOnItsVolume may replace, add or erase entries in the kept list
    // during the loop below.
    for (const auto& volume : *all)
        if (isAtOrBelow (folderPath, volume.folderPath))
            above.push_back (volume);
    std::sort (above.begin(), above.end(), [] (const Volume& a, const Volume& b) { return a.folderPath.length() < b.folderPath.length(); });
    for (const auto& volume : above)
        if (! isOnItsVolume (volume))
            return false;

    // Sorted by length, the last one is the deepest. If it is the folder itself, the loop has just
    // checked it.
    if (! above.empty() && above.back().folderPath == folderPath)
        return true;

    // A watched folder without a kept device, as every folder added before devices were
    // kept: taken for its volume when it is a mount point now or holds its files.
    const auto folderId = watchedFolderIdOf (folderPath, true);
    // Not a watched folder itself, so the kept folders above it, all found in place, are all there
    // is to check.
    if (folderId <= 0)
        return true;

    const auto now = statOf (folderPath);
    if (! now.has_value())
        return false;
    // The mount test comes first, as it spares the visit of the rows.
    if (! isMountPoint (folderPath, now->st_dev) && ! holdsFilesOfItsRows (folderPath))
    {
        LogManager::info ("Folder not known to be on its volume, none of its files is there: " + folderPath);
        return false;
    }
    keep (folderPath, folderId, now->st_dev);
    return true;
}

// Checks the kept folders strictly below the root on the way to the path. For root "/m" and path
// "/m/usb/a.mid", "/m/usb" is checked, but neither "/m" nor "/m/old". The root is left to
// walkVouches.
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

// Stores the devices a walk has met, once for each root. Call it only after isOnVolume has
// accepted the root: otherwise the device of a folder left behind by an absent volume would be
// stored as the right one.
void VanishedFiles::learnFrom (const FolderWalk::Result& walk)
{
    const auto root = folderKey (walk.root.getFullPathName());
    if (! learnedRoots.insert (root).second || keptVolumes() == nullptr)
        return;

    if (const auto rootId = watchedFolderIdOf (root, true); rootId > 0)
        keep (root, rootId, walk.rootDevice);

    // Mount points take the id of the nearest watched folder at or above the root, so walking a
    // subfolder of a watched folder records them too.
    const auto folderId = watchedFolderIdOf (root, false);
    for (const auto& [path, device] : walk.mountPoints)
        keep (folderKey (path), folderId, device);

    // A mount point gone for good with no rows below it has nothing left to keep.
    std::vector<juce::String> stale;
    // Collected first and forgotten afterwards, since forget erases from the list being looped
    // over. The list has entries only if a database supplied them, so the database is not null
    // here. A failed read leaves the record in place.
    for (const auto& volume : *volumes)
        if (volume.folderPath != root && isAtOrBelow (volume.folderPath, root) && ! statOf (volume.folderPath).has_value())
            if (bool anyRow = false; database->visitFilePathsUnderFolder (volume.folderPath, [&anyRow] (const juce::String&) {
                    anyRow = true;
                    return false;
                }) && ! anyRow)
                stale.push_back (volume.folderPath);
    for (const auto& path : stale)
        forget (path);
}

//==============================================================================
bool VanishedFiles::isFolderOffline (const juce::File& folder)
{
    const auto path = folderKey (folder.getFullPathName());
    // An empty folder counts as offline, because a mount point whose volume is absent often
    // remains as an empty folder.
    if (path.isEmpty() || ! folder.isDirectory() || ! isListedAndNotEmpty (folder))
        return true;
    return ! isOnVolume (path);
}

bool VanishedFiles::walkVouches (const FolderWalk::Result& walk)
{
    const auto root = walk.root.getFullPathName();
    // A walk that was stopped, or that could not reach everything, may have missed files, so a
    // path absent from it proves nothing. These tests come before isOnVolume, which may store a
    // device.
    if (walk.stopped || ! walk.rootFound || walk.isUnderUnreachablePath (juce::File::addTrailingSeparator (root)) || ! walk.isRootAsWalked())
        return false;
    if (! isOnVolume (folderKey (root)))
        return false;
    learnFrom (walk);
    return true;
}

bool VanishedFiles::isGone (const FolderWalk::Result& walk, const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || walk.isUnderUnreachablePath (path))
        return false;

    // The file must be known to be missing, then each mount on the way to it must be in place, and
    // last the walk as a whole must hold. An unreadable path is no known miss.
    return FolderWalk::isKnownMissingFile (juce::File (path)) && isWayOnVolume (folderKey (walk.root.getFullPathName()), path) &&
           walkVouches (walk);
}

juce::StringArray VanishedFiles::stillGone (const juce::File& folder, const juce::StringArray& paths)
{
    juce::StringArray gone;
    if (paths.isEmpty())
        return gone;

    // Walks the folder afresh, so the answer rests on the disk as it is now and not on the look
    // that produced the paths.
    const auto look = FolderWalk::listMidiFiles (folder);
    if (! walkVouches (look))
        return gone;

    // With the separator, paths of a sibling such as "/music2" do not pass for files of "/music".
    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());
    for (const auto& path : paths)
        if (path.startsWith (prefix) && isGone (look, path))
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
    // Copies again, for the same reason as in isOnVolume: the checks below may change the kept
    // list.
    for (const auto& volume : *all)
        if (volume.folderPath != path && isAtOrBelow (volume.folderPath, path))
            below.push_back (volume);
    std::sort (below.begin(), below.end(), [] (const Volume& a, const Volume& b) { return a.folderPath.length() < b.folderPath.length(); });

    for (const auto& volume : below)
    {
        const bool inside = std::any_of (offline.begin(), offline.end(), [&] (const juce::String& outer) { return isAtOrBelow (volume.folderPath, outer); });
        // The row lookup comes last, so it runs only for folders found offline. One without rows
        // is left out, as the library has nothing there to miss.
        if (! inside && ! isOnItsVolume (volume) && holdsRows (volume.folderPath))
            offline.add (volume.folderPath);
    }
    return offline;
}
