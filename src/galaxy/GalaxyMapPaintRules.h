#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The map view's drawing decisions that need no component: how many points a layer
    draws, when it switches to the dense style, how zoomed-out grids are binned, the
    deep-zoom messages, the label fade and the scope chip's pulse. */
namespace GalaxyMapPaintRules
{
/** Above this many candidate points each visible index cell draws a bounded share. */
constexpr int maxDrawnPoints = 18000;

struct DrawBudget
{
    int perCellCap = 0; // 0: no cap
    int estimate = 0;   // points the layer is expected to draw
};

DrawBudget drawBudget (int candidates, int visibleCells);

/** Galaxy view: dense from 6001 points on, and back only below 4001. */
bool denseGalaxyStyle (bool denseNow, int estimate);

/** Grid view: dense while a cell is 3 pixels or less on screen (always without a grid). */
bool denseGridStyle (float cellWidth, float cellHeight);

/** Zoomed-out grids are aggregated into bins of about 6 x 6 pixels, at most 500 per axis. */
struct Bins
{
    int columns = 0, rows = 0;
    float sideX = 0.0f, sideY = 0.0f; // in layout units
    float left = 0.0f, top = 0.0f;    // layout position of bin (0, 0)
};

Bins binsFor (float left, float top, float right, float bottom, float zoom, float width, float height);

/** One colour for a bin: the category colours averaged by the counts of the bin's points
    that pass the filters, at alpha 0xB2; 0x14555555 when all of them are filtered out. */
uint32_t binColour (const int (&categoryCounts)[9], const uint32_t (&categoryColours)[9]);

//==============================================================================
constexpr float deepZoomThreshold = 150.0f;
constexpr float centreMarkThreshold = 180.0f;
constexpr int deepZoomMessageCount = 64; // 63 texts and the point count

/** The deep-zoom text of a chosen index 0..63; the last one names the point count. */
std::string deepZoomText (int index, int totalPoints);

//==============================================================================
/** The label cross-fade's next step: 0.15 per timer tick, up to 1. */
float nextLabelFade (float alpha);

/** Font height of a cluster label for its point count. */
float labelFontHeight (int count);

//==============================================================================
constexpr uint32_t chipGlowMs = 2600, chipPulseEveryMs = 10000;

/** Glow strength 0..1 of the scope chip, `elapsed` ms after its pulse started. */
float scopeChipGlow (uint32_t elapsed);

enum class PulseStep
{
    none,
    glow,   // repaint the glowing chip
    restart // start the next pulse
};

PulseStep scopeChipPulseStep (uint32_t elapsed, bool closeHovered);
} // namespace GalaxyMapPaintRules
