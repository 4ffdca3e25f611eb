#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The platform's General MIDI synthesizer as the System Synth output sees it: sixteen
    channels that take channel messages queued before each render and render two float
    channels per block. On Linux this is FluidSynth; tests use a recording double.
*/
class SystemSynthUnit
{
public:
    virtual ~SystemSynthUnit() = default;

    /** Sets the output format and the largest block, and initialises the unit. The unit
        must not be rendering. Returns false (after logging why) when that fails. */
    virtual bool initialise (double sampleRate, int maximumBlockSize) = 0;
    virtual void uninitialise() = 0;
    virtual bool isInitialised() const = 0;

    /** Queues one channel message for the next render; callable from any thread. */
    virtual void sendMidi (juce::uint8 status, juce::uint8 data1, juce::uint8 data2) = 0;

    /** Renders numFrames frames (at most the maximum block size) into the two channels;
        false on a render error. Audio thread. */
    virtual bool render (float* left, float* right, int numFrames) = 0;

    //==============================================================================
    /** Finds and creates units. "Present" is decided once per provider, not per block. */
    class Provider
    {
    public:
        virtual ~Provider() = default;
        virtual bool isPresent() = 0;
        virtual std::unique_ptr<SystemSynthUnit> createUnit() = 0;

        /** The FluidSynth provider with the General MIDI SoundFont. */
        static std::shared_ptr<Provider> createDefault();
    };
};
