/*
 * Checks how a genre list is edited, loaded, saved and matched against file paths. The matching
 * tests flatten a list into keyword and pinned-folder entries for the static matcher, so they need
 * a manager only as the source of the defaults. GenreDetector reaches a manager through a static
 * pointer that the test must set and clear.
 */
#include "midi/GenreManager.h"

#include <gtest/gtest.h>

namespace
{
struct CountingListener : GenreManager::Listener
{
    int calls = 0;
    void genreDefinitionsChanged() override { ++calls; }
};

juce::String match (const std::vector<GenreDefinition>& genres, const juce::String& path)
{
    std::vector<GenreManager::KeywordEntry> keywords;
    std::vector<GenreManager::PinnedFolderEntry> pinned;
    GenreManager::buildMatchEntries (genres, keywords, pinned);
    return GenreManager::matchGenre (path, keywords, pinned);
}

GenreDefinition genre (const char* name, juce::StringArray keywords, juce::StringArray pinned = {})
{
    GenreDefinition g;
    g.name = name;
    g.keywords = keywords;
    g.pinnedFolders = pinned;
    return g;
}
} // namespace

TEST (GenreManager, DefaultsAndSeeds)
{
    GenreManager manager;
    EXPECT_EQ (manager.getGenreNames(), (juce::StringArray{"Dance/EDM", "Hip-Hop", "Pop", "R&B/Soul", "Rock"}));

    const auto seeds = GenreManager::getDefaultGenreSeeds();
    ASSERT_EQ (seeds.size(), 14u);
    EXPECT_EQ (seeds[0].keywords.size(), 32);
    EXPECT_EQ (seeds[13].name, "Latin");
    EXPECT_EQ (manager.getAllGenres()[2].colour, 0xff42a5f5u);
}

TEST (GenreManager, LoadAndSaveConfigurationValue)
{
    GenreManager manager;
    manager.loadFromConfiguration (juce::var()); // not an array: defaults stay
    EXPECT_EQ (manager.getGenreNames().size(), 5);

    // Six elements leave three genres: the second Jazz replaces the first, and the nameless object
    // and the bare number are dropped.
    const auto value = juce::JSON::parse (R"([
        {"name": "Jazz", "color": "#FF112233", "keywords": ["swing", ""], "enabled": false},
        {"name": "Jazz", "color": "ff445566", "keywords": ["bebop"]},
        {"name": "", "keywords": ["x"]},
        42,
        {"name": "Dub", "color": "aabbcc", "pinnedFolders": ["/m/dub/"], "keywords": "no array"},
        {"name": "NoColour"}
    ])");

    manager.loadFromConfiguration (value);
    const auto genres = manager.getAllGenres();
    ASSERT_EQ (genres.size(), 3u);
    EXPECT_EQ (genres[0].name, "Dub");
    EXPECT_EQ (genres[0].colour, 0x00aabbccu); // six digits: alpha 0
    EXPECT_TRUE (genres[0].keywords.isEmpty());
    EXPECT_EQ (genres[1].name, "Jazz");
    EXPECT_EQ (genres[1].colour, 0xff445566u); // the later element wins
    // The later Jazz replaces the earlier one whole: its missing enabled reads as true, not as the
    // false given before.
    EXPECT_TRUE (genres[1].enabled);
    EXPECT_EQ (genres[2].colour, 0xff78909cu);

    // Colours are written in hex without leading zeros, so 0x00aabbcc goes out as the six digits
    // it came from, and pinnedFolders appears only where there are some.
    const auto json = juce::JSON::toString (manager.saveToConfiguration(), true);
    EXPECT_EQ (json, R"([{"name": "Dub", "color": "aabbcc", "enabled": true, "keywords": [], "pinnedFolders": ["/m/dub/"]}, )"
                     R"({"name": "Jazz", "color": "ff445566", "enabled": true, "keywords": ["bebop"]}, )"
                     R"({"name": "NoColour", "color": "ff78909c", "enabled": true, "keywords": []}])");

    manager.loadFromConfiguration (juce::JSON::parse ("[]"));
    EXPECT_TRUE (manager.getGenreNames().isEmpty());
}

TEST (GenreManager, ChangesNotifyListeners)
{
    GenreManager manager;
    CountingListener listener;
    manager.addListener (&listener);
    manager.addListener (&listener);

    manager.addGenre (genre ("Jazz", {"jazz"}));
    manager.removeGenre ("Nope");
    manager.updateGenre ("Jazz", genre ("Swing", {"swing"}));
    // Three calls for three changes: the second registration adds nothing, and removing an unknown
    // name still notifies.
    EXPECT_EQ (listener.calls, 3);
    EXPECT_FALSE (manager.isGenre ("Jazz"));
    EXPECT_TRUE (manager.isGenre ("Swing"));

    // Replacing the whole list through the defaults or a load is silent, so the count stays at 3.
    manager.setupDefaults();
    manager.loadFromConfiguration (juce::JSON::parse ("[]"));
    EXPECT_EQ (listener.calls, 3);

    manager.removeListener (&listener);
    manager.addGenre (genre ("X", {}));
    EXPECT_EQ (listener.calls, 3);
}

