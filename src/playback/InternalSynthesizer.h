#pragma once

#include "config/SynthPresets.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class ConfigurationManager;

//==============================================================================
/** The one sound of the internal synthesizer: every note on every channel. */
class SynthSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

//==============================================================================
/** One voice of the internal synthesizer: oscillator, sub-oscillator, amplitude and
    filter envelopes and one biquad filter, rendered stage by stage in short chunks.
*/
class SynthVoice : public juce::SynthesiserVoice
{
public:
    enum EnvelopeState
    {
        Idle = 0,
        Attack,
        Decay,
        Sustain,
        Release,
        QuickRelease
    };

    struct Envelope
    {
        float attack = 0.01f, decay = 0.1f, sustain = 0.7f, release = 0.2f;
        float value = 0.0f;
        float attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f, quickReleaseRate = 0.0f;
        int state = Idle;
    };

    ~SynthVoice() override = default;

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    /** Copies the preset into the voice; a sounding note ends at the next render. */
    void applyPreset (const SynthPresets::PresetData& preset);

    /** Rate-dependent values for a new sample rate. */
    void setVoiceSampleRate (double newRate);

    /** Phases, envelopes and filter state back to rest. */
    void resetState();

    /** Silent and free at once: both envelopes idle, no current note. */
    void silence();

    // Read by tests and the panic path.
    const Envelope& getAmplitudeEnvelope() const noexcept { return amplitude; }
    double getFrequency() const noexcept { return frequency; }
    double getSubFrequency() const noexcept { return subFrequency; }

private:
    void computeEnvelopeRates (Envelope& envelope) const;
    void computeFilterCoefficients (double cutoff);
    void updateFrequencies (int midiNote);
    /** Steps the envelope for up to numSamples samples, writing each level; returns how
        many were written (fewer when the envelope ended). */
    static int fillEnvelope (Envelope& envelope, float* out, int numSamples);

    // Main oscillator
    int oscillatorType = 0;
    double phase = 0.0, phaseIncrement = 0.0, frequency = 0.0;
    float oscillatorLevel = 1.0f, detune = 0.0f;

    // Sub-oscillator
    int subOscillatorType = 0;
    double subPhase = 0.0, subPhaseIncrement = 0.0, subFrequency = 0.0;
    float subGain = 1.0f;

    Envelope amplitude, filterEnvelope;

    // Filter: 0 low-pass, 1 high-pass, 2 band-pass, 3 off
    int filterType = 3;
    float lastCutoff = 20000.0f, resonance = 1.0f;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;

    double voiceSampleRate = 44100.0;
    float velocity = 0.0f, pitchWheel = 0.0f;

    // Silent until the first preset: gain 0.
    SynthPresets::PresetData preset;
};

//==============================================================================
/** The internal synthesizer: 32 voices playing one preset of the preset list. */
class InternalSynthesizer : public juce::Synthesiser
{
public:
    enum PresetType
    {
        Bass = 0,
        Piano,
        SynthLead,
        Pad,
        Organ,
        Strings,
        Bell,
        Drums
    };

    static constexpr int MAX_VOICES = 32;

    InternalSynthesizer();
    /** Takes its presets from the configuration's "synthPresets"; the store must outlive it. */
    explicit InternalSynthesizer (ConfigurationManager* config);
    ~InternalSynthesizer() override;

    void initialiseVoices();

    //==============================================================================
    // Presets

    void setCurrentPreset (PresetType type);
    void setCurrentPreset (int index);
    int getCurrentPreset() const noexcept { return currentPresetType; }
    juce::String getCurrentPresetName() const;
    juce::StringArray getConfigurablePresetNames() const;
    static juce::String getPresetTypeName (int type);

    //==============================================================================
    // Rendering

    void prepareToPlay (double newSampleRate, int samplesPerBlock);
    void releaseResources();
    double getCurrentSampleRate() const noexcept { return sampleRate; }

    void setMasterVolume (float volume);
    float getMasterVolume() const noexcept { return masterVolume; }

    void allNotesOff (int midiChannel, bool allowTailOff) override;

    /** Every voice silent and free at once (the output's panic). */
    void silenceAllVoices();

private:
    void applyPresetToVoices (const SynthPresets::PresetData& preset);

    int currentPresetType = 1;
    int currentPresetIndex = 1;
    double sampleRate = 44100.0;
    int blockSize = 512;
    float masterVolume = 0.5f;
    std::unique_ptr<SynthPresets> presets;
    ConfigurationManager* configManager = nullptr;
    juce::CriticalSection presetLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalSynthesizer)
};
