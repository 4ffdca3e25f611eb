#include "thumbnails/ThumbnailCache.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
juce::Image imageOf (int width, int height = 1)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

struct Recorder : ThumbnailCache::Listener
{
    void thumbnailCached (int id, long long) override { cached.push_back (id); }
    void thumbnailEvicted (int id, const juce::String& reason) override { evicted.push_back ({id, reason}); }
    void cacheCleared (int count) override { cleared.push_back (count); }

    std::vector<int> cached;
    std::vector<std::pair<int, juce::String>> evicted;
    std::vector<int> cleared;
};

ThumbnailCache::Config limits (int entries, juce::int64 megabytes = 100, double age = 0.0)
{
    ThumbnailCache::Config c;
    c.maxEntries = entries;
    c.maxMemoryMB = megabytes;
    c.maxAgeSeconds = age;
    return c;
}
} // namespace

TEST (ThumbnailCache, LeastRecentlyUsedGoesFirst)
{
    ThumbnailCache cache;
    Recorder recorder;
    cache.addListener (&recorder);
    cache.setConfig (limits (2));

    cache.put (1, imageOf (10));
    cache.put (2, imageOf (10));
    EXPECT_TRUE (cache.get (1).isValid());
    cache.put (3, imageOf (10));

    EXPECT_TRUE (cache.contains (1));
    EXPECT_FALSE (cache.contains (2));
    EXPECT_TRUE (cache.contains (3));
    ASSERT_EQ (recorder.evicted.size(), 1u);
    EXPECT_EQ (recorder.evicted[0], std::make_pair (2, juce::String ("LRU eviction")));

    // The same id again: one entry, a hit, no second cached call.
    cache.put (3, imageOf (10));
    EXPECT_EQ (recorder.cached, (std::vector<int>{1, 2, 3}));
    const auto stats = cache.getStatistics();
    EXPECT_EQ (stats.entryCount, 2);
    EXPECT_EQ (stats.hits, 2);
    EXPECT_EQ (stats.misses, 3);
    EXPECT_EQ (stats.evictions, 1);
    EXPECT_EQ (stats.memoryBytes, 80);

    // Absent ids miss; invalid puts change nothing.
    EXPECT_FALSE (cache.get (99).isValid());
    cache.put (-1, imageOf (10));
    cache.put (5, juce::Image());
    EXPECT_EQ (cache.getStatistics().entryCount, 2);
    EXPECT_EQ (cache.getStatistics().misses, 4);
    cache.removeListener (&recorder);
}

TEST (ThumbnailCache, EveryLimitHoldsAfterEveryPut)
{
    // Entries: a burst of puts after lowering nothing still ends at the limit.
    ThumbnailCache cache;
    cache.setConfig (limits (3));
    for (int id = 0; id < 20; ++id)
        cache.put (id, imageOf (4));
    EXPECT_EQ (cache.getIdsMostRecentFirst(), (std::vector<int>{19, 18, 17}));

    // Memory: 1 MB budget, images of 0.4 MB: never more than two stay, the newest ones.
    ThumbnailCache small;
    small.setConfig (limits (100, 1));
    for (int id = 0; id < 6; ++id)
    {
        small.put (id, imageOf (1024, 100)); // 409600 bytes
        EXPECT_LE (small.getStatistics().memoryBytes, 1024 * 1024) << id;
    }
    EXPECT_EQ (small.getIdsMostRecentFirst(), (std::vector<int>{5, 4}));

    // An image larger than the whole budget stays alone.
    small.put (9, imageOf (1024, 300));
    EXPECT_EQ (small.getIdsMostRecentFirst(), (std::vector<int>{9}));

    // Age: entries older than the limit go at the next put, even when just read.
    ThumbnailCache aging;
    Recorder recorder;
    aging.addListener (&recorder);
    aging.setConfig (limits (100, 100, 0.05));
    aging.put (1, imageOf (4));
    std::this_thread::sleep_for (std::chrono::milliseconds (120));
    EXPECT_TRUE (aging.get (1).isValid());
    aging.put (2, imageOf (4));
    EXPECT_FALSE (aging.contains (1));
    EXPECT_TRUE (aging.contains (2));
    ASSERT_EQ (recorder.evicted.size(), 1u);
    EXPECT_EQ (recorder.evicted[0].second, "Age eviction");
    aging.removeListener (&recorder);
}

TEST (ThumbnailCache, SetConfigEnforcesAllLimits)
{
    ThumbnailCache cache;
    Recorder recorder;
    cache.addListener (&recorder);
    cache.put (1, imageOf (1024, 200)); // 800 KB
    cache.put (2, imageOf (1024, 300)); // 1.2 MB
    cache.put (3, imageOf (1024, 300)); // 1.2 MB, more recent than 2
    cache.put (4, imageOf (10));

    // 1 MB: the largest go first, of two equal ones the more recently used.
    cache.setConfig (limits (100, 1));
    ASSERT_EQ (recorder.evicted.size(), 2u);
    EXPECT_EQ (recorder.evicted[0], std::make_pair (3, juce::String ("Memory pressure eviction")));
    EXPECT_EQ (recorder.evicted[1].first, 2);
    EXPECT_EQ (cache.getIdsMostRecentFirst(), (std::vector<int>{4, 1}));

    // Age 0 removes nothing by age; a positive age removes old entries even when read.
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    cache.setConfig (limits (100, 100, 0.0));
    EXPECT_EQ (cache.getStatistics().entryCount, 2);
    EXPECT_TRUE (cache.get (1).isValid());
    cache.setConfig (limits (100, 100, 0.03));
    EXPECT_EQ (cache.getStatistics().entryCount, 0);

    // Clearing an empty cache still tells the listeners.
    cache.clear();
    EXPECT_EQ (recorder.cleared, (std::vector<int>{0}));
    cache.removeListener (&recorder);
}

TEST (ThumbnailCache, ConcurrentUseKeepsTheBooksStraight)
{
    ThumbnailCache cache;
    cache.setConfig (limits (50, 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&cache, t] {
            for (int i = 0; i < 500; ++i)
            {
                cache.put ((t * 1000 + i) % 300, imageOf (64, 64));
                cache.get (i % 300);
            }
        });
    for (auto& thread : threads)
        thread.join();

    const auto stats = cache.getStatistics();
    const auto ids = cache.getIdsMostRecentFirst();
    EXPECT_LE ((int) ids.size(), 50);
    EXPECT_EQ (stats.entryCount, (int) ids.size());
    EXPECT_EQ (stats.memoryBytes, (juce::int64) ids.size() * 64 * 64 * 4);
}

// An id names another file once the library is made anew: the picture cached under it
// is that of the file it was drawn from, and the new file's row misses until its own is put.
TEST (ThumbnailCache, APictureIsFoundOnlyForTheFileItWasDrawnFrom)
{
    ThumbnailCache cache;
    cache.put (1, imageOf (10), "/music/chords.mid");
    EXPECT_TRUE (cache.get (1, "/music/chords.mid").isValid());
    EXPECT_FALSE (cache.get (1, "/music/drums.mid").isValid());
    EXPECT_FALSE (cache.get (1).isValid()) << "a row of no known file takes no picture";
    EXPECT_EQ (cache.getStatistics().misses, 3); // the put and the two lookups

    cache.put (1, imageOf (20), "/music/drums.mid");
    EXPECT_EQ (cache.get (1, "/music/drums.mid").getWidth(), 20);
    EXPECT_FALSE (cache.get (1, "/music/chords.mid").isValid());
    EXPECT_EQ (cache.getStatistics().entryCount, 1);
}
