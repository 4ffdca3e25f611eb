/*
 * Lists folders through POSIX calls and tells what is missing from what merely cannot be reached.
 * The listing resolves links so that a walker can decide what to enter, and markWalked keeps the
 * set of real paths that stops it from going round in circles. The two isKnownMissing tests look
 * at a single path instead.
 */
#include "FolderWalk.h"
#include "platform/FileNameBytes.h"
#include "platform/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

bool FolderWalk::listChildren (const juce::File& folder, std::vector<Child>& children)
{
    children.clear();
    const auto path = folder.getFullPathName();
    // Children are joined by hand: getChildFile reads a name starting with "~" as a
    // home folder ("~" is the user's, "~root" another's).
    const auto prefix = juce::File::addTrailingSeparator (path);

    DIR* dir = opendir (path.toRawUTF8());

    if (dir == nullptr)
        return false;

    bool complete = true;

    for (;;)
    {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        auto* entry = readdir (dir);

        if (entry == nullptr)
        {
            complete = (errno == 0);
            break;
        }

        const auto name = FileNameBytes::decode (entry->d_name); // Latin-1 names of old archives too

        // With these two kept, no folder would count as empty and a walk would step back to the
        // parent.
        if (name == "." || name == "..")
            continue;

        Child child;
        child.file = juce::File (prefix + name);

        if (entry->d_type == DT_DIR)
        {
            child.isDirectory = true;
        }
        else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            // stat follows a link to its target; it is also needed on file systems that do not
            // fill in d_type.
            struct stat info
            {
            };

            // A dangling link (ENOENT) ends up as a plain child with both flags false, while
            // EACCES or EIO makes it unreachable.
            if (stat (child.file.getFullPathName().toRawUTF8(), &info) == 0)
                child.isDirectory = S_ISDIR (info.st_mode);
            else
                child.unreachable = errno != ENOENT && errno != ENOTDIR;
        }

        children.push_back (std::move (child));
    }

    closedir (dir);
    return complete;
}

bool FolderWalk::isEmptyFolder (const juce::File& folder)
{
    std::vector<Child> children;
    return listChildren (folder, children) && children.empty();
}

bool FolderWalk::isMidiFileName (const juce::String& fileName)
{
    return AppPaths::hasMidiExtension (fileName, true);
}

bool FolderWalk::markWalked (const juce::File& folder)
{
    std::string key;

    // Two links to the same folder resolve to one key, so the second is refused. realpath
    // allocates the buffer here, hence the free.
    if (char* resolved = realpath (folder.getFullPathName().toRawUTF8(), nullptr))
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
    struct stat info
    {
    };

    if (stat (folder.getFullPathName().toRawUTF8(), &info) == 0)
        return ! S_ISDIR (info.st_mode);

    // Other errors, such as EACCES, prove nothing, so the answer is false.
    return errno == ENOENT || errno == ENOTDIR;
}

bool FolderWalk::isKnownMissingFile (const juce::File& file)
{
    struct stat info
    {
    };

    if (stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return S_ISDIR (info.st_mode);

    return errno == ENOENT || errno == ENOTDIR;
}
