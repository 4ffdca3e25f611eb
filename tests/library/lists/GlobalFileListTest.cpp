/*
 * Checks the list of library files in three ways: loading it from the database, reading part of it
 * for one folder, and editing it by path. The database tests fill a LibraryTest::Library with
 * folders and records, then hold a narrower read against the full load, or a list entry against a
 * single-row read. The two helpers below turn paths into entries and entries back into paths, so a
 * whole result compares as one StringArray, order included. FailingReads comes last in the tests
 * that use it, because the reads before it have to succeed.
 */
#include "library/lists/GlobalFileList.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::Array<MidiFileInfo> entries (const juce::StringArray& paths)
{
    // Just the path is filled in, and the other fields keep their defaults. That is enough for the
    // removal and append tests, which compare by path.
    juce::Array<MidiFileInfo> list;
    for (auto& p : paths)
    {
        MidiFileInfo info;
        info.filePath = p;
        list.add (info);
    }
    return list;
}

// A template, so that juce::Array and CompactFileList results go through the same comparison.
template <typename List>
juce::StringArray pathsOf (const List& list)
{
    juce::StringArray paths;
    for (const auto& e : list)
        paths.add (e.filePath);
    return paths;
}
} // namespace

TEST (GlobalFileList, LoadsEnabledFoldersWithUserFieldsAndKeepsTheListWhenAReadFails)
{
    LibraryTest::Library lib;
    auto disabled = LibraryTest::makeFolder ("/music/Off");
    disabled.enabled = false;
    const int offId = lib.db->addWatchedFolder (disabled);
    lib.db->addFile (LibraryTest::userRecord ("/music/Main/a.mid", lib.folderId));
    lib.db->addFile (LibraryTest::makeRecord ("/music/Off/b.mid", offId));

    auto list = GlobalFileList::load (*lib.db);
    // Stops the test here on a failed load, since the lines below dereference the optional.
    ASSERT_TRUE (list.has_value());
    // Two files were added, but b.mid belongs to the disabled folder and is left out.
    ASSERT_EQ (list->size(), 1);
    const auto entry = (*list)[0];
    EXPECT_GT (entry.id, 0);
    EXPECT_EQ (entry.rating, 4);
    EXPECT_EQ (entry.description, "my notes");
    EXPECT_EQ (entry.playCount, 3);
    EXPECT_EQ (entry.genre, "Rock");

    // The same load succeeded above, so an empty optional here comes from the failing read. A
    // caller can thus tell a failed read from a library without files, and keep the list it has.
    LibraryTest::FailingReads failing (*lib.db, "FROM midi_files", 1);
    EXPECT_FALSE (GlobalFileList::load (*lib.db).has_value());
}

TEST (GlobalFileList, DeletedPathsTakeTheFileAndWhatLiesBelowOnly)
{
    auto list = entries ({"/m/Beat.mid", "/m/Beat.midi", "/m/Loops/a.mid", "/m/LoopsOld/b.mid", "/m/Loops"});
    // "/m/Beat.midi" begins with the deleted path but goes on within the same name, so one entry
    // goes and not two.
    EXPECT_EQ (GlobalFileList::removeDeleted (list, "/m/Beat.mid"), 1);
    // Takes "/m/Loops" itself and "/m/Loops/a.mid". "/m/LoopsOld/b.mid" stays, because no slash
    // follows the matching letters.
    EXPECT_EQ (GlobalFileList::removeDeleted (list, "/m/Loops"), 2);
    EXPECT_EQ (pathsOf (list), juce::StringArray ("/m/Beat.midi", "/m/LoopsOld/b.mid"));
    // Every path begins with the empty string, so a plain prefix test would clear the list here.
    EXPECT_EQ (GlobalFileList::removeDeleted (list, ""), 0);
}

TEST (GlobalFileList, TheCompactListRemovesAndAppendsByPathLikeTheArray)
{
    CompactFileList list;
    for (const auto& entry : entries ({"/m/Beat.mid", "/m/Beat.midi", "/m/Loops/a.mid", "/m/LoopsOld/b.mid", "/m/Loops"}))
        list.add (entry);

    EXPECT_EQ (GlobalFileList::removeDeleted (list, "/m/Beat.mid"), 1);
    EXPECT_EQ (GlobalFileList::removeDeleted (list, "/m/Loops"), 2);
    EXPECT_EQ (pathsOf (list), juce::StringArray ("/m/Beat.midi", "/m/LoopsOld/b.mid"));
    EXPECT_EQ (GlobalFileList::removeDeleted (list, ""), 0);

    // "/m/Beat.midi" is still in the list and is skipped, so the count is 1 and the new path lands
    // at the end.
    EXPECT_EQ (GlobalFileList::appendNew (list, entries ({"/m/Beat.midi", "/m/new.mid"})), 1);
    EXPECT_EQ (pathsOf (list), juce::StringArray ("/m/Beat.midi", "/m/LoopsOld/b.mid", "/m/new.mid"));
}

