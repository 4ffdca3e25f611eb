/*
 * Builds a LeftPanel over a scratch library and checks what it shows, stores and reports. A test
 * creates the Library first and the Panel second, so the panel is destroyed while the config and
 * database it was given still exist. Actions go straight to the panel's methods or through its
 * buttons, and results are read back from its public members, its callbacks, the config and the
 * database. Looking at drives and counting files finish later than the call that asks for them, so
 * such tests pump the message loop until a condition holds. Tests that need a mounted stick are
 * skipped where a scratch volume is not available.
 */
#include <gtest/gtest.h>

#include "LeftPanelTestSupport.h"
#include "../library/ScratchVolume.h"
#include "../ui/DialogTestHelpers.h"
#include "../ui/DisplayGuard.h"
#include "library/drives/AwayPlaces.h"
#include "panels/FolderTreeComponent.h"
#include "panels/LeftPanel.h"
#include "ui/TessaroMessageDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

using LeftPanelTest::Library;
using LeftPanelTest::touch;

namespace
{
// Owns a panel that is set up and sized, and takes it down with its dialogs closed. Without a
// database argument the panel runs on the config alone, which is enough for layout, collapsing and
// keys.
struct Panel
{
    explicit Panel (Library& lib, SqliteDatabase* db = nullptr)
        : panel (lib.config)
    {
        // Assigned before setupComponents(), so that the setup already finds the database.
        panel.database = db;
        panel.setupComponents();
        panel.setSize (200, 400);
    }

    ~Panel()
    {
        // The destructor's body runs before its members are destroyed, so the panel still exists
        // here. JUCE delivers the end of a modal state through the message loop; a callback left
        // waiting could otherwise run after the panel it refers to is gone.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // The condition is constantly false, so this pumps messages for the whole limit of 50
        // instead of waiting for a result.
        TestHelpers::pumpUntil ([] { return false; }, 50);
    }

    LeftPanel panel;
};

/** A nameless stick at "Music/STICK" of a watched "Music" that its files cannot tell from
    the one kept there: its one row's file renamed. Skips the test where nothing mounts. */
struct StickNotTold
{
    explicit StickNotTold (Library& lib)
        : music (lib.scratch / "Music"), point (music.getChildFile ("STICK")), musicId (lib.watch (music)), stick (point), mounts (point)
    {
        // A failed mount ends the setup here, with no row added and no identity kept. A
        // constructor cannot skip a test, so whoever builds this checks stick.isMounted() right
        // after. Mounting has to come before the file is touched, or the file would land in the
        // directory under the mount point and be hidden by a later mount.
        if (! stick.mount())
            return;
        // The library knows SONG0.MID while the stick gets RENAMED0.MID, so no name on the drive
        // matches the row. The drive's identity is kept last, once both are in place.
        lib.addFile (point.getChildFile ("SONG0.MID"), musicId);
        touch (point.getChildFile ("RENAMED0.MID"));
        lib.keepNamelessDrive (point, musicId);
    }

    // The order of these members matters: point is made from music, and stick and mounts are both
    // made from point. They are destroyed in reverse, so the mount table goes before the stick.
    juce::File music, point;
    int musicId;
    ScratchVolume stick;
    LeftPanelTest::FuseMountTable mounts;
};
} // namespace

TEST (LeftPanel, LayoutOfANarrowPanel)
{
    Library lib;
    Panel p (lib);
    // At 100 by 400 the pieces fit without overlapping: the arrow ends at 78 + 20 = 98, the add
    // button ends at 6 + 31 = 37 where the remove button starts, and the tabs end at 2 + 74 = 76,
    // two short of the arrow. The genre button ends at 47 + 28 = 75, inside the tabs' right edge,
    // and the settings button ends at 46, one before it.
    p.panel.setSize (100, 400);
    EXPECT_EQ (p.panel.arrowButton->getBounds(), juce::Rectangle<int> (78, 2, 20, 30));
    EXPECT_EQ (p.panel.addButton->getBounds(), juce::Rectangle<int> (6, 4, 31, 26));
    EXPECT_EQ (p.panel.removeButton->getBounds(), juce::Rectangle<int> (37, 4, 35, 26));
    EXPECT_EQ (p.panel.tabs->getBounds(), juce::Rectangle<int> (2, 36, 74, 362));
    EXPECT_EQ (p.panel.genreEditorButton->getBounds(), juce::Rectangle<int> (47, 39, 28, 28));
    EXPECT_EQ (p.panel.collectionsSettingsButton->getBounds(), juce::Rectangle<int> (18, 39, 28, 28));
}

