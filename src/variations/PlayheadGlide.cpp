/*
 * Keeps two positions, the latest report and the one displayed; tick() narrows the gap between
 * them, while a jump sets both.
 */
#include "PlayheadGlide.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double jumpBack = 0.03, settledWithin = 0.0005, stepShare = 0.2;

double clamped (double position)
{
    return std::clamp (position, 0.0, 1.0);
}
} // namespace

bool PlayheadGlide::report (double position)
{
    latest = clamped (position);
    if (! started || latest < displayed - jumpBack)
    {
        jumpTo (latest);
        return true;
    }
    return false;
}

bool PlayheadGlide::tick()
{
    if (isSettled())
    {
        displayed = latest;
        return false;
    }
    // From 0.50 towards 0.60 the ticks show 0.52, then 0.536. The shrinking steps alone would
    // trail on, so isSettled() ends the glide.
    displayed += stepShare * (latest - displayed);
    return true;
}

void PlayheadGlide::jumpTo (double position)
{
    latest = displayed = clamped (position);
    started = true;
}

void PlayheadGlide::reset()
{
    latest = displayed = 0.0;
    started = false;
}

bool PlayheadGlide::isSettled() const noexcept
{
    return std::abs (latest - displayed) < settledWithin;
}
