/*
 * Keeps the table's thumbnails and playback marks current by joining the thumbnail store,
 * generator service, memory cache, viewport tracker, playback engine and progress coordinator.
 * Pictures reach the cache from stored PNGs, read by a worker job or after a finished generation,
 * and cache events then post a repaint. Playback events write the playing file's identity,
 * progress and loop region under progressLock, and table cells read them back by id or by path.
 * Repaints run on the message thread, and queued work checks a shared flag so that it does not
 * touch a destroyed integrator. initialize must succeed before viewport changes and cache events
 * have an effect.
 */
#include "thumbnails/ThumbnailIntegrator.h"

#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "playback/AudioOutputManager.h"
#include "thumbnails/ThumbnailPng.h"

namespace
{
// The playback marks of the table are read for every visible cell on every repaint.
float lookUp (const std::map<int, float>& table, int key)
{
    // Absence is -1 because 0 is a real progress, the very start of the file; callers test for >=
    // 0.
    const auto found = table.find (key);
    return found == table.end() ? -1.0f : found->second;
}
} // namespace

// The tracker receives the service's raw pointer, so the service has to be constructed first and
// stay alive as long as the tracker uses it.
ThumbnailIntegrator::ThumbnailIntegrator()
    : thumbnailManager (std::make_unique<ThumbnailManager>()),
      thumbnailService (std::make_unique<ThumbnailService> (2)),
      viewportTracker (std::make_unique<ViewportTracker> (thumbnailService.get())),
      thumbnailCache (std::make_unique<ThumbnailCache>()),
      diskLoads (std::make_unique<WorkerPool> (2))
{
    thumbnailCache->addListener (this);
    thumbnailService->addListener (this);
    viewportTracker->addListener (this);
}

// The engine, coordinator and on-demand manager are plain pointers that get called here, so each
// must still be alive at this point or have been detached earlier by passing null to its setter.
ThumbnailIntegrator::~ThumbnailIntegrator()
{
    // Set before anything is torn down: disk-load jobs and posted message-thread callbacks hold
    // their own reference to this flag and return when they see it, even after the object is gone.
    destroyed->store (true);
    diskLoads->removeAllJobs (true, -1);
    if (playbackEngine != nullptr)
        playbackEngine->removePlaybackListener (this);
    playbackEngine = nullptr;
    if (progressCoordinator != nullptr)
        progressCoordinator->removeListener (this);
    progressCoordinator = nullptr;
    searchTable = nullptr;
    // Listening ends before the shutdown, so that the service no longer reports to a
    // half-dismantled object.
    thumbnailService->removeListener (this);
    thumbnailService->shutdown();
    thumbnailCache->removeListener (this);
    thumbnailCache->clear();
    viewportTracker->removeListener (this);
    if (onDemandManager != nullptr)
        onDemandManager->removeListener (this);
    initialized = false;
}

bool ThumbnailIntegrator::initialize()
{
    // One return serves two cases: true when already initialized, false when the manager has just
    // failed to initialize.
    if (initialized || ! thumbnailManager->initialize())
        return initialized;
    if (! thumbnailService->initialize())
        return false;

    // The settings go out before the flag is raised, so settings given before initialization take
    // effect here.
    applySettings();
    initialized = true;
    return true;
}

void ThumbnailIntegrator::setSettings (const Settings& newSettings)
{
    // Before initialization the values are only stored; afterwards they reach the cache and the
    // tracker at once.
    settings = newSettings;
    if (initialized)
        applySettings();
}

void ThumbnailIntegrator::applySettings()
{
    ThumbnailCache::Config config;
    config.maxEntries = settings.maxCacheEntries;
    config.maxMemoryMB = settings.maxCacheMemoryMB;
    // Entries age out after 1800 seconds, which is half an hour.
    config.maxAgeSeconds = 1800.0;
    // The same switch goes to the cache and to the tracker below, so both agree on whether
    // prefetching is on.
    config.enablePrefetch = settings.prefetchEnabled;
    config.enableStatistics = true;
    thumbnailCache->setConfig (config);

    ViewportTracker::Config tracking;
    tracking.prefetchRows = settings.prefetchRows;
    tracking.debounceMs = 150;
    tracking.visiblePriority = 100;
    tracking.prefetchPriority = 75;
    tracking.lowPriority = 25;
    tracking.prefetchEnabled = settings.prefetchEnabled;
    viewportTracker->setConfig (tracking);
}

