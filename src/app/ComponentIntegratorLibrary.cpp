#include "ComponentIntegrator.h"
#include "ConfigSaveTimer.h"
#include "collections/CollectionFileFilter.h"
#include "collections/FlexibleCollectionManager.h"
#include "collections/SearchEngine.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/scanning/ContentHashBackfill.h"
#include "library/lists/GlobalFileList.h"
#include "library/folders/WatchedFolderStore.h"
#include "library/scanning/ScanResultProcessor.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "platform/AppPaths.h"
#include "platform/MemoryRelease.h"
#include "playback/PlaybackEngine.h"
#include "variations/GenerationsManager.h"
#include "table/FileIndexSorter.h"
#include "table/FirstPaintReport.h"

#include <algorithm>
#include <utility>

namespace
{
double nowMsHiRes()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool hasMidiFiles (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (AppPaths::hasMidiExtension (entry.getFile().getFileName()))
            return true;
    return false;
}

bool matchesLongRule (const MidiFileInfo& file, const juce::String& lowerQuery)
{
    const auto text = (file.fileName + " " + file.key + " " + file.filePath + " " + file.instruments).toLowerCase();
    return text.contains (lowerQuery);
}

bool matchesShortRule (const MidiFileInfo& file, const juce::String& lowerQuery)
{
    return file.fileName.toLowerCase().contains (lowerQuery) || file.key.toLowerCase().contains (lowerQuery) || file.instruments.toLowerCase().contains (lowerQuery);
}

/** Runs a library read; a read that fails or throws is logged and gives no value, so
    the caller keeps what it shows and nothing half-read is shown. Never throws. */
template <typename Read>
auto readOrLog (const juce::String& what, Read&& read) -> decltype (read())
{
    try
    {
        auto result = read();
        if (! result.has_value())
            LogManager::info ("ComponentIntegrator: ERROR " + what + ": the library could not be read");
        return result;
    }
    catch (const std::exception& e)
    {
        LogManager::info ("ComponentIntegrator: ERROR " + what + ": " + juce::String (e.what()));
        return std::nullopt;
    }
}

// A read never outwaits the edits queued before it by more than this: one part of the
// work that holds the library, at most.
constexpr int queuedEditsWaitMs = 10000;

std::optional<CompactFileList> readGlobalFileList (SqliteDatabase& database)
{
    // Edits queued while background work held the library are shown already; a read made
    // before they are written would give their rows the old values back. One queued after
    // this point changes the list, and the read is made again.
    if (database.getEditQueue().hasWaiting() && ! database.getEditQueue().waitUntilWritten (queuedEditsWaitMs))
        LogManager::info ("ComponentIntegrator: the library is read while edits still wait to be written");
    LogManager::info ("ComponentIntegrator: Reloading global file list per-folder");
    auto list = readOrLog ("reloading global file list", [&] { return GlobalFileList::load (database); });
    // Indexed where it is read (a worker, mostly): the first edit by path need not do it.
    if (list.has_value())
        list->indexPaths();
    return list;
}

/** A folder's rows read on their own, for the time before the whole list is there. */
std::optional<juce::Array<MidiFileInfo>> readFolderRows (SqliteDatabase& database, const juce::String& folderPath)
{
    return readOrLog ("reading the rows of " + folderPath, [&] { return GlobalFileList::loadBelow (database, folderPath); });
}

std::optional<juce::Array<MidiFileInfo>> readFirstRows (SqliteDatabase& database, const juce::String& folderPath, int sortColumnId, bool sortForwards, int count)
{
    // No similarity scores: a folder chosen at start-up shows no similar list.
    const FileIndexSorter sorter (sortColumnId, sortForwards, nullptr);
    GlobalFileList::RowOrder order;
    order.compare = [sorter] (const MidiFileInfo& a, const MidiFileInfo& b) { return sorter.compareInOrder (a, b); };
    order.byNameAndIdOnly = sorter.comparesOnlyNameAndId();
    return readOrLog ("reading the first rows of " + folderPath, [&] { return GlobalFileList::loadFirstBelow (database, folderPath, order, count); });
}

/** True when a folder's own rows would be the whole library: reading them beside the
    whole list would read every record twice at once, and the list would still come first. */
bool holdsEveryWatchedFolder (SqliteDatabase& database, const juce::String& folderPath)
{
    const auto folders = database.getAllWatchedFolders();
    return ! folders.empty() && std::all_of (folders.begin(), folders.end(), [&] (const WatchedFolder& folder) { return GlobalFileList::isAtOrBelow (folder.folderPath, folderPath); });
}

juce::Array<MidiFileInfo> entriesFor (const std::vector<MidiFileRecord>& records)
{
    juce::Array<MidiFileInfo> out;
    out.ensureStorageAllocated ((int) records.size());
    for (const auto& record : records)
        out.add (GlobalFileList::entryFromRecord (record));
    return out;
}

/** What the right panel shows of a file's analysis. A file saved again keeps its time
    through its new analysis: a folder check stores the time before the file is read. */
bool sameAnalysis (const MidiFileInfo& a, const MidiFileInfo& b)
{
    return a.lastModified == b.lastModified && a.fileSize == b.fileSize && a.key == b.key && a.duration == b.duration && a.tempo == b.tempo && a.noteCount == b.noteCount && a.trackCount == b.trackCount && a.instruments == b.instruments && a.timeSignature == b.timeSignature && a.tracksRead == b.tracksRead && a.tracksDeclared == b.tracksDeclared;
}
// Another library file opened under the window holds its own ratings and notes.
bool sameUserFields (const MidiFileInfo& a, const MidiFileInfo& b)
{
    return a.rating == b.rating && a.description == b.description && a.octaveOffset == b.octaveOffset;
}
} // namespace

//==============================================================================
// The global file list

void ComponentIntegrator::reloadGlobalFileList()
{
    if (database == nullptr)
        return;

    ++globalFileListGeneration;
    const bool folderWaits = std::exchange (globalFileListLoading, false);
    const auto start = nowMsHiRes();
    const bool installed = installGlobalFileList (readGlobalFileList (*database), start);
    if (folderWaits)
        finishFolderThatWaitedForTheList (installed);
}

std::function<void()> ComponentIntegrator::onListReadStarts;

void ComponentIntegrator::reloadGlobalFileListInBackground()
{
    if (database == nullptr)
        return;

    const int generation = ++globalFileListGeneration;
    const auto changesAtRead = globalFileList.changeCount();
    globalFileListLoading = true;
    const auto start = nowMsHiRes();

    launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, db = database, generation, changesAtRead, start, waiting = waitingFolder] {
        if (flag->load())
            return;
        if (onListReadStarts)
            onListReadStarts();

        // Shared, because the message thread's call must be copyable; only it touches the list.
        auto loaded = std::make_shared<std::optional<CompactFileList>> (readGlobalFileList (*db));
        std::shared_ptr<FolderCut> cut;
        if (loaded->has_value())
        {
            const std::scoped_lock lock (waiting->lock);
            if (waiting->path.isNotEmpty())
            {
                cut = std::make_shared<FolderCut>();
                cut->path = waiting->path;
            }
        }
        if (cut != nullptr)
            cut->rows = (*loaded)->entriesBelow (cut->path);
        juce::MessageManager::callAsync ([weak, flag, loaded, generation, changesAtRead, start, cut] {
            if (! flag->load() && weak != nullptr)
                weak->landBackgroundFileList (generation, changesAtRead, std::move (*loaded), start, cut);
        });
    });
}

