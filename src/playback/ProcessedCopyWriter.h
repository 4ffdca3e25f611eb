#pragma once

#include "config/ConfigurationManager.h"
#include "midi/VivarOraData.h"
#include "midi/VivarOraProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

/** Writes a temporary copy of a MIDI file with the playback transforms applied (chord
    fit, key shift, drum mapping, in that order), so that what is dragged out or opened
    in the piano roll sounds like what is played. The settings are a snapshot taken by
    the caller when it starts. */
class ProcessedCopyWriter
{
public:
    struct Settings
    {
        // Chord fit
        bool chordFitEnabled = false;
        MidiAlgorithms::VivarOraData chordReference;
        MidiAlgorithms::ChordMappingMode chordMappingMode = MidiAlgorithms::ChordMappingMode::NearestNote;
        bool chordExcludeDrums = true;
        bool chordLoopProgression = true;

        // Key shift
        bool keyShiftEnabled = false;
        int targetRoot = 0;
        int sourceRoot = 0;
        juce::String scaleName{"major"};
        std::vector<int> scaleIntervals;
        juce::String foreignNotes{"keep"};  // "keep", "filter" or "constrain"
        juce::String algorithm{"quantize"}; // "transpose" or "quantize"

        // Drum mapping
        bool drumMappingEnabled = false; // the user's switch; the map alone decides inside write
        std::map<int, std::vector<int>> drumMap;
        bool octaveEquivalence = false;

        bool chordFitActive() const { return chordFitEnabled && ! chordReference.chords.empty(); }
        bool keyShiftActive() const
        {
            return keyShiftEnabled && (algorithm == "transpose" || (! scaleIntervals.empty() && foreignNotes != "keep"));
        }
        /** Whether a drag wants a processed copy: a plain transpose alone does not. */
        bool dragWantsProcessing() const
        {
            const bool drum = drumMappingEnabled && ! drumMap.empty();
            const bool key = keyShiftEnabled && ! scaleIntervals.empty() && foreignNotes != "keep";
            return drum || key || chordFitActive();
        }
    };

    /** The transforms the saved settings ask for, the file's own key as the key shift's
        source. The drum map is not part of the settings file, so it stays empty. */
    static Settings fromConfiguration (const ConfigurationManager::Configuration& config, const juce::String& fileKey);

    /** What write did, for logs and tests. */
    struct Counts
    {
        int filtered = 0, constrained = 0, mapped = 0, oneToMany = 0;
    };

    /** The processed copy in the folder, or an empty File when the source is unreadable,
        nothing applies or the copy cannot be written. */
    static juce::File write (const juce::File& source, const Settings& settings, const juce::File& folder,
                             Counts* counts = nullptr);

    /** The stem plus the chord-fit and key-shift suffixes; also the copy's track name. */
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
