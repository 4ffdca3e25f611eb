#include <gtest/gtest.h>

#include "LeftPanelTestSupport.h"
#include "library/maintenance/DatabaseOptimizer.h"
#include "library/folders/FolderReorder.h"
#include "../library/LibraryTestSupport.h"
#include "../library/ScratchVolume.h"
#include "../ui/DialogTestHelpers.h"
#include "panels/FolderTreeComponent.h"
#include "platform/MountTable.h"
#include "ui/TessaroMessageDialog.h"

using LeftPanelTest::Library;
using LeftPanelTest::touch;
using Root = FolderTreeComponent::WatchedFolderTreeItem;
using Sub = FolderTreeComponent::FolderTreeItem;

namespace
{
struct Tree
{
    explicit Tree (Library& lib)
        : folders (WatchedFolderStore (lib.db.get()).enabledFolders())
    {
        tree.setConfigManager (&lib.config);
        tree.database = lib.db.get();
        tree.setSize (280, 600);
        tree.setWatchedFolders (folders);
        settle();
    }

    /** Waits for the look at the offline folders, which runs on a worker. */
    void settle()
    {
        EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return tree.hasLookedAtOfflineFolders(); }));
    }

    Root* root (int i)
    {
        const auto expected = i < (int) folders.size() ? folders[(size_t) i].folderPath : "number " + juce::String (i);
        return &LeftPanelTest::child<Root> (tree.rootItem.get(), i, expected);
    }

    juce::StringArray childNames (juce::TreeViewItem* row)
    {
        juce::StringArray names;
        for (int i = 0; i < row->getNumSubItems(); ++i)
            names.add (LeftPanelTest::child<Sub> (row, i, "under " + row->getUniqueName()).folder.getFileName());
        return names;
    }

    std::vector<WatchedFolder> folders;
    FolderTreeComponent tree;
};
} // namespace

TEST (FolderTreeComponent, RootsInOrderWithTheGenerationsRowLast)
{
    Library lib;
    lib.watch (lib.scratch / "B");
    lib.watch (lib.scratch / "A");
    (lib.scratch / "Tessaro-Generations").createDirectory();

    Tree t (lib);
    ASSERT_NE (t.tree.rootItem, nullptr);
    ASSERT_EQ (t.tree.rootItem->getNumSubItems(), 3);
    EXPECT_EQ (t.root (0)->watchedFolder.displayName, "B");
    EXPECT_EQ (t.root (1)->watchedFolder.displayName, "A");
    EXPECT_EQ (t.root (2)->watchedFolder.displayName, "Tessaro-Generations");
    EXPECT_EQ (t.root (2)->watchedFolder.id, -1);
    EXPECT_TRUE (t.root (2)->getDragSourceDescription().isVoid());
    EXPECT_EQ (t.root (0)->getDragSourceDescription().toString(), FolderReorder::descriptionFor (t.root (0)->watchedFolder.id));

    t.tree.setWatchedFolders ({});
    EXPECT_EQ (t.tree.rootItem, nullptr);
}

// Drum marks: a stored "Drums" path marks that folder and its children, not "Drums 2".
TEST (FolderTreeComponent, ChildrenSortedAndDrumMarksNeedASeparator)
{
    Library lib;
    const auto music = lib.scratch / "Music";
    for (auto name : {"beta", "Alpha", "alpha2", "Drums", "Drums 2", ".git"})
        (music.getChildFile (name)).createDirectory();
    touch (music.getChildFile ("Drums/Kicks/k.MID"));
    const int id = lib.watch (music);
    WatchedFolderStore (lib.db.get()).setSubfolderDrumMark (id, music.getChildFile ("Drums").getFullPathName(), true);

    Tree t (lib);
    t.root (0)->setOpen (true);
    EXPECT_EQ (t.childNames (t.root (0)).joinIntoString (","), "Alpha,alpha2,beta,Drums,Drums 2");
    auto* drums = t.tree.findItemForFolder (music.getChildFile ("Drums"));
    auto* drums2 = t.tree.findItemForFolder (music.getChildFile ("Drums 2"));
    ASSERT_NE (drums, nullptr);
    ASSERT_NE (drums2, nullptr);
    EXPECT_TRUE (drums->isDrumFolder);
    EXPECT_FALSE (drums2->isDrumFolder);
    EXPECT_EQ (drums->watchedFolderId, id);
    drums->setOpen (true);
    EXPECT_TRUE (LeftPanelTest::child<Sub> (drums, 0, music.getChildFile ("Drums/Kicks").getFullPathName()).isDrumFolder);

    // The subfolder search ignores case, the root search does not.
    EXPECT_NE (t.tree.findItemForFolder (music.getChildFile ("DRUMS")), nullptr);
    EXPECT_EQ (t.tree.findItemForWatchedFolder (music.getFullPathName().toUpperCase()), nullptr);
}

