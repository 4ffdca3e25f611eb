#include "BarGrid.h"

#include <cmath>

namespace
{
// Positions this close count as one; hosts give bar starts exactly, or far off.
constexpr double tolerance = 0.001;
} // namespace

void BarGrid::follow (double ppq, double barBeats, std::optional<double> hostBarStart, double blockBeats) noexcept
{
    if (! std::isfinite (ppq) || ! (barBeats > 0.0))
        return;

    if (! started)
    {
        started = true;
        anchor = 0.0;
        bar = barBeats;
    }
    else if (std::abs (barBeats - bar) > 1.0e-9)
    {
        // A meter changes on a bar line: where the old bars reach the position, when the
        // host went on from the last block; after a jump, the timeline's start.
        const bool wentOn = ppq >= lastPpq - tolerance && ppq <= lastEnd + 2.0 * std::abs (blockBeats) + tolerance;
        anchor = wentOn ? lineAtOrBefore (ppq + tolerance) : 0.0;
        bar = barBeats;
        offGridStart.reset();
    }

    if (hostBarStart.has_value() && std::isfinite (*hostBarStart))
    {
        const double start = *hostBarStart;
        const bool inItsBar = start <= ppq + tolerance && ppq - start < bar - tolerance;
        if (inItsBar && onALine (start))
        {
            anchor = start;
            offGridStart.reset();
        }
        else if (inItsBar && offGridStart.has_value() && std::abs (start - *offGridStart - bar) <= tolerance)
        {
            anchor = start;
            offGridStart.reset();
        }
        else if (inItsBar && ! (offGridStart.has_value() && std::abs (start - *offGridStart) <= tolerance))
        {
            offGridStart = start;
        }
    }

    lastPpq = ppq;
    lastEnd = ppq + std::abs (blockBeats);
}

bool BarGrid::onALine (double ppq) const noexcept
{
    const double into = std::fmod (ppq - anchor, bar);
    const double r = into < 0.0 ? into + bar : into;
    return r <= tolerance || bar - r <= tolerance;
}

double BarGrid::lineAtOrBefore (double ppq) const noexcept
{
    return anchor + std::floor ((ppq - anchor) / bar + 1.0e-9) * bar;
}

double BarGrid::lineAtOrAfter (double ppq) const noexcept
{
    return anchor + std::ceil ((ppq - anchor) / bar - 1.0e-9) * bar;
}
