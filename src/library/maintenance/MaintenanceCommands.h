#pragma once

#include "library/lists/BackgroundJobs.h"
#include "library/maintenance/DatabaseOptimizer.h"
#include "library/report/DiagnosticArchive.h"
#include "library/scanning/FolderScanClaims.h"
#include "library/report/LibraryReportGenerator.h"
#include "library/lists/MidiFileInfo.h"
#include "library/lists/ThumbnailRebuildTarget.h"
#include "midi/GenreManager.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SqliteDatabase;
class FileScannerService;

/** The library maintenance commands of the "Advanced" menu: database optimisation,
    genre re-detection, galaxy recalculation, the diagnostic archive, the quick and
    the full-speed scan, clearing and rebuilding the thumbnail cache and the library
    report. Each runs off the message thread, reports its progress and its end on
    the message thread and can be cancelled.

    The object owns every worker it starts. Destroying it (or cancelAndJoin) cancels
    and waits for all of them, and drops whatever they posted that has not been
    delivered, so nothing touches the database, the scanner or the thumbnails after
    the owner's teardown.

    How the main window uses it:
    @code
    // constructed after the database, the integrator (with its scanner) and the
    // thumbnail integrator, destroyed before any of them:
    thumbnailTarget = std::make_unique<ThumbnailServiceRebuildTarget> (*thumbnailIntegrator);
    MaintenanceCommands::Services services;
    services.database = database.get();
    services.scanner = &integrator->getFileScannerService();
    services.idleUpdatesPaused = &integrator->idleCollectionUpdatesPaused;
    services.thumbnails = thumbnailTarget.get();
    services.recalculateGalaxy = [this] { integrator->backfillGalaxyVectors(); };
    maintenance = std::make_unique<MaintenanceCommands> (services);

    // teardown, before the integrator is deleted:
    maintenance->cancelAndJoin();
    @endcode

    Menu command            | call
    ------------------------|----------------------------------------------------------
    "Shrink Database"       | optimiseDatabase, after the size question
    genre definitions saved | redetectGenres (genreManager.getAllGenres())
    "Recalculate Galaxy"    | recalculateGalaxy, after the question
    "Generate diagnostic    | plan = DiagnosticArchive::planContents (context, now);
     log file"              | DiagnosticArchiveQuestion::ask (this, plan, downloads,
                            | [..] { writeDiagnosticArchive (context, plan, downloads, h); })
    "Quick Scan"            | quickScan (foldersToScan (db, music/"Tessaro-Generations"), h)
    "Full Scan"             | fullScan (foldersToScan (...), AppPaths::getDownloadsFolder(), h),
                            | after the confirmation
    "Clear Thumbnail Cache" | clearThumbnails (answer == 1, h), after the three-way question
                            | ("Clear and Rebuild All" 1, "Clear Only" 2, "Cancel" 0)
    "Generate Library       | generateLibraryReport (reportOptions
     Report..."             | (config.reportChartLibraryUrl), h); on success open outcome.file
    generated-file import   | assignGeneratedFiles (folder id, generations root), after the scan

    h = MaintenanceProgressDialog::show (this, title, first text, [this] { maintenance->cancel (command); })
    (src/modals) shows onText and onProgress with a Cancel button; when the command ends
    the outcome's title and message are shown with TessaroMessageDialog. After a scan the
    window refreshes the folder tree and the shown folder itself.
*/
class MaintenanceCommands
{
public:
    enum class Command
    {
        optimiseDatabase,
        redetectGenres,
        diagnosticArchive,
        quickScan,
        fullScan,
        thumbnailRebuild,
        libraryReport
    };

    /** How a command ended, with the title and message the user is shown. */
    struct Outcome
    {
        enum class Kind
        {
            completed,
            cancelled,
            failed
        };

        Kind kind = Kind::completed;
        bool warning = false; // show with a warning rather than as information
        juce::String title, message;
        juce::File file; // the archive, page or report written, if any

        // What this run did (only the counts the command has are set).
        int processed = 0, added = 0, updated = 0, removed = 0, failed = 0, corrupted = 0;
        int newFiles = 0, modifiedFiles = 0, deletedFiles = 0;
        int unreadFolders = 0, unreadFiles = 0; // could not be listed or opened: the scan is incomplete
        int offlineFolders = 0;                 // scanned folders (or mount points in them) offline by the end: their rows stay
        juce::StringArray offline;              // those folders, from the scanned folder's name on
        juce::StringArray otherDrives;          // of those, where another drive is mounted now, named the same way
        juce::StringArray undecidedDrives;      // of those, where a drive is mounted that cannot be told from the one kept
        juce::StringArray heldDrives;           // "folder: count" of drives taken for the ones kept, with files of other bytes held
        int heldFiles = 0;                      // those files, kept offline until the user says which drive it is
        juce::StringArray removedFiles;         // the rows a quick scan removed, their files gone, named the same way
        juce::StringArray movedFiles;           // "old -> new" of each file a quick scan found again at another path
        int offlineFiles = 0;                   // not read because their folder went offline: neither corrupted nor changed
        juce::StringArray tooLarge;             // "name: reason" of each file skipped as too large to analyse
        juce::StringArray notRegularFiles;      // the name of each pipe, device or other such entry named as a MIDI file
    };

    /** All called on the message thread, and never after the object is gone. */
    struct Handlers
    {
        std::function<void (const juce::String& text)> onText;
        std::function<void (double fraction)> onProgress;
        std::function<void (const Outcome&)> onFinished;
    };

    /** Borrowed services; each must outlive this object. A missing one makes the
        commands that need it refuse to start. */
    struct Services
    {
        SqliteDatabase* database = nullptr;
        FileScannerService* scanner = nullptr;
        std::atomic<bool>* idleUpdatesPaused = nullptr; // set while a scan runs
        ThumbnailRebuildTarget* thumbnails = nullptr;
        std::function<void()> recalculateGalaxy;
    };

