#pragma once

#include "playback/OutputTransforms.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

/** Writes the copy of a MIDI file that a drag out of the results table hands over, so that
    it sounds as it plays here: the chord fit, the global key shift, the drum mapping and
    the row's octave shift, by the one output rule (OutputTransforms).
*/
class KeyShiftedCopyWriter
{
public:
    static constexpr int drumChannel = 10;

    struct Settings
    {
        bool keyShiftEnabled = false;
        int keyShiftRootNote = 0;
        std::vector<int> keyShiftScaleIntervals;
        juce::String keyShiftScaleType{"major"};
        juce::String keyShiftForeignNotesMode{"filter"}; // lower-cased
        juce::String keyShiftAlgorithm{"quantize"};      // lower-cased
        int keyShiftSourceRoot = 0;

        bool drumMappingEnabled = false;
        std::map<int, std::vector<int>> drumNoteMap;
        bool drumOctaveEquivalence = false;
        /** The library classes the dragged file as drums. */
        bool classedAsDrums = false;

        bool chordFitEnabled = false;
        MidiAlgorithms::VivarOraData chordReference;
        MidiAlgorithms::ChordMappingMode chordMappingMode = MidiAlgorithms::ChordMappingMode::NearestNote;
        bool chordLoopProgression = true;
    };

    /** The same settings as the output rule takes them. */
    static OutputTransforms::Settings outputSettings (const Settings& settings, int transposition);

    //==============================================================================
    // Names

    /** The intervals of a scale name (compared lower-cased); the major set for any other. */
    static std::vector<int> scaleIntervalsFor (const juce::String& scaleName);

    /** " +1 octave", " -2 octaves" or empty, from a transposition in semitones. */
    static juce::String octavePart (int transposition);

    /** "_C_to_Ds", "_A_Dorian__Constrain" or empty. */
    static juce::String keyPart (const Settings& settings);

    /** "C", "Cs", ... "B" for a pitch class (taken modulo 12). */
    static juce::String pitchClassName (int pitchClass);

    //==============================================================================
    // Notes

    /** The pitches a lone note event of the channel becomes; empty when it is dropped. */
    static std::vector<int> mapNote (int note, int channel, int transposition, const Settings& settings);

    /** The processed copy of the whole file, or false when the source cannot be read. The
        copy's name (without ".mid") goes into tracks 0 and 1 as track and instrument name.
    */
    static bool buildCopy (const juce::File& source, int transposition, const Settings& settings,
                           const juce::String& copyName, juce::MidiFile& out);

    //==============================================================================
    // The cache

    /** "DragCache" in the application data folder. */
    static juce::File getCacheFolder();

    /** Deletes the copies in the folder (and its per-source folders) older than an hour. */
    static void sweep (const juce::File& cacheFolder, juce::Time now = juce::Time::getCurrentTime());

    /** Sweeps, then writes the copy of source into its own folder of the cache. An existing
        copy with the same bytes is kept (and marked fresh); one with other bytes is
        replaced. An empty File when the source cannot be read or the copy not written.
    */
    static juce::File createCopy (const juce::File& cacheFolder, const juce::File& source, int transposition,
                                  const Settings& settings);
};
