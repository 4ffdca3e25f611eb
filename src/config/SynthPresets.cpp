/*
 * Builds synthesiser presets from two sources that fill the same PresetData: rows of values
 * written in code, and a juce::var holding an object. Each create method passes one positional row
 * through makePreset, and initialisePresets gathers the results into presets. presetFromVar works
 * apart from them: it reads by key, supplies a fallback for a missing one and returns the preset
 * without storing it.
 */
#include "SynthPresets.h"

namespace
{
using PresetData = SynthPresets::PresetData;

// Member order is the brace order in the rows below: {0.01f, 0.08f, 0.85f, 0.15f} gives sustain
// 0.85. Reordering the members would silently change the presets.
struct Envelope
{
    float attack, decay, sustain, release;
};

// Arguments are matched by position and many neighbours are floats, so two swapped values still
// compile. A new PresetData field has to be set both here and in presetFromVar.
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
    // Not a parameter: each preset built here has it on, while presetFromVar falls back to off.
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

SynthPresets::PresetData SynthPresets::createBassPreset()
{
    // The first brace list fills attack to release, the second filterAttack to filterRelease; the
    // 0.45 between them is filterEnvelopeAmount.
    return makePreset ("Bass", 1, 0.85f, 0.005f, 0, 0.75f, 0.5f, {0.01f, 0.08f, 0.85f, 0.15f}, 1, 800.0f, 4.0f, 0.45f,
                       {0.01f, 0.12f, 0.4f, 0.15f}, false, 0.0f, 0.0f, 0.3f);
}

SynthPresets::PresetData SynthPresets::createPianoPreset()
{
    return makePreset ("Piano", 0, 0.7f, 0.003f, 12, 0.15f, 2.0f, {0.005f, 0.3f, 0.3f, 0.2f}, 0, 12000.0f, 0.8f, 0.15f,
                       {0.01f, 0.6f, 0.6f, 0.8f}, true, 0.08f, 0.4f, 0.7f);
}

SynthPresets::PresetData SynthPresets::createSynthLeadPreset()
{
    return makePreset ("Synth Lead", 1, 0.8f, 0.02f, 0, 0.2f, 1.0f, {0.02f, 0.15f, 0.5f, 0.25f}, 1, 3500.0f, 2.8f, 0.7f,
                       {0.02f, 0.2f, 0.6f, 0.3f}, false, 0.0f, 0.0f, 0.3f);
}

SynthPresets::PresetData SynthPresets::createPadPreset()
{
    return makePreset ("Pad", 2, 0.6f, 0.015f, 0, 0.5f, 0.5f, {1.5f, 0.8f, 0.95f, 2.0f}, 1, 2500.0f, 1.2f, 0.25f,
                       {1.0f, 0.8f, 0.8f, 1.5f}, true, 0.4f, 0.25f, 0.3f);
}

SynthPresets::PresetData SynthPresets::createStringsPreset()
{
    return makePreset ("Strings", 1, 0.65f, 0.008f, 0, 0.3f, 1.0f, {0.6f, 0.4f, 0.9f, 1.2f}, 1, 4500.0f, 0.9f, 0.2f,
                       {0.4f, 0.3f, 0.85f, 0.8f}, true, 0.12f, 0.7f, 0.3f);
}

SynthPresets::PresetData SynthPresets::createBellPreset()
{
    // The zeros after false keep the places of chorusDepth and chorusRate, so that 0.75 lands in
    // masterVolume.
    return makePreset ("Bell", 0, 0.6f, 0.01f, 0, 0.4f, 4.0f, {0.001f, 0.3f, 0.05f, 0.3f}, 2, 8000.0f, 3.5f, 0.3f,
                       {0.001f, 0.2f, 0.3f, 0.5f}, false, 0.0f, 0.0f, 0.75f);
}

void SynthPresets::initialisePresets()
{
    // Assigning replaces what presets held, so a second call restores these six instead of
    // appending them. Bass comes first, Bell last.
    presets = {createBassPreset(), createPianoPreset(), createSynthLeadPreset(),
               createPadPreset(), createStringsPreset(), createBellPreset()};
}

SynthPresets::PresetData SynthPresets::presetFromVar (const juce::var& value) const
{
    PresetData p;
    // Null when value holds no object; the readers below then return their fallbacks. The object
    // stays owned by value, so the pointer is good only during this call.
    const auto* object = value.getDynamicObject();

    auto number = [object] (const char* key, float fallback) {
        // The fallback covers a missing key only: a key holding JSON null is present and reads as
        // 0, so a null sustain gives 0, not 0.8.
        return object != nullptr && object->hasProperty (key) ? (float) (double) object->getProperty (key) : fallback;
    };
    auto integer = [object] (const char* key, int fallback) {
        return object != nullptr && object->hasProperty (key) ? (int) object->getProperty (key) : fallback;
    };
    auto flag = [object] (const char* key, bool fallback) {
        return object != nullptr && object->hasProperty (key) ? (bool) object->getProperty (key) : fallback;
    };

    // No object gives an empty name, an object without the key "Unnamed". The null test comes
    // first because hasProperty needs a valid pointer.
    p.name = object == nullptr              ? juce::String()
             : object->hasProperty ("name") ? object->getProperty ("name").toString()
                                            : juce::String ("Unnamed");
    p.oscillatorType = integer ("oscillatorType", 0);
    p.oscillatorLevel = number ("oscillatorLevel", 0.5f);
    p.detune = number ("detune", 0.0f);
    p.transpose = integer ("transpose", 0);
    p.useSubOscillator = flag ("useSubOscillator", false);
    p.subOscillatorLevel = number ("subOscillatorLevel", 0.0f);
    p.subOscillatorOctave = number ("subOscillatorOctave", 1.0f);
    p.attack = number ("attack", 0.01f);
    p.decay = number ("decay", 0.1f);
    p.sustain = number ("sustain", 0.8f);
    p.release = number ("release", 0.5f);
    p.filterType = integer ("filterType", 0);
    p.filterCutoff = number ("filterCutoff", 5000.0f);
    p.filterResonance = number ("filterResonance", 1.0f);
    p.filterEnvelopeAmount = number ("filterEnvelopeAmount", 0.0f);
    p.filterAttack = number ("filterAttack", 0.01f);
    p.filterDecay = number ("filterDecay", 0.1f);
    p.filterSustain = number ("filterSustain", 0.8f);
    p.filterRelease = number ("filterRelease", 0.5f);
    p.useChorus = flag ("useChorus", false);
    p.chorusDepth = number ("chorusDepth", 0.0f);
    p.chorusRate = number ("chorusRate", 0.0f);
    p.masterVolume = number ("masterVolume", 0.5f);
    return p;
}
