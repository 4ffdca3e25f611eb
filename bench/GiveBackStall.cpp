// The window right after a journal of edits is given back: the main component starts after
// a kill on a library of TESSARO_BENCH_FILES rows (default 100,000) in ten watched folders
// that holds none of the ratings its journal holds, one for every row. The message thread
// is run in 1 ms slices (as a click would wait for it) and its longest stop is reported
// before the give-back (the start), while the status bar says it gives back, and in the
// rest, from its end until every rating given back is in the list shown and the view is
// at rest. The library's files are not on the disk (the idle rescan is off).
//
// One line a part: "<part>: longest stop L ms, N stops over 200 ms", then "given back G s
// after the start, the list shown holds R of F ratings".
#include "app/ComponentIntegrator.h"
#include "app/MainComponent.h"
#include "config/ConfigurationManager.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "library/journal/UserFieldJournal.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/store/LibraryFileStamp.h"
#include "library/store/SqliteDatabase.h"
#include "link/IpcProtocol.h"
#include "panels/StatusBarComponent.h"
#include "platform/AppPaths.h"
#include "ui/AppLookAndFeel.h"
#include "WindowLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
int benchFiles()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("TESSARO_BENCH_FILES", {});
    return value.isNotEmpty() ? juce::jmax (1000, value.getIntValue()) : 100'000;
}

using WindowLibrary::libraryFile;
using WindowLibrary::musicFolder;

bool makeLibrary (int files)
{
    SqliteDatabase db;
    return WindowLibrary::make (db, files, [] (MidiFileRecord& r, int i) {
        r.key = i % 2 == 0 ? "C major" : "A minor";
        r.midiClassification = i % 3 == 0 ? "drums" : "melody";
    });
}

void writeSettings()
{
    ConfigurationManager config;
    auto c = config.getConfiguration();
    c.backgroundScanEnabled = false;
    c.galaxyMigrationVersion = GalaxyFeatureVersion;
    c.lastSelectedFolder = musicFolder (0).getFullPathName();
    config.saveConfiguration (c);
}

/** A rating for every row in the journal and none in the library, as a kill after the
    library lost them leaves it: the run before's stamp is gone. */
bool fillJournal (int files)
{
    {
        SqliteDatabase database;
        if (! database.openDatabase (libraryFile()))
            return false;
        UserFieldJournal journal (AppPaths::getUserFieldJournalFile());
        const auto& list = database.getAllFiles();
        for (const auto& row : list)
            journal.setRating (row.filePath, 1 + (int) (row.id % 5), {row.fileSize, row.contentHash});
        if (! journal.waitForSync() || (int) list.size() != files)
            return false;
    }
    LibraryFileStamp::recordFileOf (libraryFile()).deleteFile();
    return true;
}

struct Part
{
    const char* name;
    double longestMs = 0.0;
    int over200 = 0;

    void add (double ms)
    {
        longestMs = juce::jmax (longestMs, ms);
        over200 += ms > 200.0 ? 1 : 0;
    }
};

int ratingsShown (const CompactFileList& list)
{
    int rated = 0;
    for (int i = 0; i < list.size(); ++i)
        rated += list[i].rating > 0 ? 1 : 0;
    return rated;
}
} // namespace

int main()
{
    const int files = benchFiles();
    ::setenv (IpcProtocol::testPortVariable, "0", 1);
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel laf;
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    if (! makeLibrary (files))
    {
        std::fprintf (stderr, "the library of %d rows could not be made\n", files);
        return 2;
    }
    writeSettings();

    const auto runFor = [] (const std::function<bool()>& done, double limitMs) {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (! done() && juce::Time::getMillisecondCounterHiRes() - start < limitMs)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    };

    // A first start and its end, as a run before the kill.
    {
        auto window = std::make_unique<MainComponent>();
        runFor ([&] { return window->componentIntegrator->globalFileListRead && ! window->componentIntegrator->globalFileListLoading; }, 120000.0);
        runFor ([] { return false; }, 2000.0);
    }
    runFor ([] { return false; }, 500.0);
    if (! fillJournal (files))
    {
        std::fprintf (stderr, "the journal of %d fields could not be written\n", files);
        return 2;
    }

    Part parts[] = {{"the start, before the give-back"}, {"during the give-back"}, {"after the give-back, until the ratings show in the list and the rows"}};
    int part = 0;
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    double givenBackAt = -1.0, restSince = -1.0;
    const auto makeStart = juce::Time::getMillisecondCounterHiRes();
    auto window = std::make_unique<MainComponent>();
    window->setSize (1200, 800);
    parts[0].add (juce::Time::getMillisecondCounterHiRes() - makeStart);
    auto& integrator = *window->componentIntegrator;
    int shown = 0;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (part == 2)
        {
            shown = ratingsShown (integrator.globalFileList);
            const auto& rows = *integrator.currentFolderFiles;
            const bool rowsRated = ! rows.isEmpty() && std::all_of (rows.begin(), rows.end(), [] (const MidiFileInfo& row) { return row.rating > 0; });
            const bool atRest = shown == files && rowsRated && ! integrator.globalFileListLoading && ! integrator.isMakingCollectionList() && ! window->resultsTable->isSortingInBackground();
            if (! atRest)
                restSince = -1.0;
            else if (restSince < 0.0)
                restSince = now;
            if (restSince >= 0.0 && now - restSince > 2000.0)
                break;
        }
        if (now - startMs > 300000.0)
        {
            std::fprintf (stderr, "the give-back did not end and show within five minutes (part %d, %d ratings shown)\n", part, shown);
            return 1;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        // The slice in which the notice goes holds what the give-back's end does.
        const bool giving = window->statusBar->activityText.startsWith ("Giving back");
        if (part == 0 && giving)
            part = 1;
        else if (part == 1 && ! giving)
        {
            part = 2;
            givenBackAt = juce::Time::getMillisecondCounterHiRes();
        }
        parts[part].add (juce::Time::getMillisecondCounterHiRes() - now);
    }
    for (const auto& p : parts)
        std::printf ("%s: longest stop %.0f ms, %d stops over 200 ms\n", p.name, p.longestMs, p.over200);
    std::printf ("%d fields: given back %.2f s after the start, the list shown holds %d of %d ratings\n", files, (givenBackAt - startMs) / 1000.0, shown, files);
    window.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
