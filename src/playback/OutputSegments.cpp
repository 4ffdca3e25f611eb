/*
 * Converts between segment and mode numbers and decides which segments are offered;
 * correctedSelection then reads that Offer to move a selection off a segment that is not.
 */
#include "OutputSegments.h"

namespace OutputSegments
{
const char* const pluginUnavailableTooltip =
    "Function not available: Tessaro app is currently NOT connected to plugin in DAW.\n\n"
    "Add Tessaro connector plugin to DAW or check configuration - check status line right bottom about plugin "
    "connection status.";
const char* const systemSynthUnavailableTooltip =
    "System Synth unavailable: FluidSynth or its General MIDI SoundFont was not found on this system.";

namespace
{
    // Only the last two places swap: segment 2 gives mode 3, and mode 3 gives segment 2 again.
    constexpr int table[count] = {0, 1, 3, 2};
}

int segmentToMode (int segment)
{
    // A number outside 0-3 gives -1, in either direction.
    return segment >= 0 && segment < count ? table[segment] : -1;
}
int modeToSegment (int mode)
{
    return segmentToMode (mode);
}

Offer compute (bool hasOutputManager, bool pluginAvailable, bool systemSynthPresent)
{
    Offer offer;
    offer.enabled[0] = hasOutputManager && pluginAvailable;
    offer.enabled[1] = true;
    offer.enabled[2] = hasOutputManager && systemSynthPresent;
    offer.enabled[3] = hasOutputManager;
    if (! offer.enabled[0])
        offer.tooltips[0] = pluginUnavailableTooltip;
    if (! offer.enabled[2])
        offer.tooltips[2] = systemSynthUnavailableTooltip;
    return offer;
}

int correctedSelection (int selected, const Offer& offer)
{
    // With nothing selected, the plug-in is preferred while it is offered, otherwise segment 1.
    if (selected < 0)
        return offer.enabled[0] ? 0 : 1;
    if (selected < count && ! offer.enabled[(size_t) selected])
        return 1; // Internal Synth is always there
    return -1;
}
} // namespace OutputSegments
