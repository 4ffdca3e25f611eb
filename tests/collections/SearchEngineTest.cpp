/*
 * Checks the search engine from the inside out: first the query parser and the record matcher on
 * values built by hand, then scope filtering on short record lists, then whole searches on SQLite
 * libraries. Whole searches are held against a second source, either plain SQL run on the same
 * database file or the engine's own in-memory search, and some counts and ids are spelled out as
 * well. An engine must be given a database with setDatabase before it can find anything. The SQL
 * helpers put their text between quotes as it stands, so they take plain words without a single
 * quote.
 */
#include "CollectionsTestSupport.h"
#include "collections/SearchEngine.h"

using namespace CollectionsTest;

namespace
{
/** Plain-SQL form of a free-text term: contained in name, description, key or path. */
juce::String contains (const juce::String& word)
{
    // SQLite lowers the word itself, so both arguments of instr are folded by the same rules.
    const auto w = "lower('" + word + "')";
    // instr looks for the word literally, where LIKE would read % and _ as wildcards. coalesce
    // turns a NULL description or key into empty text, so the condition yields 0 or 1 and never
    // NULL. The outer parentheses keep the four ORs together when a caller joins several
    // conditions with AND.
    return "(instr(lower(file_name)," + w + ")>0 OR instr(lower(coalesce(description,''))," + w + ")>0 OR instr(lower(coalesce(key,''))," + w + ")>0 OR instr(lower(file_path)," + w + ")>0)";
}

/** Plain-SQL form of the full-text candidates of one word or phrase. */
juce::String fullText (const juce::String& match)
{
    // The argument is full-text syntax with its own double quotes: "kick"* asks for words that
    // begin with kick. The index's rowid is taken as the file's id.
    return "id IN (SELECT rowid FROM midi_files_fts WHERE midi_files_fts MATCH '" + match + "')";
}

// Selects ids only. A condition of 1 gives every file and 0 gives none, which is how the tables
// below express queries that match everything or nothing.
juce::String where (const juce::String& condition)
{
    return "SELECT id FROM midi_files WHERE " + condition;
}
} // namespace

// Parsing needs neither an engine object nor a database, so these checks work on text alone.
TEST (SearchEngineParse, TokensPhrasesAndConnectives)
{
    // A quote may open in the middle of a word. The quotes are dropped and the space between them
    // is kept, so ab"cd ef" becomes the single token abcd ef.
    EXPECT_EQ (SearchEngine::tokenise ("ab\"cd ef\""), juce::StringArray{"abcd ef"});
    EXPECT_EQ (SearchEngine::tokenise ("  drum   kick "), (juce::StringArray{"drum", "kick"}));
    // Only a space separates tokens; a tab stays inside its token.
    EXPECT_EQ (SearchEngine::tokenise ("a\tb c"), (juce::StringArray{"a\tb", "c"}));
    // A quote that is never closed runs to the end of the text.
    EXPECT_EQ (SearchEngine::tokenise ("\"open phrase runs"), juce::StringArray{"open phrase runs"});
    // An empty phrase gives no token at all, not an empty one.
    EXPECT_TRUE (SearchEngine::tokenise ("\"\"").isEmpty());

    struct Case
    {
        const char* query;
        int field;
        int comparison;
        const char* value;
    };
    // The text before the first colon picks the field, in any letter case. An unknown prefix is
    // dropped and the rest is searched everywhere, so foo:bar looks for bar and a:b:c for b:c. An
    // empty prefix is no prefix, so :lead keeps its colon. An operator is split off text fields
    // too: name:>drum carries Greater and the value drum.
    const Case cases[]{
        {"tempo:>=120", SearchTerm::Tempo, SearchTerm::GreaterOrEqual, "120"},
        {"BPM:<=90", SearchTerm::Tempo, SearchTerm::LessOrEqual, "90"},
        {"rating:>3", SearchTerm::Rating, SearchTerm::Greater, "3"},
        {"length:<8", SearchTerm::Duration, SearchTerm::Less, "8"},
        {"key:Ebm", SearchTerm::Key, SearchTerm::Equal, "Ebm"},
        {"name:>drum", SearchTerm::FileName, SearchTerm::Greater, "drum"},
        {"desc:x", SearchTerm::Description, SearchTerm::Equal, "x"},
        {"tags:x", SearchTerm::Tag, SearchTerm::Equal, "x"},
        {"foo:bar", SearchTerm::Any, SearchTerm::Equal, "bar"},
        {":lead", SearchTerm::Any, SearchTerm::Equal, ":lead"},
        {"a:b:c", SearchTerm::Any, SearchTerm::Equal, "b:c"},
    };
    for (const auto& c : cases)
    {
        const auto parsed = SearchEngine::parseQuery (c.query);
        // ASSERT leaves the test here, so terms[0] is never read from an empty list.
        ASSERT_EQ (parsed.terms.size(), 1u) << c.query;
        EXPECT_EQ (parsed.terms[0].field, c.field) << c.query;
        EXPECT_EQ (parsed.terms[0].comparison, c.comparison) << c.query;
        EXPECT_EQ (parsed.terms[0].value, c.value) << c.query;
    }

    // The last connective decides for the whole query.
    EXPECT_TRUE (SearchEngine::parseQuery ("a AND b or c").useOr);
    // The order of the terms doesn't matter: "a OR b and c" ends on "and", so all three terms are
    // required. Connectives are recognised in either letter case.
    EXPECT_FALSE (SearchEngine::parseQuery ("a OR b and c").useOr);

    // Only connectives or spaces: the raw text becomes the one term.
    for (auto raw : {"AND", "   ", "\"\" or"})
    {
        // In the third text the empty phrase yields no token and "or" is a connective, so nothing
        // is left to search for and the raw text steps in, quotes included.
        const auto parsed = SearchEngine::parseQuery (raw);
        ASSERT_EQ (parsed.terms.size(), 1u);
        EXPECT_EQ (parsed.terms[0].value, raw);
    }
    // Empty text has nothing to fall back on, so unlike three spaces it gives no term.
    EXPECT_TRUE (SearchEngine::parseQuery ("").terms.empty());
}

