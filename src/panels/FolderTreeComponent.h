#pragma once

#include "library/drives/OfflineFolderLook.h"
#include "library/store/SqliteDatabase.h"
#include "platform/WorkerPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ConfigurationManager;
class GenreManager;

/** The tree's look: grey triangles for the open/close markers, dark backgrounds. */
class TreeViewArrowLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TreeViewArrowLookAndFeel();

    void drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
};

/** The watched folders as a lazily listed tree: one root row per watched folder, the
    generations folder last, subfolders listed when first opened. Rows report to the
    left panel through Listener; work for the library goes out through the callbacks.
*/
class FolderTreeComponent : public juce::TreeView, private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void folderSelected (const juce::File& folder) = 0;
        virtual void folderDoubleClicked (const juce::File& folder) = 0;
        virtual void folderDoubleClickedForCheck (const juce::File& folder) = 0;
        virtual void folderExpanded (const juce::File&) {}
        virtual void folderCollapsed (const juce::File&) {}
        virtual void folderScanRequested (const juce::File& folder) = 0;
        virtual void folderRemovalRequested (const juce::File& folder) = 0;
    };

    class FolderRow;
    class FolderTreeItem;
    class WatchedFolderTreeItem;
    class VirtualRootItem;
    class FileCountTask;
    class SubfolderCheckTask;

    FolderTreeComponent();
    ~FolderTreeComponent() override;

    //==============================================================================
    std::function<void (const juce::File&)> onFolderDropped;
    std::function<void (const juce::StringArray&, const juce::File&, bool)> onMidiFilesDropped;
    std::function<void()> onDrumMarkingChanged;
    /** A drum mark of the folder that the library did not store; the row shows the old mark. */
    std::function<void (const juce::File&)> onDrumMarkingRefused;
    std::function<void (const juce::File&, const juce::String&)> onSetGenreForFolder;
    std::function<void (const juce::File&, const juce::String&)> onPinFolderToGenre;
    std::function<void (const juce::File&)> onSetTypeForFolder;

    std::unique_ptr<VirtualRootItem> rootItem;
    std::vector<WatchedFolder> watchedFolders;
    bool isMultiFolderMode = false;
    juce::ListenerList<Listener> listeners;

    ConfigurationManager* configManager = nullptr;
    SqliteDatabase* database = nullptr;
    GenreManager* genreManager = nullptr;

    /** Count of a folder that could not be read: no number, and the row is kept. */
    static constexpr int unreadableCount = -2;

    mutable std::map<juce::String, int> fileCountCache;
    mutable std::set<juce::String> pendingFileCounts;
    mutable juce::CriticalSection fileCountLock;

    /** Whether each listed folder holds a folder, by path, as the workers found it. */
    std::map<juce::String, bool> subfolderChecks;
    std::set<juce::String> pendingSubfolderChecks;
    int subfolderCheckRound = 0; // a rebuild starts another: its rows look again
    juce::CriticalSection subfolderLock;

    bool isRestoringOpenness = false;
    bool isRebuilding = false;
    bool isShuttingDown = false;

    bool isFolderDragActive = false;
    bool isFolderDropAccepted = false;
    juce::String dragText;
    bool isMidiDragActive = false;
    juce::TreeViewItem* midiDropTargetItem = nullptr;

    std::unique_ptr<WorkerPool> threadPool;
    std::unique_ptr<TreeViewArrowLookAndFeel> lookAndFeel;

    /** Set by other parts while heavy work runs: no clean-up and no disk counting then. */
    static std::atomic<bool> s_suspendHeavyOps;

    //==============================================================================
    void setConfigManager (ConfigurationManager* manager);
    void setWatchedFolders (const std::vector<WatchedFolder>& folders);
    void rebuildMultiFolderTree();
    /** Rebuilds the rows from these folders, keeping the open folders, the highlighted
        one and the scroll position, and counts every counted folder again. */
    void refreshKeepingState (const std::vector<WatchedFolder>& folders);
    /** Counts every folder that shows a count again; the old number shows meanwhile. */
    void recountFolders();
    WatchedFolderTreeItem* findItemForWatchedFolder (const juce::String& path) const;
    FolderTreeItem* findItemForFolder (const juce::File& folder) const;
    void selectFolder (const juce::File& folder);
    bool revealFolder (const juce::File& folder);
    void reorderFolders (const std::vector<int>& ids);

    void notifyFolderSelected (const juce::File& folder);
    void notifyFolderDoubleClicked (const juce::File& folder);
    void notifyFolderExpanded (const juce::File& folder);
    void notifyFolderCollapsed (const juce::File& folder);

    int getCachedFileCount (const juce::File& folder) const;
    void updateFileCountCache (const juce::File& folder, int count) const;
    int getMidiFileCount (const juce::File& folder) const;
    void refreshFileCount (const juce::File& folder);

    /** Whether the folder holds a folder, once a worker has listed it; until then no
        value, and the listing is queued. Rows ask at every paint, and a folder of many
        files takes a while to list: the message thread never waits for it. */
    std::optional<bool> knownToHoldFolders (const juce::File& folder);

    /** The generations folder the tree shows last (resolved and stored on first use). */
    juce::File resolveGenerationsFolder();

    /** Starts the 50 ms tick that row pulses and the empty-row clean-up use. */
    void startPulseTimer();

    //==============================================================================
    // Offline folders

    /** What the last look found of the offline folders; the rows show it. The rule
        reads files of a drive to tell it, so the look runs on a worker, at every
        rebuild and every few seconds, and asks the rule again only where a drive's
        place changed (OfflineFolderLook). */
    const OfflineFolderLook::Result& getOfflineFolders() const noexcept { return offlineShown; }

    /** True once a look has come back. */
    bool hasOfflineLook() const noexcept { return offlineLooked; }

    /** True once the look asked for last has come back. */
    bool hasLookedAtOfflineFolders() const noexcept { return offlineLooked && ! offlineLookQueued && ! offlineLookAgain; }

    /** Asks for a look; with forget the rule is asked again everywhere (the rows changed). */
    void lookAtOfflineFolders (bool forget = false);

    /** Asks the user whether the drive mounted at the folder is the drive that was there
        (one its files cannot tell, one told another, or one taken for it with files of
        other bytes held), and keeps the answer. */
    void askWhichDrive (const juce::String& folderPath);

    /** Called with the folder once an answer is kept (kept, and whether the user said it
        is the same drive), or could not be (kept false). */
    std::function<void (const juce::String& folder, bool kept, bool sameDrive)> onDriveAnswerKept;

    /** Called once a look found other offline folders or drives than the one before:
        what the window shows of a row's file may have changed. */
    std::function<void()> onOfflineLookChanged;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Removes subfolder rows whose count is known to be 0 (when empty folders are hidden). */
    void cleanupEmptyRows();