void ThumbnailIntegrator::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ThumbnailIntegrator::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void ThumbnailIntegrator::postRepaint()
{
    // The lambda captures a bare this, so the flag captured by value beside it is the only thing
    // it may read until it knows that the object still exists.
    juce::MessageManager::callAsync ([this, gone = destroyed] {
        if (gone->load())
            return;
        if (searchTable != nullptr)
            searchTable->repaintThumbnailTable();
        if (onRepaintNeeded)
            onRepaintNeeded();
    });
}

void ThumbnailIntegrator::repaintTable()
{
    // Off the message thread the repaint is queued; on it the table is repainted before this call
    // returns.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        postRepaint();
        return;
    }
    if (searchTable != nullptr)
        searchTable->repaintThumbnailTable();
    if (onRepaintNeeded)
        onRepaintNeeded();
}

void ThumbnailIntegrator::requestAsyncDiskLoad (int fileId, const juce::File& png, const juce::String& drawnFrom)
{
    {
        const std::lock_guard<std::recursive_mutex> guard (pendingLoadsLock);
        // insert reports false for an id already pending, so repeated requests from a cell being
        // repainted start a single load.
        if (! pendingDiskLoads.insert (fileId).second)
            return;
    }

    diskLoads->addJob ([this, alive = destroyed, fileId, png, drawnFrom] {
        if (alive->load())
            return;
        const auto stored = ThumbnailPng::readStored (png);
        // Checked again because reading the PNG takes time and destruction may have begun
        // meanwhile.
        if (alive->load())
            return;
        // Drawn meanwhile from another file that had the id: not this row's picture.
        if (stored.image.isValid() && stored.drawnFrom == drawnFrom)
            thumbnailCache->put (fileId, stored.image, stored.drawnFrom);

        // The id stays pending until the message thread handles this, after the picture is in the
        // cache; erased earlier, a repaint in between could start a second load. A failed or
        // mismatched read also arrives here, so the id does not remain pending.
        juce::MessageManager::callAsync ([this, alive, fileId] {
            if (alive->load())
                return;
            {
                const std::lock_guard<std::recursive_mutex> guard (pendingLoadsLock);
                pendingDiskLoads.erase (fileId);
            }
            if (searchTable != nullptr)
                searchTable->repaintThumbnailTable();
            if (onRepaintNeeded)
                onRepaintNeeded();
        });
    });
}

bool ThumbnailIntegrator::isDiskLoadPending (int fileId) const
{
    const std::lock_guard<std::recursive_mutex> guard (pendingLoadsLock);
    return pendingDiskLoads.count (fileId) > 0;
}

void ThumbnailIntegrator::clearAllThumbnails()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Clears closer together than 100 ms collapse into the first. After one at 1000 ms, a call at
    // 1060 is dropped without moving the mark, and a call at 1100 goes through.
    if (now - lastClearMs < 100.0)
        return;
    lastClearMs = now;

    clearing = true;
    clearedSinceGeneration = true;
    // Only the memory cache is emptied; the stored PNGs stay on disk and can be loaded back.
    thumbnailCache->clear();
    postRepaint();
    clearing = false;
}

void ThumbnailIntegrator::forgetThumbnails (const std::vector<int>& fileIds)
{
    if (fileIds.empty())
        return;

    for (const int fileId : fileIds)
    {
        // The stored image goes first: a cell asking meanwhile finds none to load back.
        if (initialized)
            thumbnailManager->getThumbnailFile (fileId).deleteFile();
        // The on-demand manager gives its own file location for the id, so the picture is deleted
        // there as well.
        if (onDemandManager != nullptr)
            onDemandManager->getThumbnailFile (fileId).deleteFile();
        thumbnailCache->forget (fileId);
    }

    // One repaint after the loop covers the whole batch.
    repaintTable();
}

bool ThumbnailIntegrator::deleteStoredThumbnails()
{
    clearing = true;
    clearedSinceGeneration = true;
    for (const auto& folder : {ThumbnailManager::getDefaultVersionFolder(), ThumbnailManager::getDefaultTempFolder()})
        if (folder.exists())
            folder.deleteRecursively();

    // The folders are created again at once so that later generations have somewhere to write.
    // This result is what the caller gets; the cache is cleared whichever way it turns out.
    const bool recreated = thumbnailManager->createDirectoryStructure();
    thumbnailCache->clear();
    postRepaint();
    clearing = false;
    return recreated;
}

