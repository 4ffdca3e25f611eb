// Scans a folder into a library through the scanner's pool with the real analysis
// and prints the rate. Usage: ScanFolder <folder> <library.db> [--verbose]
//
// First it parses the same files with juce::MidiFile alone on one thread, so that
// the scan rate can be read against it on a noisy machine: the ratio of the two is
// the figure to compare (the aim is cores / 3).
//
// The last line reads: scanned N files in S s (R files/s), F failed

#include "library/FileScannerService.h"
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

/** Writes analysed files to the library in batches, as a scan caller would. */
struct LibraryWriter
{
    SqliteDatabase& database;
    int folderId;
    std::vector<MidiFileRecord> records;
    std::vector<LibraryFingerprint> fingerprints;

    void add (const MidiFileInfo& info)
    {
        if (info.filePath.isEmpty())
            return; // discovery status entries

        MidiFileRecord r;
        r.fileName = info.fileName;
        r.filePath = info.filePath;
        r.key = info.key;
        r.duration = info.duration;
        r.tempo = info.tempo;
        r.noteCount = info.noteCount;
        r.trackCount = info.trackCount;
        r.fileSize = info.fileSize;
        r.lastModified = info.lastModified;
        r.watchedFolderId = folderId;
        r.rating = info.rating;
        r.description = info.description;
        r.octaveOffset = info.octaveOffset;
        r.dateAdded = juce::Time::currentTimeMillis();
        r.instrumentsData = info.instruments;
        r.midiClassification = info.midiClassification;
        records.push_back (std::move (r));

        LibraryFingerprint fp;
        fp.melodyIntervals = info.melodyIntervals;
        fp.rhythmOnsets = info.rhythmOnsets;
        fp.chordDegrees = info.chordDegrees;
        fp.chordCount = info.chordCount;
        fp.articulationScore = info.articulationScore;
        fingerprints.push_back (std::move (fp));

        if (records.size() >= 500)
            flush();
    }

    double writeSeconds = 0.0; // spent writing on the message thread

    void flush()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const struct Timed
        {
            double& total;
            double start;
            ~Timed() { total += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; }
        } timed{writeSeconds, start};

        const auto ids = database.addFilesBatch (records);

        for (size_t i = 0; i < ids.size() && i < fingerprints.size(); ++i)
        {
            if (ids[i] <= 0 || (fingerprints[i].melodyIntervals.empty() && fingerprints[i].rhythmOnsets.empty()))
                continue;

            fingerprints[i].fileId = ids[i];
            database.storeFingerprint (fingerprints[i]);
        }

        records.clear();
        fingerprints.clear();
    }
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

/** Files per second of juce::MidiFile reading the folder's MIDI files on this thread. */
double parseOnlyRate (const juce::File& folder, int& count)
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

    for (const auto& file : files)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;

        if (in.openedOk())
            midi.readFrom (in, true);
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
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
        const auto parseRate = parseOnlyRate (folder, parsed);
        std::printf ("parse-only on one thread: %d files (%.1f files/s)\n", parsed, parseRate);

        LibraryWriter writer{database, folderId, {}, {}, 0.0};
        bool finished = false;
        int processed = 0, failed = 0;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = processCpuSeconds();

        {
            FileScannerService scanner;
            scanner.setDatabase (&database);
            scanner.scanDirectoryAsync (
                folder, [&writer] (const MidiFileInfo& info, int, int) { writer.add (info); },
                [&] (int p, int f) {
                    processed = p;
                    failed = f;
                    finished = true;
                });

            while (! finished)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            writer.flush();
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto cpuSeconds = processCpuSeconds() - cpuStart;
        database.closeDatabase();

        const auto cores = usableCores();
        const auto scanRate = seconds > 0 ? processed / seconds : 0.0;
        std::printf ("library writes on the message thread: %.2f s\n", writer.writeSeconds);
        std::printf ("cores %d: scan / parse-only = %.2f (aim %.2f), CPU use %.0f %% of the cores\n", cores,
                     parseRate > 0 ? scanRate / parseRate : 0.0, cores / 3.0,
                     seconds > 0 ? 100.0 * cpuSeconds / (seconds * cores) : 0.0);

        std::printf ("scanned %d files in %.2f s (%.1f files/s), %d failed\n", processed, seconds,
                     seconds > 0 ? processed / seconds : 0.0, failed);
        exitCode = failed > 0 ? 1 : 0;
    }

    juce::Logger::setCurrentLogger (nullptr);
    return exitCode;
}
