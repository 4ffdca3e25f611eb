/*
 * Shows the watched folders as a tree with file counts, offline marks and drop targets, and leaves
 * counting and the look at the drives to a worker pool. A count or subfolder check comes from a
 * cache, or a job is queued that fills the cache under a lock and asks for a repaint. The look at
 * the drives hands its result to the message thread, which re-marks or rebuilds the rows. A
 * rebuild deletes all rows, so what should survive it is saved first. Jobs point at the tree, so
 * the pool must end before the tree does.
 */
#include "panels/FolderTreeComponent.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "library/drives/FolderListing.h"
#include "library/folders/FolderReorder.h"
#include "library/lists/GlobalFileList.h"
#include "library/drives/VanishedFiles.h"
#include "library/folders/WatchedFolderStore.h"
#include "platform/AppPaths.h"
#include "table/DragOperationHandler.h"
#include "ui/TessaroMessageDialog.h"

// Shared by all trees. While set, queueCount() takes no disk counts, and the empty-row cleanup and
// the timed offline look are skipped; library counts go on, and so do looks asked for directly.
std::atomic<bool> FolderTreeComponent::s_suspendHeavyOps{false};

namespace
{
const juce::Colour treeBackground (0xff2a2a2a);
const juce::Colour accepted (0xff50b464);
const juce::Colour rejected (0xfff05050);
const juce::String generationsName ("Tessaro-Generations");

void logDebug (const juce::String& text)
{
    if (LogManager::isDebugEnabled())
        LogManager::debug (text);
}

juce::String millis (double ms)
{
    return juce::String (ms, 1) + "ms";
}
} // namespace

//==============================================================================
TreeViewArrowLookAndFeel::TreeViewArrowLookAndFeel()
{
    setColour (juce::TreeView::backgroundColourId, treeBackground);
    setColour (juce::PopupMenu::backgroundColourId, treeBackground);
}

void TreeViewArrowLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                                         juce::Colour, bool isOpen, bool)
{
    // A 2 px margin on each side: a 16 x 16 box leaves 12 x 12 for the triangle. jmax keeps a tiny
    // box from giving a negative size.
    const float x = area.getX() + 2.0f, y = area.getY() + 2.0f;
    const float w = juce::jmax (area.getWidth() - 4.0f, 0.0f), h = juce::jmax (area.getHeight() - 4.0f, 0.0f);
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (x, y + 0.25f * h, x + w, y + 0.25f * h, x + 0.5f * w, y + 0.75f * h);
    else
        triangle.addTriangle (x + 0.25f * w, y, x + 0.25f * w, y + h, x + 0.75f * w, y + 0.5f * h);
    g.setColour (juce::Colours::lightgrey);
    g.fillPath (triangle);
}

//==============================================================================
namespace
{
/** Every few seconds: a drive mounted or unmounted behind the window shows without a scan. */
class OfflineLookTimer : public juce::Timer
{
public:
    explicit OfflineLookTimer (std::function<void()> onTick)
        : tick (std::move (onTick)) {}
    void timerCallback() override { tick(); }

private:
    std::function<void()> tick;
};

constexpr int offlineLookIntervalMs = 2000;
} // namespace

FolderTreeComponent::FolderTreeComponent()
{
    threadPool = std::make_unique<WorkerPool> (2);
    // Also while another tab or a collapsed panel hides the tree in a window on the
    // screen: every act on a row's file asks what it last found.
    offlineLookTimer = std::make_unique<OfflineLookTimer> ([this] {
        if ((isShowing() || (shownInWindow != nullptr && shownInWindow->isShowing())) && ! s_suspendHeavyOps.load())
            lookAtOfflineFolders();
    });
    offlineLookTimer->startTimer (offlineLookIntervalMs);
    lookAndFeel = std::make_unique<TreeViewArrowLookAndFeel>();
    setLookAndFeel (lookAndFeel.get());
    setDefaultOpenness (false);
    setMultiSelectEnabled (false);
    setOpenCloseButtonsVisible (true);
    setRootItemVisible (true);
}

FolderTreeComponent::~FolderTreeComponent()
{
    // Set first, because taking the rows down below may report folders as collapsed, and that must
    // not empty the saved list of open folders. It also stops new looks at the drives.
    isShuttingDown = true;
    stopTimer();
    offlineLookTimer.reset();
    AwayPlaces::forgetLook (offlineLook.get());
    // A count below a large folder stops between folders; it reaches into this tree, so
    // the tree waits for it rather than going away under it.
    threadPool.reset();
    // JUCE wants a look and feel detached before it is deleted, and TreeView does not own its root
    // item, so each is taken out first and then destroyed. The rows go last, when no job can reach
    // the tree any more.
    setLookAndFeel (nullptr);
    lookAndFeel.reset();
    setRootItem (nullptr);
    rootItem.reset();
}

void FolderTreeComponent::setConfigManager (ConfigurationManager* manager)
{
    configManager = manager;
    if (configManager != nullptr)
        LogManager::info (juce::String ("FolderTreeComponent configuration set - showEmptyFolders: ") + (configManager->getConfiguration().showEmptyFolders ? "true" : "false"));
}

//==============================================================================
void FolderTreeComponent::setWatchedFolders (const std::vector<WatchedFolder>& folders)
{
    watchedFolders = folders;
    isMultiFolderMode = ! watchedFolders.empty();
    if (watchedFolders.empty())
    {
        LogManager::info ("No watched folders, clearing tree view");
        setRootItem (nullptr);
        rootItem.reset();
        return;
    }
    rebuildMultiFolderTree();
}

