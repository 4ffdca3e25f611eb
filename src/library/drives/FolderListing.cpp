/*
 * Answers questions about folders straight from the disk and keeps no state between calls.
 * Listings and counts go through FolderWalk, and one file name rule decides what counts as MIDI in
 * both the flat and the recursive count. The probe asks the system itself, so that it can tell a
 * missing folder from an unreadable one. The volume functions work on the text of a path and never
 * touch the disk.
 */
#include "library/drives/FolderListing.h"

#include "library/drives/FolderWalk.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace FolderListing
{
namespace
{
    /** Volume paths as prefix and the number of components before the volume name. */
    struct VolumeRoot
    {
        const char* prefix;
        int componentsBeforeName;
    };

    // The closing slash matters: "/mnt" itself and "/mnt2/x" match no prefix. No path can match
    // two of them, so their order is free.
    constexpr VolumeRoot volumeRoots[] = {{"/run/media/", 1}, {"/media/", 1}, {"/mnt/", 0}};

    const VolumeRoot* findVolumeRoot (const juce::String& path)
    {
        for (const auto& root : volumeRoots)
            if (path.startsWith (root.prefix))
                return &root;
        return nullptr;
    }
} // namespace

std::optional<std::vector<juce::File>> listSubfolders (const juce::File& folder)
{
    std::vector<FolderWalk::Child> children;
    if (folder.getFullPathName().isEmpty() || ! FolderWalk::listChildren (folder, children))
        return std::nullopt;

    std::vector<juce::File> folders;
    for (const auto& child : children)
        if (child.isDirectory && ! child.file.getFileName().startsWith ("."))
            folders.push_back (child.file);

    // Names that differ in letter case alone compare as equal, so their order among themselves is
    // not fixed.
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileName().compareIgnoreCase (b.getFileName()) < 0;
    });
    return folders;
}

bool hasSubfolder (const juce::File& folder)
{
    return FolderWalk::hasChildFolder (folder);
}

bool isMidiFileName (const juce::String& name)
{
    return AppPaths::hasMidiExtension (name, false) && ! AppPaths::isAppleDoubleName (name);
}

bool hasMidiFileDirectly (const juce::File& folder)
{
    std::vector<FolderWalk::Child> children;
    FolderWalk::listChildren (folder, children);
    return std::any_of (children.begin(), children.end(), [] (const auto& c) {
        return ! c.isDirectory && ! c.unreachable && isMidiFileName (c.file.getFileName());
    });
}

int countMidiFiles (const juce::File& folder, bool recursive, std::function<bool()> shouldStop)
{
    std::vector<FolderWalk::Child> children;
    if (folder.getFullPathName().isEmpty() || ! FolderWalk::listChildren (folder, children))
        return -1;

    if (! recursive)
        return (int) std::count_if (children.begin(), children.end(), [] (const auto& c) {
            return ! c.isDirectory && ! c.unreachable && isMidiFileName (c.file.getFileName());
        });

    // An empty folder needs no walk.
    if (children.empty())
        return 0;

    FolderWalk::Hooks hooks;
    hooks.shouldStop = std::move (shouldStop);
    const auto found = FolderWalk::findMidiFiles (folder, hooks);
    int count = 0;
    // The walk's files pass the same name test as the flat count, so both ways of counting agree
    // on what a MIDI file is.
    for (const auto& file : found.midiFiles)
        if (isMidiFileName (file.getFileName()))
            ++count;
    return count;
}

Probe probe (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
        return {};

    struct stat info
    {};
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        // Saved at once, since a later call may overwrite errno.
        const int error = errno;
        // ENOTDIR means that a part of the path above the last is not a folder, so nothing can be
        // there. Other errors, such as EACCES, leave open whether the folder exists and are told
        // as unreadable.
        if (error == ENOENT || error == ENOTDIR)
            return {};
        return {Reachability::unreadable, std::strerror (error)};
    }
    if (! S_ISDIR (info.st_mode))
        return {};

    // A stat that succeeds does not show that the folder can be listed: it needs no read
    // permission on the folder itself, opendir does.
    DIR* dir = ::opendir (path.toRawUTF8());
    if (dir == nullptr)
        return {Reachability::unreadable, std::strerror (errno)};
    ::closedir (dir);
    return {Reachability::reachable, {}};
}

bool isExternalPath (const juce::String& path)
{
    return AppPaths::isExternalVolumePath (path);
}

juce::String volumeName (const juce::String& path)
{
    const auto* root = findVolumeRoot (path);
    if (root == nullptr)
        return {};

    auto parts = juce::StringArray::fromTokens (path.substring ((int) std::strlen (root->prefix)), "/", {});
    parts.removeEmptyStrings();
    // "/media/u/Disk/songs" leaves "u", "Disk" and "songs"; 3 > 1, so the name is "Disk".
    // "/media/u" leaves one part, and 1 > 1 fails, so there is no name.
    return parts.size() > root->componentsBeforeName ? parts[root->componentsBeforeName] : juce::String();
}

juce::File volumeParent (const juce::String& path)
{
    const auto* root = findVolumeRoot (path);
    if (root == nullptr)
        return {};

    // "/mnt/Disk/a" ends here with "/mnt", while "/media/u/Disk" goes on to "/media/u".
    juce::File parent (juce::String (root->prefix).dropLastCharacters (1));
    if (root->componentsBeforeName > 0)
    {
        auto parts = juce::StringArray::fromTokens (path.substring ((int) std::strlen (root->prefix)), "/", {});
        parts.removeEmptyStrings();
        if (parts.isEmpty())
            return {};
        parent = parent.getChildFile (parts[0]);
    }
    return parent;
}
} // namespace FolderListing
