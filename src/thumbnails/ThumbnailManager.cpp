#include "thumbnails/ThumbnailManager.h"

#include "platform/AppPaths.h"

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
