/*
 * Feeds one canvas from two sources: thumbnails requested for the current file, and progress
 * published by the coordinator. Setting a file cancels the previous request, stores the new id and
 * path, then shows a placeholder or requests an image that is delivered to a callback. The stored
 * file id links the two paths, because both late images and progress reports are compared with it
 * before they may affect the canvas.
 */
#include "thumbnails/view/ThumbnailPresenter.h"

#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "platform/FileNameBytes.h"

ThumbnailPresenter::ThumbnailPresenter (ThumbnailCanvas* canvasToUse, ProgressCoordinator* coordinatorToUse,
                                        ThumbnailRequestManager* requestsToUse)
    : canvas (canvasToUse), coordinator (coordinatorToUse), requests (requestsToUse)
{
    if (coordinator != nullptr)
    {
        coordinator->addListener (this);
        LogManager::info ("ThumbnailPresenter: Registered as ProgressCoordinator listener");
    }
}

// The shared flag goes false first, so a callback that still holds a copy of it returns before it
// touches any member.
ThumbnailPresenter::~ThumbnailPresenter()
{
    *alive = false;
    if (coordinator != nullptr)
        coordinator->removeListener (this);
    cancelRequest();
}

void ThumbnailPresenter::cancelRequest()
{
    // The flag is shared with the issued job, so setting it here is visible there. A default token
    // has no flag, which makes this harmless before the first request and when repeated.
    if (lastRequest.cancelled != nullptr && ! lastRequest.cancelled->load())
        lastRequest.cancelled->store (true);
    lastRequest.id = 0;
}

void ThumbnailPresenter::setMidiFile (int newFileId, const juce::String& newPath, const juce::String& fileVersion,
                                      int width, int height, const OutputTransforms::Settings& transforms)
{
    cancelRequest();
    fileId = newFileId;
    filePath = newPath;

    if (fileId == 0 || filePath.isEmpty())
    {
        if (canvas != nullptr)
        {
            canvas->setImage ({});
            canvas->setPlaceholderText ("No file selected");
            canvas->setPlaybackProgress (0.0f);
            canvas->setProgressMode (ThumbnailCanvas::ProgressMode::None);
            canvas->setLoopRegion (0.0f, 1.0f, false);
        }
        return;
    }

    // Another drive's file at the row's path is not drawn for the row.
    if (AwayPlaces::holds (filePath))
    {
        // The file id stays set although nothing is requested, so progress for this file still
        // reaches the canvas.
        if (canvas != nullptr)
        {
            canvas->setImage ({});
            canvas->setPlaceholderText ("File offline");
            canvas->repaint();
        }
        return;
    }

    if (coordinator != nullptr && canvas != nullptr)
    {
        // Takes over a loop that is already active for this file, without waiting for the next
        // progress report.
        const auto current = coordinator->getCurrentProgress();
        if (current.fileId == fileId && current.loopEnabled)
            canvas->setLoopRegion (current.loopStart, current.loopEnd, true);
    }

    if (requests == nullptr)
        return;

    // Captured by value: fileId may name another file by the time the image arrives.
    const int requestedId = fileId;
    lastRequest = requests->requestThumbnail (
        fileId, filePath, fileVersion, width, height, transforms, [this, stillAlive = alive, requestedId] (const juce::Image& image) {
            // The order matters: stillAlive is the callback's own copy, while fileId and canvas
            // are read through this and may only be touched once the flag has been found true.
            if (! *stillAlive || fileId != requestedId || canvas == nullptr)
                return;
            // A row kept while its folder or drive is away names a file that is not there.
            if (! image.isValid())
                canvas->setPlaceholderText (AwayPlaces::isRowsFile (filePath) ? "No preview" : "File offline");
            // Image comparison checks for the same shared pixel data, not equal pixels. An invalid
            // image differs from a shown one and so clears it.
            if (image != canvas->getImage())
                canvas->setImage (image);
            canvas->repaint();
        });
}

void ThumbnailPresenter::progressUpdated (const ProgressCoordinator::ProgressData& data)
{
    if (canvas == nullptr)
        return;

    // The coordinator reports on whichever file is active, so a report for another file means this
    // one has no mark to show.
    if (data.fileId != fileId)
    {
        canvas->setPlaybackProgress (0.0f);
        canvas->setProgressMode (ThumbnailCanvas::ProgressMode::None);
        return;
    }

    canvas->setPlaybackProgress (juce::jlimit (0.0f, 1.0f, data.progress));
    canvas->setLoopRegion (data.loopStart, data.loopEnd, data.loopEnabled);
    if (data.isPulsating)
    {
        canvas->setProgressMode (ThumbnailCanvas::ProgressMode::Pulse);
        canvas->setPulse (data.pulsatePosition, data.pulsateAlpha);
    }
    else
    {
        canvas->setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    }
    canvas->repaint();
}

void ThumbnailPresenter::playbackStateChanged (PlaybackMode mode)
{
    // Only the stop is handled here; the marks of the other modes come with the progress reports.
    if (mode != PlaybackMode::None || canvas == nullptr)
        return;
    canvas->setPlaybackProgress (0.0f);
    canvas->setProgressMode (ThumbnailCanvas::ProgressMode::None);
}
