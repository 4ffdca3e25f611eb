#pragma once

#include "library/folders/DrumFolderMarks.h"
#include "library/drives/FileBytes.h"
#include "library/lists/MidiFileInfo.h"
#include "library/drives/FileStampMarks.h"
#include "FolderScanClaims.h"
#include "FoundMoves.h"
#include "library/drives/TimedReader.h"
#include "midi/CompactMidiFile.h"
#include "platform/WorkerPool.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

class SqliteDatabase;
class IncrementalScanner;

/** The library scanner: walks folders for MIDI files and analyses them on its own
    pool of ten worker threads, reporting each result and the end of every scan to
    the caller on the message thread.

    The service never writes the library: the caller's progress callback decides
    what to do with each analysed file.
*/
class FileScannerService
{
public:
    /** The most scan workers at once; a scan runs one per usable core and two more,
        never more than it has files. */
    static constexpr int maxWorkers = 10;

    using ProgressCallback = std::function<void (const MidiFileInfo&, int, int)>;
    using CompletionCallback = std::function<void (int, int)>;
    /** A background check's new files, changed files and rows of files gone, and the
        new files that may be gone rows moved, read for their bytes. */
    using BackgroundScanCallback =
        std::function<void (const juce::Array<juce::File>&, const juce::Array<juce::File>&, const juce::StringArray&, const FoundMoves&)>;

    /** Reads and parses one file; runs on a reader thread. */
    using MidiReader = std::function<bool (const juce::File&, juce::MidiFile&)>;

    /** More analysis of a file the scan has parsed, on the worker that parsed it: the
        file's times are in seconds and the info holds everything else the scan found,
        whether the file lies in a drum folder included. */
    using AnalysisStep = std::function<void (const CompactMidiFile& midiInSeconds, MidiFileInfo& info)>;

    /** How the scan reads a file's bytes; a test may give its own. */
    using ByteReader = FileBytes::Reader;

    struct CorruptedFileInfo
    {
        /** A file too large to analyse may be a valid one, and a pipe or a device named
            ".mid" is no file at all: scans report both apart. */
        enum class Kind
        {
            damaged,
            tooLarge,
            notRegularFile
        };

        juce::String filePath;
        juce::String reason;
        Kind kind = Kind::damaged;
    };

    FileScannerService();
    ~FileScannerService();

    /** Lets the C library keep freed heap memory for reuse instead of handing it back
        after every parsed file; done once for the process by the first service.
    */
    static void keepFreedMemoryForReuse();

    //==============================================================================
    // Scans

    /** Walks the folder for MIDI files and analyses them; returns at once. */
    void scanDirectoryAsync (juce::File folder, ProgressCallback progress, CompletionCallback completion);

    /** Analyses exactly these files; returns at once. Given the folder they lie in, the
        library's rows below it are read once rather than one lookup per file. */
    void scanFilesAsync (juce::Array<juce::File> files, ProgressCallback progress, CompletionCallback completion,
                         const juce::String& folderPath = {});

    /** Re-analyses only the new and changed files of a folder and removes the rows of
        deleted ones. The completion is called exactly once, possibly before returning.
    */
    void scanDirectoryIncremental (const juce::File& folder, ProgressCallback progress, CompletionCallback completion);

    /** Stops the running scan; returns when the jobs have ended or after 5 s. */
    void cancelScan();

    //==============================================================================
    // Background folder checks

    /** Starts the check of a folder for the idle rescan; false, and nothing starts, while
        a scan or another check runs or a Quick or Full Scan holds the folder. The folder
        stays claimed for the check until markBackgroundScanComplete or a cancel, so that
        no Quick or Full Scan of it starts before its result is stored. */
    bool scheduleBackgroundFolderScan (const juce::File& folder, BackgroundScanCallback callback);
    void cancelBackgroundScan();
    void markBackgroundScanComplete();

    /** The folders the idle rescan and the Quick and Full Scans are working on. */
    FolderScanClaims& getFolderClaims() noexcept { return folderClaims; }

    //==============================================================================
    // Set-up

    /** The library whose stored user fields analysis copies; also gives the service
        an IncrementalScanner bound to it (none when null). The damaged files the service
        meets are kept there as unreadable until it reads them.
    */
    void setDatabase (SqliteDatabase* database);
    SqliteDatabase* getDatabase() const noexcept { return database; }
    IncrementalScanner* getIncrementalScanner() const noexcept { return incrementalScanner.get(); }