//==============================================================================
void ThumbnailIntegrator::thumbnailCached (int, long long)
{
    // Posted, not painted directly, because the cache can be filled from a disk-load worker.
    if (initialized)
        postRepaint();
}

void ThumbnailIntegrator::cacheCleared (int)
{
    if (initialized)
        postRepaint();
}

void ThumbnailIntegrator::thumbnailGenerationStarted (int fileId)
{
    listeners.call ([&] (Listener& l) { l.thumbnailGenerationStarted (fileId); });
}

void ThumbnailIntegrator::thumbnailGenerationCompleted (int fileId, bool success, double seconds)
{
    if (success)
    {
        clearedSinceGeneration = false;
        // The service reports only an id, so the picture is read back from its PNG, together with
        // the source path stored in it. An unreadable image is not cached, though listeners still
        // hear of the completion.
        const auto png = thumbnailManager->getThumbnailFile (fileId);
        if (png.existsAsFile())
            if (const auto stored = ThumbnailPng::readStored (png); stored.image.isValid())
                thumbnailCache->put (fileId, stored.image, stored.drawnFrom);
    }

    {
        const std::lock_guard<std::recursive_mutex> guard (statsLock);
        ++statistics.completedGenerations;
        // A moving average in which the newest run weighs a tenth: with an average of 2.0 s, a run
        // of 4.0 s gives 0.4 + 1.8 = 2.2 s. Failed runs count too.
        statistics.averageGenerationSeconds = 0.1 * seconds + 0.9 * statistics.averageGenerationSeconds;
    }

    listeners.call ([&] (Listener& l) { l.thumbnailGenerationCompleted (fileId, success); });
}

void ThumbnailIntegrator::thumbnailGenerationProgress (int processed, int requested, int)
{
    if (onGenerationProgress)
        onGenerationProgress (processed, requested, processed < requested);
}

void ThumbnailIntegrator::viewportChanged (int first, int last, int)
{
    firstVisibleRow = first;
    lastVisibleRow = last;
    requestThumbnailsForViewport();
}

void ThumbnailIntegrator::thumbnailCompleted (int, bool success)
{
    if (success && initialized)
        repaintTable();
}

//==============================================================================
void ThumbnailIntegrator::setPlaybackEngine (PlaybackEngine* engine)
{
    // The old engine is left before the new one is joined, so events come from one engine at a
    // time. Null simply detaches.
    if (playbackEngine != nullptr)
        playbackEngine->removePlaybackListener (this);
    playbackEngine = engine;
    if (playbackEngine != nullptr)
        playbackEngine->addPlaybackListener (this);
}

void ThumbnailIntegrator::setProgressCoordinator (ProgressCoordinator* coordinator)
{
    if (progressCoordinator != nullptr)
        progressCoordinator->removeListener (this);
    progressCoordinator = coordinator;
    if (progressCoordinator != nullptr)
    {
        progressCoordinator->addListener (this);
        LogManager::debug ("[THUMBNAIL_INTEGRATOR] Connected to ProgressCoordinator");
    }
}

void ThumbnailIntegrator::setOnDemandManager (OnDemandThumbnailManager* manager)
{
    if (onDemandManager != nullptr && onDemandManager != manager)
        onDemandManager->removeListener (this);
    onDemandManager = manager;
    if (onDemandManager != nullptr)
        onDemandManager->addListener (this);
}

void ThumbnailIntegrator::setSearchTable (ThumbnailTableHost* table)
{
    searchTable = table;
}

void ThumbnailIntegrator::setRowKeys (std::vector<int> keys)
{
    // The number of keys serves as the table's row total in onTableResized; setting them requests
    // no thumbnails by itself.
    rowKeys = std::move (keys);
}

