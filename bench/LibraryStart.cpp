// Start-up of the real application: the time from starting the built Tessaro to its
// first drawn table rows on a library of TESSARO_BENCH_FILES files (default 100,000),
// beside the time to its first drawn table on an empty library, in the same run, and
// the peak resident memory (VmHWM) of the large start until 20 s after its first table.
// Two layouts of the same files are measured: 10 watched folders (in sets of
// subfolders) and one watched folder holding them all. Each start has a home of its
// own; the libraries are hard links to the corpus files (TESSARO_CORPUS_DIR), stored by
// the project's own database code as a finished scan.
//
// Runs under the display in DISPLAY (skipped with a message when there is none). The
// application is TESSARO_APP or the Tessaro beside the bench folder. Goal for both
// layouts: under 2.0 s, within 1.5x of the empty start, peak under 400 MB. One line per
// layout, then the worse of the two as the last line:
// "<files> files: first table T s, R x empty start, peak P MB".
//
// Then, on the larger layout's library, a start after a kill with a rating of every file
// in the journal of edits and none in the library: the journal gives back every field
// once the window shows. One line: "giving back <files> fields: first table T s (L s
// after the library opened), given back G s after it opened". Goal: the table within
// 1 s of the library opened. And the same library put back as a backup, which the start
// asks of before giving it anything: "a backup put back beside a journal of <files>
// fields: first table T s, the question Q s after it". Goal: the question within 1 s of
// the table.

#include "support/BenchCorpus.h"

#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/store/LibraryFileStamp.h"
#include "library/libraryfile/LibraryStartup.h"
#include "platform/AtomicFileWriter.h"
#include "library/store/SqliteDatabase.h"
#include "library/journal/UserFieldJournal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int runsPerKind = 3;

// The peak counts this long after the first table: the rest of the list and the work
// that follows it belong to the start too.
constexpr double peakWindowSeconds = 20.0;

struct Layout
{
    const char* name;
    int folders;
    bool inSets; // files in "set N" subfolders, or all directly in the watched folder
};

const Layout layouts[] = {{"10 folders", 10, true}, {"one folder", 1, false}};

int benchFiles()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("TESSARO_BENCH_FILES", {});
    return value.isNotEmpty() ? juce::jmax (1, value.getIntValue()) : 100'000;
}

juce::File appBinary()
{
    const auto given = juce::SystemStats::getEnvironmentVariable ("TESSARO_APP", {});
    if (given.isNotEmpty())
        return juce::File (given);
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile ("Tessaro");
}

struct Home
{
    juce::File root;
    juce::File home() const { return root.getChildFile ("home"); }
    juce::File config() const { return home().getChildFile (".config"); }
};

