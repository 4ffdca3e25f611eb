// Selecting a watched folder of 10,000 files in a library of 100,000, the way a click in
// the folder tree does it: the integrator answers from its in-memory list and the
// results table shows the rows (goal: under 100 ms). The library, the panels and the
// integrator are the application's own, built headless in a scratch home.
#include "ui/AppLookAndFeel.h"
#include "app/ComponentIntegrator.h"
#include "config/ConfigurationManager.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int folders = 10, filesPerFolder = 10000;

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

juce::String folderPath (int f)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench/folder" + juce::String (f)).getFullPathName();
}

void fill (SqliteDatabase& database)
{
    for (int f = 0; f < folders; ++f)
    {
        WatchedFolder folder;
        folder.folderPath = folderPath (f);
        folder.displayName = "folder" + juce::String (f);
        folder.lastScan = 1700000000000LL; // scanned: a click shows it from memory
        const int id = database.addWatchedFolder (folder);

        std::vector<MidiFileRecord> rows;
        for (int i = 0; i < filesPerFolder; ++i)
        {
            MidiFileRecord r;
            r.fileName = "groove " + juce::String ((i * 7919) % 100000) + ".mid";
            r.filePath = folder.folderPath + "/sub" + juce::String (i % 50) + "/" + r.fileName;
            r.watchedFolderId = id;
            r.key = i % 2 == 0 ? "C major" : "A minor";
            r.duration = 4 + i % 16;
            r.tempo = 80 + i % 80;
            r.noteCount = 50 + i % 900;
            r.midiClassification = i % 3 == 0 ? "drums" : "melody";
            rows.push_back (r);
        }
        database.addFilesBatch (rows);
    }
}

void SelectFolderOf10k (benchmark::State& state)
{
    gui();
    AppLookAndFeel laf;
    ConfigurationManager config;
    SqliteDatabase database;
    database.openDatabase (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench/library.db"));
    fill (database);

    LeftPanel left{config};
    left.database = &database;
    left.setupComponents();
    left.setSize (300, 800);
    SearchResultsTable table;
    SearchResultsTableView view{table};
    CenterPanel center;
    center.setResultsTable (&table, &view);
    center.setSize (1000, 900);
    RightPanel right{&config};
    ComponentIntegrator integrator (&left, &center, &right, &config, &database);
    integrator.reloadGlobalFileList();

    int f = 0;
    for (auto _ : state)
    {
        // A different folder each time, so that none is "already shown".
        integrator.onFolderSelected (juce::File (folderPath (f++ % folders)));
        juce::Image page (juce::Image::ARGB, 1000, 900, true);
        juce::Graphics g (page);
        center.paintEntireComponent (g, false);
    }

    state.counters["library_rows"] = (double) integrator.globalFileList.size();
    state.counters["shown_rows"] = table.getNumRows();
    center.setResultsTable (nullptr, nullptr);
}
BENCHMARK (SelectFolderOf10k)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
