/*
 * Turns the engine's start, stop and finish notices into one later check on the message thread,
 * which calls back in local audio mode if the engine is then stopped or in modal playback.
 */
#include "EngineStopWatcher.h"

EngineStopWatcher::EngineStopWatcher (PlaybackEngine& e, std::function<void()> stopped)
    : engine (e), onStoppedElsewhere (std::move (stopped))
{
    engine.addPlaybackListener (this);
}

EngineStopWatcher::~EngineStopWatcher()
{
    cancelPendingUpdate();
    engine.removePlaybackListener (this);
}

void EngineStopWatcher::handleAsyncUpdate()
{
    if (! engine.isLocalAudioMode())
        return;

    if (engine.getPlayState() == PlaybackEngine::Stopped || engine.isInModalPlayback())
        if (onStoppedElsewhere)
            onStoppedElsewhere();
}
