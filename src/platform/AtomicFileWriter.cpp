#include "AtomicFileWriter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String describeErrno (const juce::String& what, const juce::File& file, int error)
{
    return what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (error));
}

/** Opens a new temporary file in the target's folder; refuses links and existing names. */
int createTemporary (const juce::File& target, juce::File& temporary, mode_t mode)
{
    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = "." + target.getFileName() + ".tmp-" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
        temporary = target.getSiblingFile (name);

        const int fd = ::open (temporary.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);

        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    errno = EEXIST;
    return -1;
}

bool writeAll (int fd, const char* data, size_t numBytes, int& error)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            error = errno;
            return false;
        }

        if (written == 0)
        {
            error = ENOSPC;
            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}

/** Why what stands at the target may not be replaced: renaming over a device node, a
    pipe or a socket would put a plain file where other programs expect that node (and
    a link to one is treated as the node). Empty when the target is free, a regular
    file, or a link to one or to nothing. */
juce::String whyNotReplaceable (const juce::File& target)
{
    const auto path = target.getFullPathName().toRawUTF8();
    struct stat info
    {};

    if (::lstat (path, &info) != 0 || S_ISREG (info.st_mode))
        return {};

    if (S_ISLNK (info.st_mode) && (::stat (path, &info) != 0 || S_ISREG (info.st_mode)))
        return {};

    if (S_ISDIR (info.st_mode))
        return "it is a folder, not a regular file";
    if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        return "it is a device, not a regular file";
    if (S_ISFIFO (info.st_mode))
        return "it is a named pipe (FIFO), not a regular file";
    if (S_ISSOCK (info.st_mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

/** The file a link at target finally leads to, or target itself when it is no link (or
    is not there yet). Fails for a link to nothing and for links in a loop. */
juce::Result followLinks (const juce::File& target, juce::File& resolved)
{
    const auto path = target.getFullPathName();
    struct stat info
    {};

    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
    {
        resolved = target;
        return juce::Result::ok();
    }

    char real[PATH_MAX];
    if (::realpath (path.toRawUTF8(), real) == nullptr)
    {
        const int error = errno;
        const auto linked = target.getLinkedTarget().getFullPathName();
        if (error == ENOENT)
            return juce::Result::fail ("Cannot write " + path + ": it is a link to " + linked + ", which does not exist");
        if (error == ELOOP)
            return juce::Result::fail ("Cannot write " + path + ": it is a link that leads round in a loop");
        return juce::Result::fail (describeErrno ("Cannot follow the link", target, error));
    }

    resolved = juce::File (juce::CharPointer_UTF8 (real));
    return juce::Result::ok();
}

/** The rename is only durable once the folder's entry is on disk too. */
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

juce::Result AtomicFileWriter::writeBytes (const juce::File& target, const void* data, size_t numBytes, Access access, Durability durability)
{
    if (target.getFullPathName().isEmpty())
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": not a file path");

    if (const auto why = whyNotReplaceable (target); why.isNotEmpty())
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": " + why);

    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": the folder does not exist");

    juce::File temporary;
    const bool ownerOnly = access == Access::ownerOnly;
    const int fd = createTemporary (target, temporary, ownerOnly ? 0600 : 0666);

    if (fd < 0)
        return juce::Result::fail (describeErrno ("Cannot create a temporary file for", target, errno));

    int error = 0;
    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes, error);

    if (ok)
    {
        struct stat written
        {};

        if (::fstat (fd, &written) != 0)
        {
            error = errno;
            ok = false;
        }
        else if ((size_t) written.st_size != numBytes)
        {
            error = EIO;
            ok = false;
        }
    }

    if (ok)
    {
        // Keep the permissions the user gave the file being replaced; a private copy
        // never takes wider ones from the file it replaces.
        struct stat existing
        {};

        if (ownerOnly)
            ::fchmod (fd, 0600);
        else if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
            ::fchmod (fd, existing.st_mode & 07777);

        if (durability == Durability::Flushed && ::fsync (fd) != 0)
        {
            error = errno;
            ok = false;
        }
    }

    if (::close (fd) != 0 && ok)
    {
        error = errno;
        ok = false;
    }

    // Looked at again: the node may have been made while the data was written.
    if (ok)
        if (const auto why = whyNotReplaceable (target); why.isNotEmpty())
        {
            ::unlink (temporary.getFullPathName().toRawUTF8());
            return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": " + why);
        }

    if (ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = errno;
        ok = false;
    }

    if (! ok)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return juce::Result::fail (describeErrno ("Cannot write", target, error));
    }

    if (durability == Durability::Flushed)
        syncFolder (folder);
    return juce::Result::ok();
}

juce::Result AtomicFileWriter::writeText (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return writeBytes (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

juce::Result AtomicFileWriter::writeTextThroughLinks (const juce::File& target, const juce::String& text)
{
    juce::File resolved;
    if (const auto followed = followLinks (target, resolved); followed.failed())
        return followed;

    const auto written = writeText (resolved, text);
    if (written.failed() && resolved != target)
        return juce::Result::fail (written.getErrorMessage() + " (" + target.getFullPathName() + " links to it)");
    return written;
}

juce::Result AtomicFileWriter::writeBlock (const juce::File& target, const juce::MemoryBlock& block, Access access, Durability durability)
{
    return writeBytes (target, block.getData(), block.getSize(), access, durability);
}