// Calls the matcher directly on a record that is never stored, so each value can be placed exactly
// on a bound.
TEST (SearchEngineMatch, FieldsAndComparisons)
{
    SearchEngine engine;
    MidiFileRecord r;
    r.fileName = "Drum Kick.mid";
    r.key = "Am";
    r.tempo = 140;
    r.rating = 5;
    r.duration = 7.9995;

    // Takes plain numbers, so that a comparison other than the named ones can be passed as well.
    auto term = [] (int field, int comparison, const char* value) { return SearchTerm{field, comparison, value}; };
    EXPECT_TRUE (engine.matchesTerm (r, term (SearchTerm::Key, 5, "am")));
    r.key = "A minor";
    // Key spellings are not translated into each other: "am" finds "Am" but not "A minor".
    EXPECT_FALSE (engine.matchesTerm (r, term (SearchTerm::Key, 5, "am")));
    // The record's tempo is 140, so Greater excludes the bound and GreaterOrEqual, on the next
    // line, includes it.
    EXPECT_FALSE (engine.matchesTerm (r, term (SearchTerm::Tempo, SearchTerm::Greater, "140")));
    EXPECT_TRUE (engine.matchesTerm (r, term (SearchTerm::Tempo, SearchTerm::GreaterOrEqual, "140")));
    // The number is read from the leading digits, so "140abc" counts as 140.
    EXPECT_TRUE (engine.matchesTerm (r, term (SearchTerm::Tempo, SearchTerm::Equal, "140abc")));
    // With 9 as the comparison not even an equal tempo matches.
    EXPECT_FALSE (engine.matchesTerm (r, term (SearchTerm::Tempo, 9, "140")));
    // Text without digits reads as 0, and 5 > 0 holds.
    EXPECT_TRUE (engine.matchesTerm (r, term (SearchTerm::Rating, SearchTerm::Greater, "x")));
    // Durations are equal within a small tolerance: 7.9995 is 0.0005 away from 8 and still
    // matches.
    EXPECT_TRUE (engine.matchesTerm (r, term (SearchTerm::Duration, SearchTerm::Equal, "8")));
    // Text fields ignore the operator; Greater still means "contains", whatever the letter case.
    EXPECT_TRUE (engine.matchesTerm (r, term (SearchTerm::FileName, SearchTerm::Greater, "KICK")));
    // Empty text is contained in every name. The library tests rely on this when they use "name:"
    // to list all files of a scope.
    EXPECT_TRUE (engine.matchesTerm (r, term (SearchTerm::FileName, SearchTerm::Equal, "")));
    // A tag term matches no file, not even with an empty value.
    EXPECT_FALSE (engine.matchesTerm (r, term (SearchTerm::Tag, SearchTerm::Equal, "")));

    engine.setCaseSensitive (true);
    // The case setting governs this function too: once it is on, "drum" is not found in "Drum".
    EXPECT_FALSE (engine.caseInsensitiveContains ("Drum", "drum"));
    engine.setCaseSensitive (false);
    EXPECT_TRUE (engine.caseInsensitiveContains ("Drum", "dRUM"));
}