// A configured path is resolved against the working directory, which leaves an absolute path as it
// is. When none is set, the default below the music folder is written to the configuration and
// saved, so the first call has a side effect; without a configuration the default is returned and
// nothing is saved.
juce::File FolderTreeComponent::resolveGenerationsFolder()
{
    const auto fallback = AppPaths::getMusicFolder().getChildFile (generationsName);
    if (configManager == nullptr)
        return fallback;

    auto& config = configManager->getConfiguration();
    if (config.generationsFolder.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (config.generationsFolder);

    config.generationsFolder = fallback.getFullPathName();
    configManager->saveConfiguration (config);
    return fallback;
}

void FolderTreeComponent::rebuildMultiFolderTree()
{
    // Stays true until the delayed step at the end has run. Until then notifyFolderExpanded() and
    // notifyFolderCollapsed() leave expandedFolderPaths alone, so taking the old rows down does
    // not lose the folders the user had open.
    isRebuilding = true;
    {
        const juce::ScopedLock lock (subfolderLock);
        subfolderChecks.clear();
        pendingSubfolderChecks.clear();
        // Checks still running belong to the old round: SubfolderCheckTask compares its number
        // with this one and throws its answer away. The cleared pending set lets the new rows ask
        // afresh.
        ++subfolderCheckRound;
    }
    setRootItem (nullptr);
    rootItem.reset();

    if (watchedFolders.empty())
    {
        LogManager::info ("No watched folders to display");
        isRebuilding = false;
        return;
    }

    auto root = std::make_unique<VirtualRootItem> (this);
    for (const auto& folder : watchedFolders)
        root->addSubItem (new WatchedFolderTreeItem (this, folder));

    const auto generations = resolveGenerationsFolder();
    const auto generationsPath = generations.getFullPathName();
    // The generations folder gets a row of its own unless it is watched already, as it would then
    // show twice. Its record is not put into watchedFolders, so the offline look and the drop
    // checks do not include it.
    const bool alreadyWatched = std::any_of (watchedFolders.begin(), watchedFolders.end(),
                                             [&] (const auto& f) { return f.folderPath == generationsPath; });
    if (generationsPath.isNotEmpty() && generations.exists() && ! alreadyWatched)
    {
        LogManager::info ("Adding Tessaro-Generations to tree at startup: " + generationsPath);
        WatchedFolder record;
        record.folderPath = generationsPath;
        record.displayName = generationsName;
        root->addSubItem (new WatchedFolderTreeItem (this, record));
    }

    rootItem = std::move (root);
    setRootItem (rootItem.get());
    setRootItemVisible (false);
    // The new rows first take the marks of the last result, so that offline folders stay marked
    // while the fresh look is under way.
    applyOfflineLookToRows (rootItem.get());
    lookAtOfflineFolders();

    // Runs later on the message thread and through a weak reference, as the tree can be deleted
    // within the 100 ms. isRestoringOpenness keeps these openings out of the saved list. Just the
    // rows of the top level are opened here.
    juce::Timer::callAfterDelay (100, [safe = juce::WeakReference<FolderTreeComponent> (this)] {
        if (safe == nullptr)
            return;
        auto& tree = *safe;
        if (tree.rootItem != nullptr && tree.configManager != nullptr)
        {
            tree.isRestoringOpenness = true;
            const auto& expanded = tree.configManager->getConfiguration().expandedFolderPaths;
            for (int i = 0; i < tree.rootItem->getNumSubItems(); ++i)
                if (auto* row = dynamic_cast<WatchedFolderTreeItem*> (tree.rootItem->getSubItem (i)))
                    if (expanded.contains (row->getFolder().getFullPathName()))
                        row->setOpen (true);
            tree.isRestoringOpenness = false;
        }
        tree.isRebuilding = false;
    });
}

void FolderTreeComponent::refreshKeepingState (const std::vector<WatchedFolder>& folders)
{
    rebuildKeepingState (folders);
    recountFolders();
    // The rows may have changed since: every drive's place is told again.
    lookAtOfflineFolders (true);
}

void FolderTreeComponent::rebuildKeepingState (const std::vector<WatchedFolder>& folders)
{
    // Both are copied out before setWatchedFolders() deletes the rows; highlighted points at one
    // of them and must not be used after that call. The argument true includes the scroll
    // position.
    const auto state = getOpennessState (true);
    const auto* highlighted = dynamic_cast<FolderRow*> (getSelectedItem (0));
    const auto highlightedPath = highlighted != nullptr ? highlighted->getFolder().getFullPathName() : juce::String();

    setWatchedFolders (folders);

    if (state != nullptr && rootItem != nullptr)
    {
        // Marks the reopening as the program's own, so nothing is added to expandedFolderPaths.
        // The false below leaves the selection to the step after this one.
        const juce::ScopedValueSetter<bool> restoring (isRestoringOpenness, true);
        restoreOpennessState (*state, false);
    }

    // Highlighted again without telling anyone: the folder shown has not changed.
    if (highlightedPath.isNotEmpty())
    {
        juce::TreeViewItem* row = findItemForWatchedFolder (highlightedPath);
        if (row == nullptr)
            row = findItemForFolder (juce::File (highlightedPath));
        if (row != nullptr)
            row->setSelected (true, true, juce::dontSendNotification);
    }
}

void FolderTreeComponent::recountFolders()
{
    // Counts again just the folders with a real count; -1 (not known yet) and unreadableCount are
    // left out. The paths are copied under the lock and queued after it, so finishing jobs are not
    // held up. The old number stays cached until the new one replaces it.
    std::vector<juce::String> counted;
    {
        const juce::ScopedLock lock (fileCountLock);
        for (const auto& [path, count] : fileCountCache)
            if (count >= 0)
                counted.push_back (path);
    }

    for (const auto& path : counted)
        queueCount (juce::File (path), database);
    repaint();
}

// Compares the path exactly and looks at the top level alone, whereas findItemForFolder() ignores
// case and searches the whole tree, but matches FolderTreeItem rows only. That is why callers try
// this one first and then the other.
FolderTreeComponent::WatchedFolderTreeItem* FolderTreeComponent::findItemForWatchedFolder (const juce::String& path) const
{
    if (! isMultiFolderMode || rootItem == nullptr)
        return nullptr;
    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
        if (auto* row = dynamic_cast<WatchedFolderTreeItem*> (rootItem->getSubItem (i)))
            if (row->watchedFolder.folderPath == path)
                return row;
    return nullptr;
}

namespace
{
FolderTreeComponent::FolderTreeItem* findBelow (juce::TreeViewItem* row, const juce::String& path)
{
    if (auto* sub = dynamic_cast<FolderTreeComponent::FolderTreeItem*> (row))
        if (sub->folder.getFullPathName().equalsIgnoreCase (path))
            return sub;
    for (int i = 0; i < row->getNumSubItems(); ++i)
        if (auto* found = findBelow (row->getSubItem (i), path))
            return found;
    return nullptr;
}
} // namespace

FolderTreeComponent::FolderTreeItem* FolderTreeComponent::findItemForFolder (const juce::File& folder) const
{
    return rootItem == nullptr ? nullptr : findBelow (rootItem.get(), folder.getFullPathName());
}

void FolderTreeComponent::selectFolder (const juce::File& folder)
{
    juce::TreeViewItem* row = findItemForWatchedFolder (folder.getFullPathName());
    if (row == nullptr)
        row = findItemForFolder (folder);
    if (row == nullptr)
        return;

    // Sends the notification as if the user had picked the row, unlike the silent highlight in
    // rebuildKeepingState().
    row->setSelected (true, true, juce::sendNotification);
    row->repaintItem();
    repaint();
    logDebug ("Highlighted folder: " + folder.getFileName());
}

bool FolderTreeComponent::revealFolder (const juce::File& folder)
{
    if (! isMultiFolderMode || rootItem == nullptr)
        return false;

    // The first watched folder that is the wanted folder or holds it becomes the starting point.
    // With nested watched folders that is the one higher up in the list, not the deepest.
    WatchedFolderTreeItem* base = nullptr;
    for (int i = 0; i < rootItem->getNumSubItems() && base == nullptr; ++i)
        if (auto* row = dynamic_cast<WatchedFolderTreeItem*> (rootItem->getSubItem (i)))
            if (row->watchedFolder.folderPath == folder.getFullPathName() || folder.isAChildOf (row->getFolder()))
                base = row;
    if (base == nullptr)
        return false;

    const auto baseFolder = base->getFolder();
    if (! baseFolder.getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
        base->setOpen (true);

    // The way down from the base, one part per level: /music/a/b under /music gives a and b. For
    // the base itself the relative path is a single dot, which is removed so that the loop is
    // skipped and the base gets selected.
    auto parts = juce::StringArray::fromTokens (folder.getRelativePathFrom (baseFolder), "/", {});
    parts.removeEmptyStrings (true);
    if (parts.size() == 1 && parts[0] == ".")
        parts.clear();

    juce::TreeViewItem* current = base;
    auto path = baseFolder;
    for (const auto& part : parts)
    {
        path = path.getChildFile (part);
        // Opened before its rows are searched, so that rows made on opening are there. If a level
        // has no matching row the method returns false, and the levels opened so far stay open.
        current->setOpen (true);
        juce::TreeViewItem* next = nullptr;
        for (int i = 0; i < current->getNumSubItems() && next == nullptr; ++i)
            if (auto* sub = dynamic_cast<FolderTreeItem*> (current->getSubItem (i)))
                if (sub->folder.getFullPathName().equalsIgnoreCase (path.getFullPathName()))
                    next = sub;
        if (next == nullptr)
            return false;
        current = next;
    }

    current->setSelected (true, true, juce::sendNotification);
    scrollToKeepItemVisible (current);
    current->repaintItem();
    repaint();
    return true;
}

void FolderTreeComponent::reorderFolders (const std::vector<int>& ids)
{
    if (ids.empty() || database == nullptr)
        return;

    juce::String selectedSubfolder;
    if (rootItem != nullptr)
        if (auto* sub = dynamic_cast<FolderTreeItem*> (getSelectedItem (0)))
            selectedSubfolder = sub->folder.getFullPathName();

    // Collects the records in the order of ids: folders 1, 2, 3 with ids 3, 1, 2 give 3, 1, 2. An
    // id that no folder has leaves the result shorter, and then nothing is changed. This list
    // replaces watchedFolders below, so ids must name each folder that is to stay.
    std::vector<WatchedFolder> reordered;
    for (int id : ids)
        for (const auto& f : watchedFolders)
            if (f.id >= 0 && f.id == id)
            {
                reordered.push_back (f);
                break;
            }
    if (reordered.size() < ids.size())
        return;

    // The database comes first: if it cannot be written, the list and the tree keep their present
    // order and still match what is stored.
    if (! WatchedFolderStore (database).storeOrder (ids))
    {
        LogManager::info ("Failed to reorder watched folders in database");
        return;
    }

    watchedFolders = reordered;
    rebuildMultiFolderTree();
    if (selectedSubfolder.isNotEmpty() && juce::File (selectedSubfolder).exists())
        selectFolder (juce::File (selectedSubfolder));
}

//==============================================================================
void FolderTreeComponent::notifyFolderSelected (const juce::File& folder)
{
    listeners.call ([&] (Listener& l) { l.folderSelected (folder); });
}

void FolderTreeComponent::notifyFolderDoubleClicked (const juce::File& folder)
{
    listeners.call ([&] (Listener& l) { l.folderDoubleClicked (folder); });
}

void FolderTreeComponent::notifyFolderExpanded (const juce::File& folder)
{
    listeners.call ([&] (Listener& l) { l.folderExpanded (folder); });
    // Openings made by the program do not count, so the list is left alone while the tree is being
    // rebuilt, restored or destroyed. It is changed in memory here, without a save. The listeners
    // above are told in each case.
    if (configManager != nullptr && ! isRestoringOpenness && ! isRebuilding && ! isShuttingDown)
        configManager->getConfiguration().expandedFolderPaths.addIfNotAlreadyThere (folder.getFullPathName());
}

void FolderTreeComponent::notifyFolderCollapsed (const juce::File& folder)
{
    listeners.call ([&] (Listener& l) { l.folderCollapsed (folder); });
    if (configManager != nullptr && ! isRestoringOpenness && ! isRebuilding && ! isShuttingDown)
        configManager->getConfiguration().expandedFolderPaths.removeString (folder.getFullPathName());
}

//==============================================================================
class FolderTreeComponent::FileCountTask : public juce::ThreadPoolJob
{
public:
    /** Counts the library's rows below the folder when given a library, else the disk's files. */
    FileCountTask (const juce::File& f, FolderTreeComponent* tree, SqliteDatabase* libraryToCount)
        : juce::ThreadPoolJob ("FileCount"), folder (f), owner (tree), library (libraryToCount) {}

    // Runs on a pool thread and counts without holding a lock. The owner's caches are touched
    // after shouldExit() has said no; when it says yes, the tree is waiting in its destructor and
    // has no use for the result.
    JobStatus runJob() override
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        int n = library != nullptr ? countInLibrary() : countOnDisk();
        const double took = juce::Time::getMillisecondCounterHiRes() - start;
        if (took > 200.0)
            logDebug ("FolderTree: SLOW count took " + millis (took) + " for " + folder.getFileName() + " (" + juce::String (n) + " files)");
        if (shouldExit())
            return jobHasFinished; // the tree is going away
        if (n < 0)
            n = unreadableCount;

        // The count is stored before the pending mark goes. The other way round, a request
        // arriving in between would find neither and queue a second count.
        owner->updateFileCountCache (folder, n);
        {
            const juce::ScopedLock lock (owner->fileCountLock);
            owner->pendingFileCounts.erase (folder.getFullPathName());
        }
        owner->repaintFromJob();
        return jobHasFinished;
    }

private:
    int countInLibrary() const
    {
        try
        {
            return juce::jmax (0, (int) library->getFileCountForFolder (folder.getFullPathName()));
        }
        catch (const std::exception&)
        {
            return 0;
        }
    }

    int countOnDisk() const
    {
        const bool external = FolderListing::isExternalPath (folder.getFullPathName());
        // The lambda is how a long walk learns that the pool is shutting down. A negative result
        // is stored by runJob() as unreadableCount.
        return FolderListing::countMidiFiles (folder, ! external, [this] { return shouldExit(); });
    }

    juce::File folder;
    FolderTreeComponent* owner;
    SqliteDatabase* library;
};

class FolderTreeComponent::SubfolderCheckTask : public juce::ThreadPoolJob
{
public:
    SubfolderCheckTask (const juce::File& f, FolderTreeComponent* tree, int checkRound)
        : juce::ThreadPoolJob ("SubfolderCheck"), folder (f), owner (tree), round (checkRound) {}

    JobStatus runJob() override
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        const bool holdsFolders = FolderListing::hasSubfolder (folder);
        const double took = juce::Time::getMillisecondCounterHiRes() - start;
        if (took > 100.0)
            logDebug ("FolderTree: SLOW subdirectory check took " + millis (took) + " for " + folder.getFileName());
        if (shouldExit())
            return jobHasFinished; // the tree is going away
        {
            const juce::ScopedLock lock (owner->subfolderLock);
            // Compared under the same lock with which rebuildMultiFolderTree() raises the round,
            // so no old answer can slip in between the test and the store. The pending mark is
            // left alone as well, since it may now belong to a new row's request.
            if (round != owner->subfolderCheckRound)
                return jobHasFinished; // rows of a rebuilt tree have asked again
            owner->subfolderChecks[folder.getFullPathName()] = holdsFolders;
            owner->pendingSubfolderChecks.erase (folder.getFullPathName());
        }
        owner->repaintFromJob();
        return jobHasFinished;
    }

private:
    juce::File folder;
    FolderTreeComponent* owner;
    int round;
};

