#pragma once

#include "app/JobsInFlight.h"
#include "collections/FlexibleCollection.h"
#include "config/ConfigurationManager.h"
#include "collections/SmartCollectionsComponent.h"
#include "galaxy/GalaxyDbSuspendState.h"
#include "library/drives/FolderWalk.h"
#include "library/maintenance/IdleRescanScheduler.h"
#include "library/scanning/MetadataExtraction.h"
#include "library/scanning/MidiFileImport.h"
#include "library/lists/CompactFileList.h"
#include "library/lists/MidiFileInfo.h"
#include "library/lists/RowsByPath.h"
#include "library/lists/SharedFileList.h"
#include "library/store/SqliteDatabase.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/libraryfile/UnsavedEdits.h"
#include "library/journal/UserFieldJournal.h"
#include "midi/GenreManager.h"
#include "table/SearchResultsTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class AppIPCServer;
class CenterPanel;
class ConfigSaveTimer;
class ThrottledSave;
class FileScannerService;
class FlexibleCollectionManager;
class GalaxyRenderer;
class GalaxyGridCoordinator;
class GalaxyLayoutEngine;
class GalaxyLayoutUpdater;
class GalaxyMapLoader;
class GalaxyVectorUpkeep;
class LeftPanel;
class LibrarySearchInterface;
class MainComponent;
class MidiFileStore;
class PlaybackEngine;
class RightPanel;
class ScanProgressDialog;
class SearchEngine;

