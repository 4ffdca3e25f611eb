// The connector plug-in's audio callback: the cost of one 512-sample block at 44.1 kHz
// while a dense 16-track file plays and wraps, against the block's real-time budget.
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// The benchmark writes info directly before each block, and the processor reads it back through
// getPosition.
class MovingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

juce::MidiFile denseFile()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    for (int track = 0; track < 16; ++track)
    {
        juce::MidiMessageSequence sequence;
        for (int step = 0; step < 4 * 4 * 16; ++step) // four bars of sixteenths
        {
            const double tick = step * 120.0;
            // Since 7 and 60 share no factor, a track steps through all 60 pitches from 36 to 95
            // before repeating one. Adding the track number makes the tracks play different notes
            // at the same step.
            sequence.addEvent (juce::MidiMessage::noteOn (track + 1, 36 + (step * 7 + track) % 60, (juce::uint8) 90), tick);
            // Ends 20 ticks before the next step at 120, so notes on a channel never overlap.
            sequence.addEvent (juce::MidiMessage::noteOff (track + 1, 36 + (step * 7 + track) % 60), tick + 100.0);
            sequence.addEvent (juce::MidiMessage::controllerEvent (track + 1, 1, step % 128), tick);
        }
        sequence.sort();
        file.addTrack (sequence);
    }
    return file;
}

void BM_ConnectorProcessBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<TessaroConnectorPluginAudioProcessor>();
    MovingPlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (44100.0, 512);
    processor->setReceivedMidiFile ("/tmp/bench.mid", denseFile(), "bench.mid", "bench.mid");
    processor->startPlayback();

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // Reserved up front so that growing the buffer does not show up in the measured blocks.
    midi.ensureSize (65536);
    double ppq = 0.0;
    head.info.setBpm (120.0);
    head.info.setIsPlaying (true);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{});

    for (auto _ : state)
    {
        head.info.setPpqPosition (ppq);
        // Rounds down to a multiple of four quarters: at position 9.5 the bar started at 8.
        head.info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        // Without this, events from earlier blocks would pile up and each call would handle a
        // longer buffer.
        midi.clear();
        processor->processBlock (audio, midi);
        benchmark::DoNotOptimize (midi.getNumEvents());
        // 120 BPM is two quarters a second, so a block advances about 0.0232 quarters. This must
        // change together with the tempo, block size or sample rate set above.
        ppq += 512.0 / 44100.0 * 2.0;
    }

    // One block is 11.6 ms of audio: report the share of that budget one call uses.
    const auto file = denseFile();
    int events = 0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        events += file.getTrack (t)->getNumEvents();
    state.counters["events"] = events;
    // kIsRate divides the count by the measured time. Real time needs about 86 blocks a second, so
    // 8,600 would mean roughly 100 times faster than playback.
    state.counters["blocks_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ConnectorProcessBlock)->Unit (benchmark::kMicrosecond);
} // namespace
