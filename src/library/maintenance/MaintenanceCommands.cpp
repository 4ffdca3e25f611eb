#include "library/maintenance/MaintenanceCommands.h"

#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "library/scanning/FileScannerService.h"
#include "library/scanning/IncrementalScanner.h"
#include "library/scanning/ScanAndWaitTask.h"
#include "library/scanning/ScanResultProcessor.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/VanishedFiles.h"
#include "platform/AtomicFileWriter.h"
#include "platform/FileNameBytes.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using Outcome = MaintenanceCommands::Outcome;

Outcome outcomeOf (Outcome::Kind kind, const juce::String& title, const juce::String& message, bool warning = false)
{
    Outcome outcome;
    outcome.kind = kind;
    outcome.title = title;
    outcome.message = message;
    outcome.warning = warning;
    return outcome;
}

Outcome cancelledOutcome()
{
    return outcomeOf (Outcome::Kind::cancelled, {}, {});
}

void sleepFor (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

juce::String seconds (double value)
{
    return juce::String (value, 1);
}

/** What the library kept of one folder's scan results. */
struct StoredCounts
{
    int added = 0, updated = 0, failed = 0;
    juce::StringArray replacedPaths; // rows gone that left with their new rows
    int replaced = 0;
};

StoredCounts storeScanResults (SqliteDatabase& db, const juce::File& folder, const juce::Array<MidiFileInfo>& results,
                               int filesOnDisk, const juce::StringArray& leavingPaths,
                               const ScanResultProcessor::MovedRows& moved, const ScanResultProcessor::StoreProgress& onStored)
{
    StoredCounts counts;
    const auto stored = ScanResultProcessor::process (db, folder, results, juce::Time::currentTimeMillis(), nullptr,
                                                      ScanResultProcessor::Coverage::wholeFolder, leavingPaths, moved, onStored);
    counts.replacedPaths = stored.replacedPaths;
    counts.replaced = stored.replacedCount;
    counts.added = stored.newCount;
    counts.updated = stored.modifiedCount - stored.failedPaths.size();
    counts.failed = stored.failedNewCount + stored.failedPaths.size();
    if (stored.readFailed)
        counts.failed = results.size();

    // The store counts the files it was given; the folder holds all it found.
    if (auto row = db.getWatchedFolderByPath (folder.getFullPathName()))
    {
        row->fileCount = filesOnDisk;
        db.updateWatchedFolder (*row);
    }
    return counts;
}

/** Records in their rows the size and time of the scanned files that the scanner
    read and rejected (its corrupted-file entries from index `seen` on), so that later
    scans leave them alone until they change. A file it could not open is no such
    file: the next scan tries it again. */
void stampRejectedFiles (SqliteDatabase& db, const FileScannerService& scanner, const juce::Array<juce::File>& files,
                         int& seen)
{
    const auto corrupted = scanner.getCorruptedFiles();
    const int from = corrupted.size() >= seen ? seen : 0; // a list cleared meanwhile holds only newer entries
    seen = corrupted.size();

    std::set<juce::String> scanned, stamped;
    for (const auto& file : files)
        scanned.insert (file.getFullPathName());

    std::vector<FileStamp> stamps;
    for (int i = from; i < corrupted.size(); ++i)
    {
        const auto& path = corrupted.getReference (i).filePath;
        if (scanned.count (path) > 0 && stamped.insert (path).second)
            stamps.push_back ({path, FileNameBytes::fileSize (path), FileNameBytes::modificationTimeMs (path)});
    }

    if (! stamps.empty() && db.stampFiles (stamps) < 0)
        LogManager::info ("Scan: could not record the files it could not analyse; the next scan reads them again");
}

using Rejected = FileScannerService::CorruptedFileInfo;

/** The scanner's rejections from index `from` on; all of them when the list was
    cleared meanwhile, as it then holds only newer entries. */
juce::Array<Rejected> rejectedSince (const FileScannerService& scanner, int from)
{
    auto entries = scanner.getCorruptedFiles();
    if (from > 0 && from <= entries.size())
        entries.removeRange (0, from);
    return entries;
}

int countOfKind (const juce::Array<Rejected>& entries, Rejected::Kind kind)
{
    return (int) std::count_if (entries.begin(), entries.end(), [kind] (const Rejected& e) { return e.kind == kind; });
}

/** Each file skipped for this kind once: as "name: reason" for a file too large, as its
    name for one that is no regular file. A file the scan left out for such a reason
    is neither new to the library nor corrupted. */
juce::StringArray skippedFiles (const juce::Array<Rejected>& entries, Rejected::Kind kind)
{
    juce::StringArray paths, lines;
    for (const auto& entry : entries)
        if (entry.kind == kind && ! paths.contains (entry.filePath))
        {
            paths.add (entry.filePath);
            const auto name = juce::File (entry.filePath).getFileName();
            lines.add (kind == Rejected::Kind::tooLarge ? name + ": " + entry.reason : name);
        }
    return lines;
}

/** The summary's lines for files skipped for one reason, the first few by name. */
juce::String skippedText (const juce::String& heading, const juce::StringArray& files, int named = 5)
{
    juce::String text;
    if (files.isEmpty())
        return text;
    text << "\n"
         << heading << files.size() << "\n";
    for (int i = 0; i < files.size() && i < named; ++i)
        text << "  " << files[i] << "\n";
    if (files.size() > named)
        text << "  ... and " << (files.size() - named) << " more\n";
    return text;
}

juce::String skippedText (const Outcome& outcome)
{
    return skippedText ("Skipped as too large: ", outcome.tooLarge) +
           skippedText ("Skipped, not a regular file: ", outcome.notRegularFiles);
}

/** The scanned folders, and the mount points found below them by earlier scans, that
    hold rows and are offline by the end of a scan (unplugged, renamed away, a volume
    unmounted), named from the scanned folder on ("Music/Drums"), and of those the
    ones where another drive is mounted now; every watched folder's online flag
    follows the rule. */
juce::StringArray foldersOffline (SqliteDatabase& db, const juce::Array<juce::File>& folders, Outcome& outcome)
{
    juce::StringArray offline;
    VanishedFiles rule (&db);
    for (const auto& folder : folders)
    {
        const auto named = [&folder] (const juce::String& path) { return juce::File (path).getRelativePathFrom (folder.getParentDirectory()); };
        const auto paths = rule.offlineFolders (folder);
        for (const auto& path : paths)
        {
            LogManager::info ("Scan: the folder is offline, its files are kept: " + path);
            offline.add (named (path));
        }
        for (const auto& drive : rule.drivesThere (paths))
            (drive.cannotTell ? outcome.undecidedDrives : outcome.otherDrives).add (named (drive.folder));
        for (const auto& drive : rule.drivesWithOtherBytes (folder))
        {
            outcome.heldDrives.add (named (drive.folder) + ": " + juce::String (drive.otherBytes.size()));
            outcome.heldFiles += drive.otherBytes.size();
        }
    }
    DatabaseMaintenance::refreshFolderOnlineFlags (db);
    return offline;
}

/** One line for each folder where another drive is mounted, one that cannot be told, or
    one taken for its own with files of other bytes, after the offline ones. */
juce::String otherDrivesText (const Outcome& outcome)
{
    if (outcome.otherDrives.isEmpty() && outcome.undecidedDrives.isEmpty() && outcome.heldDrives.isEmpty())
        return {};
    juce::String text ("\n");
    for (const auto& folder : outcome.otherDrives)
        text << "Another drive is mounted at " << folder << ": its files are not added, the files of the drive that was there are kept offline (right-click the folder for how to add it)\n";
    for (const auto& folder : outcome.undecidedDrives)
        text << "Cannot tell whether the drive mounted at " << folder << " is the drive that was there: its files are not added, the files of the drive that was there are kept offline until you say which it is (right-click the folder)\n";
    for (const auto& held : outcome.heldDrives)
        text << "The drive mounted at " << held.upToLastOccurrenceOf (": ", false, false) << " is taken for the drive that was there, but "
             << held.fromLastOccurrenceOf (": ", false, false) << " files at the paths of its files hold other bytes: they are kept offline, and take nothing of the files there, until you say which drive it is (right-click the folder)\n";
    return text;
}

/** A path named from the scanned folder on ("Music/Drums/a.mid"). */
juce::String nameFromFolder (const juce::String& path, const juce::File& folder)
{
    return juce::File (path).getRelativePathFrom (folder.getParentDirectory());
}

/** The folders named, without those inside another one named. */
juce::StringArray outermostFolders (const juce::StringArray& folders)
{
    juce::StringArray outermost;
    for (const auto& folder : folders)
        if (! std::any_of (folders.begin(), folders.end(), [&] (const juce::String& other) {
                return other != folder && folder.startsWith (other + "/");
            }))
            outermost.addIfNotAlreadyThere (folder);
    return outermost;
}

/** The enabled watched folders that are not there as folders (a drive unplugged with
    its mount point): no scan walks them, their rows stay. */
juce::Array<juce::File> offlineWatchedFolders (SqliteDatabase& db)
{
    juce::Array<juce::File> offline;
    for (const auto& watched : db.getAllWatchedFolders())
        if (const juce::File folder (juce::File::isAbsolutePath (watched.folderPath) ? watched.folderPath : juce::String());
            watched.enabled && watched.folderPath.isNotEmpty() && ! folder.isDirectory())
            offline.add (folder);
    return offline;
}

/** The offline watched folders a scan of these folders left out, by name. */
juce::StringArray offlineFoldersLeftOut (SqliteDatabase& db, const juce::Array<juce::File>& folders)
{
    juce::StringArray names;
    for (const auto& folder : offlineWatchedFolders (db))
        if (! folders.contains (folder))
        {
            LogManager::info ("Scan: the watched folder is offline, its files are kept: " + folder.getFullPathName());
            names.add (folder.getFileName());
        }
    return names;
}

using Known = IncrementalScanner::KnownContent;

constexpr int foldersNamed = 10;
constexpr int removedFilesNamed = 10;

constexpr const char* offlineFilesLine = "Files not read, their folder went offline: ";

juce::String quickScanSummary (const Outcome& outcome, int n, double elapsed)
{
    const int total = outcome.newFiles + outcome.modifiedFiles + outcome.movedFiles.size() + outcome.deletedFiles;
    juce::String message;
    message << "Folders scanned: " << n << "\n\n"
            << "Changes detected:\n"
            << "New files: " << outcome.newFiles << "\n"
            << "Modified files: " << outcome.modifiedFiles << "\n";
    if (! outcome.movedFiles.isEmpty())
        message << "Moved or renamed files: " << outcome.movedFiles.size() << "\n";
    message << "Deleted files: " << outcome.deletedFiles << "\n"
            << "Total: " << total << "\n";
    message << skippedText ("Moved or renamed, their edits kept: ", outcome.movedFiles, removedFilesNamed);
    message << skippedText ("Removed from the library, their files are gone: ", outcome.removedFiles, removedFilesNamed);
    if (outcome.failed > 0)
        message << "\nFailed to store: " << outcome.failed << "\n";
    if (outcome.corrupted > 0)
        message << "\nCorrupted files: " << outcome.corrupted << "\n";
    message << skippedText (outcome);
    // Changes in what could not be read are unknown: "no changes" would be a false all-clear.
    if (outcome.unreadFolders > 0)
        message << "\nFolders that could not be read: " << outcome.unreadFolders << "\n";
    message << skippedText ("Offline folders, their files kept: ", outcome.offline, foldersNamed);
    message << otherDrivesText (outcome);
    if (outcome.offlineFiles > 0)
        message << "\n"
                << offlineFilesLine << outcome.offlineFiles << "\n";
    if (outcome.unreadFiles > 0)
        message << "\nFiles that could not be opened: " << outcome.unreadFiles << "\n";
    message << "\nTime: " << seconds (elapsed) << " seconds";
    return message;
}
} // namespace

