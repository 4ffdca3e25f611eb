/*
 * Checks watched folders and file search through the public calls of SqliteDatabase, each test on
 * a library of its own. Folder tests follow what happens to files and dependent rows when a folder
 * is removed, partly through a second raw connection that sees the stored tables. Search tests go
 * from the building of the match expression to result caps, folder scope and rank order. The order
 * tests compute the expected ids by another route first and then compare whole lists, so a wrong
 * order fails just like a missing file.
 */
#include "library/LibraryTestSupport.h"

using namespace LibraryTest;

TEST (SqliteDatabaseFolders, OrderAddLookupAndDuplicates)
{
    Library lib; // holds "/music/Main", order 0
    const int b = lib.db->addWatchedFolder (makeFolder ("/music/B"));
    EXPECT_GT (b, 0);
    // A path can be watched once. The second insert returns -1 instead of the existing id and
    // leaves its message in getLastError.
    EXPECT_EQ (lib.db->addWatchedFolder (makeFolder ("/music/B")), -1);
    EXPECT_EQ (lib.db->getLastError().message, "Failed to insert watched folder");

    auto folder = lib.db->getWatchedFolderByPath ("/music/B");
    ASSERT_NE (folder, nullptr);
    // Folder lookup distinguishes upper and lower case, unlike the folder scope of a search
    // further down.
    EXPECT_EQ (lib.db->getWatchedFolderByPath ("/music/b"), nullptr);
    folder->enabled = false;
    folder->isDrum = true;
    folder->fileCount = 12;
    lib.db->updateWatchedFolder (*folder);

    const auto all = lib.db->getAllWatchedFolders();
    ASSERT_EQ (all.size(), 2u);
    EXPECT_EQ (all[0].folderPath, "/music/Main");
    EXPECT_TRUE (all[1].isDrum);
    EXPECT_EQ (all[1].fileCount, 12);

    // The optional keeps a read that gave no result apart from an empty list. Folder B was
    // disabled above, so one folder remains.
    const auto enabled = lib.db->readEnabledWatchedFolders();
    ASSERT_TRUE (enabled.has_value());
    ASSERT_EQ (enabled->size(), 1u);

    EXPECT_TRUE (lib.db->updateWatchedFolderOnlineStatus (b, false));
    // No row has the id 999, and an update that changes nothing reports false.
    EXPECT_FALSE (lib.db->updateWatchedFolderOnlineStatus (999, false));
    EXPECT_FALSE (lib.db->getWatchedFolderByPath ("/music/B")->isOnline);
}

TEST (SqliteDatabaseFolders, RemovalCascadesAndVacuumsLargeFolders)
{
    Library lib;
    auto drumFolder = makeFolder ("/music/Drums", true);
    const int drums = lib.db->addWatchedFolder (drumFolder);

    auto fill = [&] (int folder, const juce::String& base, int count) {
        std::vector<MidiFileRecord> batch;
        for (int i = 0; i < count; ++i)
        {
            auto r = makeRecord (base + "/f" + juce::String (i) + ".mid", folder);
            // Adds 320 characters to each row so that the files fill many pages, and deleting them
            // frees whole pages for the free list checks.
            r.description = juce::String::repeatedString ("padding ", 40);
            batch.push_back (r);
        }
        return lib.db->addFilesBatch (batch);
    };

    // One file more than in the second half of this test, so the two removals sit on either side
    // of the compaction limit.
    const auto ids = fill (drums, "/music/Drums", 1001);
    ASSERT_EQ (ids.size(), 1001u);
    const int keepId = lib.add ("stay.mid");
    {
        RawDb raw (lib.file);
        ASSERT_TRUE (raw.exec ("INSERT INTO drum_subfolder_paths (watched_folder_id, subfolder_path) VALUES (" + juce::String (drums) + ", '/music/Drums/Kicks Ü')"));
    }
    const auto drumPaths = lib.db->getAllDrumSubfolderPaths();
    ASSERT_EQ (drumPaths.size(), 1u);
    EXPECT_EQ (drumPaths[0], juce::String::fromUTF8 ("/music/Drums/Kicks Ü"));
    // Gives three files rows in two dependent tables, so the zero counts after the removal show
    // that those rows were deleted along with the files.
    for (int i = 0; i < 3; ++i)
    {
        SqliteDatabase::MidiFingerprint fp;
        fp.fileId = ids[(size_t) i];
        fp.melodyIntervals = {1, 2};
        ASSERT_TRUE (lib.db->storeFingerprint (fp));
        SqliteDatabase::GalaxyVectorRecord v;
        v.fileId = ids[(size_t) i];
        v.vector.assign (58, 0.5f);
        ASSERT_TRUE (lib.db->storeGalaxyVector (v));
    }

    EXPECT_FALSE (lib.db->removeWatchedFolder (9999));
    EXPECT_TRUE (lib.db->removeWatchedFolder (drums));

    // This connection stays open to the end, so it also sees the free list after the second
    // removal.
    RawDb raw (lib.file);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 1);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 0);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM galaxy_vectors"), 0);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM drum_subfolder_paths"), 0);
    EXPECT_EQ (raw.number ("PRAGMA freelist_count"), 0); // compacted
    EXPECT_NE (lib.db->getFileById (keepId), nullptr);
    expectHealthy (lib.file);

    // 1000 files: no compaction, so the freed pages stay on the free list.
    const int small = lib.db->addWatchedFolder (makeFolder ("/music/Small"));
    ASSERT_EQ (fill (small, "/music/Small", 1000).size(), 1000u);
    EXPECT_TRUE (lib.db->removeWatchedFolder (small));
    EXPECT_GT (raw.number ("PRAGMA freelist_count"), 0);
}

