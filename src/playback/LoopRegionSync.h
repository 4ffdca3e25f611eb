#pragma once

#include <juce_core/juce_core.h>

class AppIPCServer;
class PlaybackEngine;

/** Looks a file's stored loop region up and hands it to the playback engine or to the
    connector plug-ins. Each call loads its own short-lived store. */
namespace LoopRegionSync
{
/** What the plug-ins are told for a file: its stored region, or the whole file, disabled. */
struct PluginRegion
{
    float start = 0.0f;
    float end = 1.0f;
    bool enabled = false;
};

PluginRegion pluginRegionFor (const juce::String& path);

/** The preferred path when it has a stored region, else the fallback. */
juce::String choosePath (const juce::String& preferredPath, const juce::String& fallbackPath);

void applyStoredRegionToPlaybackEngine (PlaybackEngine* engine, const juce::String& path);
void applyPreferredRegionToPlaybackEngine (PlaybackEngine* engine, const juce::String& preferredPath,
                                           const juce::String& fallbackPath);
void syncStoredRegionToPluginPreview (AppIPCServer* server, const juce::String& pluginFilePath,
                                      const juce::String& path);
void syncPreferredRegionToPluginPreview (AppIPCServer* server, const juce::String& pluginFilePath,
                                         const juce::String& preferredPath, const juce::String& fallbackPath);
} // namespace LoopRegionSync