//==============================================================================
struct MaintenanceCommands::RunState
{
    Handlers handlers;
    std::atomic<bool> cancelled{false};
};

MaintenanceCommands::MaintenanceCommands (Services s)
    : services (std::move (s)),
      optimizer (std::make_unique<DatabaseOptimizationWorker>()),
      reportGenerator (std::make_unique<LibraryReportGenerator>())
{
}

MaintenanceCommands::~MaintenanceCommands()
{
    cancelAndJoin();
}

void MaintenanceCommands::cancelAndJoin()
{
    for (auto& run : runs)
        if (run != nullptr)
            run->cancelled = true;

    // Workers see the flag within one wait step; a scan of the scanner's pool is
    // stopped by the worker that started it.
    jobs.shutdown();

    // Both wait for their own threads.
    optimizer.reset();
    reportGenerator.reset();
}

//==============================================================================
std::shared_ptr<MaintenanceCommands::RunState> MaintenanceCommands::begin (Command command)
{
    auto& slot = runs[(size_t) command];
    if (slot != nullptr || jobs.isShuttingDown())
        return nullptr;

    slot = std::make_shared<RunState>();
    return slot;
}

void MaintenanceCommands::post (std::shared_ptr<RunState> run, std::function<void()> step)
{
    jobs.post ([run, step = std::move (step)] {
        if (! run->cancelled)
            step();
    });
}

void MaintenanceCommands::finish (Command command, std::shared_ptr<RunState> run, Outcome outcome)
{
    jobs.post ([this, command, run, outcome] { deliver (command, run, outcome); });
}

void MaintenanceCommands::deliver (Command command, const std::shared_ptr<RunState>& run, const Outcome& outcome)
{
    // A run whose end was already told (a cancelled report) is not told again.
    auto& slot = runs[(size_t) command];
    if (slot != run)
        return;
    slot = nullptr;

    if (run->handlers.onFinished)
        run->handlers.onFinished (outcome);

    if (command == Command::redetectGenres && genreRerunPending)
    {
        genreRerunPending = false;
        redetectGenres (std::move (pendingGenres), std::move (pendingGenreHandlers));
    }
}

bool MaintenanceCommands::stopRequested (const RunState& run) const
{
    return run.cancelled.load() || jobs.isShuttingDown();
}

void MaintenanceCommands::pauseIdleUpdates (bool paused)
{
    if (services.idleUpdatesPaused != nullptr)
        services.idleUpdatesPaused->store (paused);
}

