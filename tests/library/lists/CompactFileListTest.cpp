/*
 * Pins down a list that pools folders and repeating texts, yet hands back full MidiFileInfo
 * entries. Entries go in through add, set or the edit calls and come out by place, by path or by
 * folder. Lookups by path can use an index that has to follow later changes, while places taken
 * earlier hold as long as the layout value stays the same. Copies share their rows until one side
 * changes, which lets a worker read one copy while the other is edited.
 */
#include "library/lists/CompactFileList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace
{
// The name is what follows the last '/'. A path without one is its own name, since
// fromLastOccurrenceOf then returns the whole text, and a path ending in '/' gets an empty name.
MidiFileInfo entryAt (const juce::String& path)
{
    MidiFileInfo e;
    e.filePath = path;
    e.fileName = path.fromLastOccurrenceOf ("/", false, false);
    return e;
}

// Compares field by field with EXPECT, so one run reports every listed field that differs. A field
// added to MidiFileInfo is checked by these tests only once it is listed here too.
void expectSameFields (const MidiFileInfo& got, const MidiFileInfo& want)
{
    EXPECT_EQ (got.id, want.id);
    EXPECT_EQ (got.fileName, want.fileName);
    EXPECT_EQ (got.filePath, want.filePath);
    EXPECT_EQ (got.key, want.key);
    EXPECT_EQ (got.duration, want.duration);
    EXPECT_EQ (got.tempo, want.tempo);
    EXPECT_EQ (got.noteCount, want.noteCount);
    EXPECT_EQ (got.trackCount, want.trackCount);
    EXPECT_EQ (got.lastModified, want.lastModified);
    EXPECT_EQ (got.fileSize, want.fileSize);
    EXPECT_EQ (got.rating, want.rating);
    EXPECT_EQ (got.description, want.description);
    EXPECT_EQ (got.octaveOffset, want.octaveOffset);
    EXPECT_EQ (got.lastPlayed, want.lastPlayed);
    EXPECT_EQ (got.playCount, want.playCount);
    EXPECT_EQ (got.instruments, want.instruments);
    EXPECT_EQ (got.midiClassification, want.midiClassification);
    EXPECT_EQ (got.genre, want.genre);
    EXPECT_EQ (got.timeSignature, want.timeSignature);
    EXPECT_EQ (got.inDrumFolder, want.inDrumFolder);
}

// Gives the paths in list order with repeats kept, so one comparison checks order, count and
// duplicates together.
juce::StringArray pathsOf (const CompactFileList& list)
{
    juce::StringArray paths;
    for (const auto& e : list)
        paths.add (e.filePath);
    return paths;
}
} // namespace