TEST (SqliteDatabaseFolders, RemovalHandsFilesInsideAnotherWatchedFolderToIt)
{
    // "/music/Main/Keys" was watched first; "/music/Main" was added around it later.
    Library lib; // holds "/music/Main"
    const int keys = lib.db->addWatchedFolder (makeFolder ("/music/Main/Keys"));
    const int pads = lib.db->addWatchedFolder (makeFolder ("/music/Main/Keys/Pads"));
    // KeysOld begins with the same text as Keys but lies beside it, so a plain prefix comparison
    // would treat it as inside.
    const int other = lib.db->addWatchedFolder (makeFolder ("/music/Main/KeysOld"));
    // The file lies inside Pads but is registered under Keys, as it would be if Keys had been
    // scanned first.
    auto rated = makeRecord ("/music/Main/Keys/Pads/rated.mid", keys);
    rated.rating = 5;
    rated.description = "keep me";
    const int ratedId = lib.db->addFile (rated);
    const int nearId = lib.db->addFile (makeRecord ("/music/Main/Keys/near.mid", keys));
    const int oldId = lib.db->addFile (makeRecord ("/music/Main/KeysOld/x.mid", other));
    ASSERT_GT (ratedId, 0);

    // Both Pads and Main contain rated.mid, and the deeper one gets it. near.mid lies outside Pads
    // and so goes to Main.
    EXPECT_TRUE (lib.db->removeWatchedFolder (keys));

    // Each file goes to the nearest folder still watched around it, with its user fields.
    const auto kept = lib.db->getFileById (ratedId);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->watchedFolderId, pads);
    EXPECT_EQ (kept->rating, 5);
    EXPECT_EQ (kept->description, "keep me");
    ASSERT_NE (lib.db->getFileById (nearId), nullptr);
    EXPECT_EQ (lib.db->getFileById (nearId)->watchedFolderId, lib.folderId);
    EXPECT_EQ (lib.db->getFileById (oldId)->watchedFolderId, other);

    // A folder that no other watched folder holds takes its files with it.
    const int elsewhere = lib.db->addWatchedFolder (makeFolder ("/elsewhere"));
    const int goneId = lib.db->addFile (makeRecord ("/elsewhere/y.mid", elsewhere));
    ASSERT_GT (goneId, 0);
    EXPECT_TRUE (lib.db->removeWatchedFolder (elsewhere));
    EXPECT_EQ (lib.db->getFileById (goneId), nullptr);
}

TEST (SqliteDatabaseFolders, ActiveCountSkipsDisabledFolders)
{
    Library lib;
    lib.add ("a.mid");
    auto folders = lib.db->getAllWatchedFolders();
    EXPECT_EQ (lib.db->getActiveFileCount (folders), 1);
    // Only the local copy is changed and nothing is saved, so the count must follow the list
    // passed in, not the stored flag.
    folders[0].enabled = false;
    EXPECT_EQ (lib.db->getActiveFileCount (folders), 0);
    EXPECT_EQ (lib.db->getFilesByWatchedFolder (lib.folderId).size(), 1u);
    EXPECT_TRUE (lib.db->getFilesByWatchedFolder (-1).empty());
}

