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

    /** Lanes of the drum pitches in a sequence with times in ticks. */
    static LaneInfo detectLanes (const juce::MidiMessageSequence& sequence, int ticksPerQuarterNote);

private:
    struct Assignment
    {
        int pitch = 0;
        int lane = -1;
    };
};
