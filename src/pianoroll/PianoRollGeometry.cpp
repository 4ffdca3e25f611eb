#include "PianoRollGeometry.h"

#include <cmath>

namespace PianoRollGeometry
{
juce::Rectangle<int> contentBox (int w, int h)
{
    const int headerBand = std::min (h, 40);
    const int rest = h - headerBand;
    const int fullW = (int) (w * 0.95);
    const int fitH = (int) (rest * 0.95);
    const int halfW = (int) (fullW * 0.5);
    int boxW = fullW, boxH = halfW;
    if (halfW > fitH)
    {
        boxW = (int) (fitH * 2.0);
        boxH = fitH;
    }
    return {w / 2 - boxW / 2, headerBand + rest / 2 - boxH / 2, boxW, boxH};
}

PitchWindow pitchWindow (int lo, int hi, bool showDrumNames, int top)
{
    if (lo > hi)
        return {48, 72};
    if (showDrumNames)
    {
        lo = std::min (lo, 36);
        hi = std::max (hi, 59);
    }
    const int span = std::max (hi - lo, 23);
    if (top != 0)
        return {juce::jlimit (0, 127, top - span), juce::jlimit (0, 127, top)};
    const int c = (int) std::nearbyint ((lo + hi) / 2.0 - span / 2.0); // halves to even
    const int low = c < 0 ? 0 : std::min (c, 127 - span);
    return {low, low + span};
}

int centredTopPitch (int lo, int hi)
{
    const int span = hi - lo < 24 ? 23 : hi - lo;
    int start = (int) std::nearbyint ((lo + hi - span) / 2.0);
    start = start < 0 ? 0 : std::min (start, 127 - span);
    return start + span;
}

double snapToBeat (double tick, double beatTicks)
{
    if (beatTicks <= 0.0)
        return tick;
    return std::round (tick / beatTicks) * beatTicks;
}
} // namespace PianoRollGeometry
