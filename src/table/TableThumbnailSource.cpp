#include "TableThumbnailSource.h"

#include "thumbnails/ThumbnailIntegrator.h"

IntegratorThumbnailSource::IntegratorThumbnailSource (ThumbnailIntegrator& integratorToUse)
    : integrator (integratorToUse)
{
}

bool IntegratorThumbnailSource::isInitialised() const
{
    return integrator.isInitialized();
}

bool IntegratorThumbnailSource::isReady() const
{
    return integrator.isInitialized() && integrator.getSettings().thumbnailsEnabled && ! integrator.isClearing();
}

juce::Image IntegratorThumbnailSource::getCachedImage (int fileId)
{
    return integrator.getCache().get (fileId);
}

void IntegratorThumbnailSource::requestImage (int fileId, const juce::String& midiPath)
{
    const auto stored = integrator.getManager().getThumbnailFile (fileId);

    if (stored.existsAsFile())
        integrator.requestAsyncDiskLoad (fileId, stored);
    else
        integrator.getService().requestThumbnail (fileId, midiPath, cellRequestPriority);
}

float IntegratorThumbnailSource::getPlaybackProgress (int fileId, const juce::String& midiPath)
{
    return progressProvider ? progressProvider (fileId, midiPath) : -1.0f;
}

void IntegratorThumbnailSource::clearAllThumbnails()
{
    integrator.clearAllThumbnails();
}
