#pragma once

#include "TestHelpers.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Offline rendering for the playback tests: a manual clock, outputs whose generators
    report where each note-on landed, and the file's own timing read by mido. */
namespace PlaybackTestSupport
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr double blockSeconds = blockSize / sampleRate;

/** The absolute sample position a generator is rendering, kept by the render loop. */
struct SampleCursor
{
    juce::int64 blockStart = 0;
    int inBlock = 0;
    juce::int64 now() const { return blockStart + inBlock; }
};

/** Records the sample position, key and channel of every note-on that reaches it. */
template <typename Synth>
class Recording : public Synth
{
public:
    explicit Recording (SampleCursor& c)
        : cursor (c) {}

    void noteOn (int channel, int note, float velocity) override
    {
        onsets.push_back (cursor.now());
        notes.push_back (note);
        channels.push_back (channel);
        Synth::noteOn (channel, note, velocity);
    }

    std::vector<juce::int64> onsets;
    std::vector<int> notes;
    std::vector<int> channels;

protected:
    using Synth::renderVoices;
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override
    {
        Synth::renderVoices (buffer, startSample, numSamples);
        cursor.inBlock = startSample + numSamples;
    }

private:
    SampleCursor& cursor;
};

/** An output whose internal synthesizer and drum kit record their note-ons. */
class RecordingOutput : public AudioOutputManager
{
public:
    RecordingOutput() { setClock (clock); }

    Recording<InternalSynthesizer>* synth() const { return dynamic_cast<Recording<InternalSynthesizer>*> (getInternalSynth()); }
    Recording<DrumkitEngine>* kit() const { return dynamic_cast<Recording<DrumkitEngine>*> (getDrumkit()); }

    /** Renders seconds of audio block by block, ticking the engine's timer every 33 ms
        of rendered time. Calls the visitor with each block. */
    template <typename Visitor>
    void render (double seconds, PlaybackEngine* engine, Visitor&& visit)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        const auto blocks = (int) std::ceil (seconds / blockSeconds);

        for (int b = 0; b < blocks; ++b)
        {
            cursor.inBlock = 0;
            getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
            visit (buffer, cursor.blockStart);
            cursor.blockStart += blockSize;
            clock.advance (blockSeconds);

            if (engine != nullptr && clock.getSeconds() >= nextTimerTick)
            {
                nextTimerTick = clock.getSeconds() + 0.033;
                engine->timerCallback();
            }
        }
    }

    void render (double seconds, PlaybackEngine* engine = nullptr)
    {
        render (seconds, engine, [] (const juce::AudioBuffer<float>&, juce::int64) {});
    }

    ManualPlaybackClock clock;
    SampleCursor cursor;
    double nextTimerTick = 0.0;

protected:
    std::unique_ptr<InternalSynthesizer> createInternalSynth() override
    {
        return std::make_unique<Recording<InternalSynthesizer>> (cursor);
    }

    std::unique_ptr<DrumkitEngine> createDrumkit() override { return std::make_unique<Recording<DrumkitEngine>> (cursor); }
};

/** What mido reads from a MIDI file: the file's own timing. */
struct FileTiming
{
    bool ok = false;
    int ticksPerQuarter = 0;
    double tempoBpm = 0.0;
    double contentEnd = 0.0;
    double barAfterLastNote = 0.0;
    std::vector<double> onsets;
};

inline FileTiming readTiming (const juce::File& file)
{
    FileTiming timing;
    juce::ChildProcess process;
    const auto script = TestCheckout::file ("tests/tools/midi_timing.py");
    const juce::String python = juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";

    if (! process.start (juce::StringArray{python, script.getFullPathName(), file.getFullPathName()}))
        return timing;

    const auto json = juce::JSON::parse (process.readAllProcessOutput());
    timing.ok = json.getProperty ("ok", false);
    timing.ticksPerQuarter = json.getProperty ("ticksPerQuarter", 0);
    timing.tempoBpm = json.getProperty ("tempoBpm", 0.0);
    timing.contentEnd = json.getProperty ("contentEnd", 0.0);
    timing.barAfterLastNote = json.getProperty ("barAfterLastNote", 0.0);

    if (auto* onsets = json.getProperty ("onsets", {}).getArray())
        for (const auto& t : *onsets)
            timing.onsets.push_back ((double) t);

    return timing;
}

inline juce::File corpusFile()
{
    return TestHelpers::fixture ("pop909/001.mid");
}

/** A sequence of note-ons/offs (channel, note, tick on, tick off) at 480 ticks. */
struct Note
{
    int channel, note;
    double on, off;
    int velocity = 100;
};

inline juce::MidiMessageSequence makeSequence (std::initializer_list<Note> notes)
{
    juce::MidiMessageSequence s;

    for (const auto& n : notes)
    {
        s.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity), n.on);
        s.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), n.off);
    }

    s.updateMatchedPairs();
    return s;
}

/** A note every 480 ticks (half a second at 120 BPM), each held until the next. */
inline juce::MidiMessageSequence regularNotes (int note, int count)
{
    juce::MidiMessageSequence s;

    for (int i = 0; i < count; ++i)
    {
        s.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), i * 480.0);
        s.addEvent (juce::MidiMessage::noteOff (1, note), i * 480.0 + 480.0);
    }

    return s;
}

/** Wires an offline output and an engine to each other and to the output's clock. */
inline void connectOffline (RecordingOutput& output, PlaybackEngine& engine)
{
    output.initialiseOffline (sampleRate, blockSize);
    output.setPlaybackEngine (&engine);
    engine.setAudioOutputManager (&output);
    engine.setClock (output.clock);
}

/** Writes a one-track file of the sequence at 480 ticks and the given tempo. */
inline juce::File writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& notes, double bpm = 120.0)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
    track.addSequence (notes, 0.0);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}
} // namespace PlaybackTestSupport
