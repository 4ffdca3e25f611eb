#pragma once

#include "link/ProgressCoordinator.h"
#include "thumbnails/ThumbnailRequestManager.h"
#include "thumbnails/view/ThumbnailCanvas.h"

/** Connects one canvas to the request manager and to the progress coordinator: shows the
    selected file rendered with the transform settings its owner gives, and moves the
    canvas's playback indicator and loop display with the published progress. Message
    thread only.
*/
class ThumbnailPresenter : public ProgressCoordinator::Listener
{
public:
    /** Any of the services may be null; the presenter then does without it. */
    ThumbnailPresenter (ThumbnailCanvas* canvas, ProgressCoordinator* coordinator, ThumbnailRequestManager* requests);
    ~ThumbnailPresenter() override;

    /** Shows a file (id 0 or an empty path: none) rendered at the given size with the notes
        the transforms give it. A new fileVersion (the file saved again) or other transforms
        draw it again instead of showing the last picture. */
    void setMidiFile (int fileId, const juce::String& filePath, const juce::String& fileVersion, int width, int height,
                      const OutputTransforms::Settings& transforms = {});

    int getFileId() const noexcept { return fileId; }
    const ThumbnailRequestManager::JobToken& getLastRequest() const noexcept { return lastRequest; }

    void progressUpdated (const ProgressCoordinator::ProgressData& data) override;
    void playbackStateChanged (PlaybackMode mode) override;

private:
    void cancelRequest();

    ThumbnailCanvas* canvas;
    ProgressCoordinator* coordinator;
    ThumbnailRequestManager* requests;
    int fileId = 0;
    juce::String filePath;
    ThumbnailRequestManager::JobToken lastRequest;
    // Image callbacks may arrive after the presenter is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
