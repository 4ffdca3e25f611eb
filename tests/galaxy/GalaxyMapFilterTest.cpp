/*
 * Runs a table of criteria and point pairs through GalaxyMapFilter::isFilteredOut, where true
 * means the point is hidden, and compares each answer with the expected one. A row starts from
 * default criteria and changes just the fields it is about, so a failure names one rule or one
 * combination of rules. The drum sub-category checks stand apart from the table because they need
 * points of another category than its subjects have.
 */
#include "galaxy/GalaxyMapFilter.h"

#include <gtest/gtest.h>

TEST (GalaxyMapFilterTest, EachFilterAndTheirCombination)
{
    // A Subject keeps a pointer to its key list, so both vectors have to outlive the cases below.
    const std::vector<ParsedKey> aMinor{{9, 1}}, none;
    auto subject = [&] (const std::vector<ParsedKey>& keys, int tempo, int rating, const char* genre) {
        return GalaxyMapFilter::Subject{7, 2, -1, &keys, tempo, rating, genre};
    };

    struct Case
    {
        const char* name;
        GalaxyMapFilter::Criteria criteria;
        GalaxyMapFilter::Subject point;
        bool filteredOut;
    };
    // Fields a row does not set keep their defaults, which the first row shows to hide nothing.
    auto with = [] (auto change) {
        GalaxyMapFilter::Criteria c;
        change (c);
        return c;
    };
    // Tempo 0 is below 100 like tempo 99, yet it fails the slow range. An empty key list does the
    // reverse and passes a key filter. In the last row legend category 0 would hide a point of
    // category 2, but file 7 is the source of the similar highlight and stays visible.
    const Case cases[] = {
        {"no filter", {}, subject (aMinor, 120, 0, ""), false},
        {"legend other category", with ([] (auto& c) { c.legendCategory = 1; }), subject (aMinor, 120, 0, ""), true},
        {"key root and any mode", with ([] (auto& c) { c.keyRoot = 9; }), subject (aMinor, 120, 0, ""), false},
        {"key root, major only", with ([] (auto& c) { c.keyRoot = 9; c.keyMode = 2; }), subject (aMinor, 120, 0, ""), true},
        {"no parsed key passes", with ([] (auto& c) { c.keyRoot = 2; }), subject (none, 120, 0, ""), false},
        {"tempo 0 fails slow", with ([] (auto& c) { c.tempoRange = 0; }), subject (aMinor, 0, 0, ""), true},
        {"tempo 99 is slow", with ([] (auto& c) { c.tempoRange = 0; }), subject (aMinor, 99, 0, ""), false},
        {"tempo 140 is fast", with ([] (auto& c) { c.tempoRange = 2; }), subject (aMinor, 140, 0, ""), false},
        {"favourites need a rating", with ([] (auto& c) { c.favouritesOnly = true; }), subject (aMinor, 120, 0, ""), true},
        {"genre ignoring case", with ([] (auto& c) { c.genre = "house"; }), subject (aMinor, 120, 0, "Techno; House"), false},
        {"no genre fails a genre filter", with ([] (auto& c) { c.genre = "House"; }), subject (aMinor, 120, 0, ""), true},
        {"outside the search", with ([] (auto& c) { c.searchActive = true; c.searchMatchIds = { 8 }; }), subject (aMinor, 120, 0, ""), true},
        {"inside scope, passes tempo", with ([] (auto& c) { c.scopeActive = true; c.scopeFileIds = { 7 }; c.tempoRange = 1; }),
         subject (aMinor, 120, 0, ""), false},
        {"inside scope, fails key", with ([] (auto& c) { c.scopeActive = true; c.scopeFileIds = { 7 }; c.keyRoot = 0; }),
         subject (aMinor, 120, 0, ""), true},
        {"similar highlight wins over all",
         with ([] (auto& c) { c.similarActive = true; c.similarSourceId = 7; c.scopeActive = true; c.legendCategory = 0; }),
         subject (aMinor, 120, 0, ""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (GalaxyMapFilter::isFilteredOut (c.point, c.criteria), c.filteredOut) << c.name;

    // Drum sub-category only narrows the drums category.
    GalaxyMapFilter::Criteria drums;
    // Both points are in category 0, so the legend passes them and the sub-category alone decides:
    // 0 is hidden, 1 matches. Their key list is null, which is accepted here with no key filter
    // set.
    drums.legendCategory = 0;
    drums.drumSubFilter = 1;
    EXPECT_TRUE (GalaxyMapFilter::isFilteredOut ({1, 0, 0, nullptr, 0, 0, {}}, drums));
    EXPECT_FALSE (GalaxyMapFilter::isFilteredOut ({1, 0, 1, nullptr, 0, 0, {}}, drums));
}
