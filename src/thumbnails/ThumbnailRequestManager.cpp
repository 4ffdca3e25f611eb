/*
 * Answers a picture request from an in-memory cache or renders it on a worker pool. A miss is
 * filed under its job id and queued; render copies the job out under the lock, loads and draws
 * without it, and posts deliver, which stores the picture and runs the callback. Jobs and posted
 * deliveries share ownership of the state, so they may outlast the manager itself. The state's
 * lock guards both maps, the byte count and the generator and database pointers. A generator has
 * to be set before the first request, or nothing is queued.
 */
#include "thumbnails/ThumbnailRequestManager.h"

#include "config/LogManager.h"
#include "library/store/SqliteDatabase.h"
#include "midi/MidiFileUtils.h"

// A count below 1 is raised to 1, so the pool has at least one thread to render with.
ThumbnailRequestManager::ThumbnailRequestManager (int maxThreads)
    : pool (std::make_unique<WorkerPool> (std::max (maxThreads, 1)))
{
    LogManager::info ("ThumbnailRequestManager: Initialized");
}

ThumbnailRequestManager::~ThumbnailRequestManager()
{
    {
        // The lock must be released before the pool is waited for: a running render takes it too,
        // and waiting with it held would block both.
        const juce::ScopedLock sl (state->lock);
        // A delivery already posted to the message thread still holds the state and may arrive
        // after this object is gone; the flag makes it return.
        state->destroyed = true;
        for (auto& [id, job] : state->pendingJobs)
            job.cancelled->store (true);
        state->pendingJobs.clear();
        state->cache.clear();
        state->cacheBytes = 0;
    }
    // Waiting jobs are dropped; a running one finishes its picture and finds nothing to do.
    pool->removeAllJobs (true, -1);
    pool.reset();
    LogManager::info ("ThumbnailRequestManager: Destroyed");
}

void ThumbnailRequestManager::setGenerator (ThumbnailGenerator* newGenerator)
{
    const juce::ScopedLock sl (state->lock);
    state->generator = newGenerator;
}

ThumbnailGenerator* ThumbnailRequestManager::getGenerator() const
{
    const juce::ScopedLock sl (state->lock);
    return state->generator;
}

// Unlike the destructor this keeps the cache and leaves the state usable, so later requests work.
// A delivery already posted finds its id gone and returns without calling back.
void ThumbnailRequestManager::stopAllJobs()
{
    {
        const juce::ScopedLock sl (state->lock);
        for (auto& [id, job] : state->pendingJobs)
            job.cancelled->store (true);
        state->pendingJobs.clear();
    }
    pool->removeAllJobs (true, -1);
}

void ThumbnailRequestManager::setDatabase (SqliteDatabase* newDatabase)
{
    const juce::ScopedLock sl (state->lock);
    state->database = newDatabase;
}

// Each active setting adds a part that starts with its own letter. With none active the text is
// empty, and render then draws the file untransformed.
juce::String ThumbnailRequestManager::transformsKey (const OutputTransforms::Settings& t)
{
    juce::String key;
    // The comma after each value keeps neighbours apart: 1 and 12 give "1,12," while 11 and 2 give
    // "11,2,".
    const auto list = [] (const auto& values) {
        juce::String text;
        for (const auto v : values)
            text << (int) v << ",";
        return text;
    };
    if (t.chordFitActive())
    {
        const auto& r = t.chordReference;
        key << "c" << (int) t.chordMappingMode << (t.chordLoopProgression ? "l" : "") << (t.chordExcludeDrums ? "x" : "")
            << ":" << r.ppq << "/" << r.barLengthTicks << "/" << r.progressionLengthTicks << "[";
        for (const auto& chord : r.chords)
            key << chord.root << chord.name << "@" << chord.startTick << "+" << chord.lengthTicks << "(" << list (chord.notes)
                << ")";
        key << "]";
    }
    if (t.keyShiftActive())
        key << "k" << t.algorithm << ":" << t.sourceRoot << ">" << t.targetRoot << ":" << t.scaleName << "("
            << list (t.scaleIntervals) << ")" << t.foreignNotes << ";";
    if (t.drumMappingEnabled && ! t.drumMap.empty())
    {
        // A map of note 36 to 38 and 40 gives "d:36(38,40,);", and with octave equivalence
        // "do:36(38,40,);".
        key << "d" << (t.octaveEquivalence ? "o" : "") << ":";
        for (const auto& [note, targets] : t.drumMap)
            key << note << "(" << list (targets) << ")";
        key << ";";
    }
    // A file classed as drums keeps its notes through chord fit and key shift, and is mapped whole.
    if (key.isNotEmpty() && t.classedAsDrums)
        key << "w";
    // Added after the drum mark, which needs a key that is not empty by then: a drum file with a
    // transposition of 3 and nothing else gets "t3", without a "w".
    if (t.transposition != 0)
        key << "t" << t.transposition;
    return key;
}

