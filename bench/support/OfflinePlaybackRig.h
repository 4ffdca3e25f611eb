#pragma once

#include "playback/AudioOutputManager.h"
#include "playback/PlaybackClock.h"
#include "playback/PlaybackEngine.h"

#include <juce_events/juce_events.h>

/** The playback engine and the audio output wired together, rendered offline by a clock the
    benchmark moves, so no sound card is needed. */
struct OfflinePlaybackRig
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    OfflinePlaybackRig()
    {
        output.setClock (clock);
        output.initialiseOffline (sampleRate, blockSize);
        output.setPlaybackEngine (&engine);
        engine.setAudioOutputManager (&output);
        engine.setClock (clock);
    }

    ~OfflinePlaybackRig()
    {
        engine.stop();
        engine.setAudioOutputManager (nullptr);
    }

    /** One audio block, the clock moved on by it. */
    void renderBlock()
    {
        output.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
        clock.advance (blockSize / sampleRate);
    }

    void render (double seconds)
    {
        for (double t = 0.0; t < seconds; t += blockSize / sampleRate)
            renderBlock();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ManualPlaybackClock clock;
    AudioOutputManager output;
    PlaybackEngine engine;
    juce::AudioBuffer<float> buffer{2, blockSize};
};
