#pragma once

#include "playback/DrumMappingParser.h"

/** Mappings made from two drum plug-in presets. A preset is a mapping file describing one
    plug-in's kit: each row's source note and source instrument are a note of the kit and
    what the plug-in plays on it.

    Usage:
        auto rows = DrumMappingPresets::combine (kitRows (source), kitRows (target));
        library.saveNew (DrumMappingPresets::mappingName ("Studio Kit", {}), rows);
    Stateless; any thread.
*/
namespace DrumMappingPresets
{
/** The presets folder's ".csv" files (any letter case), by name without extension ignoring case. */
juce::Array<juce::File> list (const juce::File& presetsFolder);

/** A preset's rows; none when it cannot be read. */
juce::Array<MappingRow> kit (const juce::File& preset);

/** One row per note of either kit, ascending and numbered from 1: a note of both maps to
    itself with both instrument names, a note of the source kit alone stays unmapped, a
    note of the target kit alone maps to itself with no source instrument. */
juce::Array<MappingRow> combine (const juce::Array<MappingRow>& sourceKit, const juce::Array<MappingRow>& targetKit);

/** "Empty_to_Studio_Kit": each side's name with spaces as "_", "Empty" for no preset. */
juce::String mappingName (const juce::String& sourcePreset, const juce::String& targetPreset);
} // namespace DrumMappingPresets
