/*
 * These tests pin the free functions behind the genre wizard: how folder counts become cards, how
 * a file threshold filters the suggested ones, and how chosen cards change the working list. The
 * builders below make cards and working genres by hand, so the rules can be checked without a
 * library. The last test fills a real one and follows the whole path, where prepare counts folder
 * names, makeCards turns the counts into cards and visibleSuggestions filters them.
 */
#include "../library/LibraryTestSupport.h"
#include "genres/GenreWizard.h"

using namespace LibraryTest;
using GenreWizard::Card;

namespace
{
Card suggestion (const juce::String& name, int files)
{
    Card c;
    c.definition.name = name;
    c.definition.keywords = {name};
    c.isSuggestion = true;
    c.fileCount = files;
    return c;
}

// Name and size come from the same number, so 400 gives a card "S400" with 400 files, and distinct
// sizes give distinct names.
std::vector<Card> suggestions (std::initializer_list<int> sizes)
{
    std::vector<Card> cards;
    for (int n : sizes)
        cards.push_back (suggestion ("S" + juce::String (n), n));
    return cards;
}

// savedName equals the name, which marks the genre as already stored. A genre that was never saved
// has an empty savedName instead.
WorkingGenre working (const juce::String& name, juce::StringArray keywords)
{
    WorkingGenre w;
    w.genre.name = name;
    w.genre.keywords = std::move (keywords);
    w.savedName = name;
    return w;
}

// The reference points into the vector that was passed, so it must not be kept longer than that
// vector.
const Card& cardNamed (const std::vector<Card>& cards, const juce::String& name)
{
    const auto it = std::find_if (cards.begin(), cards.end(), [&] (const Card& c) { return c.definition.name == name; });
    EXPECT_NE (it, cards.end()) << name;
    return *it;
}
} // namespace

TEST (GenreWizard, ThresholdSliderAndLabelFollowTheLibrarySize)
{
    struct Case
    {
        int totalFiles;
        std::initializer_list<int> sizes;
        int threshold, sliderMax;
        const char* label;
    };
    // The expected values fit a threshold of 0.1% of the files but at least 50, and a slider end
    // of 1% but at least 500: 2,000,000 files give 2,000 and 20,000, while 30,000 files give only
    // 30 and 300 and so get 50 and 500. In the first row 400 and 120 reach 50 and 25 does not,
    // hence 2 genres. The row with 495 files shows that the slider also has to reach past the
    // biggest suggestion.
    const Case cases[] = {
        {30000, {400, 120, 25}, 50, 500, "Min. files: 50  (showing 2 genres)"},
        {10000, {30}, 30, 500, "Min. files: 30  (showing 1 genres)"}, // the biggest shows below the usual threshold
        {10000, {60}, 50, 500, "Min. files: 50  (showing 1 genres)"},
        {2000000, {5000}, 2000, 20000, "Min. files: 2,000  (showing 1 genres)"},
        {0, {}, 50, 500, "Min. files: 50  (showing 0 genres)"},
        {100, {495}, 50, 505, "Min. files: 50  (showing 1 genres)"},
    };
    for (const auto& c : cases)
    {
        const auto cards = suggestions (c.sizes);
        const int threshold = GenreWizard::startingThreshold (cards, c.totalFiles);
        EXPECT_EQ (threshold, c.threshold) << c.totalFiles;
        EXPECT_EQ (GenreWizard::sliderMaximum (cards, c.totalFiles), c.sliderMax) << c.totalFiles;
        EXPECT_EQ (GenreWizard::thresholdText (cards, threshold), c.label) << c.totalFiles;
    }
    EXPECT_EQ (GenreWizard::withThousands (12345), "12,345");
    EXPECT_EQ (GenreWizard::withThousands (999), "999");
    EXPECT_EQ (GenreWizard::withThousands (1234567), "1,234,567");
}

