/*
 * Keeps one descriptor open for appending, together with the device and inode numbers that
 * identify its file. Call openOrReopen before write: it compares those numbers with what the path
 * now leads to and reopens on a difference. After a failed open nothing is held, so write returns
 * false and getSize -1.
 */
#include "AppendFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AppendFile::~AppendFile()
{
    close();
}

bool AppendFile::openOrReopen (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat atPath
    {
    };

    if (fd >= 0 && ::stat (path.toRawUTF8(), &atPath) == 0 && atPath.st_dev == device && atPath.st_ino == inode)
        return true;

    close();

    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    // Non-blocking only for the open: a pipe put in the file's place must not hang it.
    fd = ::open (path.toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;

    struct stat opened
    {
    };

    if (::fstat (fd, &opened) != 0 || S_ISDIR (opened.st_mode))
    {
        close();
        return false;
    }

    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    device = opened.st_dev;
    // Taken from the descriptor, not the path, so they describe the opened file even if the path
    // has changed since.
    inode = opened.st_ino;
    return true;
}

bool AppendFile::write (const void* data, size_t numBytes)
{
    if (fd < 0)
        return false;

    auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        // If 60 of 100 bytes were taken, the next round offers the remaining 40.
        bytes += written;
        numBytes -= (size_t) written;
    }

    return true;
}

juce::int64 AppendFile::getSize() const
{
    struct stat info
    {
    };

    if (fd < 0 || ::fstat (fd, &info) != 0)
        return -1;

    return (juce::int64) info.st_size;
}

void AppendFile::close()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
    device = 0;
    inode = 0;
}