//==============================================================================
TEST (SqliteDatabaseSearch, MatchExpressionQuotesEveryTerm)
{
    struct Case
    {
        const char* query;
        const char* expression;
    };
    // Hyphens and spaces separate terms, and each term is quoted so that FTS5 reads words such as
    // OR, or a parenthesis, as text. The last term gets a star for prefix search, and a typed star
    // is not doubled. The cases with typed quotes get no star, and input without any term gives an
    // empty expression.
    const Case cases[] = {
        {"hip-hop drums", "\"hip\" \"hop\" \"drums\"*"},
        {"bas", "\"bas\"*"},
        {"  -- - ", ""},
        {"bass*", "\"bass\"*"},
        {"\"deep house\"", "\"deep\" \"house\""},
        {"a OR b", "\"a\" \"OR\" \"b\"*"},
        {"NEAR(x y)", "\"NEAR(x\" \"y)\"*"},
        {"say \"\"\" hi", "\"say\" \"hi\""},
        {"***", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (SqliteDatabase::buildMatchExpression (c.query), juce::String (c.expression)) << c.query;
}

TEST (SqliteDatabaseSearch, FullTextFindsNamesDescriptionsAndPrefixes)
{
    Library lib;
    lib.add ("Hip Hop Drums Loop.mid");
    auto described = makeRecord ("/music/Main/untitled.mid", lib.folderId);
    described.description = "old school hip hop drums";
    lib.db->addFile (described);
    lib.add ("Bassline.mid");
    lib.add ("Other.mid");

    // One file matches by its name and the other by its description; the hyphen in the query
    // counts as a word break.
    EXPECT_EQ (lib.db->searchFiles ("hip-hop drums").size(), 2u);
    EXPECT_EQ (lib.db->searchFiles ("bas").size(), 1u);
    EXPECT_TRUE (lib.db->searchFiles (" - ").empty());
    EXPECT_TRUE (lib.db->searchFiles ("").empty());

    // Typed FTS5 and SQL syntax is only text: no error, no injected meaning.
    for (auto* hostile : {"\"", "a OR", "NOT", "x AND (", "*", "'; DROP TABLE midi_files; --", "NEAR(a b", "col:x", "^bass"})
        EXPECT_NO_THROW (lib.db->searchFiles (hostile)) << hostile;
    EXPECT_EQ (lib.db->searchFiles ("^bass").size(), 1u);             // the caret is only a character
    // As an operator, OR would find two files. As a word it has to occur together with the other
    // two, and no file has all three.
    EXPECT_EQ (lib.db->searchFiles ("Other OR Bassline").size(), 0u); // not an OR
    // All four files are still there, so the typed DROP TABLE was never run as a statement.
    EXPECT_EQ (lib.db->getTotalFileCount(), 4);
    expectHealthy (lib.file);
}

TEST (SqliteDatabaseSearch, ResultsAreCappedAt2000)
{
    Library lib;
    std::vector<MidiFileRecord> batch;
    for (int i = 0; i < 2500; ++i)
        batch.push_back (makeRecord ("/music/Main/groove " + juce::String (i) + ".mid", lib.folderId));
    ASSERT_EQ (lib.db->addFilesBatch (batch).size(), 2500u);
    EXPECT_EQ (lib.db->searchFiles ("groove").size(), 2000u);

    // Searching in paths takes a route without the cap of 2000, so all 2500 files come back.
    SearchContext inPath;
    inPath.searchInPath = true;
    EXPECT_EQ (lib.db->searchFiles ("groove", &inPath).size(), 2500u);
}

TEST (SqliteDatabaseSearch, FolderScopeEndsAtSeparator)
{
    Library lib;
    const int a = lib.db->addWatchedFolder (makeFolder ("/lib/Drums"));
    lib.db->addFile (makeRecord ("/lib/Drums/kick.mid", a));
    lib.db->addFile (makeRecord ("/lib/Drums/sub/kick two.mid", a));
    // This neighbour and the next share the text /lib/Drums with the scope, and all four files are
    // registered under the same folder id. Only a path comparison that ends at the separator gives
    // 2.
    lib.db->addFile (makeRecord ("/lib/Drums 2/kick three.mid", a));
    lib.db->addFile (makeRecord ("/lib/Drums_/kick four.mid", a));

    SearchContext folder;
    folder.type = SearchContext::Folder;
    folder.folderPath = "/lib/Drums";
    EXPECT_EQ (lib.db->searchFiles ("kick", &folder).size(), 2u);
    folder.folderPath = "/lib/Drums/";
    EXPECT_EQ (lib.db->searchFiles ("kick", &folder).size(), 2u);

    SearchContext global;
    EXPECT_EQ (lib.db->searchFiles ("kick", &global).size(), 4u);
    SearchContext collection;
    // A collection context does not narrow the result here: all four files are found, just as with
    // the global one.
    collection.type = SearchContext::Collection;
    EXPECT_EQ (lib.db->searchFiles ("kick", &collection).size(), 4u);

    // In-path search: a folder-name word finds the file, the scope still applies.
    SearchContext inPath = folder;
    inPath.searchInPath = true;
    inPath.folderPath = "/lib/Drums";
    const auto sub = lib.db->searchFiles ("sub", &inPath);
    ASSERT_EQ (sub.size(), 1u);
    EXPECT_EQ (sub[0].fileName, "kick two.mid");
}

TEST (SqliteDatabaseSearch, LikeSearchTakesTypedTextLiterally)
{
    Library lib;
    lib.add ("100% funk.mid");
    lib.add ("1000 funk.mid");
    lib.add ("a_b.mid");
    lib.add ("axb.mid");

    // In LIKE, % and _ are wildcards. Unescaped, 100% would also match "1000 funk" and a_b would
    // also match "axb", giving 2 each time.
    EXPECT_EQ (lib.db->searchFilesLike ("100%", false, {}).size(), 1u);
    EXPECT_EQ (lib.db->searchFilesLike ("a_b", false, {}).size(), 1u);
    EXPECT_EQ (lib.db->searchFilesLike ("\"funk\"", false, {}).size(), 2u);
    // The flag decides whether the folder part of the path is searched. With it all four files
    // match, also regardless of case; without it none does.
    EXPECT_EQ (lib.db->searchFilesLike ("music/main", true, {}).size(), 4u);
    EXPECT_EQ (lib.db->searchFilesLike ("music/main", false, {}).size(), 0u);
}

TEST (SqliteDatabaseSearch, MissingFullTextTableFallsBackToLike)
{
    Library lib;
    lib.add ("Lonely Piano.mid");
    {
        RawDb raw (lib.file);
        ASSERT_TRUE (raw.exec ("DROP TRIGGER midi_files_ai; DROP TRIGGER midi_files_ad; DROP TRIGGER midi_files_au; DROP TABLE midi_files_fts"));
    }
    // Capturing starts after the table has been dropped, so the one logged failure belongs to the
    // search below.
    LogCapture log;
    SearchContext folder;
    folder.type = SearchContext::Folder;
    folder.folderPath = "/elsewhere";
    // No file lies under /elsewhere, yet the piano file is found: the fallback ignores the folder
    // scope.
    EXPECT_EQ (lib.db->searchFiles ("piano", &folder).size(), 1u); // whole library
    EXPECT_EQ (log.count ("FTS5 query failed: "), 1);
}

TEST (SqliteDatabaseSearch, FolderScopeKeepsTheLibraryWideRankOrder)
{
    // Files of the folder and of its neighbours interleave in id order, and the names
    // give matches of different strength as well as ties; the scoped result must be
    // exactly the library-wide result narrowed to the folder, in the same order.
    Library lib;
    const int f = lib.db->addWatchedFolder (makeFolder ("/lib/Drums"));
    const char* const names[] = {"groove.mid", "groove groove.mid", "deep groove loop long name.mid", "groove b.mid",
                                 "Groove.mid", "other.mid", "groove groove groove.mid", "groove c.mid"};
    const char* const folders[] = {"/lib/Drums/", "/lib/Drums 2/", "/lib/Drums/sub/", "/lib/Drumsx/", "/LIB/drums/"};
    std::vector<MidiFileRecord> batch;
    int n = 0;
    for (auto* name : names)
        for (auto* folder : folders)
            batch.push_back (makeRecord (juce::String (folder) + juce::String (n++) + " " + name, f));
    ASSERT_EQ (lib.db->addFilesBatch (batch).size(), batch.size());

    for (auto* query : {"groove", "groove loop", "gro", "deep"})
    {
        // The reference is the unscoped search filtered here. With only 40 files the cap of 2000
        // cannot have cut anything from it.
        std::vector<int> expected;
        for (const auto& r : lib.db->searchFiles (query))
            if (r.filePath.startsWithIgnoreCase ("/lib/Drums/")) // LIKE ignores ASCII case
                expected.push_back (r.id);
        // Two empty lists would compare equal, so each query must have at least one match in the
        // folder.
        ASSERT_FALSE (expected.empty()) << query;

        for (auto* scope : {"/lib/Drums", "/lib/Drums/"})
        {
            SearchContext folder;
            folder.type = SearchContext::Folder;
            folder.folderPath = scope;
            std::vector<int> scoped;
            for (const auto& r : lib.db->searchFiles (query, &folder))
                scoped.push_back (r.id);
            EXPECT_EQ (scoped, expected) << query << " in " << scope;
        }
    }

    SearchContext empty;
    empty.type = SearchContext::Folder;
    empty.folderPath = "/lib/Nothing";
    EXPECT_TRUE (lib.db->searchFiles ("groove", &empty).empty());
}

TEST (SqliteDatabaseSearch, FolderScopeOfAVeryLargeFolderKeepsTheRankOrder)
{
    // A folder too large to have its id range read first is searched unbounded.
    Library lib;
    const int f = lib.db->addWatchedFolder (makeFolder ("/lib/Big"));
    std::vector<MidiFileRecord> batch;
    // Every fiftieth file goes to the neighbour folder, 412 in all, which leaves 20188 in
    // /lib/Big.
    for (int i = 0; i < 20600; ++i) // 20188 of them in /lib/Big
    {
        const juce::String folder = (i % 50 == 7) ? "/lib/Big 2/" : "/lib/Big/";
        // Multiples of 25 give 824 names with two hits, and the remaining multiples of 20 give 824
        // with one, so 1648 files match and the others are filler.
        const juce::String name = (i % 25 == 0) ? "groove groove" : (i % 20 == 0) ? "deep groove"
                                                                                  : "pad";
        batch.push_back (makeRecord (folder + juce::String (i) + " " + name + ".mid", f));
    }
    ASSERT_EQ (lib.db->addFilesBatch (batch).size(), batch.size());

    std::vector<int> expected;
    for (const auto& r : lib.db->searchFiles ("groove"))
        if (r.filePath.startsWithIgnoreCase ("/lib/Big/"))
            expected.push_back (r.id);
    ASSERT_GT (expected.size(), 1000u);
    // Staying below 2000 matters: a reference cut by the cap could lack files that the scoped
    // search rightly returns.
    ASSERT_LT (expected.size(), 2000u);

    SearchContext folder;
    folder.type = SearchContext::Folder;
    folder.folderPath = "/lib/Big";
    std::vector<int> scoped;
    for (const auto& r : lib.db->searchFiles ("groove", &folder))
        scoped.push_back (r.id);
    EXPECT_EQ (scoped, expected);
}

TEST (SqliteDatabaseSearch, BestMatchesAreFtsRankOrderIncludingTiesAtTheCut)
{
    // 2500 matches in a few score groups, so equal scores straddle the 2000th place:
    // the result is exactly what FTS5's ORDER BY rank gives.
    Library lib;
    std::vector<MidiFileRecord> batch;
    for (int i = 0; i < 2500; ++i)
    {
        // Hit count, name length and description vary in short cycles, so many files score the
        // same. For example, file 7 is named "7 groove groove pad pad pad" and file 8 just "8
        // groove".
        juce::String name = (i % 7 == 0) ? "groove groove" : "groove";
        for (int pad = 0; pad < i % 4; ++pad)
            name << " pad";
        batch.push_back (makeRecord ("/music/Main/" + juce::String (i) + " " + name + ".mid", lib.folderId));
        if (i % 5 == 0)
            batch.back().description = "groove";
    }
    ASSERT_EQ (lib.db->addFilesBatch (batch).size(), 2500u);

    // Only "groove" matches all 2500 files and reaches the cut. The other two need a pad in the
    // name, which 1875 files have, so they test the order of a complete result.
    for (auto* query : {"groove", "groove pad", "pa"})
    {
        std::vector<int> expected;
        {
            RawDb raw (lib.file, SQLITE_OPEN_READONLY);
            sqlite3_stmt* s = nullptr;
            // Runs the same match expression directly on the full-text table. Files of equal rank
            // come in the order FTS5 yields them, and the search has to reproduce that too.
            ASSERT_EQ (sqlite3_prepare_v2 (raw.db, "SELECT m.id FROM midi_files m JOIN midi_files_fts ON m.id = midi_files_fts.rowid "
                                                   "WHERE midi_files_fts MATCH ? ORDER BY rank LIMIT 2000",
                                           -1, &s, nullptr),
                       SQLITE_OK);
            const auto expression = SqliteDatabase::buildMatchExpression (query);
            // SQLITE_TRANSIENT makes SQLite keep its own copy of the text for the steps that
            // follow.
            sqlite3_bind_text (s, 1, expression.toRawUTF8(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step (s) == SQLITE_ROW)
                expected.push_back (sqlite3_column_int (s, 0));
            sqlite3_finalize (s);
        }

        std::vector<int> ids;
        for (const auto& r : lib.db->searchFiles (query))
            ids.push_back (r.id);
        // Comparing the vectors checks the ids, their number and their order at once, ties
        // included.
        EXPECT_EQ (ids, expected) << query;
        EXPECT_FALSE (ids.empty()) << query;
    }
}