TEST (GenreWizard, StandardCardsAreMarkedAgainstTheWorkingList)
{
    // Without a database the counts passed in are all there is. They are folder names with their
    // numbers of files, in whatever letter case the disk has.
    GenreWizard::Prepared prepared = GenreWizard::prepare (nullptr, {{"Jazz", 4}, {"Bebop", 2}, {"ROCK", 7}});
    // The seeds are taken by position: number 6 is Jazz, and a new order of the seeds would break
    // this line.
    const auto allJazzKeywords = GenreManager::getDefaultGenreSeeds()[6].keywords;
    const std::vector<WorkingGenre> list{working ("jazz", allJazzKeywords), working ("ROCK", {}), working ("Pop", {"POP"})};

    const auto cards = GenreWizard::makeCards (prepared, list);
    // One card for each standard genre and no suggestion, as the three folder names all belong to
    // standard genres.
    ASSERT_EQ (cards.size(), 14u);

    struct Expect
    {
        const char* name;
        int files;
        bool exists, selected;
        const char* tooltip;
    };
    // Bebop is a Jazz keyword, so Jazz gets 4 + 2 = 6 files. An existing genre starts selected
    // only while it lacks keywords, and a new one only when it has files. A null tooltip means
    // that the text is not compared.
    const Expect expected[] = {
        {"Jazz", 6, true, false, "Already exists. No new keywords to merge."},
        {"Rock", 7, true, true, nullptr}, // exists without keywords: everything is missing
        {"Pop", 0, true, true, nullptr},  // "POP" holds "pop" ignoring case; the rest is missing
        {"Blues", 0, false, false, "New genre. Will be created with keywords: blues, delta blues, chicago blues, rhythm and blues"},
        {"Metal", 0, false, false, nullptr},
    };
    for (const auto& e : expected)
    {
        const auto& card = cardNamed (cards, e.name);
        EXPECT_EQ (card.fileCount, e.files) << e.name;
        EXPECT_EQ (card.alreadyExists, e.exists) << e.name;
        EXPECT_EQ (card.selected, e.selected) << e.name;
        if (e.tooltip != nullptr)
        {
            EXPECT_EQ (GenreWizard::cardTooltip (card, list), e.tooltip) << e.name;
        }
    }
    // "pop" itself is left out of the list, since the working genre already holds it in capitals.
    EXPECT_TRUE (GenreWizard::cardTooltip (cardNamed (cards, "Pop"), list).startsWith ("Already exists. Will merge keywords: synth pop, "));

    // A new standard card with files starts selected.
    const auto withFiles = GenreWizard::makeCards (prepared, {});
    EXPECT_TRUE (cardNamed (withFiles, "Jazz").selected);
    EXPECT_FALSE (cardNamed (withFiles, "Metal").selected);
}

TEST (GenreWizard, ApplyingCreatesNewGenresAndMergesMissingKeywords)
{
    std::vector<WorkingGenre> list{working ("Jazz", {"jazz"}), working ("Rock", {}), working ("Chill", {"chill"})};
    std::vector<Card> cards;
    for (const auto* name : {"Latin", "Metal", "Deep Cuts"})
    {
        auto c = suggestion (name, 30);
        c.selected = true;
        cards.push_back (c);
    }
    // The card's name differs from the list's "Jazz" in letter case and must still find it.
    Card jazz;
    jazz.definition.name = "JAZZ";
    jazz.definition.keywords = {"jazz", "bebop", "Jazz"};
    jazz.alreadyExists = jazz.selected = true;
    Card rock = jazz;
    rock.definition.name = "rock";
    rock.definition.keywords = {"rock", "punk"};
    // Marked as existing but without a partner in the list, this card must neither create a genre
    // nor be counted, and "Chill" keeps its one keyword.
    Card gone = jazz; // matches only after normalising, or was renamed meanwhile
    gone.definition.name = "Chill Out";
    Card unselected = suggestion ("Unused", 99);
    cards.insert (cards.end(), {jazz, rock, gone, unselected});

    const auto applied = GenreWizard::apply (cards, list);
    // Latin, Metal and Deep Cuts are created, JAZZ and rock are merged. The list grows from 3 to
    // 6, with the new genres appended in card order.
    EXPECT_EQ (GenreWizard::appliedMessage (applied), "3 genres created, 2 existing (keywords merged)");
    ASSERT_EQ (list.size(), 6u);
    EXPECT_EQ (list[0].genre.keywords, juce::StringArray ({"jazz", "bebop", "Jazz"}));
    EXPECT_EQ (list[1].genre.keywords, juce::StringArray ({"rock", "punk"}));
    EXPECT_EQ (list[2].genre.keywords, juce::StringArray ("chill"));
    EXPECT_EQ (list[5].genre.name, "Deep Cuts");
    EXPECT_TRUE (list[5].savedName.isEmpty()); // a new genre, not a rename

    // A part whose count is zero is left out, so an apply that did nothing gives an empty text.
    EXPECT_EQ (GenreWizard::appliedMessage ({}), "");
    EXPECT_EQ (GenreWizard::appliedMessage ({1, 0}), "1 genres created");
    EXPECT_EQ (GenreWizard::appliedMessage ({0, 1}), "1 existing (keywords merged)");
}

TEST (GenreWizard, ARightClickedSuggestionAddsItsNameOnce)
{
    GenreDefinition dance;
    dance.keywords = {"house"};
    const auto card = suggestion ("Deep House", 40);
    // The return value is the keyword as added, in lower case, or empty when the genre already
    // holds it.
    EXPECT_EQ (GenreWizard::addKeywordFrom (card, dance), "deep house");
    EXPECT_EQ (GenreWizard::addKeywordFrom (card, dance), "");
    EXPECT_EQ (dance.keywords, juce::StringArray ({"house", "deep house"}));
}

