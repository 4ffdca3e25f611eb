/*
 * Turns library ids into PNG paths inside the store and tells from a stored file's first bytes
 * whether its picture can be kept. initialize sets both folders before creating them, and
 * getThumbnailFile builds on the version folder set there, so initialize has to run first. The
 * up-to-date check is static and depends on the byte order in which ThumbnailPng::encode writes
 * its chunks.
 */
#include "thumbnails/ThumbnailManager.h"

#include "platform/AppPaths.h"
#include "thumbnails/ThumbnailPng.h"

#include <algorithm>
#include <vector>

namespace
{
// Zeros go in front of the whole text, a minus sign included; longer texts stay whole.
juce::String padWithZeros (int value, int minLength)
{
    auto text = juce::String (value);
    if (text.length() < minLength)
        text = juce::String::repeatedString ("0", minLength - text.length()) + text;
    return text;
}

bool ensureFolder (const juce::File& folder)
{
    // Something that already has this name but is a plain file makes the call fail; it is neither
    // replaced nor deleted.
    if (folder.getFullPathName().isNotEmpty() && folder.exists())
        return folder.isDirectory();
    return folder.createDirectory().wasOk() && folder.isDirectory();
}
} // namespace

bool ThumbnailManager::initialize()
{
    versionFolder = getDefaultVersionFolder();
    tempFolder = getDefaultTempFolder();
    return createDirectoryStructure();
}

bool ThumbnailManager::createDirectoryStructure()
{
    if (! ensureFolder (versionFolder))
        return false;
    return ensureFolder (tempFolder);
}

juce::File ThumbnailManager::getThumbnailFile (int fileId) const
{
    return thumbnailFileIn (versionFolder, fileId);
}

juce::File ThumbnailManager::getStoreRoot()
{
    return AppPaths::getAppDataSubfolder ("thumbnails");
}

juce::File ThumbnailManager::getDefaultVersionFolder()
{
    return getStoreRoot().getChildFile ("v1");
}

juce::File ThumbnailManager::getDefaultTempFolder()
{
    return getStoreRoot().getChildFile ("temp");
}

juce::String ThumbnailManager::groupName (int fileId)
{
    // Id 42 gives "000" and id 12345 gives "012"; from 1000000 on the name simply grows to four
    // digits.
    return padWithZeros (fileId / 1000, 3);
}

juce::String ThumbnailManager::fileName (int fileId)
{
    return padWithZeros (fileId, 6) + ".png";
}

juce::File ThumbnailManager::thumbnailFileIn (const juce::File& versionFolder, int fileId)
{
    return versionFolder.getChildFile (groupName (fileId)).getChildFile (fileName (fileId));
}

bool ThumbnailManager::isUpToDate (const juce::File& png, const juce::String& drawnFrom)
{
    // Signature (8), IHDR length and type (8), then width and height, big-endian; the
    // marks of the drawing and of the file follow the header chunk.
    juce::FileInputStream in (png);
    // The path's chunk makes the needed length vary with drawnFrom. A file too short to fill the
    // buffer cannot hold both marks, so the short read below already rules it out.
    std::vector<juce::uint8> start (std::max (ThumbnailPng::marksSize (drawnFrom), (size_t) 24));
    if (! in.openedOk() || in.read (start.data(), (int) start.size()) != (int) start.size())
        return false;
    const auto* header = start.data();
    if (std::memcmp (header, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp (header + 12, "IHDR", 4) != 0)
        return false;
    const auto bigEndian = [header] (int at) { return (int) juce::ByteOrder::bigEndianInt (header + at); };
    // An empty drawnFrom never matches, whatever the picture's size.
    return bigEndian (16) == storedWidth && bigEndian (20) == storedHeight && ThumbnailPng::hasCurrentMarks (header, start.size(), drawnFrom);
}
