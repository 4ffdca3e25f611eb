/*
 * Turns sparse position reports into a moving fraction of the file: report() sets the target, and
 * repeated step() calls draw the displayed value towards it.
 */
#include "SplitterPlayhead.h"

#include <algorithm>
#include <cmath>

void SplitterPlayhead::begin (bool route, double startFraction)
{
    pluginRoute = route;
    targetProgress = displayedProgress = std::clamp (startFraction, 0.0, 1.0);
    valid = startFraction > 0.0;
}

void SplitterPlayhead::reset()
{
    valid = false;
    targetProgress = displayedProgress = 0.0;
}

SplitterPlayhead::Response SplitterPlayhead::report (double position, double durationSeconds)
{
    double fraction = 0.0;
    if (pluginRoute)
        fraction = position;
    else if (durationSeconds > 0.0)
        fraction = position / durationSeconds;
    targetProgress = std::isfinite (fraction) ? std::clamp (fraction, 0.0, 1.0) : 0.0;

    // The first report, or one more than 0.03 behind the display, shows at once: from 0.50 a
    // report of 0.46 jumps, while 0.48 eases back.
    if (! valid || targetProgress < displayedProgress - 0.03)
    {
        valid = true;
        displayedProgress = targetProgress;
        return Response::shown;
    }
    return Response::smoothing;
}

bool SplitterPlayhead::step()
{
    if (std::abs (targetProgress - displayedProgress) < 0.0005)
    {
        displayedProgress = targetProgress;
        return false;
    }
    displayedProgress += (targetProgress - displayedProgress) * 0.2;
    return true;
}
