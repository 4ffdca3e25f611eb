/*
 * Computes the piano roll's layout from plain numbers: the content box, the range of pitches in
 * view, beat snapping and the ruler's bar numbers. Nothing is stored, so equal inputs give equal
 * results. centredTopPitch yields a top pitch that pitchWindow accepts as its top argument.
 */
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
    // Height is the tighter limit here, so the width follows from it: a 1600 x 400 view leaves 360
    // below the header and gives a 684 x 342 box.
    if (halfW > fitH)
    {
        boxW = (int) (fitH * 2.0);
        boxH = fitH;
    }
    return {w / 2 - boxW / 2, headerBand + rest / 2 - boxH / 2, boxW, boxH};
}

PitchWindow pitchWindow (int lo, int hi, bool showDrumNames, int top)
{
    // A low above the high means no notes; tested before the drum rows widen the range and hide
    // that.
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
    // Notes 60 to 64 have span 23 and centre 62: 50.5 rounds to 50, so the window is 50 to 73.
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

std::vector<RulerLabel> rulerLabels (int bars, double noteX, double barPx, double noteRight, const juce::Font& font)
{
    std::vector<RulerLabel> labels;
    if (bars <= 0 || barPx <= 0.0)
        return labels;
    // 4 pixels before a number and 4 after it, as between any two numbers
    const double widest = std::ceil (font.getStringWidthFloat (juce::String (bars))) + 8.0;
    int stride = 1;
    // With 10-pixel bars and 22 pixels needed, the stride goes 1, 2, 4 and bars 1, 5, 9 are
    // numbered.
    while (stride < bars && stride * barPx < widest)
        stride *= 2;
    for (int i = 0; i < bars; i += stride)
    {
        const double xi = noteX + i * barPx;
        const juce::String number (i + 1);
        const int x = (int) (xi + 4);
        const int width = (int) std::max (stride * barPx, 8.0) - 8;
        // Bar 1 is exempt, so a narrow ruler still shows a number.
        if (i > 0 && x + font.getStringWidthFloat (number) > noteRight)
            break;
        labels.push_back ({i + 1, x, std::max (width, (int) std::ceil (font.getStringWidthFloat (number)))});
    }
    return labels;
}
} // namespace PianoRollGeometry
