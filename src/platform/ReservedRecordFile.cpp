/*
 * Keeps one record in a file of fixed size by rewriting all 8192 bytes from offset 0. Bytes 0 to 7
 * hold the magic, 8 to 11 the length, 12 to 19 the checksum, and the payload starts at 20. write
 * reserves the file, builds the whole image in memory and passes it to writeWhole; clear does the
 * same with zeros. read gives a payload only when magic, length and checksum all agree.
 */
#include "ReservedRecordFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr char magic[8] = {'T', 'S', 'R', 'E', 'C', 'O', 'R', '1'};

uint64_t checksumOf (const uint8_t* bytes, size_t size, uint32_t length)
{
    // FNV-1a over the length and the payload: enough to tell a torn or foreign record.
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash] (uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (int shift = 0; shift < 32; shift += 8)
        mix ((uint8_t) (length >> shift));
    for (size_t i = 0; i < size; ++i)
        mix (bytes[i]);
    return hash;
}

void putLittleEndian (uint8_t* at, uint64_t value, int bytes)
{
    // Lowest byte first on any machine: 300 in four bytes is 2C 01 00 00.
    for (int i = 0; i < bytes; ++i)
        at[i] = (uint8_t) (value >> (8 * i));
}

uint64_t getLittleEndian (const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    // Widened before the shift, as an int could not be shifted by 32 or more.
    for (int i = 0; i < bytes; ++i)
        value |= (uint64_t) at[i] << (8 * i);
    return value;
}

juce::Result failure (const juce::String& what, const juce::File& file)
{
    // Takes the reason from errno, so it has to be called before another call can change that.
    return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
}
} // namespace

ReservedRecordFile::ReservedRecordFile (juce::File recordFile)
    : file (std::move (recordFile)) {}

ReservedRecordFile::~ReservedRecordFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::Result ReservedRecordFile::reserve()
{
    if (descriptor >= 0)
        return juce::Result::ok();

    const auto path = file.getFullPathName();
    // An existing file is not truncated, which keeps its record, and a symbolic link in its place
    // is refused.
    const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failure ("cannot open", file);

    struct stat status
    {
    };
    if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (fd);
        // Set after the close, which may itself change errno.
        errno = EINVAL;
        return failure ("not a plain file:", file);
    }

    // Written out, not only sized: a sparse file would need new blocks at the first write.
    if ((size_t) status.st_size < fileSize)
    {
        // writeWhole writes through the member, so it is set early and goes back to -1 on failure;
        // the next reserve then opens the file anew.
        descriptor = fd;
        const std::vector<uint8_t> zeros (fileSize, 0);
        auto written = writeWhole (zeros.data());
        // Its new size too, which fdatasync may leave to the system.
        if (written.wasOk() && ::fsync (fd) != 0)
            written = failure ("cannot make durable", file);
        if (written.failed())
        {
            ::close (fd);
            descriptor = -1;
            return written;
        }
        // The new name is durable too.
        if (const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }
        return juce::Result::ok();
    }

    descriptor = fd;
    return juce::Result::ok();
}

juce::Result ReservedRecordFile::write (const juce::MemoryBlock& payload)
{
    // Tested before anything is written, so a payload over 8172 bytes leaves the old record as it
    // was.
    if (payload.getSize() > maxPayload)
        return juce::Result::fail ("the record of " + juce::String ((int) payload.getSize()) + " bytes does not fit in " + file.getFullPathName());
    if (auto reserved = reserve(); reserved.failed())
        return reserved;

    // Starts as zeros, so nothing of a longer earlier record stays behind a shorter one.
    std::vector<uint8_t> whole (fileSize, 0);
    const auto length = (uint32_t) payload.getSize();
    std::memcpy (whole.data(), magic, sizeof (magic));
    putLittleEndian (whole.data() + 8, length, 4);
    std::memcpy (whole.data() + headerSize, payload.getData(), payload.getSize());
    // Computed from the copy in the image, so the payload must already be in place.
    putLittleEndian (whole.data() + 12, checksumOf (whole.data() + headerSize, length, length), 8);
    return writeWhole (whole.data());
}

juce::Result ReservedRecordFile::clear()
{
    // Without this, clearing a record that never existed would make the file.
    if (descriptor < 0 && ! file.existsAsFile())
        return juce::Result::ok();
    const std::vector<uint8_t> zeros (fileSize, 0);
    if (auto reserved = reserve(); reserved.failed())
        return reserved;
    return writeWhole (zeros.data());
}

juce::Result ReservedRecordFile::writeWhole (const void* bytes)
{
    // Offset 0 of blocks the file owns: no new space is needed, so a full disk or a size
    // limit does not stop it.
    size_t done = 0;
    while (done < fileSize)
    {
        // May write less than asked: after 4096 bytes the next round writes the other 4096 at
        // offset 4096.
        const auto n = ::pwrite (descriptor, static_cast<const uint8_t*> (bytes) + done, fileSize - done, (off_t) done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop might never end.
        if (n <= 0)
            return failure ("cannot write", file);
        done += (size_t) n;
    }
    if (::fdatasync (descriptor) != 0)
        return failure ("cannot make durable", file);
    return juce::Result::ok();
}

std::optional<juce::MemoryBlock> ReservedRecordFile::read() const
{
    // Without an open descriptor the file is opened just for this read and never created.
    const int fd = descriptor >= 0 ? descriptor : ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;

    std::vector<uint8_t> whole (fileSize, 0);
    size_t done = 0;
    while (done < fileSize)
    {
        const auto n = ::pread (fd, whole.data() + done, fileSize - done, (off_t) done);
        if (n < 0 && errno == EINTR)
            continue;
        // An error or the end of the file only stops the loop; the checks below judge what has
        // arrived.
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    if (fd != descriptor)
        ::close (fd);

    if (done < headerSize || std::memcmp (whole.data(), magic, sizeof (magic)) != 0)
        return std::nullopt;
    const auto length = (uint32_t) getLittleEndian (whole.data() + 8, 4);
    // Keeps the checksum within the bytes really read: a file of 100 bytes that claims a length of
    // 90 would need 110 and reads as none.
    if (length > maxPayload || headerSize + length > done)
        return std::nullopt;
    if (getLittleEndian (whole.data() + 12, 8) != checksumOf (whole.data() + headerSize, length, length))
        return std::nullopt;
    return juce::MemoryBlock (whole.data() + headerSize, length);
}
