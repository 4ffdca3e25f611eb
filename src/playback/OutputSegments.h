#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The output selector's four segments (Plugin in DAW, Internal Synth, System Synth,
    Drumkit) against the output modes (Plugin, Internal Synth, Drumkit, System Synth):
    which are offered, with what tooltip, and how the two orders convert. */
namespace OutputSegments
{
constexpr int count = 4;

/** The table is its own inverse: it converts segment to mode and mode to segment. */
int segmentToMode (int segment);
int modeToSegment (int mode);

struct Offer
{
    std::array<bool, count> enabled{};
    std::array<juce::String, count> tooltips; // empty for an offered segment
};

/** hasOutputManager: an output manager is set; pluginAvailable: a connector plug-in is
    connected; systemSynthPresent: FluidSynth and its SoundFont are there. */
Offer compute (bool hasOutputManager, bool pluginAvailable, bool systemSynthPresent);

/** The segment to select when the selected one is not offered (-1 keeps it). */
int correctedSelection (int selectedSegment, const Offer& offer);

extern const char* const pluginUnavailableTooltip;
extern const char* const systemSynthUnavailableTooltip;
} // namespace OutputSegments
