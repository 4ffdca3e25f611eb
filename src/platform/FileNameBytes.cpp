/*
 * Turns the raw bytes of directory entry names into JUCE strings and finds those bytes again from
 * a string by probing the disk. A decoded name takes one of three spellings: strict UTF-8,
 * Latin-1, or private-use characters where the Latin-1 spelling would collide with a neighbour.
 * toNative tries them in that order, so its answer depends on what exists at the moment of the
 * call. The stat, size, time and open functions go through it before touching a file. No state is
 * kept between calls.
 */
#include "FileNameBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
bool exists (const std::string& path)
{
    // lstat looks at a link itself, so a dangling link counts as existing. Any failure, such as a
    // folder that may not be searched, reads as absent.
    struct stat info;
    return ::lstat (path.c_str(), &info) == 0;
}

/** The Latin-1 bytes of the text, or false when a character has no Latin-1 byte. */
bool toLatin1 (const juce::String& text, std::string& bytes)
{
    // toNative reuses one buffer for several parts, so old content must go first. After a false
    // return the buffer holds just the characters before the failing one.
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

/** Where decodeInFolder puts a byte above 0x7F of a name told apart by its bytes. */
constexpr juce::juce_wchar escapeBase = 0xf700;

bool isEscapedByte (juce::juce_wchar c)
{
    // Covers U+F780 to U+F7FF. ASCII bytes are not escaped, so U+F700 to U+F77F count as ordinary
    // characters.
    return c >= escapeBase + 0x80 && c <= escapeBase + 0xff;
}

bool holdsEscapedBytes (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isEscapedByte (*p))
            return true;

    return false;
}

/** The bytes an escaped name stands for: escaped bytes as themselves, the rest as UTF-8. */
std::string unescaped (const juce::String& text)
{
    std::string bytes;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // U+F7E9 minus U+F700 gives the single byte E9, while a plain U+00E9 becomes the two bytes
        // C3 A9.
        if (isEscapedByte (c))
            bytes.push_back ((char) (unsigned char) (c - escapeBase));
        else
            bytes += juce::String::charToString (c).toStdString();
    }

    return bytes;
}

/** True when the bytes are UTF-8 as the standard decoders read it. JUCE's own check
    lets overlong forms through (C0 AE is "."), which would let a name spell "../". */
bool isStrictUtf8 (const unsigned char* bytes, size_t length)
{
    for (size_t i = 0; i < length;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the byte after the lead

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            if (lead == 0xe0)
                low = 0xa0; // overlong
            else if (lead == 0xed)
                high = 0x9f; // surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            if (lead == 0xf0)
                low = 0x90; // overlong
            else if (lead == 0xf4)
                high = 0x8f; // above U+10FFFF
        }
        else
            return false; // a continuation byte, C0, C1 or F5 and above

        // The length test must come first, as it keeps bytes[i + 1] within the name. For
        // "caf\xE9", i is 3 and E9 wants two more bytes, but 4 - 3 <= 2, so the name is rejected.
        if (length - i <= extra || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;

        for (size_t k = 2; k <= extra; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}
} // namespace

juce::String FileNameBytes::decode (const char* bytes)
{
    const auto length = (int) std::strlen (bytes);

    if (isStrictUtf8 (reinterpret_cast<const unsigned char*> (bytes), (size_t) length))
        return juce::String::fromUTF8 (bytes, length);

    juce::String text;
    text.preallocateBytes ((size_t) length * 2);

    for (int i = 0; i < length; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);

    return text;
}

juce::String FileNameBytes::decodeInFolder (const std::string& nativeFolder, const char* name)
{
    const auto length = std::strlen (name);
    auto text = decode (name);

    // The name is not UTF-8 once the first test has failed, so a hit on the UTF-8 form of its
    // Latin-1 reading is a different entry. Names that are valid UTF-8 cost no disk access.
    if (isStrictUtf8 (reinterpret_cast<const unsigned char*> (name), length) || ! exists (nativeFolder + text.toStdString()))
        return text;

    juce::String escaped;
    // An escaped character takes three bytes in UTF-8, which makes this the upper bound.
    escaped.preallocateBytes (length * 3);

    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = (unsigned char) name[i];
        escaped += juce::String::charToString (byte < 0x80 ? (juce::juce_wchar) byte : escapeBase + byte);
    }

    return escaped;
}

