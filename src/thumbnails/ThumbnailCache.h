#pragma once

#include "thumbnails/ThumbnailListeners.h"

#include <juce_graphics/juce_graphics.h>

#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

/** Decoded thumbnails in memory, by library file id and the path of the MIDI file each
    was drawn from (an id can name another file once the library is made anew), least
    recently used evicted first.
    Bounded by an entry count, a memory budget and an age; every limit holds after every
    put. Thread-safe; listeners are called on the calling thread with the cache locked.
*/
class ThumbnailCache
{
public:
    struct Config
    {
        int maxEntries = 200;
        juce::int64 maxMemoryMB = 100;
        double maxAgeSeconds = 1800.0; // 0 or less: no age limit
        bool enablePrefetch = true;
        bool enableStatistics = true;
    };

    struct Entry
    {
        juce::Image image;
        int fileId = 0;
        juce::String drawnFrom;
        double lastAccessTime = 0.0;
        double createdTime = 0.0;
        int accessCount = 1;
        juce::int64 memoryBytes = 0;
    };

    struct Statistics
    {
        int entryCount = 0;
        juce::int64 memoryBytes = 0;
        int hits = 0;
        int misses = 0;
        int evictions = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void thumbnailCached (int fileId, long long bytes) {}
        virtual void thumbnailEvicted (int fileId, const juce::String& reason) {}
        virtual void memoryPressureDetected (long long, long long) {}
        virtual void cacheCleared (int count) {}
    };

    ThumbnailCache() = default;
    ~ThumbnailCache();

    void setConfig (const Config& newConfig);
    Config getConfig() const;

    /** The picture of the id when it was drawn from that file; a null image (a miss)
        for one drawn from another. */
    juce::Image get (int fileId, const juce::String& drawnFrom = {});
    void put (int fileId, const juce::Image& image, const juce::String& drawnFrom = {});
    bool contains (int fileId) const;
    void evictLeastRecentlyUsed();
    /** Drops the image of a file whose content changed; counted as an eviction. */
    void forget (int fileId);
    void clear();

    Statistics getStatistics() const;
    std::vector<int> getIdsMostRecentFirst() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    static juce::int64 sizeOf (const juce::Image& image)
    {
        return (juce::int64) image.getWidth() * image.getHeight() * 4;
    }

private:
    using Position = std::list<Entry>::iterator;

    static double now();
    juce::int64 memoryBudget() const { return config.maxMemoryMB * 1024 * 1024; }
    void remove (Position position, const juce::String& reason);
    void enforceAge();

    std::list<Entry> recencyList;
    std::unordered_map<int, Position> entriesById;
    Config config;
    mutable std::recursive_mutex cacheLock;
    mutable std::recursive_mutex statsLock;
    Statistics statistics;
    ThumbnailListeners<Listener> listeners;
};