    /** Replaces the reader used by the timed read (tests inject slow or failing ones). */
    void setMidiReader (MidiReader reader);

    /** Replaces the reader of a file's bytes (tests inject hung ones). */
    void setByteReader (ByteReader reader);

    /** Adds a step to every file's analysis, so that what it needs from the file is
        found while the file is parsed anyway (the galaxy vector); set before scanning. */
    void setAnalysisStep (AnalysisStep step);

    /** Reads the drum-marked folders again; every scan does at its start, and a caller
        that analyses files one by one does before it begins. */
    void readDrumFolders();

    /** The time limits of the timed read, for local and external-volume paths. */
    void setReadTimeLimits (int localMs, int externalVolumeMs);
    int getReadTimeLimitForPath (const juce::String& path) const;

    //==============================================================================
    // Per-file analysis

    /** Analyses one file into the info; false for every rejection (the info must then
        be discarded). Safe from any thread, several at once.
    */
    bool analyzeFile (const juce::File& file, MidiFileInfo& info);

    /** What analyzeFile made of a file, for callers that count what they read. */
    enum class Verdict
    {
        analysed,
        rejected, // read, and refused for what it holds (or refused so before this session)
        notRead   // not there, its folder offline, no regular file, too large to read, or not opened
    };

    bool analyzeFile (const juce::File& file, MidiFileInfo& info, Verdict& verdict);

    static bool validateMidiFileInfo (const MidiFileInfo& info);

    /** Sets the six statistics counters to 0. */
    void resetStatistics();

    //==============================================================================
    // Tempo, key and instruments

    static int extractTempoFromFilename (const juce::String& fileName);
    static int detectTempo (const juce::MidiFile& midiFile);
    static int detectTempo (const CompactMidiFile& midiFile);
    static juce::String detectKey (const juce::MidiFile& midiFile);
    static juce::String detectKey (const CompactMidiFile& midiFile);
    static juce::String detectKeyUsingTemperley (const std::array<float, 12>& histogram);
    static juce::String extractKeySignatureFromMidi (const juce::MidiFile& midiFile);
    static juce::String extractInstrumentMetadata (const juce::MidiFile& midiFile, const juce::String& baseName,
                                                   const std::set<int>& tracksWithNotes);
    static juce::String extractInstrumentMetadata (const CompactMidiFile& midiFile, const juce::String& baseName,
                                                   const std::set<int>& tracksWithNotes);

    //==============================================================================
    // Skip list and corrupted-file list

    void addPathToSkipList (const juce::String& path);
    bool isPathInSkipList (const juce::String& path) const;
    int getSkipListSize() const;
    void clearSkipList();

    void recordCorruptedFile (const juce::String& path, const juce::String& reason,
                              CorruptedFileInfo::Kind kind = CorruptedFileInfo::Kind::damaged);
    int getCorruptedFileCount() const;
    juce::Array<CorruptedFileInfo> getCorruptedFiles() const;
    /** Also forgets the sizes and times kept of the rejected files. */
    void clearCorruptedFiles();

    /** A file found but not opened (no descriptors left, no permission): not the file's
        fault, so it is neither corrupted nor skipped later; scans report it as not read. */
    void recordUnreadableFile (const juce::String& path);
    int getUnreadableFileCount() const noexcept { return unreadableFiles.load(); }

    /** Why the library keeps the file as one no scan could read (damaged, or skipped
        for its size with the limit it passed); empty when it does not. Any thread. */
    juce::String whyUnreadable (const juce::String& path) const;

    /** True when nothing is at the file's path and its folder is offline (an unplugged
        drive's mount point, a folder renamed away) or the way to it cannot be seen: the
        file may be back once the drive is. A pipe or a device at the path is there. */
    bool isOfflineFile (const juce::File& file) const;

    /** A file a walk found whose folder went offline before it was read: not the
        file's fault, so neither corrupted nor skipped later; scans report it apart. */
    void recordOfflineFile (const juce::String& path);
    int getOfflineFileCount() const noexcept { return offlineFiles.load(); }

    //==============================================================================
    /** Installed by the integrator: true while playback runs; slows batch scanning. */
    std::function<bool()> isPlaybackActive;

private:
    class FileDiscoveryJob;
    class ScanWorkerJob;
    class BackgroundFolderScanJob;
    struct FileQueue;