// An unplugged or deleted folder shows offline; its watched row and its files stay.
TEST (FolderTreeComponent, MissingRootIsOfflineAndKeepsItsLibraryRows)
{
    Library lib;
    const auto folder = lib.scratch / "Gone";
    const int id = lib.watch (folder);
    lib.addFile (folder.getChildFile ("a.mid"), id);
    folder.deleteRecursively();

    Tree t (lib);
    t.root (0)->setOpen (true);
    EXPECT_FALSE (t.root (0)->watchedFolder.isOnline);
    EXPECT_EQ (t.root (0)->getNumSubItems(), 0);
    EXPECT_FALSE (t.root (0)->mightContainSubItems());

    t.tree.database = nullptr; // count from the disk: the folder is not there
    EXPECT_EQ (t.tree.getMidiFileCount (folder), 0);
    EXPECT_EQ (t.tree.getCachedFileCount (folder), FolderTreeComponent::unreadableCount);

    EXPECT_NE (lib.db->getWatchedFolderByPath (folder.getFullPathName()), nullptr);
    EXPECT_EQ (lib.db->getFilesByWatchedFolder (id).size(), 1u);
}

// A volume unmounted behind the library leaves its mount point, maybe with a stray file,
// or takes it away: to the library the folder is now on another device, or gone while
// it was a mount point. Every such folder shows offline, the root's listing shows
// nothing of what is left at its mount point, and a mount point taken away keeps a row.
TEST (FolderTreeComponent, FoldersWhoseVolumeIsNotMountedShowOffline)
{
    Library lib;
    const auto unmounted = lib.scratch / "Unmounted";
    const auto music = lib.scratch / "Music";
    const int unmountedId = lib.watch (unmounted);
    const int musicId = lib.watch (music);
    for (const auto* name : {"Here", "Stray", "Removed"})
        music.getChildFile (name).createDirectory();
    lib.addFile (unmounted.getChildFile ("a.mid"), unmountedId);
    lib.addFile (music.getChildFile ("Stray/b.mid"), musicId);
    lib.addFile (music.getChildFile ("Removed/c.mid"), musicId);
    touch (music.getChildFile ("Here/d.mid"));
    lib.addFile (music.getChildFile ("Here/d.mid"), musicId);

    // As the scans kept them: Stray and Removed were mount points on other devices.
    LibraryTest::RawDb raw (lib.scratch / "db/Tessaro_Library.db");
    raw.text ("UPDATE folder_volumes SET device = device + 1 WHERE folder_path = '" + unmounted.getFullPathName() + "'");
    for (const auto* name : {"Stray", "Removed"})
        raw.text ("INSERT INTO folder_volumes (folder_path, watched_folder_id, device) VALUES ('" + music.getChildFile (name).getFullPathName() + "', " + juce::String (musicId) + ", 424242)");
    touch (unmounted.getChildFile ("lost+found/x.txt"));
    touch (music.getChildFile ("Stray/.not_mounted"));
    ASSERT_TRUE (music.getChildFile ("Removed").deleteRecursively());
    DatabaseMaintenance::refreshFolderOnlineFlags (*lib.db);

    Tree t (lib);
    EXPECT_FALSE (t.root (0)->watchedFolder.isOnline);
    t.root (0)->setOpen (true);
    EXPECT_EQ (t.root (0)->getNumSubItems(), 0) << "what is left at the mount point is not the folder's";

    ASSERT_TRUE (t.root (1)->watchedFolder.isOnline);
    t.root (1)->setOpen (true);
    EXPECT_EQ (t.childNames (t.root (1)).joinIntoString (","), "Here,Stray,Removed");
    for (const auto* name : {"Here", "Stray", "Removed"})
    {
        auto* row = t.tree.findItemForFolder (music.getChildFile (name));
        ASSERT_NE (row, nullptr) << name;
        EXPECT_EQ (row->offline, juce::String (name) != "Here") << name;
    }
    EXPECT_EQ (lib.db->getTotalFileCount(), 4);

    // A folder whose only subfolder is such a mount point can be opened to show it.
    touch (music.getChildFile ("readme.txt"));
    ASSERT_TRUE (music.getChildFile ("Here").deleteRecursively() && music.getChildFile ("Stray").deleteRecursively());
    t.tree.setWatchedFolders (WatchedFolderStore (lib.db.get()).enabledFolders());
    t.settle();
    EXPECT_TRUE (t.root (1)->mightContainSubItems());
    t.root (1)->setOpen (true);
    EXPECT_EQ (t.childNames (t.root (1)).joinIntoString (","), "Stray,Removed");
}

