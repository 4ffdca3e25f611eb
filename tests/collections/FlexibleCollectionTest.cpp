/*
 * Follows collections from the stored JSON to the list of files a user sees. The manager tests
 * cover reading, rejecting and writing entries, merged with seven built-ins; the match tests put
 * single files against one collection; the key and filter tests cover the fixed entries, genres
 * and keys of the sidebar list. Files here are plain records made from a path, with nothing on
 * disk. The filter tests go through listed(), which runs each question over two forms of the same
 * list.
 */
#include "../config/ConfigurationTestHelpers.h"
#include "collections/CollectionFileFilter.h"
#include "collections/CollectionKeyMatching.h"
#include "collections/FlexibleCollectionManager.h"

namespace
{
juce::var parse (const juce::String& json)
{
    return juce::JSON::parse (json);
}

juce::StringArray idsOf (const std::vector<FlexibleCollection>& collections)
{
    juce::StringArray ids;
    for (auto& c : collections)
        ids.add (c.id);
    return ids;
}

// The name is whatever follows the last slash, so path and name cannot disagree. Tempo, rating,
// genre and key keep their defaults until a test sets them.
MidiFileInfo file (const juce::String& path, const juce::String& classification = {})
{
    MidiFileInfo f;
    f.filePath = path;
    f.fileName = path.fromLastOccurrenceOf ("/", false, false);
    f.midiClassification = classification;
    return f;
}

// Keeps the order of the list, so comparing two results checks their sorting as well as their
// content.
juce::StringArray namesOf (const juce::Array<MidiFileInfo>& files)
{
    juce::StringArray names;
    for (auto& f : files)
        names.add (f.fileName);
    return names;
}

/** An entry's files from a list of entries, checked against the same list held compact:
    the compact list's rows are tested as stored, without their entries, by rules of their
    own that must list the same files. */
juce::Array<MidiFileInfo> listed (const juce::Array<MidiFileInfo>& files, const juce::String& entry, const std::vector<juce::String>& drumFolders,
                                  const std::vector<FlexibleCollection>& flexible, const juce::StringArray& genres)
{
    const auto fromEntries = filterFilesForCollection (files, entry, drumFolders, flexible, genres);
    const auto compact = CompactFileList::of (files);
    // Only names are compared, so the files in one list need names that differ from each other.
    EXPECT_EQ (namesOf (filterFilesForCollection (compact, entry, drumFolders, flexible, genres)), namesOf (fromEntries)) << entry;
    return fromEntries;
}
} // namespace

TEST (FlexibleCollectionManager, BuiltInsWithoutAGroup)
{
    FlexibleCollectionManager manager;
    // A void value stands for a configuration that has no group at all; the built-ins are then the
    // whole content, in order of id.
    manager.loadFromConfiguration (juce::var());
    EXPECT_EQ (idsOf (manager.getAllCollections()),
               (juce::StringArray{"arpeggios", "bass", "chord", "drums", "melody", "pad", "plucks"}));
    EXPECT_EQ (manager.getEnabledCollections().size(), 7u);

    const auto* drums = manager.findCollection ("drums");
    ASSERT_NE (drums, nullptr);
    EXPECT_EQ (drums->name, "Drums & Percussion");
    EXPECT_EQ (drums->searchTerms.size(), 36);
    EXPECT_FALSE (drums->excludeDrums);
    EXPECT_TRUE (manager.findCollection ("bass")->excludeDrums);
    EXPECT_EQ (manager.findCollection ("bass")->aiClassificationTypes, juce::StringArray{"bass"});
    // Pad has no search terms and so depends on the file's type alone.
    EXPECT_TRUE (manager.findCollection ("pad")->searchTermsLower.isEmpty());
}