void ComponentIntegrator::landBackgroundFileList (int generation, uint64_t changesAtRead, std::optional<CompactFileList> loaded, double startMs, std::shared_ptr<FolderCut> cut)
{
    setWaitingFolder ({});

    if (generation != globalFileListGeneration)
    {
        LogManager::info ("ComponentIntegrator: a later reload replaced the global file list read in the background");
    }
    else if (loaded.has_value() && globalFileList.changeCount() != changesAtRead)
    {
        // An edit met the list while the library was read (a rating on a row the folder
        // read showed): the read may have missed it, the library has it by now.
        LogManager::info ("ComponentIntegrator: the file list changed while the library was read - reading it again");
        reloadGlobalFileListInBackground();
        return;
    }
    else
    {
        globalFileListLoading = false;
        finishFolderThatWaitedForTheList (installGlobalFileList (std::move (loaded), startMs), cut.get());
    }

    if (onFileCountChanged)
        onFileCountChanged (globalFileList.size());

    // The galaxy's own reads wait until the first read of the library has finished.
    if (std::exchange (galaxyCheckWaitsForFileList, false))
        checkGalaxyVectors();

    // Rows from before the content hash learn it behind the drawn table, so that a file
    // renamed later is still known by its bytes.
    if (database != nullptr && ! std::exchange (contentHashesAsked, true))
        launchJob ([db = database, stopping = shutdownFlag] {
            if (const int hashed = ContentHashBackfill::run (*db, *stopping); hashed > 0)
            {
                LogManager::info ("ComponentIntegrator: " + juce::String (hashed) + " files learnt their content hash");
                if (! stopping->load())
                    HeldAnalysis::of (*db).holdAnalysis();
            }
        });
}

void ComponentIntegrator::followMovedFiles()
{
    // A file that came back at another path got its fields from the library, and a new
    // byte twin of a file that is away got a copy of them; the loop region, kept by path
    // beside the library, goes or is copied with them.
    for (const auto& [from, to] : database->takeUserFieldCopies())
    {
        LogManager::info ("ComponentIntegrator: " + to + " got a copy of the fields of " + from + ", which is away: its loop region is copied");
        if (rightPanel != nullptr)
            rightPanel->getLoopRegions().getStore().copyRegion (from, to);
    }
    for (const auto& [from, to] : database->takeUserFieldMoves())
    {
        LogManager::info ("ComponentIntegrator: " + from + " came back as " + to + ": its loop region follows");
        if (rightPanel != nullptr)
            rightPanel->getLoopRegions().getStore().moveRegion (from, to);
    }
}

bool ComponentIntegrator::installGlobalFileList (std::optional<CompactFileList> loaded, double startMs)
{
    if (! loaded.has_value())
        return false;

    const auto changedOnDisk = onFilesChangedOnDisk ? loaded->idsChangedSince (globalFileList) : std::vector<int32_t>();
    globalFileList = std::move (*loaded);
    globalFileListRead = true;
    LogManager::info ("ComponentIntegrator: Global file list reloaded - " + juce::String (globalFileList.size()) + " files in " + juce::String ((nowMsHiRes() - startMs) / 1000.0, 2) + "s");

    FirstPaintReport::step ("whole list installed");
    database->checkpointWAL();
    followMovedFiles();
    holdAnalysisInBackground();

    collectionCache.clear();
    keptCollectionOrders.clear();
    ++collectionCacheGeneration;
    collectionScanIndex = 0;
    collectionScanPending = true;
    invalidateSimilarityIndex();

    collectionsFollowTheList();
    giveBackFreedMemory(); // the list before, and the read's scratch

    if (! changedOnDisk.empty())
    {
        LogManager::info ("ComponentIntegrator: " + juce::String ((int) changedOnDisk.size()) + " files changed on disk since the last reload");
        onFilesChangedOnDisk (std::vector<int> (changedOnDisk.begin(), changedOnDisk.end()));
    }
    return true;
}

void ComponentIntegrator::holdAnalysisInBackground()
{
    if (database != nullptr)
        launchJob ([db = database, stopping = shutdownFlag] {
            if (! stopping->load() && HeldAnalysis::of (*db).holdAnalysis())
                LogManager::debug ("ComponentIntegrator: the analysis of " + juce::String (HeldAnalysis::of (*db).getHeldAnalysisFileCount()) + " files is held");
        });
}

void ComponentIntegrator::collectionsFollowTheList()
{
    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->followFileList (&globalFileList);
}

std::shared_ptr<const CompactFileList> ComponentIntegrator::listForWorkers()
{
    const std::pair at (globalFileList.layout(), globalFileList.changeCount());
    if (auto held = workersList.lock(); held != nullptr && workersListAt == at)
        return held;
    // Without the path index, which no worker reads: at a million rows it is megabytes.
    auto copy = std::make_shared<const CompactFileList> (globalFileList.withoutPathIndex());
    workersList = copy;
    workersListAt = at;
    return copy;
}

void ComponentIntegrator::giveBackFreedMemory (size_t minimumFree)
{
    if (memoryGiveBacksAsked.fetch_add (1) > 0)
        return; // the one running gives back once more
    // The integrator waits for its jobs before it goes: the job may read the count.
    launchJob ([asked = &memoryGiveBacksAsked, minimumFree] {
        for (int seen = asked->load(); seen > 0; seen = asked->fetch_sub (seen) - seen)
            MemoryRelease::giveBackFreePages (minimumFree);
    });
}

void ComponentIntegrator::setWaitingFolder (const juce::String& path)
{
    const std::scoped_lock lock (waitingFolder->lock);
    waitingFolder->path = path;
}

void ComponentIntegrator::finishFolderThatWaitedForTheList (bool listInstalled, FolderCut* cut)
{
    const bool firstRowsOnly = std::exchange (firstRowsShownFor, {}) == currentFolder.getFullPathName() && currentCollectionName.isEmpty() && ! multiCollectionMode;
    if (! listInstalled)
    {
        // First rows alone would pass for the whole folder.
        if (firstRowsOnly)
        {
            currentFolderFiles = makeSharedFileList();
            currentFilesReplaced();
            if (centerPanel != nullptr)
                centerPanel->updateFileList (currentFolderFiles);
        }
        if (centerPanel != nullptr)
            centerPanel->setLoadingState (false);
        return;
    }

    // A folder chosen before the list was there shows "Loading..." and no rows, or its first rows.
    if (! currentFolder.isDirectory() || currentCollectionName.isNotEmpty() || multiCollectionMode || (! firstRowsOnly && ! currentFolderFiles->isEmpty()))
        return;

    const auto selectedPaths = firstRowsOnly && resultsTable != nullptr ? resultsTable->getSelectedPaths() : juce::StringArray();
    if (cut != nullptr && cut->path == currentFolder.getFullPathName())
        currentFolderFiles = makeSharedFileList (std::move (cut->rows));
    else
        currentFolderFiles = makeSharedFileList (globalFileList.entriesBelow (currentFolder.getFullPathName()));
    currentFilesReplaced();
    if (firstRowsOnly && centerPanel != nullptr)
    {
        // The scope stays, and with it a search typed meanwhile and a row the user
        // selected among the first ones.
        centerPanel->updateFileList (currentFolderFiles);
        if (currentSearchQuery.isNotEmpty())
            filterFilesWithSearch (currentSearchQuery);
        rebuildScopeFromCurrentFiles();
        finishPendingReveal();
        if (resultsTable != nullptr && ! selectedPaths.isEmpty())
            resultsTable->reselectPaths (selectedPaths);
        FirstPaintReport::step ("whole folder shown");
        return;
    }
    showCurrentFolderFiles (currentFolder);
}