// Another drive mounted where the one the library knows was: the row is offline and says
// why, where a mount point left behind is only offline; a watched folder that is such a
// place says so too.
TEST (FolderTreeComponent, AnotherDriveAtAnAwayDrivesPlaceIsToldAsSuch)
{
    Library lib;
    if (const auto why = ScratchVolume::whyNotAvailable (lib.scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;
    const auto music = lib.scratch / "Music";
    const auto stick = lib.scratch / "Stick";
    const int musicId = lib.watch (music);
    ScratchVolume other (music.getChildFile ("FAT")), otherRoot (stick);
    ASSERT_TRUE (other.mount() && otherRoot.mount());
    const int stickId = lib.watch (stick);
    touch (music.getChildFile ("FAT/b.mid"));
    touch (music.getChildFile ("Stray/.not_mounted"));
    touch (stick.getChildFile ("b.mid"));
    lib.addFile (music.getChildFile ("FAT/a.mid"), musicId);
    lib.addFile (music.getChildFile ("Stray/c.mid"), musicId);
    lib.addFile (stick.getChildFile ("a.mid"), stickId);

    // As the scans kept them: each drive was another one, the one now away.
    LibraryTest::RawDb raw (lib.scratch / "db/Tessaro_Library.db");
    for (const auto& [folder, id] : {std::pair (music.getChildFile ("FAT"), musicId), std::pair (music.getChildFile ("Stray"), musicId)})
        raw.text ("INSERT INTO folder_volumes (folder_path, watched_folder_id, device) VALUES ('" + folder.getFullPathName() + "', " + juce::String (id) + ", 424242)");
    raw.text ("UPDATE folder_volumes SET device = 424243 WHERE folder_path = '" + stick.getFullPathName() + "'");
    DatabaseMaintenance::refreshFolderOnlineFlags (*lib.db);

    Tree t (lib);
    t.root (0)->setOpen (true);
    auto* fat = t.tree.findItemForFolder (music.getChildFile ("FAT"));
    auto* stray = t.tree.findItemForFolder (music.getChildFile ("Stray"));
    ASSERT_NE (fat, nullptr);
    ASSERT_NE (stray, nullptr);
    EXPECT_TRUE (fat->offline && fat->anotherDrive);
    EXPECT_TRUE (fat->getTooltip().startsWith ("Another drive is mounted at " + music.getChildFile ("FAT").getFullPathName() + ": ")) << fat->getTooltip();
    EXPECT_TRUE (stray->offline);
    EXPECT_FALSE (stray->anotherDrive);
    EXPECT_EQ (stray->getTooltip(), music.getChildFile ("Stray").getFullPathName());

    t.root (1)->setOpen (true);
    EXPECT_FALSE (t.root (1)->watchedFolder.isOnline);
    EXPECT_TRUE (t.root (1)->anotherDrive);
    EXPECT_EQ (lib.db->getTotalFileCount(), 3);
}

using LeftPanelTest::FuseMountTable;

// A drive that names none of its own (FAT through FUSE) whose files tell nothing (every
// one renamed) is neither called another drive nor taken for the one away: its row says
// the tree cannot tell, the user is asked once for that drive, and the answer is kept
// with it; until then, and after "Ask Later", the rows stay offline as they are.
TEST (FolderTreeComponent, ADriveItsFilesCannotTellIsAskedOfOnce)
{
    struct Case
    {
        const char* answer;
        const char* keptAnswer; // in the drive's kept identity
        bool offlineAfter, anotherDriveAfter;
    };
    const Case cases[] = {
        {"Ask Later", nullptr, true, false},
        {"Another Drive", "answer:other:", true, true},
        {"Same Drive", "answer:same:", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        Library lib;
        if (const auto why = ScratchVolume::whyNotAvailable (lib.scratch.get()); why.isNotEmpty())
            GTEST_SKIP() << why;
        const auto music = lib.scratch / "Music";
        const auto point = music.getChildFile ("STICK");
        const int musicId = lib.watch (music);
        ScratchVolume stick (point);
        ASSERT_TRUE (stick.mount());
        const FuseMountTable mounts (point);
        for (int i = 0; i < 3; ++i)
        {
            lib.addFile (point.getChildFile ("SONG" + juce::String (i) + ".MID"), musicId);
            touch (point.getChildFile ("RENAMED" + juce::String (i) + ".MID"));
        }
        lib.keepNamelessDrive (point, musicId);
        LibraryTest::RawDb raw (lib.scratch / "db/Tessaro_Library.db");

        Tree t (lib);
        auto* question = DialogTestHelpers::findChild<TessaroMessageDialog> (t.tree);
        ASSERT_NE (question, nullptr) << "asked as soon as the tree looks";
        EXPECT_NE (DialogTestHelpers::findButton (*question, "Same Drive"), nullptr);
        EXPECT_NE (DialogTestHelpers::findButton (*question, "Another Drive"), nullptr);
        EXPECT_NE (DialogTestHelpers::findButton (*question, "Ask Later"), nullptr);
        juce::String text;
        for (auto* child : question->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                text << label->getText() << "\n";
        EXPECT_TRUE (text.contains (point.getFullPathName()) && text.contains ("none of its files") && text.contains ("Is this the drive that was there before?")) << text;

        t.root (0)->setOpen (true);
        auto* row = t.tree.findItemForFolder (point);
        ASSERT_NE (row, nullptr);
        EXPECT_TRUE (row->offline && row->cannotTell);
        EXPECT_FALSE (row->anotherDrive) << "not called another drive on a guess";
        EXPECT_TRUE (row->getTooltip().contains ("cannot tell")) << row->getTooltip();

        bool kept = false;
        t.tree.onDriveAnswerKept = [&kept] (const juce::String&, bool ok, bool) { kept = ok; };
        DialogTestHelpers::click (DialogTestHelpers::findButton (*question, c.answer));
        if (c.keptAnswer != nullptr)
        {
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return kept && t.tree.hasLookedAtOfflineFolders(); }));
        }
        EXPECT_EQ (raw.text ("SELECT fs_identity FROM folder_volumes WHERE folder_path = '" + point.getFullPathName() + "'").contains (c.keptAnswer != nullptr ? c.keptAnswer : "answer:"),
                   c.keptAnswer != nullptr);

        // Looked at again, the same drive is not asked of again.
        t.tree.lookAtOfflineFolders (true);
        t.settle();
        EXPECT_EQ (DialogTestHelpers::countChildren<TessaroMessageDialog> (t.tree), 0);
        row = t.tree.findItemForFolder (point);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->offline, c.offlineAfter);
        EXPECT_EQ (row->anotherDrive, c.anotherDriveAfter);
        EXPECT_EQ (row->cannotTell, c.keptAnswer == nullptr);
        EXPECT_EQ (lib.db->getTotalFileCount(), 3) << "no row removed or added";

        // "Another Drive" may be answered again from the folder's menu, in place of the kept answer.
        if (c.anotherDriveAfter)
        {
            t.tree.askWhichDrive (point.getFullPathName());
            auto* again = DialogTestHelpers::findChild<TessaroMessageDialog> (t.tree);
            ASSERT_NE (again, nullptr) << "asked again for the drive said to be another";
            kept = false;
            DialogTestHelpers::click (DialogTestHelpers::findButton (*again, "Same Drive"));
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return kept && t.tree.hasLookedAtOfflineFolders(); }));
            const auto identity = raw.text ("SELECT fs_identity FROM folder_volumes WHERE folder_path = '" + point.getFullPathName() + "'");
            EXPECT_TRUE (identity.contains ("answer:same:") && ! identity.contains ("answer:other:")) << identity;
            row = t.tree.findItemForFolder (point);
            ASSERT_NE (row, nullptr);
            EXPECT_FALSE (row->offline || row->anotherDrive);
            EXPECT_EQ (lib.db->getTotalFileCount(), 3);
        }

        // Another drive there, or this one holding something else now, is asked of.
        if (c.keptAnswer == nullptr)
        {
            touch (point.getChildFile ("NEW.MID"));
            t.tree.lookAtOfflineFolders();
            t.settle();
            EXPECT_EQ (DialogTestHelpers::countChildren<TessaroMessageDialog> (t.tree), 1);

            // Unplugged while asked of: the question is taken back.
            ASSERT_TRUE (stick.unmount());
            t.tree.lookAtOfflineFolders();
            t.settle();
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return DialogTestHelpers::countChildren<TessaroMessageDialog> (t.tree) == 0; }));
        }
    }
}