    /** The user fields of the rows under one folder, read once before its files are
        analysed, so that workers need not wait for the library while a writer holds it.
    */
    struct StoredUserFields
    {
        struct Fields
        {
            int32_t rating = 0;
            juce::String description;
            int32_t octaveOffset = 0;
        };

        juce::String folderPrefix; // the folder's path and a slash; empty covers nothing
        bool readFailed = false;
        std::unordered_map<juce::String, Fields> rows;

        bool covers (const juce::String& path) const
        {
            return folderPrefix.isNotEmpty() && path.startsWith (folderPrefix);
        }
    };

    struct ScanContext
    {
        int scanId = 0;
        ProgressCallback progressCallback;
        CompletionCallback completionCallback;
        std::atomic<int> totalFiles{0};
        std::atomic<int> processedFiles{0};
        std::atomic<int> failedFiles{0};
        std::atomic<bool> cancelled{false};
        juce::String rootPath;
        juce::String lastFilePath;
        std::mutex lastFileLock; // lastFilePath is written by several workers

        // Called (posted) when a cancel or the destructor ends the scan, so that
        // incremental scans still complete once.
        CompletionCallback cancelCallback;

        // The files the workers pull from, and the workers still running.
        std::shared_ptr<FileQueue> queue;
        std::atomic<int> runningWorkers{0};

        void setLastFilePath (const juce::String& path);
    };

    std::shared_ptr<std::atomic<bool>> shutdownFlag = std::make_shared<std::atomic<bool>> (false);

public:
    //==============================================================================
    // Scan state, read directly by callers
    std::atomic<bool> isScanning{false};

private:
    std::atomic<bool> stopRequested{false};

public:
    std::atomic<int> totalFiles{0};
    std::atomic<int> processedFiles{0};
    std::atomic<int> failedFiles{0};

private:
    std::atomic<int> lastScanId{0};
    std::map<int, std::unique_ptr<ScanContext>> scanContexts;
    mutable std::recursive_mutex contextLock;

    SqliteDatabase* database = nullptr;

public:
    // Statistics of the per-file analysis, reset at every scan start.
    std::atomic<int> parseErrors{0};
    std::atomic<int> accessErrors{0};
    std::atomic<int> timeouts{0};
    std::atomic<int> totalSkipped{0};
    std::atomic<int> invalidExt{0};
    std::atomic<int> invalidSize{0};

private:
    std::unordered_set<std::string> skipList;
    mutable std::mutex skipListLock;
    juce::Array<CorruptedFileInfo> corruptedFiles;
    mutable std::mutex corruptedFilesLock;
    // The paths the library keeps as unreadable, with why, so that reading a file costs
    // a lookup here, not a write, unless it was one.
    std::unordered_map<juce::String, juce::String> unreadableInLibrary;
    mutable std::mutex unreadableLock;
    std::atomic<int> unreadableFiles{0}; // never reset: a scan counts its own by the difference
    std::atomic<int> offlineFiles{0};    // the same

    // Shared with the incremental scanner and the copies background checks take of it.
    std::shared_ptr<FileStampMarks> rejectedFiles = std::make_shared<FileStampMarks>();

    std::atomic<bool> backgroundScanActive{false};
    FolderScanClaims folderClaims;
    FolderScanClaims::Held idleCheckClaim; // while a background check's result is not stored
    std::mutex idleCheckClaimLock;
    void releaseIdleCheckClaim();
    // The number of the background check that may still deliver; a cancel moves it on,
    // so a check cancelled after its walk (its result already posted) delivers nothing.
    std::shared_ptr<std::atomic<int>> currentBackgroundCheck = std::make_shared<std::atomic<int>> (0);
    std::unique_ptr<IncrementalScanner> incrementalScanner;

    MidiReader midiReader;
    ByteReader byteReader;
    AnalysisStep analysisStep;
    std::shared_ptr<const DrumFolderMarks> drumFolders; // read again at each scan's start
    std::mutex readerLock;
    std::atomic<int> localReadLimitMs{5000};
    std::atomic<int> externalReadLimitMs{10000};

    // Declared last so that it is destroyed first: its threads are stopped and joined
    // before anything its jobs use goes away.
    WorkerPool pool{maxWorkers};