TEST (GlobalFileList, LoadsEveryListColumnOfEveryEnabledFolderInTheUsersOrder)
{
    LibraryTest::Library lib;
    auto second = LibraryTest::makeFolder ("/music/Second");
    const int secondId = lib.db->addWatchedFolder (second);

    auto full = LibraryTest::userRecord ("/music/Main/b.mid", lib.folderId);
    full.key = "A minor";
    full.duration = 12.25;
    full.tempo = 133;
    full.noteCount = 900;
    full.trackCount = 7;
    // Needs more than 32 bits: cut to 32, 5,000,000,000 would come back as 705,032,704. The
    // modification time below is too large for 32 bits as well.
    full.fileSize = 5'000'000'000LL;
    full.lastModified = 1'700'000'000'123LL;
    full.instrumentsData = "Piano, Strings";
    full.midiClassification = "melody";
    full.timeSignature = "7/8";
    lib.db->addFile (full);
    // Added after b.mid but expected before it, so the order checked below cannot be plain
    // insertion order.
    lib.db->addFile (LibraryTest::makeRecord ("/music/Main/a.mid", lib.folderId));
    lib.db->addFile (LibraryTest::makeRecord ("/music/Second/c.mid", secondId));

    const auto list = GlobalFileList::load (*lib.db);
    ASSERT_TRUE (list.has_value());
    EXPECT_EQ (pathsOf (*list), juce::StringArray ("/music/Main/a.mid", "/music/Main/b.mid", "/music/Second/c.mid"));

    // The list's entry is the one a single-row read gives.
    const auto record = lib.db->getFileByPath ("/music/Main/b.mid");
    ASSERT_NE (record, nullptr);
    // The expected entry is built from the stored record and not from the literals above, so the
    // bulk load and the single-row conversion are held to the same result, field by field.
    const auto expected = GlobalFileList::entryFromRecord (*record);
    // Index 1 is b.mid, by the order checked above.
    const auto loaded = (*list)[1];
    EXPECT_EQ (loaded.id, expected.id);
    EXPECT_EQ (loaded.fileName, expected.fileName);
    EXPECT_EQ (loaded.key, expected.key);
    EXPECT_EQ (loaded.duration, expected.duration);
    EXPECT_EQ (loaded.tempo, expected.tempo);
    EXPECT_EQ (loaded.noteCount, expected.noteCount);
    EXPECT_EQ (loaded.trackCount, expected.trackCount);
    EXPECT_EQ (loaded.fileSize, expected.fileSize);
    EXPECT_EQ (loaded.lastModified, expected.lastModified);
    EXPECT_EQ (loaded.rating, expected.rating);
    EXPECT_EQ (loaded.description, expected.description);
    EXPECT_EQ (loaded.octaveOffset, expected.octaveOffset);
    EXPECT_EQ (loaded.lastPlayed, expected.lastPlayed);
    EXPECT_EQ (loaded.playCount, expected.playCount);
    EXPECT_EQ (loaded.instruments, expected.instruments);
    EXPECT_EQ (loaded.midiClassification, expected.midiClassification);
    EXPECT_EQ (loaded.genre, expected.genre);
    EXPECT_EQ (loaded.timeSignature, expected.timeSignature);
}

