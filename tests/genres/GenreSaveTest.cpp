/*
 * Checks that saving an edited genre list carries the file tags, the live genre list, the settings
 * file and the journal along together, or leaves the tags, list and settings as they were.
 * EditorState sets up all of these in agreement; a test then edits its working list, calls save()
 * and reads the tags back. Each working entry pairs the genre as edited with the name it was last
 * saved under, and that pair is what tells a rename from a deletion or a new genre. A successful
 * save returns an empty text, a refused one the message for the user.
 */
#include "../library/LibraryTestSupport.h"
#include "config/ConfigurationManager.h"
#include "genres/GenreSave.h"
#include "library/journal/UserFieldJournal.h"

#include <functional>

using namespace LibraryTest;

namespace
{
GenreDefinition genre (const juce::String& name, juce::StringArray keywords = {})
{
    GenreDefinition g;
    g.name = name;
    g.keywords = std::move (keywords);
    return g;
}

/** A library with one file per saved genre ("<name>.mid" tagged with the name), the
    genres saved in the manager, and a working list that starts as the saved one. */
struct EditorState
{
    explicit EditorState (const juce::StringArray& names)
    {
        for (const auto& n : manager.getGenreNames()) // the seeds a new manager starts with
            manager.removeGenre (n);
        for (const auto& n : names)
        {
            auto r = makeRecord ("/music/Main/" + n + ".mid", lib.folderId);
            r.genre = n;
            r.genreSource = "manual";
            ids[n] = lib.db->addFile (r);
            // The journal gets the same tag as the database, so both start from the same state
            // before the first edit.
            journal.setGenre (r.filePath, n, "manual");
            manager.addGenre (genre (n));
            working.push_back ({genre (n), n});
        }
        // A removed genre leaves nothing behind in the working list; its name is still found here.
        saved = names;
    }

    // The stem is the name the genre had when the state was made, so a file can still be looked up
    // after its genre was renamed or deleted.
    juce::String tagOf (const juce::String& fileStem) { return lib.db->getFileById (ids.at (fileStem))->genre; }

    // Finds by the present name, not the saved one: after A becomes X, only "X" finds it. Returns
    // a reference, so an edit through it changes the working list itself.
    WorkingGenre& named (const juce::String& name)
    {
        for (auto& w : working)
            if (w.genre.name == name)
                return w;
        throw std::runtime_error ("no such genre");
    }

    // The name must be in the list, because erasing the end iterator is undefined.
    void remove (const juce::String& name)
    {
        working.erase (std::find_if (working.begin(), working.end(), [&] (const WorkingGenre& w) { return w.genre.name == name; }));
    }

    juce::String save() { return GenreSave::save (working, saved, manager, config, lib.db.get(), &journal); }

    Library lib;
    // Opened inside the scratch folder of lib, so lib has to be declared before it: members are
    // built in order of declaration and destroyed in reverse.
    UserFieldJournal journal{lib.scratch.get().getChildFile ("user-fields.journal")};
    GenreManager manager;
    ConfigurationManager config;
    std::map<juce::String, int> ids;
    juce::StringArray saved;
    std::vector<WorkingGenre> working;
};
} // namespace

