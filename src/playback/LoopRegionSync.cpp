/*
 * Looks up stored loop regions and passes them to the playback engine or to the plug-in preview.
 * Every lookup reads the store's file anew through a short-lived LoopRegionStore, so a region held
 * by another store counts only once that one has saved it. The preferred variants first pick a
 * path with choosePath and then look it up again for its region.
 */
#include "LoopRegionSync.h"

#include "LoopRegionStore.h"
#include "PlaybackEngine.h"
#include "link/AppIPCServer.h"

namespace LoopRegionSync
{
namespace
{
    std::optional<LoopRegionStore::Region> storedRegion (const juce::String& path)
    {
        if (path.isEmpty())
            return std::nullopt;

        LoopRegionStore store;
        store.load();
        return store.getRegion (path);
    }
} // namespace

PluginRegion pluginRegionFor (const juce::String& path)
{
    PluginRegion result;
    if (const auto region = storedRegion (path))
        result = PluginRegion{region->start, region->end, true};
    return result;
}

juce::String choosePath (const juce::String& preferredPath, const juce::String& fallbackPath)
{
    // The fallback is returned without checking that it has a region.
    return storedRegion (preferredPath) ? preferredPath : fallbackPath;
}

void applyStoredRegionToPlaybackEngine (PlaybackEngine* engine, const juce::String& path)
{
    const auto region = storedRegion (path);
    if (engine == nullptr)
        return;

    if (! region)
    {
        // Clearing keeps a loop set for an earlier file from staying active.
        engine->clearLoopRegion();
        return;
    }

    const auto length = engine->duration.load();
    // Without a length the fractions have no position to map to, and the engine's loop is left as
    // it is.
    if (! (length > 0.0))
        return;

    // The fractions are places on the picture, whose time follows the file's tempo map.
    const auto start = juce::jlimit (0.0, length, engine->positionAtFraction (region->start));
    const auto end = juce::jlimit (start, length, engine->positionAtFraction (region->end));
    engine->setLoopRegion (start, end);
}

void applyPreferredRegionToPlaybackEngine (PlaybackEngine* engine, const juce::String& preferredPath,
                                           const juce::String& fallbackPath)
{
    applyStoredRegionToPlaybackEngine (engine, choosePath (preferredPath, fallbackPath));
}

void syncStoredRegionToPluginPreview (AppIPCServer* server, const juce::String& pluginFilePath,
                                      const juce::String& path)
{
    if (server == nullptr || pluginFilePath.isEmpty())
        return;

    const auto region = pluginRegionFor (path);
    // Sent whether or not a region is stored; without one the default values of PluginRegion go
    // out.
    server->sendLoopRegionUpdateNormalized (pluginFilePath, region.start, region.end, region.enabled);
}

void syncPreferredRegionToPluginPreview (AppIPCServer* server, const juce::String& pluginFilePath,
                                         const juce::String& preferredPath, const juce::String& fallbackPath)
{
    syncStoredRegionToPluginPreview (server, pluginFilePath, choosePath (preferredPath, fallbackPath));
}
} // namespace LoopRegionSync