// Does not wait for the disk: returns the cached answer, or nullopt while a check is queued or
// running. pendingSubfolderChecks lets just the first request for a folder queue a job, however
// often the folder is asked about.
std::optional<bool> FolderTreeComponent::knownToHoldFolders (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    int round = 0;
    {
        const juce::ScopedLock lock (subfolderLock);
        if (const auto found = subfolderChecks.find (path); found != subfolderChecks.end())
            return found->second;
        if (threadPool == nullptr || ! pendingSubfolderChecks.insert (path).second)
            return std::nullopt;
        round = subfolderCheckRound;
    }
    threadPool->addJob (new SubfolderCheckTask (folder, this, round), true);
    return std::nullopt;
}

void FolderTreeComponent::repaintFromJob()
{
    // Called on pool threads, so the repaint is passed to the message thread. The time of the last
    // quick one is shared by all trees: after a pause, a job ending at 10.00 s repaints at once,
    // and one at 10.10 s does so 200 ms later, at 10.30 s. The exchange lets one of two jobs
    // ending together take the quick way; the other is delayed, not dropped, so its result is
    // drawn too.
    static std::atomic<double> s_lastRepaintTime{0.0};
    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    double last = s_lastRepaintTime.load();
    auto repaintTree = [safe = juce::WeakReference<FolderTreeComponent> (this)] {
        if (safe != nullptr)
            safe->repaint();
    };
    if (now - last >= 0.25 && s_lastRepaintTime.compare_exchange_strong (last, now))
        juce::MessageManager::callAsync (repaintTree);
    else
        juce::Timer::callAfterDelay (200, repaintTree);
}

