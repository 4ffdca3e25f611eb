#pragma once

#include "LoopRegionStore.h"

#include <optional>
#include <unordered_map>

class PlaybackEngine;

/** The loop region of each library file as the right panel keeps it: seconds and
    fractions per file id, mirrored into the persistent store by path, and handed to the
    playback engine for local outputs. Message thread. */
class FileLoopRegions
{
public:
    struct Region
    {
        double startSeconds = 0.0;
        double endSeconds = 0.0;
        float startNormalized = 0.0f;
        float endNormalized = 1.0f;
    };

    explicit FileLoopRegions (LoopRegionStore& store)
        : store (store) {}

    /** Stores a region for the id (and, under the selected path, in the store), or
        forgets it when it is empty or flagged as the whole file. */
    void storeForFile (int fileId, const juce::String& selectedPath, double startSeconds, double endSeconds,
                       bool clear, float startNormalized, float endNormalized);

    void clearForFile (int fileId, const juce::String& selectedPath);

    /** Takes the store's region for the path into the id's entry (or drops the entry). */
    void refreshFromStore (int fileId, const juce::String& path, int tempoBpm, double durationBars);

    std::optional<Region> get (int fileId) const;
    bool hasStoredRegion (const juce::String& path) const { return store.getRegion (path).has_value(); }

    /** Sets or clears the engine's loop region for the selected file; localOutput is false
        in plug-in mode, where the plug-ins loop on their own. */
    void syncToEngine (PlaybackEngine* engine, bool localOutput, int fileId, const juce::String& path,
                       bool force) const;

    /** File length in seconds from the library's tempo and length in bars (0 when unknown). */
    static double lengthSeconds (double tempoBpm, double durationBars);

    /** Snaps a fraction to the file's quarter-note grid (unchanged when the length is unknown). */
    static float snapToQuarterNotes (float x, double tempoBpm, double durationBars);

    LoopRegionStore& getStore() noexcept { return store; }

private:
    LoopRegionStore& store;
    std::unordered_map<int, Region> regions;
};
