/*
 * Checks what the genre screens read from the library: folder texts, preview entries, match counts
 * and suggestions taken from folder names. Apart from the folder texts, the tests fill a temporary
 * library and pass genre definitions built in memory, so no saved settings take part. Match counts
 * are compared with GenreManager's matcher, run path by path; buildMatchEntries has to fill the
 * keyword and pin lists before matchGenre can use them. Suggestions go from a scan through a
 * refresh that marks which genre has them, and need another refresh after a genre adopts one.
 */
#include "../library/LibraryTestSupport.h"
#include "genres/GenreLibraryQueries.h"

#include <atomic>

using namespace LibraryTest;
using Entry = GenreLibraryQueries::PreviewEntry;

// A trailing slash takes one of the three places: "/srv/me/Music/Loops/House/" shows only Loops
// and House, while the same path without it also shows Music. Backslashes are turned into slashes,
// and in the Windows path "C:" is the fourth piece from the end and drops off.
TEST (GenreLibraryQueries, FolderDisplayKeepsTheLastThreePieces)
{
    struct Case
    {
        const char* path;
        const char* shown;
    };
    for (const auto& c : std::vector<Case>{{"/srv/me/Music/Loops/House", ".../Music/Loops/House/"},
                                           {"/Music/House", ".../Music/House/"},
                                           {"/srv/me/Music/Loops/House/", ".../Loops/House/"},
                                           {"C:\\Music\\Jazz\\Live", ".../Music/Jazz/Live/"}})
        EXPECT_EQ (GenreLibraryQueries::displayFolder (c.path), c.shown) << c.path;
}

TEST (GenreLibraryQueries, PinnedFoldersAndTaggedFoldersMatchTheirNamesLiterally)
{
    Library lib;
    auto add = [&] (const juce::String& path, const juce::String& genre) {
        auto r = makeRecord (path, lib.folderId);
        r.genre = genre;
        lib.db->addFile (r);
    };
    add ("/music/Main/100%_Dub/a.mid", "Dub_Step");
    add ("/music/Main/100%_Dub/b.mid", "Dub_Step");
    add ("/music/Main/100xxDub/c.mid", "DubxStep"); // what "%" and "_" as wildcards would also match
    // Two genres in one field, separated by ";". The file still counts for Dub_Step, and it is the
    // 1 expected for 100xxDub below; c.mid in the same folder must not add to it.
    add ("/music/Main/100xxDub/d.mid", "Dub_Step;House");
    add ("/music/Main/100%_Dubbed/e.mid", "House"); // a sibling whose name starts like the pinned folder

    GenreDefinition g;
    g.name = "Dub_Step";
    g.pinnedFolders = {"/music/Main/100%_Dub/", "/music/Main/Empty"};

    const auto entries = GenreLibraryQueries::previewEntries (*lib.db, g, true);
    // The order matters in this comparison: pinned folders come first, then the folders of tagged
    // files. 100%_Dub is in both groups and is listed twice, and a pinned folder without files
    // stays in the list with 0.
    const std::vector<Entry> expected{{".../Main/100%_Dub/  (pinned)", 2},
                                      {".../music/Main/Empty/  (pinned)", 0},
                                      {".../music/Main/100%_Dub/", 2},
                                      {".../music/Main/100xxDub/", 1}};
    EXPECT_EQ (entries, expected);

    EXPECT_EQ (GenreLibraryQueries::previewEntries (*lib.db, g, false).size(), 2u);
}

TEST (GenreLibraryQueries, TestCountsMatchWhatTheGenresWouldAssign)
{
    Library lib;
    for (const auto* path : {"/music/Main/Jazz Standards/a.mid", "/music/Main/bebop_piano.mid", "/music/Main/Discovery/b.mid",
                             "/music/Main/Rock/jazzrock.mid", "/music/Main/Pinned/any.mid", "/music/Main/Other/c.mid"})
        lib.add (juce::String (path).fromFirstOccurrenceOf ("/music/Main/", false, false));

    GenreDefinition jazz;
    jazz.name = "Jazz";
    jazz.keywords = {"Jazz", "bebop"};
    GenreDefinition disco;
    disco.name = "Disco";
    disco.keywords = {"disco"};
    GenreDefinition pinned;
    pinned.name = "Pinned";
    pinned.pinnedFolders = {"/music/Main/Pinned"};

    // The matcher itself decides, row by row; the count must agree with it.
    std::vector<GenreManager::KeywordEntry> keywords;
    std::vector<GenreManager::PinnedFolderEntry> pins;
    GenreManager::buildMatchEntries ({jazz, disco, pinned}, keywords, pins);
    int expectedJazz = 0;
    const auto rows = GenreLibraryQueries::readPathBatch (*lib.db, 0, 100);
    // Has to stop the test here, since the rows are dereferenced below and a failed read holds
    // none.
    ASSERT_TRUE (rows.has_value());
    for (const auto& row : *rows)
        expectedJazz += GenreManager::matchGenre (row.second, keywords, pins) == "Jazz" ? 1 : 0;
    // Keeps the comparison below from passing with 0 on both sides.
    ASSERT_GT (expectedJazz, 0);

    const auto counts = GenreLibraryQueries::countMatches (*lib.db, {jazz, disco, pinned}, "Jazz", {});
    EXPECT_EQ (counts.matched, expectedJazz);
    // The three are "Jazz Standards/a.mid", "bebop_piano.mid" and "Rock/jazzrock.mid". The loose
    // count looks for the text inside longer words too, so it can be higher than the matched one.
    EXPECT_EQ (counts.loose, 3); // "jazz" or "bebop" anywhere in the path

    const auto discoCounts = GenreLibraryQueries::countMatches (*lib.db, {jazz, disco, pinned}, "Disco", {});
    EXPECT_EQ (discoCounts.matched, 0); // "Discovery" is not the word "disco"
    EXPECT_EQ (discoCounts.loose, 1);

    disco.enabled = false;
    EXPECT_EQ (GenreLibraryQueries::countMatches (*lib.db, {jazz, disco, pinned}, "Disco", {}).matched, 0);

    std::atomic<int> asked{0};
    // The callback answers false from its first call, because asked starts at 0 and counts up,
    // away from -1. That answer ends the count with 0 matches, although the same query with an
    // empty callback found some.
    const auto stopped = GenreLibraryQueries::countMatches (*lib.db, {jazz, disco, pinned}, "Jazz", [&] { return asked++ == -1; });
    EXPECT_EQ (stopped.matched, 0);
}