FolderScanClaims::Held MaintenanceCommands::claimFolders (const std::shared_ptr<RunState>& run, const juce::Array<juce::File>& folders)
{
    juce::StringArray paths;
    for (const auto& folder : folders)
        paths.add (folder.getFullPathName());
    // An idle check of one of them may be storing what it found: the scan starts after it.
    return services.scanner->getFolderClaims().claimForScan (paths, [this, run] { return stopRequested (*run); });
}

void MaintenanceCommands::cancel (Command command)
{
    auto run = runs[(size_t) command];
    if (run == nullptr)
        return;

    run->cancelled = true;

    if (command == Command::optimiseDatabase && optimizer != nullptr)
        optimizer->cancel();

    if (command == Command::libraryReport && reportGenerator != nullptr)
    {
        // The generator drops its completion once cancelled: the command ends here.
        reportGenerator->cancel();
        deliver (command, run, cancelledOutcome());
    }

    if (command == Command::quickScan || command == Command::fullScan)
        pauseIdleUpdates (false);
}

bool MaintenanceCommands::isRunning (Command command) const
{
    return runs[(size_t) command] != nullptr;
}

//==============================================================================
// Database optimisation

bool MaintenanceCommands::optimiseDatabase (Handlers handlers)
{
    if (services.database == nullptr || optimizer == nullptr || optimizer->isRunning())
        return false;

    auto run = begin (Command::optimiseDatabase);
    if (run == nullptr)
        return false;
    run->handlers = std::move (handlers);

    optimizer->onMessage = [run] (const juce::String& text) {
        if (run->handlers.onText)
            run->handlers.onText (text);
    };
    optimizer->onProgress = [run] (double fraction) {
        if (run->handlers.onProgress)
            run->handlers.onProgress (fraction);
    };
    optimizer->onFinished = [this, run] (const DatabaseOptimizationWorker::Result& result) {
        using Kind = DatabaseOptimizationWorker::Result::Kind;
        Outcome outcome;
        outcome.kind = result.kind == Kind::completed   ? Outcome::Kind::completed
                       : result.kind == Kind::cancelled ? Outcome::Kind::cancelled
                                                        : Outcome::Kind::failed;
        outcome.warning = result.kind == Kind::integrityFailure || result.kind == Kind::error;
        outcome.title = result.title();
        outcome.message = result.message();
        deliver (Command::optimiseDatabase, run, outcome);
    };

    if (! optimizer->start (*services.database))
    {
        runs[(size_t) Command::optimiseDatabase] = nullptr;
        return false;
    }
    return true;
}

//==============================================================================
// Genre re-detection

bool MaintenanceCommands::redetectGenres (std::vector<GenreDefinition> genres, Handlers handlers)
{
    if (services.database == nullptr || jobs.isShuttingDown())
        return false;

    if (isRunning (Command::redetectGenres))
    {
        // Any number of requests during a run give one more run, with the newest list.
        genreRerunPending = true;
        pendingGenres = std::move (genres);
        pendingGenreHandlers = std::move (handlers);
        return true;
    }

    auto run = begin (Command::redetectGenres);
    if (run == nullptr)
        return false;
    run->handlers = std::move (handlers);

    jobs.run ([this, run, genres = std::move (genres)] (const std::atomic<bool>&) {
        runGenreRedetection (run, genres);
    });
    return true;
}

void MaintenanceCommands::runGenreRedetection (std::shared_ptr<RunState> run, std::vector<GenreDefinition> genres)
{
    auto& db = *services.database;
    std::vector<GenreManager::KeywordEntry> keywords;
    std::vector<GenreManager::PinnedFolderEntry> pinned;
    GenreManager::buildMatchEntries (genres, keywords, pinned);
    LogManager::debug ("Genre re-detection (snapshot): processing all auto-tagged files...");

    int32_t lastId = 0;
    int processed = 0;
    bool readFailed = false;

    while (! stopRequested (*run))
    {
        const auto batch = db.readAutoGenreBatch (lastId, genreBatchSize);
        if (! batch)
        {
            readFailed = true;
            break;
        }
        if (batch->empty())
            break;

        lastId = batch->back().first;

        std::vector<std::pair<int32_t, juce::String>> detected;
        detected.reserve (batch->size());
        for (const auto& [id, path] : *batch)
            if (path.isNotEmpty())
                detected.emplace_back (id, GenreManager::matchGenre (path, keywords, pinned));

        const int written = db.storeDetectedGenres (detected);
        if (written < 0)
            LogManager::info ("Genre re-detection: a batch could not be stored");
        else
            processed += written;

        post (run, [run, processed] {
            if (run->handlers.onText)
                run->handlers.onText ("Re-detecting genres: " + juce::String (processed) + " files");
        });
    }

    LogManager::debug ("Genre re-detection (snapshot) complete: " + juce::String (processed) + " files processed");

    Outcome outcome;
    if (stopRequested (*run))
        outcome = cancelledOutcome();
    else if (readFailed)
        outcome = outcomeOf (Outcome::Kind::failed, "Genre Detection Failed",
                             "The library could not be read. Please check the log for details.", true);
    outcome.processed = processed;
    finish (Command::redetectGenres, run, outcome);
}

bool MaintenanceCommands::recalculateGalaxy()
{
    if (! services.recalculateGalaxy || jobs.isShuttingDown())
        return false;

    LogManager::info ("[Galaxy] Manual recalculate triggered from menu");
    services.recalculateGalaxy();
    return true;
}

//==============================================================================
// Diagnostic archive

bool MaintenanceCommands::writeDiagnosticArchive (DiagnosticArchive::Context context,
                                                  std::vector<DiagnosticArchive::Item> plan, juce::File folder,
                                                  Handlers handlers)
{
    auto run = begin (Command::diagnosticArchive);
    if (run == nullptr)
        return false;
    run->handlers = std::move (handlers);

    jobs.run ([this, run, context = std::move (context), plan = std::move (plan), folder] (const std::atomic<bool>&) {
        if (stopRequested (*run))
        {
            finish (Command::diagnosticArchive, run, cancelledOutcome());
            return;
        }

        const auto now = juce::Time::getCurrentTime();
        const auto text = DiagnosticArchive::createDiagnosticInfo (context, DiagnosticArchive::readSystemInfo(), now);
        const auto target = DiagnosticArchive::archiveFile (folder, now);
        // The archive carries the log up to its last line, not what is still queued.
        LogFileWriter::flush();
        const auto result = DiagnosticArchive::writeArchive (plan, text, target);

        Outcome outcome;
        if (result.wasOk() && target.existsAsFile())
        {
            outcome = outcomeOf (Outcome::Kind::completed, "Diagnostic Log Created",
                                 "Enable 'Debug logging', reproduce issue, then send the zip file. Saved to: " + target.getFullPathName());
            outcome.file = target;
        }
        else
        {
            LogManager::info ("Diagnostic archive not written: " + result.getErrorMessage());
            outcome = outcomeOf (Outcome::Kind::failed, "Error Creating Diagnostic Log",
                                 "Failed to create diagnostic log. Please check your permissions and try again.", true);
        }
        finish (Command::diagnosticArchive, run, outcome);
    });
    return true;
}

//==============================================================================
// Scans

