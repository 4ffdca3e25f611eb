/*
 * Reads and replaces files below a folder without following symbolic links beneath it. readFile
 * and replaceFile let openParentFolder walk down one component at a time, then work relative to
 * the descriptor it returns, so they stay in the folder that was opened even if its path is
 * renamed meanwhile. relativePathInside works differently: it resolves the links on both sides and
 * compares the real paths.
 */
#include "ConfinedFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Empty when the path cannot be resolved, for instance because nothing exists there.
juce::String realPathOf (const juce::File& f)
{
    char buffer[PATH_MAX];
    if (::realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return juce::String::fromUTF8 (buffer);
}

juce::Result failure (const juce::String& what, const juce::String& path, int error)
{
    return juce::Result::fail (what + " " + path + ": " + juce::String (std::strerror (error)));
}

/** Closes a descriptor when it goes. */
struct Descriptor
{
    explicit Descriptor (int d = -1)
        : fd (d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int fd;
};

/** Opens the folder that holds the last path component, walking every component
    below the root folder without following links. */
int openParentFolder (const juce::File& folder, const juce::String& relativePath, juce::String& leafName)
{
    // Empty parts are dropped, so "a//b/" means a, then b, and a leading slash still starts at the
    // root folder.
    auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
    parts.removeEmptyStrings();
    if (parts.isEmpty() || parts.contains ("..") || parts.contains ("."))
    {
        errno = EINVAL;
        return -1;
    }

    leafName = parts[parts.size() - 1];
    // The root folder itself may be reached through a link; O_NOFOLLOW applies only to the
    // components below it.
    int current = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; current >= 0 && i < parts.size() - 1; ++i)
    {
        // For "kits/drums/a.txt" this opens kits from the root and drums from kits; a.txt is left
        // to the caller as leafName.
        const int next = ::openat (current, parts[i].toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, which the caller needs for its message if openat failed.
        const int error = errno;
        ::close (current);
        current = next;
        errno = error;
    }
    return current;
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of 0 bytes sets no errno, so the caller is given one to report.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= (size_t) n;
    }
    return true;
}
} // namespace

juce::String ConfinedFolder::relativePathInside (const juce::File& file, const juce::File& folder)
{
    const auto realFile = realPathOf (file);
    auto realFolder = realPathOf (folder);
    if (realFile.isEmpty() || realFolder.isEmpty())
        return {};
    // The slash keeps "/data/kit2/x" from counting as inside "/data/kit". The folder itself is not
    // inside either and gives an empty string.
    if (! realFolder.endsWithChar ('/'))
        realFolder += "/";
    return realFile.startsWith (realFolder) ? realFile.substring (realFolder.length()) : juce::String();
}

juce::Result ConfinedFolder::readFile (const juce::File& folder, const juce::String& relativePath, juce::MemoryBlock& content)
{
    const auto path = folder.getChildFile (relativePath).getFullPathName();
    juce::String leaf;
    Descriptor dir (openParentFolder (folder, relativePath, leaf));
    if (dir.fd < 0)
        return failure ("Cannot open the folder of", path, errno);

    Descriptor file (::openat (dir.fd, leaf.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        return failure ("Cannot open", path, errno);

    struct stat info
    {};
    if (::fstat (file.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return juce::Result::fail ("Not a regular file: " + path);

    // At most the size seen by fstat is read. If 100 bytes were reported and only 80 arrive, the
    // block is cut to 80 below.
    content.setSize ((size_t) info.st_size);
    size_t done = 0;
    while (done < content.getSize())
    {
        const auto n = ::read (file.fd, static_cast<char*> (content.getData()) + done, content.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure ("Cannot read", path, errno);
        if (n == 0)
            break;
        done += (size_t) n;
    }
    content.setSize (done);
    return juce::Result::ok();
}

juce::Result ConfinedFolder::replaceFile (const juce::File& folder, const juce::String& relativePath, const juce::MemoryBlock& content)
{
    const auto path = folder.getChildFile (relativePath).getFullPathName();
    juce::String leaf;
    Descriptor dir (openParentFolder (folder, relativePath, leaf));
    if (dir.fd < 0)
        return failure ("Cannot open the folder of", path, errno);

    juce::String temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        // Made in the target's own folder, since a rename works only within one file system.
        temporary = "." + leaf + ".tmp-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
        fd = ::openat (dir.fd, temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name already taken is worth another random one; other errors would come back each
        // time.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failure ("Cannot create a temporary file for", path, errno);

    Descriptor written (fd);
    struct stat info
    {};
    // The order matters: the data is complete and flushed before the rename makes it visible, so
    // the target name leads to either the old content or the whole new one.
    bool ok = writeAll (fd, static_cast<const char*> (content.getData()), content.getSize()) && ::fstat (fd, &info) == 0 && (size_t) info.st_size == content.getSize() && ::fsync (fd) == 0;
    // A wrong size fails without setting errno; EIO is used when errno is 0. The value is kept
    // because unlinkat below may change errno.
    int error = ok ? 0 : (errno != 0 ? errno : EIO);

    // rename never follows a link at the target name: a planted link is replaced, not written through.
    if (ok && ::renameat (dir.fd, temporary.toRawUTF8(), dir.fd, leaf.toRawUTF8()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (! ok)
    {
        ::unlinkat (dir.fd, temporary.toRawUTF8(), 0);
        return failure ("Cannot write", path, error);
    }

    struct stat result
    {};
    // Looks at the entry itself, not through a link, to confirm that a regular file now stands at
    // the name.
    if (::fstatat (dir.fd, leaf.toRawUTF8(), &result, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (result.st_mode))
        return juce::Result::fail ("Not a regular file after writing: " + path);

    ::fsync (dir.fd);
    return juce::Result::ok();
}
