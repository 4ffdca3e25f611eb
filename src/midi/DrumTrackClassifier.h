#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** Drum-part detection and the sorting of drum pitches into role lanes. */
class DrumTrackClassifier
{
public:
    struct LaneInfo
    {
        std::vector<int> kick;
        std::vector<int> backbeat;
        std::vector<int> timekeeper;
        std::vector<int> ornament;
        std::vector<int> other;
        float kickConfidence = 0.0f;
        float backbeatConfidence = 0.0f;
        float timekeeperConfidence = 0.0f;
        float ornamentConfidence = 0.0f;

        bool hasAnyLane() const
        {
            return ! kick.empty() || ! backbeat.empty() || ! timekeeper.empty() || ! ornament.empty();
        }
    };

    static bool looksLikeDrums (const juce::MidiMessageSequence& events, int channel,
                                int lowestNote, int highestNote);

    /** What tells the notes of a kit from a melody, whatever their channel. */
    struct DrumEvidence
    {
        int notes = 0;
        int distinctPitches = 0;
        double kitKeyShare = 0.0;       // of the note-ons, those on the kit's keys 35-59
        double stepShare = 0.0;         // of the moves between notes, those of one or two semitones
        double simultaneousShare = 0.0; // of the note-ons, those struck with the one before
        double chordShare = 0.0;        // of the onsets, those that strike three notes or more at once
        double averageBeats = 0.0;      // how long the notes last on average; 0 when not known

        /** Nothing melodic about them: struck, not held, not struck as chords, and on one
            or two keys, or on a few nearly all on the kit's keys and hardly moving by step
            as a line of counterpoint does. */
        bool couldBeDrums() const;
        /** A kit beyond doubt: could be drums, and hits struck together (kick with hat). */
        bool isDrumLoop() const;
    };

    /** Over note-on pitches in time order, with the beats between successive onsets
        (0 for a note struck with the one before) and, when known, the notes' average
        length in beats. */
    static DrumEvidence evidenceOf (const std::vector<int>& pitches, const std::vector<double>& onsetGaps,
                                    double averageBeats = 0.0);
    /** Over the note-ons of a sequence in time order, every channel alike. */
    static DrumEvidence evidenceOf (const juce::MidiMessageSequence& sequence);

    /** Lanes of the drum pitches in a sequence with times in ticks. */
    static LaneInfo detectLanes (const juce::MidiMessageSequence& sequence, int ticksPerQuarterNote);

private:
    struct Assignment
    {
        int pitch = 0;
        int lane = -1;
    };
};