TEST (GenreManager, NormaliseAndWholeWords)
{
    EXPECT_EQ (GenreManager::normalizeForMatching ("Hip-Hop"), "hip hop");
    EXPECT_EQ (GenreManager::normalizeForMatching ("R&B"), "r and b");
    // The literal is split after \x9f because the e that follows is a hex digit and would be read
    // into the escape.
    EXPECT_EQ (GenreManager::normalizeForMatching (juce::String (juce::CharPointer_UTF8 ("  Stra\xc3\x9f"
                                                                                         "e_M\xc3\x9c"
                                                                                         "NCHEN  "))),
               "strasse muenchen");

    EXPECT_FALSE (GenreManager::containsWord ("trapdoor", "rap"));
    EXPECT_FALSE (GenreManager::containsWord ("rapture", "rap"));
    EXPECT_TRUE (GenreManager::containsWord ("rap (2019)", "rap"));
    EXPECT_TRUE (GenreManager::containsWord ("house.loops", "house"));
    // The hit inside xrap is rejected at its left edge, so the search has to go on to the second
    // rap.
    EXPECT_TRUE (GenreManager::containsWord ("xrap rap", "rap"));
}

TEST (GenreManager, MatchingPriorities)
{
    GenreManager manager;
    const auto defaults = manager.getAllGenres();

    EXPECT_EQ (match (defaults, "/m/deep house rock/loop1.mid"), "Dance/EDM");
    EXPECT_EQ (match (defaults, "/m/x/soul rock jam.mid"), "R&B/Soul");
    // The file name is tried first, then its folders from the innermost outwards: punk beats
    // Techno here, while in the next case x has no keyword, so Techno decides.
    EXPECT_EQ (match (defaults, "/m/Techno/punk.mid"), "Rock");
    EXPECT_EQ (match (defaults, "/m/Techno/x/loop.mid"), "Dance/EDM");
    EXPECT_EQ (match (defaults, "/m/Techno/Punk/loop.mid"), "Rock");
    EXPECT_EQ (match (defaults, "/m/R&B/loop.mid"), "R&B/Soul");
    EXPECT_EQ (match (defaults, "/m/x/loop.mid"), "");
    EXPECT_EQ (match (defaults, ""), "");
    EXPECT_EQ (match (defaults, "techno.mid"), "Dance/EDM");
    // The extension is cut off before matching, so a keyword there does not count.
    EXPECT_EQ (match (defaults, "loop.techno"), "");
    EXPECT_EQ (match (defaults, "techno/loop.mid"), "Dance/EDM");

    const std::vector<GenreDefinition> rnbOnly{genre ("Soul", {"rnb"})};
    // R&B is normalised to r and b, which does not contain the word rnb.
    EXPECT_EQ (match (rnbOnly, "/m/R&B/a.mid"), "");

    std::vector<GenreDefinition> pinned{genre ("House", {"rock"}, {"/Music/House/"}), genre ("Rock", {"rock"})};
    EXPECT_EQ (match (pinned, "/Music/House/rock.mid"), "House");
    EXPECT_EQ (match (pinned, "/Music/House/x/y.mid"), "House");
    // The trailing slash of the pin is not needed to match the folder itself, but Housework must
    // not match on the shared prefix.
    EXPECT_EQ (match (pinned, "/Music/House"), "House");
    EXPECT_EQ (match (pinned, "/Music/Housework/a.mid"), "");

    const std::vector<GenreDefinition> root{genre ("All", {}, {"//"})};
    EXPECT_EQ (match (root, "/any/where.mid"), "All");

    pinned[0].enabled = false;
    EXPECT_EQ (match (pinned, "/Music/House/rock.mid"), "Rock");
}

TEST (GenreDetector, UsesTheLiveManager)
{
    GenreDetector::genreManager = nullptr;
    EXPECT_EQ (GenreDetector::detectGenre ("/m/techno/a.mid"), "");

    GenreManager manager;
    GenreDetector::genreManager = &manager;
    EXPECT_EQ (GenreDetector::detectGenre ("/m/techno/a.mid"), "Dance/EDM");
    // The manager is a local, so the static pointer must be cleared before it goes. An ASSERT
    // above would return early on failure and leave it dangling.
    GenreDetector::genreManager = nullptr;
}

TEST (GenreUtils, EditsTheGenreText)
{
    // A name already there in another case leaves the text as it is, unsorted; a real addition
    // sorts the list.
    EXPECT_EQ (GenreUtils::addGenre ("rock;Pop", "pop"), "rock;Pop");
    EXPECT_EQ (GenreUtils::addGenre ("rock;Pop", "Jazz"), "Jazz;Pop;rock");
    EXPECT_EQ (GenreUtils::removeGenre (" Rock ; ;Pop", "rock"), "Pop");
    EXPECT_TRUE (GenreUtils::splitGenres (";;").isEmpty());
    EXPECT_EQ (GenreUtils::splitGenres (" a ;b"), (juce::StringArray{"a", "b"}));
    EXPECT_TRUE (GenreUtils::hasGenre ("Rock;Pop", "POP"));
    EXPECT_FALSE (GenreUtils::hasGenre ("", "Pop"));
    EXPECT_EQ (GenreUtils::addGenre ("", "Pop"), "Pop");
}