TEST (GenreWizard, CoverageCountsTaggedFilesAndSelectedNewCards)
{
    auto cards = suggestions ({300, 200});
    cards[0].selected = true;
    cards[1].selected = true;
    cards[1].alreadyExists = true; // already inside the tagged count
    EXPECT_DOUBLE_EQ (GenreWizard::coverage (1000, 100, cards), 0.4);
    EXPECT_DOUBLE_EQ (GenreWizard::coverage (1000, 900, cards), 1.0);
    EXPECT_DOUBLE_EQ (GenreWizard::coverage (0, 900, cards), 0.0);
}

TEST (GenreWizard, CardGridHasOneToThreeColumns)
{
    struct Case
    {
        int width, columns;
    };
    // The limits fit 8 pixels plus 160 for each column: 328 is the first width for two and 488 the
    // first for three. Width 0 still gets one column.
    for (const auto& c : {Case{327, 1}, Case{328, 2}, Case{487, 2}, Case{488, 3}, Case{2000, 3}, Case{0, 1}})
    {
        // y goes in as the top of the section and comes out below its last row, 54 further for
        // each row. Seven cards in two columns need 4 rows, so 26 becomes 242.
        int y = 26;
        const auto cells = GenreWizard::sectionBounds (7, c.width, y);
        const int rows = (7 + c.columns - 1) / c.columns;
        EXPECT_EQ (y, 26 + 54 * rows) << c.width;
        EXPECT_EQ (cells[(size_t) c.columns - 1].getY(), 26) << c.width;
        if (c.columns < 7)
        {
            EXPECT_EQ (cells[(size_t) c.columns].getY(), 80) << c.width;
        }
    }
    int y = 10;
    EXPECT_TRUE (GenreWizard::sectionBounds (0, 500, y).empty());
    EXPECT_EQ (y, 10);
}

TEST (GenreWizard, GeometryKeepsTheSliderWhenNoSuggestionPassesTheFilter)
{
    std::vector<Card> cards (14);
    const auto plain = GenreWizard::computeSectionGeometry (cards, {}, 500);
    EXPECT_EQ (plain.suggestionsHeaderY, -1);
    EXPECT_EQ (plain.sliderY, -1);
    // At width 500 there are three columns, so 14 cards take 5 rows. The -1 values above stand for
    // a section that is not laid out.
    EXPECT_EQ (plain.totalHeight, 26 + 5 * 54 + 8);

    cards.push_back (suggestion ("Deep Cuts", 30));
    // The only suggestion has 30 files and fails a threshold of 40. The header must keep its place
    // all the same, or the slider would vanish and the threshold could not be lowered again.
    const auto hidden = GenreWizard::computeSectionGeometry (cards, GenreWizard::visibleSuggestions (cards, 40), 500);
    EXPECT_EQ (hidden.suggestionsHeaderY, 26 + 5 * 54 + 8);
    EXPECT_EQ (hidden.totalHeight, 26 + 5 * 54 + 80 + 8);
    EXPECT_TRUE (hidden.suggestionCards.empty());

    // The threshold is inclusive: 30 files pass at 30.
    const auto shown = GenreWizard::computeSectionGeometry (cards, GenreWizard::visibleSuggestions (cards, 30), 500);
    EXPECT_EQ (shown.suggestionsTop, 26 + 5 * 54 + 56);
    ASSERT_EQ (shown.suggestionCards.size(), 1u);
    EXPECT_EQ (shown.totalHeight, shown.suggestionsTop + 54 + 8);
}

TEST (GenreWizard, PrepareReadsTheLibrarysFolderNamesAndClustersThem)
{
    Library lib;
    for (int i = 0; i < 25; ++i)
        lib.add ("Deep Cuts/a" + juce::String (i) + ".mid");
    for (int i = 0; i < 5; ++i)
        lib.add ("Other/Jazz/b" + juce::String (i) + ".mid");
    lib.add ("Bebop/c.mid");

    const auto prepared = GenreWizard::prepare (lib.db.get(), {});
    EXPECT_EQ (prepared.totalFiles, 31);
    // A file counts for the folder that directly holds it, so "Other" does not appear although
    // Jazz lies inside it.
    EXPECT_EQ (prepared.folderNameCounts, (std::map<juce::String, int>{{"Bebop", 1}, {"Deep Cuts", 25}, {"Jazz", 5}}));
    const auto cards = GenreWizard::makeCards (prepared, {});
    // 5 files from Jazz and 1 from Bebop.
    EXPECT_EQ (cardNamed (cards, "Jazz").fileCount, 6);
    const auto visible = GenreWizard::visibleSuggestions (cards, 20);
    EXPECT_TRUE (std::any_of (visible.begin(), visible.end(), [&] (int i) {
        return cards[(size_t) i].definition.name == "Deep Cuts" && cards[(size_t) i].fileCount == 25;
    }));

    // Counts already read are reused and not read again.
    const auto reused = GenreWizard::prepare (lib.db.get(), {{"Jazz", 100}});
    EXPECT_EQ (cardNamed (GenreWizard::makeCards (reused, {}), "Jazz").fileCount, 100);
}