    //==============================================================================
    void startDirectoryScan (juce::File folder, ProgressCallback progress, CompletionCallback completion,
                             CompletionCallback onCancel);
    void startFileScan (juce::Array<juce::File> files, ProgressCallback progress, CompletionCallback completion,
                        CompletionCallback onCancel, const juce::String& folderPath = {});
    void cancelAllContexts();
    int createNewScanContext (ProgressCallback progress, CompletionCallback completion);
    ScanContext* findContext (int scanId) const;
    bool isCancelled (int scanId) const;
    ProgressCallback progressCallbackOf (int scanId) const; // empty once cancelled
    void notifyProgress (MidiFileInfo info, int current, int total, int scanId);
    void notifyProgress (std::vector<MidiFileInfo> infos, int current, int total, int scanId);
    void notifyCompletion (int scanId);
    void beginScan (int scanId, int initialTotal);
    void handOffFiles (const juce::Array<juce::File>& files, int scanId, const juce::ThreadPoolJob* caller);
    bool shouldStop (const ScanContext* context, const juce::ThreadPoolJob* job) const;
    void postCompletionFromJob (int scanId);
    void hardStopAllScans();

    void startWorkers (int scanId, ScanContext& context, const juce::Array<juce::File>& files);
    void workerFinished (int scanId, ScanContext& context);

    enum class ReadOutcome
    {
        done,
        failed,
        timedOut,
        abandoned
    };

    /** The read of a file's bytes, started ahead of its analysis. */
    struct PendingBytes
    {
        juce::String path;
        std::shared_ptr<FileBytes> bytes;
        std::unique_ptr<TimedReader::Read> read;
        std::chrono::steady_clock::time_point started;
    };

    ReadOutcome runTimedRead (std::function<void()> work, const juce::String& path, int timeoutMs);
    ReadOutcome waitForRead (TimedReader::Read& read, std::chrono::steady_clock::time_point started,
                             const juce::String& path, int timeoutMs);
    PendingBytes startReadingBytes (const juce::String& path);
    ReadOutcome finishReadingBytes (PendingBytes& pending, FileBytes& result, int timeoutMs);
    bool analyzeFile (const juce::File& file, MidiFileInfo& info, PendingBytes* readAhead,
                      const StoredUserFields* stored, Verdict* verdict = nullptr);
    bool analyseReadFile (const juce::File& file, MidiFileInfo& info, PendingBytes* readAhead,
                          const StoredUserFields* stored, Verdict& verdict);
    ReadOutcome parseWithReader (const MidiReader& reader, const juce::File& file, juce::MidiFile& midiFile,
                                 bool& parsed, int timeoutMs);
    /** Parses the bytes, or what a salvage keeps of them; a salvage that keeps only the
        leading tracks says so in info's track counts. */
    ReadOutcome parseFile (const juce::File& file, const FileBytes& bytes, CompactMidiFile& midiFile, int timeoutMs,
                           MidiFileInfo& info);
    bool hasAnalysableExtension (const juce::File& file, const juce::String& path);
    bool hasAnalysableSize (const FileBytes& file, const juce::String& path);
    bool hasAnalysableEventCount (const FileBytes& file, const juce::String& path);
    /** The reason a file's header or chunks cannot be read; bytes after the last
        complete chunk are left to the read, which leaves them out. */
    juce::Result checkChunkStructure (const FileBytes& file);
    bool salvageTruncatedFile (const juce::String& fileName, const juce::MemoryBlock& bytes, CompactMidiFile& midiFile,
                               MidiFileInfo& info);
    /** False when shouldGiveUp said so between its steps. */
    bool analyseMusic (const juce::File& file, CompactMidiFile& midiFile, MidiFileInfo& info,
                       const std::function<bool()>& shouldGiveUp);
    bool copyUserFields (const juce::String& path, MidiFileInfo& info, const StoredUserFields* stored);
    std::shared_ptr<const StoredUserFields> readStoredUserFields (const juce::String& folderPath, int fileCount);
    /** Records the rejection; given the file as it was read, also keeps its size and
        time, so that the change analysis leaves it alone until it changes. */
    void rejectFile (const juce::String& path, const juce::String& reason, bool addToSkipList,
                     const FileBytes* asRead = nullptr,
                     CorruptedFileInfo::Kind kind = CorruptedFileInfo::Kind::damaged);
    void forgetUnreadable (const juce::String& path);
    MidiReader getMidiReader();
    ByteReader getByteReader();
    AnalysisStep getAnalysisStep();
    std::shared_ptr<const DrumFolderMarks> getDrumFolders();

    JUCE_DECLARE_NON_COPYABLE (FileScannerService)
};
