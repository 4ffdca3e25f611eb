// Renders a corpus file offline through each local output and reports how much faster
// than real time each renders, and the worst time one 512-sample block took. Work is
// measured as the rendering thread's CPU time, so other load on a shared machine does
// not count against the figures.
//
//   PlaybackRender [file.mid]     (default: pop909/001.mid of the corpus)
//
// With --wav, writes what the Internal Synth plays instead, from the start to the end of
// playback, as a 16-bit stereo WAV: for a library row that holds the file at the given
// tempo (as one from its name would), at the engine tempo, speed and master tempo given.
//
//   PlaybackRender --wav out.wav [--library-tempo BPM] [--tempo BPM] [--speed X]
//                  [--master-tempo BPM] file.mid

#include "support/BenchCorpus.h"

#include "config/ConfigurationManager.h"
#include "library/store/SqliteDatabase.h"
#include "midi/MidiFileUtils.h"
#include "platform/AtomicFileWriter.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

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
        std::fprintf (stderr, "cannot load %s: %s\n", file.getFullPathName().toRawUTF8(), engine.getLastLoadError().toRawUTF8());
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

struct WavRequest
{
    juce::File output, midi;
    double libraryTempo = 0.0, tempo = 0.0, speed = 1.0, masterTempo = 0.0;
};

/** A library of one watched folder, the file's, holding the file at the given tempo, its
    length in bars at that tempo as the scan counts it. Fails with the reader's reason. */
juce::Result addLibraryRow (SqliteDatabase& db, const juce::File& libraryFile, const juce::File& midi, int tempo)
{
    juce::MidiFile parsed;
    if (const auto read = loadMidiFile (midi, parsed); read.failed())
        return read;
    if (! db.openDatabase (libraryFile))
        return juce::Result::fail ("cannot open the library " + libraryFile.getFullPathName());

    WatchedFolder folder;
    folder.folderPath = midi.getParentDirectory().getFullPathName();
    folder.displayName = midi.getParentDirectory().getFileName();
    MidiFileRecord record;
    record.filePath = midi.getFullPathName();
    record.fileName = record.relativePath = midi.getFileName();
    record.watchedFolderId = db.addWatchedFolder (folder);
    record.tempo = tempo;
    record.duration = getMidiContentDurationSeconds (parsed) * tempo / 240.0;
    return record.watchedFolderId > 0 && db.addFile (record) > 0 ? juce::Result::ok() : juce::Result::fail ("the library refused the row");
}

int renderWav (const WavRequest& request)
{
    ManualPlaybackClock clock;
    AudioOutputManager output;
    output.setClock (clock);
    output.initialiseOffline (sampleRate, blockSize);

    // Played once, to its end: no loop.
    ConfigurationManager config;
    config.getConfiguration().loopPlaybackEnabled = false;

    PlaybackEngine engine;
    engine.setClock (clock);
    engine.setAudioOutputManager (&output);
    engine.configManager = &config;
    output.setPlaybackEngine (&engine);

    SqliteDatabase db;
    const auto libraryFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("playback-render.db");
    libraryFile.deleteFile();
    if (request.libraryTempo > 0.0)
    {
        if (const auto added = addLibraryRow (db, libraryFile, request.midi, juce::roundToInt (request.libraryTempo)); added.failed())
        {
            std::fprintf (stderr, "cannot hold %s in a library: %s\n", request.midi.getFullPathName().toRawUTF8(),
                          added.getErrorMessage().toRawUTF8());
            return 1;
        }
        engine.database = &db;
    }

    // As the application has them when a file is chosen: speed and master tempo from the
    // settings, the engine tempo set on the loaded file.
    engine.setSpeedMultiplier (request.speed);
    engine.setMasterTempo (request.masterTempo > 0.0, request.masterTempo > 0.0 ? request.masterTempo : 120.0);

    if (! engine.loadFileFromPath (request.midi.getFullPathName()))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", request.midi.getFullPathName().toRawUTF8(),
                      engine.getLastLoadError().toRawUTF8());
        return 1;
    }
    if (request.tempo > 0.0)
        engine.setTempo (request.tempo);

    const double seconds = engine.duration.load();
    const auto samples = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, juce::jmax (1, samples));
    audio.clear();
    juce::AudioBuffer<float> block (2, blockSize);
    double nextTick = 0.0;

    engine.play();
    for (int done = 0; done < samples; done += blockSize)
    {
        output.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, done, block, ch, 0, juce::jmin (blockSize, samples - done));
        clock.advance (blockSize / sampleRate);
        if (clock.getSeconds() >= nextTick)
        {
            nextTick = clock.getSeconds() + 0.033;
            engine.timerCallback();
        }
    }
    const double heard = engine.getHeardTempo();
    engine.stop();
    engine.setAudioOutputManager (nullptr);
    engine.database = nullptr;

    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), sampleRate, 2, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, samples))
        {
            std::fprintf (stderr, "cannot encode the WAV\n");
            return 1;
        }
    }

    if (const auto written = AtomicFileWriter::writeBlock (request.output, wav); written.failed())
    {
        std::fprintf (stderr, "%s\n", written.getErrorMessage().toRawUTF8());
        return 1;
    }

    std::printf ("%s: %.3f s at %.2f BPM at the end (file tempo %.2f, engine tempo %.2f, library tempo %s) -> %s\n",
                 request.midi.getFileName().toRawUTF8(), seconds, heard, engine.fileTempo.load(), engine.getTempo(),
                 request.libraryTempo > 0.0 ? juce::String (request.libraryTempo, 0).toRawUTF8() : "none",
                 request.output.getFullPathName().toRawUTF8());
    return 0;
}

/** The --wav request, or nothing with a message when the arguments do not make one. */
std::optional<WavRequest> parseWavRequest (int argc, char** argv)
{
    WavRequest request;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const std::map<juce::String, double*> numbers{{"--library-tempo", &request.libraryTempo},
                                                  {"--tempo", &request.tempo},
                                                  {"--speed", &request.speed},
                                                  {"--master-tempo", &request.masterTempo}};

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;

        if (arg == "--wav" && hasValue)
            request.output = cwd.getChildFile (juce::String (argv[++i]));
        else if (auto found = numbers.find (arg); found != numbers.end() && hasValue)
        {
            const juce::String value (argv[++i]);
            *found->second = value.getDoubleValue();
            if (! (*found->second > 0.0) || ! value.containsOnly ("0123456789."))
            {
                std::fprintf (stderr, "%s needs a number above 0, not \"%s\"\n", arg.toRawUTF8(), value.toRawUTF8());
                return std::nullopt;
            }
        }
        else if (! arg.startsWith ("--") && request.midi == juce::File())
            request.midi = cwd.getChildFile (arg);
        else
        {
            std::fprintf (stderr, "unknown or incomplete argument: %s\n", arg.toRawUTF8());
            return std::nullopt;
        }
    }

    if (request.output == juce::File() || ! request.midi.existsAsFile())
    {
        std::fprintf (stderr, "usage: PlaybackRender --wav out.wav [--library-tempo BPM] [--tempo BPM] [--speed X] "
                              "[--master-tempo BPM] file.mid\n");
        return std::nullopt;
    }
    return request;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--wav")
        {
            const auto request = parseWavRequest (argc, argv);
            return request ? renderWav (*request) : 2;
        }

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
