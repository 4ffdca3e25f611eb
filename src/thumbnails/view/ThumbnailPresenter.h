#pragma once

#include "config/ConfigurationManager.h"
#include "link/ProgressCoordinator.h"
#include "thumbnails/ThumbnailRequestManager.h"
#include "thumbnails/view/ThumbnailCanvas.h"

/** Connects one canvas to the request manager and to the progress coordinator: shows the
    selected file rendered with the playback transforms that are on, and moves the
    canvas's playback indicator and loop display with the published progress. Message
    thread only.
*/
class ThumbnailPresenter : public ProgressCoordinator::Listener
{
public:
    /** Any of the services may be null; the presenter then does without it. */
    ThumbnailPresenter (ThumbnailCanvas* canvas, ProgressCoordinator* coordinator, ThumbnailRequestManager* requests,
                        ConfigurationManager* configuration);
    ~ThumbnailPresenter() override;

    /** Shows a file (id 0 or an empty path: none) rendered at the given size. A new
        fileVersion (the file saved again) draws it again instead of showing the last picture. */
    void setMidiFile (int fileId, const juce::String& filePath, const juce::String& fileVersion, int width, int height);

    int getFileId() const noexcept { return fileId; }
    const ThumbnailRequestManager::JobToken& getLastRequest() const noexcept { return lastRequest; }

    /** The transform fields of a request key (id and sizes left 0): settings that do not
        apply give false, 0 and empty texts. */
    static ThumbnailCacheKey readTransforms (const ConfigurationManager::Configuration* configuration);

    void progressUpdated (const ProgressCoordinator::ProgressData& data) override;
    void playbackStateChanged (PlaybackMode mode) override;

private:
    void cancelRequest();

    ThumbnailCanvas* canvas;
    ProgressCoordinator* coordinator;
    ThumbnailRequestManager* requests;
    ConfigurationManager* configuration;
    int fileId = 0;
    juce::String filePath;
    ThumbnailRequestManager::JobToken lastRequest;
    // Image callbacks may arrive after the presenter is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
