#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <map>

/** Onset/pitch fingerprint: note-ons counted per (pitch, sixteenth step), compared with a
    weighted Jaccard similarity. */
class MidiFingerprint
{
public:
    struct Fingerprint
    {
        std::map<uint64_t, int> counts; // (pitch << 16) | step
        int total = 0;
    };

    static Fingerprint compute (const juce::String& filePath);
    static double weightedJaccard (const Fingerprint& a, const Fingerprint& b);
};