TEST (SearchEngineScope, FolderCollectionAndDisplayNames)
{
    SearchEngine engine;
    std::vector<MidiFileRecord> records (4);
    // One file in the folder, one in a subfolder, one in a sibling whose name begins alike, and
    // one whose path differs only in letter case. Only the first two belong to the scope.
    const char* paths[]{"/Music/Loops/a.mid", "/Music/Loops/sub/b.mid", "/Music/Loops2/c.mid", "/music/loops/d.mid"};
    for (int i = 0; i < 4; ++i)
    {
        records[(size_t) i].id = i + 1;
        records[(size_t) i].filePath = paths[i];
    }

    SearchContext folder;
    folder.type = SearchContext::Folder;
    folder.folderPath = "/Music/Loops";
    EXPECT_EQ (idsOf (engine.applyContextFilter (records, folder)), (std::set<int>{1, 2}));
    // A trailing slash must make no difference to the scope.
    folder.folderPath = "/Music/Loops/";
    EXPECT_EQ (idsOf (engine.applyContextFilter (records, folder)), (std::set<int>{1, 2}));

    SearchContext collection;
    collection.type = SearchContext::Collection;
    // A collection without ids keeps nothing; it does not fall back to all files.
    EXPECT_TRUE (engine.applyContextFilter (records, collection).empty());
    collection.collectionFileIds = {4, 2};
    const auto kept = engine.applyContextFilter (records, collection);
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].id, 2); // given order, not the id list's
    EXPECT_EQ (kept[1].id, 4);

    SearchContext other;
    // A type outside the known ones keeps no record, although its display name reads "All Files".
    other.type = static_cast<SearchContext::Type> (7);
    EXPECT_TRUE (engine.applyContextFilter (records, other).empty());
    EXPECT_EQ (other.getDisplayName(), "All Files");
    EXPECT_EQ (SearchContext().getDisplayName(), "All Files");
    folder.folderPath = "/Music/Loops.v2";
    // The display name is the last part of the path without what follows the dot, so "Loops.v2"
    // reads "Loops".
    EXPECT_EQ (folder.getDisplayName(), "Loops");
    collection.collectionName = "Bass";
    EXPECT_EQ (collection.getDisplayName(), "Bass");
}

