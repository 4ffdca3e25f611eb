#pragma once

#include "thumbnails/ThumbnailGenerator.h"
#include "platform/WorkerPool.h"
#include "playback/OutputTransforms.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

class SqliteDatabase;

/** Everything that changes a rendered picture; sizes rounded to multiples of 50. */
struct ThumbnailCacheKey
{
    int fileId = 0;
    juce::String filePath;    // a library made anew gives the id to another file
    juce::String fileVersion; // what the library knows of the file's content: saved again, drawn again
    int width = 0;
    int height = 0;
    juce::String transforms; // transformsKey() of the settings drawn with

    auto tie() const { return std::tie (fileId, filePath, fileVersion, width, height, transforms); }
    bool operator<(const ThumbnailCacheKey& other) const { return tie() < other.tie(); }
};

/** Renders thumbnails on demand for panels, at their own size and with the playback
    transforms, on a small fixed pool of threads; keeps up to 100 MiB of results in memory
    and delivers every image on the message thread (a null one for a file that cannot be
    read). A cancelled request never calls back.
*/
class ThumbnailRequestManager
{
public:
    using Callback = std::function<void (const juce::Image&)>;

    struct JobToken
    {
        int id = 0; // > 0 a rendering job, -1 answered from the cache, 0 nothing requested
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>> (false);

        void cancel() const
        {
            if (cancelled != nullptr)
                cancelled->store (true);
        }
    };

    static constexpr juce::int64 maxCacheBytes = 0x6400000;

    /** At most maxThreads pictures render at once; further misses wait in the pool. */
    explicit ThumbnailRequestManager (int maxThreads = 2);
    ~ThumbnailRequestManager();

    void setGenerator (ThumbnailGenerator* newGenerator);
    void setDatabase (SqliteDatabase* newDatabase);
    ThumbnailGenerator* getGenerator() const;
    /** Drops the waiting jobs and waits for a running one, so that the generator and
        database it was given may go. */
    void stopAllJobs();

    /** The picture of the notes applyToFile gives the file with these settings; with a
        database, whether the file is classed as drums is the library's word. */
    JobToken requestThumbnail (int fileId, const juce::String& filePath, const juce::String& fileVersion, int width,
                               int height, const OutputTransforms::Settings& transforms, Callback callback);

    /** Every setting that changes the notes, and only those: equal texts draw the same picture. */
    static juce::String transformsKey (const OutputTransforms::Settings& transforms);

    static int roundSize (int size) { return (size + 25) / 50 * 50; }

    int getNumThreads() const;
    int getNumPendingJobs() const;
    int getNumCachedImages() const;
    juce::int64 getCacheBytes() const;

private:
    struct PendingJob
    {
        std::shared_ptr<std::atomic<bool>> cancelled;
        Callback callback;
        ThumbnailCacheKey key;
        OutputTransforms::Settings transforms;
        juce::String filePath;
    };

    struct CacheEntry
    {
        juce::Image image;
        juce::int64 lastAccess = 0;
        juce::int64 bytes = 0;
    };

    // Lives as long as any job or posted delivery still holds it.
    struct State
    {
        juce::CriticalSection lock;
        std::map<ThumbnailCacheKey, CacheEntry> cache;
        std::map<int, PendingJob> pendingJobs;
        juce::int64 cacheBytes = 0;
        ThumbnailGenerator* generator = nullptr;
        SqliteDatabase* database = nullptr;
        std::atomic<bool> destroyed{false};
    };

    static void render (std::shared_ptr<State> state, int jobId);
    static void deliver (std::shared_ptr<State> state, int jobId, const juce::Image& image);

    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<int> nextJobId{1};
    std::unique_ptr<WorkerPool> pool;
};
