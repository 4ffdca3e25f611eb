#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The rectangles and the pitch window the piano roll paints and hit-tests with; pure
    functions of the view's size and state, so painting and the mouse agree.

    Usage:
        auto box = PianoRollGeometry::contentBox (getWidth(), getHeight());
        auto window = PianoRollGeometry::pitchWindow (lowest, highest, drumNames, topVisible);
*/
namespace PianoRollGeometry
{
/** The centred box, twice as wide as high, below the 40-pixel header band. */
juce::Rectangle<int> contentBox (int width, int height);

/** The box less its 6-pixel margin. */
inline juce::Rectangle<int> innerArea (juce::Rectangle<int> box)
{
    return {box.getX() + 6, box.getY() + 6, std::max (box.getWidth() - 12, 0), std::max (box.getHeight() - 12, 0)};
}

struct PitchWindow
{
    int low = 48, high = 72;
    int rows() const noexcept { return high - low + 1; }
};

/** The pitches shown: centred on the notes (topVisiblePitch 0) or below the chosen top
    pitch; at least 24; the main drum notes 36-59 always with drum names. */
PitchWindow pitchWindow (int lowestPitch, int highestPitch, bool showDrumNames, int topVisiblePitch);

/** The top pitch that centres the view on the notes (span at least 24 pitches). */
int centredTopPitch (int lowestPitch, int highestPitch);

/** Nearest beat at or around the tick, halves away from zero. */
double snapToBeat (double tick, double beatTicks);

/** One bar number of the ruler and the box it is drawn in. */
struct RulerLabel
{
    int bar = 1;
    int x = 0, width = 0;
};

/** The bar numbers the ruler draws, each whole in its box: every bar while the widest
    number fits in one bar, else every 2nd, 4th, 8th ... bar; none that would run past
    noteRight. Bar i (0-based) starts at noteX + i * barPx. */
std::vector<RulerLabel> rulerLabels (int bars, double noteX, double barPx, double noteRight, const juce::Font& font);
} // namespace PianoRollGeometry
