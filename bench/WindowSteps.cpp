// The window as the application builds it (the main component: the integrator, the three
// panels, the table, the collections list and its counts, the similarity map's points) on
// a library of TESSARO_BENCH_FILES rows (default 1,000,000) in ten watched folders, each
// row with a point on the map: the resident memory after each step a user takes, the
// step's own peak, the message thread's longest stop in it and the time until what it
// asked for is shown, then the end. The library's files are not on the disk (the idle
// rescan is off, as it would take them for deleted).
//
// Before the window, a process of its own holds the one list as WindowListBenchmark does
// (the library's list and its path index, "All Files" shown and sorted in the table): its
// memory is "the list's own", and each step says how many times it the window holds.
//
// Steps: the start (until the whole list, the collections' counts and the map's points are
// in), the Collections tab, "All Files", "Key G", "All Files", "Favorites", "All Files",
// "Slow BPM (60-100)", "All Files", each clicked in the collections list and waited for
// until its rows show sorted; a star click; 10 searches typed and cleared; the Tempo column
// sorted and Name again; the map shown and the table again; then the end; then a later
// start on the same library and its end.
// One line a step: "<step>: shown in S s, longest stop L ms, memory M MB (R x the list's),
// step peak P MB (Q x)", and the worst ratio last.
#include "app/ComponentIntegrator.h"
#include "app/MainComponent.h"
#include "collections/SmartCollectionsComponent.h"
#include "config/ConfigurationManager.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/store/SqliteDatabase.h"
#include "link/IpcProtocol.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "platform/AppPaths.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"
#include "ui/AppLookAndFeel.h"
#include "WindowLibrary.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
int benchFiles()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("TESSARO_BENCH_FILES", {});
    return value.isNotEmpty() ? juce::jmax (1000, value.getIntValue()) : 1'000'000;
}

using WindowLibrary::folderCount;

struct Memory
{
    double rss = 0.0, peak = 0.0; // MB
    double inUse = 0.0;           // of what the heap holds, MB in use
    double sqlite = 0.0;          // SQLite's own, its page caches above all
};

Memory memoryNow()
{
    std::ifstream status ("/proc/self/status");
    Memory m;
    for (std::string line; std::getline (status, line);)
    {
        if (line.rfind ("VmRSS:", 0) == 0)
            m.rss = std::stod (line.substr (6)) / 1024.0;
        if (line.rfind ("VmHWM:", 0) == 0)
            m.peak = std::stod (line.substr (6)) / 1024.0;
    }
    const auto heap = mallinfo2();
    m.inUse = (double) (heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    m.sqlite = (double) sqlite3_memory_used() / (1024.0 * 1024.0);
    return m;
}

/** Starts a step's own peak from the memory held now. */
void resetPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

using WindowLibrary::musicFolder;

const char* const keys[] = {"C major", "A minor", "G major", "E minor", "D major", "B minor", "A major", "F# minor", "E major", "C# minor", "B major", "G# minor",
                            "F major", "D minor", "Bb major", "G minor", "Eb major", "C minor", "Ab major", "F minor", "Db major", "Bb minor", "G major", "E minor"};
const char* const types[] = {"drums", "melody", "bass", "chord", "pad", "drums;bass"};

/** The library at the application's place, every row with a point of the stored map. */
bool makeLibrary (int files)
{
    SqliteDatabase db;
    const bool made = WindowLibrary::make (db, files, [] (MidiFileRecord& r, int i) {
        r.key = keys[(i * 31) % 24];
        r.rating = i % 7 == 0 ? 4 : 0;
        r.midiClassification = types[i % 6];
        r.genre = i % 5 == 0 ? "Pop" : "";
    });
    if (! made)
        return false;

    // The map: every row a point, stored as a finished layout is. The rows went into an
    // empty table, so their ids run from 1.
    std::vector<SqliteDatabase::GalaxyLayoutPoint> layout;
    for (int id = 1; id <= files; ++id)
    {
        SqliteDatabase::GalaxyLayoutPoint p;
        p.fileId = id;
        p.x = (float) ((id * 7919) % 10007) / 10007.0f;
        p.y = (float) ((id * 104729) % 10009) / 10009.0f;
        p.layoutVersion = 1;
        layout.push_back (p);
        if (layout.size() == 50000)
        {
            db.storeGalaxyLayoutBatch (layout);
            layout.clear();
        }
    }
    db.storeGalaxyLayoutBatch (layout);
    SqliteDatabase::GalaxyLayoutMeta meta;
    meta.layoutVersion = 1;
    meta.vectorCount = files;
    meta.method = "umap";
    db.storeGalaxyLayoutMeta (meta);
    return true;
}

/** The settings of a later start: the map is current, the first folder was shown last and
    the idle rescan is off (the files are not on the disk). */
void writeSettings()
{
    ConfigurationManager config;
    auto c = config.getConfiguration();
    c.backgroundScanEnabled = false;
    c.galaxyMigrationVersion = GalaxyFeatureVersion;
    c.lastSelectedFolder = musicFolder (0).getFullPathName();
    config.saveConfiguration (c);
}

/** Runs the message loop in 1 ms slices until done() holds, then settleMs more. */
struct Stop
{
    double shownSeconds = -1.0, longestMs = 0.0;
};

Stop runUntil (const std::function<void()>& call, const std::function<bool()>& done, double settleMs, double limitMs = 600000.0)
{
    Stop stop;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    call();
    stop.longestMs = juce::Time::getMillisecondCounterHiRes() - start;
    double doneAt = -1.0;
    for (;;)
    {
        if (doneAt < 0.0 && done())
        {
            doneAt = juce::Time::getMillisecondCounterHiRes();
            stop.shownSeconds = (doneAt - start) / 1000.0;
        }
        const auto before = juce::Time::getMillisecondCounterHiRes();
        if ((doneAt >= 0.0 && before - doneAt >= settleMs) || before - start > limitMs)
            return stop;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        stop.longestMs = juce::jmax (stop.longestMs, juce::Time::getMillisecondCounterHiRes() - before);
    }
}

double paintStop (juce::Component& c)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Image page (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (page);
    c.paintEntireComponent (g, false);
    return juce::Time::getMillisecondCounterHiRes() - start;
}

juce::MouseEvent leftClickOn (juce::Component& c)
{
    const juce::Point<float> at (10.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, 1, false);
}

/** "The list's own": the bare parts of WindowListBenchmark holding the one list. */
int measureTheListAlone (const juce::File& library)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel laf;
    ConfigurationManager config;
    SqliteDatabase database;
    if (! database.openDatabase (library))
        return 2;
    {
        LeftPanel left{config};
        SearchResultsTable table;
        SearchResultsTableView view{table};
        CenterPanel center;
        center.setResultsTable (&table, &view);
        center.setSize (1000, 900);
        RightPanel right{&config};
        ComponentIntegrator integrator (nullptr, &center, &right, &config, &database);
        integrator.resultsTable = &table;
        integrator.reloadGlobalFileList();
        runUntil ([&] { integrator.onSmartCollectionSelected ("All Files"); },
                  [&] { return ! integrator.isMakingCollectionList() && ! table.isSortingInBackground() && table.getNumRows() == database.getTotalFileCount(); }, 1500.0);
        paintStop (center);
        const auto m = memoryNow();
        std::printf ("the list alone: %.0f MB (heap in use %.0f MB, SQLite %.0f MB)\n", m.rss, m.inUse, m.sqlite);
        std::fflush (stdout);
        center.setResultsTable (nullptr, nullptr);
    }
    return 0;
}

