#pragma once

#include "PlaybackEngine.h"

class ProgressCoordinator;

/** Tells the progress coordinator of the engine's loop restarts, so a local output's
    progress starts over at each wrap. The coordinator sits below the engine and cannot
    listen to it itself; the main window owns one relay for as long as both exist.
*/
class LoopRestartRelay : private PlaybackEngine::PlaybackListener
{
public:
    LoopRestartRelay (PlaybackEngine& engine, ProgressCoordinator& progress);
    ~LoopRestartRelay() override;

private:
    void loopRestarted() override;

    PlaybackEngine& engine;
    ProgressCoordinator& progress;

    JUCE_DECLARE_NON_COPYABLE (LoopRestartRelay)
};
