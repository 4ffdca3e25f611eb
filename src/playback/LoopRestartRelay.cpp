/*
 * Registers with the engine for its own lifetime and passes each loop restart on, so engine and
 * coordinator must both outlive it.
 */
#include "LoopRestartRelay.h"

#include "link/ProgressCoordinator.h"

LoopRestartRelay::LoopRestartRelay (PlaybackEngine& e, ProgressCoordinator& p)
    : engine (e), progress (p)
{
    engine.addPlaybackListener (this);
}

LoopRestartRelay::~LoopRestartRelay()
{
    engine.removePlaybackListener (this);
}

void LoopRestartRelay::loopRestarted()
{
    progress.loopRestarted();
}
