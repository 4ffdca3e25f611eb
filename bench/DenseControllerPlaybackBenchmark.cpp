// From a press of play to the first block of sound for a file dense with controller data,
// and the read of its tempo when it is selected:
// a brass arrangement of 24 tracks, each with its own channel and expression, modulation
// and breath moving every few ticks, as a notation program exports it. The cost of the
// load and the hand-over must grow with the events, not with their square.
//
//   DenseControllerPlaybackBenchmark [--benchmark_filter=...]

#include "support/OfflinePlaybackRig.h"
#include "playback/AudioOutputManager.h"
#include "playback/FileTempoMap.h"
#include "playback/PlaybackEngine.h"
#include "midi/MidiFileUtils.h"

#include <benchmark/benchmark.h>

namespace
{
/** 24 tracks of held notes under controllers every 8 ticks, 240 controller events a bar
    on each track; tracks share channels as a large arrangement does. */
juce::File denseFile (int bars)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("dense-controllers-" + juce::String (bars) + ".mid");
    if (file.existsAsFile())
        return file;

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    midi.addTrack (tempoTrack);

    const double length = bars * 1920.0;
    for (int t = 0; t < 24; ++t)
    {
        juce::MidiMessageSequence track;
        const int channel = t % 16 + 1;
        for (double tick = 0.0; tick < length; tick += 1920.0)
        {
            const int note = 48 + (t * 5 + (int) (tick / 1920.0) * 7) % 24;
            track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90), tick);
            track.addEvent (juce::MidiMessage::noteOff (channel, note), tick + 1800.0);
        }
        for (double tick = 0.0; tick < length; tick += 8.0)
        {
            const int step = (int) (tick / 8.0);
            const int controller = step % 3 == 0 ? 11 : step % 3 == 1 ? 1
                                                                      : 2;
            track.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 40 + (step + t) % 80), tick);
        }
        track.sort();
        track.updateMatchedPairs();
        midi.addTrack (track);
    }

    if (saveMidiFile (midi, file).failed())
        std::abort();
    return file;
}

using Rig = OfflinePlaybackRig;

/** Load and play on one output; the argument is the length in bars (46 bars: 265,000
    controller events, as many as the arrangement that stalled). */
void startOn (benchmark::State& state, AudioOutputManager::OutputMode mode)
{
    const auto file = denseFile ((int) state.range (0));
    Rig rig;
    if (mode != AudioOutputManager::InternalSynth)
        rig.output.setOutputMode (mode);
    juce::AudioBuffer<float> buffer (2, 512);

    for (auto _ : state)
    {
        if (! rig.engine.loadFileFromPath (file.getFullPathName()))
            state.SkipWithError ("cannot load the file");
        rig.engine.play();
        rig.output.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
        rig.engine.stop();
    }

    state.counters["events"] = (double) rig.engine.sequence.getNumEvents();
}

void BM_DenseControllersStartOnInternalSynth (benchmark::State& state)
{
    startOn (state, AudioOutputManager::InternalSynth);
}
BENCHMARK (BM_DenseControllersStartOnInternalSynth)->Arg (12)->Arg (23)->Arg (46)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_DenseControllersStartOnDrumkit (benchmark::State& state)
{
    startOn (state, AudioOutputManager::Drumkit);
}
BENCHMARK (BM_DenseControllersStartOnDrumkit)->Arg (46)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_DenseControllersStartOnSystemSynth (benchmark::State& state)
{
    startOn (state, AudioOutputManager::SystemSynth);
}
BENCHMARK (BM_DenseControllersStartOnSystemSynth)->Arg (46)->Unit (benchmark::kMillisecond)->Iterations (1);
/** What the right panel reads when the file is selected. */
void BM_DenseControllersStartTempoRead (benchmark::State& state)
{
    const auto file = denseFile ((int) state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    for (auto _ : state)
        benchmark::DoNotOptimize (FileTempoMap::readStartBpm (file));
}
BENCHMARK (BM_DenseControllersStartTempoRead)->Arg (46)->Unit (benchmark::kMillisecond);
} // namespace
