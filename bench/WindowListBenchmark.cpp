// The window's list at 100,000 and 1,000,000 files under "All Files": the message thread's
// longest stop for a star click, for a click on "All Files" (shown again, and after another
// collection), for typing "0" "01" "012" and clearing it with BackSpace, and the memory after
// 10 searches typed and cleared. The message loop runs in slices of 1 ms; the longest slice
// (or the longest direct call) is the longest stop; a collection made on a worker is waited
// for until it is shown. The panels and the integrator are the application's own, built
// headless in a scratch home. Run one size per process for the memory figures
// (--benchmark_filter=.../1000000).
#include "ui/AppLookAndFeel.h"
#include "app/ComponentIntegrator.h"
#include "config/ConfigurationManager.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Gui
{
    juce::ScopedJuceInitialiser_GUI juce;
};

Gui& gui()
{
    static auto* instance = new Gui();
    return *instance;
}

juce::File benchRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("window-list");
}

juce::String folderPath()
{
    return benchRoot().getChildFile ("music").getFullPathName();
}

/** The process's resident and peak resident memory in MB, from /proc. */
std::pair<double, double> residentMb()
{
    std::ifstream status ("/proc/self/status");
    double rss = 0.0, peak = 0.0;
    for (std::string line; std::getline (status, line);)
    {
        if (line.rfind ("VmRSS:", 0) == 0)
            rss = std::stod (line.substr (6)) / 1024.0;
        if (line.rfind ("VmHWM:", 0) == 0)
            peak = std::stod (line.substr (6)) / 1024.0;
    }
    return {rss, peak};
}

std::unique_ptr<SqliteDatabase> makeLibrary (int files)
{
    auto database = std::make_unique<SqliteDatabase>();
    benchRoot().createDirectory();
    database->openDatabase (benchRoot().getChildFile ("library" + juce::String (files) + ".db"));

    WatchedFolder folder;
    folder.folderPath = folderPath();
    folder.displayName = "music";
    folder.lastScan = 1700000000000LL;
    const int id = database->addWatchedFolder (folder);

    std::vector<MidiFileRecord> rows;
    for (int i = 0; i < files; ++i)
    {
        MidiFileRecord r;
        // "01" names 2 % of the files, "012" 0.2 %.
        r.fileName = "groove " + juce::String ((i * 7919) % 5000).paddedLeft ('0', 4) + " take " + juce::String (i / 5000) + ".mid";
        r.filePath = folder.folderPath + "/set " + juce::String (i % 400) + "/" + r.fileName;
        r.watchedFolderId = id;
        r.key = i % 2 == 0 ? "C major" : "A minor";
        r.duration = 4 + i % 16;
        r.tempo = 80 + i % 80;
        r.noteCount = 50 + i % 900;
        r.rating = i % 7 == 0 ? 4 : 0;
        r.midiClassification = i % 3 == 0 ? "drums" : "melody";
        rows.push_back (r);
        if (rows.size() == 20000)
        {
            database->addFilesBatch (rows);
            rows.clear();
        }
    }
    database->addFilesBatch (rows);
    return database;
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
        if ((doneAt >= 0.0 && after - doneAt >= settleMs) || after - start > 300000.0)
            return longest;
    }
}