int FolderTreeComponent::getCachedFileCount (const juce::File& folder) const
{
    const juce::ScopedLock lock (fileCountLock);
    const auto found = fileCountCache.find (folder.getFullPathName());
    // -1 stands for not known, both for a folder never asked about and for one whose count is on
    // its way.
    return found == fileCountCache.end() ? -1 : found->second;
}

void FolderTreeComponent::updateFileCountCache (const juce::File& folder, int count) const
{
    const juce::ScopedLock lock (fileCountLock);
    fileCountCache[folder.getFullPathName()] = count;
}

// Gives the number, 0 for a folder found unreadable, or -1 while nothing is known. With a database
// the library's rows are counted, without one the files on disk; in both cases by a job, so the
// first call returns before the number is there.
int FolderTreeComponent::getMidiFileCount (const juce::File& folder) const
{
    const int cached = getCachedFileCount (folder);
    if (cached >= 0)
        return cached;
    if (cached == unreadableCount)
        return 0;

    // With subfolder counts turned off, a folder for which the store finds no root gets -1 here
    // and is put neither in the cache nor in the queue.
    if (configManager != nullptr && ! configManager->getConfiguration().showSubfolderCounts && database != nullptr)
        if (! WatchedFolderStore (database).findRoot (folder).has_value())
            return -1;

    if (database != nullptr)
    {
        // Counted on the pool: ten folders of a large library held the first paint up.
        updateFileCountCache (folder, -1);
        const_cast<FolderTreeComponent*> (this)->queueCount (folder, database);
        return -1;
    }

    // A folder that is missing or cannot be read keeps its row and shows no number.
    if (FolderListing::probe (folder).state != FolderListing::Reachability::reachable)
    {
        // Kept as unreadable, so the next call returns 0 without probing the folder again, until
        // refreshFileCount() drops the entry.
        updateFileCountCache (folder, unreadableCount);
        return 0;
    }
    // The -1 is not a final answer: the next call gets past the cache tests and tries again, so
    // the count can start once the suspension is over.
    if (s_suspendHeavyOps.load())
    {
        updateFileCountCache (folder, -1);
        return -1;
    }

    // Marked before the job is queued, so that a quick job's count is not overwritten.
    updateFileCountCache (folder, -1);
    const double start = juce::Time::getMillisecondCounterHiRes();
    const_cast<FolderTreeComponent*> (this)->queueCount (folder);
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    if (took > 100.0)
        logDebug ("FolderTree: SLOW exists() took " + millis (took) + " for " + folder.getFileName());
    return -1;
}

