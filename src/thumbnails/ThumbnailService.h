#pragma once

#include "thumbnails/ThumbnailGenerator.h"
#include "thumbnails/ThumbnailListeners.h"
#include "thumbnails/ThumbnailManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** Writes the stored thumbnail PNGs of library files in the background. Requests wait
    in a priority queue (one per file id, at most 5000); two worker threads take them
    from the head, check the file and render it with the service's one generator. The
    service thread only publishes progress.
*/
class ThumbnailService : public juce::Thread
{
public:
    struct GenerationRequest
    {
        int fileId = 0;
        juce::String filePath;
        int priority = 0;
        double requestTime = 0.0;
        int retryCount = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void thumbnailGenerationStarted (int fileId) {}
        virtual void thumbnailGenerationCompleted (int fileId, bool success, double seconds) {}
        virtual void thumbnailGenerationProgress (int processed, int requested, int queued) {}
        virtual void thumbnailGenerationError (int fileId, const juce::String& message) {}
    };

    static constexpr int maxQueuedRequests = 5000;
    static constexpr juce::int64 maxFileBytes = 10485760;

    explicit ThumbnailService (int numWorkers = 2);
    ~ThumbnailService() override;

    bool initialize();
    void shutdown();
    bool isInitialised() const { return initialised.load(); }

    bool requestThumbnail (int fileId, const juce::String& filePath, int priority);
    void addRequestToQueue (const GenerationRequest& request);
    void setVisibleRange (int firstFileId, int lastFileId);
    void updateRequestPriorities();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The queued file ids, head first, and their priorities. */
    std::vector<std::pair<int, int>> getQueueSnapshot() const;
    int getRequestedCount() const;
    int getCompletedCount() const;
    int getFailedCount() const;

    ThumbnailManager& getManager() { return *manager; }
    /** The one generator; others may share it (it renders under its own lock). */
    ThumbnailGenerator* getGenerator() { return generator.get(); }

    /** Why a file cannot be handed to the MIDI reader; empty when it can. */
    static juce::String checkFile (const juce::File& file);

    void run() override;

private:
    class GenerationWorker : public juce::Thread
    {
    public:
        GenerationWorker (ThumbnailService& owner, int index);
        ~GenerationWorker() override;
        void run() override;

    private:
        ThumbnailService& service;
    };

    bool takeNextRequest (GenerationRequest& request);
    void processRequest (const GenerationRequest& request);

    std::unique_ptr<ThumbnailManager> manager;
    std::unique_ptr<ThumbnailGenerator> generator;
    std::vector<std::unique_ptr<GenerationWorker>> workers;
    int workerCount = 2;
    std::vector<GenerationRequest> queue;
    mutable std::recursive_mutex queueLock;
    juce::WaitableEvent wakeEvent;
    int visibleRangeStart = -1;
    int visibleRangeEnd = -1;
    mutable std::recursive_mutex statsLock;
    int requestedCount = 0;
    int completedCount = 0;
    int failedCount = 0;
    ThumbnailListeners<Listener> listeners;
    std::atomic<bool> shouldStop{false};
    std::atomic<bool> initialised{false};
};