private:
    class OfflineLookTask;
    class DriveAnswerTask;

    void timerCallback() override;
    /** The drive the last look found at the folder that may be asked about: one mounted at
        an offline folder, or one taken for its own with files held; null for none. */
    const VanishedFiles::DriveThere* askableDrive (const juce::String& folderPath) const;
    void applyOfflineLook (const OfflineFolderLook::Result& result);
    void applyOfflineLookToRows (juce::TreeViewItem* row);
    void rebuildKeepingState (const std::vector<WatchedFolder>& folders);
    void queueCount (const juce::File& folder, SqliteDatabase* library = nullptr);
    void repaintFromJob();
    juce::File folderOfRow (juce::TreeViewItem* row) const;

    std::shared_ptr<OfflineFolderLook> offlineLook; // of offlineLookDatabase
    SqliteDatabase* offlineLookDatabase = nullptr;
    OfflineFolderLook::Result offlineShown;
    bool offlineLooked = false, offlineLookQueued = false, offlineLookAgain = false;
    std::set<juce::String> drivesAsked; // folder and fingerprint: each drive is asked of once
    juce::Component::SafePointer<juce::Component> driveQuestion;
    juce::String driveQuestionFolder;
    std::unique_ptr<juce::Timer> offlineLookTimer;
    juce::Component::SafePointer<juce::Component> shownInWindow; // the window the tree last showed in

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderTreeComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderTreeComponent)
};

