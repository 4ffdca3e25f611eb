#pragma once

#include "PlaybackEngine.h"

#include <functional>

/** Tells the play controls that what they show as playing no longer plays locally: the
    engine was stopped by something other than them (a tool window taking it over or
    closing, the end of a file) or a tool window now plays through it. Looked at once
    the message thread is free, so the stop inside a stop-then-play does not count.
    The plug-in output is left alone: the DAW's own stop reaches the controls.
*/
class EngineStopWatcher : private PlaybackEngine::PlaybackListener,
                          private juce::AsyncUpdater
{
public:
    EngineStopWatcher (PlaybackEngine& engine, std::function<void()> onStoppedElsewhere);
    ~EngineStopWatcher() override;

private:
    void playbackStopped() override { triggerAsyncUpdate(); }
    void playbackFinished() override { triggerAsyncUpdate(); }
    void playbackStarted() override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;

    PlaybackEngine& engine;
    std::function<void()> onStoppedElsewhere;

    JUCE_DECLARE_NON_COPYABLE (EngineStopWatcher)
};
