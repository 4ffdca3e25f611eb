// A folder of 20,000 files moved inside its watched folder, then scanned: once by the
// Quick Scan, and after a second move by the Full Scan, both run as the window runs
// them (the maintenance commands, their progress delivered on the message thread).
// The files are small ones of our own, each of other bytes; a few rows are rated first.
//
// Usage: MovedFolderScan [files]        (default 20000)
//
// The lines to quote:
//   quick scan: S s, longest still dialog G s
//   full scan:  S s, longest still dialog G s, R x the quick scan's time (aim 2.00 or less)
//   after each: rows N of N, rated R of R, "Failed to remove" lines F, fewest rows seen M

#include "config/LogFileWriter.h"
#include "config/LogManager.h"
#include "library/scanning/FileScannerService.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "library/store/SqliteDatabase.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{
/** Counts the lines the log gains that name a failed removal; the framework's logger
    prints nothing meanwhile. */
struct RemovalFailures : juce::Logger
{
    RemovalFailures() { mark(); }

    void logMessage (const juce::String&) override {}

    void mark()
    {
        LogFileWriter::flush();
        start = LogManager::getInstance()->getLogFile().getSize();
    }

    int count()
    {
        LogFileWriter::flush();
        juce::FileInputStream in (LogManager::getInstance()->getLogFile());
        int n = 0;
        if (in.openedOk() && in.setPosition (start))
            for (const auto& line : juce::StringArray::fromLines (in.readEntireStreamAsString()))
                n += line.contains ("Failed to remove") ? 1 : 0;
        mark();
        return n;
    }

    juce::int64 start = 0;
};

/** A short melody whose notes spell the index, so that no two files share their bytes. */
bool writeFile (const juce::File& file, int index)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    const int pitches[] = {48 + index % 24, 48 + (index / 24) % 24, 48 + (index / 576) % 24, 60, 64, 67, 72, 67};
    double tick = 0;
    for (const auto pitch : pitches)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 100), tick);
        track.addEvent (juce::MidiMessage::noteOff (1, pitch), tick + 240);
        tick += 480;
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && midi.writeTo (out);
}

int countOf (const juce::File& databaseFile, const juce::String& sql)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_busy_timeout (db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step (stmt) == SQLITE_ROW)
            count = sqlite3_column_int (stmt, 0);
        sqlite3_finalize (stmt);
    }
    sqlite3_close (db);
    return count;
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

struct Run
{
    double seconds = 0, longestStill = 0;
    int fewestRows = 0;
};

/** Runs one scan command to its end, noting how long its dialog stood still at most and
    the fewest rows the library held meanwhile (read from a connection of its own). */
Run runScan (MaintenanceCommands& commands, bool full, const juce::File& folder, const juce::File& databaseFile, int files)
{
    Run run;
    run.fewestRows = files;
    bool ended = false;
    double last = now();
    const double start = last;
    juce::String lastText;
    const auto moved = [&] {
        // Where it stood still, to see which step it was.
        if (now() - last > 5.0)
            std::printf ("  still for %.1f s at %.1f s after: %s\n", now() - last, last - start, lastText.replace ("\n", " | ").toRawUTF8());
        run.longestStill = juce::jmax (run.longestStill, now() - last);
        last = now();
    };
    MaintenanceCommands::Handlers handlers;
    handlers.onText = [&] (const juce::String& text) {
        moved();
        lastText = text;
    };
    handlers.onProgress = [&] (double) { moved(); };
    handlers.onFinished = [&] (const MaintenanceCommands::Outcome& outcome) {
        moved();
        ended = true;
        std::printf ("%s\n", outcome.message.replace ("\n", " | ").toRawUTF8());
    };

    std::atomic<bool> watching{true};
    std::atomic<int> fewest{files};
    std::thread watcher ([&] {
        while (watching)
        {
            const int rows = countOf (databaseFile, "SELECT COUNT(*) FROM midi_files");
            if (rows >= 0 && rows < fewest)
                fewest = rows;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    });

    const bool started = full ? commands.fullScan ({folder}, folder.getParentDirectory(), handlers) : commands.quickScan ({folder}, handlers);
    while (started && ! ended)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    run.seconds = now() - start;
    watching = false;
    watcher.join();
    run.fewestRows = fewest;
    return run;
}

void report (const char* name, const Run& run, const juce::File& databaseFile, int files, int rated, RemovalFailures& log)
{
    std::printf ("%s: %.1f s, longest still dialog %.1f s\n", name, run.seconds, run.longestStill);
    std::printf ("  rows %d of %d, rated %d of %d, \"Failed to remove\" lines %d, fewest rows seen %d\n",
                 countOf (databaseFile, "SELECT COUNT(*) FROM midi_files"), files,
                 countOf (databaseFile, "SELECT COUNT(*) FROM midi_files WHERE rating > 0"), rated, log.count(),
                 run.fewestRows);
}
} // namespace

int main (int argc, char** argv)
{
    const int files = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 20000;
    juce::ScopedJuceInitialiser_GUI gui;
    RemovalFailures log;
    juce::Logger::setCurrentLogger (&log);

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("moved-folder-scan", {});
    const auto music = scratch.getChildFile ("Music");
    const auto databaseFile = scratch.getChildFile ("library.db");
    for (int i = 0; i < files; ++i)
        if (! writeFile (music.getChildFile ("First/sub" + juce::String (i % 20) + "/f" + juce::String (i) + ".mid"), i))
        {
            std::fprintf (stderr, "could not write the files in %s\n", scratch.getFullPathName().toRawUTF8());
            return 1;
        }

    int exitCode = 0;
    {
        SqliteDatabase database;
        database.openDatabase (databaseFile);
        WatchedFolder watched;
        watched.folderPath = music.getFullPathName();
        watched.displayName = "Music";
        database.addWatchedFolder (watched);

        FileScannerService scanner;
        scanner.setDatabase (&database);
        std::atomic<bool> idlePaused{false};
        MaintenanceCommands::Services services;
        services.database = &database;
        services.scanner = &scanner;
        services.idleUpdatesPaused = &idlePaused;
        MaintenanceCommands commands (services);

        const auto stored = runScan (commands, false, music, databaseFile, files);
        std::printf ("stored %d files in %.1f s\n", countOf (databaseFile, "SELECT COUNT(*) FROM midi_files"), stored.seconds);
        sqlite3* db = nullptr;
        sqlite3_open (databaseFile.getFullPathName().toRawUTF8(), &db);
        sqlite3_exec (db, "UPDATE midi_files SET rating = 1 + id % 5 WHERE id % 100 = 0", nullptr, nullptr, nullptr);
        sqlite3_close (db);
        const int rated = countOf (databaseFile, "SELECT COUNT(*) FROM midi_files WHERE rating > 0");
        log.mark();

        music.getChildFile ("First").moveFileTo (music.getChildFile ("Second"));
        const auto quick = runScan (commands, false, music, databaseFile, files);
        report ("quick scan", quick, databaseFile, files, rated, log);

        music.getChildFile ("Second").moveFileTo (music.getChildFile ("Third"));
        const auto full = runScan (commands, true, music, databaseFile, files);
        report ("full scan", full, databaseFile, files, rated, log);
        std::printf ("full scan: %.2f x the quick scan's time (aim 2.00 or less)\n", full.seconds / juce::jmax (0.001, quick.seconds));
        exitCode = full.seconds <= 2.0 * quick.seconds ? 0 : 3;

        commands.cancelAndJoin();
        scanner.cancelScan();
        database.closeDatabase();
    }
    juce::Logger::setCurrentLogger (nullptr);
    scratch.deleteRecursively();
    return exitCode;
}
