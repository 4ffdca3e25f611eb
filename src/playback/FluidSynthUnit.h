#pragma once

#include "SystemSynthUnit.h"

#include <atomic>
#include <mutex>

/** The System Synth on Linux: FluidSynth playing the General MIDI SoundFont. */
class FluidSynthUnit : public SystemSynthUnit
{
public:
    explicit FluidSynthUnit (juce::File soundFont);
    ~FluidSynthUnit() override;

    bool initialise (double sampleRate, int maximumBlockSize) override;
    void uninitialise() override;
    bool isInitialised() const override { return initialised.load(); }
    void sendMidi (juce::uint8 status, juce::uint8 data1, juce::uint8 data2) override;
    bool render (float* left, float* right, int numFrames) override;

    /** "/usr/share/sounds/sf2/FluidR3_GM.sf2" from the fluid-soundfont-gm package. */
    static juce::File getDefaultSoundFont();

    /** Provider whose presence (the SoundFont exists) is checked once, at its first use. */
    class Provider : public SystemSynthUnit::Provider
    {
    public:
        explicit Provider (juce::File soundFontFile = getDefaultSoundFont());
        bool isPresent() override;
        std::unique_ptr<SystemSynthUnit> createUnit() override;

    private:
        juce::File soundFont;
        std::once_flag checked;
        bool present = false;
    };

private:
    void destroySynth();

    juce::File soundFont;
    void* settings = nullptr; // fluid_settings_t*; the FluidSynth header stays out of ours
    void* synth = nullptr;    // fluid_synth_t*
    double currentSampleRate = 0.0;
    std::atomic<bool> initialised{false};
};