TEST (LeftPanel, HeaderFollowsTheTab)
{
    Library lib;
    Panel p (lib, lib.db.get());
    EXPECT_EQ (p.panel.addButton->getButtonText(), "+ Add Folder");
    // No folder is selected yet, so there is nothing to remove.
    EXPECT_FALSE (p.panel.removeButton->isEnabled());
    EXPECT_FALSE (p.panel.genreEditorButton->isVisible());

    p.panel.tabs->setCurrentTabIndex (1);
    EXPECT_TRUE (p.panel.isCollectionsTabActive);
    EXPECT_EQ (p.panel.addButton->getButtonText(), "+ Add Collection");
    EXPECT_EQ (p.panel.removeButton->getButtonText(), "- Remove Collection");
    EXPECT_TRUE (p.panel.genreEditorButton->isVisible());
    EXPECT_TRUE (p.panel.collectionsSettingsButton->isVisible());

    int requests = 0;
    p.panel.onCollectionsSettingsRequested = [&] { ++requests; };
    // triggerClick() posts the click as a message, so the count is still 0 until the loop is
    // pumped. On the collections tab the same button asks for the collections settings. Comparing
    // with exactly 1 afterwards also catches a click that is reported twice.
    p.panel.addButton->triggerClick();
    TestHelpers::pumpUntil ([&] { return requests > 0; });
    EXPECT_EQ (requests, 1);

    p.panel.tabs->setCurrentTabIndex (0);
    EXPECT_EQ (p.panel.addButton->getButtonText(), "+ Add Folder");
}

TEST (LeftPanel, CollapsingHidesAllButTheArrowAndIsSaved)
{
    Library lib;
    Panel p (lib);
    std::vector<bool> reported;
    p.panel.onCollapsedChanged = [&] (bool c) { reported.push_back (c); };

    p.panel.setCollapsed (true);
    EXPECT_FALSE (p.panel.tabs->isVisible());
    EXPECT_FALSE (p.panel.addButton->isVisible());
    EXPECT_TRUE (p.panel.arrowButton->isVisible());
    EXPECT_TRUE (lib.config.getConfiguration().leftPanelCollapsed);
    p.panel.setCollapsed (true); // no change, no report
    p.panel.setCollapsed (false);
    // Three calls give two reports, each carrying the new state.
    EXPECT_EQ (reported, (std::vector<bool>{true, false}));
    EXPECT_TRUE (p.panel.tabs->isVisible());
}

TEST (LeftPanel, AddingAFolderStoresItAndAsksForAScan)
{
    Library lib;
    Panel p (lib, lib.db.get());
    const auto folder = lib.scratch / "Songs";
    touch (folder.getChildFile ("a.mid"));

    int changed = 0;
    juce::File scanned;
    p.panel.onWatchedFoldersChanged = [&] { ++changed; };
    p.panel.onFolderScanRequested = [&] (const juce::File& f) { scanned = f; };

    // The callbacks are checked without pumping, so the change and the scan request have to be
    // reported before this call returns.
    p.panel.addFolderFromPath (folder);
    EXPECT_EQ (changed, 1);
    EXPECT_EQ (scanned, folder);
    // What is remembered is the parent of the added folder, here the scratch folder itself, not
    // "Songs".
    EXPECT_EQ (lib.config.getConfiguration().lastBrowsedFolderPath, lib.scratch.get().getFullPathName());
    ASSERT_NE (p.panel.folderTree->rootItem, nullptr);
    EXPECT_NE (p.panel.folderTree->findItemForWatchedFolder (folder.getFullPathName()), nullptr);

    p.panel.addFolderFromPath (folder); // already watched
    EXPECT_EQ (changed, 1);
}

