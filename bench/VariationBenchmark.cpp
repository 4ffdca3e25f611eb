// Runs every rule-based variation algorithm over the corpus and over one large
// generated file (40,000 notes of chords), and reports variants per second.

#include "generation/AlgorithmManager.h"
#include "midi/MidiFileUtils.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include "support/BenchCorpus.h"

namespace
{
// Looks for 001.mid to 010.mid directly in the corpus folder and leaves out those that are absent,
// so the result may be shorter than ten or empty; runOn turns an empty list into a reported error.
std::vector<juce::File> corpusFiles()
{
    std::vector<juce::File> files;
    for (int i = 1; i <= 10; ++i)
    {
        auto f = BenchCorpus::pop909().getChildFile (juce::String (i).paddedLeft ('0', 3) + ".mid");
        if (f.existsAsFile())
            files.push_back (f);
    }
    return files;
}

juce::File scratchFolder()
{
    // Made on the first call and kept for the process, so the generated input and the variants
    // share one folder. The name is one not yet taken, which keeps a run out of an earlier run's
    // files.
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tessaro_bench", {}, false);
        f.createDirectory();
        return f;
    }();
    return folder;
}

/** 10,000 four-note chords, one per beat over a slow progression, with a conductor track: 40,000 notes. */
juce::File largeChordFile()
{
    // Built once, on the first call; large makes that call while preparing runOn's arguments, so
    // the building stays out of the timed loop.
    static const auto file = [] {
        const auto f = scratchFolder().getChildFile ("large_chords.mid");
        juce::MidiMessageSequence conductor, chords;
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0));
        conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (0));
        const int roots[4] = {48, 53, 55, 45};
        // A 1 lowers the third of the root at the same index. Beat 13 falls in bar 3, root 45 with
        // a minor third: notes 45, 48, 52 and 57 at tick 6240.
        const int minor[4] = {0, 0, 0, 1};
        for (int beat = 0; beat < 10000; ++beat)
        {
            const int bar = beat / 4;
            const int root = roots[bar % 4];
            // One beat is 480 ticks, which must agree with setTicksPerQuarterNote below.
            const double tick = 480.0 * beat;
            for (int interval : {0, minor[bar % 4] != 0 ? 3 : 4, 7, 12})
            {
                chords.addEvent (juce::MidiMessage::noteOn (1, root + interval, (juce::uint8) 90).withTimeStamp (tick));
                // Ends 40 ticks before the next beat, so a pitch repeated within the bar is
                // released before it sounds again.
                chords.addEvent (juce::MidiMessage::noteOff (1, root + interval).withTimeStamp (tick + 440));
            }
        }
        chords.updateMatchedPairs();
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (480);
        mf.addTrack (conductor);
        mf.addTrack (chords);
        saveMidiFile (mf, f);
        return f;
    }();
    return file;
}

void runOn (benchmark::State& state, const char* id, const std::vector<juce::File>& files)
{
    AlgorithmManager manager;
    auto* algorithm = manager.getAlgorithm (id);
    // Stops before the loop: algorithm is dereferenced there, and an empty list would make the
    // index a remainder by zero.
    if (algorithm == nullptr || files.empty())
    {
        state.SkipWithError ("algorithm or corpus missing");
        return;
    }
    const auto out = scratchFolder().getChildFile ("out");
    out.createDirectory();

    std::int64_t variants = 0;
    size_t next = 0;
    for (auto _ : state)
    {
        BaseAlgorithm::Parameters params;
        // The same seed on every iteration, so the random choices don't start from a different
        // seed between runs.
        params.seed = 12345;
        // Takes the files in turn and wraps round: with 10 files, the twelfth iteration reads
        // files[1].
        const auto results = algorithm->process (files[next++ % files.size()], out, params);
        variants += (std::int64_t) results.size();
        // Deleting the variants is kept off the clock, and done each time so that output doesn't
        // pile up over the iterations.
        state.PauseTiming();
        for (auto& r : results)
            r.outputFile.deleteFile();
        state.ResumeTiming();
    }
    state.counters["files"] = (double) files.size();
    state.counters["variants_per_second"] = benchmark::Counter ((double) variants, benchmark::Counter::kIsRate);
    // The rate turned over: 30 variants in 2 s of measured time give 15 per second and about 0.067
    // s per variant. Without UseRealTime, that time is CPU time.
    state.counters["seconds_per_variant"] = benchmark::Counter ((double) variants, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void corpus (benchmark::State& state, const char* id)
{
    runOn (state, id, corpusFiles());
}

void large (benchmark::State& state, const char* id)
{
    runOn (state, id, {largeChordFile()});
}
} // namespace

// The second argument only names the case in the report and for filters; the string is the id that
// getAlgorithm looks up. With no Iterations set, the library chooses how often to repeat.
BENCHMARK_CAPTURE (corpus, swinghumanize, "swinghumanize")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (corpus, shrinkexpand, "shrinkexpand")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (corpus, bassfromchord, "bassfromchord")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (corpus, drum_mutation, "drum_mutation")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (corpus, melodyvariationy, "melodyvariationy")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (corpus, melodyvariationmarkov, "melodyvariationmarkov")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (corpus, chordmelodyshuffle, "chordmelodyshuffle")->Unit (benchmark::kMillisecond);

// The large file: every algorithm, a few runs each (one run makes all of its variants).
BENCHMARK_CAPTURE (large, bassfromchord_40k, "bassfromchord")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (large, swinghumanize_40k, "swinghumanize")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (large, shrinkexpand_40k, "shrinkexpand")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (large, drum_mutation_40k, "drum_mutation")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (large, melodyvariationy_40k, "melodyvariationy")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (large, melodyvariationmarkov_40k, "melodyvariationmarkov")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (large, chordmelodyshuffle_40k, "chordmelodyshuffle")->Unit (benchmark::kMillisecond)->Iterations (1);