void ComponentIntegrator::readFolderRowsInBackground (const juce::String& path, bool firstRowsOnly)
{
    auto read = std::make_shared<FolderRowsRead>();
    read->path = path;
    read->changesAtRead = globalFileList.changeCount();
    read->firstRowsOnly = firstRowsOnly && resultsTable != nullptr;
    if (resultsTable != nullptr)
    {
        read->sortColumnId = resultsTable->getSortColumnId();
        read->sortForwards = resultsTable->isSortedForwards();
    }
    folderRowsRead = read;

    launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, db = database, read, count = firstRowsCount] {
        if (flag->load())
            return;

        auto rows = read->firstRowsOnly ? readFirstRows (*db, read->path, read->sortColumnId, read->sortForwards, count) : readFolderRows (*db, read->path);
        {
            const std::scoped_lock lock (read->lock);
            read->rows = std::move (rows);
            read->finished = true;
        }
        juce::MessageManager::callAsync ([weak, flag, read] {
            if (! flag->load() && weak != nullptr)
                weak->landFolderRowsRead (read);
        });
    });
}

bool ComponentIntegrator::canShowFirstRows() const
{
    return centerPanel != nullptr && resultsTable != nullptr && currentSearchQuery.isEmpty() && ! centerPanel->isQueryDisplayOnly() && ! centerPanel->getColumnFilterState().hasActiveFilters();
}

void ComponentIntegrator::landFolderRowsIfRead()
{
    if (folderRowsRead != nullptr)
        landFolderRowsRead (folderRowsRead);
}

void ComponentIntegrator::landFolderRowsRead (std::shared_ptr<FolderRowsRead> read)
{
    std::optional<juce::Array<MidiFileInfo>> rows;
    {
        const std::scoped_lock lock (read->lock);
        if (! read->finished || std::exchange (read->landed, true))
            return;
        rows = std::move (read->rows);
        read->rows.reset();
    }
    if (folderRowsRead == read)
        folderRowsRead.reset();
    if (read->firstRowsOnly)
        landFirstRows (*read, std::move (rows));
    else
        landFolderRows (read->path, read->changesAtRead, std::move (rows));
}

bool ComponentIntegrator::folderWaitsForRows (const juce::String& path, uint64_t changesAtRead) const
{
    // The whole list, another choice or an edit may have come first, and then rows read
    // before it are not the latest.
    return currentFolder.getFullPathName() == path && currentCollectionName.isEmpty() && ! multiCollectionMode && currentFolderFiles->isEmpty() && globalFileList.isEmpty() && globalFileList.changeCount() == changesAtRead;
}

void ComponentIntegrator::landFolderRows (const juce::String& path, uint64_t changesAtRead, std::optional<juce::Array<MidiFileInfo>> rows)
{
    if (! rows.has_value() || ! folderWaitsForRows (path, changesAtRead))
        return;

    currentFolderFiles = makeSharedFileList (std::move (*rows));
    currentFilesReplaced();
    showCurrentFolderFiles (currentFolder);
    layoutSaveSuppressed = false;
    FirstPaintReport::step ("folder rows shown");
}

void ComponentIntegrator::landFirstRows (const FolderRowsRead& read, std::optional<juce::Array<MidiFileInfo>> rows)
{
    // Only while the list is on its way (a failed read replaces nothing), and while the
    // table still shows rows as read, in the order they were read in.
    if (! rows.has_value() || rows->isEmpty() || ! globalFileListLoading || ! folderWaitsForRows (read.path, read.changesAtRead) || ! canShowFirstRows() || resultsTable->getSortColumnId() != read.sortColumnId || resultsTable->isSortedForwards() != read.sortForwards)
        return;

    currentFolderFiles = makeSharedFileList (std::move (*rows));
    currentFilesReplaced();
    firstRowsShownFor = read.path;
    centerPanel->showFolderContents (currentFolder);
    centerPanel->showFirstRows (currentFolderFiles);
    layoutSaveSuppressed = false;
    FirstPaintReport::step ("first rows shown");
}

void ComponentIntegrator::refreshFromLibrary()
{
    if (database == nullptr)
        return;

    const auto before = viewBeforeRefresh();
    reloadGlobalFileList();
    viewFollowsRefreshedList (before);
}

void ComponentIntegrator::refreshFromLibraryInBackground()
{
    if (database == nullptr)
        return;

    const int generation = ++globalFileListGeneration;
    const auto changesAtRead = globalFileList.changeCount();
    const auto start = nowMsHiRes();
    launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, db = database, generation, changesAtRead, start] {
        if (flag->load())
            return;
        if (onListReadStarts)
            onListReadStarts();
        auto loaded = std::make_shared<std::optional<CompactFileList>> (readGlobalFileList (*db));
        juce::MessageManager::callAsync ([weak, flag, loaded, generation, changesAtRead, start] {
            if (! flag->load() && weak != nullptr)
                weak->landRefreshedList (generation, changesAtRead, std::move (*loaded), start);
        });
    });
}

void ComponentIntegrator::landRefreshedList (int generation, uint64_t changesAtRead, std::optional<CompactFileList> loaded, double startMs)
{
    // Another reload may have installed a list read before the change this refresh
    // follows, or a new edit met the list: the view needs a read from now on.
    if (generation != globalFileListGeneration || (loaded.has_value() && globalFileList.changeCount() != changesAtRead))
    {
        LogManager::info ("ComponentIntegrator: the list changed while the library was read for a refresh - reading it again");
        refreshFromLibraryInBackground();
        return;
    }

    const auto before = viewBeforeRefresh();
    const bool folderWaits = std::exchange (globalFileListLoading, false);
    const bool installed = installGlobalFileList (std::move (loaded), startMs);
    if (folderWaits)
        finishFolderThatWaitedForTheList (installed);
    viewFollowsRefreshedList (before);
}

ComponentIntegrator::ViewBeforeRefresh ComponentIntegrator::viewBeforeRefresh() const
{
    ViewBeforeRefresh before;
    before.selectedPaths = resultsTable != nullptr ? resultsTable->getSelectedPaths() : juce::StringArray();
    before.panelPath = rightPanel != nullptr && rightPanel->currentFileInfo != nullptr ? juce::String (rightPanel->currentFileInfo->filePath) : juce::String();
    before.panelFileWasListed = before.panelPath.isNotEmpty() && globalFileList.indexOfPath (before.panelPath) >= 0;
    before.panelFileWasInTable = panelFileInTable();
    return before;
}