// Asks each question twice, once through the engine and once as SQL written out by hand, and
// expects the same set of ids.
TEST (SearchEngineLibrary, QueryTableAgreesWithPlainSql)
{
    CorpusLibrary lib;
    SearchEngine engine;
    EXPECT_TRUE (engine.search ("kick", {}).empty()); // no database yet
    engine.setDatabase (&lib.db);

    // Boundaries taken from the analysed files, so that each comparison meets a file
    // lying exactly on its bound.
    const auto all = lib.db.getAllFiles();
    // The lines below index into this list, so a library of the wrong size must stop the test
    // here.
    ASSERT_EQ (all.size(), CorpusLibrary::entries().size());
    const juce::String tempo (all[0].tempo);
    const juce::String key (all[3].key);
    ASSERT_TRUE (key.isNotEmpty());
    std::vector<double> durations;
    for (auto& r : all)
        durations.push_back (r.duration);
    std::sort (durations.begin(), durations.end());
    // With nine durations this is index 4 of the sorted list. The "<" and ">=" cases below then
    // divide the library at a value that a file really has.
    const juce::String median (durations[durations.size() / 2]);

    struct Case
    {
        juce::String query;
        juce::String sql;
    };
    // A query made of one free word or phrase is expected to go through the full-text index and
    // then be checked literally, hence fullText AND contains; with several terms contains alone
    // decides. In a phrase only the last word is a prefix. "drum AND kick OR bass" joins all three
    // with OR, because the last connective rules. The key case is quoted as a whole, so that a key
    // with a space stays one token.
    const Case cases[]{
        {"drum kick", where (contains ("drum") + " AND " + contains ("kick"))},
        {"drum OR kick", where (contains ("drum") + " OR " + contains ("kick"))},
        {"drum AND kick OR bass", where (contains ("drum") + " OR " + contains ("kick") + " OR " + contains ("bass"))},
        {"kick", where (fullText ("\"kick\"*") + " AND " + contains ("kick"))},
        {"\"Drum Kick\"", where (fullText ("\"Drum\" \"Kick\"*") + " AND " + contains ("drum kick"))},
        {"foo:bass", where (fullText ("\"bass\"*") + " AND " + contains ("bass"))},
        {"Loops", where (fullText ("\"Loops\"*") + " AND " + contains ("loops"))},
        {"tempo:>=" + tempo + " tempo:<=" + juce::String (all[0].tempo + 10),
         where ("tempo >= " + tempo + " AND tempo <= " + juce::String (all[0].tempo + 10))},
        {"bpm:>" + tempo, where ("tempo > " + tempo)},
        {"bpm:<" + tempo, where ("tempo < " + tempo)},
        {"rating:5", where ("rating = 5")},
        {"rating:>=2 rating:<=4", where ("rating BETWEEN 2 AND 4")},
        {"duration:<" + median, where ("duration < " + median)},
        {"length:>=" + median, where ("duration >= " + median)},
        {"\"key:" + key.toUpperCase() + "\"", where ("lower(key) = lower('" + key + "')")},
        {"desc:fill", where ("instr(lower(coalesce(description,'')),'fill') > 0")},
        {"name:>drum", where ("instr(lower(file_name),'drum') > 0")},
        {"name:", where ("1")},
        {"tag:x", where ("0")},
        {"tag:x OR ballad", where (contains ("ballad"))},
        {"AND", where ("0")},
        {"   ", where ("0")},
        {"", where ("0")},
        {"song name:088", where (contains ("song") + " AND instr(file_name,'088') > 0")},
    };

    for (const auto& c : cases)
    {
        // Both sides are compared as sets of ids, so the order of the results plays no part in
        // this table.
        const auto expected = idsFromSql (lib.dbFile, c.sql);
        EXPECT_EQ (idsOf (engine.search (c.query, {})), expected) << "query: '" << c.query << "'";
    }

    // The table must not be vacuous: these questions do find files.
    EXPECT_EQ (engine.search ("drum kick", {}).size(), 1u);
    EXPECT_EQ (engine.search ("drum OR kick", {}).size(), 4u);
    EXPECT_EQ (engine.search ("rating:5", {}).size(), 2u);

    // Scopes: a folder and its subfolder, not the sibling whose name begins alike.
    SearchContext loops;
    loops.type = SearchContext::Folder;
    loops.folderPath = lib.music.getChildFile ("Loops").getFullPathName();
    // "name:" matches every file, which leaves the scope alone to decide. The slash after Loops in
    // the pattern keeps a sibling such as Loops2 out.
    EXPECT_EQ (idsOf (engine.search ("name:", loops)), idsFromSql (lib.dbFile, where ("file_path LIKE '%/Music/Loops/%'")));
    EXPECT_EQ (engine.search ("name:", loops).size(), 2u);
    EXPECT_EQ (idsOf (engine.search ("bass", loops)),
               idsFromSql (lib.dbFile, where ("file_path LIKE '%/Music/Loops/%' AND " + contains ("bass"))));

    SearchContext collection;
    collection.type = SearchContext::Collection;
    collection.collectionName = "Mine";
    // The last of the three does not match "kick", so it is missing from the first result and
    // returns with "name:", which shows that both the term and the id list are applied.
    collection.collectionFileIds = {lib.ids[0], lib.ids[3], lib.ids[8]};
    EXPECT_EQ (idsOf (engine.search ("kick", collection)), (std::set<int>{lib.ids[0], lib.ids[3]}));
    EXPECT_EQ (idsOf (engine.search ("name:", collection)), (std::set<int>{lib.ids[0], lib.ids[3], lib.ids[8]}));
    // Setting searchInPath must leave the result as it was.
    collection.searchInPath = true;
    EXPECT_EQ (idsOf (engine.search ("kick", collection)), (std::set<int>{lib.ids[0], lib.ids[3]}));
}