TEST (FlexibleCollectionManager, ReadingRulesAndRejections)
{
    FlexibleCollectionManager manager;
    // One entry for each reading rule. Those that fail, such as a two-letter icon or neither terms
    // nor types, are dropped one by one, and the rest of the group still loads.
    manager.loadFromConfiguration (parse (R"({
        "mine": {"name": "Mine", "icon": "m", "search_terms": ["Kick", "Loop"]},
        "typed": {"name": "Typed", "icon": "t", "enabled": true, "use_search_terms": null, "ai_classification_types": ["pad"]},
        "bass": {"name": "", "icon": "b", "enabled": true, "search_terms": ["x"]},
        "wide": {"name": "Wide", "icon": "ab", "search_terms": ["x"]},
        "noicon": {"name": "No Icon", "icon": "", "search_terms": ["x"]},
        "emoji": {"name": "Emoji", "icon": "\u00e9", "search_terms": ["x"]},
        "empty": {"name": "Empty", "icon": "e"},
        "pad": {"name": "Legacy Pad", "icon": "p", "use_midi_classification": true},
        "techno": {"name": "Techno", "icon": "t", "use_midi_classification": true},
        "notobject": 5,
        "badtypes": {"name": "Bad", "icon": "b", "ai_classification_types": "pad", "search_terms": ["y"]}
    })"));

    const auto* mine = manager.findCollection ("mine");
    ASSERT_NE (mine, nullptr);
    EXPECT_FALSE (mine->enabled); // missing "enabled" loads disabled
    EXPECT_TRUE (mine->useSearchTerms);
    EXPECT_EQ (mine->searchTermsLower, (juce::StringArray{"kick", "loop"}));
    // A null "use_search_terms" is read as on, the same as when the key is missing.
    EXPECT_TRUE (manager.findCollection ("typed")->useSearchTerms);
    EXPECT_NE (manager.findCollection ("emoji"), nullptr);

    // The stored "bass" has an empty name and is rejected, so the built-in of that id is left as
    // it was rather than removed.
    EXPECT_EQ (manager.findCollection ("bass")->name, "Bass"); // the built-in stays
    for (auto rejected : {"wide", "noicon", "empty", "techno", "notobject"})
        EXPECT_EQ (manager.findCollection (rejected), nullptr) << rejected;

    // The older "use_midi_classification" flag names no type; here the id "pad" supplies it.
    // "techno" carries the same flag, but no type comes from its id, so it ends up without any
    // rule and is rejected.
    EXPECT_EQ (manager.findCollection ("pad")->aiClassificationTypes, juce::StringArray{"pad"});
    EXPECT_EQ (manager.findCollection ("pad")->name, "Legacy Pad");
    // A string where a list belongs is read as an empty list. The entry survives because its
    // search terms still give it something to match.
    EXPECT_TRUE (manager.findCollection ("badtypes")->aiClassificationTypes.isEmpty());
}

TEST (FlexibleCollectionManager, WritingRoundTripsAndKeepsWhatItCouldNotUse)
{
    // A new manager already holds the built-ins without any load, so the new collection is added
    // to seven.
    FlexibleCollectionManager manager;
    FlexibleCollection mine;
    mine.id = "mine_user_defined";
    mine.name = "Mine";
    mine.icon = "1";
    mine.searchTerms = {"Kick", "Loop"};
    mine.searchTermsUseAnd = true;
    mine.searchInFilePath = true;
    auto all = manager.getAllCollections();
    all.push_back (mine);
    manager.replaceAllCollections (all);
    manager.removeCollection ("chord");

    const auto written = manager.saveToConfiguration();
    auto* group = written.getDynamicObject();
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (ConfigTestHelpers::keysOf (written),
               (juce::StringArray{"arpeggios", "bass", "drums", "melody", "mine_user_defined", "pad", "plucks"}));
    // The path option is missing here because it is off for bass; the user's entry, where it is
    // on, does have the key.
    EXPECT_EQ (ConfigTestHelpers::keysOf (group->getProperty ("bass")),
               (juce::StringArray{"name", "icon", "enabled", "use_search_terms", "exclude_drums", "search_terms_use_and",
                                  "ai_classification_types", "search_terms"}));
    EXPECT_TRUE (ConfigTestHelpers::keysOf (group->getProperty ("mine_user_defined")).contains ("search_in_file_path"));

    // Through JSON text and back: the same collections; a removed built-in returns.
    FlexibleCollectionManager reread;
    reread.loadFromConfiguration (parse (juce::JSON::toString (written)));
    // Loading puts back any built-in the stored group lacks, so the saved group does not remember
    // that "chord" was removed. It has to be removed again before the two texts can be equal.
    EXPECT_NE (reread.findCollection ("chord"), nullptr);
    reread.removeCollection ("chord");
    EXPECT_EQ (juce::JSON::toString (reread.saveToConfiguration()), juce::JSON::toString (written));

    // An entry that cannot be used is carried on unchanged into the next write.
    FlexibleCollectionManager withMistake;
    withMistake.loadFromConfiguration (parse (R"({"typo": {"name": "Typo", "icon": "xy", "search_terms": ["a"]}})"));
    EXPECT_EQ (withMistake.findCollection ("typo"), nullptr);
    const auto carried = withMistake.saveToConfiguration().getProperty ("typo", {});
    // The rejected entry cannot be found as a collection, yet the save writes it out with its
    // original icon, so a typing mistake in the file does not cost the user the entry.
    EXPECT_EQ (carried.getProperty ("icon", {}).toString(), "xy");
}

