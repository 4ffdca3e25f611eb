#pragma once

#include "CompactMidiFile.h"
#include "LibraryFingerprint.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** Content analysis of MIDI files: type classification, tempo, melodic score, key roots
    and the library fingerprint. All static and stateless. */
class MidiAnalyzer
{
public:
    /** Note statistics of one sequence. Times are in the sequence's unit; durations in beats. */
    struct AnalysisMetrics
    {
        int noteCount = 0;
        double pitchSum = 0.0;
        double totalDuration = 0.0;
        int minPitch = 127;
        int maxPitch = 0;
        bool hasDrumChannel = false;
        double polyphonySum = 0.0;
        double soundingTime = 0.0;
        double tempo = 120.0;
        double overlapTime = 0.0;
        double span = 0.0;
        std::vector<int> velocities;
        std::vector<double> onsetIntervals;
        std::vector<int> pitchIntervals;
        std::vector<int> pitches;
        double silenceTime = 0.0;
        double maxNoteDuration = 0.0;
        float melodicScore = 0.0f;
    };

    /** The library fingerprint (the database stores it as SqliteDatabase::MidiFingerprint). */
    using Fingerprint = LibraryFingerprint;

    //==============================================================================
    // Classification

    /** Content types joined with ";" for a file whose event times are in seconds. */
    static juce::String analyzeMidiFile (const juce::MidiFile& file);
    static juce::String analyzeMidiFile (const CompactMidiFile& file);
    static double getTempoFromFile (const juce::MidiFile& file);
    static AnalysisMetrics analyzeMidiSequence (const juce::MidiMessageSequence& sequence, double tempo);
    static float calculateMelodicScore (const juce::MidiMessageSequence* sequence, double tempo);
    static juce::StringArray classifyFromMetrics (const AnalysisMetrics& metrics);

    //==============================================================================
    // Fingerprint

    /** Root pitch class of a key text's first word ("C#", "Bb", ...), or -1. */
    static int parseKeyRoot (const juce::String& keyText);

    /** The library fingerprint of a file read from disk (times in ticks), relative to
        its stored key text. */
    static Fingerprint extractFingerprint (const juce::MidiFile& file, const juce::String& keyText);
    static Fingerprint extractFingerprint (const CompactMidiFile& file, const juce::String& keyText);
};
