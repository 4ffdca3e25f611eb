// Switching the output of a running playback (the switch may hold the message thread
// for about 200 ms), the 33 ms position tick, and the whole-chain rebuild of a seek,
// for a dense 16-channel file of 64 bars, rendered offline on a manual clock.
#include "support/OfflinePlaybackRig.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"
#include "midi/MidiFileUtils.h"

#include <benchmark/benchmark.h>

namespace
{
// Builds 1024 steps on 16 channels, 16384 notes in one track. At 120 BPM (500000 microseconds a
// quarter) the 64 bars last 128 s.
juce::File denseFile()
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    for (int step = 0; step < 64 * 16; ++step) // 64 bars of sixteenths
        for (int channel = 1; channel <= 16; ++channel)
        {
            // Pitches stay within 36 to 95. Step 0 on channel 1 gives 41, step 1 gives 48, so a
            // channel never repeats a pitch on consecutive steps.
            const int note = 36 + (step * 7 + channel * 5) % 60;
            track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90), step * 120.0);
            track.addEvent (juce::MidiMessage::noteOff (channel, note), step * 120.0 + 100.0);
        }

    track.sort();
    // Pairing looks forward from each note-on for its note-off, so the events must be in time
    // order first.
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);

    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("routing-bench.mid");
    saveMidiFile (midi, file);
    return file;
}

// Loads, transforms and starts the song outside the timed loops, then renders two seconds so that
// measuring begins in mid-playback.
struct Rig : OfflinePlaybackRig
{
    Rig()
    {
        engine.loadFileFromPath (denseFile().getFullPathName());
        engine.setKeyShift (true, 2, "major", "filter", "quantize", 0);
        engine.setTransposition (2);
        engine.play();
        render (2.0);
    }
};

void BM_OutputModeSwitchWhilePlaying (benchmark::State& state)
{
    Rig rig;
    bool toKit = true;

    for (auto _ : state)
    {
        // The target alternates, so no iteration asks for the mode the previous one set.
        rig.output.setOutputMode (toKit ? AudioOutputManager::Drumkit : AudioOutputManager::InternalSynth);
        toKit = ! toKit;
    }

    // Shown beside the timing for comparison only; exceeding it does not fail the run.
    state.counters["budget_ms"] = 200.0;
    state.counters["events"] = (double) rig.engine.sequence.getNumEvents();
}
BENCHMARK (BM_OutputModeSwitchWhilePlaying)->Unit (benchmark::kMillisecond);

void BM_PositionTick (benchmark::State& state)
{
    Rig rig;

    for (auto _ : state)
    {
        // The clock is moved by hand and no audio is rendered, so the time is that of the tick
        // alone.
        rig.clock.advance (0.033);
        rig.engine.timerCallback();
    }

    state.counters["budget_us"] = 33000.0;
    state.counters["events"] = (double) rig.engine.sequence.getNumEvents();
}
BENCHMARK (BM_PositionTick)->Unit (benchmark::kMicrosecond);

void BM_SeekRebuildsTheWholeChain (benchmark::State& state)
{
    Rig rig;
    double target = 10.0;

    for (auto _ : state)
    {
        rig.engine.setPosition (target);
        // Targets run 10, 17, and so on to 101, then return to 10, staying inside the 128 s song.
        target = target > 100.0 ? 10.0 : target + 7.0;
    }
    state.counters["events"] = (double) rig.engine.sequence.getNumEvents();
}
BENCHMARK (BM_SeekRebuildsTheWholeChain)->Unit (benchmark::kMillisecond);
} // namespace