class FlexibleCollectionStore : public ConfigTestHelpers::ConfigFileTest
{
};

TEST_F (FlexibleCollectionStore, SavedThroughTheStoreAndAGroupThatIsNoObjectIsKeptAside)
{
    // The group is a valid JSON array but not an object, so no entry can be read from it. The
    // built-ins load in its place.
    writeConfig (R"({"lastAppVersion": "1.0.0", "flexible_collections": ["not", "an", "object"]})");
    {
        // The block ends the first store before a second one opens, so the later check reads what
        // was written to disk.
        ConfigurationManager store;
        FlexibleCollectionManager manager;
        manager.loadFromConfiguration (store.getConfiguration());
        EXPECT_EQ (manager.getAllCollections().size(), 7u);
        ASSERT_TRUE (FlexibleCollectionManager::unreadableGroupFile().existsAsFile());
        // Both sides are parsed and printed the same way, so differences in spacing do not count.
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (FlexibleCollectionManager::unreadableGroupFile()), true),
                   juce::JSON::toString (parse (R"(["not", "an", "object"])"), true));

        manager.createDefaultBassCollection();
        manager.collections["bass"].name = "Low End";
        EXPECT_TRUE (manager.saveTo (store));
    }

    ConfigurationManager again;
    FlexibleCollectionManager manager;
    manager.loadFromConfiguration (again.getConfiguration());
    EXPECT_EQ (manager.findCollection ("bass")->name, "Low End");
}

TEST (FlexibleCollectionMatch, DrumExclusionTypesAndFolders)
{
    FlexibleCollectionManager manager;
    // A copy, so the folders and switches changed below do not reach the manager's own collection.
    auto bass = *manager.findCollection ("bass");
    EXPECT_FALSE (bass.matchesFile ("/m/Kick Loop 01.mid", "Kick Loop 01.mid", "", ""));
    // "Kick" in the name does not shut a file out when the file's type is bass alone. Once drums
    // stands among its types, as in the next line, the exclusion wins.
    EXPECT_TRUE (bass.matchesFile ("/m/Bass Kick.mid", "Bass Kick.mid", "", "bass"));
    EXPECT_FALSE (bass.matchesFile ("/m/Bass Kick.mid", "Bass Kick.mid", "", "bass;drums"));
    EXPECT_TRUE (bass.matchesFile ("/m/x.mid", "x.mid", "", "bass;pad"));
    // The list is split at semicolons without trimming, so the second piece is " bass" with its
    // space and does not equal "bass".
    EXPECT_FALSE (bass.matchesFile ("/m/x.mid", "x.mid", "", "pad; bass"));
    EXPECT_TRUE (bass.matchesFile ("/m/x.mid", "x.mid", "Sub Bass", ""));             // instrument names count
    EXPECT_TRUE (bass.matchesFile ("/m/Kick01 bass.mid", "Kick01 bass.mid", "", "")); // Kick01 is no whole word
    bass.drumFolderPaths = {"/m/drums"};
    // Lying in a drum folder outweighs both the name and the type, each of which would match by
    // itself.
    EXPECT_FALSE (bass.matchesFile ("/m/drums/bass.mid", "bass.mid", "", "bass"));
    bass.enabled = false;
    EXPECT_FALSE (bass.matchesFile ("/m/x.mid", "x.mid", "", "bass"));

    auto drums = *manager.findCollection ("drums");
    drums.drumFolderPaths = {"/m/drums"};
    // For the drums collection the folder works the other way round: it brings in a file whose
    // name and type say nothing of drums. "/m/drumsets" is not below "/m/drums", because the match
    // has to end at a whole folder name.
    EXPECT_TRUE (drums.matchesFile ("/m/drums/sub/strings.mid", "strings.mid", "", "pad"));
    EXPECT_FALSE (drums.matchesFile ("/m/drumsets/strings.mid", "strings.mid", "", "pad"));

    FlexibleCollection custom;
    custom.id = "custom_x";
    custom.searchTerms = {"Warm", "Loop"};
    custom.searchTermsUseAnd = true;
    // With AND, both terms must be found. The name gives only "warm"; "loop" stands in the folder,
    // which counts once the path is searched too. Case is ignored.
    EXPECT_FALSE (custom.matchesFile ("/loop/warm.mid", "warm.mid", "", ""));
    custom.searchInFilePath = true;
    EXPECT_TRUE (custom.matchesFile ("/loop/warm.mid", "warm.mid", "", ""));
    custom.useSearchTerms = false;
    // With search terms off and no types set, no rule is left, and a collection without rules
    // matches nothing.
    EXPECT_FALSE (custom.matchesFile ("/loop/warm.mid", "warm.mid", "", ""));
    custom.aiClassificationTypes = {"pad", "chord"};
    // Types are joined by OR even though searchTermsUseAnd is still on: "chord" is enough, without
    // "pad".
    EXPECT_TRUE (custom.matchesFile ("/a.mid", "a.mid", "", "melody;chord"));

    // A type is one whole piece of the list, wherever it stands, case and all.
    const std::pair<const char*, bool> pieces[]{{"chord", true}, {"pad;chord", true}, {"chord;pad", true}, {"pad;chord;bass", true}, {"chords;pad", false}, {"pad;xchord", false}, {"pad; chord", false}, {"Chord", false}, {";", false}, {"", false}};
    for (auto [types, holds] : pieces)
        EXPECT_EQ (FlexibleCollection::hasTypePiece (types, "chord"), holds) << types;
}

