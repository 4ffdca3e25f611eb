#pragma once

#include "SystemSynthUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** The System Synth output: one unit of the platform's General MIDI synthesizer,
    prepared for the audio device, with a program for each of the 16 channels. It is
    fed the MIDI of each audio block and mixes the unit's output into the block.
*/
class SystemSynthEngine
{
public:
    explicit SystemSynthEngine (std::shared_ptr<SystemSynthUnit::Provider> provider);
    ~SystemSynthEngine();

    //==============================================================================
    // Preparation (message thread or device start)

    /** Creates, configures and initialises the unit, then sends the channel programs.
        Blocks for at least the preparation wait. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Full reset, unit uninitialised, not prepared; the unit itself stays. */
    void unprepare();

    bool isPrepared() const noexcept { return prepared.load(); }
    bool isUnitInitialised() const noexcept { return unit != nullptr && unit->isInitialised(); }

    /** Time given to the unit to settle after its programs were sent. */
    int preparationWaitMs = 100;

    //==============================================================================
    // Rendering (audio thread)

    /** Delivers the block's MIDI (all of it at the block's start) and adds the unit's
        audio to the output. Blocks longer than the prepared size render in chunks. */
    void renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample,
                          int numSamples);

    //==============================================================================
    // Programs and reset

    /** Channel 1-16, program 0-127; anything else is ignored. Sent at once when initialised. */
    void setProgramChange (int channel, int program);
    void pushAllProgramChanges (const std::array<int, 16>& programs);
    std::array<int, 16> getChannelPrograms() const;
    int getChannelProgram (int channel) const;

    /** All notes off, all sound off, reset controllers and sustain 0 on every channel. */
    void fullReset();

private:
    void send (int status, int data1, int data2);

    std::shared_ptr<SystemSynthUnit::Provider> provider;
    std::unique_ptr<SystemSynthUnit> unit;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> prepared{false};
    juce::AudioBuffer<float> renderBuffer{2, 512};
    std::atomic<bool> ready{false};
    std::array<std::atomic<int>, 16> channelPrograms{};
    // Held by a render for its whole length; a reconfiguration waits for it.
    juce::CriticalSection renderLock;

    JUCE_DECLARE_NON_COPYABLE (SystemSynthEngine)
};