ThumbnailRequestManager::JobToken ThumbnailRequestManager::requestThumbnail (
    int fileId, const juce::String& filePath, const juce::String& fileVersion, int width, int height,
    const OutputTransforms::Settings& transforms, Callback callback)
{
    JobToken token;
    const juce::ScopedLock sl (state->lock);
    if (state->generator == nullptr)
    {
        LogManager::info ("ThumbnailRequestManager: ERROR - No ThumbnailGenerator set!");
        return token;
    }

    // The rounded size is also the size drawn, so the picture can be smaller or larger than asked:
    // 124 becomes 100 and 125 becomes 150.
    const ThumbnailCacheKey key{fileId, filePath, fileVersion, roundSize (width), roundSize (height), transformsKey (transforms)};

    const auto cached = state->cache.find (key);
    if (cached != state->cache.end())
    {
        // A hit makes the entry the youngest again, which keeps it from the eviction in deliver
        // for longer.
        cached->second.lastAccess = juce::Time::currentTimeMillis();
        token.id = -1;
        // Posted rather than called directly, so the caller has its token before the callback
        // runs. This answer never enters pendingJobs; the token's flag alone can hold it back.
        juce::MessageManager::callAsync ([flag = token.cancelled, image = cached->second.image, callback] {
            if (! flag->load())
                callback (image);
        });
        return token;
    }

    token.id = nextJobId++;
    // Filed before the pool hears of it, because render returns at once when it finds no entry for
    // its id. Equal requests are not merged: each miss renders, and the later delivery replaces
    // the cache entry.
    state->pendingJobs[token.id] = PendingJob{token.cancelled, std::move (callback), key, transforms, filePath};
    pool->addJob ([s = state, id = token.id] { render (s, id); });
    return token;
}

