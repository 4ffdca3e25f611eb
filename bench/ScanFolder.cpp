// Scans a folder into a library through the scanner's pool with the real analysis
// (the galaxy vector of each file included) and prints the rate. On the library it
// builds itself it then takes the vectors away and measures their backfill against
// the scan's rate.
//
// Usage: ScanFolder <folder> <library.db> [--verbose]
//        ScanFolder --corpus [files] [--verbose]
// The second form builds a library folder of `files` (default 100000) hard links to
// the corpus's pop909 files (TESSARO_CORPUS_DIR) in the scratch folder and scans it.
//
// First it parses a sample of the same files with juce::MidiFile alone on one
// thread, so that the scan rate can be read against it on a noisy machine: the ratio
// of the two is the figure to compare (the aim is cores / 3). The CPU time per file
// of both is printed too: on a machine other programs load it is the steadier figure.
//
// The lines to quote:
//   scanned N files in S s (R files/s), F failed
//   cores busy up to the last 2 % of files: P % of C cores (aim 85 %)
//   writer thread busy: W s of S s (P %)
//   writer thread's busy time: C s on a core, Q s ready but waiting for a core
//   backfill: N files in S s (R files/s), X x the scan's rate (aim 1.00 or more)
//   peak memory: A MB after the scan, B MB after the backfill

#include "galaxy/GalaxyDatabase.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "galaxy/GalaxyVectorBatches.h"
#include "galaxy/GalaxyVectorUpkeep.h"
#include "library/scanning/FileScannerService.h"
#include "library/drives/FolderWalk.h"
#include "library/scanning/MetadataExtraction.h"
#include "library/scanning/ScanResultWriter.h"
#include "library/store/SqliteDatabase.h"
#include "midi/MidiFileUtils.h"
#include "support/BenchCorpus.h"

#include <juce_events/juce_events.h>
#include <sqlite3.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sched.h>
#include <unistd.h>

namespace
{
struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    return sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : juce::SystemStats::getNumCpus();
}

/** User and system CPU time of the whole process, every thread, from /proc/self/stat. */
double processCpuSeconds()
{
    std::ifstream stat ("/proc/self/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());

    // The name in brackets may hold spaces: the fields are counted from its end.
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return 0.0;

    const auto fields = juce::StringArray::fromTokens (juce::String (text.substr (close + 2)), " ", "");
    // utime and stime are fields 14 and 15 of the line; the state (3) is the first here.
    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) sysconf (_SC_CLK_TCK);
}

/** The peak resident memory of the process so far, in MB. */
double peakMemoryMb()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return juce::String (line.substr (6)).trim().getLargeIntValue() / 1024.0;
    return 0.0;
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** The scanner's own walk: JUCE's listing would read a name of overlong UTF-8 as a
    way out of the folder. */
juce::Array<juce::File> midiFilesIn (const juce::File& folder)
{
    return FolderWalk::findMidiFiles (folder).midiFiles;
}

/** Files per second of juce::MidiFile reading a sample of the files on this thread;
    cpuSecondsPerFile gets the CPU time each took.
*/
double parseOnlyRate (const juce::Array<juce::File>& files, double& cpuSecondsPerFile)
{
    const int count = juce::jmin (files.size(), 5000);
    const auto start = now();
    const auto cpuStart = processCpuSeconds();

    for (int i = 0; i < count; ++i)
    {
        // The scanner's own bounded read: a pipe named like a MIDI file is not waited
        // on, and a huge file is not read.
        auto in = openMidiFile (files[i]);
        juce::MidiFile midi;
        if (in != nullptr)
            midi.readFrom (*in, true);
    }

    const auto seconds = now() - start;
    cpuSecondsPerFile = count > 0 ? (processCpuSeconds() - cpuStart) / count : 0.0;
    return seconds > 0 ? count / seconds : 0.0;
}

