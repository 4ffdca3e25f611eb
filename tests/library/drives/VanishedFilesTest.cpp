#include "library/drives/VanishedFiles.h"

#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "library/ScannerTestFiles.h"
#include "library/scanning/IncrementalScanner.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
/** A folder of two files, walked; the case then changes the disk before the rule is asked. */
struct Drive
{
    TestHelpers::ScratchFolder scratch;
    juce::File folder = scratch / "Drive";
    juce::File kept = folder.getChildFile ("Kept.mid");
    juce::File song = folder.getChildFile ("Song.mid");
    juce::File deep = folder.getChildFile ("Sub/Deep.mid");

    Drive()
    {
        for (const auto& file : {kept, song, deep, folder.getChildFile ("Sub/Other.mid")})
        {
            file.getParentDirectory().createDirectory();
            ScannerTestFiles::writeSimpleMidi (file);
        }
    }

    void unplug() const
    {
        folder.deleteRecursively();
        folder.createDirectory(); // the empty mount point left behind
    }
};
} // namespace

// Whatever happened to the disk, a row's file counts as gone only where the folder
// can tell: listed, not empty, still the folder walked, and the way to the file seen.
TEST (VanishedFiles, AFileIsGoneOnlyWhereItsFolderCanTell)
{
    struct Case
    {
        const char* name;
        std::function<void (const Drive&)> beforeWalk, afterWalk;
        bool stopWalk;
        bool deep; // the file asked about lies in the subfolder
        bool gone;
    };

    const auto nothing = [] (const Drive&) {};
    const Case cases[] = {
        {"deleted from its folder", nothing, [] (const Drive& d) { d.song.deleteFile(); }, false, false, true},
        {"deleted from a subfolder", nothing, [] (const Drive& d) { d.deep.deleteFile(); }, false, true, true},
        {"still there", nothing, nothing, false, false, false},
        {"drive unplugged after the walk", nothing, [] (const Drive& d) { d.unplug(); }, false, false, false},
        {"drive unplugged before the walk", [] (const Drive& d) { d.unplug(); }, nothing, false, false, false},
        {"folder gone", nothing, [] (const Drive& d) { d.folder.deleteRecursively(); }, false, false, false},
        {"another folder put in its place",
         nothing,
         [] (const Drive& d) {
             d.folder.moveFileTo (d.scratch / "Elsewhere");
             d.folder.createDirectory();
             ScannerTestFiles::writeSimpleMidi (d.kept);
         },
         false, false, false},
        {"subfolder an empty mount point",
         [] (const Drive& d) {
             d.deep.getParentDirectory().deleteRecursively();
             d.deep.getParentDirectory().createDirectory();
         },
         nothing, false, true, false},
        {"behind a link that does not resolve",
         [] (const Drive& d) {
             d.deep.getParentDirectory().deleteRecursively();
             symlink ((d.scratch.get().getFullPathName() + "/unplugged").toRawUTF8(), d.deep.getParentDirectory().getFullPathName().toRawUTF8());
         },
         nothing, false, true, false},
        {"walk stopped", nothing, [] (const Drive& d) { d.song.deleteFile(); }, true, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Drive drive;
        c.beforeWalk (drive);
        FolderWalk::Hooks hooks;
        if (c.stopWalk)
            hooks.shouldStop = [] { return true; };
        const auto walk = FolderWalk::findMidiFiles (drive.folder, hooks);
        c.afterWalk (drive);

        EXPECT_EQ (VanishedFiles (nullptr).isGone (walk, (c.deep ? drive.deep : drive.song).getFullPathName()), c.gone);
        EXPECT_FALSE (VanishedFiles (nullptr).isGone (walk, drive.kept.getFullPathName()) && drive.kept.existsAsFile());
    }
}

TEST (VanishedFiles, PathsTakenForGoneAreAskedAgainBeforeTheyGo)
{
    Drive drive;
    const auto other = (drive.scratch / "Other/Song.mid").getFullPathName();
    const juce::StringArray paths{drive.song.getFullPathName(), drive.kept.getFullPathName(), other};

    ASSERT_TRUE (drive.song.deleteFile());
    EXPECT_EQ (VanishedFiles (nullptr).stillGone (drive.folder, paths), juce::StringArray (drive.song.getFullPathName()));

    drive.unplug();
    EXPECT_TRUE (VanishedFiles (nullptr).isFolderOffline (drive.folder));
    EXPECT_TRUE (VanishedFiles (nullptr).stillGone (drive.folder, paths).isEmpty());
    drive.folder.deleteRecursively();
    EXPECT_TRUE (VanishedFiles (nullptr).isFolderOffline (drive.folder));
    EXPECT_TRUE (VanishedFiles (nullptr).stillGone (drive.folder, paths).isEmpty());
}

// What the library keeps of a folder's volume decides whether a folder lying elsewhere
// now is the folder: an unmounted volume (here: a kept device that is not the folder's)
// with a stray file left keeps every row, until the folder holds its files again.
TEST (VanishedFiles, AFolderOnAnotherDeviceThanKeptIsOfflineUntilItHoldsItsFiles)
{
    LibraryScanFixture lib;
    const auto a = lib.addMidi ("a.mid");
    const auto b = lib.addMidi ("b.mid");
    lib.storeRow (a.getFullPathName());
    lib.storeRow (b.getFullPathName());
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    ASSERT_EQ (raw.number ("SELECT COUNT(*) FROM folder_volumes WHERE folder_path = '" + lib.folder.getFullPathName() + "'"), 1)
        << "kept when the folder was added";
    const auto kept = raw.number ("SELECT device FROM folder_volumes");

    raw.text ("UPDATE folder_volumes SET device = device + 1");
    const auto away = lib.scratch / "away";
    ASSERT_TRUE (away.createDirectory() && a.moveFileTo (away.getChildFile ("a.mid")) && b.moveFileTo (away.getChildFile ("b.mid")));
    ASSERT_TRUE (lib.folder.getChildFile (".not_mounted").create());

    EXPECT_TRUE (VanishedFiles (&lib.database).isFolderOffline (lib.folder));
    EXPECT_FALSE (VanishedFiles (nullptr).isFolderOffline (lib.folder)) << "on the disk alone it looks like a folder";
    const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_TRUE (changes.deletedPaths.isEmpty());
    EXPECT_TRUE (VanishedFiles (&lib.database).stillGone (lib.folder, {a.getFullPathName(), b.getFullPathName()}).isEmpty());

    // One of its files back: it is the folder, on a device kept from now on.
    ASSERT_TRUE (away.getChildFile ("a.mid").moveFileTo (a));
    EXPECT_FALSE (VanishedFiles (&lib.database).isFolderOffline (lib.folder));
    EXPECT_EQ (raw.number ("SELECT device FROM folder_volumes"), kept);
    EXPECT_EQ (IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr).deletedPaths, juce::StringArray (b.getFullPathName()));
}