void ComponentIntegrator::viewFollowsRefreshedList (const ViewBeforeRefresh& before)
{
    if (leftPanel != nullptr)
        leftPanel->rebuildFolderTree();
    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->rebuildDynamicCollections();
    updateSmartCollectionCounts();

    reshowCurrentView();

    if (resultsTable != nullptr && ! before.selectedPaths.isEmpty())
        resultsTable->reselectPaths (before.selectedPaths);
    followTableInPanel (before.panelFileWasInTable);

    // A file the library no longer holds is no longer described as one of its files; one
    // whose analysis changed (edited on disk, scanned again) is described as it is now.
    const auto& panelPath = before.panelPath;
    if (const auto at = panelPath.isNotEmpty() ? globalFileList.indexOfPath (panelPath) : -1; before.panelFileWasListed && at < 0)
        rightPanel->clearSelection();
    else if (at >= 0 && rightPanel->currentFileInfo != nullptr && (! sameAnalysis (globalFileList[at], *rightPanel->currentFileInfo) || ! sameUserFields (globalFileList[at], *rightPanel->currentFileInfo)))
        onFileSelected (globalFileList[at], -1);

    if (onFileCountChanged)
        onFileCountChanged (globalFileList.size());
}

void ComponentIntegrator::reshowCurrentView()
{
    if (multiCollectionMode && ! selectedCollections.empty())
    {
        applyMultipleCollectionFilters (selectedCollections);
        return;
    }

    if (currentCollectionName.isNotEmpty())
    {
        refreshCollection (currentCollectionName);
        return;
    }

    if (currentFolder == juce::File())
        return;

    currentFolderFiles = makeSharedFileList (globalFileList.entriesBelow (currentFolder.getFullPathName()));
    currentFilesReplaced();

    // A similar-files or random set shown over the folder stays until the folder is chosen.
    if (centerPanel != nullptr && ! centerPanel->isQueryDisplayOnly())
        showScopeRows();

    rebuildScopeFromCurrentFiles();
}

bool ComponentIntegrator::globalViewOn() const
{
    return centerPanel != nullptr && centerPanel->globalSearchToggle != nullptr && centerPanel->globalSearchToggle->getToggleState();
}

void ComponentIntegrator::showScopeRows()
{
    if (centerPanel == nullptr)
        return;

    // A list shown over the scope (similar files, a random set) left its query in the
    // box without telling: the scope's rows are narrowed by what the box holds now.
    if (! centerPanel->isQueryDisplayOnly())
        currentSearchQuery = centerPanel->getSearchQuery();

    if (globalViewOn())
    {
        filterFilesWithSearch (currentSearchQuery);
        return;
    }

    centerPanel->updateFileList (currentFolderFiles);
    if (currentSearchQuery.isNotEmpty())
        filterFilesWithSearch (currentSearchQuery);
}

bool ComponentIntegrator::panelFileInTable() const
{
    return rightPanel != nullptr && resultsTable != nullptr && rightPanel->hasSelectedFile && rightPanel->currentFileInfo != nullptr && resultsTable->showsPath (rightPanel->currentFileInfo->filePath);
}

void ComponentIntegrator::followTableInPanel (bool panelFileWasInTable)
{
    if (panelFileWasInTable && ! panelFileInTable())
        rightPanel->clearSelection();
}

void ComponentIntegrator::addFilesToGlobalList (const juce::Array<MidiFileInfo>& files)
{
    auto work = [weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, files] {
        if (flag->load() || weak == nullptr)
            return;

        auto& self = *weak;
        GlobalFileList::appendNew (self.globalFileList, files);
        self.collectionsFollowTheList();

        if (self.onFileCountChanged)
            self.onFileCountChanged (self.globalFileList.size());
    };

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && juce::MessageManager::getInstance()->isThisTheMessageThread())
        work();
    else
        juce::MessageManager::callAsync (std::move (work));
}

void ComponentIntegrator::refreshFromWatchedFolders()
{
    const auto folders = database != nullptr ? database->getEnabledWatchedFolders() : std::vector<WatchedFolder>();

    if (! folders.empty())
    {
        if (leftPanel != nullptr)
            leftPanel->rebuildFolderTree();
    }
    else if (centerPanel != nullptr)
    {
        centerPanel->clearResults();
    }
}

void ComponentIntegrator::updatePlaybackTrackingAndRefresh (const juce::String& path)
{
    if (database == nullptr)
        return;

    const auto record = database->getFileByPath (path);
    if (record == nullptr)
        return;

    auto played = GlobalFileList::entryFromRecord (*record);
    unsavedEdits.applyTo (played);
    LogManager::info ("PlaybackTracking: " + record->fileName + " lastPlayed=" + juce::String (played.lastPlayed) + " playCount=" + juce::String (played.playCount));

    globalFileList.editPath (path, [&] (MidiFileInfo& entry) {
        entry.lastPlayed = played.lastPlayed;
        entry.playCount = played.playCount;
        return true;
    });

    collectionCache.erase ("Recent");

    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
    {
        collectionsFollowTheList();
        leftPanel->smartCollections->recountCollection ("Recent");
    }
}

void ComponentIntegrator::updateCenterPanelWithFiles (const juce::Array<MidiFileInfo>& files)
{
    currentFolderFiles = makeSharedFileList (files);
    currentFilesReplaced();
    showScopeRows();
    layoutSaveSuppressed = false;

    if (onFileCountChanged)
        onFileCountChanged (globalFileList.size());
}

//==============================================================================
// Folder selection

void ComponentIntegrator::setLastSelectedFolder (const juce::String& path)
{
    if (configManager == nullptr)
        return;

    configManager->getConfiguration().lastSelectedFolder = path;
    configSavePending = true;

    if (configSaveTimer == nullptr)
    {
        configSaveTimer = std::make_unique<ConfigSaveTimer> (*configManager, 5000);
        configSaveTimer->onSaved = [this] (bool) { configSavePending = false; };
    }

    configSaveTimer->schedule();
}

void ComponentIntegrator::showCurrentFolderFiles (const juce::File& folder)
{
    // The scope first: changing it empties the rows the panel shows.
    if (centerPanel != nullptr)
        centerPanel->showFolderContents (folder);
    showScopeRows();

    rebuildScopeFromCurrentFiles();
    finishPendingReveal();
}

void ComponentIntegrator::rebuildScopeFromCurrentFiles (bool scoped)
{
    scopeFileIds.clear();
    if (scoped)
        for (const auto& entry : *currentFolderFiles)
            scopeFileIds.insert (entry.id);
    scopeFileIdsValid = scoped;

    if (centerPanel != nullptr && centerPanel->isGalaxyViewActive())
        syncGalaxyScopeUi();
}

void ComponentIntegrator::watchGenerationsRoot()
{
    const auto root = GenerationsManager().getGenerationsRoot();
    WatchedFolderStore store (database);
    if (database == nullptr || store.isRoot (root) || store.add (root) != WatchedFolderStore::AddResult::added)
        return;
    LogManager::info ("Created Tessaro-Generations watched folder");
    if (leftPanel != nullptr)
        leftPanel->rebuildFolderTree();
}

