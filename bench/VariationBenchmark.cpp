// Runs every rule-based variation algorithm over the corpus and reports variants per second.

#include "generation/AlgorithmManager.h"

#include <benchmark/benchmark.h>
#include "support/BenchCorpus.h"

namespace
{
juce::File corpusFolder()
{
    return BenchCorpus::folder();
}

std::vector<juce::File> corpusFiles()
{
    std::vector<juce::File> files;
    for (int i = 1; i <= 10; ++i)
    {
        auto f = corpusFolder().getChildFile ("pop909").getChildFile (juce::String (i).paddedLeft ('0', 3) + ".mid");
        if (f.existsAsFile())
            files.push_back (f);
    }
    return files;
}

void runAlgorithm (benchmark::State& state, const char* id)
{
    AlgorithmManager manager;
    auto* algorithm = manager.getAlgorithm (id);
    const auto files = corpusFiles();
    if (algorithm == nullptr || files.empty())
    {
        state.SkipWithError ("algorithm or corpus missing");
        return;
    }
    const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tessaro_bench", {}, false);
    out.createDirectory();

    std::int64_t variants = 0;
    size_t next = 0;
    for (auto _ : state)
    {
        BaseAlgorithm::Parameters params;
        params.seed = 12345;
        const auto results = algorithm->process (files[next++ % files.size()], out, params);
        variants += (std::int64_t) results.size();
        state.PauseTiming();
        for (auto& r : results)
            r.outputFile.deleteFile();
        state.ResumeTiming();
    }
    state.counters["variants_per_second"] = benchmark::Counter ((double) variants, benchmark::Counter::kIsRate);
    out.deleteRecursively();
}
} // namespace

BENCHMARK_CAPTURE (runAlgorithm, swinghumanize, "swinghumanize")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runAlgorithm, shrinkexpand, "shrinkexpand")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runAlgorithm, bassfromchord, "bassfromchord")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runAlgorithm, drum_mutation, "drum_mutation")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runAlgorithm, melodyvariationy, "melodyvariationy")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runAlgorithm, melodyvariationmarkov, "melodyvariationmarkov")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runAlgorithm, chordmelodyshuffle, "chordmelodyshuffle")->Unit (benchmark::kMillisecond);