// "+ Add Folder" at an away drive's place where a drive is mounted that its files cannot
// tell is refused as for another drive, but the reason does not call it another drive.
TEST (LeftPanel, AddingAFolderOnADriveThatCannotBeToldSaysSo)
{
    Library lib;
    if (const auto why = ScratchVolume::whyNotAvailable (lib.scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;
    const StickNotTold drive (lib);
    ASSERT_TRUE (drive.stick.isMounted());
    const auto& point = drive.point;

    Panel p (lib, lib.db.get());
    ASSERT_NE (p.panel.folderTree, nullptr);
    // The tree's own question about the stick comes from this look. Waiting for it first keeps the
    // question from turning up later and being taken for the refusal.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.panel.folderTree->hasLookedAtOfflineFolders(); }));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Closes whatever the look has asked, so that the next dialog found is the one
    // addFolderFromPath() opens. The search is repeated after each dismissal because a dismissed
    // dialog must not be used again.
    for (auto* question = DialogTestHelpers::findChild<TessaroMessageDialog> (p.panel); question != nullptr; question = DialogTestHelpers::findChild<TessaroMessageDialog> (p.panel))
        question->dismiss();

    p.panel.addFolderFromPath (point);
    auto* refusal = DialogTestHelpers::findChild<TessaroMessageDialog> (p.panel);
    ASSERT_NE (refusal, nullptr);
    juce::String text;
    for (auto* child : refusal->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            text << label->getText() << "\n";
    EXPECT_TRUE (text.contains ("cannot tell")) << text;
    EXPECT_FALSE (text.contains ("Another drive")) << text;
    // The one folder left is "Music", which the setup watched; the refused stick has not become a
    // second root.
    EXPECT_EQ (WatchedFolderStore (lib.db.get()).enabledFolders().size(), 1u);
}

// "Same Drive" for a drive its files cannot tell (every file renamed) scans its folder at
// once, so that its renamed files are found moved and the tree shows their names; "Another
// Drive" scans nothing.
TEST (LeftPanel, TheSameDriveAnswerScansTheDrivesFolder)
{
    for (const auto* answer : {"Same Drive", "Another Drive"})
    {
        SCOPED_TRACE (answer);
        Library lib;
        if (const auto why = ScratchVolume::whyNotAvailable (lib.scratch.get()); why.isNotEmpty())
            GTEST_SKIP() << why;
        const StickNotTold drive (lib);
        ASSERT_TRUE (drive.stick.isMounted());
        const auto& point = drive.point;
        const auto& music = drive.music;

        Panel p (lib, lib.db.get());
        juce::Array<juce::File> scanned;
        // Set before the question is answered, so that a scan requested at once is recorded.
        p.panel.onFolderScanRequested = [&] (const juce::File& f) { scanned.add (f); };
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return DialogTestHelpers::findChild<TessaroMessageDialog> (p.panel) != nullptr; }));
        auto* question = DialogTestHelpers::findChild<TessaroMessageDialog> (p.panel);
        DialogTestHelpers::click (DialogTestHelpers::findButton (*question, answer));
        const bool same = juce::String (answer) == "Same Drive";
        // Told another, the folder's row says so once the answer is kept and looked at.
        auto& tree = *p.panel.folderTree;
        // Looks the rows up afresh at every poll, since the tree may rebuild them once the answer
        // is kept and an older pointer would then dangle. The root is opened each time because the
        // stick's row is found beneath it.
        const auto toldAnother = [&] {
            if (auto* root = tree.findItemForWatchedFolder (music.getFullPathName()))
                root->setOpen (true);
            auto* row = tree.findItemForFolder (point);
            return row != nullptr && row->anotherDrive;
        };
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return same ? ! scanned.isEmpty() : toldAnother(); }));
        // "Same Drive" must request one scan, of the stick and not of all of "Music". For "Another
        // Drive" the empty list means something because the wait above lasted until the answer had
        // reached the row.
        EXPECT_EQ (scanned, same ? juce::Array<juce::File> (point) : juce::Array<juce::File>());
    }
}