// Stores entries at the limits of their fields in one list and reads them back, so a value cut
// short or mixed up with a neighbouring row shows up.
TEST (CompactFileList, EveryFieldComesBackAsStoredAtItsEdges)
{
    constexpr auto int32Min = std::numeric_limits<int32_t>::min();
    constexpr auto int32Max = std::numeric_limits<int32_t>::max();
    constexpr auto int64Min = std::numeric_limits<int64_t>::min();
    constexpr auto int64Max = std::numeric_limits<int64_t>::max();

    std::vector<MidiFileInfo> cases;
    {
        auto e = entryAt ("/music/Pop/001.mid");
        e.id = 42;
        e.key = "A minor";
        e.duration = 12.375;
        e.tempo = 128;
        e.noteCount = 3000;
        e.trackCount = 3;
        e.lastModified = 1'700'000'000'123LL;
        // Needs more than 32 bits: the largest unsigned 32-bit value is 4,294,967,295.
        e.fileSize = 5'000'000'000LL;
        e.rating = 5;
        e.description = "a note of the user";
        e.octaveOffset = -2;
        e.lastPlayed = 1'700'000'999'000LL;
        e.playCount = 17;
        e.instruments = "Piano, Strings";
        e.midiClassification = "melody";
        e.genre = "Rock, Pop";
        e.timeSignature = "7/8";
        e.inDrumFolder = true;
        cases.push_back (e);
    }
    {
        // Limits of both signs, so a field kept in fewer bits, or as unsigned, comes back changed.
        auto e = entryAt ("/m/wide.mid");
        e.id = int32Max;
        e.tempo = int32Min;
        e.noteCount = int32Max;
        e.trackCount = int32Min;
        e.rating = int32Min;
        e.octaveOffset = int32Max;
        e.playCount = int32Max;
        e.lastModified = int64Min;
        e.fileSize = int64Max;
        e.lastPlayed = int64Min;
        e.duration = -1.0e300;
        cases.push_back (e);
    }
    cases.push_back (entryAt ("/m/Caf\xc3\xa9 \xe2\x99\xab/N\xc3\xbcmero \xf0\x9f\x8e\xb9.mid")); // UTF-8 beyond Latin-1
    cases.push_back (entryAt ("bare name.mid"));                                                  // no folder part
    cases.push_back (entryAt ("/root.mid"));                                                      // the top folder
    cases.push_back (entryAt ("/m/folder/"));                                                     // nothing after the last '/'
    cases.push_back (entryAt (""));                                                               // nothing at all
    {
        // The shown name has to be stored in its own right here, because deriving it from the path
        // would give "shown.mid".
        auto e = entryAt ("/m/shown.mid");
        e.fileName = "Another Name.MID"; // a name other than the path's last part
        cases.push_back (e);
    }
    {
        auto e = entryAt ("/m/long.mid");
        // A 16-bit length ends at 65,535, so 70,000 would wrap to 4,464 and cut the name.
        e.fileName = juce::String::repeatedString ("n", 70'000); // longer than 16 bits can count
        e.description = juce::String::repeatedString ("d", 100'000);
        cases.push_back (e);
    }

    CompactFileList list;
    for (const auto& e : cases)
        list.add (e);

    // Has to be an ASSERT: the loop below uses the same index for the list and for cases.
    ASSERT_EQ (list.size(), (int) cases.size());
    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE ("row " + std::to_string (i));
        expectSameFields (list[i], cases[(size_t) i]);
        EXPECT_EQ (list.filePath (i), cases[(size_t) i].filePath);
    }

    // A row written over takes every field of the new entry.
    list.set (0, cases[1]);
    // Row 0 had a key, a description and instruments, while cases[1] leaves them empty. Anything
    // left over from the old row would therefore fail here.
    expectSameFields (list[0], cases[1]);
}

// A thousand rows differ in their file names, but their folders and tags come from a handful of
// texts. The pool has to grow with the distinct texts, not with the rows.
TEST (CompactFileList, FoldersAndRepeatingTextsAreHeldOnce)
{
    CompactFileList list;
    for (int i = 0; i < 1000; ++i)
    {
        auto e = entryAt ("/music/" + juce::String (i % 2 == 0 ? "Even" : "Odd") + "/" + juce::String (i) + ".mid");
        e.key = i % 3 == 0 ? "C major" : "A minor";
        e.instruments = "Piano, Strings";
        e.midiClassification = "melody";
        e.timeSignature = "4/4";
        list.add (e);
    }

    // The empty text, two folders, two keys, one each of instruments, type and metre.
    EXPECT_EQ (list.pooledTextCount(), 8);
    // Rows 998 and 999 check that pooling did not swap texts between rows: 998 is even and leaves
    // 2 when divided by 3, so it has folder Even and key A minor; 999 is odd and divisible by 3,
    // so it has Odd and C major.
    EXPECT_EQ (list[998].filePath, "/music/Even/998.mid");
    EXPECT_EQ (list[999].filePath, "/music/Odd/999.mid");
    EXPECT_EQ (list[999].key, "C major");
    EXPECT_EQ (list[998].key, "A minor");
}

// A copy must own what it needs to read its texts and to recognise them again. If it leaned on the
// original's storage, the reads and the add after the reset would reach freed memory.
TEST (CompactFileList, ACopyKeepsItsTextsAndInternsAfterTheOriginalIsGone)
{
    auto original = std::make_unique<CompactFileList>();
    auto e = entryAt ("/music/Pop/a.mid");
    e.key = juce::String ("C ") + "major"; // a text no other string shares
    original->add (e);

    CompactFileList copy = *original;
    original.reset();

    auto second = entryAt ("/music/Pop/b.mid");
    // Built anew at run time, so the pool has to recognise the key by its content and not by a
    // shared string buffer.
    second.key = juce::String ("C ") + "major";
    copy.add (second);

    // The empty text, the folder and the key. The second row brings the same folder and key, so it
    // adds nothing; a copy that had forgotten what it holds would store them again.
    EXPECT_EQ (copy.pooledTextCount(), 3);
    EXPECT_EQ (copy[0].key, "C major");
    EXPECT_EQ (copy[1].filePath, "/music/Pop/b.mid");
}

// Paths are kept as a folder and a name, so a match must agree on both parts, and a folder search
// must stop at a '/' rather than at a shared run of letters.
TEST (CompactFileList, PathsAreMatchedWholeAndFoldersByTheirSeparator)
{
    CompactFileList list;
    for (const auto* path : {"/m/Loops/a.mid", "/m/LoopsOld/b.mid", "/m/Loops/sub/c.mid", "/ab/c", "/m/a.mid"})
        list.add (entryAt (path));

    struct Case
    {
        const char* path;
        int index;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"/m/Loops/a.mid", 0},
             {"/m/Loops/sub/c.mid", 2},
             {"/m/a.mid", 4},        // the leaf of an earlier row, in another folder
             {"/m/Loopz/a.mid", -1}, // the same length and leaf, another folder
             {"/a/bc", -1},          // the same length and letters, split at another '/'
             {"/m/a.midi", -1},
             {"/m/a.mi", -1},
             {"/m/Loops", -1},
             {"", -1},
         })
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (list.indexOfPath (c.path), c.index);
    }

    juce::StringArray below;
    for (const auto& e : list.entriesBelow ("/m/Loops"))
        below.add (e.filePath);
    // "/m/LoopsOld" begins with the same letters but is another folder, so its file stays out,
    // while the file in the subfolder counts.
    EXPECT_EQ (below, juce::StringArray ("/m/Loops/a.mid", "/m/Loops/sub/c.mid"));
    EXPECT_EQ (list.entriesBelow ("/m/Loops/").size(), 2);
    // Everything except "/ab/c", at whatever depth below "/m".
    EXPECT_EQ (list.entriesBelow ("/m").size(), 4);
}