// Characters that have a meaning in SQL or in full-text queries must be taken as ordinary text.
TEST (SearchEngineLibrary, TypedSyntaxIsNeverSqlOrFullTextSyntax)
{
    CorpusLibrary lib;
    SearchEngine engine;
    engine.setDatabase (&lib.db);

    // Single terms go to the full-text index; whatever it returns, every result
    // still contains the typed text literally and the library is untouched.
    for (auto hostile : {"kick'--", "NEAR(kick", "kick*", "file_name:kick", "');DROP", "^kick", "kick-song", "k\\"})
    {
        // None of these texts contains a space, so each parses to one term, and the matcher can
        // judge every result by that term.
        const auto parsed = SearchEngine::parseQuery (hostile);
        ASSERT_EQ (parsed.terms.size(), 1u);
        for (auto& r : engine.search (hostile, {}))
            EXPECT_TRUE (engine.matchesTerm (r, parsed.terms[0])) << hostile;
    }
    EXPECT_EQ (engine.search ("file_name:kick", {}).size(), 2u); // an unknown field searches "kick" everywhere
    // An unchanged file count shows that no typed text was run as a statement.
    EXPECT_EQ (lib.db.getAllFiles().size(), CorpusLibrary::entries().size());
    // OR is read as a connective, leaving the terms kick', 1=1 and --. Were the text run as SQL,
    // 1=1 would return every file.
    EXPECT_TRUE (engine.search ("kick' OR 1=1 --", {}).empty());
    EXPECT_TRUE (engine.search ("');DROP", {}).empty());
}

TEST (SearchEngineLibrary, CollectionScopeSearchesTheCollectionsOwnFiles)
{
    // Declared before the database, so the folder is destroyed after it.
    TestHelpers::ScratchFolder scratch;
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (scratch / "library.db"));
    WatchedFolder folder;
    folder.folderPath = "/music";
    folder.displayName = "music";
    const int folderId = db.addWatchedFolder (folder);

    // Returns the id given to the new file, which the collection below needs.
    auto add = [&] (const juce::String& name) {
        MidiFileRecord r;
        r.fileName = name;
        r.filePath = "/music/" + name;
        r.watchedFolderId = folderId;
        return db.addFile (r);
    };

    // 2,500 short names rank above the collection's long ones, so the global top 2,000
    // of the index hold none of the collection's files.
    std::vector<MidiFileRecord> batch;
    for (int i = 0; i < 2500; ++i)
    {
        MidiFileRecord r;
        r.fileName = "kick " + juce::String (i) + ".mid";
        r.filePath = "/music/" + r.fileName;
        r.watchedFolderId = folderId;
        batch.push_back (r);
    }
    ASSERT_EQ (db.addFilesBatch (batch).size(), 2500u);

    SearchContext collection;
    collection.type = SearchContext::Collection;
    for (int i = 0; i < 10; ++i)
        collection.collectionFileIds.push_back (add ("kick in a long descriptive file name with many words " + juce::String (i) + ".mid"));

    SearchEngine engine;
    engine.setDatabase (&db);
    // All ten are found only if the search is narrowed to the collection before the cap applies.
    // Taking the best 2,000 first and filtering afterwards would leave none.
    EXPECT_EQ (engine.search ("kick", collection).size(), 10u);

    // The cap: a full scan keeps the first 2,000 in the database's order.
    const auto capped = engine.search ("name:kick", {});
    // 2,510 names contain "kick", 2,500 from the batch and 10 from the collection, so the cap must
    // cut 510.
    ASSERT_EQ (capped.size(), 2000u);
    std::vector<int> firstInDatabaseOrder;
    for (const auto& r : db.getAllFiles())
        if (r.fileName.containsIgnoreCase ("kick") && firstInDatabaseOrder.size() < 2000)
            firstInDatabaseOrder.push_back (r.id);
    std::vector<int> cappedIds;
    for (const auto& r : capped)
        cappedIds.push_back (r.id);
    // Comparing lists instead of sets checks the order as well as which files were kept.
    EXPECT_EQ (cappedIds, firstInDatabaseOrder);
    // The same cap holds for a single free word, which is answered through the full-text index.
    EXPECT_EQ (engine.search ("kick", {}).size(), 2000u);
}