juce::Array<juce::File> MaintenanceCommands::foldersToScan (SqliteDatabase& database, const juce::File& generationsFolder)
{
    juce::Array<juce::File> folders;
    for (const auto& watched : database.getAllWatchedFolders())
    {
        const juce::File folder (watched.folderPath);
        if (watched.enabled && watched.folderPath.isNotEmpty() && folder.isDirectory())
            folders.add (folder);
    }

    if (generationsFolder != juce::File() && generationsFolder.isDirectory())
    {
        const auto path = generationsFolder.getFullPathName();
        bool listed = false;
        for (const auto& folder : folders)
            listed = listed || folder.getFullPathName().equalsIgnoreCase (path);
        if (! listed)
            folders.add (generationsFolder);
    }
    return folders;
}

juce::String MaintenanceCommands::noFoldersToScanText (SqliteDatabase& database)
{
    const auto offline = offlineWatchedFolders (database);
    if (offline.isEmpty())
        return "No added folders found. Please add folders in the left panel first.";

    juce::StringArray names;
    for (const auto& folder : offline)
        names.add (folder.getFileName());
    return "Every added folder is offline (drive unplugged?): nothing could be scanned, and their files stay in the "
           "library.\n" +
           skippedText ("Offline folders, their files kept: ", names, foldersNamed).trimEnd();
}