// The rule reads a drive's files to tell it: the tree asks it on a worker, never on the
// message thread, and asks again only where a drive's place changed; a drive mounted,
// unmounted or back shows as what it is at the next look, without a scan.
TEST (FolderTreeComponent, ADrivesPlaceIsToldOffTheMessageThreadAsItChanges)
{
    Library lib;
    if (const auto why = ScratchVolume::whyNotAvailable (lib.scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;
    const auto music = lib.scratch / "Music";
    const auto point = music.getChildFile ("STICK");
    const int musicId = lib.watch (music);
    ScratchVolume stick (point);
    FuseMountTable mounts (point);
    std::atomic<bool> readOnMessageThread{false};
    mounts.table.onRead = [&] {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            readOnMessageThread = true;
    };
    const auto songTime = juce::Time (2024, 0, 1, 12, 0);
    // The stick the library knows holds "x" in each song; another holds "yy". Both keep
    // them in a folder of one name and time, as sticks filled alike do.
    const auto song = [&] (int i) { return point.getChildFile ("MIDI/SONG" + juce::String (i) + ".MID"); };
    const auto plugIn = [&] (const char* content) {
        ASSERT_TRUE (stick.unmount() && stick.mount());
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE (song (i).getParentDirectory().createDirectory());
            ASSERT_TRUE (song (i).replaceWithText (content) && song (i).setLastModificationTime (songTime));
        }
        ASSERT_TRUE (point.getChildFile ("MIDI").setLastModificationTime (songTime));
        mounts.table.mounts = std::vector<MountTable::Mount>{{point.getFullPathName(), "fuse.fusefat", "/dev/fuse", {}, 0}};
    };
    ASSERT_NO_FATAL_FAILURE (plugIn ("x"));
    for (int i = 0; i < 3; ++i)
        lib.addFile (song (i), musicId);
    LibraryTest::RawDb raw (lib.scratch / "db/Tessaro_Library.db");
    raw.text ("UPDATE midi_files SET file_size = 1, content_hash = NULL, last_modified = " + juce::String (songTime.toMilliseconds()));
    lib.keepNamelessDrive (point, musicId);

    Tree t (lib);
    t.root (0)->setOpen (true);
    struct Step
    {
        const char* name;
        const char* content; // plugged in, or nullptr: unplugged with its mount point left
        bool offline, anotherDrive;
    };
    const Step steps[] = {
        {"the stick the library knows", "x", false, false},
        {"unplugged", nullptr, true, false},
        {"another stick", "yy", true, true},
        {"the stick back", "x", false, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        if (step.content == nullptr)
        {
            ASSERT_TRUE (stick.unmount());
            mounts.table.mounts = std::vector<MountTable::Mount>();
        }
        else if (juce::String (step.name) != "the stick the library knows")
        {
            ASSERT_NO_FATAL_FAILURE (plugIn (step.content));
        }
        t.tree.lookAtOfflineFolders(); // as every few seconds
        t.settle();
        auto* row = t.tree.findItemForFolder (point);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->offline, step.offline);
        EXPECT_EQ (row->anotherDrive, step.anotherDrive);
        EXPECT_FALSE (row->cannotTell);
        EXPECT_FALSE (readOnMessageThread.load()) << "the rule read the mount table on the message thread";
    }

    // Nothing changed at the drive's place: the rule is not asked again.
    const int reads = mounts.table.reads.load();
    t.tree.lookAtOfflineFolders();
    t.settle();
    EXPECT_EQ (mounts.table.reads.load(), reads);
    EXPECT_EQ (lib.db->getTotalFileCount(), 3);
}

TEST (FolderTreeComponent, CleanupRemovesOnlyRowsKnownToBeEmpty)
{
    Library lib;
    const auto music = lib.scratch / "Music";
    for (auto name : {"empty", "unknown", "full"})
        music.getChildFile (name).createDirectory();
    touch (music.getChildFile ("full/a.mid"));
    lib.watch (music);

    Tree t (lib);
    t.root (0)->setOpen (true);
    ASSERT_EQ (t.root (0)->getNumSubItems(), 3);
    t.tree.updateFileCountCache (music.getChildFile ("empty"), 0);
    t.tree.updateFileCountCache (music.getChildFile ("full"), 1);
    t.tree.updateFileCountCache (music.getChildFile ("unknown"), FolderTreeComponent::unreadableCount);
    t.tree.cleanupEmptyRows();
    EXPECT_EQ (t.childNames (t.root (0)).joinIntoString (","), "full,unknown");
}

TEST (FolderTreeComponent, CountsFromTheDiskInTheBackground)
{
    Library lib;
    const auto music = lib.scratch / "Music";
    for (auto name : {"a.mid", "b.MID", "c.midi", "sub/d.mid", "sub/e.Mid", "sub/f.mid", "sub/g.mid", "sub/h.mid"})
        touch (music.getChildFile (name));

    FolderTreeComponent tree;
    EXPECT_EQ (tree.getMidiFileCount (music), -1);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return tree.getCachedFileCount (music) >= 0; }));
    EXPECT_EQ (tree.getMidiFileCount (music), 8);
}

