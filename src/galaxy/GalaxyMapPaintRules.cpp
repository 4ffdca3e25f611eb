/*
 * Pure calculations behind the map's drawing: point budgets, dense-style switches, zoomed-out bins
 * and their colours, deep-zoom texts, label sizes and fades, and the chip pulse. No function keeps
 * state, so whatever must persist between calls, such as the current dense flag, the label alpha
 * or the time since a pulse began, is held by the caller and passed in. The results chain through
 * the caller as well: the estimate from drawBudget is the kind of number denseGalaxyStyle takes.
 */
#include "GalaxyMapPaintRules.h"

#include <algorithm>
#include <cmath>

namespace GalaxyMapPaintRules
{
namespace
{
    const char* const deepZoomMessages[] = {
        "You've zoomed so far in, you can hear the individual MIDI ticks",
        "At this zoom, each pixel is basically its own DAW session",
        "Congratulations, you've reached the Planck length of MIDI",
        "No producer has ever zoomed this far and still met their deadline",
        "You're now closer to this MIDI file than to finishing your track",
        "Plot twist: the MIDI file was inside you all along",
        "If you zoom any further you'll see the actual ones and zeros",
        "You've gone deeper than most EQ sweeps",
        "This is where the 808s go to retire",
        "Welcome to the subatomic beat laboratory",
        "Down here, every note gets its own reverb send",
        "The sound guy said the mix was done 3 hours ago",
        "Still sounds better than your first beat",
        "Somewhere out there, a synth preset is missing you",
        "This is what the inside of a compressor looks like",
        "Even your sidechain can't duck this deep",
        "At this magnification, C# and Db are actually different notes",
        "Fun fact: this is where enharmonic spellings come to argue",
        "Down here, 4/4 time feels like 7/8",
        "This is the quantum realm of music theory",
        "If a MIDI note plays at this zoom level, does it make a sound?",
        "You found the silence between the notes. Debussy would be proud",
        "Legend has it there's a lost chord progression down here",
        "The MIDI standard never anticipated this level of dedication",
        "This is where unfinished projects go to dream",
        "Tessaro appreciates your thorough quality assurance",
        "Report from the deep: all pixels accounted for",
        "You've officially explored more of Galaxy than most astronauts",
        "Achievement unlocked: Quantum Producer",
        "You zoomed past arrangement view and straight into producer denial",
        "At this point, even the ghost notes are feeling observed",
        "This file has officially had more inspection than your last mixdown",
        "You're one zoom step away from automating individual regrets",
        "Deep enough now that every note looks like a creative decision",
        "You've zoomed past the event horizon of your project deadline",
        "Down here, every velocity value has its own emotional arc",
        "This is where MIDI CC automation goes to overcomplicate things",
        "At this scale, a typo in a channel message becomes a genre",
        "You are now closer to this note than to a finished mix",
        "Not even your plugin latency can reach this deep",
        "This is the layer beneath the layer beneath the layer. Nice work.",
        "Somewhere above this zoom level, your arrangement still makes sense",
        "The note you're looking at has more sustain than your patience",
        "You've entered the territory where tempo is just a suggestion",
        "Plot twist: that ghost note has been there since the demo",
        "Fun fact: no one has ever submitted a track from this zoom level",
        "Down here, the difference between forte and fortissimo is philosophical",
        "This pixel represents approximately 0.003 creative decisions",
        "If you listen very carefully, you can hear the MIDI cable hum",
        "The grid snapping doesn't work down here. Neither does the mix.",
        "You're now operating at a resolution the DAW manual doesn't mention",
        "At this depth, every note is a micro-transaction with your deadline",
        "Even the undo history is afraid to go this far back",
        "This is where velocity 1 goes to feel something",
        "The key change your track needs is not visible from this zoom level",
        "You've zoomed so far in, the tempo feels like a life choice",
        "This MIDI note has been waiting to be seen. You're the one.",
        "Achievement unlocked: Found the place where music theory gives up",
        "At this zoom level, every note-on message needs its own producer tag.",
        "You are now editing the emotional subtext of a single tick.",
        "One more zoom step and you'll quantize the atoms.",
        "Down here, even the swing value has stage fright.",
        "This note has been nudged so precisely it now has legal representation.",
    };
    // The array must hold one text fewer than deepZoomMessageCount, since the last index is kept
    // for the point count. Adding or removing a text means changing that constant too.
    static_assert (sizeof (deepZoomMessages) / sizeof (deepZoomMessages[0]) == deepZoomMessageCount - 1);
} // namespace

DrawBudget drawBudget (int candidates, int visibleCells)
{
    // Up to 18000 candidates are all drawn, with no cap per cell.
    if (candidates <= maxDrawnPoints)
        return {0, candidates};
    // The limit is shared evenly over the visible cells. For 50000 candidates in 100 cells the cap
    // is 180 and the estimate 18000. The cap never falls below 1, so 30000 visible cells give an
    // estimate of 30000, above the limit. A cell count of zero is treated as one.
    const int cap = std::max (1, maxDrawnPoints / std::max (visibleCells, 1));
    const long long drawn = (long long) std::max (visibleCells, 1) * cap;
    return {cap, (int) std::min ((long long) candidates, drawn)};
}

bool denseGalaxyStyle (bool denseNow, int estimate)
{
    // The gap between the two thresholds stops the style from flipping back and forth as the
    // estimate drifts. At 5000 points a dense layer stays dense and a normal one stays normal, so
    // denseNow must be the previous answer.
    return denseNow ? estimate >= 4001 : estimate >= 6001;
}

bool denseGridStyle (float cellWidth, float cellHeight)
{
    // The larger side decides: a cell of 4 x 2 pixels is not dense, while one of 0 x 0 is.
    return std::max (cellWidth, cellHeight) <= 3.0f;
}

Bins binsFor (float left, float top, float right, float bottom, float zoom, float width, float height)
{
    Bins b;
    b.left = left;
    b.top = top;
    // A bin side is 6 pixels converted to layout units. With zoom 1 and height 440, sideY is 6 /
    // 400 = 0.015, so a span of 1 needs 67 rows.
    b.sideX = std::max (6.0f / (zoom * (width - 40.0f)), 0.000001f);
    b.sideY = std::max (6.0f / (zoom * (height - 40.0f)), 0.000001f);
    // A width of exactly 40 divides by zero and gives infinity, which the max above lets through.
    // The tiny side set here then runs into the 500-bin limit below for any ordinary span.
    if (! std::isfinite (b.sideX) || b.sideX <= 0.0f)
        b.sideX = 0.000001f;
    if (! std::isfinite (b.sideY) || b.sideY <= 0.0f)
        b.sideY = 0.000001f;
    // Reversed edges count as an empty span and do not give negative bin counts.
    const float spanX = std::max (right - left, 0.0f), spanY = std::max (bottom - top, 0.0f);
    // Beyond 500 bins per axis the bins grow instead.
    b.columns = (int) std::ceil (spanX / b.sideX);
    if (b.columns > 500)
    {
        b.sideX = spanX / 500.0f;
        b.columns = 500;
    }
    b.rows = (int) std::ceil (spanY / b.sideY);
    // At zoom 10 the same height gives a side of 0.0015 and 667 rows, so the side grows to 1 / 500
    // = 0.002 and the rows stop at 500. Each axis is limited on its own, so bins need not stay
    // square on screen.
    if (b.rows > 500)
    {
        b.sideY = spanY / 500.0f;
        b.rows = 500;
    }
    // An empty span still gets one bin, so callers can count on at least a 1 x 1 grid.
    b.columns = std::max (b.columns, 1);
    b.rows = std::max (b.rows, 1);
    return b;
}

// Three points of 0xFF0000 and one of 0x0000FF average to red 191 and blue 64, giving 0xB2BF0040.
// The alpha of the category colours is ignored.
uint32_t binColour (const int (&counts)[9], const uint32_t (&colours)[9])
{
    double r = 0.0, g = 0.0, b = 0.0;
    int total = 0;
    for (int c = 0; c < 9; ++c)
    {
        if (counts[c] <= 0)
            continue;
        total += counts[c];
        r += counts[c] * (double) ((colours[c] >> 16) & 0xFF);
        g += counts[c] * (double) ((colours[c] >> 8) & 0xFF);
        b += counts[c] * (double) (colours[c] & 0xFF);
    }
    // Returning here also keeps the averages below from dividing by zero.
    if (total == 0)
        return 0x14555555u;
    auto channel = [total] (double sum) { return (uint32_t) std::clamp ((int) std::lround (sum / total), 0, 255); };
    return 0xB2000000u | (channel (r) << 16) | (channel (g) << 8) | channel (b);
}

std::string deepZoomText (int index, int totalPoints)
{
    // Indexes 0 to 62 pick a text; 63 and any index out of range, negative ones included, fall
    // through to the point count.
    if (index >= 0 && index < deepZoomMessageCount - 1)
        return deepZoomMessages[index];
    return std::to_string (totalPoints) + " files and you chose to zoom into THIS spot";
}

float nextLabelFade (float alpha)
{
    // Starting from 0, a label is fully opaque after seven steps.
    return std::min (1.0f, alpha + 0.15f);
}

float labelFontHeight (int count)
{
    // The height is 12 for an empty cluster, 16 at 1200 points and 20 from 2400 on.
    return std::clamp (12.0f + (float) count / 300.0f, 12.0f, 20.0f);
}

float scopeChipGlow (uint32_t elapsed)
{
    if (elapsed >= chipGlowMs)
        return 0.0f;
    // The squared sine rises and falls smoothly, with no jump at either end: 0 at the start, 0.5
    // at 650 ms, 1 at 1300 ms and back to 0 at 2600 ms.
    const double s = std::sin ((double) elapsed / (double) chipGlowMs * 3.14159265358979323846);
    return (float) (s * s);
}

PulseStep scopeChipPulseStep (uint32_t elapsed, bool closeHovered)
{
    // Tested before the hover state, so pointing at the close button does not cut off a glow that
    // is under way.
    if (elapsed < chipGlowMs)
        return PulseStep::glow;
    // Hovering only postpones the restart: elapsed keeps growing, so the next call after the
    // pointer leaves returns restart.
    if (elapsed >= chipPulseEveryMs && ! closeHovered)
        return PulseStep::restart;
    return PulseStep::none;
}
} // namespace GalaxyMapPaintRules
