/*
 * Links a thumbnail rebuild to the generation service: requests are passed straight on, and while
 * a handler is set this object listens to the service and hands over each finished id with its
 * outcome, on the worker's thread.
 */
#include "thumbnails/ThumbnailServiceRebuildTarget.h"

#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailManager.h"

ThumbnailServiceRebuildTarget::ThumbnailServiceRebuildTarget (ThumbnailIntegrator& owner)
    : integrator (owner),
      service (owner.getService())
{
}

ThumbnailServiceRebuildTarget::~ThumbnailServiceRebuildTarget()
{
    // Also leaves the service's listener list, which would otherwise keep a pointer to a dead
    // object.
    setFinishedHandler (nullptr);
}

juce::File ThumbnailServiceRebuildTarget::getStoreFolder() const
{
    return ThumbnailManager::getStoreRoot();
}

bool ThumbnailServiceRebuildTarget::requestThumbnail (int fileId, const juce::String& filePath, int priority)
{
    return service.isInitialised() && service.requestThumbnail (fileId, filePath, priority);
}

int ThumbnailServiceRebuildTarget::getQueuedCount() const
{
    return (int) service.getQueueSnapshot().size();
}

void ThumbnailServiceRebuildTarget::forgetCachedImages()
{
    integrator.clearAllThumbnails();
}

void ThumbnailServiceRebuildTarget::setFinishedHandler (Finished handler)
{
    const bool wanted = handler != nullptr;
    {
        const std::lock_guard<std::mutex> lock (handlerLock);
        finished = std::move (handler);
    }

    // Listening only while a rebuild runs keeps the service's workers free of it otherwise.
    if (wanted && ! listening)
        service.addListener (this);
    else if (! wanted && listening)
        service.removeListener (this);
    listening = wanted;
}

void ThumbnailServiceRebuildTarget::thumbnailGenerationCompleted (int fileId, bool success, double)
{
    // Workers that finish together call the handler one at a time. The handler must not call
    // setFinishedHandler itself: this mutex is not recursive.
    const std::lock_guard<std::mutex> lock (handlerLock);
    if (finished)
        finished (fileId, success);
}