//==============================================================================
/** What both kinds of folder row share: the tree, the row pulse and painting. */
class FolderTreeComponent::FolderRow : public juce::TreeViewItem
{
public:
    explicit FolderRow (FolderTreeComponent* tree)
        : owner (tree) {}

    virtual juce::File getFolder() const = 0;

    juce::String getTooltip() override;
    /** The path: a rebuilt tree finds its open and highlighted rows by it. */
    juce::String getUniqueName() const override { return getFolder().getFullPathName(); }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void startCheckAnimation();

    FolderTreeComponent* owner = nullptr;
    bool anotherDrive = false; // offline, another drive mounted at its place
    bool cannotTell = false;   // offline, a drive there that cannot be told from the one kept
    int heldFiles = 0;         // files of other bytes held on the drive taken for the one kept here
    float checkAnimationProgress = 0.0f;
    bool isCheckAnimating = false;

protected:
    struct Look
    {
        juce::Colour body, outline;
        juce::String name;
        juce::Colour nameColour;
        bool isRoot = false;
        bool drums = false;
    };

    void paintRow (juce::Graphics& g, int w, int h, const Look& look);
    void showMenu();
    virtual void menuResult (int id, const juce::File& folder, const juce::StringArray& genres) = 0;
    void countOnSelection();

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderRow)
};

/** A subfolder at any depth below a watched root. */
class FolderTreeComponent::FolderTreeItem : public FolderRow
{
public:
    FolderTreeItem (FolderTreeComponent* tree, const juce::File& folder, int watchedFolderId, bool isDrumFolder);

    juce::File getFolder() const override { return folder; }
    bool mightContainSubItems() override;
    void itemOpennessChanged (bool isNowOpen) override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& e) override;
    void itemDoubleClicked (const juce::MouseEvent& e) override;
    void itemSelectionChanged (bool isNowSelected) override;

    /** "Mark as Drums" / "Unmark as Drums": stored first, shown only once stored;
        false (and onDrumMarkingRefused) when the library did not take it. */
    bool toggleDrumMark();

    int watchedFolderId = -1;
    bool isDrumFolder = false;
    juce::File folder;
    bool offline = false; // a mount point whose volume is not there: its rows stay
    bool subItemsLoaded = false;
    bool subfolderCheckDone = false;
    bool hasSubfolders = false;

private:
    void loadSubItems();
    void menuResult (int id, const juce::File& f, const juce::StringArray& genres) override;
};

/** A watched folder at the top level. */
class FolderTreeComponent::WatchedFolderTreeItem : public FolderRow
{
public:
    WatchedFolderTreeItem (FolderTreeComponent* tree, const WatchedFolder& record);

    juce::File getFolder() const override { return juce::File (watchedFolder.folderPath); }
    bool mightContainSubItems() override;
    void itemOpennessChanged (bool isNowOpen) override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& e) override;
    void itemDoubleClicked (const juce::MouseEvent& e) override;
    void itemSelectionChanged (bool isNowSelected) override;
    juce::var getDragSourceDescription() override;

    /** Lists the children once; callers that reload clear them and subItemsLoaded first. */
    void loadSubItems();

    /** The double-click's access check, with its outcome applied. */
    void checkAccess();

    /** "Mark as Drums" / "Unmark as Drums" of the whole folder, as for a subfolder. */
    bool toggleDrumMark();

    WatchedFolder watchedFolder;
    bool subItemsLoaded = false;
    bool subfolderCheckDone = false;
    bool hasSubfolders = false;

private:
    void reconnect();
    void markOffline (const juce::String& error);
    void menuResult (int id, const juce::File& f, const juce::StringArray& genres) override;
};

/** The invisible root; it takes the drops that reorder the watched folders. */
class FolderTreeComponent::VirtualRootItem : public juce::TreeViewItem
{
public:
    explicit VirtualRootItem (FolderTreeComponent* tree)
        : owner (tree) {}

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return "root"; }
    void itemOpennessChanged (bool) override {}
    void paintItem (juce::Graphics&, int, int) override {}
    void itemSelectionChanged (bool) override {}
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;

    FolderTreeComponent* owner = nullptr;
};