TEST (LeftPanel, SelectionAndRemovalOfAWatchedFolder)
{
    Library lib;
    const auto folder = lib.scratch / "Songs";
    const int id = lib.watch (folder);
    lib.addFile (folder.getChildFile ("a.mid"), id);
    Panel p (lib, lib.db.get());

    std::vector<juce::File> selected;
    p.panel.onFolderSelected = [&] (const juce::File& f) { selected.push_back (f); };
    p.panel.handleFolderSelection (folder);
    p.panel.handleFolderSelection (juce::File (folder.getFullPathName().toUpperCase())); // same folder, other case
    // Paths that differ only in case count as one selection, so the second call reports nothing.
    EXPECT_EQ (selected.size(), 1u);
    EXPECT_TRUE (p.panel.removeButton->isEnabled());

    folder.deleteRecursively();
    // Deleting the folder on disk does not by itself refresh the button; this call does, and the
    // tooltip then describes a folder that exists only in the database.
    p.panel.updateFolderButtonStates();
    EXPECT_EQ (p.panel.removeButton->getTooltip(), "Remove this orphaned folder from the database");

    int started = 0;
    juce::String removed;
    p.panel.onFolderRemovalStarted = [&] { ++started; };
    p.panel.onFolderRemoved = [&] (const juce::String& path) { removed = path; };
    // The root is looked up in the database, not on disk, so it is still found after the folder
    // was deleted. Removal also clears the selection, which disables the button again.
    p.panel.completeFolderRemoval (*WatchedFolderStore (lib.db.get()).findRoot (folder), "Songs");
    EXPECT_EQ (started, 1);
    EXPECT_EQ (removed, folder.getFullPathName());
    EXPECT_EQ (lib.db->getWatchedFolderByPath (folder.getFullPathName()), nullptr);
    EXPECT_EQ (p.panel.selectedFolder, juce::File());
    EXPECT_FALSE (p.panel.removeButton->isEnabled());
}

// Every act on a row's file asks what the tree last found of the drives: it goes on
// looking while the collections tab hides it in a window on the screen.
TEST (LeftPanel, TheDrivesAreLookedAtWhileTheCollectionsTabHidesTheTree)
{
    TESSARO_REQUIRE_DISPLAY();
    Library lib;
    const auto folder = lib.scratch / "Songs";
    const int id = lib.watch (folder);
    const auto song = folder.getChildFile ("a.mid");
    touch (song);
    lib.addFile (song, id);
    Panel p (lib, lib.db.get());
    // A component counts as showing only inside a visible window, so the panel has to be on the
    // desktop for the tree's isShowing() to change with the tab.
    p.panel.addToDesktop (0);
    p.panel.setVisible (true);
    auto& tree = *p.panel.folderTree;
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return tree.isShowing(); }));
    tree.lookAtOfflineFolders();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return tree.hasLookedAtOfflineFolders(); }, 20000));
    // The starting point: the song is not held as away, so the later change can only come from
    // moving the folder.
    ASSERT_FALSE (AwayPlaces::holds (song.getFullPathName()));

    p.panel.tabs->setCurrentTabIndex (1);
    ASSERT_FALSE (tree.isShowing());
    // From here the test does not ask for a look itself; the hidden tree has to notice the missing
    // folder on its own.
    ASSERT_TRUE (folder.moveFileTo (lib.scratch / "Songs elsewhere")); // as a drive is pulled out
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return AwayPlaces::holds (song.getFullPathName()); }, 20000))
        << "the row is offline though the tree is hidden";

    p.panel.removeFromDesktop();
    // AwayPlaces is reached without an object, so what it holds would outlast this test. It is
    // emptied to keep the song's path from showing as away in later ones.
    AwayPlaces::keep ({});
}