TEST (CollectionKeys, NormalisingAndRootMatching)
{
    // Case matters for the signs after the root: "AM" is major where "Am" would be minor, and a
    // flat is a small b, so "BB MINOR" gives B minor and not B flat.
    const std::pair<const char*, const char*> normal[]{{"A minor", "Am"}, {"C major", "C"}, {"c#m", "C#m"}, {"Dmin", "Dm"}, {"Bb", "Bb"}, {"AM", "A"}, {"BB MINOR", "Bm"}, {"", ""}};
    for (auto& [text, expected] : normal)
        EXPECT_EQ (CollectionKeyMatching::normalizeKeySignature (text), expected) << text;

    struct Case
    {
        const char* key;
        const char* root;
        bool matches;
    };
    // The mode plays no part, but the accidental belongs to the root: "Cm" matches C while "C#m"
    // does not. Notes of equal pitch match across spellings, B# with C and Cb with B, and a root
    // inside brackets is found as well.
    const Case cases[]{{"C major", "C", true}, {"Cm", "C", true}, {"C (Ionian)", "C", true}, {"C#m", "C", false}, {"Cb", "C", false}, {"B#", "C", true}, {"Db minor", "C#", true}, {"Am", "A", true}, {"A minor", "A", true}, {"Ab", "A", false}, {"A#m", "A", false}, {"Pad (A minor)", "A", true}, {"", "C", false}, {"Cb", "B", true}};
    for (auto& c : cases)
        EXPECT_EQ (CollectionKeyMatching::matchesKeyRoot (c.key, c.root), c.matches) << c.key << " / " << c.root;

    EXPECT_EQ (CollectionKeyMatching::getEnharmonicEquivalents ("Fb"), juce::StringArray{"E"});
    // The lookup is case-sensitive and returns an empty list for a spelling it does not know.
    EXPECT_TRUE (CollectionKeyMatching::getEnharmonicEquivalents ("c#").isEmpty());
}

