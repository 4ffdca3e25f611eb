#pragma once

#include "library/lists/ThumbnailRebuildTarget.h"
#include "thumbnails/ThumbnailService.h"

#include <mutex>

class ThumbnailIntegrator;

/** The thumbnail rebuild's view of the generation service: requests go to the
    service's queue and every finished request is handed to the rebuild.
*/
class ThumbnailServiceRebuildTarget : public ThumbnailRebuildTarget,
                                      private ThumbnailService::Listener
{
public:
    /** The integrator (and its service) must outlive this object. */
    explicit ThumbnailServiceRebuildTarget (ThumbnailIntegrator& integrator);
    ~ThumbnailServiceRebuildTarget() override;

    juce::File getStoreFolder() const override;
    bool requestThumbnail (int fileId, const juce::String& filePath, int priority) override;
    int getQueuedCount() const override;
    void forgetCachedImages() override;
    void setFinishedHandler (Finished handler) override;

private:
    void thumbnailGenerationCompleted (int fileId, bool success, double seconds) override;

    ThumbnailIntegrator& integrator;
    ThumbnailService& service;
    std::mutex handlerLock; // held while the handler runs, so removing it waits for a call under way
    Finished finished;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE (ThumbnailServiceRebuildTarget)
};
