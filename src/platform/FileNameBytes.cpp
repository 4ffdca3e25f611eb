#include "FileNameBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
bool exists (const std::string& path)
{
    struct stat info;
    return ::lstat (path.c_str(), &info) == 0;
}

/** The Latin-1 bytes of the text, or false when a character has no Latin-1 byte. */
bool toLatin1 (const juce::String& text, std::string& bytes)
{
    bytes.clear();

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c > 0xff)
            return false;

        bytes.push_back ((char) (unsigned char) c);
    }

    return true;
}
} // namespace

juce::String FileNameBytes::decode (const char* bytes)
{
    const auto length = (int) std::strlen (bytes);

    if (juce::CharPointer_UTF8::isValidString (bytes, length))
        return juce::String::fromUTF8 (bytes, length);

    juce::String text;
    text.preallocateBytes ((size_t) length * 2);

    for (int i = 0; i < length; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);

    return text;
}

std::string FileNameBytes::toNative (const juce::String& path)
{
    auto utf8 = path.toStdString();
    std::string latin1;

    if (exists (utf8) || ! toLatin1 (path, latin1))
        return utf8;

    // Only a path with a part outside ASCII gets here; find each part's bytes on disk.
    const auto parts = juce::StringArray::fromTokens (path, "/", "");
    std::string native;

    for (int i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            native += "/";

        const auto& part = parts[i];
        auto asUtf8 = native + part.toStdString();

        if (part.isEmpty() || exists (asUtf8) || ! toLatin1 (part, latin1) || ! exists (native + latin1))
            native = std::move (asUtf8);
        else
            native += latin1;
    }

    return native;
}

bool FileNameBytes::statPath (const juce::String& path, struct stat& info)
{
    return ::stat (toNative (path).c_str(), &info) == 0;
}

bool FileNameBytes::isFile (const juce::String& path)
{
    struct stat info;
    return statPath (path, info) && S_ISREG (info.st_mode);
}

juce::int64 FileNameBytes::fileSize (const juce::String& path)
{
    struct stat info;
    return statPath (path, info) ? (juce::int64) info.st_size : 0;
}

juce::int64 FileNameBytes::modificationTimeMs (const juce::String& path)
{
    struct stat info;
    return statPath (path, info) ? (juce::int64) info.st_mtime * 1000 : 0;
}

std::unique_ptr<juce::InputStream> FileNameBytes::openForReading (const juce::String& path, juce::int64 maxBytes)
{
    const auto native = toNative (path);

    if (native == path.toStdString())
    {
        auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));
        return stream->openedOk() ? std::move (stream) : nullptr;
    }

    const int fd = ::open (native.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return nullptr;

    struct stat info;
    juce::MemoryBlock bytes;
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes;

    if (ok)
    {
        bytes.setSize ((size_t) info.st_size);
        readInto (fd, bytes);
    }

    ::close (fd);
    return ok ? std::make_unique<juce::MemoryInputStream> (std::move (bytes)) : nullptr;
}

void FileNameBytes::readInto (int fd, juce::MemoryBlock& bytes)
{
    size_t done = 0;

    while (done < bytes.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        done += (size_t) n;
    }

    bytes.setSize (done, false);
}