// The library's rows, not the disk's files, and counted off the paint that asks.
TEST (FolderTreeComponent, CountsFromTheLibraryInTheBackground)
{
    Library lib;
    const auto music = lib.scratch / "Music";
    const int id = lib.watch (music);
    for (auto name : {"a.mid", "sub/b.mid", "sub/c.mid"})
        lib.addFile (music.getChildFile (name), id);
    touch (music.getChildFile ("on disk only.mid"));
    lib.addFile (lib.scratch / "Music 2/x.mid", lib.watch (lib.scratch / "Music 2"));

    Tree t (lib);
    for (const auto& [folder, expected] : {std::pair (music, 3), std::pair (music.getChildFile ("sub"), 2)})
    {
        EXPECT_EQ (t.tree.getMidiFileCount (folder), -1) << folder.getFileName();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return t.tree.getCachedFileCount (folder) >= 0; }));
        EXPECT_EQ (t.tree.getMidiFileCount (folder), expected) << folder.getFileName();
    }
}

// Whether a row can open is asked at every paint, and a watched folder of many files
// takes long to list: the row may open until a worker has listed it, then it shows
// what the listing found, and a rebuilt tree looks again.
TEST (FolderTreeComponent, WhetherARowOpensIsListedOffThePaint)
{
    Library lib;
    const auto files = lib.scratch / "Files";
    const auto nested = lib.scratch / "Nested";
    for (int i = 0; i < 20; ++i)
        touch (files.getChildFile ("take " + juce::String (i) + ".mid"));
    touch (nested.getChildFile ("sub/a.mid"));
    touch (nested.getChildFile ("sub/deeper/b.mid"));
    lib.watch (files);
    lib.watch (nested);

    Tree t (lib);
    t.root (1)->setOpen (true);
    auto* sub = t.tree.findItemForFolder (nested.getChildFile ("sub"));
    ASSERT_NE (sub, nullptr);

    struct Case
    {
        juce::TreeViewItem* row;
        juce::File folder;
        bool opens;
    };
    const Case cases[] = {
        {t.root (0), files, false},
        {t.root (1), nested, true},
        {sub, nested.getChildFile ("sub"), true},
    };
    for (const auto& c : cases)
    {
        // Not listed yet: the paint's question is answered without the disk.
        EXPECT_TRUE (c.row->mightContainSubItems()) << c.folder.getFileName();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return t.tree.knownToHoldFolders (c.folder).has_value(); })) << c.folder.getFileName();
        EXPECT_EQ (c.row->mightContainSubItems(), c.opens) << c.folder.getFileName();
    }

    // A row keeps what it found; the rows of a rebuilt tree list again.
    nested.getChildFile ("sub").deleteRecursively();
    EXPECT_TRUE (t.root (1)->mightContainSubItems());
    t.tree.setWatchedFolders (t.folders);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ! t.root (1)->mightContainSubItems(); }));
}