TEST (CollectionFileFilter, FixedEntriesTempoRecentAndKeys)
{
    juce::Array<MidiFileInfo> files;
    const int tempos[]{59, 60, 100, 140, 999, 1000};
    for (int i = 0; i < 6; ++i)
    {
        auto f = file ("/m/t" + juce::String (tempos[i]) + ".mid");
        f.tempo = tempos[i];
        // Ratings by index come out as 0, 1, 2, 0, 4, 5, so t59 and t140 are unrated and the other
        // four have a rating.
        f.rating = i % 3 == 0 ? 0 : i;
        files.add (f);
    }

    auto names = [&] (const juce::String& entry) { return namesOf (listed (files, entry, {}, {}, {})); };
    // Both ends of a range are included, so 100 is listed as slow and as medium, and 140 as medium
    // and as high. 59 falls into no range, and the open-ended one stops at 999, which leaves 1000
    // out.
    EXPECT_EQ (names ("Slow BPM (60-100)"), (juce::StringArray{"t60.mid", "t100.mid"}));
    EXPECT_EQ (names ("Medium BPM (100-140)"), (juce::StringArray{"t100.mid", "t140.mid"}));
    EXPECT_EQ (names ("High BPM (140+)"), (juce::StringArray{"t140.mid", "t999.mid"})); // the list counts the same
    // Any rating above zero makes a favourite, even the 1 on t60.
    EXPECT_EQ (names ("Favorites"), (juce::StringArray{"t60.mid", "t100.mid", "t999.mid", "t1000.mid"}));
    EXPECT_EQ (names ("Unrated"), (juce::StringArray{"t59.mid", "t140.mid"}));
    EXPECT_EQ (names ("All Files").size(), 6);
    EXPECT_TRUE (names ("Nothing Of That Name").isEmpty());

    // Recent: the 50 most recent of the last 30 days, newest first.
    juce::Array<MidiFileInfo> played;
    const auto now = juce::Time::currentTimeMillis();
    for (int i = 0; i < 80; ++i)
    {
        auto f = file ("/m/p" + juce::String (i) + ".mid");
        // File i was played 80 - i minutes ago: p79 one minute ago, p0 eighty. They are added
        // oldest first, so the filter has to sort them itself. Fifty entries counted down from p79
        // end at p30.
        f.lastPlayed = now - (juce::int64) (80 - i) * 60000;
        played.add (f);
    }
    auto old = file ("/m/old.mid");
    // 31 days are 2,678,400,000 milliseconds, more than a 32-bit int can hold; the LL suffix makes
    // the whole product 64-bit.
    old.lastPlayed = now - 31LL * 24 * 3600 * 1000;
    played.add (old);
    played.add (file ("/m/never.mid"));
    const auto recent = listed (played, "Recent", {}, {}, {});
    ASSERT_EQ (recent.size(), 50);
    EXPECT_EQ (recent[0].fileName, "p79.mid");
    EXPECT_EQ (recent[49].fileName, "p30.mid");

    // Keys: drum loops out unless the name is melodic, drum folders always out (a folder
    // whose name only starts like one is not). A song with a drum part among its others has
    // a key; only drums alone have none.
    juce::Array<MidiFileInfo> keyed;
    for (auto [path, cls] : {std::pair{"/m/Kick 120.mid", ""}, std::pair{"/m/Bass Kick.mid", "drums"},
                             std::pair{"/m/drums/Bass Kick 2.mid", ""}, std::pair{"/m/Plain.mid", "Drums"},
                             std::pair{"/m/Plain 2.mid", "pad"}, std::pair{"/m/Song.mid", "drums;bass;chord"},
                             std::pair{"/m/Song 2.mid", "melody;Drums"}, std::pair{"/m/Plain 3.mid", "drums;"},
                             std::pair{"/m/Drum Song.mid", "drums;bass"}, std::pair{"/m/drumsets/Plain 4.mid", "pad"}})
    {
        auto f = file (path, cls);
        // Every file has the same key, spelled Db, while the entry asks for C#. The spelling
        // therefore decides nothing here, and what gets listed depends on the drum rules alone.
        f.key = "Db minor";
        keyed.add (f);
    }
    // "Plain 3" has the types "drums;", and the empty piece after the semicolon does not count as
    // a second type, so it is out like "Plain". "Drum Song" is out by its name although bass is
    // among its types, while "Bass Kick" stays because of the melodic word in its name.
    EXPECT_EQ (namesOf (listed (keyed, "Key C#", {"/m/drums"}, {}, {})),
               (juce::StringArray{"Bass Kick.mid", "Plain 2.mid", "Song.mid", "Song 2.mid", "Plain 4.mid"}));
}

TEST (CollectionFileFilter, GenresUncategorizedAndKeywordCollections)
{
    juce::Array<MidiFileInfo> files;
    auto a = file ("/m/warm pad.mid", "pad");
    // Genres are matched more loosely than types: the space after the semicolon and the capitals
    // do not stop "Rock" from being found.
    a.genre = "Jazz; ROCK";
    auto b = file ("/m/b.mid", " ");
    b.genre = " ";
    auto c = file ("/m/c.mid");
    files.addArray ({a, b, c});

    EXPECT_EQ (namesOf (listed (files, "Rock", {}, {}, {"Rock"})), juce::StringArray{"warm pad.mid"});
    // A genre of one space still counts as a genre, so b is missing here, whereas a type of one
    // space counts as no type and b appears in the next list.
    EXPECT_EQ (namesOf (listed (files, "Uncategorized (no genre)", {}, {}, {})), juce::StringArray{"c.mid"});
    EXPECT_EQ (namesOf (listed (files, "Uncategorized (no type)", {}, {}, {})),
               (juce::StringArray{"b.mid", "c.mid"}));

    FlexibleCollectionManager manager;
    const auto all = manager.getAllCollections();
    // The entry is looked up by the collection's display name, "Pad", not by its id. The file is
    // listed for its type, since Pad has no search terms to find in "warm pad".
    EXPECT_EQ (namesOf (listed (files, "Pad", {}, all, {})), juce::StringArray{"warm pad.mid"});
    // A genre of the same name wins over the keyword collection.
    EXPECT_TRUE (listed (files, "Pad", {}, all, {"Pad"}).isEmpty());
    // A fixed entry wins over a genre of its name.
    EXPECT_EQ (listed (files, "All Files", {}, all, {"All Files"}).size(), 3);
}
