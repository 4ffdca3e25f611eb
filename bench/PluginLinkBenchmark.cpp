#include <benchmark/benchmark.h>

#include "link/AppIPCServer.h"
#include "link/PluginProgressSource.h"
#include "link/SharedMidiFilePreparer.h"

namespace
{
/** Eight tracks of sixteenth notes over 64 bars at 480 ticks per quarter note. */
juce::MidiFile makeSong()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    for (int ch = 1; ch <= 8; ++ch)
    {
        juce::MidiMessageSequence t;
        t.addEvent (juce::MidiMessage::programChange (ch, 1), 0);
        for (int i = 0; i < 64 * 16; ++i)
        {
            t.addEvent (juce::MidiMessage::noteOn (ch, 40 + (i % 40), (juce::uint8) 90), i * 120.0);
            t.addEvent (juce::MidiMessage::noteOff (ch, 40 + (i % 40)), i * 120.0 + 100.0);
        }
        t.updateMatchedPairs();
        file.addTrack (t);
    }
    return file;
}

class Engine : public PluginPlaybackHost
{
public:
    OutputMode getOutputMode() const override { return OutputMode::Plugin; }
    void setTempo (double) override {}
    double getTempo() const override { return 120.0; }
    void play() override {}
    void stop() override {}
    PlayState getPlayState() const override { return PlayState::Playing; }
    bool hasLoadedSequence() const override { return true; }
    void notifyPositionForPlugin (double) override {}
    uint16_t getMutedChannelMask() const override { return 1u << 2; }
    double getSpeedMultiplier() const override { return 1.5; }
};
} // namespace

// The processed copy is built on the message thread before every plug-in play.
static void BM_PrepareSharedFile (benchmark::State& state)
{
    auto song = makeSong();
    Engine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize (SharedMidiFilePreparer::prepare (song, &engine, "/music/song.mid").bars);
    int notes = 0;
    for (int t = 0; t < song.getNumTracks(); ++t)
        for (const auto* e : *song.getTrack (t))
            notes += e->message.isNoteOn() ? 1 : 0;
    state.counters["notes"] = notes;
}
BENCHMARK (BM_PrepareSharedFile)->Unit (benchmark::kMillisecond);

// Runs at 60 frames a second with a report every 100 ms.
static void BM_PluginProgressFrame (benchmark::State& state)
{
    AppIPCServer server; // not started; the source only needs one to report progress
    PluginProgressSource source (&server, [] (double) {});
    source.start ("/music/song.mid", 120.0);
    float p = 0.0f;
    for (auto _ : state)
    {
        p = p > 0.99f ? 0.0f : p + 0.0001f;
        source.updatePosition (p);
        benchmark::DoNotOptimize (source.calculateProgress());
    }
}
BENCHMARK (BM_PluginProgressFrame);