TEST (GenreSave, RenamesAndDeletesFollowTheGenreNotItsPosition)
{
    struct Case
    {
        const char* what;
        juce::StringArray names;
        std::function<void (EditorState&)> edit;
        std::map<juce::String, juce::String> expectedTags; // file stem -> its genre text after the save
    };

    const std::vector<Case> cases{
        {"rename B to C", {"A", "B", "D"}, [] (EditorState& s) { s.named ("B").genre.name = "C"; }, {{"A", "A"}, {"B", "C"}, {"D", "D"}}},
        {"delete A, rename C to D",
         {"A", "B", "C"},
         [] (EditorState& s) {
             s.remove ("A");
             s.named ("C").genre.name = "D";
         },
         {{"A", ""}, {"B", "B"}, {"C", "D"}}},
        // Positional pairing gave A's files to B here.
        {"rename A to X, then delete X",
         {"A", "B", "C"},
         [] (EditorState& s) {
             s.named ("A").genre.name = "X";
             s.remove ("X");
         },
         {{"A", ""}, {"B", "B"}, {"C", "C"}}},
        {"swap A and B",
         {"A", "B"},
         [] (EditorState& s) {
             // The detour over tmp keeps the names distinct, since named() returns the first entry
             // that fits. The save sees only A to B and B to A and must apply them as one step:
             // retagging A to B first and then every B to A would leave both files with A.
             s.named ("A").genre.name = "tmp";
             s.named ("B").genre.name = "A";
             s.named ("tmp").genre.name = "B";
         },
         {{"A", "B"}, {"B", "A"}}},
        {"chain: A to B, B to C",
         {"A", "B"},
         [] (EditorState& s) {
             // B is renamed first, so that named() does not meet two entries called B. The file of
             // A has to end as B and not be carried on to C.
             s.named ("B").genre.name = "C";
             s.named ("A").genre.name = "B";
         },
         {{"A", "B"}, {"B", "C"}}},
        {"change only the letter case", {"Jazz"}, [] (EditorState& s) { s.named ("Jazz").genre.name = "JAZZ"; }, {{"Jazz", "JAZZ"}}},
        {"delete Rock while Pop takes its name",
         {"Pop", "Rock"},
         [] (EditorState& s) {
             // Without regard to case the new name equals the deleted one. The file of Rock must
             // still lose its tag instead of passing to the renamed genre.
             s.remove ("Rock");
             s.named ("Pop").genre.name = "rock";
         },
         {{"Pop", "rock"}, {"Rock", ""}}},
        {"add a genre and delete another",
         {"A", "B"},
         [] (EditorState& s) {
             s.remove ("A");
             // An empty saved name marks a genre that was not saved before. The list keeps its
             // length of two, so pairing by position would take this for A renamed to B and B
             // renamed to New Genre.
             s.working.push_back ({genre ("New Genre"), {}});
         },
         {{"A", ""}, {"B", "B"}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorState state (c.names);
        c.edit (state);
        ASSERT_EQ (state.save(), "");
        for (const auto& [stem, tag] : c.expectedTags)
            EXPECT_EQ (state.tagOf (stem), tag) << stem;

        // The live list and config.json hold the working list; every genre is saved under its name.
        juce::StringArray expectedNames;
        for (const auto& w : state.working)
        {
            expectedNames.add (w.genre.name);
            // After a save the entry counts as unchanged, so the next save starts from the new
            // name.
            EXPECT_EQ (w.savedName, w.genre.name);
        }
        expectedNames.sort (false);
        auto live = state.manager.getGenreNames();
        live.sort (false);
        EXPECT_EQ (live, expectedNames);
        EXPECT_EQ (state.config.getConfiguration().genres.size(), expectedNames.size());
        // Read from the file again, because the check above sees only the configuration in memory.
        const auto written = juce::JSON::parse (ConfigurationManager::getConfigurationFile());
        EXPECT_EQ (written["genres"].size(), expectedNames.size());

        // The journal kept the save: a library made new after a loss gets the tags back.
        Library lost;
        // The files come back without genres and are matched by path. For a deleted genre the
        // expected tag is empty, so the journal must not bring the old one back.
        for (const auto& [stem, tag] : c.expectedTags)
            lost.db->addFile (makeRecord ("/music/Main/" + stem + ".mid", lost.folderId));
        EXPECT_FALSE (state.journal.giveBackTo (*lost.db).failed);
        for (const auto& [stem, tag] : c.expectedTags)
            EXPECT_EQ (lost.db->getFileByPath ("/music/Main/" + stem + ".mid")->genre, tag) << "given back: " << stem;
    }
}

TEST (GenreSave, InvalidNamesAreRefusedAndNothingIsWritten)
{
    struct Case
    {
        juce::StringArray names;
        juce::String message;
    };
    const std::vector<Case> cases{
        {{"Jazz", "  "}, "Genre name cannot be empty."},
        {{"a;b"}, "Genre name cannot contain ';' (used as separator for multi-genre)."},
        {{"Jazz", "Jazz"}, "Duplicate genre name: Jazz"},
        // The library counts and retags without regard to case: these would be one genre there.
        {{"Jazz", "Rock", "jazz"}, "Genre names that differ only in letter case count as one genre: \"Jazz\" and \"jazz\"."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        EditorState state ({"Jazz"});
        state.working.clear();
        // Only Jazz is given a saved name; the other entries count as newly added.
        for (const auto& n : c.names)
            state.working.push_back ({genre (n), n == "Jazz" ? "Jazz" : ""});

        EXPECT_EQ (state.save(), c.message);
        EXPECT_EQ (state.tagOf ("Jazz"), "Jazz");
        EXPECT_EQ (state.manager.getGenreNames(), juce::StringArray ("Jazz"));
    }
}

// Genres renamed or deleted in the settings while their files keep the old tags would
// show those files under genres that no longer exist: a library that takes no writes
// (its file deleted while Tessaro runs, or read-only) leaves everything as it was saved.
TEST (GenreSave, ALibraryThatRefusesTheTagsSavesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (EditorState&)> refuse, allow;
        const char* why;
    };
    const juce::File aside = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("library-aside", ".db");
    const auto onWriter = [] (EditorState& s, const char* sql) {
        auto writer = s.lib.db->getConnectionPool().getWriteConnection();
        ASSERT_TRUE (writer);
        ASSERT_EQ (sqlite3_exec (writer, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    const Case cases[] = {
        {"the library file moved away", [&] (EditorState& s) { ASSERT_TRUE (s.lib.file.moveFileTo (aside)); },
         [&] (EditorState& s) { ASSERT_TRUE (aside.moveFileTo (s.lib.file)); }, "was deleted while Tessaro was running"},
        {"a read-only library", [&] (EditorState& s) { onWriter (s, "PRAGMA query_only = ON"); },
         [&] (EditorState& s) { onWriter (s, "PRAGMA query_only = OFF"); }, "readonly"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorState state ({"A", "B", "C"});
        // Writes the settings file once while the library still accepts changes, so there is a
        // known text to compare with after the refused save.
        ASSERT_EQ (state.save(), "");
        const auto settingsBefore = ConfigurationManager::getConfigurationFile().loadFileAsString();
        state.remove ("A");
        state.named ("B").genre.name = "Bee";

        c.refuse (state);
        const auto problem = state.save();
        // Before the checks, because tagOf() reads from the library that was just put out of
        // reach.
        c.allow (state);

        EXPECT_TRUE (problem.startsWith ("The genres were not saved")) << problem;
        EXPECT_TRUE (problem.contains (c.why)) << problem;
        EXPECT_EQ (state.tagOf ("A"), "A");
        EXPECT_EQ (state.tagOf ("B"), "B");
        auto live = state.manager.getGenreNames();
        live.sort (false);
        EXPECT_EQ (live, juce::StringArray ({"A", "B", "C"}));
        EXPECT_EQ (ConfigurationManager::getConfigurationFile().loadFileAsString(), settingsBefore);
        // The old saved name has to survive the refusal. Were it already "Bee", the next save
        // would find nothing to rename and the file would keep the tag B.
        EXPECT_EQ (state.named ("Bee").savedName, "B") << "still to be saved";

        // Saved as a whole once the library takes writes again.
        ASSERT_EQ (state.save(), "");
        EXPECT_EQ (state.tagOf ("A"), "");
        EXPECT_EQ (state.tagOf ("B"), "Bee");
    }
}
