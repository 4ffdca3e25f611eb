// The results table with 100,000 rows: installing and sorting the list, and painting
// one visible page (1600 x 1000) into an image.
#include "table/FileIndexSorter.h"
#include "table/SearchResultsTable.h"

#include <benchmark/benchmark.h>

namespace
{
struct Gui
{
    juce::ScopedJuceInitialiser_GUI juce;
};

// Kept to the end of the process: shutting the framework down from a static destructor
// would run after the benchmark library has gone.
Gui& gui()
{
    static auto* instance = new Gui();
    return *instance;
}

juce::Array<MidiFileInfo> makeFiles (int n)
{
    juce::Array<MidiFileInfo> files;
    files.ensureStorageAllocated (n);
    juce::Random random (7);

    for (int i = 0; i < n; ++i)
    {
        MidiFileInfo info;
        info.id = i + 1;
        info.fileName = "groove " + juce::String (random.nextInt (1000000)) + ".mid";
        info.filePath = "/music/folder" + juce::String (i % 200) + "/" + info.fileName;
        info.rating = random.nextInt (6);
        info.tempo = 60 + random.nextInt (120);
        info.duration = random.nextInt (64);
        info.key = "Am";
        info.midiClassification = i % 3 == 0 ? "drums" : "bass;melody";
        files.add (info);
    }

    return files;
}

juce::Array<int> allRows (int n)
{
    juce::Array<int> rows;
    rows.ensureStorageAllocated (n);
    for (int i = 0; i < n; ++i)
        rows.add (i);
    return rows;
}

void InstallAndSort100k (benchmark::State& state)
{
    gui();
    const auto files = makeFiles (100000);
    const auto rows = allRows (100000);
    SearchResultsTable table;
    table.setBounds (0, 0, 1600, 1000);

    for (auto _ : state)
    {
        table.setSortColumnById ((int) state.range (0), true);
        table.setDirectFileListAndFilter (files, rows, false);
        benchmark::DoNotOptimize (table.getFileInfoForRow (0));
    }
}
BENCHMARK (InstallAndSort100k)->Arg (4)->Arg (5)->Arg (20)->Unit (benchmark::kMillisecond);

void PaintVisiblePage (benchmark::State& state)
{
    gui();
    SearchResultsTable table;
    table.setBounds (0, 0, 1600, 1000);
    table.setVisible (true);
    table.setDirectFileListAndFilter (makeFiles (100000), allRows (100000), false);
    juce::Image image (juce::Image::ARGB, 1600, 1000, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        table.paintEntireComponent (g, false);
    }
}
BENCHMARK (PaintVisiblePage)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
void SortOnly100k (benchmark::State& state)
{
    const auto files = makeFiles (100000);
    const auto rows = allRows (100000);

    for (auto _ : state)
    {
        auto order = rows;
        FileIndexSorter (4, true, nullptr).sort (order, [&files] (int i) { return &files.getReference (i); });
        benchmark::DoNotOptimize (order.getFirst());
    }
}
BENCHMARK (SortOnly100k)->Unit (benchmark::kMillisecond);
} // namespace