//==============================================================================
void ThumbnailIntegrator::onTableResized()
{
    if (! initialized || searchTable == nullptr)
        return;

    const int first = searchTable->getFirstVisibleRow();
    const int last = searchTable->getLastVisibleRow();
    const int total = (int) rowKeys.size();
    // The total is compared as well, since a filter can shrink the table from 500 rows to 40 while
    // rows 0 to 20 stay in view with different files.
    if (first == firstVisibleRow && last == lastVisibleRow && total == visibleRowTotal)
        return;

    {
        const std::lock_guard<std::recursive_mutex> guard (statsLock);
        statistics.lastViewportChangeMs = juce::Time::currentTimeMillis();
    }
    // Stored before the tracker is told, so that a repeated call with the same rows returns early.
    firstVisibleRow = first;
    lastVisibleRow = last;
    visibleRowTotal = total;
    viewportTracker->updateViewport (first, last, total);
    // Requested directly as well, without waiting for the tracker to report the change.
    requestThumbnailsForViewport();
    listeners.call ([&] (Listener& l) { l.viewportChanged (first, last); });
}

ThumbnailIntegrator::Statistics ThumbnailIntegrator::getStatistics() const
{
    const std::lock_guard<std::recursive_mutex> guard (statsLock);
    return statistics;
}

void ThumbnailIntegrator::updateStatistics (const std::function<void (Statistics&)>& change)
{
    const std::lock_guard<std::recursive_mutex> guard (statsLock);
    // The callback runs with the lock held, so it should be brief. The lock is recursive, so it
    // may call getStatistics on the same thread.
    change (statistics);
}

//==============================================================================
bool ThumbnailIntegrator::isLocalOutput() const
{
    if (playbackEngine == nullptr || playbackEngine->audioOutputManager == nullptr)
        return false;
    const auto mode = playbackEngine->audioOutputManager->getOutputMode();
    return mode == AudioOutputManager::InternalSynth || mode == AudioOutputManager::Drumkit || mode == AudioOutputManager::SystemSynth;
}

void ThumbnailIntegrator::setHeavyWorkSuspended (bool suspended)
{
    if (onHeavyWorkSuspended)
        onHeavyWorkSuspended (suspended);
}

// An id of 0 or more names a library file, -1 means the file is known by its path alone or there
// is none, and -2 marks plug-in playback, which engine starts must not override.
int ThumbnailIntegrator::getCurrentFileId() const
{
    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    return currentFileId;
}

juce::String ThumbnailIntegrator::getCurrentFilePath() const
{
    // Needs no progressLock: writers swap in a new immutable string instead of editing the old
    // one, so a reader gets either the whole old path or the whole new one.
    return *std::atomic_load (&currentFilePath);
}

double ThumbnailIntegrator::getCurrentFileLength() const
{
    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    return currentFileLength;
}

void ThumbnailIntegrator::setCurrentPlayingFile (const juce::String& path)
{
    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        // Callers test for -2 too, but they release the lock in between; testing again under this
        // lock keeps a plug-in file that was set meanwhile.
        if (currentFileId == -2)
            return;
        std::atomic_store (&currentFilePath, std::make_shared<const juce::String> (path));
        currentFileId = -1;
        if (playbackEngine != nullptr)
            currentFileLength = playbackEngine->duration.load();
    }
    // Painted after the lock is released, so the table's repaint does not run while progressLock
    // is held here.
    repaintTable();
}

void ThumbnailIntegrator::setPluginPlayingFile (const juce::String& path, double lengthSeconds)
{
    if (searchTable == nullptr)
        LogManager::debug ("[THUMB_PLUGIN] WARNING - searchTable is null, cannot update display");

    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        std::atomic_store (&currentFilePath, std::make_shared<const juce::String> (path));
        currentFileId = -2;
        // This length is a divisor in positionChanged, so an unknown length becomes 1.0, while
        // pluginFileLength keeps the value as given.
        currentFileLength = lengthSeconds > 0.0 ? lengthSeconds : 1.0;
        pluginFileLength = lengthSeconds;
        progressById.clear();
    }

    if (searchTable == nullptr)
        LogManager::debug ("[THUMB_PLUGIN] WARNING - searchTable is null, cannot repaint!");
    repaintTable();
}

void ThumbnailIntegrator::clearPluginPlayback()
{
    // Does nothing unless a plug-in file is current, so a late call cannot wipe the state of
    // ordinary playback.
    if (getCurrentFileId() != -2)
        return;

    clearProgressById();
    // Turns the id from -2 back to -1, which lets setCurrentPlayingFile work again.
    forgetCurrentFile();
    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        pluginFileLength = 0.0;
    }
    repaintTable();
}

void ThumbnailIntegrator::clearProgressById()
{
    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        progressById.clear();
    }
    repaintTable();
}

