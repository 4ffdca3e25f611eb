/*
 * Turns a loop region in beats and a file's raw end tick into the tick range that playback cycles
 * through. applyLoopStateForMidi also writes the cleaned region back into its argument, so the
 * next call starts from those values. The other two functions hold no state and bring a position
 * into a range.
 */
#include "LoopState.h"

#include <algorithm>
#include <cmath>

LoopTicks applyLoopStateForMidi (LoopRegion& region, int q, double rawEndTick)
{
    LoopTicks ticks;
    const double raw = std::max (rawEndTick, 0.0);
    const double rawBeats = q > 0 ? raw / q : 0.0;
    const double appBeats = region.fileLengthBeats;

    const double len = appBeats > 0.0 ? appBeats : rawBeats;
    // The data must run more than one quarter past the application's length: at q = 480 and 16
    // beats, a raw end of 8160 stays, while 8161 is cut to 7680.
    ticks.usesAppLength = q > 0 && appBeats > 0.0 && raw > appBeats * q + q;
    const double effectiveEnd = ticks.usesAppLength ? appBeats * q : raw;

    region.fileLengthBeats = q > 0 ? len : 0.0;
    ticks.effectiveEndTick = effectiveEnd;

    const double limit = len > 0.0 ? len : rawBeats;
    if (q > 0 && effectiveEnd > 0.0 && region.enabled && std::isfinite (region.startBeats) && std::isfinite (region.endBeats) && limit > 0.0)
    {
        const double s = region.startBeats < 0.0 ? 0.0 : std::min (limit, region.startBeats);
        const double e = region.endBeats < s ? s : std::min (limit, region.endBeats);
        const double startTick = std::min (effectiveEnd, s * q);
        const double endTick = std::max (startTick, std::min (effectiveEnd, e * q));

        if (endTick - startTick > 0.0001)
        {
            region.startBeats = s;
            region.endBeats = e;
            ticks.loopStartTick = startTick;
            ticks.loopEndTick = endTick;
            ticks.cycleLengthTicks = endTick - startTick;
            return ticks;
        }
    }

    // A disabled, collapsed or non-finite region falls back to the whole file as one cycle.
    region.enabled = false;
    region.startBeats = 0.0;
    region.endBeats = region.fileLengthBeats;
    ticks.loopStartTick = 0.0;
    ticks.loopEndTick = effectiveEnd;
    ticks.cycleLengthTicks = effectiveEnd;
    return ticks;
}

double clampIntoCycle (double tick, double loopStartTick, double loopEndTick)
{
    if (loopStartTick < loopEndTick)
        return std::clamp (tick, loopStartTick, std::max (loopEndTick - 0.0001, loopStartTick));
    return std::max (tick, 0.0);
}

double wrapInto (double value, double length)
{
    if (length <= 0.0)
        return 0.0;
    auto r = std::fmod (value, length);
    // fmod keeps the sign of the value: -1 into a length of 4 gives -1, then 3.
    if (r < 0.0)
        r += length;
    return r;
}
