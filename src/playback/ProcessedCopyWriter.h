#pragma once

#include "OutputTransforms.h"
#include "config/ConfigurationManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

/** Writes a temporary copy of a MIDI file with the playback transforms applied by the one
    output rule (chord fit, key shift, drum mapping, octave), so that what is dragged out
    or opened in the piano roll sounds like what is played. The settings are a snapshot taken by
    the caller when it starts. */
class ProcessedCopyWriter
{
public:
    /** The settings of the one output rule (OutputTransforms). */
    using Settings = OutputTransforms::Settings;

    /** The transforms the saved settings ask for, the file's own key as the key shift's
        source. The drum map is not part of the settings file, so it stays empty. */
    static Settings fromConfiguration (const ConfigurationManager::Configuration& config, const juce::String& fileKey);

    /** What write did, for logs and tests. */
    using Counts = OutputTransforms::Counts;

    /** The processed copy in the folder, or an empty File when the source is unreadable,
        nothing applies or the copy cannot be written. */
    static juce::File write (const juce::File& source, const Settings& settings, const juce::File& folder,
                             Counts* counts = nullptr);

    /** The stem plus the chord-fit and key-shift suffixes; also the name of the copy's first
        two tracks where they have none of their own. */
    static juce::String processedName (const juce::String& stem, const Settings& settings);

    /** The file and track contents, without writing anything. */
    static juce::MidiFile process (const juce::MidiFile& input, const juce::String& name, const Settings& settings,
                                   Counts& counts);

    /** Target minus source root, reduced into -6..+6. */
    static int transposeInterval (int sourceRoot, int targetRoot);

    /** Offset to the nearest scale tone of a pitch class outside the scale; ties go down. */
    static int nearestScaleOffset (int pitchClassFromRoot, const std::vector<int>& intervals);

    static const char* noteName (int pitchClass);
};
