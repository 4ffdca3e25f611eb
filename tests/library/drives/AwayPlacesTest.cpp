#include "library/drives/AwayPlaces.h"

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

// Only a place held by another drive, or by one that cannot be told, makes a file at a
// row's path not the row's own; a folder merely offline has no file to mistake, and a
// sibling whose name starts alike is another place.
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
        {"only offline", OfflineFolderLook::Kind::offline, inside, true},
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

// Every window that would read a row's file refuses it in the words playback uses, each
// saying what is at its place: another drive, one not known to be its own (not called
// another), or a file of other bytes held on a drive taken for its own.
TEST (AwayPlacesTest, TheRefusalOfARowsFileIsPlaybacksWords)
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
    EXPECT_EQ (AwayPlaces::refusalOf (there.getFullPathName()), juce::String());
}