juce::String FileNameBytes::latin1Reading (const juce::String& path)
{
    if (! holdsEscapedBytes (path))
        return path;

    juce::String text;
    text.preallocateBytes (path.getNumBytesAsUTF8());

    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        text += juce::String::charToString (isEscapedByte (*p) ? *p - escapeBase : *p);

    return text;
}

juce::String FileNameBytes::besideUtf8Twin (const juce::String& path)
{
    // Without a slash this is -1, so the name starts at 0 and the folder prefix copied below is
    // empty.
    const auto slash = path.lastIndexOfChar ('/');
    const auto name = path.substring (slash + 1);
    bool aboveAscii = false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Escaped characters also lie above 0xFF, so a name that is already escaped comes back
        // unchanged.
        if (*p > 0xff)
            return path;
        aboveAscii = aboveAscii || *p >= 0x80;
    }

    if (! aboveAscii)
        return path;

    juce::String escaped;
    escaped.preallocateBytes (path.getNumBytesAsUTF8() + name.length() * 3);
    escaped << path.substring (0, slash + 1);

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        escaped += juce::String::charToString (*p < 0x80 ? *p : escapeBase + *p);

    return escaped;
}

std::string FileNameBytes::toNative (const juce::String& path)
{
    auto utf8 = path.toStdString();
    std::string latin1;

    // A path of ASCII alone has no other bytes: a file that is not there is not looked for part by part.
    if (utf8.size() == (size_t) path.length() || exists (utf8) || (! toLatin1 (path, latin1) && ! holdsEscapedBytes (path)))
        return utf8;

    // Only a path with a part outside ASCII gets here; find each part's bytes on disk.
    const auto parts = juce::StringArray::fromTokens (path, "/", "");
    // Holds the bytes settled so far. Each part is probed below them, so a Latin-1 folder is
    // already spelled correctly when its children are looked up.
    std::string native;

    for (int i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            native += "/";

        const auto& part = parts[i];
        auto asUtf8 = native + part.toStdString();

        // An empty part comes from a leading or doubled slash and is kept, so "/a" stays absolute.
        // For "/m/café.mid" stored in Latin-1, "/m" is found as it is, the C3 A9 form of the file
        // is missing, and the E9 form is taken.
        if (part.isEmpty() || exists (asUtf8))
            native = std::move (asUtf8);
        else if (toLatin1 (part, latin1) && exists (native + latin1))
            native += latin1;
        else if (auto bytes = unescaped (part); holdsEscapedBytes (part) && exists (native + bytes))
            native += bytes;
        else
            native = std::move (asUtf8);
    }

    // Parts found in no form keep their UTF-8 spelling, so a new file gets a UTF-8 name even
    // inside a Latin-1 folder.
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

bool FileNameBytes::isTaken (const juce::String& path)
{
    return exists (toNative (path));
}

juce::int64 FileNameBytes::fileSize (const juce::String& path)
{
    struct stat info;
    return statPath (path, info) ? (juce::int64) info.st_size : 0;
}

juce::int64 FileNameBytes::modificationTimeMs (const juce::String& path)
{
    struct stat info;
    // The cast applies before the multiplication, which is therefore done in 64 bits.
    return statPath (path, info) ? (juce::int64) info.st_mtime * 1000 : 0;
}

std::unique_ptr<juce::InputStream> FileNameBytes::openForReading (const juce::String& path, juce::int64 maxBytes)
{
    const auto native = toNative (path);

    // Equal bytes mean juce::File can reach the file by its string, so it is streamed from disk
    // and maxBytes does not apply.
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
    // fstat on the open descriptor describes the very file that is read, even if the name is
    // replaced meanwhile. A file above maxBytes yields nullptr, not a shortened stream.
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes;

    if (ok)
    {
        bytes.setSize ((size_t) info.st_size);
        // The block's size is the read limit, so bytes appended after the fstat are left out.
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
        // A read may deliver less than asked, so each pass continues behind the bytes already
        // stored.
        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);

        if (n < 0 && errno == EINTR)
            continue;

        // Zero is the end of the file. An error other than an interruption stops here too, and
        // what was read before it is kept.
        if (n <= 0)
            break;

        done += (size_t) n;
    }

    bytes.setSize (done, false);
}