void ThumbnailRequestManager::render (std::shared_ptr<State> state, int jobId)
{
    PendingJob job;
    ThumbnailGenerator* generator = nullptr;
    SqliteDatabase* database = nullptr;
    {
        const juce::ScopedLock sl (state->lock);
        const auto found = state->pendingJobs.find (jobId);
        if (found == state->pendingJobs.end())
            return;
        if (found->second.cancelled->load())
        {
            state->pendingJobs.erase (found);
            return;
        }
        // Copied, not moved: deliver still needs the entry in the map for its callback.
        job = found->second;
        // Both pointers are used after the lock is released, so their objects must live until
        // stopAllJobs has returned; setting another pointer does not reach a render under way.
        generator = state->generator;
        database = state->database;
    }

    // A cancelled job posts no delivery, so its entry is removed here; otherwise getNumPendingJobs
    // would go on counting it.
    const auto dropJob = [&] {
        const juce::ScopedLock sl (state->lock);
        state->pendingJobs.erase (jobId);
    };

    juce::MidiFile midi;
    if (! juce::File::isAbsolutePath (job.filePath) || ! loadMidiFileRobust (juce::File (job.filePath), midi))
    {
        // A null picture, so a canvas never goes on showing the file selected before.
        juce::MessageManager::callAsync ([state, jobId] { deliver (state, jobId, {}); });
        return;
    }

    // Without a record or with a duration of 0 the file stays unpadded. A recorded tempo below 1
    // counts as 120.
    if (database != nullptr)
        if (auto record = database->getFileByPath (job.filePath); record != nullptr && record->duration > 0.0)
            midi = padMidiToBarBoundary (midi, record->duration, record->tempo < 1 ? 120 : record->tempo);

    const auto& key = job.key;
    juce::Image image;
    if (key.transforms.isNotEmpty())
    {
        auto settings = job.transforms;
        // Chord fit and key shift leave a drum loop on another channel alone, as playback does.
        if (database != nullptr)
            settings.classedAsDrums = OutputTransforms::classedAsDrums (*database, job.filePath);
        image = generator->generateTransformed (midi, key.width, key.height, settings);
    }
    else
        image = generator->generateImageFromMidiData (midi, key.width, key.height);

    // Looked at again because drawing takes time; deliver looks once more, for a cancel that comes
    // while the result waits for the message thread.
    if (job.cancelled->load())
    {
        dropJob();
        return;
    }

    juce::MessageManager::callAsync ([state, jobId, image] { deliver (state, jobId, image); });
}

// The entry leaves the map under the lock, but the callback runs after it is released, so a slow
// callback holds up no render.
void ThumbnailRequestManager::deliver (std::shared_ptr<State> state, int jobId, const juce::Image& image)
{
    if (state->destroyed)
        return;

    PendingJob job;
    {
        const juce::ScopedLock sl (state->lock);
        const auto found = state->pendingJobs.find (jobId);
        if (found == state->pendingJobs.end())
            return;
        job = std::move (found->second);
        state->pendingJobs.erase (found);
        if (job.cancelled->load())
            return;

        // A null picture reaches the callback but not the cache, so an unreadable file is tried
        // anew at the next request.
        if (image.isValid())
        {
            // Four bytes a pixel: 300 by 100 counts as 120000, and 873 such pictures fit. The cast
            // comes first so that the product is worked out in 64 bits.
            const auto bytes = (juce::int64) image.getWidth() * image.getHeight() * 4;
            if (const auto old = state->cache.find (job.key); old != state->cache.end())
            {
                state->cacheBytes -= old->second.bytes;
                state->cache.erase (old);
            }
            state->cacheBytes += bytes;
            // The new bytes are counted already but the entry is not yet in the map, so it cannot
            // evict itself. A picture larger than the whole limit empties the cache, ends the loop
            // there and is stored all the same.
            while (state->cacheBytes > maxCacheBytes && ! state->cache.empty())
            {
                auto oldest = state->cache.begin();
                for (auto it = state->cache.begin(); it != state->cache.end(); ++it)
                    if (it->second.lastAccess < oldest->second.lastAccess)
                        oldest = it;
                state->cacheBytes -= oldest->second.bytes;
                state->cache.erase (oldest);
            }
            state->cache[job.key] = CacheEntry{image, juce::Time::currentTimeMillis(), bytes};
        }
    }
    job.callback (image);
}

int ThumbnailRequestManager::getNumThreads() const
{
    return pool->getNumThreads();
}

// Counts jobs waiting, rendering and awaiting delivery; a cancelled one counts until render or
// deliver comes across it.
int ThumbnailRequestManager::getNumPendingJobs() const
{
    const juce::ScopedLock sl (state->lock);
    return (int) state->pendingJobs.size();
}

int ThumbnailRequestManager::getNumCachedImages() const
{
    const juce::ScopedLock sl (state->lock);
    return (int) state->cache.size();
}

juce::int64 ThumbnailRequestManager::getCacheBytes() const
{
    const juce::ScopedLock sl (state->lock);
    return state->cacheBytes;
}