TEST (GlobalFileList, AFolderReadOnItsOwnListsWhatTheWholeListListsBelowIt)
{
    LibraryTest::Library lib;
    const int mainTwoId = lib.db->addWatchedFolder (LibraryTest::makeFolder ("/music/Main2"));
    const int innerId = lib.db->addWatchedFolder (LibraryTest::makeFolder ("/music/Main/Sub/Inner"));
    // A disabled folder nested in an enabled one: g.mid lies below "/music/Main/Sub" by path, yet
    // must not show up in any result.
    auto off = LibraryTest::makeFolder ("/music/Main/Sub/Off");
    off.enabled = false;
    const int offId = lib.db->addWatchedFolder (off);
    // "Sub0" is the closest neighbour in byte order, since '0' (0x30) directly follows '/' (0x2F).
    // A range of paths below "Sub/" that ends one step too late would take in d.mid.
    for (const auto* path : {"/music/Main/z.mid", "/music/Main/Sub/b.mid", "/music/Main/Sub/Deeper/a.mid", "/music/Main/SubOld/c.mid", "/music/Main/Sub0/d.mid"})
        lib.db->addFile (LibraryTest::makeRecord (path, lib.folderId));
    lib.db->addFile (LibraryTest::makeRecord ("/music/Main2/e.mid", mainTwoId));
    lib.db->addFile (LibraryTest::makeRecord ("/music/Main/Sub/Inner/f.mid", innerId));
    lib.db->addFile (LibraryTest::makeRecord ("/music/Main/Sub/Off/g.mid", offId));

    const auto whole = GlobalFileList::load (*lib.db);
    ASSERT_TRUE (whole.has_value());

    // A watched folder's part, a watched folder inside another, siblings sharing the
    // first letters, a trailing slash, the parent of every folder, and nowhere.
    for (const auto* folder : {"/music/Main/Sub", "/music/Main/Sub/", "/music/Main", "/music/Main/Sub/Inner", "/music", "/music/Nowhere"})
    {
        // Adds the folder to any failure message, since the same checks run for six folders.
        SCOPED_TRACE (folder);
        const auto own = GlobalFileList::loadBelow (*lib.db, folder);
        ASSERT_TRUE (own.has_value());
        // The part cut out of the full load is the reference, so both ways of listing a folder
        // must agree on rows and on order.
        EXPECT_EQ (pathsOf (*own), pathsOf (whole->entriesBelow (folder)));
        for (int i = 0; i < own->size(); ++i)
            EXPECT_EQ ((*own)[i].id, whole->entriesBelow (folder)[i].id);
    }
    // By bytes alone "Inner/f.mid" would sort before "b.mid", as 'I' is less than 'b'. It comes
    // last because the rows are grouped by watched folder, and Inner is one of its own.
    EXPECT_EQ (pathsOf (*GlobalFileList::loadBelow (*lib.db, "/music/Main/Sub")),
               juce::StringArray ("/music/Main/Sub/Deeper/a.mid", "/music/Main/Sub/b.mid", "/music/Main/Sub/Inner/f.mid"));

    // A read broken off part-way gives nothing, not the rows it had.
    LibraryTest::FailingReads failing (*lib.db, "FROM midi_files", 40);
    EXPECT_FALSE (GlobalFileList::loadBelow (*lib.db, "/music").has_value());
    // Shows that the injected failure really struck, so the empty result is not due to something
    // else.
    EXPECT_GT (failing.failures.load(), 0);
}