void ComponentIntegrator::onFolderSelected (const juce::File& folder)
{
    const auto start = nowMsHiRes();
    const auto path = folder.getFullPathName();

    // A similar-files or random set shown over the folder is left by clicking the folder.
    const bool showsOtherSet = centerPanel != nullptr && centerPanel->isQueryDisplayOnly();

    if (path.equalsIgnoreCase (currentFolder.getFullPathName()) && ! currentFolderFiles->isEmpty() && ! showsOtherSet)
    {
        LogManager::debug ("Folder already selected: " + folder.getFileName());
        return;
    }

    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->deselectAllRows();

    multiCollectionMode = false;
    selectedCollections.clear();
    currentFolder = folder;
    currentCollectionName = {};
    setLastSelectedFolder (path);

    if (rightPanel != nullptr)
        rightPanel->clearSelection();

    if (database != nullptr && database->hasFilesInFolder (path))
    {
        currentFolderFiles = makeSharedFileList();
        currentFilesReplaced();

        if (globalFileList.isEmpty())
        {
            if (centerPanel != nullptr)
                centerPanel->setLoadingState (true);
            scopeFileIds.clear();
            scopeFileIdsValid = true;
            // While the whole list is read, the folder's own rows are read beside it and
            // show first; counting now would show zeros, the list starts the counting.
            if (globalFileListLoading && ! holdsEveryWatchedFolder (*database, path))
                readFolderRowsInBackground (path);
            else
            {
                if (globalFileListLoading)
                    setWaitingFolder (path);
                if (globalFileListLoading && canShowFirstRows())
                    readFolderRowsInBackground (path, true);
                updateSmartCollectionCounts();
            }
            return;
        }

        currentFolderFiles = makeSharedFileList (globalFileList.entriesBelow (path));
        currentFilesReplaced(); // refilled in the same storage
        currentRowsByPath.indexInBackground (*currentFolderFiles);
        LogManager::debug ("Folder select: " + folder.getFileName() + " db=Y global=" + juce::String (globalFileList.size()) + " matched=" + juce::String (currentFolderFiles->size()));

        showCurrentFolderFiles (folder);

        {
            const juce::ScopedLock sl (folderStateLock);
            largeFolderFlags[path] = currentFolderFiles->size() > 1000;
        }

        layoutSaveSuppressed = false;

        const auto took = nowMsHiRes() - start;
        if (took > 100.0)
            LogManager::debug ("Folder: " + folder.getFileName() + " (" + juce::String (currentFolderFiles->size()) + " files, " + juce::String (took) + "ms)");
        return;
    }

    bool justScanned = false;
    {
        const juce::ScopedLock sl (folderStateLock);
        const auto it = recentScanStarts.find (path);
        justScanned = it != recentScanStarts.end() && nowMsHiRes() - it->second < 2000.0;
    }

    if (justScanned)
    {
        if (globalFileList.isEmpty())
            updateSmartCollectionCounts();

        currentFolderFiles = makeSharedFileList (globalFileList.entriesBelow (path));
        currentFilesReplaced(); // refilled in the same storage
        currentRowsByPath.indexInBackground (*currentFolderFiles);
        showCurrentFolderFiles (folder);
        return;
    }

    if (database != nullptr)
    {
        if (const auto watched = database->getWatchedFolderByPath (path))
        {
            LogManager::info ("ComponentIntegrator: Watched folder found in database, lastScan=" + juce::String (watched->lastScan));
            if (watched->lastScan == 0)
            {
                LogManager::info ("ComponentIntegrator: This is a new watched folder - triggering scan");
                performSynchronousScan (folder);
                return;
            }
        }
        else
        {
            LogManager::info ("ComponentIntegrator: No watched folder found in database for path: " + path);
        }
    }

    // Kept variations the library has not seen yet (kept while it was closed) are read now.
    if (path.contains (GenerationsManager::rootFolderName) && hasMidiFiles (folder))
    {
        watchGenerationsRoot();
        performSynchronousScan (folder);
        return;
    }

    LogManager::info ("ComponentIntegrator: Regular folder navigation - no automatic scan");
    currentFolderFiles = makeSharedFileList();
    currentFilesReplaced();

    if (centerPanel != nullptr)
    {
        centerPanel->updateResultsLabel();
        centerPanel->updateFileList (currentFolderFiles);
    }

    layoutSaveSuppressed = false;
}

//==============================================================================
// Search

void ComponentIntegrator::onSearchQueryChanged (const juce::String& query)
{
    currentSearchQuery = query;
    filterFilesWithSearch (query);

    if (centerPanel != nullptr && centerPanel->isGalaxyViewActive() && galaxyRenderer != nullptr)
    {
        if (query.isEmpty())
            galaxyRenderer->clearDimming();
        else if (database != nullptr && searchEngine != nullptr)
        {
            std::set<int> matches;
            for (const auto& record : searchEngine->search (query, SearchContext()))
                matches.insert (record.id);
            galaxyRenderer->searchMatchIds = std::move (matches);
            galaxyRenderer->searchFilterActive = true;
            galaxyRenderer->recomputePointVisibility();
        }
    }
}

void ComponentIntegrator::filterFilesWithSearch (const juce::String& query)
{
    if (searchFilterBusy)
    {
        LogManager::info ("Search: Skipping '" + query + "' - search already in progress");
        return;
    }

    const juce::ScopedValueSetter<bool> busy (searchFilterBusy, true);

    if (centerPanel == nullptr)
        return;

    // One letter narrows nothing: the scope's rows stay, the whole library's under "Global".
    const auto length = query.length();
    const bool global = globalViewOn();
    if (length == 1 && ! global)
    {
        // A first letter over the scope's rows leaves them as they are: installing a large
        // list again would stop the window for the whole list.
        if (currentFolderFiles->isEmpty())
            return;
        if (centerPanel->showsWholeList (*currentFolderFiles))
            centerPanel->updateResultsLabel();
        else
            centerPanel->updateFileList (currentFolderFiles);
        return;
    }

    const auto start = nowMsHiRes();
    const auto context = centerPanel->getCurrentSearchContext();
    const auto collection = multiCollectionMode ? juce::String() : currentCollectionName;

    if (query.isEmpty() || length == 1)
    {
        // While the library file is lost the window's own rows are the library (all of
        // them lie below "/").
        if (global && database != nullptr && libraryFile().isLibraryFileLost())
            centerPanel->updateFileList (makeSharedFileList (globalFileList.entriesBelow ("/")));
        else if (global && database != nullptr)
            centerPanel->updateFileList (makeSharedFileList (entriesFor (database->getAllFiles())));
        else
            centerPanel->updateFileList (currentFolderFiles);

        layoutSaveSuppressed = false;
        return;
    }

    const bool wantGlobal = global || collection == "All Files";
    const bool collectionScope = ! global && collection.isNotEmpty() && collection != "All Files";
    juce::Array<MidiFileInfo> results;
    juce::String scope;

    if (wantGlobal && searchEngine != nullptr)
    {
        SearchContext everywhere;
        everywhere.searchInPath = context.searchInPath;
        results = entriesFor (searchEngine->search (query, everywhere));
        scope = global ? "global" : "all files";
    }
    else if (collectionScope || multiCollectionMode)
    {
        if (currentFolderFiles->isEmpty())
        {
            LogManager::info ("Collection '" + currentCollectionName + "' has empty file list");
            return;
        }

        const auto lower = query.toLowerCase();
        for (const auto& file : *currentFolderFiles)
            if (length == 2 ? matchesShortRule (file, lower) : matchesLongRule (file, lower))
                results.add (file);
        scope = "collection";
    }
    else
    {
        if (context.type == SearchContext::Folder && searchEngine != nullptr)
            results = entriesFor (searchEngine->search (query, context));
        else if (! currentFolderFiles->isEmpty())
        {
            const auto lower = query.toLowerCase();
            for (const auto& file : *currentFolderFiles)
                if (matchesLongRule (file, lower))
                    results.add (file);
        }
        else
            return;

        scope = "folder";
    }

    centerPanel->setSearchResults (results);
    layoutSaveSuppressed = false;
    LogManager::info ("Search '" + query + "': " + juce::String (results.size()) + " results, " + juce::String (nowMsHiRes() - start) + "ms (" + scope + ")");
}