TEST (FolderTreeComponent, DroppingARootStoresTheNewOrder)
{
    Library lib;
    const int a = lib.watch (lib.scratch / "A");
    const int b = lib.watch (lib.scratch / "B");
    const int c = lib.watch (lib.scratch / "C");

    Tree t (lib);
    juce::DragAndDropTarget::SourceDetails details (juce::var (FolderReorder::descriptionFor (a)), nullptr, {});
    EXPECT_TRUE (t.tree.rootItem->isInterestedInDragSource (details));
    t.tree.rootItem->itemDropped (details, 3);

    const auto stored = WatchedFolderStore (lib.db.get()).allFolders();
    ASSERT_EQ (stored.size(), 3u);
    EXPECT_EQ (stored[0].id, b);
    EXPECT_EQ (stored[1].id, c);
    EXPECT_EQ (stored[2].id, a);
    EXPECT_EQ (t.root (2)->watchedFolder.id, a);
}

TEST (FolderTreeComponent, RevealOpensTheWayDown)
{
    Library lib;
    const auto music = lib.scratch / "Music";
    touch (music.getChildFile ("one/two/three/x.mid"));
    lib.watch (music);

    Tree t (lib);
    juce::File reported;
    struct Recorder : FolderTreeComponent::Listener
    {
        juce::File* out;
        void folderSelected (const juce::File& f) override { *out = f; }
        void folderDoubleClicked (const juce::File&) override {}
        void folderDoubleClickedForCheck (const juce::File&) override {}
        void folderScanRequested (const juce::File&) override {}
        void folderRemovalRequested (const juce::File&) override {}
    } recorder;
    recorder.out = &reported;
    t.tree.listeners.add (&recorder);

    EXPECT_TRUE (t.tree.revealFolder (music.getChildFile ("one/two/three")));
    EXPECT_EQ (reported, music.getChildFile ("one/two/three"));
    EXPECT_TRUE (lib.config.getConfiguration().expandedFolderPaths.contains (music.getChildFile ("one/two").getFullPathName()) || t.tree.isRebuilding);
    EXPECT_FALSE (t.tree.revealFolder (lib.scratch / "elsewhere"));
    t.tree.listeners.remove (&recorder);
}

TEST (FolderTreeComponent, RowsPaintTheirNamesAndMarks)
{
    Library lib;
    const auto folder = lib.scratch / "Offline";
    lib.watch (folder);
    WatchedFolderStore (lib.db.get()).setRootDrumMark (WatchedFolderStore (lib.db.get()).findRoot (folder)->id, true);
    folder.deleteRecursively();

    Tree t (lib);
    t.root (0)->setOpen (true); // finds it offline
    juce::Image image (juce::Image::ARGB, 280, 24, true);
    juce::Graphics g (image);
    t.root (0)->paintItem (g, 280, 24);
    // The glyph of an offline root is grey.
    EXPECT_EQ (image.getPixelAt (4, 10).getRed(), juce::Colours::grey.getRed());

    juce::Image narrow (juce::Image::ARGB, 12, 24, true);
    juce::Graphics g2 (narrow);
    t.root (0)->paintItem (g2, 12, 24); // narrower than the glyph: no crash, nothing outside
}
