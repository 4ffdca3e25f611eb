#include "FolderWalk.h"
#include "platform/FileNameBytes.h"
#include "platform/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace
{
bool isGoneError (int error)
{
    return error == ENOENT || error == ENOTDIR;
}

/** True when something on the way to a path that is not there cannot be seen now: a
    link that does not resolve, or an empty folder (maybe a mount point with nothing
    mounted). Then the path may well be there once the drive is back.
*/
bool wayIsUnreachable (const juce::File& path)
{
    for (auto folder = path.getParentDirectory(); folder != folder.getParentDirectory(); folder = folder.getParentDirectory())
    {
        const auto native = FileNameBytes::toNative (folder.getFullPathName());
        const auto raw = native.c_str();
        struct stat info
        {
        };

        if (lstat (raw, &info) != 0)
        {
            if (isGoneError (errno))
                continue; // gone as well: look further up

            return true;
        }

        if (S_ISLNK (info.st_mode) && stat (raw, &info) != 0)
            return true;

        if (! S_ISDIR (info.st_mode))
            return false; // a file on the way: the path cannot exist

        return FolderWalk::isEmptyFolder (folder);
    }

    return false;
}

bool isKnownMissing (const juce::File& path, bool wantFolder)
{
    struct stat info
    {
    };

    if (FileNameBytes::statPath (path.getFullPathName(), info))
        return wantFolder ? ! S_ISDIR (info.st_mode) : S_ISDIR (info.st_mode);

    return isGoneError (errno) && ! wayIsUnreachable (path);
}
} // namespace

bool FolderWalk::Result::isUnderUnreachablePath (const juce::String& path) const
{
    return unreachablePathAbove (path).isNotEmpty();
}

juce::String FolderWalk::Result::unreachablePathAbove (const juce::String& path) const
{
    // A folder entry ends in "/" and stands for what lies below it; a link stands for
    // itself as well.
    for (const auto& unreachable : unreachablePaths)
        if (unreachable.endsWithChar ('/') ? path.startsWith (unreachable) : (path == unreachable || path.startsWith (unreachable + "/")))
            return unreachable.endsWithChar ('/') && unreachable.length() > 1 ? unreachable.dropLastCharacters (1) : unreachable;

    return {};
}

bool FolderWalk::Result::isRootAsWalked() const
{
    struct stat info
    {
    };

    return rootFound && FileNameBytes::statPath (root.getFullPathName(), info) && S_ISDIR (info.st_mode) && info.st_dev == rootDevice && info.st_ino == rootInode;
}

FolderWalk::Result FolderWalk::findMidiFiles (const juce::File& root, const Hooks& hooks)
{
    return walk (root, hooks, true);
}

FolderWalk::Result FolderWalk::listMidiFiles (const juce::File& folder)
{
    return walk (folder, {}, false);
}

FolderWalk::Result FolderWalk::walk (const juce::File& root, const Hooks& hooks, bool intoSubfolders)
{
    Result result;
    result.root = root;
    result.wholeTree = intoSubfolders;

    if (struct stat info{}; FileNameBytes::statPath (root.getFullPathName(), info) && S_ISDIR (info.st_mode))
    {
        result.rootDevice = info.st_dev;
        result.rootInode = info.st_ino;
        result.rootFound = true;
    }

    // Each folder with the device of the folder that listed it.
    std::vector<std::pair<juce::File, dev_t>> pending{{root, result.rootDevice}};
    std::vector<Child> children;
    FolderWalk walk;
    int foldersKnown = 1;

    auto markUnreachable = [&] (const juce::File& path, bool isFolder, const juce::String& reason) {
        result.unreachablePaths.add (isFolder ? juce::File::addTrailingSeparator (path.getFullPathName()) : path.getFullPathName());

        if (hooks.unreachable)
            hooks.unreachable (path, reason);
    };

    auto stopAsked = [&] { return hooks.shouldStop && hooks.shouldStop(); };

    while (! pending.empty())
    {
        if (stopAsked())
        {
            result.stopped = true;
            return result;
        }

        const auto [folder, listedOn] = pending.back();
        pending.pop_back();
        ++result.foldersWalked;

        // A folder on another device than the one listing it is a mount point; one
        // reached through a link is only a link.
        dev_t device = listedOn;
        if (struct stat own{}; folder != root && ::lstat (FileNameBytes::toNative (folder.getFullPathName()).c_str(), &own) == 0)
        {
            if (S_ISDIR (own.st_mode))
            {
                device = own.st_dev;
                if (device != listedOn)
                    result.mountPoints.emplace_back (folder.getFullPathName(), device);
            }
            else if (struct stat target{}; FileNameBytes::statPath (folder.getFullPathName(), target))
            {
                device = target.st_dev;
            }
        }

        if (hooks.folderTaken)
            hooks.folderTaken (folder, result.foldersWalked, foldersKnown, result.midiFiles.size());

        // A link back up the tree would otherwise be walked again and again.
        if (! walk.markWalked (folder))
            continue;

        if (! listChildren (folder, children))
        {
            ++result.foldersNotListed;
            markUnreachable (folder, true, "cannot be listed");
        }
        else if (children.empty())
            markUnreachable (folder, true, "empty (volume not mounted?)");

        // Subfolders are taken in listing order, as a recursive walk would.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            if (it->unreachable)
                markUnreachable (it->file, false, "link does not resolve");
            else if (it->isDirectory && intoSubfolders)
            {
                pending.emplace_back (it->file, device);
                ++foldersKnown;
            }
            else if (struct stat own{}; it->isDirectory && ::lstat (FileNameBytes::toNative (it->file.getFullPathName()).c_str(), &own) == 0 && S_ISDIR (own.st_mode) && own.st_dev != device)
            {
                // Not entered, but a drive mounted here is kept before it is unplugged.
                result.mountPoints.emplace_back (it->file.getFullPathName(), own.st_dev);
            }
        }

        for (const auto& child : children)
        {
            if (child.isDirectory || child.unreachable || ! isMidiFileName (child.file.getFileName()))
                continue;

            result.midiFiles.add (child.file);

            if (hooks.fileFound)
                hooks.fileFound (child.file, folder, result.midiFiles.size(), (int) pending.size());

            if (result.midiFiles.size() % 100 == 0 && stopAsked())
            {
                result.stopped = true;
                return result;
            }
        }
    }

    return result;
}