// A long run of places is made in parts side by side: every entry lands at its own place,
// repeats and a run in any order included, as one walk would make them.
TEST (CompactFileList, ManyPlacesMadeInPartsGiveTheEntriesOneWalkGives)
{
    CompactFileList list;
    // Just past the threshold and not a round number, so the parts cannot be relied on to come out
    // equal in size.
    const int rows = CompactFileList::splitFrom + 7;
    for (int i = 0; i < rows; ++i)
    {
        auto e = entryAt ("/m/set " + juce::String (i % 90) + "/take " + juce::String (i) + ".mid");
        // The id is the row number plus one, which lets the check below tell from an entry alone
        // which row it came from.
        e.id = i + 1;
        e.rating = i % 6;
        e.key = i % 2 == 0 ? "C major" : "A minor";
        list.add (e);
    }
    std::vector<int> places;
    // The product is taken in 64 bits because i * 7919 could outgrow an int; the remainder always
    // fits one.
    for (int i = 0; i < rows; ++i)
        places.push_back ((int) (((int64_t) i * 7919) % rows)); // every row once, scattered
    // The same place twice at the end: the result must then hold rows + 2 entries, with the
    // repeats neither merged nor skipped.
    places.push_back (3);
    places.push_back (3);

    const auto made = list.entriesAt (places);
    ASSERT_EQ (made.size(), (int) places.size());
    // Stops at the first wrong place, where an EXPECT for each row could bury the cause under
    // thousands of failures.
    for (size_t i = 0; i < places.size(); ++i)
        if (made[(int) i].filePath != list.filePath (places[i]) || made[(int) i].id != places[i] + 1)
            FAIL() << "place " << i << " holds another row";
    expectSameFields (made.getLast(), list[3]);
    // Counts the i with i % 90 == 5: one per full 90 rows, plus one if the remainder goes past 5.
    // With 187 rows that is 2 + 1, for rows 5, 95 and 185. "/m/set 50" must not be counted.
    EXPECT_EQ (list.entriesBelow ("/m/set 5").size(), rows / 90 + (rows % 90 > 5 ? 1 : 0));
}

