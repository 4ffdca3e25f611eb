#include "library/drives/AwayPlaces.h"

#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
OfflineFolderLook::Result lookOf (const juce::String& folder, OfflineFolderLook::Kind kind)
{
    OfflineFolderLook::Result look;
    look.folders[folder].kind = kind;
    return look;
}
} // namespace

// A place held by another drive, by one that cannot be told, or offline (a mount point
// left behind with a stray file, a folder on the drive below) makes a file at a row's path
// not the row's own; a sibling whose name starts alike is another place.
TEST (AwayPlacesTest, AFileIsTheRowsOwnUnlessItsPlaceHoldsAnotherDrive)
{
    TestHelpers::ScratchFolder scratch;
    const auto stick = scratch.get().getChildFile ("w/STICK");
    const auto inside = stick.getChildFile ("MIDI/ZZZ007.MID");
    const auto sibling = scratch.get().getChildFile ("w/STICK2/ZZZ007.MID");
    for (const auto& file : std::vector<juce::File>{inside, sibling})
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("MThd"));
    }

    const struct
    {
        const char* name;
        OfflineFolderLook::Kind kind;
        juce::File file;
        bool own;
    } cases[] = {
        {"another drive, below", OfflineFolderLook::Kind::anotherDrive, inside, false},
        {"cannot tell, below", OfflineFolderLook::Kind::cannotTell, inside, false},
        {"only offline", OfflineFolderLook::Kind::offline, inside, false},
        {"another drive, a sibling named alike", OfflineFolderLook::Kind::anotherDrive, sibling, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AwayPlaces::keep (lookOf (stick.getFullPathName(), c.kind));
        EXPECT_EQ (AwayPlaces::holds (c.file.getFullPathName()), ! c.own);
        EXPECT_EQ (AwayPlaces::isRowsFile (c.file.getFullPathName()), c.own);
    }

    // The place itself is held, and a later look without it gives it back.
    AwayPlaces::keep (lookOf (stick.getFullPathName(), OfflineFolderLook::Kind::anotherDrive));
    EXPECT_TRUE (AwayPlaces::holds (stick.getFullPathName()));
    AwayPlaces::keep ({});
    EXPECT_TRUE (AwayPlaces::isRowsFile (inside.getFullPathName()));
    EXPECT_FALSE (AwayPlaces::isRowsFile (stick.getChildFile ("gone.mid").getFullPathName())) << "no file is no file";
}