// Calls the database directly, without an engine. Another file of this library matches "kick" too,
// so a single result shows that the id list was applied.
TEST (SearchEngineLibrary, DatabaseSearchKeepsToTheCollectionsIds)
{
    CorpusLibrary lib;
    SearchContext collection;
    collection.type = SearchContext::Collection;
    collection.collectionFileIds = {lib.ids[3]};
    const auto found = lib.db.searchFiles ("kick", &collection);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].id, lib.ids[3]);
}

// Runs every query in every scope, with and without case sensitivity, through the SQL search, the
// in-memory search and the public search, and expects the same ids in the same order from all
// three.
TEST (SearchEngineLibrary, FieldQueriesInTheDatabaseGiveTheInMemoryResults)
{
    TestHelpers::ScratchFolder scratch;
    const auto dbFile = scratch / "library.db";
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (dbFile));
    WatchedFolder watched;
    watched.folderPath = "/Music";
    watched.displayName = "Music";
    const int folderId = db.addWatchedFolder (watched);

    struct Row
    {
        const char* path;
        const char* key;
        int tempo;
        int rating;
        double duration;
        const char* description;
    };
    // Bounds met exactly, names equal in two folders, a sibling folder whose name
    // begins alike, and text whose case folding reaches beyond ASCII.
    const Row rows[]{
        {"/Music/Loops/Drum Kick.mid", "Am", 120, 5, 8.0, "punchy kick"},
        {"/Music/Loops/sub/Drum Kick.mid", "A minor", 130, 4, 7.9995, ""},
        {"/Music/Loops2/Bass Line.mid", "am", 121, 0, 16.0, "deep BASS"},
        {"/Music/Songs/Ballad.mid", "Ebm", 90, 3, 32.5, "drum fill"},
        {"/Music/Songs/\xc3\x84rger.mid", "\xc3\x89", 140, 1, 4.0, "\xc3\xa9t\xc3\xa9"},
        {"/Music/Songs/lead.mid", "C major", 80, 2, 0.0, "Lead"},
        {"/Music/Songs/missing.mid", "", 0, 0, 0.0, ""},
    };
    std::vector<int> ids;
    for (const auto& row : rows)
    {
        MidiFileRecord r;
        // The rows hold UTF-8 bytes, and juce::String's plain char constructor is meant for ASCII,
        // so the accented names need fromUTF8.
        r.filePath = juce::String::fromUTF8 (row.path);
        r.fileName = juce::File (r.filePath).getFileName();
        r.watchedFolderId = folderId;
        r.key = juce::String::fromUTF8 (row.key);
        r.tempo = row.tempo;
        r.rating = row.rating;
        r.duration = row.duration;
        r.description = juce::String::fromUTF8 (row.description);
        // One date for all rows, so that it cannot tell them apart when results are ordered.
        r.dateAdded = 1000;
        ids.push_back (db.addFile (r));
        ASSERT_GT (ids.back(), 0);
    }

    // An older library may hold no value at all where the records read 0 or "".
    {
        // A second, plain SQLite connection is used because a record cannot express NULL: its
        // tempo and rating are numbers and its texts are at least empty.
        sqlite3* raw = nullptr;
        ASSERT_EQ (sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &raw), SQLITE_OK);
        const auto sql = "UPDATE midi_files SET key = NULL, tempo = NULL, rating = NULL, duration = NULL, description = NULL WHERE id = " + juce::String (ids.back());
        EXPECT_EQ (sqlite3_exec (raw, sql.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (raw);
    }

    // Bounds, empty values, values without digits and accented letters in the other case. The
    // durations probe the tolerance: 7.999 is 0.0005 from the stored 7.9995 and 0.001 from 8.0,
    // while 8.0009 is 0.0014 and 0.0009 away.
    const char* const queries[]{
        "tempo:>=120 tempo:<=130",
        "bpm:>120",
        "bpm:<121",
        "tempo:=120",
        "tempo:120",
        "tempo:<=0",
        "tempo:x",
        "rating:5",
        "rating:>=3",
        "rating:<1",
        "rating:0",
        "rating:>x",
        "duration:8",
        "duration:7.999",
        "duration:8.0009",
        "length:<8",
        "duration:>=16",
        "duration:0",
        "key:am",
        "key:AM",
        "key:A",
        "key:",
        "key:\xc3\xa9",
        "key:Ebm OR key:am",
        "key:ebm tempo:90",
        "name:kick",
        "name:",
        "name:>DRUM",
        "filename:\xc3\xa4rger",
        "desc:bass",
        "description:\xc3\x89T\xc3\x89",
        "desc:",
        "drum kick",
        "drum OR bass",
        "drum AND kick OR bass",
        "drum tempo:>=125",
        "bass OR rating:5",
        "songs lead",
        "tag:x",
        "tag:x OR rating:5",
        "tags:x kick",
        "foo:kick drum",
        "\"drum kick\" rating:5",
        "AND",
        "   ",
    };

    SearchContext loops;
    loops.type = SearchContext::Folder;
    loops.folderPath = "/Music/Loops";
    SearchContext songs = loops;
    // Written with a trailing slash, unlike the other folder, so both spellings are covered.
    songs.folderPath = "/Music/Songs/";
    SearchContext collection;
    collection.type = SearchContext::Collection;
    collection.collectionFileIds = {ids[0], ids[2], ids[4], ids.back()};
    SearchContext emptyCollection;
    emptyCollection.type = SearchContext::Collection;
    SearchContext unknown;
    unknown.type = static_cast<SearchContext::Type> (7);
    const SearchContext scopes[]{{}, loops, songs, collection, emptyCollection, unknown};

    // Keeps the order of the records, where a set of ids would hide a difference in sorting.
    auto idList = [] (const std::vector<MidiFileRecord>& records) {
        std::vector<int> list;
        for (const auto& r : records)
            list.push_back (r.id);
        return list;
    };

    SearchEngine engine;
    engine.setDatabase (&db);
    size_t found = 0;
    for (const bool caseSensitive : {false, true})
    {
        engine.setCaseSensitive (caseSensitive);
        for (const auto& scope : scopes)
            for (auto* query : queries)
            {
                const auto text = juce::String::fromUTF8 (query);
                const auto parsed = SearchEngine::parseQuery (text);
                // The case setting and the limit must be those of the engine, or the two searches
                // would answer different questions.
                const auto inDatabase = db.searchByTerms (parsed.terms, parsed.useOr, caseSensitive, scope, engine.getMaxResults());
                // The search returns an optional, which must hold a value before it is
                // dereferenced below.
                ASSERT_TRUE (inDatabase.has_value()) << query;
                const auto expected = idList (engine.searchInMemory (text, scope));
                EXPECT_EQ (idList (*inDatabase), expected) << "query '" << query << "', scope " << (int) scope.type << " " << scope.folderPath
                                                           << (caseSensitive ? ", case-sensitive" : "");
                EXPECT_EQ (idList (engine.search (text, scope)), expected) << query;
                found += expected.size();
            }
    }
    EXPECT_GT (found, 100u); // the table finds files, not only empty lists

    // A few answers spelled out, so that both paths cannot agree on a wrong one.
    engine.setCaseSensitive (false);
    // Both bounds are included. The order is not by tempo, which runs 121, 120, 130, but agrees
    // with the file names: Bass Line comes before the two Drum Kicks.
    EXPECT_EQ (idList (engine.search ("tempo:>=120 tempo:<=130", {})), (std::vector<int>{ids[2], ids[0], ids[1]}));
    // An empty key finds only files without one; here that is the row whose key was set to NULL.
    EXPECT_EQ (idList (engine.search ("key:", {})), (std::vector<int>{ids.back()}));
    // A stored 0 and a NULL rating give the same answer.
    EXPECT_EQ (idList (engine.search ("rating:0", {})), (std::vector<int>{ids[2], ids.back()}));
    EXPECT_EQ (idList (engine.search ("duration:8", loops)), (std::vector<int>{ids[0], ids[1]}));
}