void ThumbnailIntegrator::forgetCurrentFile()
{
    // The lock is recursive because playbackStopped calls this while already holding it.
    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    std::atomic_store (&currentFilePath, std::make_shared<const juce::String>());
    currentFileId = -1;
    currentFileLength = 0.0;
}

float ThumbnailIntegrator::getPlaybackProgress (int fileId) const
{
    if (playbackEngine == nullptr)
        return -1.0f;

    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    if (isLocalOutput())
        return lookUp (progressById, fileId);

    // With library file 12 current, a query for 30 gets -1 unless 30 is the key computed from the
    // playing path, under which positionChanged stores the same progress.
    if (currentFileId >= 0 && fileId != currentFileId)
    {
        const auto path = getCurrentFilePath();
        if (path.isEmpty() || fileId != pathKey (path))
            return -1.0f;
    }
    return lookUp (progressById, fileId);
}

float ThumbnailIntegrator::getPlaybackProgressByPath (const juce::String& path) const
{
    if (path.isEmpty())
        return -1.0f;

    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    // The coordinator's value for this exact path comes first; the maps keyed by id are consulted
    // only when it has none.
    if (const auto found = progressByPath.find (path); found != progressByPath.end())
        return found->second;

    if (path != getCurrentFilePath())
        return -1.0f;

    if (isLocalOutput())
    {
        // With no library id (-1 or -2) the progress can only be stored under the path's key.
        const float local = lookUp (progressById, currentFileId < 0 ? pathKey (path) : currentFileId);
        if (local >= 0.0f)
            return local;
    }

    if (const float byKey = lookUp (progressById, pathKey (path)); byKey >= 0.0f)
        return byKey;
    // The path has already matched the playing file, so a lone entry is taken as its progress even
    // when it is stored under another key.
    if (progressById.size() == 1)
        return progressById.begin()->second;
    return -1.0f;
}

// Empty when no region is stored, which is different from a region starting at 0.
std::optional<std::pair<float, float>> ThumbnailIntegrator::getLoopRegionById (int key) const
{
    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    if (const auto found = loopRegionById.find (key); found != loopRegionById.end())
        return found->second;
    return std::nullopt;
}

std::optional<std::pair<float, float>> ThumbnailIntegrator::getLoopRegionByPath (const juce::String& path) const
{
    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    if (const auto found = loopRegionByPath.find (path); found != loopRegionByPath.end())
        return found->second;
    return std::nullopt;
}

//==============================================================================
void ThumbnailIntegrator::fileChanged (int fileId)
{
    // Called before the lock is taken because it also repaints the table.
    clearProgressById();
    const std::lock_guard<std::recursive_mutex> guard (progressLock);
    currentFileId = fileId;
    // 60 seconds stands in for the length when no engine is attached.
    currentFileLength = playbackEngine != nullptr ? playbackEngine->duration.load() : 60.0;
}

void ThumbnailIntegrator::playbackStarted()
{
    if (playbackEngine == nullptr)
        return;

    const auto path = playbackEngine->currentFilePath;
    const double length = playbackEngine->duration.load();

    if (isLocalOutput())
    {
        // Without a path no row can be marked, and without a positive length there is no scale for
        // progress, so the previous state is left alone.
        if (length <= 0.0 || path.isEmpty())
        {
            LogManager::debug ("[LINK_PROGRESS] Invalid file info in playbackStarted - Path: " + path + ", Duration: " + juce::String (length));
            return;
        }
        if (getCurrentFileId() != -2)
            setCurrentPlayingFile (path);

        // Reading an external volume while it streams the playing file makes it stutter.
        if (onDemandManager != nullptr && AppPaths::isExternalVolumePath (path) && ! onDemandPausedForVolume)
        {
            onDemandManager->pause();
            // Remembers that the pause was made here, so that a second start does not pause again
            // and playbackStopped resumes only what this paused.
            onDemandPausedForVolume = true;
            setHeavyWorkSuspended (true);
        }
        return;
    }

    if (length > 0.0 && path.isNotEmpty())
    {
        if (getCurrentFileId() != -2)
            setCurrentPlayingFile (path);
        LogManager::debug ("[PLUGIN_PROGRESS] Set playing file for plugin: " + path);
    }
}

