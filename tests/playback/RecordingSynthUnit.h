#pragma once

#include "playback/SystemSynthUnit.h"

#include <algorithm>
#include <vector>

/** A System Synth unit that records what it is sent, tagged with the number of blocks
    rendered before it, and renders silence. */
class RecordingSynthUnit : public SystemSynthUnit
{
public:
    struct Message
    {
        int block;
        int status, data1, data2;
    };

    bool initialise (double rate, int maximumBlockSize) override
    {
        initialised = true;
        sampleRate = rate;
        maximumBlock = maximumBlockSize;
        return true;
    }

    void uninitialise() override { initialised = false; }
    bool isInitialised() const override { return initialised; }

    void sendMidi (juce::uint8 status, juce::uint8 data1, juce::uint8 data2) override
    {
        messages.push_back ({blocksRendered, status, data1, data2});
    }

    bool render (float* left, float* right, int numFrames) override
    {
        largestRender = juce::jmax (largestRender, numFrames);
        ++blocksRendered;
        std::fill (left, left + numFrames, fillValue);
        std::fill (right, right + numFrames, fillValue);
        return true;
    }

    /** Hands out one shared unit and keeps a pointer to it for the test. */
    class Provider : public SystemSynthUnit::Provider
    {
    public:
        bool isPresent() override { return present; }
        std::unique_ptr<SystemSynthUnit> createUnit() override
        {
            auto unit = std::make_unique<RecordingSynthUnit>();
            last = unit.get();
            return unit;
        }

        bool present = true;
        RecordingSynthUnit* last = nullptr;
    };

    bool initialised = false;
    double sampleRate = 0.0;
    int maximumBlock = 0;
    int blocksRendered = 0;
    int largestRender = 0;
    float fillValue = 0.0f; // what every rendered frame holds
    std::vector<Message> messages;
};
