#include "OfflineFolderLook.h"
#include "FolderVolumeStore.h"

#include "FolderWalk.h"
#include "config/LogManager.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>

namespace
{
bool isAtOrBelow (const juce::String& path, const juce::String& folder)
{
    return path == folder || (path.startsWith (folder) && path[folder.length()] == '/');
}

/** The folder's device and inode, its first entries and, at a drive's place, the first
    MIDI files below it with their sizes and times: what changes when a drive is mounted or unmounted there
    (another stick often gets the device number of the one before), or written to. */
juce::String stateOf (const juce::String& path, bool drive)
{
    struct stat info
    {
    };
    if (! FileNameBytes::statPath (path, info))
        return "missing";
    juce::String state;
    state << (juce::int64) info.st_dev << ':' << (juce::int64) info.st_ino << ':' << (juce::int64) info.st_mtime;
    int entries = 0;
    FolderWalk::visitChildren (juce::File (path), [&] (const FolderWalk::Child& child) {
        const auto childPath = child.file.getFullPathName();
        state << '|' << child.file.getFileName() << ':' << FileNameBytes::fileSize (childPath) << ':' << FileNameBytes::modificationTimeMs (childPath);
        return ++entries < 64;
    });
    return drive ? state + '|' + VanishedFiles::listingOf (path) : state;
}
} // namespace

bool OfflineFolderLook::Folder::operator== (const Folder& other) const
{
    return kind == other.kind && drive == other.drive;
}

bool OfflineFolderLook::Result::operator== (const Result& other) const
{
    return folders == other.folders && held == other.held;
}

OfflineFolderLook::OfflineFolderLook (SqliteDatabase& db)
    : database (db)
{
}

juce::String OfflineFolderLook::placesOf (const juce::String& watchedFolder)
{
    juce::String places ("root=" + stateOf (watchedFolder, false));
    const auto volumes = FolderVolumeStore (database).readFolderVolumes();
    if (! volumes)
        return {}; // unknown: looked at every time
    for (const auto& volume : *volumes)
        if (isAtOrBelow (volume.folderPath, watchedFolder))
            places << '\n'
                   << volume.folderPath << '=' << volume.device << ':' << volume.identity << '=' << stateOf (volume.folderPath, true);
    return places;
}

OfflineFolderLook::Looked OfflineFolderLook::lookAt (const juce::String& watchedFolder)
{
    Looked found;
    VanishedFiles rule (&database);
    const juce::File root (watchedFolder);
    const auto offline = rule.offlineFolders (root);
    std::map<juce::String, VanishedFiles::DriveThere> drives;
    for (const auto& drive : rule.drivesThere (offline))
        drives[drive.folder] = drive;
    for (const auto& path : offline)
    {
        Folder folder;
        if (const auto it = drives.find (path); it != drives.end())
        {
            folder.drive = it->second;
            folder.kind = it->second.cannotTell ? Kind::cannotTell : Kind::anotherDrive;
        }
        found.folders.emplace_back (path, folder);
    }
    for (auto& drive : rule.drivesWithOtherBytes (root))
        found.held.emplace_back (drive.folder, std::move (drive));
    return found;
}

OfflineFolderLook::Result OfflineFolderLook::lookAgain (const juce::String& watchedFolder)
{
    const std::lock_guard<std::mutex> lock (lookLock);
    Result result;
    if (watchedFolder.isEmpty())
        return result;
    const auto places = placesOf (watchedFolder);
    auto it = looked.find (watchedFolder);
    // Stale rows leave the others to the next whole look, which asks the rule everywhere.
    if (stale.load() || it == looked.end() || places.isEmpty() || it->second.places != places)
    {
        auto entry = lookAt (watchedFolder);
        entry.places = placesOf (watchedFolder);
        it = looked.insert_or_assign (watchedFolder, std::move (entry)).first;
    }
    for (const auto& [path, found] : it->second.folders)
        result.folders[path] = found;
    return result;
}

OfflineFolderLook::Result OfflineFolderLook::look (const juce::StringArray& watchedFolders)
{
    const std::lock_guard<std::mutex> lock (lookLock);
    if (stale.exchange (false))
        looked.clear();

    Result result;
    std::map<juce::String, Looked> now;
    for (const auto& folder : watchedFolders)
    {
        if (folder.isEmpty() || now.count (folder) > 0)
            continue;
        const auto places = placesOf (folder);
        const auto it = looked.find (folder);
        auto& entry = now[folder];
        // A look that read the library or the disk while they changed is taken again next time.
        if (it != looked.end() && places.isNotEmpty() && it->second.places == places)
            entry = it->second;
        else
        {
            // The look may keep a drive's new device: it is kept for the places as they are after it.
            entry = lookAt (folder);
            entry.places = placesOf (folder);
        }
        for (const auto& [path, found] : entry.folders)
            result.folders[path] = found;
        for (const auto& [path, drive] : entry.held)
            result.held[path] = drive;
    }
    looked = std::move (now);
    return result;
}
