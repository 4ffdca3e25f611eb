#include "AwayPlaces.h"

#include "platform/FileNameBytes.h"

#include <mutex>
#include <optional>
#include <vector>

namespace
{
/** Why a place is not the rows' own. */
enum class Away
{
    anotherDrive,
    cannotTell,
    otherBytes // one file, on a drive taken for its own
};

std::mutex placesLock;
std::vector<std::pair<juce::String, Away>>& places()
{
    static std::vector<std::pair<juce::String, Away>> kept;
    return kept;
}

/** Why the path is away, if it is. */
std::optional<Away> awayAt (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (placesLock);
    for (const auto& [place, away] : places())
        if (path == place || (path.startsWith (place) && path[place.length()] == '/'))
            return away;
    return std::nullopt;
}
} // namespace

void AwayPlaces::keep (const OfflineFolderLook::Result& look)
{
    std::vector<std::pair<juce::String, Away>> away;
    for (const auto& [path, folder] : look.folders)
        if (folder.kind != OfflineFolderLook::Kind::offline)
            away.emplace_back (path, folder.kind == OfflineFolderLook::Kind::cannotTell ? Away::cannotTell : Away::anotherDrive);
    for (const auto& [path, drive] : look.held)
        for (const auto& file : drive.otherBytes)
            away.emplace_back (file, Away::otherBytes);
    const std::lock_guard<std::mutex> lock (placesLock);
    places() = std::move (away);
}

bool AwayPlaces::holds (const juce::String& path)
{
    return awayAt (path).has_value();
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
    const auto name = "\"" + file.getFileName() + "\"";
    if (const auto away = awayAt (path))
        switch (*away)
        {
        case Away::anotherDrive:
            return name + " is offline, another drive is mounted at its place";
        case Away::cannotTell:
            return name + " is offline, the drive mounted at its place is not known to be its own";
        case Away::otherBytes:
            return name + " is offline, the file at its place holds other bytes";
        }
    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
        return name + " is no longer on the disk";
    return {};
}