Home makeHomeAt (const juce::File& root)
{
    Home h{root};
    for (const auto* sub : {"home/.config", "home/.local/share", "home/.local/state", "run", "tmp"})
        h.root.getChildFile (sub).createDirectory();
    h.root.getChildFile ("run").setExecutePermission (true);
    // The null sound device: a start measures the library, not the sound card.
    AtomicFileWriter::writeText (h.home().getChildFile (".asoundrc"), "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    return h;
}

Home makeHome (const juce::String& name)
{
    return makeHomeAt (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("LibraryStart").getChildFile (name));
}

/** The corpus analysed once, then stored as many rows and hard links as asked. */
bool buildLibrary (const Home& h, int files, const Layout& layout)
{
    FileScannerService scanner;
    std::vector<std::pair<juce::File, MidiFileInfo>> corpus;
    for (const auto& file : BenchCorpus::pop909().findChildFiles (juce::File::findFiles, false, "*.mid"))
    {
        MidiFileInfo info;
        if (scanner.analyzeFile (file, info))
            corpus.emplace_back (file, info);
    }
    if (corpus.empty())
        return false;

    const auto appData = h.config().getChildFile ("Tessaro");
    const auto dbFile = LibraryStartup::getDatabaseFile (appData);
    dbFile.getParentDirectory().createDirectory();
    SqliteDatabase database;
    if (! database.openDatabase (dbFile))
        return false;

    const auto now = juce::Time::currentTimeMillis();
    for (int f = 0; f < layout.folders; ++f)
    {
        WatchedFolder folder;
        folder.folderPath = h.root.getChildFile ("music/Library " + juce::String (f)).getFullPathName();
        folder.displayName = "Library " + juce::String (f);
        folder.lastScan = now;
        const int id = database.addWatchedFolder (folder);

        std::vector<MidiFileRecord> rows;
        for (int i = f; i < files; i += layout.folders)
        {
            const auto& [source, analysed] = corpus[(size_t) i % corpus.size()];
            const int copy = i / (int) corpus.size();
            const auto parent = layout.inSets ? juce::File (folder.folderPath).getChildFile ("set " + juce::String (copy % 100)) : juce::File (folder.folderPath);
            const auto target = parent.getChildFile (source.getFileNameWithoutExtension() + " take " + juce::String (copy) + ".mid");
            target.getParentDirectory().createDirectory();
            if (! target.existsAsFile() && ::link (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                return false;

            auto info = analysed;
            info.fileName = target.getFileName();
            info.filePath = target.getFullPathName();
            info.lastModified = target.getLastModificationTime().toMilliseconds();
            rows.push_back (GlobalFileList::recordFromScan (info, id, now));
            if (rows.size() == 20'000)
            {
                database.addFilesBatch (rows);
                rows.clear();
            }
        }
        database.addFilesBatch (rows);
    }
    return database.getTotalFileCount() == files;
}

long peakKilobytes (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return 0;
}

struct Start
{
    double seconds = -1.0;
    double peakMegabytes = 0.0;
    std::string output;           // what it printed up to the line awaited
    double paintedSeconds = -1.0; // when it drew its first table rows
};

/** Starts the application on that home and waits (up to two minutes) for the line;
    with a peak window, it then keeps it running that long before reading the peak. */
Start startOnce (const Home& h, const std::string& awaited, double windowSeconds)
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return {};

    const auto app = appBinary().getFullPathName().toStdString();
    const auto begin = juce::Time::getMillisecondCounterHiRes();
    const pid_t child = fork();
    if (child == 0)
    {
        dup2 (pipeEnds[1], STDOUT_FILENO);
        close (pipeEnds[0]);
        const auto at = [&] (const char* sub) { return h.root.getChildFile (sub).getFullPathName().toStdString(); };
        setenv ("HOME", at ("home").c_str(), 1);
        setenv ("XDG_CONFIG_HOME", at ("home/.config").c_str(), 1);
        setenv ("XDG_DATA_HOME", at ("home/.local/share").c_str(), 1);
        setenv ("XDG_STATE_HOME", at ("home/.local/state").c_str(), 1);
        setenv ("XDG_RUNTIME_DIR", at ("run").c_str(), 1);
        setenv ("TMPDIR", at ("tmp").c_str(), 1);
        setenv ("TESSARO_REPORT_FIRST_PAINT", "1", 1);
        execl (app.c_str(), app.c_str(), static_cast<char*> (nullptr));
        _exit (127);
    }
    close (pipeEnds[1]);

    Start result;
    std::string pending;
    const auto elapsed = [&] { return (juce::Time::getMillisecondCounterHiRes() - begin) / 1000.0; };
    const auto waiting = [&] { return result.seconds < 0.0 ? elapsed() < 120.0 : elapsed() < result.seconds + windowSeconds; };
    while (waiting())
    {
        // The output is read all along, so that the application never waits for the pipe.
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (poll (&readable, 1, 200) <= 0)
            continue;
        char chunk[4096];
        const auto got = read (pipeEnds[0], chunk, sizeof (chunk));
        if (got <= 0)
            break; // the application ended
        if (result.seconds >= 0.0)
            continue;
        pending.append (chunk, (size_t) got);
        if (result.paintedSeconds < 0.0 && pending.find ("table rows painted\n") != std::string::npos)
            result.paintedSeconds = elapsed();
        // A line, or a step line ("start-up step <name>: <ms> ms").
        if (pending.find (awaited + "\n") != std::string::npos || pending.find (awaited + ": ") != std::string::npos)
            result.seconds = elapsed();
    }
    result.output = pending;
    result.peakMegabytes = peakKilobytes (child) / 1024.0;

    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    close (pipeEnds[0]);
    return result;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** The seconds since the process started at which it printed "start-up step <name>". */
double stepSeconds (const std::string& output, const std::string& name)
{
    const auto line = "start-up step " + name + ": ";
    const auto at = output.find (line);
    return at == std::string::npos ? -1.0 : std::atof (output.c_str() + at + line.size()) / 1000.0;
}

/** The library's files with a rating each in the journal, and none in the library: a
    start after a kill that followed the loss of every field. Pristine copies beside, for
    each run to begin from. */
bool fillJournal (const Home& h, int files)
{
    const auto appData = h.config().getChildFile ("Tessaro");
    const auto dbFile = LibraryStartup::getDatabaseFile (appData);
    {
        SqliteDatabase database;
        if (! database.openDatabase (dbFile))
            return false;
        UserFieldJournal journal (appData.getChildFile ("user-fields.journal"));
        const auto& list = database.getAllFiles();
        for (const auto& row : list)
            journal.setRating (row.filePath, 1 + (int) (row.id % 5), {row.fileSize, row.contentHash});
        if (! journal.waitForSync() || (int) list.size() != files)
            return false;
    }
    return dbFile.copyFileTo (dbFile.getSiblingFile ("pristine.db")) && appData.getChildFile ("user-fields.journal").copyFileTo (appData.getChildFile ("pristine.journal"));
}

void restorePristine (const Home& h)
{
    const auto appData = h.config().getChildFile ("Tessaro");
    const auto dbFile = LibraryStartup::getDatabaseFile (appData);
    for (const auto* companion : {"-wal", "-shm"})
        dbFile.getSiblingFile (dbFile.getFileName() + companion).deleteFile();
    // The run before stamped the file it left: the copy put back is the library a kill
    // left, not a backup put in its place, whose start would ask before giving anything.
    LibraryFileStamp::recordFileOf (dbFile).deleteFile();
    dbFile.getSiblingFile ("pristine.db").copyFileTo (dbFile);
    appData.getChildFile ("pristine.journal").copyFileTo (appData.getChildFile ("user-fields.journal"));
}
/** A backup put back in the library's place: the pristine library, without the ratings
    the journal holds, copied over the file the last run left (its stamp beside it). */
void putBackupBack (const Home& h)
{
    restorePristine (h);
    const auto dbFile = LibraryStartup::getDatabaseFile (h.config().getChildFile ("Tessaro"));
    if (const auto left = LibraryFileStamp::readAtRest (dbFile))
        LibraryFileStamp (dbFile).settle (*left);
    const auto backup = dbFile.getSiblingFile ("backup.db");
    dbFile.moveFileTo (backup);
    backup.copyFileTo (dbFile);
    backup.deleteFile();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 3 && std::string (argv[1]) == "--make")
    {
        const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        const auto& layout = argc >= 4 && std::string (argv[3]) == "1" ? layouts[1] : layouts[0];
        if (root.exists())
        {
            std::fprintf (stderr, "%s exists: give a new folder\n", root.getFullPathName().toRawUTF8());
            return 2;
        }
        if (! buildLibrary (makeHomeAt (root), benchFiles(), layout))
        {
            std::fprintf (stderr, "the library could not be built in %s\n", root.getFullPathName().toRawUTF8());
            return 2;
        }
        std::printf ("%d files in %s: a home in %s\n", benchFiles(), layout.name, root.getFullPathName().toRawUTF8());
        return 0;
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("LibraryStart: skipped, no DISPLAY (start Xvfb and set DISPLAY to measure)\n");
        return 0;
    }
    if (! appBinary().existsAsFile())
    {
        std::fprintf (stderr, "no application at %s: build the Tessaro target or set TESSARO_APP\n", appBinary().getFullPathName().toRawUTF8());
        return 2;
    }

    const int files = benchFiles();
    const auto empty = makeHome ("empty");

    struct Result
    {
        double seconds, ratio, peak;
    };
    std::vector<Result> results;

    for (const auto& layout : layouts)
    {
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("LibraryStart").getChildFile (layout.name).deleteRecursively();
        const auto full = makeHome (layout.name);
        if (! buildLibrary (full, files, layout))
        {
            std::fprintf (stderr, "the library of %d files could not be built in %s\n", files, full.root.getFullPathName().toRawUTF8());
            return 2;
        }

        std::vector<double> emptySeconds, fullSeconds;
        double peak = 0.0;
        for (int run = 0; run < runsPerKind; ++run)
        {
            // Alternating, so both kinds meet the same machine load.
            const auto e = startOnce (empty, "table painted", 0.0);
            const auto f = startOnce (full, "table rows painted", peakWindowSeconds);
            if (e.seconds < 0.0 || f.seconds < 0.0)
            {
                std::fprintf (stderr, "the application did not draw its table within two minutes\n");
                return 1;
            }
            std::printf ("%s, run %d: empty %.2f s, %d files %.2f s (peak %.0f MB)\n", layout.name, run + 1, e.seconds, files, f.seconds, f.peakMegabytes);
            std::fflush (stdout);
            emptySeconds.push_back (e.seconds);
            fullSeconds.push_back (f.seconds);
            peak = std::max (peak, f.peakMegabytes);
        }

        const double first = median (fullSeconds);
        results.push_back ({first, first / median (emptySeconds), peak});
        std::printf ("%s: %d files: first table %.2f s, %.2f x empty start, peak %.0f MB\n", layout.name, files, first, results.back().ratio, peak);
        std::fflush (stdout);
        if (&layout == &layouts[0])
        {
            if (! fillJournal (full, files))
            {
                std::fprintf (stderr, "the journal of %d fields could not be written\n", files);
                return 2;
            }
            std::vector<double> tables, afterOpen, given;
            for (int run = 0; run < runsPerKind; ++run)
            {
                restorePristine (full);
                const auto g = startOnce (full, "start-up step journal given back", 0.0);
                const auto opened = stepSeconds (g.output, "library opened");
                const auto painted = g.paintedSeconds;
                if (g.seconds < 0.0 || opened < 0.0 || painted < 0.0)
                {
                    std::fprintf (stderr, "the application did not give the journal back within two minutes; it printed:\n%s\n", g.output.c_str());
                    return 1;
                }
                tables.push_back (painted);
                afterOpen.push_back (painted - opened);
                given.push_back (stepSeconds (g.output, "journal given back") - opened);
                std::printf ("giving back, run %d: first rows %.2f s (%.2f s after the library opened), given back %.2f s after it opened\n", run + 1, tables.back(), afterOpen.back(), given.back());
                std::fflush (stdout);
            }
            std::printf ("giving back %d fields: first table %.2f s (%.2f s after the library opened), given back %.2f s after it opened\n", files, median (tables), median (afterOpen), median (given));
            std::fflush (stdout);

            std::vector<double> asked;
            for (int run = 0; run < runsPerKind; ++run)
            {
                putBackupBack (full);
                const auto a = startOnce (full, "start-up step journal question asked", 0.0);
                const auto question = stepSeconds (a.output, "journal question asked");
                if (a.seconds < 0.0 || a.paintedSeconds < 0.0 || question < 0.0)
                {
                    std::fprintf (stderr, "the application did not ask of the backup put back within two minutes; it printed:\n%s\n", a.output.c_str());
                    return 1;
                }
                tables[(size_t) run] = a.paintedSeconds;
                asked.push_back (question - a.paintedSeconds);
                std::printf ("a backup put back, run %d: first rows %.2f s, the question %.2f s after them\n", run + 1, a.paintedSeconds, asked.back());
                std::fflush (stdout);
            }
            std::printf ("a backup put back beside a journal of %d fields: first table %.2f s, the question %.2f s after it\n", files, median (tables), median (asked));
            std::fflush (stdout);
        }
        full.root.deleteRecursively();
    }

    // The worse layout in each figure.
    Result worst = results.front();
    for (const auto& r : results)
        worst = {std::max (worst.seconds, r.seconds), std::max (worst.ratio, r.ratio), std::max (worst.peak, r.peak)};
    std::printf ("%d files: first table %.2f s, %.2f x empty start, peak %.0f MB\n", files, worst.seconds, worst.ratio, worst.peak);
    return 0;
}
