#pragma once

#include <juce_core/juce_core.h>

/** The presets of the internal synthesizer and the factory of the built-in ones. */
namespace SynthPresets
{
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

PresetData createBassPreset();
PresetData createPianoPreset();
PresetData createSynthLeadPreset();
PresetData createPadPreset();
PresetData createStringsPreset();
PresetData createBellPreset();
} // namespace SynthPresets