// Every act on a row's file is refused in the words playback uses while the file is not
// the row's own; a delete of a row whose file is gone from a folder that is there takes
// the row alone.
TEST (AwayPlacesTest, TheRefusalOfARowsFileIsPlaybacksWords)
{
    using Act = AwayPlaces::Act;
    TestHelpers::ScratchFolder scratch;
    const auto stick = scratch.get().getChildFile ("w/STICK");
    const auto unplugged = scratch.get().getChildFile ("w/UNPLUGGED");
    const auto there = stick.getChildFile ("SONG.MID");
    const auto stray = unplugged.getChildFile ("stray.mid");
    const auto elsewhere = scratch.get().getChildFile ("w/own.mid");
    for (const auto& file : {there, stray, elsewhere})
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("MThd"));
    }
    OfflineFolderLook::Result look;
    look.folders[stick.getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    look.folders[unplugged.getFullPathName()].kind = OfflineFolderLook::Kind::offline;
    AwayPlaces::keep (look);

    const juce::String anotherDrive ("\"SONG.MID\" is offline, another drive is mounted at its place");
    const juce::String offline ("\"stray.mid\" is offline (drive unplugged?)");
    const juce::String gone ("\"gone.mid\" is no longer on the disk");
    const struct
    {
        juce::File file;
        Act act;
        juce::String refusal;
    } cases[] = {
        {there, Act::read, anotherDrive},
        {there, Act::write, anotherDrive},
        {there, Act::rename, anotherDrive},
        {there, Act::remove, anotherDrive},
        {stray, Act::read, offline},
        {stray, Act::remove, offline},
        {unplugged.getChildFile ("gone.mid"), Act::remove, "\"gone.mid\" is offline (drive unplugged?)"},
        {elsewhere.getSiblingFile ("gone.mid"), Act::read, gone},
        {elsewhere.getSiblingFile ("gone.mid"), Act::rename, gone},
        {elsewhere.getSiblingFile ("gone.mid"), Act::write, gone},
        {elsewhere.getSiblingFile ("gone.mid"), Act::remove, {}},
        {elsewhere, Act::read, {}},
        {elsewhere, Act::remove, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (AwayPlaces::refusalOf (c.file.getFullPathName(), c.act), c.refusal) << c.file.getFullPathName() << " act " << (int) c.act;
    EXPECT_EQ (AwayPlaces::refusalOf ("relative/gone.mid"), "\"gone.mid\" is no longer on the disk");
    AwayPlaces::keep ({});
    EXPECT_EQ (AwayPlaces::refusalOf (there.getFullPathName(), Act::remove), juce::String());
}

// Each kind of place says what is there: another drive, one not known to be its own (not
// called another), or a file of other bytes held on a drive taken for its own, whose
// neighbours of the rows' bytes are read.
TEST (AwayPlacesTest, EachKindOfPlaceIsNamedInItsRefusal)
{
    TestHelpers::ScratchFolder scratch;
    const auto stick = scratch.get().getChildFile ("w/STICK");
    const auto there = stick.getChildFile ("SONG.MID");
    const auto beside = stick.getChildFile ("OTHER.MID");
    const auto elsewhere = scratch.get().getChildFile ("w/own.mid");
    for (const auto& file : {there, beside, elsewhere})
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("MThd"));
    }
    OfflineFolderLook::Result anotherDrive, cannotTell, heldFile;
    anotherDrive.folders[stick.getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    cannotTell.folders[stick.getFullPathName()].kind = OfflineFolderLook::Kind::cannotTell;
    heldFile.held[stick.getFullPathName()].otherBytes.add (there.getFullPathName());

    const struct
    {
        const char* name;
        const OfflineFolderLook::Result& look;
        juce::File file;
        juce::String refusal;
    } cases[] = {
        {"another drive", anotherDrive, there, "\"SONG.MID\" is offline, another drive is mounted at its place"},
        {"a drive not told", cannotTell, there, "\"SONG.MID\" is offline, the drive mounted at its place is not known to be its own"},
        {"a file of other bytes", heldFile, there, "\"SONG.MID\" is offline, the file at its place holds other bytes"},
        {"its neighbour on that drive", heldFile, beside, {}},
        {"gone", anotherDrive, elsewhere.getSiblingFile ("gone.mid"), "\"gone.mid\" is no longer on the disk"},
        {"elsewhere", anotherDrive, elsewhere, {}},
    };
    for (const auto& c : cases)
    {
        AwayPlaces::keep (c.look);
        EXPECT_EQ (AwayPlaces::refusalOf (c.file.getFullPathName()), c.refusal) << c.name;
        EXPECT_EQ (AwayPlaces::isRowsFile (c.file.getFullPathName()), c.refusal.isEmpty()) << c.name;
    }
    AwayPlaces::keep ({});
}

// The look kept may be seconds old (a drive can go between the menu and the click): an
// act that changes a file asks it again for the watched folder of the file, a read asks
// what was kept.
TEST (AwayPlacesTest, AnActThatChangesAFileAsksTheLookAgain)
{
    using Act = AwayPlaces::Act;
    LibraryScanFixture lib;
    const auto a = lib.addMidi ("a.mid");
    const auto b = lib.addMidi ("b.mid");
    lib.storeRow (a.getFullPathName());
    lib.storeRow (b.getFullPathName());
    auto look = std::make_shared<OfflineFolderLook> (lib.database);
    const juce::StringArray watched (lib.folder.getFullPathName());
    AwayPlaces::keep (look->look (watched));
    AwayPlaces::lookAgainWith (look, watched);
    const auto path = a.getFullPathName();
    ASSERT_EQ (AwayPlaces::refusalOf (path, Act::remove), juce::String());

    // The drive goes: the folder is on another device now, its files away.
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    raw.text ("UPDATE folder_volumes SET device = device + 1");
    const auto away = lib.scratch / "away";
    ASSERT_TRUE (away.createDirectory() && a.moveFileTo (away.getChildFile ("a.mid")) && b.moveFileTo (away.getChildFile ("b.mid")));
    ASSERT_TRUE (lib.folder.getChildFile (".not_mounted").create());

    EXPECT_EQ (AwayPlaces::refusalOf (path), "\"a.mid\" is no longer on the disk") << "a read asks what was kept";
    EXPECT_EQ (AwayPlaces::refusalOf (path, Act::remove), "\"a.mid\" is offline (drive unplugged?)")
        << "the look was asked again: the row is offline, not one whose file was deleted";
    EXPECT_TRUE (AwayPlaces::holds (path)) << "and what it found is kept for every later ask";

    // Its owner gone, the look is asked no more.
    AwayPlaces::forgetLook (look.get());
    AwayPlaces::keep ({});
    EXPECT_EQ (AwayPlaces::refusalOf (path, Act::remove), juce::String());
}
