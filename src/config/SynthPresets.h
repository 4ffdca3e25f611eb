#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The preset list of the internal synthesizer, the built-in presets and their
    conversion from the "synthPresets" group of the configuration. */
class SynthPresets
{
public:
    /** One preset of the internal synthesizer. */
    struct PresetData
    {
        juce::String name;
        int oscillatorType = 0;
        float oscillatorLevel = 0.0f;
        float detune = 0.0f;
        int transpose = 0; // semitones
        bool useSubOscillator = false;
        float subOscillatorLevel = 0.0f;
        float subOscillatorOctave = 0.0f; // frequency factor of the sub-oscillator
        float attack = 0.0f;
        float decay = 0.0f;
        float sustain = 0.0f;
        float release = 0.0f;
        int filterType = 0;
        float filterCutoff = 0.0f;
        float filterResonance = 0.0f;
        float filterEnvelopeAmount = 0.0f;
        float filterAttack = 0.0f;
        float filterDecay = 0.0f;
        float filterSustain = 0.0f;
        float filterRelease = 0.0f;
        float chorusDepth = 0.0f;
        float chorusRate = 0.0f;
        bool useChorus = false;
        float masterVolume = 0.0f;
    };

    //==============================================================================
    // The built-in presets

    static PresetData createBassPreset();
    static PresetData createPianoPreset();
    static PresetData createSynthLeadPreset();
    static PresetData createPadPreset();
    static PresetData createStringsPreset();
    static PresetData createBellPreset();

    //==============================================================================
    // The list

    /** Replaces the list by the six built-ins: Bass, Piano, Synth Lead, Pad, Strings, Bell. */
    void initialisePresets();

    /** One element of the "synthPresets" array; missing keys take their defaults and a
        value that is not an object gives the defaults with an empty name. */
    PresetData presetFromVar (const juce::var& value) const;

    std::vector<PresetData> presets;
};