// The callbacks get an entry to change and return whether it is to be stored. The path "/m/a.mid"
// is in the list twice, so an edit or a removal by path has to reach both rows.
TEST (CompactFileList, EditsStoreOnlyWhatTheChangeReportsAndKeepTheOrder)
{
    CompactFileList list;
    for (const auto* path : {"/m/a.mid", "/m/b.mid", "/m/a.mid"})
        list.add (entryAt (path));

    list.editPath ("/m/a.mid", [] (MidiFileInfo& e) {
        e.rating = 3;
        return true;
    });
    list.edit ([] (MidiFileInfo& e) {
        e.playCount = 9; // reported unchanged: must not be stored
        return false;
    });
    // The edit changes the path itself, so the row moves to another folder but must keep its place
    // in the middle. The name is set along with it because it is a field of its own.
    list.edit ([] (MidiFileInfo& e) {
        if (e.filePath != "/m/b.mid")
            return false;
        e.filePath = "/n/renamed.mid";
        e.fileName = "renamed.mid";
        return true;
    });

    EXPECT_EQ (pathsOf (list), juce::StringArray ("/m/a.mid", "/n/renamed.mid", "/m/a.mid"));
    EXPECT_EQ (list[0].rating, 3);
    EXPECT_EQ (list[1].rating, 0);
    EXPECT_EQ (list[2].rating, 3);
    EXPECT_EQ (list[1].fileName, "renamed.mid");
    for (const auto& e : list)
        EXPECT_EQ (e.playCount, 0);

    // Returns the number of rows removed, here both rows with that path.
    EXPECT_EQ (list.removeIfPath ([] (const juce::String& p) { return p == "/m/a.mid"; }), 2);
    EXPECT_EQ (pathsOf (list), juce::StringArray ("/n/renamed.mid"));
}

// Places taken in a list (a cached collection's rows) lead to the same files until a
// row is removed or the list is another one.
TEST (CompactFileList, PlacesHoldUntilARowIsRemoved)
{
    CompactFileList list;
    for (const auto* path : {"/m/a.mid", "/m/b.mid", "/m/c.mid"})
        list.add (entryAt (path));
    // Stands for the arrangement of the rows: while it is equal, a place taken earlier still leads
    // to the same file.
    const auto layout = list.layout();

    const auto paths = [] (const juce::Array<MidiFileInfo>& entries) {
        juce::StringArray out;
        for (const auto& e : entries)
            out.add (e.filePath);
        return out;
    };
    // The entries come in the order the places are given, not in list order.
    EXPECT_EQ (paths (list.entriesAt ({2, 0})), juce::StringArray ("/m/c.mid", "/m/a.mid"));

    // Adding at the end and changing a rating move no existing row, so the layout must stay equal
    // afterwards.
    list.add (entryAt ("/m/d.mid"));
    list.editPath ("/m/b.mid", [] (MidiFileInfo& e) {
        e.rating = 4;
        return true;
    });
    const auto copy = list;
    EXPECT_EQ (list.layout(), layout);
    EXPECT_EQ (copy.layout(), layout);
    // Place 1 still leads to b.mid and shows its new rating: a kept place finds the row as it is
    // now, not as it was when the place was taken.
    EXPECT_EQ (list.entriesAt ({1})[0].rating, 4);

    struct Case
    {
        const char* change;
        std::function<void (CompactFileList&)> apply;
    };
    const Case cases[] = {
        {"a row removed", [] (CompactFileList& l) { l.removeIfPath ([] (const juce::String& p) { return p == "/m/a.mid"; }); }},
        {"another list", [] (CompactFileList& l) { l = CompactFileList::of ({entryAt ("/m/a.mid")}); }},
    };
    for (const auto& c : cases)
    {
        // A fresh copy for each case, so that one change cannot hide whether the next one alters
        // the layout.
        auto changed = copy;
        c.apply (changed);
        EXPECT_NE (changed.layout(), layout) << c.change;
    }
}