//==============================================================================
// Collections

void ComponentIntegrator::onSmartCollectionSelected (const juce::String& name)
{
    multiCollectionMode = false;
    selectedCollections.clear();
    currentFolder = juce::File();
    currentCollectionName = name;

    if (centerPanel != nullptr)
    {
        centerPanel->showSmartCollection (name);
        centerPanel->setLoadingState (true);
    }

    if (rightPanel != nullptr)
        rightPanel->clearSelection();

    {
        const juce::ScopedValueSetter<bool> chosen (collectionChosen, true);
        applySmartCollectionFilter (name);
    }

    // "All Files" is the whole library: no scope at all.
    rebuildScopeFromCurrentFiles (name != "All Files");
}

void ComponentIntegrator::collectionSelected (const juce::String& name)
{
    auto* list = leftPanel != nullptr ? leftPanel->smartCollections.get() : nullptr;
    const auto names = list != nullptr ? list->selectedCollectionNames : std::set<juce::String>();

    if (list == nullptr || names.size() < 2 || ! list->multiSelectActive)
    {
        onSmartCollectionSelected (names.size() == 1 ? *names.begin() : name);
        return;
    }

    multiCollectionMode = true;
    selectedCollections = names;
    currentFolder = juce::File();
    juce::StringArray joined;
    for (const auto& n : names)
        joined.add (n);
    currentCollectionName = joined.joinIntoString (" AND ");

    if (centerPanel != nullptr)
    {
        centerPanel->showSmartCollection (currentCollectionName);
        centerPanel->setLoadingState (true);
    }

    if (rightPanel != nullptr)
        rightPanel->clearSelection();

    applyMultipleCollectionFilters (selectedCollections);
    rebuildScopeFromCurrentFiles();
}

void ComponentIntegrator::collectionDoubleClicked (const juce::String& name)
{
    if (name.isNotEmpty())
        refreshCollection (name);
}

ComponentIntegrator::CollectionInputs ComponentIntegrator::gatherCollectionInputs() const
{
    CollectionInputs inputs;

    inputs.drumFolders = drumFolders();

    if (flexibleCollections != nullptr)
        inputs.flexible = flexibleCollections->getAllCollections();

    if (genreManager != nullptr)
        inputs.genreNames = genreManager->getGenreNames();

    return inputs;
}

juce::Array<MidiFileInfo> ComponentIntegrator::filterFilesForCollection (const juce::String& name, const CompactFileList& files) const
{
    const auto inputs = gatherCollectionInputs();
    return ::filterFilesForCollection (files, name, inputs.drumFolders, inputs.flexible, inputs.genreNames);
}

std::vector<MidiFileRecord> ComponentIntegrator::heldRows() const
{
    std::vector<MidiFileRecord> rows;
    rows.reserve ((size_t) globalFileList.size());
    for (int i = 0; i < globalFileList.size(); ++i)
        rows.push_back (GlobalFileList::recordFromEntry (globalFileList[i]));
    return rows;
}

std::vector<juce::String> ComponentIntegrator::drumFolders() const
{
    if (database == nullptr)
        return {};
    if (libraryFile().isLibraryFileLost())
        return heldDrumFolders;
    // While background work holds the library the marks last read stand in: a count
    // after an edit never waits for that work.
    if (heldDrumFoldersRead && database->isHeldByOtherWork())
        return heldDrumFolders;

    // A read that failed says nothing of the marks: the last ones stay.
    const auto folders = database->readAllWatchedFolders();
    if (! folders.has_value())
        return heldDrumFolders;
    std::vector<juce::String> paths;
    for (const auto& folder : *folders)
        if (folder.isDrum)
            paths.push_back (folder.folderPath);
    for (const auto& path : database->getAllDrumSubfolderPaths())
        paths.push_back (path);
    heldDrumFolders = paths;
    heldDrumFoldersRead = true;
    return paths;
}

const std::vector<int>* ComponentIntegrator::cachedCollectionRows (const juce::String& name)
{
    const auto cached = collectionCache.find (name);
    if (cached == collectionCache.end())
        return nullptr;
    // Rows removed since would make the places lead to other files.
    if (cached->second.layout != globalFileList.layout())
    {
        collectionCache.erase (cached);
        return nullptr;
    }
    return &cached->second.rows;
}

const std::vector<int>& ComponentIntegrator::cacheCollectionRows (const juce::String& name)
{
    const auto inputs = gatherCollectionInputs();
    ++collectionListings;
    CachedCollection collection{::collectionRows (globalFileList, name, inputs.drumFolders, inputs.flexible, inputs.genreNames), globalFileList.layout()};
    return collectionCache.insert_or_assign (name, std::move (collection)).first->second.rows;
}

void ComponentIntegrator::applySmartCollectionFilter (const juce::String& name)
{
    const auto* rows = multiCollectionMode ? nullptr : cachedCollectionRows (name);
    if (rows == nullptr)
        rows = &cacheCollectionRows (name);
    else
        LogManager::info ("Using cached '" + name + "' (" + juce::String ((int) rows->size()) + " files)");
    bool longListLetGo = false;

    const auto& cut = currentFilesCut;
    if (! cut.valid || cut.name != name || cut.layout != globalFileList.layout() || cut.changes != globalFileList.changeCount() || cut.rows != *rows)
    {
        // A choice is heard twice (the collections list tells the panel and us): the list
        // asked by the first is still the one wanted.
        if (const auto& asked = collectionListAsked; asked != nullptr && asked->name == name && asked->layout == globalFileList.layout() && asked->changes == globalFileList.changeCount() && asked->rows == *rows)
            return;
        if (collectionChosen && (int) rows->size() >= backgroundCollectionFrom)
            return makeCollectionListInBackground (name, *rows);
        longListLetGo = currentFolderFiles->size() >= backgroundCollectionFrom;
        currentFolderFiles = makeSharedFileList (globalFileList.entriesAt (*rows));
        currentFilesReplaced();
        currentRowsByPath.indexInBackground (*currentFolderFiles);
        currentFilesCut = {name, *rows, globalFileList.layout(), globalFileList.changeCount(), true};
    }

    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->setCollectionCount (name, currentFolderFiles->size());

    if (centerPanel != nullptr)
        centerPanel->showSmartCollection (name);
    showScopeRows();

    layoutSaveSuppressed = false;
    if (longListLetGo)
        giveBackFreedMemory(); // the panel and the table hold it no more
}