bool FolderWalk::listChildren (const juce::File& folder, std::vector<Child>& children)
{
    children.clear();
    return visitChildren (folder, [&children] (const Child& child) {
        children.push_back (child);
        return true;
    });
}

namespace
{
struct EntryKind
{
    bool gone = false;        // removed between the listing and the look
    bool isDirectory = false; // symbolic links resolved
    bool unreachable = false; // a link whose target cannot be reached now
};

/** A listed entry's kind. Only an entry whose type the listing leaves open (a link, or
    a file system that gives no types) is looked at by its path. */
EntryKind kindOf (const std::string& nativePrefix, const dirent& entry)
{
    EntryKind kind;
    auto type = entry.d_type;
    if (type != DT_UNKNOWN && type != DT_LNK)
    {
        kind.isDirectory = type == DT_DIR;
        return kind;
    }

    const auto childPath = nativePrefix + entry.d_name;
    if (type == DT_UNKNOWN)
    {
        struct stat own
        {
        };

        // Gone between the listing and now: nothing to report.
        if (lstat (childPath.c_str(), &own) != 0)
        {
            kind.gone = true;
            return kind;
        }
        type = S_ISLNK (own.st_mode) ? DT_LNK : (S_ISDIR (own.st_mode) ? DT_DIR : DT_REG);
    }

    if (type == DT_DIR)
    {
        kind.isDirectory = true;
    }
    else if (type == DT_LNK)
    {
        struct stat info
        {
        };

        // Whatever the error (the target's drive unplugged, a dropped share, a
        // loop), the link's contents cannot be seen now.
        if (stat (childPath.c_str(), &info) == 0)
            kind.isDirectory = S_ISDIR (info.st_mode);
        else
            kind.unreachable = true;
    }
    return kind;
}

/** Hands each entry of the folder but "." and ".." to the visitor with its kind, until
    it returns false; false when the folder could not be opened or read to its end. */
template <typename Visitor>
bool visitEntries (const std::string& nativePrefix, Visitor&& visitor)
{
    DIR* dir = opendir (nativePrefix.c_str());

    if (dir == nullptr)
        return false;

    bool complete = true;

    for (;;)
    {
        errno = 0;
        auto* entry = readdir (dir);

        if (entry == nullptr)
        {
            complete = (errno == 0);
            break;
        }

        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;

        if (const auto kind = kindOf (nativePrefix, *entry); ! kind.gone && ! visitor (*entry, kind))
            break;
    }

    closedir (dir);
    return complete;
}
} // namespace

bool FolderWalk::visitChildren (const juce::File& folder, const std::function<bool (const Child&)>& visitor)
{
    const auto path = folder.getFullPathName();
    // Children are joined by hand: getChildFile reads a name starting with "~" as a
    // home folder ("~" is the user's, "~root" another's).
    const auto prefix = juce::File::addTrailingSeparator (path);

    // The children are checked by their bytes, as the listing gives them.
    const auto nativePrefix = FileNameBytes::toNative (path) + "/";
    return visitEntries (nativePrefix, [&] (const dirent& entry, const EntryKind& kind) {
        Child child;
        // Latin-1 names of old archives too, each its own child beside a UTF-8 twin.
        const auto childPath = prefix + FileNameBytes::decodeInFolder (nativePrefix, entry.d_name);
        child.file = juce::File (childPath);

        // A name stands only for itself: one that would read as a way up or down
        // ("..", "/") once decoded is passed over, never followed out of the folder.
        if (child.file.getFullPathName() != childPath)
            return true;

        child.isDirectory = kind.isDirectory;
        child.unreachable = kind.unreachable;
        return visitor (child);
    });
}

bool FolderWalk::hasChildFolder (const juce::File& folder)
{
    // No name is decoded: in a folder of many files this is the listing alone.
    bool found = false;
    visitEntries (FileNameBytes::toNative (folder.getFullPathName()) + "/", [&found] (const dirent&, const EntryKind& kind) {
        found = kind.isDirectory;
        return ! found;
    });
    return found;
}

bool FolderWalk::isEmptyFolder (const juce::File& folder)
{
    bool empty = true;
    const bool read = visitChildren (folder, [&empty] (const Child&) {
        empty = false;
        return false; // one child is enough
    });
    return read && empty;
}

bool FolderWalk::isMidiFileName (const juce::String& fileName)
{
    return AppPaths::hasMidiExtension (fileName, true) && ! AppPaths::isAppleDoubleName (fileName);
}

bool FolderWalk::markWalked (const juce::File& folder)
{
    std::string key;

    if (char* resolved = realpath (FileNameBytes::toNative (folder.getFullPathName()).c_str(), nullptr))
    {
        key = resolved;
        std::free (resolved);
    }
    else
    {
        key = folder.getFullPathName().toStdString();
    }

    return walked.insert (key).second;
}

bool FolderWalk::isKnownMissingFolder (const juce::File& folder)
{
    return isKnownMissing (folder, true);
}

bool FolderWalk::isKnownMissingFile (const juce::File& file)
{
    return isKnownMissing (file, false);
}
