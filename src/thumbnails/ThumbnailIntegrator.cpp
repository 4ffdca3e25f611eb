#include "thumbnails/ThumbnailIntegrator.h"

ThumbnailIntegrator::ThumbnailIntegrator()
    : thumbnailManager (std::make_unique<ThumbnailManager>()),
      thumbnailService (std::make_unique<ThumbnailService> (2)),
      thumbnailCache (std::make_unique<ThumbnailCache>()),
      diskLoads (std::make_unique<juce::ThreadPool> (2))
{
    thumbnailCache->addListener (this);
    thumbnailService->addListener (this);
}

ThumbnailIntegrator::~ThumbnailIntegrator()
{
    destroyed->store (true);
    diskLoads->removeAllJobs (true, 5000);
    thumbnailService->removeListener (this);
    thumbnailService->shutdown();
    thumbnailCache->removeListener (this);
    thumbnailCache->clear();
}

bool ThumbnailIntegrator::initialize()
{
    if (initialized || ! thumbnailManager->initialize())
        return initialized;
    if (! thumbnailService->initialize())
        return false;

    applySettings();
    initialized = true;
    return true;
}

void ThumbnailIntegrator::setSettings (const Settings& newSettings)
{
    settings = newSettings;
    if (initialized)
        applySettings();
}

void ThumbnailIntegrator::applySettings()
{
    ThumbnailCache::Config config;
    config.maxEntries = settings.maxCacheEntries;
    config.maxMemoryMB = settings.maxCacheMemoryMB;
    config.maxAgeSeconds = 1800.0;
    config.enablePrefetch = settings.prefetchEnabled;
    config.enableStatistics = true;
    thumbnailCache->setConfig (config);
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
    juce::MessageManager::callAsync ([this, alive = destroyed] {
        if (! alive->load() && onRepaintNeeded)
            onRepaintNeeded();
    });
}

void ThumbnailIntegrator::requestAsyncDiskLoad (int fileId, const juce::File& png)
{
    {
        const std::lock_guard<std::recursive_mutex> guard (pendingLoadsLock);
        if (! pendingDiskLoads.insert (fileId).second)
            return;
    }

    diskLoads->addJob ([this, alive = destroyed, fileId, png] {
        if (alive->load())
            return;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        if (alive->load())
            return;
        if (image.isValid())
            thumbnailCache->put (fileId, image);

        juce::MessageManager::callAsync ([this, alive, fileId] {
            if (alive->load())
                return;
            {
                const std::lock_guard<std::recursive_mutex> guard (pendingLoadsLock);
                pendingDiskLoads.erase (fileId);
            }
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
    if (now - lastClearMs < 100.0)
        return;
    lastClearMs = now;

    clearing = true;
    clearedSinceGeneration = true;
    thumbnailCache->clear();
    postRepaint();
    clearing = false;
}

bool ThumbnailIntegrator::deleteStoredThumbnails()
{
    clearing = true;
    clearedSinceGeneration = true;
    for (const auto& folder : {ThumbnailManager::getDefaultVersionFolder(), ThumbnailManager::getDefaultTempFolder()})
        if (folder.exists())
            folder.deleteRecursively();

    const bool recreated = thumbnailManager->createDirectoryStructure();
    thumbnailCache->clear();
    postRepaint();
    clearing = false;
    return recreated;
}

//==============================================================================
void ThumbnailIntegrator::thumbnailCached (int, long long)
{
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
        const auto png = thumbnailManager->getThumbnailFile (fileId);
        if (png.existsAsFile())
            if (const auto image = juce::ImageFileFormat::loadFrom (png); image.isValid())
                thumbnailCache->put (fileId, image);
    }

    {
        const std::lock_guard<std::mutex> guard (statsLock);
        ++completedGenerations;
        averageGenerationSeconds = 0.1 * seconds + 0.9 * averageGenerationSeconds;
    }

    listeners.call ([&] (Listener& l) { l.thumbnailGenerationCompleted (fileId, success); });
}

void ThumbnailIntegrator::thumbnailGenerationProgress (int processed, int requested, int)
{
    if (onGenerationProgress)
        onGenerationProgress (processed, requested, processed < requested);
}