TEST (GlobalFileList, TheFirstRowsOfAFolderAreTheFirstOfItsWholeListInTheSameOrder)
{
    LibraryTest::Library lib;
    const int secondId = lib.db->addWatchedFolder (LibraryTest::makeFolder ("/music/Second"));
    // The names make ties and near-ties: "A.mid" and "a.mid" are equal once lowercased, and
    // "a.mid" occurs twice. In lower case "c_d.mid" sorts before "cd.mid", as '_' (0x5F) is less
    // than 'd' (0x64); in upper case 'D' (0x44) would come first.
    const char* names[] = {"b.mid", "A.mid", "a.mid", "c_d.mid", "cd.mid", "Cz.mid", "e.mid", "a.mid"};
    int n = 0;
    for (const auto* name : names)
        for (const auto* folder : {"/music/Main/", "/music/Main/Sub/", "/music/Second/"})
        {
            // The running number becomes a subfolder, which keeps all 24 paths distinct while file
            // names repeat. Main gets 16 records, 8 of them below Sub, and Second gets 8.
            auto record = LibraryTest::makeRecord (juce::String (folder) + juce::String (n++) + "/" + name, juce::String (folder).startsWith ("/music/Second") ? secondId : lib.folderId);
            record.fileName = name;
            // n has already been advanced by the line above, so the first record gets tempo 91 and
            // rating 1. Tempos span 90 to 93 and ratings 0 to 2, which leaves many rows tied.
            record.tempo = 90 + n % 4;
            const int id = lib.db->addFile (record);
            lib.db->updateRating (id, n % 3);
        }

    const auto byName = [] (const MidiFileInfo& a, const MidiFileInfo& b) { return a.fileName.toLowerCase().compare (b.fileName.toLowerCase()); };
    // Swapped operands put high ratings first: for ratings 2 and 0 the result is 0 - 2 = -2, so
    // the first goes ahead.
    const auto byRatingDown = [] (const MidiFileInfo& a, const MidiFileInfo& b) { return b.rating - a.rating; };
    const auto byTempoThenPath = [] (const MidiFileInfo& a, const MidiFileInfo& b) { return a.tempo != b.tempo ? a.tempo - b.tempo : a.filePath.compare (b.filePath); };
    // With every pair tied, the list's own order alone decides which rows come first.
    const auto allEqual = [] (const MidiFileInfo&, const MidiFileInfo&) { return 0; };
    const struct
    {
        const char* name;
        GlobalFileList::RowOrder order;
    } orders[] = {{"name", {byName, true}}, {"rating down", {byRatingDown, false}}, {"tempo, path", {byTempoThenPath, false}}, {"ties only", {allEqual, true}}};

    const auto whole = GlobalFileList::load (*lib.db);
    ASSERT_TRUE (whole.has_value());
    for (const auto& [name, order] : orders)
        for (const auto* folder : {"/music", "/music/Main", "/music/Main/Sub"})
            for (int count : {1, 5, 100})
            {
                SCOPED_TRACE (juce::String (name) + " in " + folder + ", " + juce::String (count));
                // What the table shows: the folder's whole list sorted, rows that compare equal in list order.
                auto expected = whole->entriesBelow (folder);
                // The sort has to be stable: std::sort could shuffle tied rows and make the
                // expected list arbitrary.
                std::stable_sort (expected.begin(), expected.end(), [&] (const MidiFileInfo& a, const MidiFileInfo& b) { return order.compare (a, b) < 0; });
                // removeRange clamps to the array, so a count of 100 removes nothing from lists of
                // at most 24 rows.
                expected.removeRange (count, expected.size());

                const auto first = GlobalFileList::loadFirstBelow (*lib.db, folder, order, count);
                ASSERT_TRUE (first.has_value());
                // An assertion and not an expectation, because the loop below uses the length of
                // one list to index the other.
                ASSERT_EQ (pathsOf (*first), pathsOf (expected));
                for (int i = 0; i < first->size(); ++i)
                {
                    EXPECT_EQ ((*first)[i].id, expected[i].id);
                    EXPECT_EQ ((*first)[i].rating, expected[i].rating);
                    EXPECT_EQ ((*first)[i].key, expected[i].key);
                }
            }

    // A read broken off part-way gives nothing, not the rows it had.
    LibraryTest::FailingReads failing (*lib.db, "FROM midi_files", 10);
    EXPECT_FALSE (GlobalFileList::loadFirstBelow (*lib.db, "/music", orders[1].order, 5).has_value());
    EXPECT_GT (failing.failures.load(), 0);
}

TEST (GlobalFileList, APathIsAtOrBelowAFolderOnlyWholeNameByWholeName)
{
    // A path matches when it equals the folder or continues after it with a slash. A trailing
    // slash on the folder makes no difference to files below it, but "/music" itself is not at or
    // below "/music/". Case counts, and an empty path or folder matches nothing.
    const struct
    {
        const char* path;
        const char* folder;
        bool expected;
    } cases[] = {
        {"/music/a.mid", "/music", true},
        {"/music", "/music", true},
        {"/music/a.mid", "/music/", true},
        {"/music/Sub/a.mid", "/music", true},
        {"/musicbox/a.mid", "/music", false},
        {"/music", "/music/", false},
        {"/Music/a.mid", "/music", false},
        {"/music/a.midi", "/music/a.mid", false},
        {"/m\xc3\xbasica/a.mid", "/m\xc3\xbasica", true},
        {"/m\xc3\xbasica/a.mid", "/m\xc3\xba", false},
        {"", "/music", false},
        {"/music/a.mid", "", false},
    };
    // juce::String expects ASCII from a plain char pointer, so the accented cases have to be
    // marked as UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ (GlobalFileList::isAtOrBelow (juce::CharPointer_UTF8 (c.path), juce::CharPointer_UTF8 (c.folder)), c.expected) << c.path << " in " << c.folder;
}