// A reload finds the files scanned again after an edit on disk, whichever order the
// two lists hold them in.
TEST (CompactFileList, RowsWithAnotherSizeOrTimeThanBeforeAreFoundByTheirId)
{
    struct Row
    {
        int id;
        juce::int64 size, time;
    };
    auto listOf = [] (std::initializer_list<Row> rows) {
        CompactFileList list;
        for (const auto& r : rows)
        {
            auto e = entryAt ("/m/" + juce::String (r.id) + ".mid");
            e.id = r.id;
            e.fileSize = r.size;
            e.lastModified = r.time;
            list.add (e);
        }
        return list;
    };

    // Rows 4 and 5 differ in one point: 4 has neither size nor time, as a file not yet read, while
    // 5 has a size but no time.
    const auto before = listOf ({{1, 100, 1000}, {2, 100, 1000}, {3, 100, 1000}, {4, 0, 0}, {5, 100, 0}});

    struct Case
    {
        const char* name;
        CompactFileList after;
        std::vector<int32_t> changed;
    };
    const Case cases[] = {
        {"unchanged", listOf ({{1, 100, 1000}, {2, 100, 1000}, {3, 100, 1000}, {4, 0, 0}, {5, 100, 0}}), {}},
        {"time and size", listOf ({{1, 100, 5000}, {2, 120, 1000}, {3, 100, 1000}}), {1, 2}},
        {"another order", listOf ({{3, 100, 1000}, {7, 1, 1}, {2, 100, 9000}, {1, 100, 1000}}), {2}},
        {"found, not yet read before", listOf ({{4, 100, 1000}, {5, 100, 1000}}), {5}},
        {"everything new", listOf ({{8, 100, 1000}}), {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.after.idsChangedSince (before), c.changed) << c.name;
    // With nothing to compare against, no row counts as changed.
    EXPECT_TRUE (before.idsChangedSince (CompactFileList()).empty());
}

// Looks up many paths in one call and holds the answers against single lookups. The rows include a
// path stored twice and two names that differ only in one non-ASCII character.
TEST (CompactFileList, PathsLookedUpTogetherFindTheRowsEachFindsAlone)
{
    CompactFileList list;
    for (const auto* p : {"/a/kick.mid", "/b/kick.mid", "/a/kick.mid", "/lib/caf\xc3\xa9.mid", "/lib/caf\xef\x9f\xa9.mid", "loose.mid", "/a/Beat.midi"})
        list.add (entryAt (juce::String::fromUTF8 (p)));

    juce::StringArray wanted;
    // The wanted paths are out of list order, repeat one path and include some the list lacks, so
    // answers must be placed by request and not by row.
    for (const auto* p : {"/b/kick.mid", "/a/kick.mid", "/c/kick.mid", "/lib/caf\xef\x9f\xa9.mid", "/lib/caf\xc3\xa9.mid", "loose.mid", "/a/Beat.mid", "/a/kick.mid", ""})
        wanted.add (juce::String::fromUTF8 (p));

    const auto found = list.indicesOfPaths (wanted);
    ASSERT_EQ (found.size(), (size_t) wanted.size());
    for (int k = 0; k < wanted.size(); ++k)
        EXPECT_EQ (found[(size_t) k], list.indexOfPath (wanted[k])) << wanted[k];
    // Fixed numbers as well, since the loop above would also pass if both lookups were wrong in
    // the same way.
    EXPECT_EQ (found[0], 1);
    EXPECT_EQ (found[4], 3);
}

// An edit by path finds its rows through the index whatever happened to the list since it
// was made: rows added, a row put under another path, rows removed; and it compares a few
// rows, not the list.
TEST (CompactFileList, EditsByPathFindTheirRowsThroughTheIndexAfterEveryChange)
{
    CompactFileList list;
    for (int i = 0; i < 5000; ++i)
        list.add (entryAt ("/lib/set " + juce::String (i % 50) + "/take " + juce::String (i) + ".mid"));

    // Returns how many rows the edit reached, so a missed row and a repeated one both show up in
    // the count.
    const auto rate = [&list] (const juce::String& path, int stars) {
        int rows = 0;
        list.editPath (path, [&] (MidiFileInfo& e) {
            e.rating = stars;
            ++rows;
            return true;
        });
        return rows;
    };
    // Gives -1 for a path that is not in the list, so that -1 is never used as a place.
    const auto ratingOf = [&list] (const juce::String& path) { return list.indexOfPath (path) < 0 ? -1 : list[list.indexOfPath (path)].rating; };

    EXPECT_EQ (rate ("/lib/set 7/take 7.mid", 3), 1);
    EXPECT_EQ (ratingOf ("/lib/set 7/take 7.mid"), 3);
    // Read after a first edit, so the cost of making the index is not charged to the edit measured
    // next.
    const auto compared = list.pathsCompared();
    EXPECT_EQ (rate ("/lib/set 9/take 4009.mid", 4), 1);
    // The bound leaves room for a few rows that have to be compared and ruled out, but is far
    // below the 5,000 comparisons of a full walk.
    EXPECT_LE (list.pathsCompared() - compared, 64u) << "an edit walked the list";

    struct Case
    {
        const char* what;
        std::function<void()> change;
        juce::String path;
        int rows;
    };
    // The cases run in this order on one list and build on each other: the second finds 2 rows
    // because the first left its own behind, and the cases with an empty change look at what the
    // case before them did.
    const Case cases[] = {
        {"a row added", [&] { list.add (entryAt ("/lib/new.mid")); }, "/lib/new.mid", 1},
        {"the same path added again", [&] { list.add (entryAt ("/lib/new.mid")); }, "/lib/new.mid", 2},
        {"a row renamed", [&] { list.set (list.indexOfPath ("/lib/set 1/take 1.mid"), entryAt ("/lib/renamed.mid")); }, "/lib/renamed.mid", 1},
        {"the old name", [] {}, "/lib/set 1/take 1.mid", 0},
        {"rows removed", [&] { list.removeIfPath ([] (const juce::String& p) { return p.startsWith ("/lib/set 2/"); }); }, "/lib/set 3/take 3.mid", 1},
        {"a removed row", [] {}, "/lib/set 2/take 2.mid", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        EXPECT_EQ (rate (c.path, 5), c.rows);
        if (c.rows > 0)
        {
            EXPECT_EQ (ratingOf (c.path), 5);
        }
    }

    // Many rows added after the index was made grow it; every one is found.
    for (int i = 0; i < 20000; ++i)
        list.add (entryAt ("/more/" + juce::String (i) + ".mid"));
    // The last and the first of the new rows, then one from before the growth, which must not get
    // lost while the index is enlarged.
    EXPECT_EQ (rate ("/more/19999.mid", 2), 1);
    EXPECT_EQ (rate ("/more/0.mid", 2), 1);
    EXPECT_EQ (rate ("/lib/set 9/take 4009.mid", 1), 1);
}

// The copy a count takes leaves the index behind; it holds the same rows, finds each path
// by a walk and indexes itself at its first edit, apart from the list it was taken from.
TEST (CompactFileList, ACopyWithoutThePathIndexHoldsTheRowsAndFindsEveryPath)
{
    CompactFileList list;
    for (int i = 0; i < 300; ++i)
        list.add (entryAt ("/lib/set " + juce::String (i % 7) + "/take " + juce::String (i) + ".mid"));
    // Makes the index now, so that there is one for the copy to leave behind.
    list.indexPaths();

    auto copy = list.withoutPathIndex();
    ASSERT_EQ (copy.size(), list.size());
    EXPECT_EQ (copy.layout(), list.layout());
    // Steps of 37 over 7 folders take in every folder, since 37 is no multiple of 7.
    for (int i = 0; i < list.size(); i += 37)
    {
        EXPECT_EQ (copy[i].filePath, list[i].filePath);
        EXPECT_EQ (copy.indexOfPath (list[i].filePath), i);
    }

    copy.editPath ("/lib/set 3/take 10.mid", [] (MidiFileInfo& e) {
        e.rating = 4;
        return true;
    });
    EXPECT_EQ (copy[copy.indexOfPath ("/lib/set 3/take 10.mid")].rating, 4);
    // The edit went to the copy alone; the list it was taken from must still show no rating.
    EXPECT_EQ (list[list.indexOfPath ("/lib/set 3/take 10.mid")].rating, 0);
}

// A copy read on a worker shares the rows with the list until one of them changes: the
// window's list takes edits meanwhile, each change of either leaves the other as it was,
// and the reader sees the rows of the moment the copy was taken throughout.
TEST (CompactFileList, ACopySharesTheRowsUntilOneOfThemChanges)
{
    CompactFileList list;
    for (int i = 0; i < 2000; ++i)
    {
        auto e = entryAt ("/lib/set " + juce::String (i % 9) + "/take " + juce::String (i) + ".mid");
        e.key = i % 2 == 0 ? "C major" : "A minor";
        list.add (e);
    }
    list.indexPaths();

    const auto reader = std::make_shared<const CompactFileList> (list.withoutPathIndex());
    EXPECT_TRUE (list.sharesRows());
    EXPECT_TRUE (reader->sharesRows());

    // Counts rows that differ from the moment of the copy; the worker only adds to it, and it is
    // judged after the join.
    std::atomic<int> unlike{0};
    std::thread worker ([&] {
        for (int pass = 0; pass < 5; ++pass)
            for (int i = 0; i < reader->size(); ++i)
                if (const auto e = (*reader)[i]; e.rating != 0 || e.description.isNotEmpty() || ! e.filePath.endsWith ("take " + juce::String (i) + ".mid"))
                    ++unlike;
    });
    // No ASSERT may stand between here and the join: it would return from the test, and destroying
    // a thread that is still joinable ends the program.
    for (int i = 0; i < 2000; i += 7)
        list.editPath (list.filePath (i), [i] (MidiFileInfo& e) {
            // Runs from 1 to 5 and never gives 0, so any edit that leaked into the reader's rows
            // is caught by its rating check.
            e.rating = 1 + i % 5;
            e.description = "a note of its own " + juce::String (i); // a text new to the pool
            return true;
        });
    list.add (entryAt ("/lib/new/take 2000.mid"));
    // Moves the later rows up while the worker is still reading, which would upset the reader's
    // places if the rows were still shared.
    list.removeIfPath ([] (const juce::String& path) { return path.contains ("set 4/"); });
    worker.join();

    EXPECT_EQ (unlike.load(), 0) << "the reader saw a change made after its copy";
    EXPECT_FALSE (list.sharesRows()) << "the first change took rows of its own";
    EXPECT_EQ (reader->size(), 2000);
    const int edited = list.indexOfPath ("/lib/set 7/take 7.mid");
    ASSERT_GE (edited, 0);
    EXPECT_EQ (list[edited].description, "a note of its own 7");
    EXPECT_EQ (list.indexOfPath ("/lib/set 4/take 4.mid"), -1);
    // The added row is still the last one, because removing rows keeps the order of the others.
    EXPECT_EQ (list[list.size() - 1].filePath, "/lib/new/take 2000.mid");

    // A copy left alone while the list is read costs no rows of its own.
    const auto second = list.withoutPathIndex();
    EXPECT_TRUE (list.sharesRows());
    EXPECT_EQ (second[5].key, list[5].key);
}
