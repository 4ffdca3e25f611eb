#include "FileNameBytes.h"

#include <cstring>
#include <sys/stat.h>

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
