/*
 * Reads a regular file into memory under a byte limit that is checked twice: against the size
 * fstat reports, before a buffer is made, and against the bytes that read delivers. The checks
 * look at the open descriptor, so the file examined is the file read. readText goes through
 * readBytes and that through readNativeBytes, which makes the system calls.
 */
#include "BoundedFileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::Result tooLarge (juce::int64 maxBytes)
{
    return juce::Result::fail ("is larger than " + juce::File::descriptionOfSizeInBytes (maxBytes) + ", more than such a file ever holds");
}

/** Closes the descriptor on every way out. */
struct Descriptor
{
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int fd = -1;
};
} // namespace

juce::Result BoundedFileRead::readBytes (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    return readNativeBytes (file.getFullPathName().toStdString(), maxBytes, bytes);
}

juce::Result BoundedFileRead::readNativeBytes (const std::string& nativePath, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    // A refusal before the loop leaves the block empty; a failure inside the loop leaves a partly
    // filled buffer, so only the result tells whether the bytes count.
    bytes.reset();

    // Non-blocking, so that opening a pipe does not wait for a writer; a regular file
    // reads the same either way.
    Descriptor in;
    in.fd = ::open (nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0)
        return juce::Result::fail ("cannot be read (" + juce::String (std::strerror (errno)) + ")");

    struct stat info
    {
    };

    if (::fstat (in.fd, &info) != 0)
        return juce::Result::fail ("cannot be read (" + juce::String (std::strerror (errno)) + ")");

    if (! S_ISREG (info.st_mode))
        return juce::Result::fail ("is not a regular file");

    if ((juce::int64) info.st_size > maxBytes)
        return tooLarge (maxBytes);

    // One byte beyond the limit tells a file that grew meanwhile.
    bytes.setSize ((size_t) info.st_size + 1, false);
    size_t done = 0;

    // A file of 10 bytes gets a buffer of 11: one read brings 10, the next returns 0 and ends the
    // loop.
    for (;;)
    {
        if (done == bytes.getSize())
        {
            if ((juce::int64) done > maxBytes)
                return tooLarge (maxBytes);
            // With a limit of 100, a full buffer of 11 grows to min (101, 4118) = 101; filling
            // that too proves the limit passed.
            bytes.setSize (juce::jmin ((size_t) maxBytes + 1, done * 2 + 4096), false);
        }

        const auto n = ::read (in.fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return juce::Result::fail ("cannot be read whole (" + juce::String (std::strerror (errno)) + ")");
        if (n == 0)
            break;
        done += (size_t) n;
    }

    if ((juce::int64) done > maxBytes)
        return tooLarge (maxBytes);

    // Drops the spare byte, and more if the file shrank after fstat.
    bytes.setSize (done, false);
    return juce::Result::ok();
}

juce::Result BoundedFileRead::readText (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text = {};
    juce::MemoryBlock bytes;
    if (const auto read = readBytes (file, maxBytes, bytes); read.failed())
        return read;

    text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return juce::Result::ok();
}