/** The library controller of the main window: it sits between the three panels, the
    library database and the background services, and holds the state they share (the
    list of every library file, the list the centre panel shows, the collection cache,
    the background-work queues and the flags that keep them apart).

    A message-thread object. Work it starts elsewhere holds a copy of shutdownFlag and
    stops touching the integrator once the destructor has set it.
*/
class ComponentIntegrator : public juce::Timer,
                            public SmartCollectionsComponent::Listener,
                            public SearchResultsTable::Listener,
                            public GenreManager::Listener
{
public:
    using GalaxyDbSuspendState = ::GalaxyDbSuspendState;
    using FileList = SearchResultsTable::FileList;

    ComponentIntegrator (LeftPanel* left, CenterPanel* center, RightPanel* right, ConfigurationManager* config,
                         SqliteDatabase* db);
    ~ComponentIntegrator() override;

    //==============================================================================
    // Callbacks the main controller sets after setupIntegration (each optional)

    std::function<void (int fileId, SqliteDatabase::SimilarityMode mode)> onFindSimilar;
    std::function<void (int row)> onRandomSet;
    std::function<void (const juce::String& path)> onSendToMidiStack;
    std::function<void()> onRandomSetToStack;
    std::function<void (const juce::String& path, int octaveShift)> onLiveTransposition;
    /** Hands a file to the active output; false when nothing could be played. */
    std::function<bool (const juce::String& path)> onPlayFile;
    std::function<void()> onStopPlayback;
    std::function<void (float position)> onSeek;
    std::function<void (int count)> onFileCountChanged;
    std::function<void (int current, int total)> onScanProgress;
    std::function<void (bool scanning)> onScanStateChanged;
    std::function<void (const juce::String& text)> onStatusMessage;
    /** A short message for the status bar: a play or an edit that could not happen. */
    std::function<void (const juce::String& text)> onNotice;
    /** An edit was refused because the library file is lost: the window hears of the
        loss at once, not at its next look at the file. */
    std::function<void()> onEditRefusedByLoss;
    /** The same for what one file cannot be (shown or played), which the next file played
        makes old news; without it the message goes to onNotice. */
    std::function<void (const juce::String& path, const juce::String& text)> onFileNotice;
    std::function<void (juce::Time)> onScanCompleted;
    std::function<void (int count)> onMissingFileCountChanged;
    /** Library files whose size or time changed since the list was last read (edited
        on disk and scanned again), by id: what was made from their old content is stale. */
    std::function<void (const std::vector<int>& fileIds)> onFilesChangedOnDisk;
    /** Re-detects every file's genre now; without it a folder pin waits for the next scan. */
    std::function<void()> onGenreRedetectRequested;

    //==============================================================================
    // Wiring

    /** Installs the panel callbacks, loads the global file list, starts the timer and
        restores the layout and the last folder. Call once, after the pointers below. */
    void setupIntegration();

    /** Stores the engine and applies the configured speed and master tempo to it. */
    void setPlaybackEngine (PlaybackEngine* engine);

    /** Moves the integrator's listener registration to the new manager and hands the
        manager to the results table, the folder tree and the centre panel. */
    void setGenreManager (GenreManager* manager);

    FileScannerService* getFileScanner() const noexcept { return fileScanner.get(); }
    SearchEngine* getSearchEngine() const noexcept { return searchEngine.get(); }
    GalaxyLayoutEngine* getLayoutEngine() const noexcept { return layoutEngine.get(); }

    //==============================================================================
    // Selection, search and ratings
    // The main component owns the panel hooks for these and forwards each event here.

    void onFolderSelected (const juce::File& folder);
    void onSmartCollectionSelected (const juce::String& name);
    void onSearchQueryChanged (const juce::String& query);
    /** A star rating from the table: fileIndex addresses the list the table shows. */
    void onFileRatingChanged (int fileIndex, int stars);
    void onFileSelected (const MidiFileInfo& info, int row);
    void filterFilesWithSearch (const juce::String& query);

    /** Edits by identity, whichever list shows the file: every list entry with the path,
        the views and the library row follow. */
    void setFileRating (const juce::String& path, int stars);
    void setFileNotes (const juce::String& path, const juce::String& notes);
    void setFileOctave (const juce::String& path, int octave);

    /** Saves the ratings, notes and octaves kept in memory while the library file was
        missing (see UnsavedEdits); the number saved. */
    int saveUnsavedEdits();
    /** The folders and rows held in memory, written into a new library. */
    bool writeHeldLibraryInto (SqliteDatabase& fresh);
    /** The edits kept in memory written into a new library file, and still kept; false
        when one could not be written. */
    bool writeUnsavedEditsInto (SqliteDatabase& copy) const { return unsavedEdits.writeTo (copy); }
    /** The kept edits are in the library now (a new file was made with them). */
    void forgetUnsavedEdits() { unsavedEdits.clear(); }
    /** The edits kept now, for a new file written on another thread; those of them it
        took are forgotten once it is the library, the ones made meanwhile saved then. */
    UnsavedEdits copyOfUnsavedEdits() const { return unsavedEdits; }
    void forgetUnsavedEditsWritten (const UnsavedEdits& written) { unsavedEdits.forgetWritten (written); }
    /** Each edit kept from now on goes into this library too (null: none). */
    void mirrorUnsavedEditsInto (SqliteDatabase* copy) { unsavedEdits.mirrorInto (copy); }
    void mirrorUnsavedEditsLater (std::shared_ptr<WaitingEdits> queue, const juce::File& copy) { unsavedEdits.mirrorLater (std::move (queue), copy); }
    /** The edits kept now, to be written into a copy on another thread. */
    LibraryFiller unsavedEditsSnapshot() const
    {
        return [edits = unsavedEdits] (SqliteDatabase& copy) { return edits.writeTo (copy); };
    }
    bool unsavedEditsAllMirrored() const noexcept { return unsavedEdits.mirroredAll(); }
    /** Has the library keep a copy of what the list does not hold (its analysis above
        all), read on a worker, for a new file made from the window later. */
    void holdAnalysisInBackground();
    /** The stored row of a file about to be edited, or, once the library file was
        changed in place, the window's copy of it; null for a file the library lacks. */
    std::unique_ptr<MidiFileRecord> rowForEdit (const juce::String& path);
    int getUnsavedEditCount() const noexcept { return unsavedEdits.size(); }
    /** The octave shift the library keeps for the path, 0 for a file it does not list. */
    int octaveShiftOf (const juce::String& path) const;
    void applySmartCollectionFilter (const juce::String& name);
    /** From this many rows a collection the user chooses is made on a worker from a copy
        of the library list: the window shows it loading, and keeps answering, until it
        lands. A collection listed again under the rows shown (after a rating) is made at
        once, so that its rows never blank out. */
    int backgroundCollectionFrom = 100000;
    /** True while a collection's list is made on a worker. */
    bool isMakingCollectionList() const noexcept { return collectionListAsked != nullptr; }
    void applyMultipleCollectionFilters (const std::set<juce::String>& names);
    void refreshCollection (const juce::String& name);
    void refreshShownCollectionAfterRatings();
    static constexpr int ratingRefreshDelayMs = 300;
    void updateSmartCollectionCounts();

    /** The files a collection holds, computed from a file list (no cache). */
    juce::Array<MidiFileInfo> filterFilesForCollection (const juce::String& name, const CompactFileList& files) const;

    /** The rows the window holds, its edits kept in memory included: what searches and
        collection tests read while the library file is lost. */
    std::vector<MidiFileRecord> heldRows() const;
    /** The drum folders and drum-marked subfolders the collections leave out; while the
        library file is lost, the ones last read from it. */
    std::vector<juce::String> drumFolders() const;

    //==============================================================================
    // The global file list

    /** Reads the list now, on the calling (message) thread; a background load still
        running is superseded. A read that fails keeps the earlier list. */
    void reloadGlobalFileList();
    /** Reads the list on a worker and installs it on the message thread, then shows the
        folder that waited for it. A later reload of either kind started before the
        result lands wins; a read that fails keeps the earlier list. */
    void reloadGlobalFileListInBackground();
    /** Shows the chosen folder's rows now if their read on a worker has finished, so that
        a window about to be shown paints them at once. */
    void landFolderRowsIfRead();
    /** The one way back to the library after it changed outside the lists (a scan, a
        file the application wrote, play times cleared, genres detected again): reads the
        whole list again, then the folder tree and its counts, the collections and their
        counts, the shown folder's rows and its search (or the shown collection), the
        status bar's count and the right panel follow it; the selected files stay
        selected. A failed read keeps the earlier list. */
    void refreshFromLibrary();
    /** The same, with the list read on a worker and the rest done once it lands, for
        changes of many rows (a journal given back): the window answers meanwhile. A
        reload started before it lands wins, and the list is read again after it. */
    void refreshFromLibraryInBackground();
    /** Any thread: hands the entries to the message thread, which appends the new ones. */
    void addFilesToGlobalList (const juce::Array<MidiFileInfo>& files);
    void updatePlaybackTrackingAndRefresh (const juce::String& path);
    /** Counts a play of the file in the library on a worker, then refreshes the lists. */
    void recordPlay (const juce::String& path);
    /** False, with a notice, for a file that is gone from the disk: nothing may start. */
    bool fileCanBePlayed (const juce::String& path);
    /** Tells onFileNotice, or onNotice without it. */
    void noticeAboutFile (const juce::String& path, const juce::String& text);
    void updateCenterPanelWithFiles (const juce::Array<MidiFileInfo>& files);
    void refreshFromWatchedFolders();

    //==============================================================================
    // Scanning

    /** Scans a newly added folder with a progress dialog; returns once it is done. */
    void performSynchronousScan (const juce::File& folder);

    /** Makes "Tessaro-Generations" in the Music folder a watched folder unless it is one. */
    void watchGenerationsRoot();
    /** What the window keeps of a scan's stored results: the caches, the end's notice. */
    void noteStoredScanResults (const juce::File& folder, const ScanResultProcessor::Outcome& outcome);
    void queueMetadataExtraction (const juce::File& folder);
    void startNextQueuedMetadataExtraction();
    void runIncrementalFolderCheck (const juce::File& folder);
    void saveBackgroundScanCheckpoint();

    /** Learns the drives mounted inside the watched folders now, on a thread of its
        own: the first table does not wait for it, a scan does. */
    void learnMountedDrives();

    /** The user's "Folder background scan" switch: on, a new run over the folders
        starts at the next idle moment; off, no folder is checked any more and a check
        under way is dropped. */
    void setBackgroundScanEnabled (bool enabled);
    void noteUserActivity();

    /** A collection's files as places in globalFileList, taken while the list had this
        layout: a hundred thousand files cost 400 KB here, where copies of the entries
        cost tens of megabytes, and the entries shown are the list's own, edits included. */
    struct CachedCollection
    {
        std::vector<int> rows;
        uint64_t layout = 0;
    };

    /** Keeps a warm-up result in the collection cache and moves on to the next name,
        unless the cache was cleared since the job started (another generation). */
    void storeCollectionWarmUpResult (const juce::String& name, CachedCollection collection, int generation);

    //==============================================================================
    // Layout

    void loadLayoutSettings();
    void saveLayoutSettings();

    /** Stores the table's columns and sort and writes the file, unless they equal the
        stored ones; true when it wrote. */
    bool writeLayoutIfChanged();

    //==============================================================================
    // Reveal

    void revealFileInLibrary (int databaseId, const juce::String& filePath);
    std::optional<MidiFileRecord> resolveRevealRecord (int databaseId, const juce::String& filePath) const;
    void finishPendingReveal();

    //==============================================================================
    // Files, genres and types

    void applyGenreChange (const FileList& files, const juce::String& genre);
    void showTypeDialog (const FileList& files);
    void applyTypeChange (const FileList& files, const juce::String& classification);
    void importMidiFiles (const juce::StringArray& files, const juce::File& targetFolder, bool move);
    /** Files the application itself wrote (kept variations, a saved piano-roll copy, a
        drum-mapped file): those inside a watched folder are analysed and stored on a
        worker, then the views refresh; the shown folder and selection stay. */
    void takeInWrittenFiles (const juce::Array<juce::File>& files);
    /** Above this many files a folder-wide genre change asks first. */
    static constexpr size_t largeChangeFileCount = 50;
    void applyFolderGenre (const juce::File& folder, const juce::String& genre);
    void pinFolderToGenre (const juce::File& folder, const juce::String& genre);
    /** The tree stored a new drum mark: collections and the map's drum values follow it. */
    void drumMarkingChanged();

    /** The work behind the table's menu, once the user has confirmed or typed. */
    int deleteLibraryFiles (const FileList& files);
    bool renameLibraryFile (int databaseId, const juce::String& path, const juce::String& typed);
    int setLibraryTempo (const FileList& files, int bpm);
    /** Stores each (id, types) pair in one transaction and updates the lists. */
    bool applyTypes (const FileList& idsAndTypes);
    void applyFolderType (const juce::File& folder, const juce::String& classification);

    //==============================================================================
    // Galaxy

    void loadGalaxyIntoRenderer();
    void syncGalaxyScopeUi();
    void invalidateSimilarityIndex();
    /** The ids of the files nearest to one file in the galaxy's stored vectors. */
    std::vector<int> findSimilarInGalaxy (int fileId, int count);

    /** Once per run: starts the job that gives files without a current vector one, or,
        when every vector is current, records the version and loads the map at once. */
    void checkGalaxyVectors();

    /** The user's "Recalculate Galaxy": fills missing vectors, updates the layout, and
        says so when the layout was already current. */
    void recalculateGalaxy();

    /** Shows the galaxy view and its zoom, pans and grid mode as the configuration keeps them. */
    void restoreGalaxyView();

    /** Grid cells for the points the map shows, computed off the message thread; when
        the map has no points yet, they are computed once the next load delivers some. */
    void computeEarthCoordsAsync (bool userRequested);

    /** The context menu of a map point (asynchronous); nothing without a record. */
    void showGalaxyPointMenu (int fileId);
    juce::PopupMenu buildGalaxyPointMenu (int fileId, const MidiFileRecord& record, juce::StringArray& genreNames);
    void handleGalaxyPointMenuResult (int result, int fileId, const juce::String& path,
                                      const juce::StringArray& genreNames);

    /** "key | tempo BPM | bars bars | notes notes", leaving out what is unknown. */
    static juce::String galaxyPointInfoLine (const MidiFileRecord& record);

    /** Highlights the files nearest to one point, or switches the highlight off when it
        already shows that point's neighbours. */
    void toggleGalaxySimilarHighlight (int fileId);

    /** Extraction progress reaches the status bar at most every 100 ms, and at the last
        file or after 50 more files whatever the time: true when this one is shown, and
        then the two marks move to it. */
    struct ProgressPostMarks
    {
        juce::int64 lastMs = 0;
        int lastCount = 0;
    };
    static bool shouldPostExtractionProgress (ProgressPostMarks& marks, juce::int64 nowMs, int current, int total);

    /** Applies a stored column layout to the table; false when nothing was applied. */
    static bool restoreColumnLayout (SearchResultsTable& table, const ConfigurationManager::Configuration& config);

    //==============================================================================
    // Listener operations

    void timerCallback() override;
    void genreDefinitionsChanged() override;

    void collectionSelected (const juce::String& name) override;
    void collectionDoubleClicked (const juce::String& name) override;
    void collectionEditRequested (const juce::String& name) override;
    void collectionCountsPending() override;
    void genreEditRequested (const juce::String& name) override;
    void genreRenameRequested (const juce::String& oldName, const juce::String& newName) override;
    void genreDeleteRequested (const juce::String& name) override;

    void playButtonClicked (int row) override;
    void fileDoubleClicked (int row) override;
    void octaveValueChanged (int row, int octaveShift) override;
    void filesRatingChanged (const juce::StringArray& paths, int stars) override;
    void fileDescriptionChanged (int row, const juce::String& notes) override;
    void tableLayoutChanged() override;
    void sortOrderChanged (int columnId, bool forwards) override;
    void findSimilarRequested (int databaseId, SqliteDatabase::SimilarityMode mode) override;
    void vivarOraReferenceRequested (const juce::String& path) override;
    void randomSetRequested (int databaseId) override;
    void filesDeleteRequested (const FileList& files) override;
    void fileRenameRequested (int databaseId, const juce::String& currentPath) override;
    void fileBpmChangeRequested (const FileList& files) override;
    void fileGenreChangeRequested (const FileList& files, const juce::String& genre) override;
    void fileTypeChangeRequested (const FileList& files) override;
    void sendToMidiStackRequested (const juce::String& path) override;
    void randomSetToStackRequested() override;

    //==============================================================================
    // Panels and services

    LeftPanel* leftPanel = nullptr;
    CenterPanel* centerPanel = nullptr;
    RightPanel* rightPanel = nullptr;
    ConfigurationManager* configManager = nullptr;
    SqliteDatabase* database = nullptr;
    /** The life of the library's file, which the keeper holds too: the one asked whether
        the file is lost. Only with a database. */
    LibraryFileLife& libraryFile() const { return LibraryFileLife::of (*database); }
    UnsavedEdits unsavedEdits; // refused while the library file was missing
    // Where each edit is also kept outside the library as it is made; the owner's.
    UserFieldJournal* userFieldJournal = nullptr;
    /** The size and content of the file as the list knows it. */
    UserFieldJournal::Content journalContentOf (const juce::String& path) const;
    void journalRating (const MidiFileRecord& record, int stars);

    std::unique_ptr<FileScannerService> fileScanner;
    std::unique_ptr<SearchEngine> searchEngine;
    std::unique_ptr<GalaxyLayoutEngine> layoutEngine;

    MainComponent* mainComponent = nullptr;
    PlaybackEngine* playbackEngine = nullptr;
    MidiFileStore* fileStore = nullptr;
    FlexibleCollectionManager* flexibleCollections = nullptr;
    GenreManager* genreManager = nullptr;
    AppIPCServer* ipcServer = nullptr;

    /** The results table and the galaxy view; setupIntegration takes them from the
        centre panel (setResultsTable, setGalaxyView) unless they were set before. */
    SearchResultsTable* resultsTable = nullptr;
    GalaxyRenderer* galaxyRenderer = nullptr;

    //==============================================================================
    // File lists and caches

    CompactFileList globalFileList;
    /** Message thread: bumped by every reload, so only the latest one installs its list. */
    int globalFileListGeneration = 0;
    bool globalFileListLoading = false;
    /** True once a list read from the library was installed: until then the window holds
        none of its rows, and a library lost meanwhile is kept from its held copy. */
    bool globalFileListRead = false;
    /** Tests hold the background read of the list here, on its thread, before it reads. */
    static std::function<void()> onListReadStarts;
    /** The folder waiting for the whole list, set before the list's read ends: the
        worker that read the list cuts that folder's rows from it, so that the message
        thread does not build them when the list lands. */
    struct WaitingFolder
    {
        std::mutex lock;
        juce::String path;
    };
    std::shared_ptr<WaitingFolder> waitingFolder = std::make_shared<WaitingFolder>();
    void setWaitingFolder (const juce::String& path);
    struct FolderCut
    {
        juce::String path;
        juce::Array<MidiFileInfo> rows;
    };
    /** One worker's read of a folder's rows, landed once: early or by its message. */
    struct FolderRowsRead
    {
        juce::String path;
        uint64_t changesAtRead = 0;
        std::mutex lock;
        bool finished = false, landed = false;
        std::optional<juce::Array<MidiFileInfo>> rows;
        // Only the first rows in the table's order, which this sort gave.
        bool firstRowsOnly = false;
        int sortColumnId = 0;
        bool sortForwards = true;
    };

    std::shared_ptr<FolderRowsRead> folderRowsRead; // the latest, until it lands
    /** The folder whose table shows only its first rows until the whole list lands. */
    juce::String firstRowsShownFor;
    int firstRowsCount = 100; // more than any screen shows at once
    /** Set at start-up: the galaxy check runs once the first background read has landed. */
    bool galaxyCheckWaitsForFileList = false;
    bool contentHashesAsked = false; // the rows without a hash are hashed once per run
    juce::Array<MidiFileInfo> stagingFileList;
    /** The scope's rows, shared with the panel and the table that show them (see
        SharedFileList): replaced by a new list, never refilled in place. */
    SharedFileList currentFolderFiles = makeSharedFileList();
    RowsByPath currentRowsByPath; // of currentFolderFiles
    /** What currentFolderFiles was cut from: a collection's places in the library list,
        while the list had this layout and change count. Chosen again, the collection's
        rows are the ones held, not made again. */
    struct CollectionCut
    {
        juce::String name;
        std::vector<int> rows;
        uint64_t layout = 0, changes = 0;
        bool valid = false;
    };
    CollectionCut currentFilesCut;
    /** A collection's list asked of the worker: what it is cut from. */
    struct CollectionListAsk
    {
        juce::String name;
        std::vector<int> rows;
        uint64_t layout = 0, changes = 0;
        int sortColumnId = 0; // the table's sort then, which the worker sorts the list by; 0: none
        bool sortForwards = true;
        double askedMs = 0.0;
        std::shared_ptr<const std::vector<int>> keptOrder = nullptr; // the order made before, when it still holds
    };
    std::shared_ptr<CollectionListAsk> collectionListAsked; // the latest, until it lands
    /** The order a long collection's list was sorted in where it was made, kept while the
        library list stays as it was: chosen again by the same column, it is not sorted
        again (a million names took most of a second). */
    struct KeptOrder
    {
        std::vector<int> rows;
        uint64_t layout = 0, changes = 0;
        int sortColumnId = 0;
        bool sortForwards = true;
        std::shared_ptr<const std::vector<int>> order;
    };
    std::map<juce::String, KeptOrder> keptCollectionOrders;
    int collectionListsSorted = 0; // lists of a collection's entries a worker sorted
    bool collectionChosen = false; // while a choice of the user's shows a collection
    void makeCollectionListInBackground (const juce::String& name, const std::vector<int>& rows);
    void landCollectionList (const std::shared_ptr<CollectionListAsk>& asked, SharedFileList made, std::vector<int> order);
    /** Call wherever currentFolderFiles is filled anew or changed in place: a list still
        being made for the scope is then no longer wanted. */
    void currentFilesReplaced()
    {
        currentRowsByPath.clear();
        currentFilesCut.valid = false;
        collectionListAsked.reset();
    }
    /** The scope's rows for a change that is more than fields set on an entry (rows
        removed, a bulk edit): a copy of them from now on when the panel or the table share
        them, which keep theirs until they are handed the new ones. */
    juce::Array<MidiFileInfo>& currentFilesToChange()
    {
        if (currentFolderFiles.use_count() > 1)
        {
            currentFolderFiles = makeSharedFileList (*currentFolderFiles);
            currentRowsByPath.clear();
        }
        return *currentFolderFiles;
    }
    /** The entries whose path the edits by path compared, in every copy of the list. */
    int64_t entriesComparedByEdits = 0;
    juce::File currentFolder;
    juce::String currentCollectionName;
    std::set<juce::String> selectedCollections;
    bool multiCollectionMode = false;
    juce::String currentSearchQuery;
    std::map<juce::String, CachedCollection> collectionCache;
    std::atomic<int> collectionCacheGeneration{0};
    std::set<int> scopeFileIds;
    bool scopeFileIdsValid = false;
    std::atomic<int> loadGeneration{0};
    int loadGenerationCounter = 0;
    int ratingEdits = 0; // a count taken before one is stale for the rating entries
    /** The collections list counts over the library list itself, not a copy; each change
        of its rows is told to it here, and its entries wait for new counts. */
    void collectionsFollowTheList();
    /** The copy of the library list that work on other threads reads (counts, warm-ups, a
        collection's entries), shared by all of them while the list is as it was: one copy
        however many read it, and none once they are done. Message thread. */
    std::shared_ptr<const CompactFileList> listForWorkers();
    std::weak_ptr<const CompactFileList> workersList;
    std::pair<uint64_t, uint64_t> workersListAt{}; // the library list's layout and change count then
    /** After a long list was let go: the memory it held goes back to the system, on a
        worker (see MemoryRelease). Asks made while one runs make it run once more. With
        minimumFree, only when the heaps hold that much unused (the idle step's look). */
    void giveBackFreedMemory (size_t minimumFree = 0);
    std::atomic<int> memoryGiveBacksAsked{0};
    double lastIdleMemoryLook = 0.0;
    /** While the window is idle, it looks this often at what workers let go since (pictures
        drawn for rows shown a moment, a search's scratch), and gives back this much or more. */
    static constexpr double idleMemoryLookSeconds = 10.0;
    static constexpr size_t idleMemoryGiveBackFrom = 64 * 1024 * 1024;
    int shownRatingRefreshTicket = 0; // the latest click's; an earlier click's refresh is dropped
    int collectionListings = 0;       // passes over the library list for a collection's rows
    int collectionListsAsked = 0;     // lists of a collection's entries asked of a worker

    //==============================================================================
    // Timer and idle work

    double lastActivityTime = -1.0;
    bool activitySinceIdle = false;
    int lastClickCounter = 0;
    int lastWheelCounter = 0;
    bool collectionScanPending = true;
    int collectionScanIndex = 0;
    std::atomic<bool> idleCountJobRunning{false};
    bool backgroundScanEnabled = true;
    int backgroundScanFolderIndex = 0;
    double lastBackgroundScanCheck = 0.0;
    bool backgroundScanComplete = false;
    bool idleCheckRunning = false; // a folder's check was handed to the scanner and has not ended
    std::atomic<bool> manualScanActive{false};

    //==============================================================================
    // Background metadata extraction

    bool metadataExtractionRunning = false;
    juce::Array<juce::File> pendingMetadataFolders;
    std::set<juce::String> pendingMetadataFolderPaths;
    juce::String metadataFolderPath;
    double metadataStartTime = 0.0;
    bool metadataCancelled = false;
    std::mutex databaseWriteMutex;

    //==============================================================================
    // Galaxy

    std::shared_ptr<GalaxyDbSuspendState> galaxyDbSuspend;
    std::atomic<int> galaxyLoadGeneration{0};
    bool galaxyReloadPending = false;
    std::atomic<bool> galaxyMigrationRunning{false};
    std::atomic<bool> galaxyMigrationDone{false};
    bool galaxyCheckAnswered = false; // the start's vector check has answered (and, with no migration to run, the stored view is back)
    bool galaxyFullRecompute = false;
    bool galaxyRecalculationAsked = false;
    std::atomic<bool> galaxyEnrichmentRunning{false};
    std::vector<int> similarityIndexIds;
    std::vector<std::vector<float>> similarityIndexVectors;
    std::unordered_map<int, size_t> similarityIndexById;
    bool similarityIndexBuilt = false;
    bool galaxyGridPending = false;
    bool galaxyGridPendingByUser = false;

    //==============================================================================
    // Other state

    std::shared_ptr<std::atomic<bool>> shutdownFlag;
    bool layoutSaveSuppressed = false;
    bool lastFolderRestored = false;
    int lastPlayClickRow = -2;
    double lastPlayClickTime = 0.0;
    bool searchFilterBusy = false;
    juce::CriticalSection folderStateLock;
    std::map<juce::String, bool> largeFolderFlags;
    std::map<juce::String, double> recentScanStarts;
    std::unique_ptr<ConfigSaveTimer> configSaveTimer;
    std::unique_ptr<ThrottledSave> layoutSave;
    bool configSavePending = false;
    int pendingRevealFileId = -1;
    bool pendingRevealActive = false;

    /** Replaces the idle clock and the user-activity source of the idle rescans (tests). */
    void setIdleClock (IdleRescanScheduler::Clock clock, IdleRescanScheduler::ActivitySource activity);

    /** When set, an idle rescan step hands its folder here instead of to the scanner (tests). */
    std::function<void (const juce::File& folder)> onIdleRescan;

    /** Stores the folder as the last selected one; written to disk after a quiet period. */
    void setLastSelectedFolder (const juce::String& path);

private:
    struct CollectionInputs
    {
        std::vector<juce::String> drumFolders;
        std::vector<FlexibleCollection> flexible;
        juce::StringArray genreNames;
    };

    CollectionInputs gatherCollectionInputs() const;
    /** The cached rows of a collection while they still fit the list, else nullptr (and
        the entry is dropped). */
    const std::vector<int>* cachedCollectionRows (const juce::String& name);
    /** Filters the list for the collection now and caches its rows. */
    const std::vector<int>& cacheCollectionRows (const juce::String& name);
    /** Installs the centre panel hooks this integrator owns; detachFromPanels clears them. */
    void installCenterPanelCallbacks();

    /** Runs work on a thread of its own; the destructor waits for every such job. */
    void launchJob (std::function<void()> work);
    void installGalaxyCallbacks();
    void detachFromPanels();
    void installGalaxyPointCallbacks();
    /** Stops playback and shows no row and no panel as playing. */
    void stopAndShowStopped();
    /** Says at once, in the status bar, that a user's edit of files was not stored. */
    /** True, with a notice, when an edit the library refused is to be kept in memory
        because the library file is missing: the views keep showing it. */
    bool keepUnsavedEdit (const juce::String& what, const juce::String& path);

    /** Whether an edit of the file waits in the library's queue: background work holds
        the library, or edits queued before wait still. */
    bool editWaitsForLibrary (const juce::String& path);
    /** Queued behind the edits before it; a refusal is told on the message thread, where
        refused says so and takes the views back to what the library holds. */
    void queueLibraryEdit (const juce::String& what, const juce::StringArray& paths, LibraryEditQueue::Write write,
                           std::function<void()> refused);
    // Each queued edit reaches the journal at once, as a written one does.
    void queueRating (const juce::String& path, int stars);
    void queueOctave (const juce::String& path, int octave);
    void queueNotes (const juce::String& path, const juce::String& notes);
    void queueGenres (const FileList& files, const std::vector<std::pair<int, juce::String>>& updates, const juce::String& source);
    void queueTypes (const FileList& idsAndTypes);
    /** The views of an edit made (or taken back): lists, table, right panel, galaxy, counts. */
    void showFileRating (const juce::String& path, int stars, int id);
    void showFileOctave (const juce::String& path, int octave);
    void showFileNotes (const juce::String& path, const juce::String& shown);
    juce::String pathOfId (int id) const;
    /** Where the library list holds a file the views handed over (id and path): by the
        path's index, by id only when the path is not listed; -1 when it holds none. */
    int listedIndexOf (int id, const juce::String& path) const;

    /** Moves what is kept by path outside the library (loop regions) to where files
        came back under another path. */
    void followMovedFiles();
    void reportUnstoredEdit (const juce::String& what, const juce::String& path);
    void reportUnstoredEdit (const juce::String& what, const juce::StringArray& paths);
    /** A rename or delete of a genre that the library refused: nothing of it was made. */
    void reportRefusedGenreChange (const juce::String& what);
    void finishSynchronousScan (const juce::File& folder, const juce::Array<MidiFileInfo>& results,
                                const FolderWalk::Result& walk, ScanProgressDialog* dialog);
    void startMetadataExtraction (const juce::File& folder);
    void endMetadataExtraction (const juce::File& folder, bool changed);
    /** Stores a scanned file's quick galaxy vector; any thread. */
    ScanResultProcessor::FingerprintStored quickVectorWriter() const;
    /** New vectors from a scan reach the map, unless a vector job will place them itself. */
    void updateGalaxyLayout (const juce::String& logLine);
    void extractMissingMetadata (const juce::File& folder);
    juce::Array<juce::File> changedFilesUnder (const juce::File& folder) const;
    void runIdleStep();
    /** Shows the lists again after an edit, keeping the table's selection; renamed maps
        an old path to its new one. */
    void refreshAfterFileChange (const std::map<juce::String, juce::String>& renamed = {});
    void restartPlaybackIfPlaying();
    void storeGenres();
    FileList libraryFilesIn (const juce::File& folder) const;
    void finishImport (const MidiFileImport::Outcome& outcome, const juce::File& targetFolder);
    void applyBackgroundScanResult (const juce::File& folder, const juce::Array<juce::File>& added,
                                    const juce::Array<juce::File>& modified, const juce::StringArray& deleted,
                                    const FoundMoves& moves);
    void showCurrentFolderFiles (const juce::File& folder);
    /** The shown folder's rows and its search, or the shown collections, cut again from
        the list; the table's scope stays. */
    void reshowCurrentView();
    /** Every way the table is filled with the chosen scope ends here: the folder's or
        the collections' rows, or the whole library's while "Global" is ticked, then the
        search typed over them. */
    void showScopeRows();
    bool globalViewOn() const;
    /** True when the right panel describes a file one of the table's rows shows. */
    bool panelFileInTable() const;
    /** After the table was filled again: the right panel drops a file it described from
        the table that the table no longer shows. */
    void followTableInPanel (bool panelFileWasInTable);
    /** Installs a read list and drops what was computed from the old one; false, keeping
        the old list, when the read failed. */
    bool installGlobalFileList (std::optional<CompactFileList> loaded, double startMs);
    /** Installs a background read unless a later reload replaced it; reads again when
        the list met an edit meanwhile, which the read may have missed. */
    void landBackgroundFileList (int generation, uint64_t changesAtRead, std::optional<CompactFileList> loaded, double startMs, std::shared_ptr<FolderCut> cut = {});
    /** What a refresh keeps of the view across the list's new read. */
    struct ViewBeforeRefresh
    {
        juce::StringArray selectedPaths;
        juce::String panelPath;
        bool panelFileWasListed = false, panelFileWasInTable = false;
    };
    ViewBeforeRefresh viewBeforeRefresh() const;
    /** After the list was read again: the tree, the collections, the shown rows and the
        right panel follow it. */
    void viewFollowsRefreshedList (const ViewBeforeRefresh& before);
    void landRefreshedList (int generation, uint64_t changesAtRead, std::optional<CompactFileList> loaded, double startMs);
    /** Reads the rows of a folder chosen while the whole list loads, on a worker. With
        firstRowsOnly, for a folder whose rows are the whole list, only the rows the table
        shows first in its order, read mostly from the library's name index. */
    void readFolderRowsInBackground (const juce::String& path, bool firstRowsOnly = false);
    /** True when the table would show first rows read in its order as they are: no
        filter, search or other set over them. */
    bool canShowFirstRows() const;
    /** Lands a finished read that has not landed yet. */
    void landFolderRowsRead (std::shared_ptr<FolderRowsRead> read);
    /** Shows a folder's own rows if the folder still waits for them; a failed read
        leaves it waiting for the whole list. */
    void landFolderRows (const juce::String& path, uint64_t changesAtRead, std::optional<juce::Array<MidiFileInfo>> rows);
    /** Shows a folder's first rows if it still waits and the table still sorts as they
        were read; the whole list replaces them when it lands. */
    void landFirstRows (const FolderRowsRead& read, std::optional<juce::Array<MidiFileInfo>> rows);
    bool folderWaitsForRows (const juce::String& path, uint64_t changesAtRead) const;
    /** After the list a folder waited for was installed (or failed): its rows, or the
        loading text taken down. */
    void finishFolderThatWaitedForTheList (bool listInstalled, FolderCut* cut = nullptr);
    /** The file the table shows at a file index (its installed list), null when none. */
    const MidiFileInfo* shownFileAt (int fileIndex) const;
    /** Applies a change to every in-memory entry of the path; the library id when one has it. */
    int updateListedEntries (const juce::String& path, const std::function<void (MidiFileInfo&)>& change);
    void rebuildScopeFromCurrentFiles (bool scoped = true);
    /** Highlights the table row of a file chosen elsewhere (the map), or none when the
        table does not show it, so the table never marks another file than the right panel. */
    void showSelectedFileInTable (const juce::String& path);

    std::unique_ptr<LibrarySearchInterface> librarySearch;
    MetadataExtractionQueue extractionQueue;
    FileStampMarks unreadableMarks; // files whose analysis failed, until they change
    OutdatedAnalyses outdatedAnalyses;
    std::unique_ptr<IdleRescanScheduler> idleScheduler;
    std::unique_ptr<GalaxyMapLoader> galaxyLoader;
    std::unique_ptr<GalaxyLayoutUpdater> layoutUpdater;
    std::unique_ptr<GalaxyVectorUpkeep> vectorUpkeep;
    std::unique_ptr<GalaxyGridCoordinator> gridCoordinator;
    // As last read: once the library file is lost it holds none of them, or another library's.
    mutable std::vector<juce::String> heldDrumFolders;
    mutable bool heldDrumFoldersRead = false;

    /** One idle step of the collection warm-up; true when it used the step. */
    bool runCollectionWarmUpStep();

    JobsInFlight jobs;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComponentIntegrator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentIntegrator)
};