    explicit MaintenanceCommands (Services services);
    ~MaintenanceCommands();

    //==============================================================================
    // Commands (message thread). Each returns false, and starts nothing, when it is
    // already running or a service it needs is missing.

    bool optimiseDatabase (Handlers handlers);

    /** Re-detects the genre of every file whose genre was not set by hand. A request
        during a run is remembered (the newest definitions win) and runs once after it. */
    bool redetectGenres (std::vector<GenreDefinition> genres, Handlers handlers);

    /** Starts the galaxy backfill; false without one. */
    bool recalculateGalaxy();

    /** Writes the archive of the plan (shown to the user first) into the folder. */
    bool writeDiagnosticArchive (DiagnosticArchive::Context context, std::vector<DiagnosticArchive::Item> plan,
                                 juce::File folder, Handlers handlers);

    bool quickScan (juce::Array<juce::File> folders, Handlers handlers);

    /** The corrupted-files report goes into reportFolder. */
    bool fullScan (juce::Array<juce::File> folders, juce::File reportFolder, Handlers handlers);

    /** Deletes every stored thumbnail and, with rebuild, regenerates one per library file. */
    bool clearThumbnails (bool rebuild, Handlers handlers);

    /** The report counts the corrupted files the scanner recorded this session. */
    bool generateLibraryReport (LibraryReportGenerator::Options options, Handlers handlers);

    /** After the import of generated files: every row below the generations folder
        belongs to its watched folder. The rows changed, or -1. */
    int assignGeneratedFiles (int watchedFolderId, const juce::File& generationsFolder);

    //==============================================================================
    void cancel (Command command);
    bool isRunning (Command command) const;

    /** Cancels every command and waits for its workers; later calls start nothing. */
    void cancelAndJoin();

    //==============================================================================
    /** The enabled watched folders that exist, in library order, then the generations
        folder when it exists and is not among them (letter case ignored). */
    static juce::Array<juce::File> foldersToScan (SqliteDatabase& database, const juce::File& generationsFolder);

    /** What the window says when foldersToScan found none: that none was added, or
        which added folders are offline, their files kept. */
    static juce::String noFoldersToScanText (SqliteDatabase& database);

    /** The report's options: the chart address the configuration gives, else the
        copy shipped in the resources, carried inline in the page. */
    static LibraryReportGenerator::Options reportOptions (const juce::String& configuredChartAddress,
                                                          const juce::File& outputFolder = {});

    /** "hh:mm:ss" of a duration. */
    static juce::String elapsedText (juce::int64 milliseconds);
    /** A path for a message dialog: on lines of about 45 characters, broken only after
        its separators. */
    static juce::String pathForMessage (const juce::String& path);

    /** A path shortened for the progress text: 51 characters or more become the
        first 47 and "...". */
    static juce::String shortenForProgress (const juce::String& text);

    /** The corrupted-files report text, lines joined with CR LF. */
    static juce::String corruptedFilesReport (const juce::Array<juce::String>& pathsAndReasons, juce::Time now);

    /** "<yyyyMMdd-HHmm>_Tessaro-FileScan_corrupt_MIDI-files.txt" in the folder. */
    static juce::File corruptedFilesReportFile (const juce::File& folder, juce::Time now);

    static constexpr int genreBatchSize = 5000;
    static constexpr int thumbnailPriority = 50;
    static constexpr int thumbnailBatchSize = 100;
    static constexpr int maxQueuedThumbnails = 4000;

private:
    struct RunState;
    struct QuickScanRun;
    struct ThumbnailRun;

    static constexpr size_t commandCount = 7;

    std::shared_ptr<RunState> begin (Command command);
    void post (std::shared_ptr<RunState> run, std::function<void()> step);
    void finish (Command command, std::shared_ptr<RunState> run, Outcome outcome);
    void deliver (Command command, const std::shared_ptr<RunState>& run, const Outcome& outcome);
    bool stopRequested (const RunState& run) const;
    void pauseIdleUpdates (bool paused);
    /** The folders claimed for a scan, once no idle check of them runs; none when the
        run was cancelled while it waited. */
    FolderScanClaims::Held claimFolders (const std::shared_ptr<RunState>& run, const juce::Array<juce::File>& folders);

    void runGenreRedetection (std::shared_ptr<RunState> run, std::vector<GenreDefinition> genres);
    void runQuickScan (std::shared_ptr<RunState> run, juce::Array<juce::File> folders);
    /** One folder's new and modified files through the scanner; no value when the run
        was stopped meanwhile. A scan replaced by another ends with what came. */
    std::optional<juce::Array<MidiFileInfo>> scanQuickScanFiles (const std::shared_ptr<RunState>& run,
                                                                 const juce::Array<juce::File>& files,
                                                                 const juce::String& name, double base, int n, juce::int64 startMs);
    void runFullScan (std::shared_ptr<RunState> run, juce::Array<juce::File> folders, juce::File reportFolder);
    void runThumbnailClear (std::shared_ptr<RunState> run, bool rebuild);

    Services services;
    std::array<std::shared_ptr<RunState>, commandCount> runs;

    // A genre request that arrived during a run.
    bool genreRerunPending = false;
    std::vector<GenreDefinition> pendingGenres;
    Handlers pendingGenreHandlers;

    std::unique_ptr<DatabaseOptimizationWorker> optimizer;
    std::unique_ptr<LibraryReportGenerator> reportGenerator;
    BackgroundJobs jobs{5}; // last: its threads end before anything above goes

    JUCE_DECLARE_NON_COPYABLE (MaintenanceCommands)
};