juce::String MaintenanceCommands::pathForMessage (const juce::String& path)
{
    // A message line breaks anywhere when it has no spaces: break the path after its
    // separators instead, so that no folder or file name is split.
    constexpr int lineLength = 45;
    const auto separator = juce::File::getSeparatorChar();
    juce::StringArray lines;
    juce::String line;
    for (int start = 0; start < path.length();)
    {
        const int end = path.indexOfChar (start, separator);
        const auto part = end < 0 ? path.substring (start) : path.substring (start, end + 1);
        start += part.length();
        if (line.isNotEmpty() && line.length() + part.length() > lineLength)
        {
            lines.add (line);
            line.clear();
        }
        line += part;
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines.joinIntoString ("\n");
}

juce::String MaintenanceCommands::elapsedText (juce::int64 milliseconds)
{
    const auto totalSeconds = juce::jmax ((juce::int64) 0, milliseconds) / 1000;
    return juce::String::formatted ("%02d:%02d:%02d", (int) (totalSeconds / 3600), (int) ((totalSeconds % 3600) / 60),
                                    (int) (totalSeconds % 60));
}

juce::String MaintenanceCommands::shortenForProgress (const juce::String& text)
{
    return text.length() >= 51 ? text.substring (0, 47) + "..." : text;
}

/** One folder of a quick scan: what the scanner's callbacks hand to the worker. The
    callbacks hold it, so one arriving after the worker moved on touches nothing freed. */
struct MaintenanceCommands::QuickScanRun
{
    std::mutex lock;
    juce::Array<MidiFileInfo> results;
    std::atomic<bool> done{false};
};

bool MaintenanceCommands::quickScan (juce::Array<juce::File> folders, Handlers handlers)
{
    if (services.database == nullptr || services.scanner == nullptr || folders.isEmpty() || isRunning (Command::fullScan))
        return false;

    auto run = begin (Command::quickScan);
    if (run == nullptr)
        return false;
    run->handlers = std::move (handlers);

    LogManager::info ("Quick Scan: Starting for " + juce::String (folders.size()) + " folders");
    for (int i = 0; i < folders.size(); ++i)
        LogManager::info ("  Folder " + juce::String (i + 1) + ": " + folders[i].getFullPathName());

    jobs.run ([this, run, folders] (const std::atomic<bool>&) { runQuickScan (run, folders); });
    return true;
}

std::optional<juce::Array<MidiFileInfo>> MaintenanceCommands::scanQuickScanFiles (const std::shared_ptr<RunState>& run,
                                                                                  const juce::Array<juce::File>& files,
                                                                                  const juce::String& name, double base, int n,
                                                                                  juce::int64 startMs)
{
    auto& scanner = *services.scanner;
    auto folderRun = std::make_shared<QuickScanRun>();

    scanner.scanFilesAsync (
        files,
        [stopping = jobs.getFlag(), run, folderRun, base, n, name, startMs] (const MidiFileInfo& info, int doneCount,
                                                                             int total) {
            // Found by the bytes of its name: a Latin-1 name is no file to juce::File.
            if (info.filePath.isEmpty() || ! FileNameBytes::isFile (info.filePath))
                return;
            {
                const std::lock_guard<std::mutex> lock (folderRun->lock);
                folderRun->results.add (info);
            }
            const double fraction = base + (total > 0 ? (double) doneCount / total : 0.0) / n;
            // The scanner may deliver after this object is gone: the flag says so.
            if (run->cancelled || stopping->load())
                return;
            if (run->handlers.onProgress)
                run->handlers.onProgress (fraction);
            // Every tenth file and the last one say how far the folder is.
            if (run->handlers.onText && (doneCount % 10 == 0 || doneCount == total))
                run->handlers.onText (elapsedText (juce::Time::currentTimeMillis() - startMs) + "\n\nScanning: " + name +
                                      "\n" + juce::String (doneCount) + "/" + juce::String (total) + " files");
        },
        [folderRun] (int, int) { folderRun->done = true; });

    // Another scan started meanwhile cancels this one without a completion:
    // once the scanner has been idle for a while, the folder ends with what came.
    int idleMs = 0;
    while (! folderRun->done && ! stopRequested (*run) && idleMs < 2000)
    {
        sleepFor (20);
        idleMs = scanner.isScanning ? 0 : idleMs + 20;
    }
    if (! folderRun->done && ! stopRequested (*run))
        LogManager::info ("Quick Scan: the scan of " + name + " was replaced by another scan");

    if (stopRequested (*run))
    {
        scanner.cancelScan();
        return std::nullopt;
    }

    juce::Array<MidiFileInfo> results;
    {
        const std::lock_guard<std::mutex> lock (folderRun->lock);
        results.swapWith (folderRun->results);
    }
    return results;
}

void MaintenanceCommands::runQuickScan (std::shared_ptr<RunState> run, juce::Array<juce::File> folders)
{
    auto& db = *services.database;
    auto& scanner = *services.scanner;
    const auto startMs = juce::Time::currentTimeMillis();
    // Entries the scanner recorded before this run belong to earlier scans.
    const int corruptedBefore = scanner.getCorruptedFileCount();
    const int unreadableBefore = scanner.getUnreadableFileCount();
    const int offlineBefore = scanner.getOfflineFileCount();
    int corruptedSeen = corruptedBefore;
    const int n = folders.size();

    pauseIdleUpdates (true);
    LogManager::info ("Quick Scan: Paused idle collection updates");

    const auto claim = claimFolders (run, folders);
    if (claim == nullptr)
    {
        pauseIdleUpdates (false);
        finish (Command::quickScan, run, cancelledOutcome());
        return;
    }

    auto text = [this, run] (juce::String message) {
        post (run, [run, message] {
            if (run->handlers.onText)
                run->handlers.onText (message);
        });
    };
    auto progress = [this, run] (double fraction) {
        post (run, [run, fraction] {
            if (run->handlers.onProgress)
                run->handlers.onProgress (fraction);
        });
    };

    Outcome outcome = outcomeOf (Outcome::Kind::completed, "Quick Scan Complete", {});
    juce::StringArray keptFolders;
    // Rows removed and files found new, by path, with their names in the summary.
    std::vector<std::pair<juce::String, Known>> goneRows, newFiles;
    std::map<juce::String, juce::String> names;

    // Every folder's changes are found before any is stored, so that a file moved from one
    // watched folder into another finds its row whichever comes first.
    struct FolderChanges
    {
        juce::File folder;
        IncrementalScanner::ScanResult changes;
        int folderId = -1;
    };
    std::vector<FolderChanges> found;
    for (int i = 0; i < n && ! stopRequested (*run); ++i)
    {
        const auto& folder = folders.getReference (i);
        const auto name = folder.getFileName();
        text ("Scanning folder " + juce::String (i + 1) + "/" + juce::String (n) + ":\n" + name);

        auto* incremental = scanner.getIncrementalScanner();
        if (incremental == nullptr)
        {
            LogManager::info ("Quick Scan: IncrementalScanner not available");
            continue;
        }

        auto changes = incremental->analyzeFolderChanges (
            folder,
            [&] (const juce::String& relativePath, int count) {
                text (elapsedText (juce::Time::currentTimeMillis() - startMs) + "\n\n" + name + " > " + shortenForProgress (relativePath) + " (" + juce::String (count) + " files)");
            },
            [&] { return stopRequested (*run); });
        if (stopRequested (*run))
            break;

        outcome.newFiles += changes.newFiles.size();
        outcome.modifiedFiles += changes.modifiedFiles.size();
        outcome.unreadFolders += changes.foldersNotListed;
        for (const auto& path : changes.keptFolders)
            keptFolders.add (nameFromFolder (path, folder));

        int folderId = -1;
        if (auto row = db.getWatchedFolderByPath (folder.getFullPathName()))
            folderId = row->id;
        else
            LogManager::info ("  WARNING: Watched folder not found in database for: " + folder.getFullPathName());
        found.push_back ({folder, std::move (changes), folderId});
    }

    // The rows of files gone of every folder, asked of the rule again (the drive may have
    // gone since the walk): none leaves before the end but with the new row of its file.
    std::map<juce::String, size_t> goneFolder; // by path: the index in found
    std::vector<std::pair<juce::String, Known>> unpaired;
    juce::StringArray leaving;
    for (size_t f = 0; f < found.size() && ! stopRequested (*run); ++f)
        for (const auto& path : VanishedFiles (&db).stillGone (found[f].folder, found[f].changes.deletedPaths))
        {
            leaving.add (path);
            goneFolder[path] = f;
            if (const auto known = found[f].changes.deletedContent.find (path); known != found[f].changes.deletedContent.end())
                unpaired.emplace_back (path, known->second);
        }
    const auto noteRemoved = [&] (const juce::String& path) {
        const auto& changes = found[goneFolder[path]].changes;
        names[path] = nameFromFolder (path, found[goneFolder[path]].folder);
        outcome.removedFiles.add (names[path]);
        ++outcome.deletedFiles;
        if (const auto known = changes.deletedContent.find (path); known != changes.deletedContent.end())
            goneRows.emplace_back (path, known->second);
    };

    for (size_t f = 0; f < found.size() && ! stopRequested (*run); ++f)
    {
        const auto i = (int) f;
        const auto& folder = found[f].folder;
        const auto& changes = found[f].changes;
        const auto folderId = found[f].folderId;
        const auto name = folder.getFileName();

        auto files = changes.newFiles;
        files.addArray (changes.modifiedFiles);
        files.addArray (changes.outdatedFiles);

        StoredCounts stored;
        auto showStoring = [&] (int done, int total) {
            text (elapsedText (juce::Time::currentTimeMillis() - startMs) + "\n\nStoring changes: " + name + "\n" + juce::String (done) + "/" + juce::String (total) + " files");
            progress ((double) (i + 1) / n);
        };
        if (! files.isEmpty())
        {
            const int rejectedBefore = scanner.getCorruptedFileCount();
            const auto results = scanQuickScanFiles (run, files, name, (double) i / n, n, startMs);
            if (! results.has_value())
                break;

            // A file skipped as too large, or no regular file, did not reach the library:
            // no new or changed file.
            for (const auto& entry : rejectedSince (scanner, rejectedBefore))
            {
                if (entry.kind == Rejected::Kind::damaged)
                    continue;
                const juce::File skipped (entry.filePath);
                if (changes.newFiles.contains (skipped))
                    --outcome.newFiles;
                else if (changes.modifiedFiles.contains (skipped))
                    --outcome.modifiedFiles;
            }

            // A summary counts what was done: a file gone from its path before it was
            // read (its folder went offline meanwhile) is no change found.
            const auto newBefore = newFiles.size();
            std::set<juce::String> read, added;
            for (const auto& result : *results)
                read.insert (result.filePath);
            for (const auto& file : changes.newFiles)
                added.insert (file.getFullPathName());
            for (const auto& result : *results)
                if (added.count (result.filePath) > 0)
                {
                    names[result.filePath] = nameFromFolder (result.filePath, folder);
                    newFiles.emplace_back (result.filePath, Known{result.fileSize, result.contentHash, result.tempo, result.noteCount, result.duration, result.key});
                }
            struct stat info
            {
            };
            for (const auto& file : files)
                if (const auto path = file.getFullPathName(); read.count (path) == 0 && ! FileNameBytes::statPath (path, info))
                {
                    if (added.count (path) > 0)
                        --outcome.newFiles;
                    else if (changes.modifiedFiles.contains (file))
                        --outcome.modifiedFiles;
                }

            // The rows of files gone that new files are, moved (from any folder), leave in
            // the step that adds their new rows, so that a file moved is never missing
            // from the library.
            ScanResultProcessor::MovedRows moved;
            {
                std::vector<std::pair<juce::String, Known>> newHere (newFiles.begin() + (std::ptrdiff_t) newBefore, newFiles.end());
                for (const auto& [from, to] : IncrementalScanner::pairMoves (unpaired, newHere))
                    moved[to] = from;
            }
            // Without a library row the files are analysed but not written.
            if (folderId >= 0 && ! results->isEmpty())
                stored = storeScanResults (db, folder, *results, changes.filesOnDisk, leaving, moved, showStoring);

            stampRejectedFiles (db, scanner, files, corruptedSeen);
        }

        // The rows that left with their new rows are gone; the others wait for the end.
        const std::set<juce::String> replaced (stored.replacedPaths.begin(), stored.replacedPaths.end());
        if (! replaced.empty())
        {
            unpaired.erase (std::remove_if (unpaired.begin(), unpaired.end(), [&] (const auto& row) { return replaced.count (row.first) > 0; }), unpaired.end());
            for (const auto& path : stored.replacedPaths)
                noteRemoved (path);
        }
        int removed = stored.replaced;
        // The walk removed these already: a deleted UTF-8 twin, its Latin-1 twin named by its path now.
        for (const auto& [path, known] : changes.removedTwins)
        {
            names[path] = nameFromFolder (path, folder);
            outcome.removedFiles.add (names[path]);
            goneRows.emplace_back (path, known);
            ++outcome.deletedFiles;
            ++removed;
        }

        juce::String line = "Quick Scan: " + name + " - " + juce::String (stored.added) + " added, " + juce::String (stored.updated) + " updated, " + juce::String (removed) + " deleted";
        if (stored.failed > 0)
            line << ", " << stored.failed << " failed";
        LogManager::info (line);

        outcome.added += stored.added;
        outcome.updated += stored.updated;
        outcome.removed += removed;
        outcome.failed += stored.failed;
        progress ((double) (i + 1) / n);
    }

    // The rows of files gone that left with no new row leave once every new file is in,
    // each folder's asked of the rule again, in steps, the dialog moving.
    for (size_t f = 0; f < found.size() && ! stopRequested (*run); ++f)
    {
        const auto& folder = found[f].folder;
        juce::StringArray waiting;
        for (const auto& path : leaving)
            if (goneFolder[path] == f)
                waiting.add (path);
        const std::set<juce::String> left (waiting.begin(), waiting.end());
        juce::StringArray rest;
        for (const auto& [path, known] : unpaired)
            if (left.count (path) > 0)
                rest.add (path);
        for (const auto& path : waiting)
            if (found[f].changes.deletedContent.count (path) == 0)
                rest.add (path); // a row without a path or content known
        rest = VanishedFiles (&db).stillGone (folder, rest);
        const int step = (int) LibraryWrites::rowsPerWriteStep;
        int removed = 0;
        for (int first = 0; first < rest.size(); first += step)
        {
            juce::StringArray chunk;
            for (int k = first; k < juce::jmin (rest.size(), first + step); ++k)
                chunk.add (rest[k]);
            removed += juce::jmax (0, db.removeFilesByPath (chunk));
            text (elapsedText (juce::Time::currentTimeMillis() - startMs) + "\n\nStoring changes: " + folder.getFileName() + "\n" + juce::String (first + chunk.size()) + "/" + juce::String (rest.size()) + " files");
        }
        if (removed > 0)
            for (const auto& path : rest)
                noteRemoved (path);
        outcome.removed += removed;
    }

    pauseIdleUpdates (false);
    LogManager::info ("Quick Scan: Resumed idle collection updates");

    if (stopRequested (*run))
    {
        LogManager::info ("Quick Scan: Cancelled by user");
        finish (Command::quickScan, run, cancelledOutcome());
        return;
    }

    const double elapsed = (double) (juce::Time::currentTimeMillis() - startMs) / 1000.0;
    const auto rejected = rejectedSince (scanner, corruptedBefore);
    outcome.corrupted = countOfKind (rejected, Rejected::Kind::damaged);
    outcome.tooLarge = skippedFiles (rejected, Rejected::Kind::tooLarge);
    outcome.notRegularFiles = skippedFiles (rejected, Rejected::Kind::notRegularFile);
    outcome.unreadFiles = juce::jmax (0, scanner.getUnreadableFileCount() - unreadableBefore);
    // A file found again at another path is no file gone and no new one: its edits
    // went with it.
    const auto moves = IncrementalScanner::pairMoves (goneRows, newFiles);
    std::set<juce::String> movedNames;
    for (const auto& [from, to] : moves)
    {
        outcome.movedFiles.add (names[from] + " -> " + names[to]);
        movedNames.insert (names[from]);
        --outcome.deletedFiles;
        --outcome.newFiles;
    }
    // In one pass: a search of the list for each of thousands of moves takes seconds.
    if (! movedNames.empty())
    {
        juce::StringArray removedFiles;
        for (const auto& removedName : outcome.removedFiles)
            if (movedNames.count (removedName) == 0)
                removedFiles.add (removedName);
        outcome.removedFiles.swapWith (removedFiles);
    }
    // What is kept by path beside the library (loop regions) follows, also for a file
    // whose row held no field to give back.
    if (! db.noteFileMoves (moves))
        LogManager::info ("Quick Scan: the moves found could not be noted; loop regions stay at the old paths");

    // Folders the walks could not see (an emptied one may be a drive unplugged) keep
    // their rows as an offline drive does, and are named with it.
    auto offline = foldersOffline (db, folders, outcome);
    offline.addArray (keptFolders);
    offline.addArray (offlineFoldersLeftOut (db, folders));
    outcome.offline = outermostFolders (offline);
    outcome.offline.sortNatural();
    outcome.removedFiles.sortNatural();
    outcome.offlineFolders = outcome.offline.size();
    outcome.offlineFiles = juce::jmax (0, scanner.getOfflineFileCount() - offlineBefore);
    outcome.warning = outcome.unreadFolders > 0 || outcome.unreadFiles > 0 || outcome.offlineFolders > 0 || outcome.offlineFiles > 0 || outcome.heldFiles > 0;
    if (outcome.warning)
        LogManager::info ("Quick Scan incomplete: " + juce::String (outcome.unreadFolders) + " folders could not be read, " + juce::String (outcome.unreadFiles) + " files could not be opened, " + juce::String (outcome.offlineFolders) + " folders offline, " + juce::String (outcome.offlineFiles) + " files offline");
    const int total = outcome.newFiles + outcome.modifiedFiles + outcome.movedFiles.size() + outcome.deletedFiles;

    outcome.message = quickScanSummary (outcome, n, elapsed);

    const auto moved = outcome.movedFiles.isEmpty() ? juce::String() : ", " + juce::String (outcome.movedFiles.size()) + " moved";
    LogManager::info ("Quick Scan completed: " + juce::String (total) + " files (" + juce::String (outcome.newFiles) + " new, " + juce::String (outcome.modifiedFiles) + " modified" + moved + ", " + juce::String (outcome.deletedFiles) + " deleted), " + seconds (elapsed) + "s");
    finish (Command::quickScan, run, outcome);
}

bool MaintenanceCommands::fullScan (juce::Array<juce::File> folders, juce::File reportFolder, Handlers handlers)
{
    if (services.database == nullptr || services.scanner == nullptr || folders.isEmpty() || isRunning (Command::quickScan))
        return false;

    auto run = begin (Command::fullScan);
    if (run == nullptr)
        return false;
    run->handlers = std::move (handlers);

    jobs.run ([this, run, folders, reportFolder] (const std::atomic<bool>&) { runFullScan (run, folders, reportFolder); });
    return true;
}

juce::String MaintenanceCommands::corruptedFilesReport (const juce::Array<juce::String>& pathsAndReasons, juce::Time now)
{
    juce::StringArray lines;
    lines.add ("Tessaro File Scan - Corrupted MIDI Files Report");
    lines.add ("Generated: " + now.formatted ("%Y-%m-%d %H:%M:%S"));
    lines.add (juce::String::repeatedString ("=", 61));
    lines.add ({});

    if (pathsAndReasons.isEmpty())
    {
        lines.add ("No corrupted files found.");
    }
    else
    {
        lines.add ("Found " + juce::String (pathsAndReasons.size()) + " corrupted file(s):");
        lines.add ({});
        for (const auto& line : pathsAndReasons)
            lines.add (line);
        lines.add ({});
        lines.add ("Summary: Found " + juce::String (pathsAndReasons.size()) + " corrupted files.");
    }
    return lines.joinIntoString ("\r\n");
}

juce::File MaintenanceCommands::corruptedFilesReportFile (const juce::File& folder, juce::Time now)
{
    return folder.getChildFile (now.formatted ("%Y%m%d-%H%M") + "_Tessaro-FileScan_corrupt_MIDI-files.txt");
}

void MaintenanceCommands::runFullScan (std::shared_ptr<RunState> run, juce::Array<juce::File> folders,
                                       juce::File reportFolder)
{
    pauseIdleUpdates (true);
    LogManager::info ("Full Scan: Paused idle collection updates");

    const auto claim = claimFolders (run, folders);
    if (claim == nullptr)
    {
        pauseIdleUpdates (false);
        finish (Command::fullScan, run, cancelledOutcome());
        return;
    }

    ScanAndWaitTask task;
    task.database = services.database;
    task.scanner = services.scanner;
    for (const auto& folder : folders)
        task.folders.add (folder.getFullPathName());

    const int unreadableBefore = services.scanner->getUnreadableFileCount();
    const int offlineBefore = services.scanner->getOfflineFileCount();
    task.performScan (
        [this, run] (double fraction, const juce::String& message) {
            post (run, [run, fraction, message] {
                if (run->handlers.onProgress)
                    run->handlers.onProgress (fraction);
                if (run->handlers.onText)
                    run->handlers.onText (message);
            });
        },
        [this, run] { return stopRequested (*run); });

    pauseIdleUpdates (false);
    LogManager::info ("Full-speed scan completed");

    if (stopRequested (*run))
    {
        finish (Command::fullScan, run, cancelledOutcome());
        return;
    }

    if (task.failed())
    {
        auto failed = outcomeOf (Outcome::Kind::failed, "Scan Failed",
                                 "The scan stopped because the library could not be written:\n" + task.errorMessage, true);
        failed.processed = task.filesProcessed;
        failed.added = task.filesAdded;
        failed.removed = task.filesRemoved;
        finish (Command::fullScan, run, failed);
        return;
    }

    Outcome outcome = outcomeOf (Outcome::Kind::completed, "Scan Complete", {});
    // A file found again at a new path is neither new nor gone, as the quick scan tells it.
    const int moved = juce::jmin (task.filesMoved, task.filesAdded, task.filesRemoved);
    outcome.processed = task.filesProcessed;
    outcome.added = task.filesAdded - moved;
    outcome.removed = task.filesRemoved - moved;
    outcome.unreadFolders = task.foldersNotListed;
    outcome.unreadFiles = juce::jmax (0, services.scanner->getUnreadableFileCount() - unreadableBefore);
    // Named as the quick scan names them, the folders its walks could not see included.
    auto offline = foldersOffline (*services.database, folders, outcome);
    for (const auto& path : task.keptFolders)
        for (const auto& folder : folders)
            if (juce::File (path).isAChildOf (folder))
                offline.add (nameFromFolder (path, folder));
    offline.addArray (offlineFoldersLeftOut (*services.database, folders));
    outcome.offline = outermostFolders (offline);
    outcome.offline.sortNatural();
    outcome.offlineFolders = outcome.offline.size();
    outcome.offlineFiles = juce::jmax (0, services.scanner->getOfflineFileCount() - offlineBefore);
    outcome.warning = outcome.unreadFolders > 0 || outcome.unreadFiles > 0 || outcome.offlineFolders > 0 || outcome.offlineFiles > 0 || outcome.heldFiles > 0;

    const auto rejected = services.scanner->getCorruptedFiles();
    outcome.corrupted = countOfKind (rejected, Rejected::Kind::damaged);
    outcome.tooLarge = skippedFiles (rejected, Rejected::Kind::tooLarge);
    outcome.notRegularFiles = skippedFiles (rejected, Rejected::Kind::notRegularFile);

    if (outcome.corrupted > 0)
    {
        juce::Array<juce::String> lines;
        for (const auto& entry : rejected)
            if (entry.kind == Rejected::Kind::damaged)
                lines.add (entry.filePath + "; " + entry.reason);

        const auto now = juce::Time::getCurrentTime();
        const auto report = corruptedFilesReportFile (reportFolder, now);
        const auto written = AtomicFileWriter::writeText (report, corruptedFilesReport (lines, now));
        if (written.wasOk())
        {
            LogManager::info ("Corrupted files report saved to: " + report.getFullPathName());
            outcome.file = report;
        }
        else
        {
            LogManager::info ("Failed to save corrupted files report: " + written.getErrorMessage());
        }
    }

    juce::String message;
    // What could not be read is unknown: no "successfully" over it. A drive away is no
    // failed read: its line below names it offline.
    const bool readFailed = outcome.unreadFolders > 0 || outcome.unreadFiles > 0 || outcome.offlineFiles > 0;
    message << (readFailed ? "Scan completed, but not everything could be read.\n\n" : "Scan completed successfully!\n\n")
            << "Files processed: " << task.filesProcessed << "\n"
            << "New files added: " << outcome.added << "\n";
    if (moved > 0)
        message << "Moved or renamed files: " << moved << "\n";
    message << "Orphaned files removed: " << outcome.removed;
    if (outcome.corrupted > 0)
    {
        message << "\nCorrupted files found: " << outcome.corrupted;
        if (outcome.file.existsAsFile())
            message << "\n\nCorrupted files report saved to:\n"
                    << outcome.file.getFileName();
    }
    if (const auto skipped = skippedText (outcome); skipped.isNotEmpty())
        message << "\n"
                << skipped.trim().replace ("\n\n", "\n");
    if (outcome.unreadFolders > 0)
        message << "\nFolders that could not be read: " << outcome.unreadFolders;
    if (outcome.offlineFolders > 0)
        message << skippedText ("Offline folders, their files kept: ", outcome.offline, foldersNamed).trimEnd();
    message << otherDrivesText (outcome).trimEnd();
    if (outcome.offlineFiles > 0)
        message << "\n"
                << offlineFilesLine << outcome.offlineFiles;
    if (outcome.unreadFiles > 0)
        message << "\nFiles that could not be opened: " << outcome.unreadFiles;
    message << "\nTotal time: " << seconds (task.elapsedSeconds) << " seconds";
    outcome.message = message;

    juce::String line = "Folder scan completed - Processed: " + juce::String (task.filesProcessed) + " files, Added: " + juce::String (outcome.added) + " new, Moved: " + juce::String (moved) + ", Removed: " + juce::String (outcome.removed) + " orphaned";
    if (outcome.corrupted > 0)
        line << ", Corrupted: " << outcome.corrupted << " files";
    line << ", Duration: " << seconds (task.elapsedSeconds) << "s";
    LogManager::info (line);

    finish (Command::fullScan, run, outcome);
}

//==============================================================================
// Thumbnail cache

/** The requests of one rebuild, so that only this rebuild's work counts. */
struct MaintenanceCommands::ThumbnailRun
{
    std::mutex lock;
    std::set<int> pending;
    int completed = 0;
    int failed = 0;
};

bool MaintenanceCommands::clearThumbnails (bool rebuild, Handlers handlers)
{
    if (services.thumbnails == nullptr || (rebuild && services.database == nullptr))
        return false;

    auto run = begin (Command::thumbnailRebuild);
    if (run == nullptr)
        return false;
    run->handlers = std::move (handlers);

    LogManager::info ("MainComponent: User chose option " + juce::String (rebuild ? 1 : 2));
    jobs.run ([this, run, rebuild] (const std::atomic<bool>&) { runThumbnailClear (run, rebuild); });
    return true;
}

void MaintenanceCommands::runThumbnailClear (std::shared_ptr<RunState> run, bool rebuild)
{
    auto& target = *services.thumbnails;

    int deleted = 0;
    const auto store = target.getStoreFolder();
    if (store.isDirectory())
    {
        for (const auto& png : store.findChildFiles (juce::File::findFiles, true, "*.png"))
        {
            if (png.deleteFile())
                ++deleted;
            else
                LogManager::info ("Failed to delete thumbnail: " + png.getFullPathName());
        }
        LogManager::info ("MainComponent: Deleted " + juce::String (deleted) + " thumbnail files");
    }

    post (run, [this] {
        if (services.thumbnails != nullptr)
            services.thumbnails->forgetCachedImages();
    });

    if (! rebuild)
    {
        auto outcome = outcomeOf (Outcome::Kind::completed, "Thumbnail Cache Cleared",
                                  "Deleted " + juce::String (deleted) + " thumbnail files.\n\nThumbnails will be regenerated automatically as you browse.");
        outcome.removed = deleted;
        finish (Command::thumbnailRebuild, run, outcome);
        return;
    }

    const auto records = services.database->getAllFiles();
    if (records.empty())
    {
        finish (Command::thumbnailRebuild, run,
                outcomeOf (Outcome::Kind::completed, "No Files Found",
                           "No MIDI files found in the database to rebuild thumbnails for."));
        return;
    }

    const int total = (int) records.size();
    LogManager::info ("MainComponent: Starting rebuild of " + juce::String (total) + " thumbnails");

    auto counts = std::make_shared<ThumbnailRun>();
    target.setFinishedHandler ([counts] (int fileId, bool success) {
        const std::lock_guard<std::mutex> lock (counts->lock);
        if (counts->pending.erase (fileId) > 0)
            ++(success ? counts->completed : counts->failed);
    });

    auto finished = [counts] {
        const std::lock_guard<std::mutex> lock (counts->lock);
        return counts->completed + counts->failed;
    };

    auto report = [this, run, total] (int done) {
        post (run, [run, done, total] {
            if (run->handlers.onText)
                run->handlers.onText ("Generating thumbnails: " + juce::String (done) + " / " + juce::String (total));
            if (run->handlers.onProgress)
                run->handlers.onProgress ((double) juce::jmin (done, total) / total);
        });
    };

    // The queue is fed from here, never from the message thread: while it is full
    // this thread waits and the application keeps running.
    int placed = 0;
    report (0);
    for (size_t start = 0; start < records.size() && ! stopRequested (*run); start += thumbnailBatchSize)
    {
        while (target.getQueuedCount() > maxQueuedThumbnails && ! stopRequested (*run))
        {
            sleepFor (100);
            report (finished());
        }

        const auto end = juce::jmin (records.size(), start + (size_t) thumbnailBatchSize);
        for (size_t i = start; i < end && ! stopRequested (*run); ++i)
        {
            const auto& record = records[i];
            {
                const std::lock_guard<std::mutex> lock (counts->lock);
                counts->pending.insert (record.id);
            }
            if (target.requestThumbnail (record.id, record.filePath, thumbnailPriority))
            {
                ++placed;
            }
            else
            {
                const std::lock_guard<std::mutex> lock (counts->lock);
                counts->pending.erase (record.id);
            }
        }
    }

    // Wait for this rebuild's requests. A request the generator dropped never reports:
    // when nothing moved for five seconds and at most two are missing, the run ends.
    int lastDone = -1;
    auto lastChange = juce::Time::getMillisecondCounter();
    while (! stopRequested (*run))
    {
        const int done = finished();
        if (done >= placed)
            break;

        if (done != lastDone)
        {
            lastDone = done;
            lastChange = juce::Time::getMillisecondCounter();
            report (done);
        }
        else if (juce::Time::getMillisecondCounter() - lastChange >= 5000 && done >= placed - 2)
        {
            LogManager::info ("Progress stalled at " + juce::String (done) + "/" + juce::String (placed) + " - forcing completion");
            break;
        }
        sleepFor (50);
    }

    target.setFinishedHandler (nullptr);

    if (stopRequested (*run))
    {
        finish (Command::thumbnailRebuild, run, cancelledOutcome());
        return;
    }

    Outcome outcome = outcomeOf (Outcome::Kind::completed, "Thumbnail Rebuild Complete", {});
    {
        const std::lock_guard<std::mutex> lock (counts->lock);
        outcome.added = counts->completed;
        outcome.failed = total - counts->completed;
    }
    outcome.removed = deleted;
    outcome.processed = placed;
    report (outcome.added + outcome.failed);

    juce::String message = "Thumbnail generation completed.\n\n";
    if (outcome.failed < 1)
        message << "All " << total << " thumbnails have been regenerated successfully.";
    else
        message << outcome.added << " thumbnails generated successfully.\n"
                << outcome.failed << " files skipped (too many tracks for JUCE parser).";
    outcome.message = message;
    finish (Command::thumbnailRebuild, run, outcome);
}

//==============================================================================
// Library report and generated files

bool MaintenanceCommands::generateLibraryReport (LibraryReportGenerator::Options options, Handlers handlers)
{
    if (services.database == nullptr || reportGenerator == nullptr || reportGenerator->isGenerating())
        return false;

    auto run = begin (Command::libraryReport);
    if (run == nullptr)
        return false;
    run->handlers = std::move (handlers);

    if (run->handlers.onText)
        run->handlers.onText ("Analyzing library, please wait...");

    // The unreadable files come from the library, which keeps them across folders and
    // sessions until they are read.
    const bool started = reportGenerator->generate (
        services.database, std::move (options), [this, run] (bool success, const juce::File& page) {
            Outcome outcome =
                success ? outcomeOf (Outcome::Kind::completed, "Library Report", "Saved to:\n" + pathForMessage (page.getFullPathName()))
                        : outcomeOf (Outcome::Kind::failed, "Report Generation Failed",
                                     "Could not generate the library report. Check the log for details.", true);
            if (success)
                outcome.file = page;
            deliver (Command::libraryReport, run, outcome);
        });

    if (! started)
        runs[(size_t) Command::libraryReport] = nullptr;
    return started;
}

LibraryReportGenerator::Options MaintenanceCommands::reportOptions (const juce::String& configuredChartAddress,
                                                                    const juce::File& outputFolder)
{
    LibraryReportGenerator::Options options;
    options.outputFolder = outputFolder;
    if (configuredChartAddress.trim().isNotEmpty())
        options.chartLibraryAddress = configuredChartAddress.trim();
    return options;
}

int MaintenanceCommands::assignGeneratedFiles (int watchedFolderId, const juce::File& generationsFolder)
{
    if (services.database == nullptr)
        return -1;
    return services.database->assignFilesBelowFolder (watchedFolderId, generationsFolder.getFullPathName());
}