void FolderTreeComponent::queueCount (const juce::File& folder, SqliteDatabase* library)
{
    if (threadPool == nullptr)
        return;
    {
        // Suspending holds back disk walks; a library count is one indexed query.
        const juce::ScopedLock lock (fileCountLock);
        // Test and insert share one lock, so a folder cannot be queued twice from here.
        // FileCountTask takes the mark away when it is done.
        if (pendingFileCounts.count (folder.getFullPathName()) > 0 || (library == nullptr && s_suspendHeavyOps.load()))
            return;
        pendingFileCounts.insert (folder.getFullPathName());
    }
    threadPool->addJob (new FileCountTask (folder, this, library), true);
}

void FolderTreeComponent::refreshFileCount (const juce::File& folder)
{
    {
        const juce::ScopedLock lock (fileCountLock);
        // Dropping the entry makes the count unknown until the new job is done. Unlike
        // queueCount(), this asks neither for a pending mark nor for a suspension, so a count
        // already under way does not keep a new one from being queued.
        fileCountCache.erase (folder.getFullPathName());
    }
    if (threadPool != nullptr)
        threadPool->addJob (new FileCountTask (folder, this, database), true);
}

//==============================================================================
void FolderTreeComponent::startPulseTimer()
{
    if (! isTimerRunning())
        startTimer (50);
}

void FolderTreeComponent::timerCallback()
{
    static int cleanupCounter = 0;
    if (s_suspendHeavyOps.load())
        return;
    if (configManager == nullptr || configManager->getConfiguration().showEmptyFolders || rootItem == nullptr)
        return;
    // One tick in ten gets through: at 50 ms a tick, the cleanup runs about twice a second. Ticks
    // that returned above are not counted, and the counter is shared by all trees.
    if (++cleanupCounter % 10 != 0)
        return;

    const double start = juce::Time::getMillisecondCounterHiRes();
    cleanupEmptyRows();
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    if (took > 200.0)
        logDebug ("FolderTree: SLOW cleanup took " + millis (took));
}

namespace
{
void cleanupRow (FolderTreeComponent& tree, juce::TreeViewItem* row)
{
    // Children first, so that a folder left without rows can go in the same pass. Counting down
    // keeps the lower indexes valid when cleanupRow() deletes the row just visited.
    for (int i = row->getNumSubItems(); --i >= 0;)
        cleanupRow (tree, row->getSubItem (i));

    auto* sub = dynamic_cast<FolderTreeComponent::FolderTreeItem*> (row);
    if (sub == nullptr || sub->folder.getFullPathName().contains (generationsName) || sub->getNumSubItems() > 0)
        return;
    // Just a known count of 0 removes the row; -1 and unreadableCount keep it. The cache is read
    // directly, because getMidiFileCount() turns unreadable into 0 and could queue a count.
    if (tree.getCachedFileCount (sub->folder) != 0)
        return;
    // The true deletes sub as well as taking it out, so nothing may use it after this.
    if (auto* parent = sub->getParentItem())
        parent->removeSubItem (sub->getIndexInParent(), true);
}
} // namespace

void FolderTreeComponent::cleanupEmptyRows()
{
    if (rootItem != nullptr)
        cleanupRow (*this, rootItem.get());
}

//==============================================================================
void FolderTreeComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (treeBackground);
    g.fillAll (findColour (juce::TreeView::backgroundColourId));

    if (isFolderDragActive)
    {
        juce::String text;
        juce::Colour colour = accepted;
        juce::uint8 alpha = 0x1f;
        if (isFolderDropAccepted)
            text = "Drop folder: " + dragText;
        else
        {
            colour = rejected;
            alpha = 0x33;
            const bool watched = std::any_of (watchedFolders.begin(), watchedFolders.end(),
                                              [this] (const auto& f) { return f.folderPath.contains (dragText); });
            if (dragText.contains (" items"))
                text = "Only single folders accepted";
            else if (watched)
                text = "Already added: " + dragText;
            else
                text = "Files not accepted, only folders";
        }
        g.fillAll (colour.withAlpha (alpha));
        g.setColour (colour);
        g.setFont (16.0f);
        g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 1.0f);

        juce::Path outline;
        outline.addRectangle (4.0f, 4.0f, (float) juce::jmax (w - 8, 0), (float) juce::jmax (h - 8, 0));
        juce::Path dashed;
        const float dashes[] = {10.0f, 5.0f};
        juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        stroke.createDashedStroke (dashed, outline, dashes, 2);
        g.fillPath (dashed);
    }

    if (isMidiDragActive && midiDropTargetItem != nullptr)
    {
        const auto row = midiDropTargetItem->getItemPosition (true);
        const auto name = folderOfRow (midiDropTargetItem).getFileName();
        if (name.isEmpty())
            return;
        // Read from the keyboard while painting, because the file drag callbacks bring no modifier
        // keys.
        const bool move = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
        const auto colour = move ? rejected : accepted;
        g.setColour (colour.withAlpha ((juce::uint8) 0x33));
        g.fillRect (row);
        g.setColour (colour.withAlpha ((juce::uint8) 0x99));
        g.drawRect (row.toFloat(), 1.0f);
        g.setColour (colour);
        g.setFont (12.0f);
        g.drawText ((move ? "Move to " : "Copy to ") + name,
                    juce::Rectangle<int> (row.getRight() - 198, row.getY() + 2, 196, juce::jmax (row.getHeight() - 4, 0)),
                    juce::Justification::centredRight, true);
    }
}

