/*
 * Keeps images in a list ordered by last use, with a map from id to list position, and changes
 * both together under cacheLock. A hit in get moves its entry to the front; put stores or replaces
 * an entry there and then applies the age, count and memory limits in that order. Single removals
 * all pass through remove, which keeps the counters right and tells the listeners. The counters
 * have their own statsLock, taken alone or inside cacheLock but never around it.
 */
#include "thumbnails/ThumbnailCache.h"

namespace
{
const juce::String lruReason ("LRU eviction");
const juce::String memoryReason ("Memory pressure eviction");
const juce::String ageReason ("Age eviction");
const juce::String changedReason ("File changed");
} // namespace

ThumbnailCache::~ThumbnailCache()
{
    clear();
}

double ThumbnailCache::now()
{
    // Seconds of a running counter, not the time of day, so only differences between two values
    // mean anything.
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void ThumbnailCache::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ThumbnailCache::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

// Call with cacheLock held and a valid position. The position is invalid afterwards.
void ThumbnailCache::remove (Position position, const juce::String& reason)
{
    // Copied first, because erasing the list node destroys the entry they are read from.
    const int fileId = position->fileId;
    const auto bytes = position->memoryBytes;
    entriesById.erase (fileId);
    recencyList.erase (position);
    {
        const std::lock_guard<std::recursive_mutex> stats (statsLock);
        statistics.entryCount = (int) entriesById.size();
        statistics.memoryBytes -= bytes;
        ++statistics.evictions;
    }
    listeners.call ([&] (Listener& l) { l.thumbnailEvicted (fileId, reason); });
}

void ThumbnailCache::enforceAge()
{
    if (config.maxAgeSeconds <= 0.0)
        return;

    const double time = now();
    for (auto it = recencyList.begin(); it != recencyList.end();)
    {
        // Taken before the removal, which invalidates only the erased position.
        auto next = std::next (it);
        // Age counts from creation, so hits do not prolong it: at the default 1800 seconds, an
        // entry made 1801 seconds ago goes even if it was just read.
        if (time - it->createdTime > config.maxAgeSeconds)
            remove (it, ageReason);
        it = next;
    }
}

void ThumbnailCache::setConfig (const Config& newConfig)
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    config = newConfig;

    // A negative limit counts as 0, which empties the cache and ends the loop.
    while ((int) entriesById.size() > std::max (config.maxEntries, 0))
        remove (std::prev (recencyList.end()), lruReason);

    // The total is read anew on each pass since remove lowers it. The check for an empty list ends
    // the loop when the budget is negative.
    while (getStatistics().memoryBytes > memoryBudget() && ! recencyList.empty())
    {
        // The largest goes first; of equal ones the most recently used.
        auto largest = recencyList.begin();
        for (auto it = recencyList.begin(); it != recencyList.end(); ++it)
            if (it->memoryBytes > largest->memoryBytes)
                largest = it;
        remove (largest, memoryReason);
    }

    enforceAge();
}

ThumbnailCache::Config ThumbnailCache::getConfig() const
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    return config;
}

void ThumbnailCache::forget (int fileId)
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    if (const auto found = entriesById.find (fileId); found != entriesById.end())
        remove (found->second, changedReason);
}

juce::Image ThumbnailCache::get (int fileId, const juce::String& drawnFrom)
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    const auto found = entriesById.find (fileId);
    // An entry drawn from another file is a miss but stays stored; the next put for the id
    // replaces it.
    if (found == entriesById.end() || found->second->drawnFrom != drawnFrom)
    {
        const std::lock_guard<std::recursive_mutex> stats (statsLock);
        ++statistics.misses;
        return {};
    }

    auto position = found->second;
    // splice relinks the node without copying it, so the position held in entriesById stays valid.
    recencyList.splice (recencyList.begin(), recencyList, position);
    position->lastAccessTime = now();
    ++position->accessCount;
    {
        const std::lock_guard<std::recursive_mutex> stats (statsLock);
        ++statistics.hits;
    }
    return position->image;
}

void ThumbnailCache::put (int fileId, const juce::Image& image, const juce::String& drawnFrom)
{
    if (! image.isValid() || fileId < 0)
        return;

    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    const auto found = entriesById.find (fileId);
    if (found != entriesById.end())
    {
        auto position = found->second;
        const auto oldBytes = position->memoryBytes;
        position->image = image;
        position->drawnFrom = drawnFrom;
        position->memoryBytes = sizeOf (image);
        position->lastAccessTime = now();
        ++position->accessCount;
        recencyList.splice (recencyList.begin(), recencyList, position);
        {
            const std::lock_guard<std::recursive_mutex> stats (statsLock);
            // The difference may be negative: replacing a 200 by 40 image (32000 bytes) with one
            // of 100 by 40 (16000 bytes) takes 16000 off the total.
            statistics.memoryBytes += position->memoryBytes - oldBytes;
            ++statistics.hits;
        }
    }
    else
    {
        const double time = now();
        recencyList.push_front ({image, fileId, drawnFrom, time, time, 1, sizeOf (image)});
        // The map takes its position from the list, so the entry has to be in the list first.
        entriesById[fileId] = recencyList.begin();
        const auto bytes = recencyList.front().memoryBytes;
        {
            const std::lock_guard<std::recursive_mutex> stats (statsLock);
            statistics.entryCount = (int) entriesById.size();
            statistics.memoryBytes += bytes;
            ++statistics.misses;
        }
        // Sent before the limits are applied, so listeners hear of the new entry before any
        // evictions it causes.
        listeners.call ([&] (Listener& l) { l.thumbnailCached (fileId, bytes); });
    }

    // Every limit holds after every put. The entry just stored stays even when it alone
    // is over the memory budget: it is the one the caller is about to show.
    enforceAge();
    // With a limit of 0 even the entry just stored is removed; only the memory loop below spares
    // the last one.
    while ((int) entriesById.size() > std::max (config.maxEntries, 0) && ! recencyList.empty())
        remove (std::prev (recencyList.end()), lruReason);
    while (getStatistics().memoryBytes > memoryBudget() && recencyList.size() > 1)
        remove (std::prev (recencyList.end()), memoryReason);
}

bool ThumbnailCache::contains (int fileId) const
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    return entriesById.count (fileId) > 0;
}

void ThumbnailCache::evictLeastRecentlyUsed()
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    if (! recencyList.empty())
        remove (std::prev (recencyList.end()), lruReason);
}

void ThumbnailCache::clear()
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    // Counted before the containers are emptied. Clearing sends one cacheCleared and no
    // thumbnailEvicted, and leaves the eviction, hit and miss counters as they are.
    const int count = (int) entriesById.size();
    entriesById.clear();
    recencyList.clear();
    {
        const std::lock_guard<std::recursive_mutex> stats (statsLock);
        statistics.entryCount = 0;
        statistics.memoryBytes = 0;
    }
    listeners.call ([&] (Listener& l) { l.cacheCleared (count); });
}

ThumbnailCache::Statistics ThumbnailCache::getStatistics() const
{
    // Needs only statsLock, so a reader does not wait for work done under cacheLock.
    const std::lock_guard<std::recursive_mutex> stats (statsLock);
    return statistics;
}

std::vector<int> ThumbnailCache::getIdsMostRecentFirst() const
{
    const std::lock_guard<std::recursive_mutex> guard (cacheLock);
    std::vector<int> ids;
    for (const auto& entry : recencyList)
        ids.push_back (entry.fileId);
    return ids;
}