/** A folder of `count` hard links to the corpus files, a thousand to a subfolder. */
juce::File buildCorpusFolder (int count)
{
    const auto sources = midiFilesIn (BenchCorpus::pop909());
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("scan-library");
    folder.deleteRecursively();

    for (int i = 0; i < count && ! sources.isEmpty(); ++i)
    {
        const auto source = sources[i % sources.size()];
        const auto target = folder.getChildFile (juce::String::formatted ("d%03d/%06d-", i / 1000, i) + source.getFileName());
        if (i % 1000 == 0)
            target.getParentDirectory().createDirectory();
        if (::link (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0 && ! source.copyFileTo (target))
        {
            std::fprintf (stderr, "cannot link or copy %s\n", target.getFullPathName().toRawUTF8());
            std::exit (2);
        }
    }
    return folder;
}

int watchedFolderId (SqliteDatabase& database, const juce::File& folder)
{
    if (auto watched = database.getWatchedFolderByPath (folder.getFullPathName()))
        return watched->id;

    WatchedFolder entry;
    entry.folderPath = folder.getFullPathName();
    entry.displayName = folder.getFileName();
    entry.dateAdded = juce::Time::currentTimeMillis();
    return database.addWatchedFolder (entry);
}

/** Wall and CPU time up to the last 2 % of files: the tail, where fewer files than
    cores are left, is not a measure of how well the work is spread. */
struct MainPartClock
{
    double start = now(), cpuStart = processCpuSeconds();
    double seconds = 0.0, cpuSeconds = 0.0;

    void fileDone (int current, int total)
    {
        if (seconds == 0.0 && total > 0 && current * 50 >= total * 49)
        {
            seconds = now() - start;
            cpuSeconds = processCpuSeconds() - cpuStart;
        }
    }

    double coresBusyPercent() const { return seconds > 0 ? 100.0 * cpuSeconds / (seconds * usableCores()) : 0.0; }
};

struct ScanFigures
{
    int processed = 0, failed = 0;
    double seconds = 0.0, cpuSeconds = 0.0;
    MainPartClock mainPart;
    double messageThreadSeconds = 0.0; // spent in the progress callback
    double writeSeconds = 0.0, writeCpuSeconds = 0.0, writeReadySeconds = 0.0;
    int written = 0;
    bool writeFailed = false;
    juce::StringArray notRead; // "path: the scanner's reason"
};

/** The library is written as a scan caller would: the progress callback hands each
    file to a writer thread, which stores them in bounded batches. */
ScanFigures scan (SqliteDatabase& database, const juce::File& folder, int folderId)
{
    ScanFigures figures;
    ScanResultWriter writer (database, folderId);
    bool finished = false;
    figures.mainPart = {};

    {
        FileScannerService scanner;
        scanner.setDatabase (&database);
        scanner.setAnalysisStep (GalaxyFeatureExtractor::addToScanAnalysis);
        scanner.scanDirectoryAsync (
            folder, [&] (const MidiFileInfo& info, int current, int total) {
                const auto begin = now();
                writer.add (info);
                figures.messageThreadSeconds += now() - begin;

                // Discovery reports with an empty path.
                if (info.filePath.isNotEmpty())
                    figures.mainPart.fileDone (current, total); },
            [&] (int p, int f) {
                figures.processed = p;
                figures.failed = f;
                finished = true;
            });

        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        for (const auto& file : scanner.getCorruptedFiles())
            figures.notRead.add (file.filePath + ": " + file.reason);

        if (const auto written = writer.finish(); written.failed())
        {
            std::fprintf (stderr, "library write failed: %s\n", written.getErrorMessage().toRawUTF8());
            figures.writeFailed = true;
        }
    }

    figures.seconds = now() - figures.mainPart.start;
    figures.cpuSeconds = processCpuSeconds() - figures.mainPart.cpuStart;
    figures.writeSeconds = writer.getWriteSeconds();
    figures.writeCpuSeconds = writer.getWriteCpuSeconds();
    figures.writeReadySeconds = writer.getWriteReadySeconds();
    figures.written = writer.getFilesWritten();
    return figures;
}

/** Takes every vector away, as in a library scanned before scans computed them, and
    computes them again as the background backfill does. */
void measureBackfill (SqliteDatabase& database, const juce::File& libraryFile, double scanRate)
{
    sqlite3* raw = nullptr;
    if (sqlite3_open (libraryFile.getFullPathName().toRawUTF8(), &raw) != SQLITE_OK ||
        sqlite3_exec (raw, "DELETE FROM galaxy_vectors", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf (stderr, "could not take the vectors away: %s\n", sqlite3_errmsg (raw));
    sqlite3_close (raw);

    const auto ids = GalaxyDatabase::readIds (database, "SELECT id FROM midi_files WHERE id NOT IN (SELECT file_id FROM galaxy_vectors)");

    const auto threads = GalaxyVectorBatches::backgroundThreads();
    const auto start = now();
    const auto counts = GalaxyVectorBatches::run (database, ids, GalaxyVectorBatches::Rule::backfill, threads, nullptr);
    const auto seconds = now() - start;
    const auto rate = seconds > 0 ? counts.stored / seconds : 0.0;

    std::printf ("backfill: %d files in %.2f s (%.1f files/s) on %d threads, %d failed, %.2f x the scan's rate (aim 1.00 or more)\n",
                 counts.stored, seconds, rate, threads, counts.failed, scanRate > 0 ? rate / scanRate : 0.0);
}

/** The application's own path for a new folder: the walk stores a row per file, then
    the background analysis fills them in (rows, fingerprints and vectors in batches
    written by the workers). Prints its rate and how busy the cores were. */
void measureApplicationAnalysis (const juce::File& folder, const juce::File& libraryFile)
{
    libraryFile.deleteFile();
    SqliteDatabase database;
    if (! database.openDatabase (libraryFile))
        return;
    const int folderId = watchedFolderId (database, folder);

    std::vector<MidiFileRecord> walked;
    for (const auto& file : midiFilesIn (folder))
    {
        MidiFileRecord row;
        row.filePath = file.getFullPathName();
        row.fileName = file.getFileName();
        row.watchedFolderId = folderId;
        walked.push_back (std::move (row));
    }
    database.addFilesBatch (walked);

    FileStampMarks marks;
    std::unique_ptr<MetadataExtractionRun> run (MetadataExtractionRun::prepare (database, folder, marks));
    if (run == nullptr)
        return;
    run->fingerprintStored = [&database] (int32_t id, const MidiFileInfo& info, const LibraryFingerprint& fingerprint) {
        GalaxyVectorUpkeep::storeScannedVector (database, id, info, fingerprint);
    };

    std::mutex marksLock;
    MainPartClock mainPart;
    int processed = 0;
    std::atomic<bool> finished{false};
    {
        FileScannerService scanner;
        scanner.setDatabase (&database);
        scanner.setAnalysisStep (GalaxyFeatureExtractor::addToScanAnalysis);
        scanner.scanFilesAsync (
            run->getFiles(), [&] (const MidiFileInfo& info, int current, int total) {
                run->fileAnalysed (info);
                const std::lock_guard<std::mutex> guard (marksLock);
                mainPart.fileDone (current, total); },
            [&] (int p, int) {
                processed = p;
                finished = true;
            },
            folder.getFullPathName());
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        run->finish (marks);
    }
    const auto seconds = now() - mainPart.start;
    database.closeDatabase();

    std::printf ("application's analysis path: %d files in %.2f s (%.1f files/s); cores busy up to the last 2 %% of files: %.0f %% of %d cores (aim 85 %%)\n",
                 processed, seconds, seconds > 0 ? processed / seconds : 0.0,
                 mainPart.coresBusyPercent(), usableCores());
}

void printScan (const ScanFigures& scan, double parseRate, double parseCpuPerFile)
{
    const auto cores = usableCores();
    const auto scanRate = scan.seconds > 0 ? scan.processed / scan.seconds : 0.0;

    std::printf ("library writes: %.2f s (%.2f s CPU) on the writer thread (%d rows), %.3f s on the message thread\n",
                 scan.writeSeconds, scan.writeCpuSeconds, scan.written, scan.messageThreadSeconds);
    std::printf ("writer thread busy: %.2f s of %.2f s (%.0f %%)\n", scan.writeSeconds, scan.seconds,
                 scan.seconds > 0 ? 100.0 * scan.writeSeconds / scan.seconds : 0.0);
    // The rest of the busy time is spent in the kernel's waits (the disk, locks).
    std::printf ("writer thread's busy time: %.2f s on a core, %.2f s ready but waiting for a core\n",
                 scan.writeCpuSeconds, scan.writeReadySeconds);
    std::printf ("cores busy up to the last 2 %% of files: %.0f %% of %d cores (aim 85 %%); %.0f %% over the whole scan\n",
                 scan.mainPart.coresBusyPercent(), cores,
                 scan.seconds > 0 ? 100.0 * scan.cpuSeconds / (scan.seconds * cores) : 0.0);
    std::printf ("parse-only on one thread: %.1f files/s; scan / parse-only = %.2f (aim %.2f)\n", parseRate,
                 parseRate > 0 ? scanRate / parseRate : 0.0, cores / 2.0);

    // The CPU each file costs, which other programs on the machine change little: a
    // scan that keeps every core busy meets the aim above when a file costs it at most
    // twice what parsing alone costs.
    if (scan.processed > 0 && parseCpuPerFile > 0)
        std::printf ("CPU per file: scan %.3f ms, parse-only %.3f ms, ratio %.2f (aim 2.00 or less)\n",
                     1000.0 * scan.cpuSeconds / scan.processed, 1000.0 * parseCpuPerFile,
                     (scan.cpuSeconds / scan.processed) / parseCpuPerFile);

    for (const auto& line : scan.notRead)
        std::printf ("not read: %s\n", line.toRawUTF8());
    std::printf ("scanned %d files in %.2f s (%.1f files/s), %d failed\n", scan.processed, scan.seconds, scanRate, scan.failed);
}
} // namespace

int main (int argc, char** argv)
{
    const bool corpus = argc >= 2 && juce::String (argv[1]) == "--corpus";
    if (argc < (corpus ? 2 : 3))
    {
        std::fprintf (stderr, "usage: %s <folder> <library.db> [--verbose]\n       %s --corpus [files] [--verbose]\n", argv[0], argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    QuietLogger quiet;
    if (juce::String (argv[argc - 1]) != "--verbose")
        juce::Logger::setCurrentLogger (&quiet);

    const auto here = juce::File::getCurrentWorkingDirectory();
    const int corpusFiles = corpus && argc > 2 && juce::String (argv[2]).containsOnly ("0123456789") ? juce::String (argv[2]).getIntValue() : 100000;
    const auto folder = corpus ? buildCorpusFolder (corpusFiles) : here.getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto libraryFile = corpus ? folder.getSiblingFile ("scan-library.db") : here.getChildFile (juce::String::fromUTF8 (argv[2]));
    if (corpus)
        libraryFile.deleteFile();

    if (! folder.isDirectory())
    {
        std::fprintf (stderr, "not a folder: %s\n", folder.getFullPathName().toRawUTF8());
        return 2;
    }

    int exitCode = 0;
    {
        SqliteDatabase database;
        if (! database.openDatabase (libraryFile))
        {
            std::fprintf (stderr, "cannot open the library: %s\n", libraryFile.getFullPathName().toRawUTF8());
            juce::Logger::setCurrentLogger (nullptr);
            return 2;
        }

        // The same heap settings as the scan, so that the two rates compare.
        FileScannerService::keepFreedMemoryForReuse();
        double parseCpuPerFile = 0.0;
        const auto parseRate = parseOnlyRate (midiFilesIn (folder), parseCpuPerFile);

        const auto figures = scan (database, folder, watchedFolderId (database, folder));
        const auto scanPeak = peakMemoryMb();
        printScan (figures, parseRate, parseCpuPerFile);

        // Only the library the program made itself loses its vectors.
        if (corpus)
        {
            measureBackfill (database, libraryFile, figures.seconds > 0 ? figures.processed / figures.seconds : 0.0);
            std::printf ("peak memory: %.0f MB after the scan, %.0f MB after the backfill\n", scanPeak, peakMemoryMb());
        }
        if (corpus)
            measureApplicationAnalysis (folder, folder.getSiblingFile ("scan-library-app.db"));
        database.closeDatabase();

        if (figures.failed > 0 || figures.writeFailed)
            exitCode = 1;
    }

    if (corpus)
    {
        folder.deleteRecursively();
        for (const auto& file : libraryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "scan-library.db*"))
            file.deleteFile();
    }

    juce::Logger::setCurrentLogger (nullptr);
    return exitCode;
}
