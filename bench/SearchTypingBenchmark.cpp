// Typing a search into the window's search box over a library of 100,000 and 1,000,000
// files, in the folder that holds them and under "All Files": "0", "1", "2", "3" and a
// BackSpace, one key at a time, each followed by its debounced search as the window runs
// it (the key, the search box's message, the debounce timer, the library search, the
// table's update) and a paint of the panel. The message loop runs in slices of 1 ms; the
// longest slice is the longest stop of the message thread after that key (goal: well
// within the 200 to 400 ms debounce). The panels and the integrator are the
// application's own, built headless in a scratch home.
#include "ui/AppLookAndFeel.h"
#include "app/ComponentIntegrator.h"
#include "config/ConfigurationManager.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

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

juce::File benchRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("search-typing");
}

juce::String folderPath()
{
    return benchRoot().getChildFile ("music").getFullPathName();
}

/** One library per size, made once: one watched folder holding every file. */
SqliteDatabase& libraryOf (int files)
{
    static std::map<int, std::unique_ptr<SqliteDatabase>> made;
    if (auto it = made.find (files); it != made.end())
        return *it->second;

    auto database = std::make_unique<SqliteDatabase>();
    benchRoot().createDirectory();
    database->openDatabase (benchRoot().getChildFile ("library" + juce::String (files) + ".db"));

    WatchedFolder folder;
    folder.folderPath = folderPath();
    folder.displayName = "music";
    folder.lastScan = 1700000000000LL; // scanned: a click shows it from memory
    const int id = database->addWatchedFolder (folder);

    std::vector<MidiFileRecord> rows;
    for (int i = 0; i < files; ++i)
    {
        MidiFileRecord r;
        // "01" names 2 % of the files, "012" 0.2 %, "0123" 0.02 %.
        r.fileName = "groove " + juce::String ((i * 7919) % 5000).paddedLeft ('0', 4) + " take " + juce::String (i / 5000) + ".mid";
        r.filePath = folder.folderPath + "/set " + juce::String (i % 400) + "/" + r.fileName;
        r.watchedFolderId = id;
        r.key = i % 2 == 0 ? "C major" : "A minor";
        r.duration = 4 + i % 16;
        r.tempo = 80 + i % 80;
        r.noteCount = 50 + i % 900;
        r.midiClassification = i % 3 == 0 ? "drums" : "melody";
        rows.push_back (r);
        if (rows.size() == 20000)
        {
            database->addFilesBatch (rows);
            rows.clear();
        }
    }
    database->addFilesBatch (rows);
    return *made.emplace (files, std::move (database)).first->second;
}

/** Runs the message loop in 1 ms slices until the condition holds and then for settleMs
    more; the longest slice in ms. */
double longestSliceUntil (const std::function<bool()>& done, double settleMs)
{
    double longest = 0.0;
    double doneAt = -1.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto after = juce::Time::getMillisecondCounterHiRes();
        longest = juce::jmax (longest, after - before);
        if (doneAt < 0.0 && done())
            doneAt = after;
        if ((doneAt >= 0.0 && after - doneAt >= settleMs) || after - start > 120000.0)
            return longest;
    }
}

void TypeFourDigits (benchmark::State& state)
{
    gui();
    const int files = (int) state.range (0);
    const bool allFiles = state.range (1) != 0;

    AppLookAndFeel laf;
    ConfigurationManager config;
    auto& database = libraryOf (files);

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

    int searches = 0;
    center.onSearchQueryChanged = [&] (const juce::String& query) {
        integrator.onSearchQueryChanged (query);
        ++searches;
    };

    if (allFiles)
        integrator.onSmartCollectionSelected ("All Files");
    else
        integrator.onFolderSelected (juce::File (folderPath()));
    longestSliceUntil ([] { return true; }, 200.0);

    const juce::KeyPress keys[] = {juce::KeyPress ('0', 0, '0'), juce::KeyPress ('1', 0, '1'), juce::KeyPress ('2', 0, '2'),
                                   juce::KeyPress ('3', 0, '3'), juce::KeyPress (juce::KeyPress::backspaceKey)};
    const char* names[] = {"0", "01", "012", "0123", "012 (BackSpace)"};

    double worst = 0.0;
    for (auto _ : state)
    {
        center.searchBox->setText ({}, false);
        center.searchBox->grabKeyboardFocus();
        for (int k = 0; k < 5; ++k)
        {
            const int searchesBefore = searches;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            center.searchBox->keyPressed (keys[k]);
            auto longest = juce::Time::getMillisecondCounterHiRes() - start;
            longest = juce::jmax (longest, longestSliceUntil ([&] { return searches > searchesBefore; }, 50.0));

            const auto paintStart = juce::Time::getMillisecondCounterHiRes();
            juce::Image page (juce::Image::ARGB, 1000, 900, true);
            juce::Graphics g (page);
            center.paintEntireComponent (g, false);
            longest = juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - paintStart);

            state.counters["key" + juce::String (k + 1).toStdString() + "_ms"] = longest;
            std::printf ("%d files, %s, \"%s\": longest stop %.1f ms, %d rows shown\n", files, allFiles ? "All Files" : "folder", names[k],
                         longest, table.getNumRows());
            worst = juce::jmax (worst, longest);
        }
    }

    state.counters["longest_ms"] = worst;
    center.onSearchQueryChanged = nullptr;
    center.setResultsTable (nullptr, nullptr);
}
BENCHMARK (TypeFourDigits)
    ->Args ({100000, 0})
    ->Args ({100000, 1})
    ->Args ({1000000, 0})
    ->Args ({1000000, 1})
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);
} // namespace
