/*
 * Checks the questions asked of folders on disk: which subfolders and MIDI files they hold,
 * whether they can be reached, and which volume a path belongs to. Most tests build a small tree
 * in a scratch folder and compare the answers of FolderListing, in places beside those of
 * FolderWalk, which should agree on what a MIDI file is. A thread through them is that a folder
 * which can't be read gives an answer of its own (no value, or -1), apart from that of an empty
 * one. The volume names and most of the file name checks work on path text alone.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "library/drives/FolderListing.h"
#include "library/drives/FolderWalk.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Makes the parent folders too, so one call such as "sub/deeper/f.mid" builds a whole branch. The
// content is no MIDI data: these tests go by names.
void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}

juce::StringArray names (const std::vector<juce::File>& files)
{
    juce::StringArray result;
    for (const auto& f : files)
        result.add (f.getFileName());
    return result;
}

// Root reads a folder whatever its mode, so a test that locks one has to skip.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}
} // namespace

TEST (FolderListing, SubfoldersSortedIgnoringCaseWithoutHiddenOnes)
{
    TestHelpers::ScratchFolder scratch;
    for (auto name : {"beta", "Alpha", "alpha2", ".hidden"})
        (scratch / name).createDirectory();
    touch (scratch / "file.mid");

    const auto listed = FolderListing::listSubfolders (scratch.get());
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (names (*listed).joinIntoString (","), "Alpha,alpha2,beta");

    // A folder holding only a hidden folder still has a subfolder.
    (scratch / "onlyHidden/.git").createDirectory();
    EXPECT_TRUE (FolderListing::hasSubfolder (scratch / "onlyHidden"));
    // A missing folder gives no value rather than an empty list, so a caller can tell the two
    // apart.
    EXPECT_FALSE (FolderListing::listSubfolders (scratch / "missing").has_value());
}

TEST (FolderListing, SubfolderAndEmptinessChecksTellEveryKindOfChild)
{
    TestHelpers::ScratchFolder scratch;
    const auto make = [&] (const char* name) { return (scratch / name); };
    touch (make ("files/a.mid"));
    touch (make ("files/b.txt"));
    make ("withFolder/sub").createDirectory();
    touch (make ("withFolder/a.mid"));
    make ("target").createDirectory();
    make ("withLink").createDirectory();
    ASSERT_EQ (::symlink (make ("target").getFullPathName().toRawUTF8(), make ("withLink/to").getFullPathName().toRawUTF8()), 0);
    make ("withDangling").createDirectory();
    // The target doesn't exist, so the link is no subfolder; it is still an entry, so the folder
    // holding it isn't empty.
    ASSERT_EQ (::symlink ("/nowhere/at/all", make ("withDangling/to").getFullPathName().toRawUTF8()), 0);
    make ("empty").createDirectory();

    const struct
    {
        const char* folder;
        bool hasSubfolder, isEmpty;
    } cases[] = {
        {"files", false, false},
        {"withFolder", true, false},
        {"withLink", true, false}, // a link to a folder is a folder
        {"withDangling", false, false},
        {"empty", false, true},
        {"missing", false, false}, // cannot be listed: not known to be empty
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        EXPECT_EQ (FolderListing::hasSubfolder (make (c.folder)), c.hasSubfolder);
        EXPECT_EQ (FolderWalk::isEmptyFolder (make (c.folder)), c.isEmpty);
    }
}

TEST (FolderListing, MidiNamesMatchIgnoringCase)
{
    // The "._" prefix counts only at the start of the last path component: "/Music/._h.MIDI" is
    // refused, while "j._k.mid" passes, as does ".i.mid" with its lone dot. A bare "mid" has no
    // extension and fails.
    const std::pair<const char*, bool> cases[] = {{"a.mid", true}, {"B.MID", true}, {"c.Midi", true}, {"d.MIDI", true}, {"e.smf", false}, {"f.mid.txt", false}, {"mid", false}, {"._g.mid", false}, {"/Music/._h.MIDI", false}, {".i.mid", true}, {"j._k.mid", true}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (FolderListing::isMidiFileName (name), expected) << name;

    TestHelpers::ScratchFolder scratch;
    touch (scratch / "upper/SONG.MID");
    EXPECT_TRUE (FolderListing::hasMidiFileDirectly (scratch / "upper"));
    // The one song lies a level further down, which "directly" leaves out.
    EXPECT_FALSE (FolderListing::hasMidiFileDirectly (scratch.get()));
}

// macOS leaves a "._" AppleDouble file beside each song it copies to a foreign drive:
// metadata, no music. No walk collects one; hidden files and folders are walked.
TEST (FolderListing, NoWalkCollectsAnAppleDoubleFile)
{
    TestHelpers::ScratchFolder scratch;
    for (auto name : {"song.mid", "._song.mid", ".hidden.mid", "._.mid", ".hidden/deep.MID", ".hidden/._deep.MID", "Sub/._x.smf"})
        touch (scratch / name);

    juce::StringArray found;
    for (const auto& file : FolderWalk::findMidiFiles (scratch.get()).midiFiles)
        found.add (file.getRelativePathFrom (scratch.get()));
    // Sorted so that the check doesn't hang on the order of the walk. The sort minds case and
    // compares characters, and '.' comes before '/', which puts ".hidden.mid" ahead of
    // ".hidden/deep.MID".
    found.sort (false);
    EXPECT_EQ (found.joinIntoString (","), ".hidden.mid,.hidden/deep.MID,song.mid");

    juce::StringArray direct;
    // Unlike findMidiFiles this stays in the folder itself, so .hidden/deep.MID drops out.
    for (const auto& file : FolderWalk::listMidiFiles (scratch.get()).midiFiles)
        direct.add (file.getFileName());
    direct.sort (false);
    EXPECT_EQ (direct.joinIntoString (","), ".hidden.mid,song.mid");

    // The counts must match the two walks above: three files with subfolders, two without.
    EXPECT_EQ (FolderListing::countMidiFiles (scratch.get(), true), 3);
    EXPECT_EQ (FolderListing::countMidiFiles (scratch.get(), false), 2);
    EXPECT_FALSE (FolderListing::hasMidiFileDirectly (scratch / "Sub"));
}

TEST (FolderListing, CountsTopLevelOrEverythingBelow)
{
    TestHelpers::ScratchFolder scratch;
    for (auto name : {"a.mid", "b.MID", "c.midi"})
        touch (scratch / name);
    for (auto name : {"sub/d.mid", "sub/e.Mid", "sub/deeper/f.mid", "sub/deeper/g.MIDI", "sub/deeper/h.mid"})
        touch (scratch / name);
    touch (scratch / "notes.txt");

    // Three at the top, two in sub and three in sub/deeper make 8; notes.txt isn't counted.
    EXPECT_EQ (FolderListing::countMidiFiles (scratch.get(), true), 8);
    EXPECT_EQ (FolderListing::countMidiFiles (scratch.get(), false), 3);
    (scratch / "empty").createDirectory();
    EXPECT_EQ (FolderListing::countMidiFiles (scratch / "empty", true), 0);
    // -1 says that nothing could be counted, where 0 is the true count of a folder that was read.
    EXPECT_EQ (FolderListing::countMidiFiles (scratch / "missing", true), -1);
}

TEST (FolderListing, SymbolicLinkLoopEndsAndEachRealFolderCountsOnce)
{
    TestHelpers::ScratchFolder scratch;
    touch (scratch / "root/a.mid");
    touch (scratch / "root/sub/b.mid");
    // Leads from sub back up to root, so a count that simply followed links would go round for
    // ever.
    ASSERT_EQ (::symlink ((scratch / "root").getFullPathName().toRawUTF8(),
                          (scratch / "root/sub/loop").getFullPathName().toRawUTF8()),
               0);
    // A second way into sub, by which b.mid could be counted twice.
    ASSERT_EQ (::symlink ((scratch / "root/sub").getFullPathName().toRawUTF8(),
                          (scratch / "root/again").getFullPathName().toRawUTF8()),
               0);

    // One for a.mid and one for b.mid, however many paths lead to them.
    EXPECT_EQ (FolderListing::countMidiFiles (scratch / "root", true), 2);
    const auto listed = FolderListing::listSubfolders (scratch / "root");
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (names (*listed).joinIntoString (","), "again,sub"); // a link to a folder is a folder row
}

TEST (FolderListing, UnreadableFolderIsUnknownNeverEmpty)
{
    if (runningAsRoot())
        GTEST_SKIP() << "permissions do not bind root";

    TestHelpers::ScratchFolder scratch;
    touch (scratch / "locked/a.mid");
    touch (scratch / "open/b.mid");
    ::chmod ((scratch / "locked").getFullPathName().toRawUTF8(), 0);

    // The checks from here on are EXPECTs, which carry on after a failure, so the folder's mode is
    // still put back at the end.
    EXPECT_EQ (FolderListing::countMidiFiles (scratch / "locked", true), -1);
    EXPECT_EQ (FolderListing::probe (scratch / "locked").state, FolderListing::Reachability::unreadable);
    EXPECT_FALSE (FolderListing::listSubfolders (scratch / "locked").has_value());
    // A locked folder below the one asked about is passed over and doesn't turn the whole count
    // into -1; only open/b.mid is left to count.
    EXPECT_EQ (FolderListing::countMidiFiles (scratch.get(), true), 1); // the readable part still counts

    ::chmod ((scratch / "locked").getFullPathName().toRawUTF8(), 0755);
}

TEST (FolderListing, ProbeTellsMissingFromReachable)
{
    TestHelpers::ScratchFolder scratch;
    touch (scratch / "file.mid");
    EXPECT_EQ (FolderListing::probe (scratch.get()).state, FolderListing::Reachability::reachable);
    EXPECT_EQ (FolderListing::probe (scratch / "gone").state, FolderListing::Reachability::missing);
    // A path that exists but is a file is no folder, so it is missing as one.
    EXPECT_EQ (FolderListing::probe (scratch / "file.mid").state, FolderListing::Reachability::missing);
    EXPECT_EQ (FolderListing::probe (juce::File()).state, FolderListing::Reachability::missing);
}

TEST (FolderListing, VolumeNamesOfExternalPaths)
{
    // Each case gives a path, its volume's name and the folder the volume is mounted in. Under
    // /media and /run/media a user's folder comes first, so "/media/ann/Music/Loops" is on "Music"
    // in "/media/ann"; under /mnt the volume follows at once. "/media/ann" stops short of a volume
    // and has a parent but no name, and a path elsewhere has neither.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/media/ann/Music/Loops", "Music", "/media/ann"},
        {"/run/media/ann/NAS", "NAS", "/run/media/ann"},
        {"/mnt/share/beats", "share", "/mnt"},
        {"/media/ann", "", "/media/ann"},
        {"/srv/ann/Music", "", ""},
    };
    for (const auto& [path, name, parent] : cases)
    {
        EXPECT_EQ (FolderListing::volumeName (path), name) << path;
        EXPECT_EQ (FolderListing::volumeParent (path).getFullPathName(), parent) << path;
    }
    EXPECT_TRUE (FolderListing::isExternalPath ("/media/ann/Music"));
    EXPECT_FALSE (FolderListing::isExternalPath ("/srv/ann/Music"));
}
