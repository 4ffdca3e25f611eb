#include "thumbnails/ThumbnailManager.h"

#include "platform/AppPaths.h"
#include "thumbnails/ThumbnailPng.h"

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

bool ThumbnailManager::isUpToDate (const juce::File& png)
{
    // Signature (8), IHDR length and type (8), then width and height, big-endian; the
    // drawing's mark follows the header chunk.
    juce::FileInputStream in (png);
    juce::uint8 header[64];
    if (! in.openedOk() || in.read (header, (int) sizeof (header)) != (int) sizeof (header))
        return false;
    if (std::memcmp (header, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp (header + 12, "IHDR", 4) != 0)
        return false;
    const auto bigEndian = [&header] (int at) { return (int) juce::ByteOrder::bigEndianInt (header + at); };
    return bigEndian (16) == storedWidth && bigEndian (20) == storedHeight && ThumbnailPng::hasCurrentDrawingMark (header, sizeof (header));
}