// A mount point kept from an earlier scan and gone now (an automounter removes it with
// its volume) keeps the rows below it, and so does any folder inside it; files gone
// beside it still go.
TEST (VanishedFiles, AKeptMountPointThatIsGoneKeepsTheRowsBelowIt)
{
    LibraryScanFixture lib;
    const auto here = lib.addMidi ("here.mid");
    lib.storeRow (here.getFullPathName());
    const auto beside = lib.folder.getChildFile ("beside.mid").getFullPathName();
    lib.storeRow (beside);
    const auto sub = lib.folder.getChildFile ("subA");
    const juce::StringArray below{sub.getFullPathName() + "/x.mid", sub.getFullPathName() + "/deep/y.mid"};
    for (const auto& path : below)
        lib.storeRow (path);
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    raw.text ("INSERT INTO folder_volumes (folder_path, watched_folder_id, device) VALUES ('" + sub.getFullPathName() + "', " + juce::String (lib.folderId) + ", 424242)");

    const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_EQ (changes.deletedPaths, juce::StringArray (beside));
    VanishedFiles rule (&lib.database);
    EXPECT_EQ (rule.offlineFolders (lib.folder), juce::StringArray (sub.getFullPathName()));
    EXPECT_TRUE (rule.isFolderOffline (sub.getChildFile ("deep")));
    EXPECT_FALSE (rule.isFolderOffline (lib.folder));

    // With no rows left below it, nothing is kept of it.
    lib.database.removeFilesByPath (below);
    IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM folder_volumes WHERE folder_path = '" + sub.getFullPathName() + "'"), 0);
}

// A drive's listing is of its first MIDI files by name, a subfolder's among them, however
// many files a folder holds: a change past them leaves it as it was.
TEST (VanishedFiles, ADrivesListingIsOfItsFirstMidiFilesByName)
{
    struct Case
    {
        const char* changed;
        bool listingChanges;
    };
    // The first twelve: "a sub"'s three, then f00 to f08.
    const Case cases[] = {{"a sub/s1.mid", true}, {"f00.mid", true}, {"f08.mid", true}, {"f09.mid", false}, {"f29.mid", false}, {"0 notes.txt", false}};

    for (const auto& c : cases)
    {
        TestHelpers::ScratchFolder scratch;
        const auto drive = scratch / "Drive";
        drive.createDirectory();
        for (int i = 29; i >= 0; --i)
            ScannerTestFiles::writeSimpleMidi (drive.getChildFile (juce::String::formatted ("f%02d.mid", i)));
        for (const auto* name : {"a sub/s0.mid", "a sub/s1.mid", "a sub/s2.mid"})
        {
            drive.getChildFile (name).getParentDirectory().createDirectory();
            ScannerTestFiles::writeSimpleMidi (drive.getChildFile (name));
        }
        drive.getChildFile ("0 notes.txt").replaceWithText ("notes");

        const auto before = VanishedFiles::listingOf (drive.getFullPathName());
        ASSERT_TRUE (before.isNotEmpty()) << c.changed;
        ASSERT_TRUE (drive.getChildFile (c.changed).appendText ("more bytes")) << c.changed;
        EXPECT_EQ (VanishedFiles::listingOf (drive.getFullPathName()) != before, c.listingChanges) << c.changed;
    }
}
