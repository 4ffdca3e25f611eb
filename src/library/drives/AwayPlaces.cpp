#include "AwayPlaces.h"

#include "config/LogManager.h"
#include "platform/FileNameBytes.h"

#include <map>
#include <mutex>
#include <optional>

namespace
{
/** Why a place is not the rows' own. */
enum class Away
{
    offline,      // the folder or its drive away
    anotherDrive, // another drive mounted at its place
    cannotTell,   // a drive there not known to be its own
    otherBytes    // one file, on a drive taken for its own, that holds other bytes
};

std::mutex placesLock;

struct Kept
{
    std::map<juce::String, Away> places;
    std::shared_ptr<OfflineFolderLook> look;
    juce::StringArray watchedFolders;
};

Kept& kept()
{
    static Kept state;
    return state;
}

bool isAtOrBelow (const juce::String& path, juce::String folder)
{
    while (folder.length() > 1 && folder.endsWithChar ('/'))
        folder = folder.dropLastCharacters (1);
    return path == folder || (path.startsWith (folder) && path[folder.length()] == '/');
}

/** The places a look found away, below the folder only when one is given. */
void takePlaces (const OfflineFolderLook::Result& look, std::map<juce::String, Away>& places)
{
    for (const auto& [path, folder] : look.folders)
        places[path] = folder.kind == OfflineFolderLook::Kind::offline      ? Away::offline
                       : folder.kind == OfflineFolderLook::Kind::cannotTell ? Away::cannotTell
                                                                            : Away::anotherDrive;
    for (const auto& [path, drive] : look.held)
        for (const auto& file : drive.otherBytes)
            places[file] = Away::otherBytes;
}

/** Why the place at or above the path is away, if one is. */
std::optional<Away> awayAt (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (placesLock);
    for (const auto& [place, away] : kept().places)
        if (isAtOrBelow (path, place))
            return away;
    return std::nullopt;
}

/** The watched folders that hold the path looked at again now, and kept so: only their
    drives are read, so a share that hangs elsewhere holds up no act here. */
void lookAgainAt (const juce::String& path)
{
    std::shared_ptr<OfflineFolderLook> look;
    juce::StringArray folders;
    {
        const std::lock_guard<std::mutex> lock (placesLock);
        look = kept().look;
        for (const auto& folder : kept().watchedFolders)
            if (isAtOrBelow (path, folder))
                folders.add (folder);
    }
    if (look == nullptr)
        return;

    for (const auto& folder : folders)
    {
        OfflineFolderLook::Result found;
        try
        {
            found = look->lookAgain (folder);
        }
        catch (const std::exception& e)
        {
            LogManager::info ("The look at " + folder + " before a change of a file there failed, the last one is asked: " + juce::String (e.what()));
            continue;
        }
        const std::lock_guard<std::mutex> lock (placesLock);
        auto& places = kept().places;
        for (auto it = places.begin(); it != places.end();)
            it = isAtOrBelow (it->first, folder) ? places.erase (it) : std::next (it);
        takePlaces (found, places);
    }
}
} // namespace

void AwayPlaces::keep (const OfflineFolderLook::Result& look)
{
    std::map<juce::String, Away> places;
    takePlaces (look, places);
    const std::lock_guard<std::mutex> lock (placesLock);
    kept().places = std::move (places);
}

void AwayPlaces::lookAgainWith (std::shared_ptr<OfflineFolderLook> look, const juce::StringArray& watchedFolders)
{
    const std::lock_guard<std::mutex> lock (placesLock);
    kept().look = std::move (look);
    kept().watchedFolders = watchedFolders;
}

void AwayPlaces::forgetLook (const OfflineFolderLook* look)
{
    const std::lock_guard<std::mutex> lock (placesLock);
    if (kept().look.get() == look)
    {
        kept().look = nullptr;
        kept().watchedFolders.clear();
    }
}

bool AwayPlaces::holds (const juce::String& path)
{
    return awayAt (path).has_value();
}

juce::String AwayPlaces::refusalOf (const juce::String& path, Act act)
{
    if (path.isEmpty())
        return "No file";
    if (act != Act::read)
        lookAgainAt (path);

    const auto name = "\"" + path.fromLastOccurrenceOf ("/", false, false) + "\"";
    if (const auto away = awayAt (path))
        switch (*away)
        {
        case Away::offline:
            return name + " is offline (drive unplugged?)";
        case Away::anotherDrive:
            return name + " is offline, another drive is mounted at its place";
        case Away::cannotTell:
            return name + " is offline, the drive mounted at its place is not known to be its own";
        case Away::otherBytes:
            return name + " is offline, the file at its place holds other bytes";
        }
    // A row whose file is gone from a folder that is there takes no file with it.
    if (act == Act::remove)
        return {};
    // By the bytes of the name: the text of a Latin-1 name names no file.
    if (! juce::File::isAbsolutePath (path) || ! FileNameBytes::isFile (path))
        return name + " is no longer on the disk";
    return {};
}

bool AwayPlaces::isRowsFile (const juce::String& path)
{
    return refusalOf (path).isEmpty();
}

bool AwayPlaces::refuses (const juce::String& path, Act act, const juce::String& ending, const std::function<void (const juce::String&)>& tell)
{
    const auto why = path.isNotEmpty() ? refusalOf (path, act) : juce::String();
    if (why.isEmpty())
        return false;
    LogManager::info ("Refused, the row's file is not its own now: " + why + " (" + path + ")");
    if (tell)
        tell (why + ending);
    return true;
}
