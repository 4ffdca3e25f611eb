#pragma once

#include <juce_graphics/juce_graphics.h>

/** The playback marks drawn over a thumbnail: a playhead with a fading trail, and the
    pulsing marker shown while a file waits or is worked on. The results table's cells
    and the canvas draw the same marks; they differ only in the playhead's style. Each
    call clips to its area and restores the graphics state.
*/
namespace ThumbnailProgressOverlay
{
struct PlayheadStyle
{
    int trailCount = 8;
    float trailSpacing = 3.0f;
    float trailAlpha = 0.6f;
    float glowAlpha = 0.3f;
    float coreAlpha = 1.0f;
};

/** An alpha factor as a byte: clamped to 0..1, then the nearest of 0..255. */
juce::uint8 alphaByte (float alpha);

/** A colour's RGB with an alpha factor. */
juce::Colour withAlphaFactor (juce::uint32 rgb, float alpha);

/** The playhead at a progress 0..1 of the area inset by 2 pixels; nothing outside 0..1.
    Clipped to the area; the graphics state is restored afterwards. */
void paintPlayhead (juce::Graphics& g, juce::Rectangle<int> area, float progress, const PlayheadStyle& style);

/** The pulsing marker at a position with a strength 0..1; no range check on the position. */
void paintPulse (juce::Graphics& g, juce::Rectangle<int> area, float position, float pulse);

/** The image scaled to fit the area with its aspect ratio kept, centred, on whole pixels. */
void paintFitted (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& image);

//==============================================================================
// The marks of the results table's thumbnail cells.

/** The table's playhead: a fainter trail than the canvas's. */
PlayheadStyle tablePlayheadStyle();

void paintPlaybackProgress (juce::Graphics& g, juce::Rectangle<int> area, float progress);
void paintPulsatingProgress (juce::Graphics& g, juce::Rectangle<int> area, float progress, float pulse);

/** The drum mapping modal's drawing of a thumbnail; the id, path and flag do not change it. */
void paintCustomThumbnail (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& image, int fileId,
                           const juce::String& path, bool);
} // namespace ThumbnailProgressOverlay