void ThumbnailIntegrator::playbackStopped()
{
    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        progressById.clear();
        // On other outputs the marks stored by path and the current file survive a stop; only the
        // progress by id is dropped.
        if (isLocalOutput())
        {
            progressByPath.clear();
            loopRegionByPath.clear();
            forgetCurrentFile();
        }
    }
    repaintTable();

    if (onDemandPausedForVolume)
    {
        if (onDemandManager != nullptr)
            onDemandManager->resume();
        onDemandPausedForVolume = false;
    }
    // Sent on every stop, even when nothing was suspended, so the receiver has to accept a
    // repeated false.
    setHeavyWorkSuspended (false);
}

void ThumbnailIntegrator::positionChanged (double position, double)
{
    float fraction = 0.0f;
    juce::String path;
    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        // The engine reports seconds on a local output, the plug-ins a fraction of the
        // file. Seconds go to the place on the picture where the file's tempo map puts
        // them (a first second is no fraction either).
        if (currentFileId != -2 && isLocalOutput())
            fraction = (float) playbackEngine->fractionAtPosition (position);
        else if (position >= 0.0 && position <= 1.0)
            fraction = (float) position;
        else if (currentFileLength > 0.0)
            fraction = (float) (position / currentFileLength);
        // Without a local output, 0.25 stays 0.25, and 30 in a file of length 120 also becomes
        // 0.25. A negative position ends at 0, as does one beyond 1 when the length is unknown.
        fraction = juce::jlimit (0.0f, 1.0f, fraction);

        // Emptied first so that only the playing file carries a mark. Its fraction is then stored
        // under both the library id and the path's key, since rows may ask by either.
        progressById.clear();
        if (currentFileId >= 0)
            progressById[currentFileId] = fraction;
        path = getCurrentFilePath();
        if (path.isNotEmpty())
            progressById[pathKey (path)] = fraction;
    }
    // The path was copied under the lock, so the repaint and the listeners run without it. Passing
    // it twice says that the playing row has not changed.
    repaintPlayingRows (path, path);

    if (path.isNotEmpty())
        listeners.call ([&] (Listener& l) { l.thumbnailRendered (pathKey (path), 0.0); });
}

void ThumbnailIntegrator::playbackFinished()
{
    // A plug-in file keeps its id, path and progress here; clearPluginPlayback is what ends that
    // state.
    if (getCurrentFileId() == -2)
    {
        juce::Logger::writeToLog ("ThumbnailIntegrator: Plugin playback finished - keeping state for now");
        return;
    }

    clearProgressById();
    forgetCurrentFile();
}

void ThumbnailIntegrator::progressUpdated (const ProgressCoordinator::ProgressData& data)
{
    juce::String previous;
    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        // The map is cleared before each insertion and so holds at most one entry. Its path is
        // saved because that row must be repainted to lose its mark.
        if (! progressByPath.empty())
            previous = progressByPath.begin()->first;
        progressById.clear();
        progressByPath.clear();
        loopRegionById.clear();
        loopRegionByPath.clear();
        if (data.filePath.isNotEmpty())
        {
            progressByPath[data.filePath] = data.progress;
            // A region is kept only for an enabled loop with an end above 0: 0.25 to 0.5 is
            // stored, while an end of 0 leaves the file without a region.
            if (data.loopEnabled && data.loopEnd > 0.0f)
                loopRegionByPath[data.filePath] = {data.loopStart, data.loopEnd};
        }
    }
    repaintPlayingRows (previous, data.filePath);
}

void ThumbnailIntegrator::repaintPlayingRows (const juce::String& previous, const juce::String& current)
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // From another thread the whole table is repainted later, instead of just the affected
        // rows.
        postRepaint();
        return;
    }
    if (searchTable != nullptr)
    {
        // The old row is repainted only when the file changed, so a steady position update touches
        // one path.
        if (previous.isNotEmpty() && previous != current)
            searchTable->repaintPlaybackRows (previous);
        searchTable->repaintPlaybackRows (current);
    }
    if (onRepaintNeeded)
        onRepaintNeeded();
}

void ThumbnailIntegrator::playbackStateChanged (PlaybackMode mode)
{
    // Only the change to no playback clears marks. The current file and the loop regions are left
    // as they are.
    if (mode != PlaybackMode::None)
        return;
    {
        const std::lock_guard<std::recursive_mutex> guard (progressLock);
        progressById.clear();
        progressByPath.clear();
    }
    repaintTable();
}
