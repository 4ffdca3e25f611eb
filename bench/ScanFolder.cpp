// Scans a folder into a library through the scanner's pool with the real analysis
// and prints the rate. Usage: ScanFolder <folder> <library.db> [--verbose]
//
// First it parses the same files with juce::MidiFile alone on one thread, so that
// the scan rate can be read against it on a noisy machine: the ratio of the two is
// the figure to compare (the aim is cores / 3). The CPU time per file of both is
// printed too: on a machine other programs load it is the steadier figure.
//
// The last line reads: scanned N files in S s (R files/s), F failed

#include "library/FileScannerService.h"
#include "library/ScanResultWriter.h"
#include "library/SqliteDatabase.h"

#include <juce_events/juce_events.h>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>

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

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double) usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

/** Files per second of juce::MidiFile reading the folder's MIDI files on this thread;
    cpuSeconds gets the CPU time it took.
*/
double parseOnlyRate (const juce::File& folder, int& count, double& cpuSeconds)
{
    juce::Array<juce::File> files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto extension = entry.getFile().getFileExtension().toLowerCase();

        if (extension == ".mid" || extension == ".midi" || extension == ".smf")
            files.add (entry.getFile());
    }

    count = files.size();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto cpuStart = processCpuSeconds();

    for (const auto& file : files)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;

        if (in.openedOk())
            midi.readFrom (in, true);
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    cpuSeconds = processCpuSeconds() - cpuStart;
    return seconds > 0 ? count / seconds : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <folder> <library.db> [--verbose]\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    QuietLogger quiet;

    if (! (argc > 3 && juce::String (argv[3]) == "--verbose"))
        juce::Logger::setCurrentLogger (&quiet);

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto libraryFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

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

        auto watched = database.getWatchedFolderByPath (folder.getFullPathName());
        int folderId = watched != nullptr ? watched->id : -1;

        if (folderId < 0)
        {
            WatchedFolder entry;
            entry.folderPath = folder.getFullPathName();
            entry.displayName = folder.getFileName();
            entry.dateAdded = juce::Time::currentTimeMillis();
            folderId = database.addWatchedFolder (entry);
        }

        // The same heap settings as the scan, so that the two rates compare.
        FileScannerService::keepFreedMemoryForReuse();
        int parsed = 0;
        double parseCpuSeconds = 0.0;
        const auto parseRate = parseOnlyRate (folder, parsed, parseCpuSeconds);
        std::printf ("parse-only on one thread: %d files (%.1f files/s)\n", parsed, parseRate);

        // The library is written as a scan caller would: the progress callback hands
        // each file to a writer thread, which stores them in bounded batches.
        ScanResultWriter writer (database, folderId);
        double messageThreadSeconds = 0.0;                      // spent in the progress callback
        double mainPartSeconds = 0.0, mainPartCpuSeconds = 0.0; // up to the last 2 % of files
        bool finished = false;
        int processed = 0, failed = 0;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = processCpuSeconds();

        {
            FileScannerService scanner;
            scanner.setDatabase (&database);
            scanner.scanDirectoryAsync (
                folder, [&] (const MidiFileInfo& info, int current, int total) {
                    const auto begin = juce::Time::getMillisecondCounterHiRes();
                    writer.add (info);
                    messageThreadSeconds += (juce::Time::getMillisecondCounterHiRes() - begin) / 1000.0;

                    // The tail, where fewer files than cores are left, is not a measure of
                    // how well the work is spread.
                    // Discovery reports its status with an empty path.
                    if (mainPartSeconds == 0.0 && info.filePath.isNotEmpty() && total > 0 && current * 50 >= total * 49)
                    {
                        mainPartSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                        mainPartCpuSeconds = processCpuSeconds() - cpuStart;
                    } },
                [&] (int p, int f) {
                    processed = p;
                    failed = f;
                    finished = true;
                });

            while (! finished)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            if (const auto written = writer.finish(); written.failed())
            {
                std::fprintf (stderr, "library write failed: %s\n", written.getErrorMessage().toRawUTF8());
                exitCode = 1;
            }
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto cpuSeconds = processCpuSeconds() - cpuStart;
        database.closeDatabase();

        const auto cores = usableCores();
        const auto scanRate = seconds > 0 ? processed / seconds : 0.0;
        std::printf ("library writes: %.2f s (%.2f s CPU) on the writer thread (%d rows), %.3f s on the message thread\n",
                     writer.getWriteSeconds(), writer.getWriteCpuSeconds(), writer.getFilesWritten(), messageThreadSeconds);
        std::printf ("cores %d: scan / parse-only = %.2f (aim %.2f), CPU use %.0f %% of the cores in all, "
                     "%.0f %% up to the last 2 %% of files (aim 85 %%)\n",
                     cores, parseRate > 0 ? scanRate / parseRate : 0.0, cores / 3.0,
                     seconds > 0 ? 100.0 * cpuSeconds / (seconds * cores) : 0.0,
                     mainPartSeconds > 0 ? 100.0 * mainPartCpuSeconds / (mainPartSeconds * cores) : 0.0);

        // The CPU each file costs, which other programs on the machine change little:
        // a scan that keeps every core busy meets the aim above when a file costs it at
        // most three times what parsing alone costs.
        if (processed > 0 && parsed > 0)
            std::printf ("CPU per file: scan %.3f ms, parse-only %.3f ms, ratio %.2f (aim 3.00 or less)\n",
                         1000.0 * cpuSeconds / processed, 1000.0 * parseCpuSeconds / parsed,
                         parseCpuSeconds > 0 ? (cpuSeconds / processed) / (parseCpuSeconds / parsed) : 0.0);

        std::printf ("scanned %d files in %.2f s (%.1f files/s), %d failed\n", processed, seconds,
                     seconds > 0 ? processed / seconds : 0.0, failed);
        if (failed > 0)
            exitCode = 1;
    }

    juce::Logger::setCurrentLogger (nullptr);
    return exitCode;
}
