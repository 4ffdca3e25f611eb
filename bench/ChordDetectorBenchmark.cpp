// Chord detection and chord fit over the corpus, in notes per second.
#include "midi/ChordDetector.h"
#include "midi/MidiConverter.h"
#include "midi/VivarOraProcessor.h"

#include <benchmark/benchmark.h>
#include "support/BenchCorpus.h"

using namespace MidiAlgorithms;

namespace
{
/** Keeps the per-call log lines out of the measurement. */
class SilentLogger : public juce::Logger
{
    // Dropping the text here skips only the logger's output; callers still pay for building each
    // message string.
    void logMessage (const juce::String&) override {}
};

struct Corpus
{
    std::vector<juce::MidiFile> files;
    // Holds just the tracks with at least two notes, while noteCount covers the notes of every
    // track in the files that could be read.
    std::vector<std::pair<std::vector<NoteEvent>, int>> tracks; // notes and ticks per quarter
    int64_t noteCount = 0;
};

juce::File corpusFolder()
{
    return BenchCorpus::pop909();
}

const Corpus& corpus()
{
    // Loaded once, on the first call, and shared by both benchmarks, so neither measures file
    // reading as long as corpus() is called before the timed loop.
    static const Corpus loaded = [] {
        Corpus c;
        const auto folder = corpusFolder();

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.mid"))
        {
            juce::FileInputStream in (file);
            juce::MidiFile midi;
            // A file that cannot be opened or parsed is left out of both lists, so the rates
            // describe readable files only.
            if (! in.openedOk() || ! midi.readFrom (in, true))
                continue;

            const auto ppq = MidiConverter::ticksPerQuarterOf (midi.getTimeFormat());
            for (int t = 0; t < midi.getNumTracks(); ++t)
            {
                auto pattern = MidiConverter::fromJuce (*midi.getTrack (t), ppq);
                // Counted before the move below, which leaves pattern.notes without its contents.
                c.noteCount += (int64_t) pattern.notes.size();
                if (pattern.notes.size() >= 2)
                    c.tracks.emplace_back (std::move (pattern.notes), ppq);
            }
            c.files.push_back (std::move (midi));
        }
        return c;
    }();
    return loaded;
}

void detectCorpus (benchmark::State& state)
{
    SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto& c = corpus();
    // The benchmark library runs no iterations after SkipWithError, so the loop below is passed
    // over without a return.
    if (c.tracks.empty())
        state.SkipWithError ("no corpus files found");

    int64_t notes = 0;
    for (auto _ : state)
    {
        for (const auto& [trackNotes, ppq] : c.tracks)
        {
            // Detection runs only on tracks that pass this check. DoNotOptimize keeps the
            // otherwise unused result from being optimised away.
            if (ChordDetector::isChordProgression (trackNotes, ppq))
                benchmark::DoNotOptimize (ChordDetector::detect (trackNotes, ppq, 0));
            // Rejected tracks count too, so the rate covers the check plus whatever detection
            // follows it.
            notes += (int64_t) trackNotes.size();
        }
    }

    state.SetItemsProcessed (notes);
    state.counters["tracks"] = (double) c.tracks.size();
    // The logger is a local object and must be unregistered before it goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);
}

void fitCorpus (benchmark::State& state)
{
    SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto& c = corpus();
    if (c.files.empty())
        state.SkipWithError ("no corpus files found");

    const auto reference = VivarOraData::fromMidiFile (corpusFolder().getChildFile ("001.mid"));
    // The registered Arg values are ChordMappingMode constants cast to int; this casts them back,
    // giving one run per mode.
    const auto mode = (ChordMappingMode) state.range (0);

    int64_t notes = 0;
    for (auto _ : state)
    {
        for (const auto& file : c.files)
            benchmark::DoNotOptimize (VivarOraProcessor::applyVivarOraToFile (file, reference, mode, true, true));
        notes += c.noteCount;
    }

    state.SetItemsProcessed (notes);
    juce::Logger::setCurrentLogger (nullptr);
}
} // namespace

BENCHMARK (detectCorpus)->Unit (benchmark::kMillisecond);
BENCHMARK (fitCorpus)
    ->Arg ((int) ChordMappingMode::NearestNote)
    ->Arg ((int) ChordMappingMode::ScaleAware)
    ->Arg ((int) ChordMappingMode::RootOnly)
    ->Unit (benchmark::kMillisecond);
