#pragma once

#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailService.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

/** The engine side of the thumbnail hub: owns the store, the generation service and the
    memory cache, puts finished and stored images into the cache and tells the owner when
    the table should repaint. Components only read from it.

    Clearing for a new result list empties the memory cache only; the stored PNGs are
    deleted by the explicit rebuild alone (deleteStoredThumbnails).
*/
class ThumbnailIntegrator : private ThumbnailCache::Listener, private ThumbnailService::Listener
{
public:
    struct Settings
    {
        bool thumbnailsEnabled = true;
        bool prefetchEnabled = true;
        int prefetchRows = 5;
        int thumbnailWidth = 150;
        int thumbnailHeight = 80;
        int maxCacheEntries = 200;
        int maxCacheMemoryMB = 100;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void thumbnailGenerationStarted (int fileId) {}
        virtual void thumbnailGenerationCompleted (int fileId, bool success) {}
    };

    ThumbnailIntegrator();
    ~ThumbnailIntegrator() override;

    bool initialize();
    bool isInitialized() const { return initialized; }
    void setSettings (const Settings& newSettings);
    Settings getSettings() const { return settings; }

    /** Called on the message thread whenever the table should repaint. */
    std::function<void()> onRepaintNeeded;
    /** (processed, requested, still generating), on the service thread. */
    std::function<void (int, int, bool)> onGenerationProgress;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Loads a stored PNG into the cache in the background (one load per id at a time). */
    void requestAsyncDiskLoad (int fileId, const juce::File& png);
    bool isDiskLoadPending (int fileId) const;

    /** A new result list: forgets what is shown and cached in memory. Stored PNGs stay.
        At most one call per 100 ms is accepted. */
    void clearAllThumbnails();

    /** The rebuild command only: deletes every stored PNG and recreates the empty store. */
    bool deleteStoredThumbnails();

    bool isClearing() const { return clearing; }
    bool wasClearedSinceGeneration() const { return clearedSinceGeneration; }

    ThumbnailManager& getManager() { return *thumbnailManager; }
    ThumbnailService& getService() { return *thumbnailService; }
    ThumbnailCache& getCache() { return *thumbnailCache; }

private:
    void thumbnailCached (int fileId, long long bytes) override;
    void cacheCleared (int count) override;
    void thumbnailGenerationStarted (int fileId) override;
    void thumbnailGenerationCompleted (int fileId, bool success, double seconds) override;
    void thumbnailGenerationProgress (int processed, int requested, int queued) override;

    void postRepaint();
    void applySettings();

    std::unique_ptr<ThumbnailManager> thumbnailManager;
    std::unique_ptr<ThumbnailService> thumbnailService;
    std::unique_ptr<ThumbnailCache> thumbnailCache;
    bool initialized = false;
    Settings settings;
    std::atomic<bool> clearedSinceGeneration{false};
    std::atomic<bool> clearing{false};
    std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>> (false);
    double lastClearMs = -1.0e9;
    mutable std::recursive_mutex pendingLoadsLock;
    std::unordered_set<int> pendingDiskLoads;
    std::unique_ptr<juce::ThreadPool> diskLoads;
    ThumbnailListeners<Listener> listeners;
    std::mutex statsLock;
    int completedGenerations = 0;
    double averageGenerationSeconds = 0.0;
};