void ComponentIntegrator::makeCollectionListInBackground (const juce::String& name, const std::vector<int>& rows)
{
    // The rows shown before are not the collection's: none show until its own land.
    currentFolderFiles = makeSharedFileList();
    currentFilesReplaced();
    auto asked = std::make_shared<CollectionListAsk> (CollectionListAsk{name, rows, globalFileList.layout(), globalFileList.changeCount()});
    asked->askedMs = nowMsHiRes();
    // Sorted where it is made, by the table's column (the similarity column's order is
    // never kept): the table shows it without a sort of its own.
    if (resultsTable != nullptr && resultsTable->getSortColumnId() > 0 && resultsTable->getSortColumnId() != 18)
    {
        asked->sortColumnId = resultsTable->getSortColumnId();
        asked->sortForwards = resultsTable->isSortedForwards();
        if (const auto kept = keptCollectionOrders.find (name); kept != keptCollectionOrders.end())
        {
            const auto& k = kept->second;
            if (k.layout == asked->layout && k.changes == asked->changes && k.sortColumnId == asked->sortColumnId && k.sortForwards == asked->sortForwards && k.rows == rows)
                asked->keptOrder = k.order;
        }
    }
    collectionListAsked = asked;
    ++collectionListsAsked;

    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->setCollectionCount (name, (int) rows.size());
    if (centerPanel != nullptr)
        centerPanel->showFirstRows (currentFolderFiles); // says it is loading

    // The worker reads a copy of the library list, as the message thread edits the list
    // meanwhile: the one the other workers read, while it is as the list is now.
    // Making a million entries took the window most of a second.
    auto library = listForWorkers();
    launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, library, asked] {
        if (flag->load())
            return;
        auto made = makeSharedFileList (library->entriesAt (asked->rows));
        std::vector<int> order;
        if (asked->keptOrder != nullptr)
        {
            order = *asked->keptOrder;
        }
        else if (asked->sortColumnId > 0 && ! flag->load())
        {
            // The list is this job's alone until it lands.
            juce::Array<int> indices;
            indices.ensureStorageAllocated (made->size());
            for (int i = 0; i < made->size(); ++i)
                indices.add (i);
            const FileIndexSorter sorter (asked->sortColumnId, asked->sortForwards, nullptr);
            const auto sorted = sorter.sortKeys (sorter.takeKeys (indices, [&made] (int i) { return &made->getReference (i); }));
            order.assign (sorted.begin(), sorted.end());
        }
        juce::MessageManager::callAsync ([weak, flag, asked, made = std::move (made), order = std::move (order)]() mutable {
            if (! flag->load() && weak != nullptr)
                weak->landCollectionList (asked, std::move (made), std::move (order));
        });
    });
}

void ComponentIntegrator::landCollectionList (const std::shared_ptr<CollectionListAsk>& asked, SharedFileList made, std::vector<int> order)
{
    if (asked != collectionListAsked)
        return; // another scope, or a later list, was chosen meanwhile
    collectionListAsked.reset();
    // An edit or a removal since the copy was taken: the list is made again from the
    // library list as it is now.
    if (asked->layout != globalFileList.layout() || asked->changes != globalFileList.changeCount())
    {
        const juce::ScopedValueSetter<bool> chosen (collectionChosen, true);
        return applySmartCollectionFilter (asked->name);
    }

    // Orders kept for a list as it was before are of no use now.
    for (auto kept = keptCollectionOrders.begin(); kept != keptCollectionOrders.end();)
        kept = kept->second.layout != asked->layout || kept->second.changes != asked->changes ? keptCollectionOrders.erase (kept) : std::next (kept);
    if (! order.empty() && asked->keptOrder == nullptr)
    {
        ++collectionListsSorted;
        keptCollectionOrders[asked->name] = {asked->rows, asked->layout, asked->changes, asked->sortColumnId, asked->sortForwards, std::make_shared<const std::vector<int>> (order)};
    }
    if (! order.empty() && resultsTable != nullptr)
        resultsTable->keepOrderOfNextList (made, asked->sortColumnId, asked->sortForwards, std::move (order));
    currentFolderFiles = std::move (made);
    currentFilesReplaced();
    currentRowsByPath.indexInBackground (*currentFolderFiles);
    currentFilesCut = {asked->name, asked->rows, asked->layout, asked->changes, true};
    showScopeRows();
    rebuildScopeFromCurrentFiles (asked->name != "All Files");
    layoutSaveSuppressed = false;
    giveBackFreedMemory(); // the list shown before it, and the worker's scratch
    LogManager::info ("Collection '" + asked->name + "' shown: " + juce::String ((int) asked->rows.size()) + " files, " + juce::String ((nowMsHiRes() - asked->askedMs) / 1000.0, 2) + " s after it was asked for");
}

void ComponentIntegrator::applyMultipleCollectionFilters (const std::set<juce::String>& names)
{
    // Several selected collections narrow each other: a file must be in all of them.
    std::vector<int> result;
    bool first = true;

    for (const auto& name : names)
    {
        const auto* rows = cachedCollectionRows (name);
        if (rows == nullptr)
            rows = &cacheCollectionRows (name);

        if (first)
        {
            result = *rows;
            first = false;
            continue;
        }

        std::vector<bool> inThis ((size_t) globalFileList.size(), false);
        for (const auto row : *rows)
            inThis[(size_t) row] = true;
        result.erase (std::remove_if (result.begin(), result.end(), [&] (int row) { return ! inThis[(size_t) row]; }), result.end());
    }

    updateCenterPanelWithFiles (globalFileList.entriesAt (result));
}

void ComponentIntegrator::refreshCollection (const juce::String& name)
{
    if (name.isEmpty())
        return;

    collectionCache.erase (name);
    applySmartCollectionFilter (name);
}

void ComponentIntegrator::collectionCountsPending()
{
    updateSmartCollectionCounts();
}

void ComponentIntegrator::updateSmartCollectionCounts()
{
    // Counted from a list still being read, every entry would show 0; the list's
    // arrival asks again.
    if (leftPanel == nullptr || leftPanel->smartCollections == nullptr || globalFileListLoading)
        return;

    auto* list = leftPanel->smartCollections.get();
    const auto names = list->getCollectionNames();
    auto inputs = gatherCollectionInputs();
    const int generation = ++loadGenerationCounter;
    loadGeneration = generation;

    // The integrator waits for its jobs before it goes: the job may read its count number.
    launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, latestCount = &loadGeneration, names, files = listForWorkers(),
                inputs = std::move (inputs), generation, cacheGeneration = collectionCacheGeneration.load(), ratingsAt = ratingEdits] {
        // Counted by place: the entries of a large collection are never built for a number.
        // The places are what a choice of the entry shows, so they are kept for it.
        std::vector<std::pair<juce::String, CachedCollection>> counted;
        for (const auto& name : names)
        {
            // A later count (another list, a rebuilt collections list) makes this one moot.
            if (flag->load() || latestCount->load() != generation)
                return;
            counted.emplace_back (name, CachedCollection{::collectionRows (*files, name, inputs.drumFolders, inputs.flexible, inputs.genreNames), files->layout()});
        }

        juce::MessageManager::callAsync ([weak, flag, counted = std::move (counted), generation, cacheGeneration, changes = files->changeCount(), ratingsAt]() mutable {
            if (flag->load() || weak == nullptr || weak->loadGeneration.load() != generation)
                return;
            if (weak->leftPanel == nullptr || weak->leftPanel->smartCollections == nullptr)
                return;
            auto& self = *weak;
            // Ratings set while the copy was counted: those two entries count the list as it is now.
            auto& list = *self.leftPanel->smartCollections;
            const bool ratedSince = self.ratingEdits != ratingsAt;
            const bool rowsHold = cacheGeneration == self.collectionCacheGeneration.load() && changes == self.globalFileList.changeCount();
            for (auto& [name, collection] : counted)
            {
                if (ratedSince && (name == "Favorites" || name == "Unrated"))
                    continue;
                list.setCollectionCount (name, (int) collection.rows.size());
                if (rowsHold && collection.layout == self.globalFileList.layout() && self.collectionCache.count (name) == 0)
                    self.collectionCache.emplace (name, std::move (collection));
            }
            if (ratedSince)
                list.updateRatingDependentCollections();
            list.repaint();
            self.giveBackFreedMemory(); // the count's copy of the list, let go with this job
        });
    });
}