void FolderTreeComponent::resized()
{
    juce::TreeView::resized();
}

juce::File FolderTreeComponent::folderOfRow (juce::TreeViewItem* row) const
{
    if (auto* sub = dynamic_cast<FolderTreeItem*> (row))
        return sub->folder;
    if (auto* root = dynamic_cast<WatchedFolderTreeItem*> (row))
        return root->getFolder();
    return {};
}

void FolderTreeComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto folder = folderOfRow (getItemAt (e.y));
    setTooltip (folder.getFullPathName());
}

bool FolderTreeComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Also takes drags that will be refused, so that fileDragEnter() hears of them and paint() can
    // show the reason.
    return true;
}

void FolderTreeComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    // One MIDI file is enough for the MIDI mode; filesDropped() leaves the other files out. Files
    // that isOwnDragCopy() recognises do not count as MIDI files in either place.
    const bool hasMidi = std::any_of (files.begin(), files.end(), [] (const juce::String& f) {
        return FolderListing::isMidiFileName (f) && ! DragOperationHandler::isOwnDragCopy (f);
    });
    if (hasMidi)
    {
        isMidiDragActive = true;
        isFolderDragActive = false;
        // Cleared before fileDragMove() sets it from y, so the row under the mouse is marked at
        // once and not just after the first movement.
        midiDropTargetItem = nullptr;
        fileDragMove (files, x, y);
        return;
    }

    isFolderDragActive = true;
    isMidiDragActive = false;
    if (files.size() == 1)
    {
        const juce::File item (files[0]);
        dragText = item.getFileName();
        const bool watched = std::any_of (watchedFolders.begin(), watchedFolders.end(), [&] (const auto& f) {
            return f.folderPath == item.getFullPathName();
        });
        if (item.isDirectory() && watched)
        {
            isFolderDropAccepted = false;
            logDebug ("Drag: Rejected - already watched - " + dragText);
        }
        else if (item.isDirectory())
        {
            isFolderDropAccepted = true;
            logDebug ("Drag: Accepted - " + dragText);
        }
        else
        {
            isFolderDropAccepted = false;
            logDebug ("Drag: Rejected - file, not folder - " + dragText);
        }
    }
    else
    {
        isFolderDropAccepted = false;
        // paint() looks for the word items in this text to choose its message, so the two must
        // change together.
        dragText = juce::String (files.size()) + " items";
        logDebug ("Drag: Rejected - multiple items - " + dragText);
    }
    repaint();
}

void FolderTreeComponent::fileDragMove (const juce::StringArray&, int, int y)
{
    if (! isMidiDragActive)
        return;
    auto* row = getItemAt (y);
    if (row != midiDropTargetItem)
    {
        midiDropTargetItem = row;
        repaint();
    }
}

void FolderTreeComponent::fileDragExit (const juce::StringArray&)
{
    isFolderDragActive = isFolderDropAccepted = isMidiDragActive = false;
    dragText.clear();
    midiDropTargetItem = nullptr;
    repaint();
}

void FolderTreeComponent::filesDropped (const juce::StringArray& files, int, int y)
{
    if (isMidiDragActive)
    {
        // The row is looked up again from y, since midiDropTargetItem serves the painting. The
        // drag state is cleared before the early returns, so that a refused drop leaves no
        // highlight behind.
        const auto target = folderOfRow (getItemAt (y));
        isMidiDragActive = false;
        midiDropTargetItem = nullptr;
        repaint();
        if (target.getFullPathName().isEmpty() || ! target.exists())
            return;

        juce::StringArray midiFiles;
        for (const auto& f : files)
            if (FolderListing::isMidiFileName (f) && ! DragOperationHandler::isOwnDragCopy (f))
                midiFiles.add (f);
        if (midiFiles.isEmpty())
            return;

        // Shift moves just when each MIDI file lies at or below a watched folder. With nine inside
        // and one outside, all ten are copied.
        const bool allWatched = std::all_of (midiFiles.begin(), midiFiles.end(), [this] (const juce::String& f) {
            return std::any_of (watchedFolders.begin(), watchedFolders.end(),
                                [&] (const auto& w) { return GlobalFileList::isAtOrBelow (f, w.folderPath); });
        });
        const bool move = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown() && allWatched;
        juce::Logger::writeToLog ("MIDI drop: " + juce::String (midiFiles.size()) + " files onto " + target.getFileName() + (move ? " (move)" : " (copy)"));
        if (onMidiFilesDropped)
            onMidiFilesDropped (midiFiles, target, move);
        return;
    }

    // The tests of fileDragEnter() are made again on the dropped path itself; the accepted flag is
    // there for the painting.
    isFolderDragActive = false;
    repaint();
    if (files.size() != 1 || ! juce::File (files[0]).isDirectory())
        return;
    const juce::File folder (files[0]);
    const bool watched = std::any_of (watchedFolders.begin(), watchedFolders.end(),
                                      [&] (const auto& f) { return f.folderPath == folder.getFullPathName(); });
    if (watched)
    {
        logDebug ("FolderTreeComponent: Rejected drop - folder already watched");
        return;
    }
    logDebug ("FolderTreeComponent: Folder dropped: " + folder.getFullPathName());
    if (onFolderDropped)
        onFolderDropped (folder);
    else
        logDebug ("FolderTreeComponent: WARNING - onFolderDropped callback not set!");
}

//==============================================================================
bool FolderTreeComponent::VirtualRootItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    return FolderReorder::isFolderDescription (details.description.toString());
}