double theListsOwnMemory (const juce::File& library)
{
    juce::ChildProcess child;
    if (! child.start (juce::StringArray{juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--list-alone", library.getFullPathName()}))
        return 0.0;
    const auto said = child.readAllProcessOutput();
    const auto at = said.indexOf ("the list alone: ");
    if (at < 0)
        return 0.0;
    std::printf ("%s\n", said.substring (at).upToFirstOccurrenceOf ("\n", false, false).toRawUTF8());
    return said.substring (at + 16).getDoubleValue();
}

struct Report
{
    double listMb = 0.0;
    double worst = 0.0;

    void step (const juce::String& name, const Stop& stop)
    {
        const auto m = memoryNow();
        const auto ratio = [this] (double mb) { return listMb > 0.0 ? mb / listMb : 0.0; };
        worst = juce::jmax (worst, ratio (m.peak));
        std::printf ("%s: shown in %.2f s, longest stop %.0f ms, memory %.0f MB (%.2f x the list's), step peak %.0f MB (%.2f x); heap in use %.0f MB, SQLite %.0f MB\n",
                     name.toRawUTF8(), stop.shownSeconds, stop.longestMs, m.rss, ratio (m.rss), m.peak, ratio (m.peak), m.inUse, m.sqlite);
        std::fflush (stdout);
        resetPeak();
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 3 && std::string (argv[1]) == "--list-alone")
        return measureTheListAlone (juce::File (argv[2]));

    const int files = benchFiles();
    // Any free port: the bench must not meet a window of the application.
    ::setenv (IpcProtocol::testPortVariable, "0", 1);
    {
        juce::ScopedJuceInitialiser_GUI gui;
        if (! makeLibrary (files))
        {
            std::fprintf (stderr, "the library of %d rows could not be made\n", files);
            return 2;
        }
        writeSettings();
    }

    Report report;
    report.listMb = theListsOwnMemory (LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder()));
    std::printf ("%d files in %d folders, the list's own memory %.0f MB (the list and its path index, \"All Files\" shown and sorted)\n", files, folderCount,
                 report.listMb);
    std::fflush (stdout);

    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel laf;
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    resetPeak();

    std::unique_ptr<MainComponent> window;
    auto* integrator = static_cast<ComponentIntegrator*> (nullptr);
    const auto allCounted = [&] {
        const auto* list = window->leftPanel->smartCollections.get();
        return std::all_of (list->collections.begin(), list->collections.end(), [] (const SmartCollectionsComponent::SmartCollection& c) { return c.counted && ! c.needsUpdate; });
    };
    // Until the whole list, every count and every map point are in, and the table sorted.
    const auto start = [&] {
        return runUntil (
            [&] {
                window = std::make_unique<MainComponent>();
                window->setSize (1200, 800);
                integrator = window->componentIntegrator.get();
            },
            [&] { return integrator->globalFileListRead && ! integrator->globalFileListLoading && allCounted() && window->galaxyRenderer->points.size() == (size_t) files && ! window->resultsTable->isSortingInBackground(); }, 2000.0);
    };
    const auto started = start();
    report.step ("start (the list, the counts and " + juce::String ((int) window->galaxyRenderer->points.size()) + " points in)", started);

    auto& left = *window->leftPanel;
    auto& table = *window->resultsTable;
    auto& center = *window->centerPanel;
    auto tab = runUntil ([&] { left.tabs->setCurrentTabIndex (1); }, [] { return true; }, 500.0);
    tab.longestMs = juce::jmax (tab.longestMs, paintStop (left));
    report.step ("the Collections tab", tab);

    auto& list = *left.smartCollections;
    const auto shows = [&] (const juce::String& name) {
        return ! integrator->isMakingCollectionList() && ! table.isSortingInBackground() && integrator->currentCollectionName == name && table.getNumRows() == integrator->currentFolderFiles->size();
    };
    for (const juce::String name : {"All Files", "Key G", "All Files", "Favorites", "All Files", "Slow BPM (60-100)", "All Files"})
    {
        const int row = list.getCollectionNames().indexOf (name);
        auto stop = runUntil ([&] { list.listBoxItemClicked (row, leftClickOn (list)); }, [&] { return shows (name); }, 1500.0);
        stop.longestMs = juce::jmax (stop.longestMs, paintStop (center));
        report.step ("\"" + name + "\" (" + juce::String (table.getNumRows()) + " rows)", stop);
    }

    const int clicked = table.getFileIndexForRow (table.getNumRows() / 3);
    auto star = runUntil ([&] { center.fileRatingChanged (clicked, 3); }, [] { return true; }, 500.0);
    star.longestMs = juce::jmax (star.longestMs, paintStop (center));
    report.step ("a star click", star);

    // Each key waits out the search box's pause before it searches (400 ms below 3 letters).
    Stop typing;
    const juce::KeyPress typed[] = {juce::KeyPress ('0', 0, '0'), juce::KeyPress ('1', 0, '1'), juce::KeyPress ('2', 0, '2'), juce::KeyPress (juce::KeyPress::backspaceKey),
                                    juce::KeyPress (juce::KeyPress::backspaceKey), juce::KeyPress (juce::KeyPress::backspaceKey)};
    center.searchBox->grabKeyboardFocus();
    for (int s = 0; s < 10; ++s)
        for (const auto& key : typed)
        {
            const auto stop = runUntil ([&] { center.searchBox->keyPressed (key); }, [] { return true; }, 600.0);
            typing.longestMs = juce::jmax (typing.longestMs, stop.longestMs);
        }
    typing.shownSeconds = 0.0;
    report.step ("10 searches typed and cleared (" + juce::String (table.getNumRows()) + " rows)", typing);

    for (const auto& [column, name] : {std::pair (7, "Tempo"), std::pair (4, "Name")})
    {
        auto stop = runUntil ([&, column = column] { table.getHeader().setSortColumnId (column, true); }, [&] { return ! table.isSortingInBackground() && table.getSortColumnId() == column; }, 1000.0);
        stop.longestMs = juce::jmax (stop.longestMs, paintStop (center));
        report.step (juce::String ("sorted by ") + name, stop);
    }

    for (const bool map : {true, false})
    {
        auto stop = runUntil ([&] { center.setGalaxyViewActive (map); }, [] { return true; }, 1000.0);
        stop.longestMs = juce::jmax (stop.longestMs, paintStop (center));
        report.step (map ? "the map shown" : "the table again", stop);
    }

    const auto ended = runUntil ([&] { window.reset(); }, [] { return true; }, 0.0);
    std::printf ("the end: %.2f s\n", ended.longestMs / 1000.0);

    // The first start takes every field of the library into the journal beside it: a later
    // start is the one a user meets day to day.
    resetPeak();
    report.step ("a later start", start());
    const auto endedAgain = runUntil ([&] { window.reset(); }, [] { return true; }, 0.0);
    std::printf ("the end of the later start: %.2f s\n", endedAgain.longestMs / 1000.0);
    std::printf ("%d files: the window held at most %.2f x the list's own memory (%.0f MB)\n", files, report.worst, report.listMb);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