//==============================================================================
// Ratings

void ComponentIntegrator::onFileRatingChanged (int fileIndex, int stars)
{
    // A copy: refreshing a shown collection replaces the list the entry lives in.
    if (const auto* shown = shownFileAt (fileIndex))
        setFileRating (juce::String (shown->filePath), stars);
}

void ComponentIntegrator::filesRatingChanged (const juce::StringArray& paths, int stars)
{
    for (const auto& path : paths)
        setFileRating (path, stars);
}

void ComponentIntegrator::setFileRating (const juce::String& path, int stars)
{
    if (path.isEmpty())
        return;

    // Stored first: a rating the library could not keep is never shown as kept, and
    // every view goes back to the stored one. While background work holds the library
    // it waits in the queue instead, shown at once and taken back if refused. A rating
    // is stored only for a file the library already holds: a click on a file outside it
    // must not register its folder as a watched folder.
    int id = -1;
    if (database != nullptr)
    {
        if (editWaitsForLibrary (path))
        {
            queueRating (path, stars);
        }
        else if (const auto record = rowForEdit (path))
        {
            id = record->id;
            if (database->updateRating (record->id, stars))
            {
                unsavedEdits.forgetRating (path);
                journalRating (*record, stars);
            }
            else if (keepUnsavedEdit ("rating", path))
            {
                unsavedEdits.keepRating (path, stars);
                journalRating (*record, stars);
            }
            else
            {
                reportUnstoredEdit ("rating", path);
                stars = record->rating;
                if (centerPanel != nullptr)
                    centerPanel->filesRatingChanged ({path}, stars);
            }
        }
        else
        {
            LogManager::info ("[RATING] Not stored: " + path + " is not in the library");
        }
    }
    showFileRating (path, stars, id);
}

void ComponentIntegrator::queueRating (const juce::String& path, int stars)
{
    if (userFieldJournal != nullptr)
        userFieldJournal->setRating (path, stars, journalContentOf (path));
    const int at = globalFileList.indexOfPath (path);
    auto stored = std::make_shared<int> (at >= 0 ? globalFileList[at].rating : 0);
    queueLibraryEdit (
        "rating", path,
        [path, stars, stored] (SqliteDatabase& library) {
            // A file that left the library meanwhile has no rating to keep.
            const auto row = library.getFileByPath (path);
            if (row == nullptr || library.updateRating (row->id, stars))
                return true;
            if (const auto now = library.getFileByPath (path))
                *stored = now->rating;
            return false;
        },
        [this, path, stars, stored] {
            if (keepUnsavedEdit ("rating", path))
            {
                unsavedEdits.keepRating (path, stars);
                return;
            }
            reportUnstoredEdit ("rating", path);
            // The journal too: the next start gives back what the library holds.
            if (userFieldJournal != nullptr)
                userFieldJournal->setRating (path, *stored, journalContentOf (path));
            if (centerPanel != nullptr)
                centerPanel->filesRatingChanged ({path}, *stored);
            showFileRating (path, *stored, -1);
        });
}

void ComponentIntegrator::showFileRating (const juce::String& path, int stars, int id)
{
    // From the library's list: the table's, which a click sets before it reports, holds
    // the new rating already.
    std::vector<int> ratingsBefore; // of the library list's rows, which the collections count
    for (const int row : globalFileList.indicesOfPath (path))
        ratingsBefore.push_back (globalFileList[row].rating);
    const bool listed = ! ratingsBefore.empty();
    int old = listed ? ratingsBefore.front() : 0;
    const int listedId = updateListedEntries (path, [&old, listed, stars] (MidiFileInfo& entry) {
        if (! listed)
            old = entry.rating;
        entry.rating = stars;
    });
    if (id < 0)
        id = listedId;

    LogManager::info ("[RATING] " + path.fromLastOccurrenceOf ("/", false, false) + ": " + juce::String (old) + " -> " + juce::String (stars) + " stars, cache invalidated");

    if (resultsTable != nullptr)
        resultsTable->repaint();

    // The right panel showing this file keeps its own copy of the record.
    if (rightPanel != nullptr && rightPanel->currentFileInfo != nullptr && juce::String (rightPanel->currentFileInfo->filePath) == path)
    {
        rightPanel->currentFileInfo->rating = stars;
        rightPanel->getRatingStars().setRating (stars);
    }

    if (galaxyRenderer != nullptr && id > 0)
    {
        for (auto& point : galaxyRenderer->points)
            if (point.fileId == id)
                point.rating = stars;
        if (galaxyRenderer->favouritesOnly)
            galaxyRenderer->recomputePointVisibility();
    }

    // A file enters or leaves the rating entries by its own rating: the counts move by
    // that file alone.
    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->ratingsMoved (ratingsBefore, stars);
    ++ratingEdits;

    collectionCache.erase ("Favorites");
    collectionCache.erase ("Unrated");

    if (currentFolder != juce::File() && currentFolder.exists())
        return;

    // Only the rating entries list other files for a rating; the rows of any other list
    // shown took the rating in place above.
    const auto ratingDependent = [] (const juce::String& name) { return name == "Favorites" || name == "Unrated"; };
    const bool shownDepends = multiCollectionMode ? std::any_of (selectedCollections.begin(), selectedCollections.end(), ratingDependent)
                                                  : ratingDependent (currentCollectionName);
    if (shownDepends)
        refreshShownCollectionAfterRatings();
}

void ComponentIntegrator::journalRating (const MidiFileRecord& record, int stars)
{
    if (userFieldJournal != nullptr)
        userFieldJournal->setRating (record.filePath, stars, {record.fileSize, record.contentHash});
}

UserFieldJournal::Content ComponentIntegrator::journalContentOf (const juce::String& path) const
{
    const int at = globalFileList.indexOfPath (path);
    if (at < 0)
        return {};
    return {globalFileList[at].fileSize, globalFileList[at].contentHash};
}

void ComponentIntegrator::refreshShownCollectionAfterRatings()
{
    // Listed again once after a burst of clicks, not once per click: each listing reads
    // the whole library.
    const int ticket = ++shownRatingRefreshTicket;
    juce::Timer::callAfterDelay (ratingRefreshDelayMs, [weak = juce::WeakReference<ComponentIntegrator> (this), ticket] {
        if (weak == nullptr || weak->shownRatingRefreshTicket != ticket)
            return;
        auto& self = *weak;
        if (self.currentFolder != juce::File() && self.currentFolder.exists())
            return;
        if (self.multiCollectionMode && ! self.selectedCollections.empty())
        {
            for (const auto& name : self.selectedCollections)
                self.collectionCache.erase (name);
            self.applyMultipleCollectionFilters (self.selectedCollections);
        }
        else if (self.currentCollectionName == "Favorites" || self.currentCollectionName == "Unrated")
        {
            self.refreshCollection (self.currentCollectionName);
        }
    });
}