void FolderTreeComponent::VirtualRootItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details,
                                                        int insertIndex)
{
    if (owner == nullptr)
        return;
    const int dragged = FolderReorder::idFromDescription (details.description.toString());
    if (dragged < 0)
        return;

    std::vector<int> rowIds;
    for (int i = 0; i < getNumSubItems(); ++i)
    {
        auto* row = dynamic_cast<WatchedFolderTreeItem*> (getSubItem (i));
        // -1 holds the place of a row that is no watched folder, because insertIndex counts all
        // rows.
        rowIds.push_back (row != nullptr ? row->watchedFolder.id : -1);
    }
    // Has to stay the last step: reorderFolders() rebuilds the tree on success, and that deletes
    // this root item.
    if (const auto order = FolderReorder::orderAfterDrop (rowIds, dragged, insertIndex))
        owner->reorderFolders (*order);
}

//==============================================================================
// Offline folders

class FolderTreeComponent::OfflineLookTask : public juce::ThreadPoolJob
{
public:
    OfflineLookTask (FolderTreeComponent* tree, std::shared_ptr<OfflineFolderLook> lookToUse, juce::StringArray foldersToLook)
        : juce::ThreadPoolJob ("OfflineFolderLook"), owner (tree), look (std::move (lookToUse)), folders (std::move (foldersToLook)) {}

    JobStatus runJob() override
    {
        // Stays empty when the look throws. The message below is sent all the same, because
        // offlineLookQueued has to be cleared or no further look would be queued.
        std::optional<OfflineFolderLook::Result> result;
        try
        {
            result = look->look (folders);
        }
        catch (const std::exception& e)
        {
            LogManager::info ("The look at the offline folders failed: " + juce::String (e.what()));
        }
        if (shouldExit())
            return jobHasFinished; // the tree is going away
        juce::MessageManager::callAsync ([safe = juce::WeakReference<FolderTreeComponent> (owner), look = look, result] {
            // A replaced look returns without touching the flags, which by now belong to the new
            // one.
            if (safe == nullptr || safe->offlineLook != look)
                return; // a look of a library closed since
            safe->offlineLookQueued = false;
            if (result.has_value())
                safe->applyOfflineLook (*result);
            // Requests that came in during the look are met by one more look, however many they
            // were.
            if (std::exchange (safe->offlineLookAgain, false))
                safe->lookAtOfflineFolders();
        });
        return jobHasFinished;
    }

private:
    FolderTreeComponent* owner;
    std::shared_ptr<OfflineFolderLook> look;
    juce::StringArray folders;
};

// Stores the user's answer on the pool and reports back on the message thread. The drive is held
// as a copy of what the user was asked about, so a later look cannot change it under the job.
class FolderTreeComponent::DriveAnswerTask : public juce::ThreadPoolJob
{
public:
    DriveAnswerTask (FolderTreeComponent* tree, SqliteDatabase* libraryToUse, VanishedFiles::DriveThere driveToTell, bool same)
        : juce::ThreadPoolJob ("DriveAnswer"), owner (tree), library (libraryToUse), drive (std::move (driveToTell)), sameDrive (same) {}

    JobStatus runJob() override
    {
        // The fingerprint is read again from the drive: an answer is kept only for what was asked of.
        bool kept = false;
        try
        {
            kept = VanishedFiles (library).keepAnswer (drive.folder, drive.fingerprint, sameDrive);
        }
        catch (const std::exception& e)
        {
            LogManager::info ("The answer for the drive at " + drive.folder + " could not be kept: " + juce::String (e.what()));
        }
        juce::MessageManager::callAsync ([safe = juce::WeakReference<FolderTreeComponent> (owner), folder = drive.folder, kept, same = sameDrive] {
            if (safe == nullptr)
                return;
            if (! kept)
                TessaroMessageDialog::show (safe.get(), "Answer Not Kept",
                                            "The answer for the drive at " + folder + " could not be kept: the drive holds other files now, or the library could not be written. Nothing was changed, and the drive is asked of again when it is looked at.",
                                            nullptr);
            safe->lookAtOfflineFolders (true);
            if (safe->onDriveAnswerKept)
                safe->onDriveAnswerKept (folder, kept, same);
        });
        return jobHasFinished;
    }

private:
    FolderTreeComponent* owner;
    SqliteDatabase* library;
    VanishedFiles::DriveThere drive;
    bool sameDrive;
};

void FolderTreeComponent::lookAtOfflineFolders (bool forget)
{
    // Noted while the tree is showing, so that the timer can go on looking when the tree is hidden
    // but its window is not.
    if (isShowing())
        shownInWindow = getTopLevelComponent();
    if (database == nullptr || threadPool == nullptr || isShuttingDown)
        return;
    // Another library needs a look object of its own. Jobs of the old one keep it alive through
    // their shared pointer and may finish, but their results are ignored, so the flags they would
    // have cleared are reset here.
    if (offlineLook == nullptr || offlineLookDatabase != database)
    {
        AwayPlaces::forgetLook (offlineLook.get());
        offlineLook = std::make_shared<OfflineFolderLook> (*database);
        offlineLookDatabase = database;
        offlineLookQueued = offlineLookAgain = false;
    }
    if (forget)
        offlineLook->forgetAll();
    if (offlineLookQueued)
    {
        // One look at a time: the request is remembered, and the folders are collected anew
        // afterwards, so the list used is the one valid then.
        offlineLookAgain = true;
        return;
    }

    juce::StringArray folders;
    for (const auto& folder : watchedFolders)
        if (folder.id >= 0)
            folders.add (folder.folderPath);
    AwayPlaces::lookAgainWith (offlineLook, folders); // asked again before a file is changed
    offlineLookQueued = true;
    threadPool->addJob (new OfflineLookTask (this, offlineLook, folders), true);
}