/** The longest stop of a call made on the message thread, the loop after it and a paint. */
double stopOf (CenterPanel& center, const std::function<void()>& call, const std::function<bool()>& done, double settleMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    call();
    auto longest = juce::Time::getMillisecondCounterHiRes() - start;
    longest = juce::jmax (longest, longestSliceUntil (done, settleMs));
    const auto paintStart = juce::Time::getMillisecondCounterHiRes();
    juce::Image page (juce::Image::ARGB, 1000, 900, true);
    juce::Graphics g (page);
    center.paintEntireComponent (g, false);
    return juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - paintStart);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void WindowList (benchmark::State& state)
{
    gui();
    const int files = (int) state.range (0);
    const auto startMemory = residentMb();

    AppLookAndFeel laf;
    ConfigurationManager config;
    auto database = makeLibrary (files);

    LeftPanel left{config};
    left.database = database.get();
    left.setupComponents();
    left.setSize (300, 800);
    SearchResultsTable table;
    SearchResultsTableView view{table};
    CenterPanel center;
    center.setResultsTable (&table, &view);
    center.setSize (1000, 900);
    RightPanel right{&config};
    ComponentIntegrator integrator (&left, &center, &right, &config, database.get());
    integrator.resultsTable = &table; // as setupIntegration takes it, without its timer and reads
    integrator.reloadGlobalFileList();

    int searches = 0;
    center.onSearchQueryChanged = [&] (const juce::String& query) {
        integrator.onSearchQueryChanged (query);
        ++searches;
    };
    // As the main controller forwards a star click of the table.
    center.onRatingChanged = [&] (int fileIndex, int stars) { integrator.onFileRatingChanged (fileIndex, stars); };

    // Settled for 1.5 s after a list is shown (a long one is made on a worker and shown
    // when it lands): work it left to other threads lands then.
    const auto shown = [&] { return ! integrator.isMakingCollectionList(); };
    const auto first = stopOf (
        center, [&] { integrator.onSmartCollectionSelected ("All Files"); }, shown, 1500.0);
    const auto shownMemory = residentMb();
    std::printf ("%d files: first \"All Files\" %.1f ms; memory %.0f MB before the library, %.0f MB shown\n", files, first, startMemory.first,
                 shownMemory.first);

    for (auto _ : state)
    {
        // Star clicks on rows spread over the list, each drawn before the next.
        std::vector<double> clicks;
        for (int c = 0; c < 10; ++c)
        {
            const int row = (int) ((int64_t) files * (c * 2 + 1) / 21);
            const int fileIndex = table.getFileIndexForRow (row);
            clicks.push_back (stopOf (
                center, [&] { center.fileRatingChanged (fileIndex, 1 + c % 5); }, [] { return true; }, 20.0));
        }
        const auto laterClicks = std::vector<double> (clicks.begin() + 1, clicks.end());
        std::printf ("%d files, star click: first %.1f ms, then median %.1f ms, longest %.1f ms\n", files, clicks[0], median (laterClicks),
                     *std::max_element (laterClicks.begin(), laterClicks.end()));
        state.counters["click_first_ms"] = clicks[0];
        state.counters["click_longest_ms"] = *std::max_element (laterClicks.begin(), laterClicks.end());

        const auto again = stopOf (
            center, [&] { integrator.onSmartCollectionSelected ("All Files"); }, shown, 1500.0);
        stopOf (
            center, [&] { integrator.onSmartCollectionSelected ("Favorites"); }, shown, 1500.0);
        const auto back = stopOf (
            center, [&] { integrator.onSmartCollectionSelected ("All Files"); }, shown, 1500.0);
        std::printf ("%d files, \"All Files\": again %.1f ms, after \"Favorites\" %.1f ms (%d rows)\n", files, again, back, table.getNumRows());
        state.counters["allfiles_again_ms"] = again;
        state.counters["allfiles_back_ms"] = back;

        const juce::KeyPress keys[] = {juce::KeyPress ('0', 0, '0'), juce::KeyPress ('1', 0, '1'), juce::KeyPress ('2', 0, '2'),
                                       juce::KeyPress (juce::KeyPress::backspaceKey), juce::KeyPress (juce::KeyPress::backspaceKey),
                                       juce::KeyPress (juce::KeyPress::backspaceKey)};
        const char* names[] = {"0", "01", "012", "01", "0", "\"\" (cleared)"};
        const auto typeAndClear = [&] (bool report) {
            center.searchBox->setText ({}, false);
            center.searchBox->grabKeyboardFocus();
            for (int k = 0; k < 6; ++k)
            {
                const int searchesBefore = searches;
                const auto stop = stopOf (
                    center, [&] { center.searchBox->keyPressed (keys[k]); }, [&] { return searches > searchesBefore; }, 30.0);
                if (report)
                {
                    std::printf ("%d files, typed %s: longest stop %.1f ms, %d rows\n", files, names[k], stop, table.getNumRows());
                    state.counters["key" + std::to_string (k + 1) + "_ms"] = stop;
                }
            }
        };
        typeAndClear (true);
        for (int s = 1; s < 10; ++s)
            typeAndClear (false);

        const auto after = residentMb();
        std::printf ("%d files, memory: %.0f MB shown, %.0f MB after 10 cleared searches (SQLite's own %.0f MB then), peak %.0f MB\n", files,
                     shownMemory.first, after.first, (double) sqlite3_memory_used() / (1024.0 * 1024.0), after.second);
        state.counters["shown_mb"] = shownMemory.first;
        state.counters["after_searches_mb"] = after.first;
        state.counters["peak_mb"] = after.second;
        state.counters["sqlite_mb"] = (double) sqlite3_memory_used() / (1024.0 * 1024.0);
    }

    center.onSearchQueryChanged = nullptr;
    center.onRatingChanged = nullptr;
    center.setResultsTable (nullptr, nullptr);
}
BENCHMARK (WindowList)->Arg (100000)->Arg (1000000)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
