/*
 * Checks when a file that can't be found may be counted as gone, and when it is merely out of
 * reach. Each case of the first test builds a fresh Drive, changes the disk, walks the folder,
 * changes the disk again and only then asks isGone, so the verdict has to weigh what the walk saw
 * against what the disk shows now. The second test puts the same question to stillGone and
 * isFolderOffline, which take the folder itself and no walk.
 */
#include "library/VanishedFiles.h"

#include "ScannerTestFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
/** A folder of two files, walked; the case then changes the disk before the rule is asked. */
struct Drive
{
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration.
    TestHelpers::ScratchFolder scratch;
    juce::File folder = scratch / "Drive";
    juce::File kept = folder.getChildFile ("Kept.mid");
    juce::File song = folder.getChildFile ("Song.mid");
    juce::File deep = folder.getChildFile ("Sub/Deep.mid");

    Drive()
    {
        // Sub gets a second file so that it isn't empty once Deep.mid is deleted; an empty Sub
        // would prove nothing about its files.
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
             // The path exists again and holds Kept.mid, so it can be listed and isn't empty; only
             // its being a different folder from the one walked keeps Song.mid from counting as
             // gone.
             d.folder.moveFileTo (d.scratch / "Elsewhere");
             d.folder.createDirectory();
             ScannerTestFiles::writeSimpleMidi (d.kept);
         },
         false, false, false},
        {"subfolder an empty mount point",
         [] (const Drive& d) {
             // The top folder still holds its own files here, so only a look at Sub itself can
             // give the answer.
             d.deep.getParentDirectory().deleteRecursively();
             d.deep.getParentDirectory().createDirectory();
         },
         nothing, false, true, false},
        {"behind a link that does not resolve",
         [] (const Drive& d) {
             d.deep.getParentDirectory().deleteRecursively();
             // Nothing creates the link's target, so the way to Deep.mid ends at Sub.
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
        // Song.mid really is deleted in this case, yet a walk cut short can't vouch for it.
        if (c.stopWalk)
            hooks.shouldStop = [] { return true; };
        const auto walk = FolderWalk::findMidiFiles (drive.folder, hooks);
        c.afterWalk (drive);

        EXPECT_EQ (VanishedFiles (nullptr).isGone (walk, (c.deep ? drive.deep : drive.song).getFullPathName()), c.gone);
        // Holds in each case: Kept.mid is never called gone while it is on the disk. Where it was
        // removed too, the second half is false and the check passes.
        EXPECT_FALSE (VanishedFiles (nullptr).isGone (walk, drive.kept.getFullPathName()) && drive.kept.existsAsFile());
    }
}

TEST (VanishedFiles, PathsTakenForGoneAreAskedAgainBeforeTheyGo)
{
    Drive drive;
    // Never created, but it lies outside the folder asked about, so that folder can't speak for
    // it.
    const auto other = (drive.scratch / "Other/Song.mid").getFullPathName();
    const juce::StringArray paths{drive.song.getFullPathName(), drive.kept.getFullPathName(), other};

    ASSERT_TRUE (drive.song.deleteFile());
    EXPECT_EQ (VanishedFiles (nullptr).stillGone (drive.folder, paths), juce::StringArray (drive.song.getFullPathName()));

    drive.unplug();
    EXPECT_TRUE (VanishedFiles (nullptr).isFolderOffline (drive.folder));
    // Song.mid was confirmed gone a moment ago; with the folder empty the same question now yields
    // nothing.
    EXPECT_TRUE (VanishedFiles (nullptr).stillGone (drive.folder, paths).isEmpty());
    drive.folder.deleteRecursively();
    EXPECT_TRUE (VanishedFiles (nullptr).isFolderOffline (drive.folder));
    EXPECT_TRUE (VanishedFiles (nullptr).stillGone (drive.folder, paths).isEmpty());
}