TEST (GenreLibraryQueries, TestCountsAgreeWithTheMatcherWhenFilesShareFolders)
{
    // Files of one folder share its match, but a pinned folder or a file's own name comes first.
    Library lib;
    for (const auto* name : {"Jazz/Live/a.mid", "Jazz/Live/disco night.mid", "Jazz/Live/b.mid", "Jazz/c.mid",
                             "Disco/Jazz/d.mid", "Disco/Jazz/e.mid", "Pinned/Jazz/f.mid", "Pinned/g.mid", "Single/h.mid",
                             "Other/Jazzy/i.mid", "Other/Jazzy/bebop.mid", "Other/j.mid"})
        lib.add (name);
    // A path without any folder, so there is no folder match it could share.
    lib.db->addFile (makeRecord ("top.mid", lib.folderId));

    GenreDefinition jazz, disco, pinned, single;
    jazz.name = "Jazz";
    jazz.keywords = {"jazz", "bebop"};
    disco.name = "Disco";
    disco.keywords = {"disco"};
    pinned.name = "Pinned";
    pinned.pinnedFolders = {"/music/Main/Pinned/"};
    single.name = "Single";
    single.pinnedFolders = {"/music/Main/Single/h.mid"}; // a file pinned on its own
    const std::vector<GenreDefinition> list{jazz, disco, pinned, single};

    std::vector<GenreManager::KeywordEntry> keywords;
    std::vector<GenreManager::PinnedFolderEntry> pins;
    GenreManager::buildMatchEntries (list, keywords, pins);
    const auto rows = GenreLibraryQueries::readPathBatch (*lib.db, 0, 100);
    ASSERT_TRUE (rows.has_value());

    struct Case
    {
        const char* genre;
        int expected;
    };
    // Jazz gets a.mid, b.mid and c.mid, then d.mid and e.mid, whose nearest folder Jazz wins over
    // Disco above it, and bebop.mid by its own name: 6. "disco night.mid" goes to Disco despite
    // its Jazz folder. "Jazzy" is not the word "jazz", so i.mid has no genre, and f.mid belongs to
    // the pin.
    for (const auto& c : {Case{"Jazz", 6}, Case{"Disco", 1}, Case{"Pinned", 2}, Case{"Single", 1}})
    {
        int direct = 0;
        for (const auto& row : *rows)
            direct += GenreManager::matchGenre (row.second, keywords, pins) == c.genre ? 1 : 0;
        EXPECT_EQ (direct, c.expected) << c.genre;
        EXPECT_EQ (GenreLibraryQueries::countMatches (*lib.db, list, c.genre, {}).matched, direct) << c.genre;
    }
}

#include "genres/GenreSuggestions.h"

TEST (GenreSuggestions, FolderNamesBecomeSuggestionsMarkedByTheGenreThatHasThem)
{
    Library lib;
    for (int i = 0; i < 30; ++i)
    {
        lib.add ("Deep House/a" + juce::String (i) + ".mid");
        lib.add ("Bossa Nova/b" + juce::String (i) + ".mid");
    }
    lib.add ("Tiny/c.mid");

    GenreDefinition house;
    house.name = "House";
    house.keywords = {"deep house"};
    GenreDefinition latin;
    latin.name = "Latin";

    auto scan = GenreSuggestions::scan (*lib.db, {house, latin});
    EXPECT_EQ (scan.folderNameCounts["Deep House"], 30);
    EXPECT_EQ (scan.folderNameCounts["Tiny"], 1);
    // Returns a pointer into scan.suggestions, or null. The test keeps one across both refreshes,
    // which works only while they update the entries in place and the vector is neither rebuilt
    // nor resized.
    auto find = [&scan] (const juce::String& text) -> FolderClusterEngine::Cluster* {
        for (auto& s : scan.suggestions)
            if (FolderClusterEngine::normalize (s.label) == FolderClusterEngine::normalize (text))
                return &s;
        return nullptr;
    };
    auto* bossa = find ("Bossa Nova");
    ASSERT_NE (bossa, nullptr);
    EXPECT_EQ (find ("Tiny"), nullptr); // under 20 files

    GenreSuggestions::refreshMatchState (scan.suggestions, {house, latin});
    EXPECT_FALSE (bossa->matchesExistingGenre);
    ASSERT_NE (find ("Deep House"), nullptr);
    EXPECT_EQ (find ("Deep House")->existingGenreName, "House");

    // Adopting adds the text once; the suggestion then counts as Latin's.
    EXPECT_TRUE (GenreSuggestions::adopt (latin, *bossa));
    EXPECT_FALSE (GenreSuggestions::adopt (latin, *bossa));
    EXPECT_EQ (latin.keywords.size(), 1);
    // The braces copy the genres as they are at the time of the call. The first refresh saw Latin
    // without keywords, so only a new one after adopt() can mark Bossa Nova as Latin's.
    GenreSuggestions::refreshMatchState (scan.suggestions, {house, latin});
    EXPECT_EQ (bossa->existingGenreName, "Latin");
}
