#include "FileBytes.h"
#include "ContentHash.h"
#include "TimedReader.h"
#include "midi/MidiFileUtils.h"
#include "platform/FileNameBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const juce::int64 FileBytes::maximumSize = maxMidiFileBytes;

namespace
{
bool readNativeFile (const std::string& nativePath, juce::MemoryBlock& bytes)
{
    // Non-blocking: what was a file when it was measured may be a pipe by now.
    const auto fd = ::open (nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (fd < 0)
        return false;

    struct stat info
    {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return false;
    }

    FileNameBytes::readInto (fd, bytes);
    ::close (fd);
    return true;
}
} // namespace

FileBytes FileBytes::readWhole (const juce::String& path, const Reader& reader)
{
    FileBytes result;
    const auto native = FileNameBytes::toNative (path);
    struct stat info;

    if (::stat (native.c_str(), &info) != 0)
        return result; // missing: size 0

    result.found = true;
    result.regular = S_ISREG (info.st_mode);
    result.size = (juce::int64) info.st_size;
    result.lastModified = (juce::int64) info.st_mtime * 1000; // whole seconds, as juce::File gives it
    result.stamp = FileStampMarks::stampOf (info);

    // A pipe is never opened: reading one waits for a writer that may never come.
    if (! result.regular || result.size < minimumSize || result.size > maximumSize)
        return result;

    result.bytes.setSize ((size_t) result.size, false);
    result.opened = reader ? reader (native, result.bytes) : readNativeFile (native, result.bytes);
    return result;
}

int64_t FileBytes::hashOf (const juce::String& path, juce::int64 expectedSize, int timeLimitMs)
{
    // Shared with the reader thread, which may outlive a read that timed out.
    auto bytes = std::make_shared<FileBytes>();
    const auto outcome = TimedReader::run ([bytes, path] { *bytes = readWhole (path); }, timeLimitMs, {});
    if (outcome != TimedReader::Outcome::done || ! bytes->opened || bytes->size != expectedSize)
        return 0;
    return ContentHash::of (bytes->bytes.getData(), bytes->bytes.getSize());
}