void FolderTreeComponent::applyOfflineLook (const OfflineFolderLook::Result& result)
{
    AwayPlaces::keep (result); // the window asks it of a row's file
    // The first result is applied even if it equals the initial offlineShown, so that isOnline is
    // checked and onOfflineLookChanged is called once. Later equal results leave the rows alone.
    const bool first = ! std::exchange (offlineLooked, true);
    if (first || result != offlineShown)
    {
        const auto pathsOf = [] (const OfflineFolderLook::Result& r) {
            std::set<juce::String> paths;
            for (const auto& [path, folder] : r.folders)
                paths.insert (path);
            return paths;
        };
        const bool pathsChanged = pathsOf (result) != pathsOf (offlineShown);
        // Set before the rows are touched: a rebuild marks its new rows from offlineShown, and the
        // look it queues is compared with it. When that look finds the same, nothing is rebuilt
        // again, which ends the circle.
        offlineShown = result;

        // A watched folder is offline by the rule, or back from being so, as soon as it is looked at.
        bool rootsChanged = false;
        for (auto& record : watchedFolders)
        {
            const bool online = result.folders.count (record.folderPath) == 0 && juce::File (record.folderPath).isDirectory();
            if (record.id >= 0 && record.isOnline != online)
            {
                record.isOnline = online;
                rootsChanged = true;
            }
        }
        // Rows are rebuilt just when the listed paths or the online state of a watched folder
        // changed. If a listed folder merely changes its kind, new marks on the existing rows are
        // enough.
        if (pathsChanged || rootsChanged)
            rebuildKeepingState (std::vector<WatchedFolder> (watchedFolders)); // rows of mount points taken away come and go
        else
            applyOfflineLookToRows (rootItem.get());
        repaint();
        if (onOfflineLookChanged)
            onOfflineLookChanged();
    }

    // A question of a drive gone meanwhile, or told since, is taken back.
    if (driveQuestion != nullptr && askableDrive (driveQuestionFolder) == nullptr)
        if (auto* question = dynamic_cast<TessaroMessageDialog*> (driveQuestion.getComponent()))
            question->dismiss();

    // A drive the rule cannot tell, or one taken with files held, is asked of once, one
    // question at a time.
    const auto askOnce = [this] (const juce::String& path, const VanishedFiles::DriveThere& drive) {
        // The order of the tests matters: while a question is open, the drive is not entered in
        // drivesAsked and gets its turn with a later result. The fingerprint is part of the key,
        // so a different drive at the same path is asked about separately.
        if (driveQuestion != nullptr || ! drivesAsked.insert (path + "\n" + drive.fingerprint).second)
            return;
        askWhichDrive (path);
    };
    // Done for unchanged results too, because a drive passed over while another question was open
    // has to be reached later.
    for (const auto& [path, folder] : offlineShown.folders)
        if (folder.kind == OfflineFolderLook::Kind::cannotTell)
            askOnce (path, folder.drive);
    for (const auto& [path, drive] : offlineShown.held)
        askOnce (path, drive);
}

void FolderTreeComponent::applyOfflineLookToRows (juce::TreeViewItem* row)
{
    if (row == nullptr)
        return;
    if (auto* folderRow = dynamic_cast<FolderRow*> (row))
    {
        // A folder missing from the result leaves kind empty, and an empty optional equals neither
        // kind, so this also takes old marks back.
        const auto found = offlineShown.folders.find (folderRow->getFolder().getFullPathName());
        const auto kind = found != offlineShown.folders.end() ? std::optional (found->second.kind) : std::nullopt;
        folderRow->anotherDrive = kind == OfflineFolderLook::Kind::anotherDrive;
        folderRow->cannotTell = kind == OfflineFolderLook::Kind::cannotTell;
        const auto held = offlineShown.held.find (folderRow->getFolder().getFullPathName());
        folderRow->heldFiles = held != offlineShown.held.end() ? held->second.otherBytes.size() : 0;
        if (auto* sub = dynamic_cast<FolderTreeItem*> (row))
            sub->offline = kind.has_value();
    }
    for (int i = 0; i < row->getNumSubItems(); ++i)
        applyOfflineLookToRows (row->getSubItem (i));
}

// The pointer leads into offlineShown and is good just until the next result replaces that. A
// folder listed as plainly offline falls through to the held files; null means there is nothing to
// ask, as for a listed drive without a fingerprint.
const VanishedFiles::DriveThere* FolderTreeComponent::askableDrive (const juce::String& folderPath) const
{
    // Also a drive told another by its files or by an answer: the user's own drive with its
    // files rewritten elsewhere is never locked out.
    if (const auto found = offlineShown.folders.find (folderPath); found != offlineShown.folders.end() && found->second.kind != OfflineFolderLook::Kind::offline)
        return found->second.drive.fingerprint.isNotEmpty() ? &found->second.drive : nullptr;
    if (const auto held = offlineShown.held.find (folderPath); held != offlineShown.held.end())
        return &held->second;
    return nullptr;
}

void FolderTreeComponent::askWhichDrive (const juce::String& folderPath)
{
    const auto* found = askableDrive (folderPath);
    if (found == nullptr || driveQuestion != nullptr || database == nullptr)
        return;

    // Copied, because new results can replace offlineShown while the question is open, and the
    // answer has to be about the drive the user was shown.
    const auto drive = *found;
    const auto shown = TessaroMessageDialog::showChoice (
        this, "Which Drive Is This?", VanishedFiles::whichDriveQuestion (drive), "Same Drive", "Another Drive", "Ask Later",
        [safe = juce::WeakReference<FolderTreeComponent> (this), drive] (int choice) {
            // Choice 1 is taken as Same Drive, 0 as no answer, and any other as Another Drive. The
            // tree, its pool and its database are tested when the answer comes, since they can be
            // gone by then.
            if (safe == nullptr || choice == 0 || safe->threadPool == nullptr || safe->database == nullptr)
                return; // asked later: nothing kept, the rows stay offline as they are
            LogManager::info ("The user says the drive at " + drive.folder + " is " + (choice == 1 ? "the drive that was there" : "another drive"));
            safe->threadPool->addJob (new DriveAnswerTask (safe.get(), safe->database, drive, choice == 1), true);
        });
    // While this is set no second question opens. The folder is kept with it so that
    // applyOfflineLook() can tell when the question has lost its point and dismiss it.
    driveQuestion = shown.getComponent();
    driveQuestionFolder = folderPath;
}
