// Full per-file analysis over the corpus: loading, classification, key, both
// fingerprints and drum lanes. Reports files per second.

#include "midi/DrumTrackClassifier.h"
#include "midi/KeyUtils.h"
#include "midi/MidiAnalyzer.h"
#include "midi/MidiClassification.h"
#include "midi/MidiFileUtils.h"
#include "midi/MidiFingerprint.h"

#include <benchmark/benchmark.h>
#include "support/BenchCorpus.h"

namespace
{
// Times whole passes over the .mid files of one corpus folder with Google Benchmark. The file list
// is built once before the timed loop; each iteration then sends every file through analyseFile,
// which loads it afresh, so file reading is part of the measured time.
juce::File corpusFolder()
{
    return BenchCorpus::pop909();
}

juce::Array<juce::File> corpusFiles()
{
    juce::Array<juce::File> files;

    // Looks at this folder only, not its subfolders; the extension test ignores case, so .MID
    // files count too.
    for (const auto& entry : juce::RangedDirectoryIterator (corpusFolder(), false, "*", juce::File::findFiles))
        if (entry.getFile().getFileExtension().equalsIgnoreCase (".mid"))
            files.add (entry.getFile());

    // Directory order isn't guaranteed, so sorting gives every run the same sequence.
    files.sort();
    return files;
}

void analyseFile (const juce::File& file)
{
    juce::MidiFile midi;

    if (! loadMidiFileRobust (file, midi))
        return;

    // The conversion rewrites timestamps in place, so it works on a copy; the fingerprint,
    // duration and drum lanes below still get midi in ticks.
    auto inSeconds = midi;
    inSeconds.convertTimestampTicksToSeconds();
    const auto types = MidiClassification::applyFilenameKeywords (
        juce::StringArray::fromTokens (MidiAnalyzer::analyzeMidiFile (inSeconds), ";", ""), file.getFullPathName());
    // Keeps the compiler from dropping work whose result is never used.
    benchmark::DoNotOptimize (types);

    const auto key = KeyDisplayHelper::generateKeyDisplayText ({}, file.getFileName());
    benchmark::DoNotOptimize (MidiAnalyzer::extractFingerprint (midi, key));
    benchmark::DoNotOptimize (MidiFingerprint::compute (file.getFullPathName()));
    benchmark::DoNotOptimize (getMidiContentDurationSeconds (midi));

    for (int t = 0; t < midi.getNumTracks(); ++t)
        benchmark::DoNotOptimize (DrumTrackClassifier::detectLanes (*midi.getTrack (t), getTicksPerQuarterOrDefault (midi)));
}

void BM_FullAnalysisOverCorpus (benchmark::State& state)
{
    const auto files = corpusFiles();

    if (files.isEmpty())
    {
        state.SkipWithError ("corpus not found");
        return;
    }

    for (auto _ : state)
        for (const auto& file : files)
            analyseFile (file);

    state.counters["files"] = (double) files.size();
    // kIsRate divides by the measured time: 900 files over 2 iterations in 60 s give 30.
    state.counters["files_per_second"] =
        benchmark::Counter ((double) files.size() * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_FullAnalysisOverCorpus)->Unit (benchmark::kMillisecond);
