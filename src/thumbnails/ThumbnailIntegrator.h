#pragma once

#include "link/ProgressCoordinator.h"
#include "playback/PlaybackEngine.h"
#include "thumbnails/OnDemandThumbnailManager.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailService.h"
#include "thumbnails/ThumbnailTableHost.h"
#include "thumbnails/ViewportTracker.h"
#include "platform/WorkerPool.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

/** The hub of the thumbnails: owns the store, the generation service, the viewport
    tracker and the memory cache, puts finished and stored images into the cache, keeps
    the playback progress of every row and tells the results table when to repaint. The
    table's cells only read from it.

    Clearing for a new result list empties the memory cache only; the stored PNGs are
    deleted by the explicit rebuild alone (deleteStoredThumbnails).
*/
class ThumbnailIntegrator : private ThumbnailCache::Listener,
                            private ThumbnailService::Listener,
                            private ViewportTracker::Listener,
                            public PlaybackEngine::PlaybackListener,
                            public PlaybackEngine::PluginPlaybackDisplay,
                            private OnDemandThumbnailManager::Listener,
                            public ProgressCoordinator::Listener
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
        virtual void thumbnailRendered (int fileKey, double value) {}
        virtual void thumbnailGenerationStarted (int fileId) {}
        virtual void thumbnailGenerationCompleted (int fileId, bool success) {}
        virtual void viewportChanged (int firstRow, int lastRow) {}
    };

    struct Statistics
    {
        int thumbnailRequests = 0;
        int completedGenerations = 0;
        int cacheHits = 0;
        int cacheMisses = 0;
        double averageGenerationSeconds = 0.0;
        double averageCellSeconds = 0.0;
        juce::int64 lastViewportChangeMs = 0;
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

    /** Loads a stored PNG into the cache in the background (one load per id at a time),
        when it was drawn from the MIDI file at drawnFrom. */
    void requestAsyncDiskLoad (int fileId, const juce::File& png, const juce::String& drawnFrom);
    bool isDiskLoadPending (int fileId) const;

    /** A new result list: forgets what is shown and cached in memory. Stored PNGs stay.
        At most one call per 100 ms is accepted. */
    void clearAllThumbnails();

    /** Files whose content changed on disk: their stored PNGs and cached images go, so
        the table's cells have them rendered afresh. Message thread. */
    void forgetThumbnails (const std::vector<int>& fileIds);

    /** The rebuild command only: deletes every stored PNG and recreates the empty store. */
    bool deleteStoredThumbnails();

    bool isClearing() const { return clearing; }
    bool wasClearedSinceGeneration() const { return clearedSinceGeneration; }

    ThumbnailManager& getManager() { return *thumbnailManager; }
    ThumbnailService& getService() { return *thumbnailService; }
    ThumbnailCache& getCache() { return *thumbnailCache; }
    ViewportTracker& getViewportTracker() { return *viewportTracker; }
    OnDemandThumbnailManager* getOnDemandManager() const { return onDemandManager; }
    bool areThumbnailsEnabled() const { return settings.thumbnailsEnabled; }

    //==============================================================================
    // Wiring (message thread)

    void setPlaybackEngine (PlaybackEngine* engine);
    void setProgressCoordinator (ProgressCoordinator* coordinator);
    void setOnDemandManager (OnDemandThumbnailManager* manager);
    void setSearchTable (ThumbnailTableHost* table);

    /** The folder tree defers its heavy work while a file on an external volume plays. */
    std::function<void (bool)> onHeavyWorkSuspended;

    //==============================================================================
    // The results table (message thread)

    /** One key per table row in row order; negative: no key. The table fills it. */
    void setRowKeys (std::vector<int> keys);
    const std::vector<int>& getRowKeys() const { return rowKeys; }

    /** The table's cells load and request the images they paint; nothing to start here. */
    void requestThumbnailsForViewport() {}

    /** After the table or its columns were resized: follows its visible rows. */
    void onTableResized();
    int getFirstVisibleRow() const { return firstVisibleRow; }
    int getLastVisibleRow() const { return lastVisibleRow; }
    int getVisibleRowTotal() const { return visibleRowTotal; }

    Statistics getStatistics() const;
    /** The table's cells count their requests, hits and misses here. */
    void updateStatistics (const std::function<void (Statistics&)>& change);

    //==============================================================================
    // Playback progress

    /** A row's play button started a file without a library id. */
    void setCurrentPlayingFile (const juce::String& path);
    void setPluginPlayingFile (const juce::String& path, double lengthSeconds);
    /** Also called by the engine when playback moves from the plug-in to a local output. */
    void clearPluginPlayback() override;

    /** 0..1, or -1 when the file is not playing. */
    float getPlaybackProgress (int fileId) const;
    float getPlaybackProgressByPath (const juce::String& path) const;

    std::optional<std::pair<float, float>> getLoopRegionById (int key) const;
    std::optional<std::pair<float, float>> getLoopRegionByPath (const juce::String& path) const;

    int getCurrentFileId() const;
    juce::String getCurrentFilePath() const;
    double getCurrentFileLength() const;
    bool isOnDemandPausedForVolume() const { return onDemandPausedForVolume; }

    /** The key of a playing file without a library id: the string hash, sign bit cleared. */
    static int pathKey (const juce::String& path) { return path.hashCode() & 0x7fffffff; }

    //==============================================================================
    // PlaybackEngine::PlaybackListener
    void playbackStarted() override;
    void playbackStopped() override;
    void positionChanged (double position, double beats) override;
    void fileChanged (int fileId) override;
    void playbackFinished() override;

    // ProgressCoordinator::Listener
    void progressUpdated (const ProgressCoordinator::ProgressData& data) override;
    void playbackStateChanged (PlaybackMode mode) override;

private:
    void thumbnailCached (int fileId, long long bytes) override;
    void cacheCleared (int count) override;
    void thumbnailGenerationStarted (int fileId) override;
    void thumbnailGenerationCompleted (int fileId, bool success, double seconds) override;
    void thumbnailGenerationProgress (int processed, int requested, int queued) override;
    void viewportChanged (int firstRow, int lastRow, int totalRows) override;
    void thumbnailCompleted (int fileId, bool success) override;

    void postRepaint();
    /** Repaints now on the message thread, else posts the repaint. */
    void repaintTable();
    /** The rows of the file that played before a progress step and of the one playing now. */
    void repaintPlayingRows (const juce::String& previous, const juce::String& current);
    void applySettings();
    bool isLocalOutput() const;
    void setHeavyWorkSuspended (bool suspended);
    void clearProgressById();
    void forgetCurrentFile();

    std::unique_ptr<ThumbnailManager> thumbnailManager;
    std::unique_ptr<ThumbnailService> thumbnailService;
    std::unique_ptr<ViewportTracker> viewportTracker;
    std::unique_ptr<ThumbnailCache> thumbnailCache;
    ThumbnailTableHost* searchTable = nullptr;
    bool initialized = false;
    Settings settings;
    std::atomic<bool> clearedSinceGeneration{false};
    std::atomic<bool> clearing{false};
    std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>> (false);
    double lastClearMs = -1.0e9;
    mutable std::recursive_mutex pendingLoadsLock;
    std::unordered_set<int> pendingDiskLoads;
    std::unique_ptr<WorkerPool> diskLoads;
    ThumbnailListeners<Listener> listeners;
    mutable std::recursive_mutex statsLock;
    Statistics statistics;

    int firstVisibleRow = 0;
    int lastVisibleRow = 0;
    int visibleRowTotal = 0;
    std::vector<int> rowKeys;

    mutable std::recursive_mutex progressLock;
    std::map<int, float> progressById;
    std::map<int, std::pair<float, float>> loopRegionById;
    std::map<juce::String, std::pair<float, float>> loopRegionByPath;
    std::map<juce::String, float> progressByPath;
    int currentFileId = -1;
    double currentFileLength = 0.0;
    double pluginFileLength = 0.0;
    // Replaced as a whole so that a reader never sees a torn path.
    std::shared_ptr<const juce::String> currentFilePath = std::make_shared<const juce::String>();

    PlaybackEngine* playbackEngine = nullptr;
    ProgressCoordinator* progressCoordinator = nullptr;
    OnDemandThumbnailManager* onDemandManager = nullptr;
    bool onDemandPausedForVolume = false;
};
