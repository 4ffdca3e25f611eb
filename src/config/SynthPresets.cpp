#include "SynthPresets.h"

namespace SynthPresets
{
namespace
{
    struct Envelope
    {
        float attack, decay, sustain, release;
    };

    PresetData makePreset (const juce::String& name, int oscillatorType, float level, float detune, int transpose,
                           float subLevel, float subOctave, Envelope amp, int filterType, float cutoff, float resonance,
                           float envelopeAmount, Envelope filter, bool useChorus, float chorusDepth, float chorusRate,
                           float volume)
    {
        PresetData p;
        p.name = name;
        p.oscillatorType = oscillatorType;
        p.oscillatorLevel = level;
        p.detune = detune;
        p.transpose = transpose;
        p.useSubOscillator = true;
        p.subOscillatorLevel = subLevel;
        p.subOscillatorOctave = subOctave;
        p.attack = amp.attack;
        p.decay = amp.decay;
        p.sustain = amp.sustain;
        p.release = amp.release;
        p.filterType = filterType;
        p.filterCutoff = cutoff;
        p.filterResonance = resonance;
        p.filterEnvelopeAmount = envelopeAmount;
        p.filterAttack = filter.attack;
        p.filterDecay = filter.decay;
        p.filterSustain = filter.sustain;
        p.filterRelease = filter.release;
        p.useChorus = useChorus;
        p.chorusDepth = chorusDepth;
        p.chorusRate = chorusRate;
        p.masterVolume = volume;
        return p;
    }
} // namespace

PresetData createBassPreset()
{
    return makePreset ("Bass", 1, 0.85f, 0.005f, 0, 0.75f, 0.5f, {0.01f, 0.08f, 0.85f, 0.15f}, 1, 800.0f, 4.0f, 0.45f,
                       {0.01f, 0.12f, 0.4f, 0.15f}, false, 0.0f, 0.0f, 0.3f);
}

PresetData createPianoPreset()
{
    return makePreset ("Piano", 0, 0.7f, 0.003f, 12, 0.15f, 2.0f, {0.005f, 0.3f, 0.3f, 0.2f}, 0, 12000.0f, 0.8f, 0.15f,
                       {0.01f, 0.6f, 0.6f, 0.8f}, true, 0.08f, 0.4f, 0.7f);
}

PresetData createSynthLeadPreset()
{
    return makePreset ("Synth Lead", 1, 0.8f, 0.02f, 0, 0.2f, 1.0f, {0.02f, 0.15f, 0.5f, 0.25f}, 1, 3500.0f, 2.8f, 0.7f,
                       {0.02f, 0.2f, 0.6f, 0.3f}, false, 0.0f, 0.0f, 0.3f);
}

PresetData createPadPreset()
{
    return makePreset ("Pad", 2, 0.6f, 0.015f, 0, 0.5f, 0.5f, {1.5f, 0.8f, 0.95f, 2.0f}, 1, 2500.0f, 1.2f, 0.25f,
                       {1.0f, 0.8f, 0.8f, 1.5f}, true, 0.4f, 0.25f, 0.3f);
}

PresetData createStringsPreset()
{
    return makePreset ("Strings", 1, 0.65f, 0.008f, 0, 0.3f, 1.0f, {0.6f, 0.4f, 0.9f, 1.2f}, 1, 4500.0f, 0.9f, 0.2f,
                       {0.4f, 0.3f, 0.85f, 0.8f}, true, 0.12f, 0.7f, 0.3f);
}

PresetData createBellPreset()
{
    return makePreset ("Bell", 0, 0.6f, 0.01f, 0, 0.4f, 4.0f, {0.001f, 0.3f, 0.05f, 0.3f}, 2, 8000.0f, 3.5f, 0.3f,
                       {0.001f, 0.2f, 0.3f, 0.5f}, false, 0.0f, 0.0f, 0.75f);
}
} // namespace SynthPresets
