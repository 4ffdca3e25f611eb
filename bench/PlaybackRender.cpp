// Renders a corpus file offline through each local output and reports how much faster
// than real time each renders, and the worst time one 512-sample block took. Work is
// measured as the rendering thread's CPU time, so other load on a shared machine does
// not count against the figures.
//
//   PlaybackRender [file.mid]     (default: pop909/001.mid of the corpus)

#include "support/BenchCorpus.h"

#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <ctime>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

struct Result
{
    double realTimeFactor = 0.0;
    double worstBlockMs = 0.0;
    double audioSeconds = 0.0;
};

/** Renders seconds of audio as fast as possible, timing every block. */
Result renderBlocks (AudioOutputManager& output, ManualPlaybackClock& clock, PlaybackEngine* engine, double seconds)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    const int blocks = (int) std::ceil (seconds * sampleRate / blockSize);
    Result result;
    double busyMs = 0.0, nextTick = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        const double start = threadCpuMilliseconds();
        output.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
        const double took = threadCpuMilliseconds() - start;
        busyMs += took;
        result.worstBlockMs = std::max (result.worstBlockMs, took);
        clock.advance (blockSize / sampleRate);

        if (engine != nullptr && clock.getSeconds() >= nextTick)
        {
            nextTick = clock.getSeconds() + 0.033;
            engine->timerCallback();
        }
    }

    result.audioSeconds = blocks * blockSize / sampleRate;
    result.realTimeFactor = result.audioSeconds / (busyMs / 1000.0);
    return result;
}

Result renderFile (const juce::File& file, AudioOutputManager::OutputMode mode)
{
    ManualPlaybackClock clock;
    AudioOutputManager output;
    output.setClock (clock);
    output.initialiseOffline (sampleRate, blockSize);

    if (mode != AudioOutputManager::InternalSynth)
        output.setOutputMode (mode);

    PlaybackEngine engine;
    engine.setClock (clock);
    engine.setAudioOutputManager (&output);
    output.setPlaybackEngine (&engine);

    if (! engine.loadFileFromPath (file.getFullPathName()))
    {
        std::fprintf (stderr, "cannot load %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }

    engine.play();
    auto result = renderBlocks (output, clock, &engine, engine.duration.load());
    engine.stop();
    engine.setAudioOutputManager (nullptr);
    return result;
}

/** Every voice of the internal synthesizer sounding at once for ten seconds. */
Result renderAllVoices()
{
    ManualPlaybackClock clock;
    AudioOutputManager output;
    output.setClock (clock);
    output.initialiseOffline (sampleRate, blockSize);

    juce::MidiMessageSequence chord;
    for (int i = 0; i < InternalSynthesizer::MAX_VOICES; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90), 0.0);

    output.routeMidiToSynth (chord, 120.0, 480, 0.0, 10.0);
    return renderBlocks (output, clock, nullptr, 10.0);
}

void report (const char* name, const Result& r)
{
    std::printf ("%-34s %8.1f s of audio, %8.1f x real time, worst block %.3f ms\n", name, r.audioSeconds,
                 r.realTimeFactor, r.worstBlockMs);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File file = argc > 1 ? juce::File (juce::String (argv[1])) : BenchCorpus::pop909().getChildFile ("001.mid");

    if (! file.existsAsFile())
    {
        std::fprintf (stderr, "no such file: %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("%s, %d samples a block at %.0f Hz\n", file.getFileName().toRawUTF8(), blockSize, sampleRate);
    const auto internal = renderFile (file, AudioOutputManager::InternalSynth);
    const auto drums = renderFile (file, AudioOutputManager::Drumkit);
    const auto system = renderFile (file, AudioOutputManager::SystemSynth);
    const auto voices = renderAllVoices();

    report ("internal synthesizer", internal);
    report ("drum kit", drums);
    report ("system synth (FluidSynth)", system);
    report ("internal synthesizer, 32 voices", voices);

    // A block must be ready well before the device asks for the next one.
    const double halfBlockMs = 500.0 * blockSize / sampleRate;
    std::printf ("system synth worst block %.3f ms, %.2f x half a block (%.3f ms)\n", system.worstBlockMs,
                 system.worstBlockMs / halfBlockMs, halfBlockMs);

    const double worst = std::max ({internal.worstBlockMs, drums.worstBlockMs, system.worstBlockMs, voices.worstBlockMs});
    std::printf ("real-time factor %.0f internal, %.0f drum kit, %.0f system synth; worst block %.3f ms at %d samples\n",
                 internal.realTimeFactor, drums.realTimeFactor, system.realTimeFactor, worst, blockSize);
    return 0;
}