TEST (LeftPanel, ArrowKeysOnlyWithAFolder)
{
    Library lib;
    Panel p (lib);
    EXPECT_FALSE (p.panel.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    // Set directly, without the selection callbacks. With a folder the plain left key is consumed;
    // with shift held it is passed on.
    p.panel.selectedFolder = lib.scratch.get();
    EXPECT_TRUE (p.panel.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FALSE (p.panel.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
}

// Renders the panel as a user sees it; writes a PNG only when a folder is named.
TEST (LeftPanel, RendersWatchedFolders)
{
    Library lib;
    const auto corpus = TestHelpers::fixture ("pop909");
    auto files = corpus.findChildFiles (juce::File::findFiles, false, "*.mid");
    ASSERT_FALSE (files.isEmpty()) << "no MIDI fixtures in " << corpus.getFullPathName();
    // The order in which a directory is listed is not guaranteed; sorting makes each folder get
    // the same files on every run.
    files.sort();
    const juce::StringArray names{"Pop Songs", "Drums", "Drums 2"};
    // Runs on across the folders and wraps at the number of fixtures. With 10 fixtures "Pop Songs"
    // takes 0 to 5 and "Drums" takes 6 to 9, then 0 and 1.
    int next = 0;
    for (const auto& name : names)
    {
        const auto folder = lib.scratch / name;
        // Six files a folder, taken in turn from the fixtures.
        for (int i = 0; i < 6; ++i, ++next)
        {
            const auto& source = files.getReference (next % files.size());
            const auto target = folder.getChildFile (i % 2 == 0 ? "Verses" : "Choruses");
            target.createDirectory();
            ASSERT_TRUE (source.copyFileTo (target.getChildFile (source.getFileName()))) << source.getFullPathName();
        }
        touch (folder.getChildFile ("Extra/UPPER.MID"));
        const int id = lib.watch (folder);
        if (name == "Drums")
            WatchedFolderStore (lib.db.get()).setRootDrumMark (id, true);
        if (name == "Pop Songs")
            WatchedFolderStore (lib.db.get()).setSubfolderDrumMark (id, folder.getChildFile ("Extra").getFullPathName(), true);
    }
    lib.watch (lib.scratch / "Unplugged");
    (lib.scratch / "Unplugged").deleteRecursively();

    Panel p (lib, lib.db.get());
    p.panel.setSize (280, 900);
    using Root = FolderTreeComponent::WatchedFolderTreeItem;
    auto* rootRow = p.panel.folderTree->rootItem.get();
    auto& first = LeftPanelTest::child<Root> (rootRow, 0, (lib.scratch / "Pop Songs").getFullPathName());
    first.setOpen (true);
    LeftPanelTest::child<Root> (rootRow, 3, (lib.scratch / "Unplugged").getFullPathName()).setOpen (true);
    // Subfolders are listed by name, Choruses, Extra, Verses, so index 1 is the drum-marked
    // "Extra".
    LeftPanelTest::child<juce::TreeViewItem> (&first, 1, (lib.scratch / "Pop Songs/Extra").getFullPathName()).setSelected (true, true);
    p.panel.folderTree->database = nullptr; // nothing is scanned: count from the disk
    EXPECT_EQ (p.panel.tabs->getCurrentTabIndex(), 0);
    // Painting asks for the counts, once the tree has laid its rows out.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] {
        p.panel.createComponentSnapshot (p.panel.getLocalBounds());
        return p.panel.folderTree->getCachedFileCount (lib.scratch / "Drums 2") >= 0;
    }));
    // Six copied fixtures plus Extra/UPPER.MID, so subfolders and the upper-case extension are
    // counted too.
    EXPECT_EQ (p.panel.folderTree->getCachedFileCount (lib.scratch / "Pop Songs"), 7);
    TestHelpers::pumpUntil ([] { return false; }, 400);

    const auto image = p.panel.createComponentSnapshot (p.panel.getLocalBounds());
    // The tabs start at x = 2, so the pixel at x = 0 belongs to the panel's own edge.
    EXPECT_EQ (image.getPixelAt (0, 450), juce::Colours::darkgrey);

    if (const auto out = juce::SystemStats::getEnvironmentVariable ("TESSARO_SNAPSHOT_DIR", {}); out.isNotEmpty())
    {
        juce::FileOutputStream stream (juce::File (out).getChildFile ("left-panel.png"));
        // JUCE opens an existing file for appending. Without going back to 0 and truncating, a
        // second run would write its picture behind the old one.
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
}
