#include "AwayPlaces.h"

#include "platform/FileNameBytes.h"

#include <mutex>

namespace
{
std::mutex placesLock;
juce::StringArray& places()
{
    static juce::StringArray kept;
    return kept;
}
} // namespace

void AwayPlaces::keep (const OfflineFolderLook::Result& look)
{
    juce::StringArray away;
    for (const auto& [path, folder] : look.folders)
        if (folder.kind != OfflineFolderLook::Kind::offline)
            away.add (path);
    const std::lock_guard<std::mutex> lock (placesLock);
    places() = std::move (away);
}

bool AwayPlaces::holds (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (placesLock);
    for (const auto& place : places())
        if (path == place || (path.startsWith (place) && path[place.length()] == '/'))
            return true;
    return false;
}

bool AwayPlaces::isRowsFile (const juce::String& path)
{
    return FileNameBytes::isFile (path) && ! holds (path);
}

juce::String AwayPlaces::refusalOf (const juce::String& path)
{
    if (path.isEmpty())
        return "No file";
    const juce::File file (path);
    if (holds (path))
        return "\"" + file.getFileName() + "\" is offline, another drive is mounted at its place";
    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
        return "\"" + file.getFileName() + "\" is no longer on the disk";
    return {};
}
