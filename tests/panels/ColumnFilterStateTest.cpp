/*
 * Pins when a column filter counts as active and how the whole state is saved and restored. toVar
 * writes the active groups in a fixed order, and fromVar reads them back from a juce::var, here
 * mostly by way of real JSON text. Restoring is lenient: values of a wrong kind are ignored or
 * replaced by defaults, numbers are brought into range, and reversed bounds are swapped.
 */
#include <gtest/gtest.h>

#include "panels/ColumnFilterState.h"

namespace
{
ColumnFilterState parse (const char* json)
{
    return ColumnFilterState::fromVar (juce::JSON::parse (json));
}
} // namespace

TEST (ColumnFilterState, ActivityFollowsEachKindsRule)
{
    ColumnFilterState s;
    EXPECT_FALSE (s.hasActiveFilters());

    s.key.mode = KeyFilterState::Minor; // a mode alone filters nothing
    EXPECT_FALSE (s.hasActiveFilters());
    EXPECT_EQ (juce::JSON::toString (s.toVar(), true), "{}");

    struct TempoCase
    {
        int type, min, max, exact;
        bool active;
    };
    // Each type looks at its own fields: a range needs either bound, while above ignores a max of
    // 140 and below ignores a min of 100. The unknown type 4 stays inactive although all its
    // numbers are set.
    const TempoCase tempos[] = {{0, 0, 0, 0, false}, {0, 0, 90, 0, true}, {1, 100, 0, 0, false}, {1, 0, 0, 120, true}, {2, 0, 140, 0, false}, {2, 130, 0, 0, true}, {3, 100, 0, 0, false}, {3, 0, 90, 0, true}, {4, 100, 100, 100, false}};
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    for (const auto& c : tempos)
        EXPECT_EQ ((TempoFilterState{c.type, c.min, c.max, c.exact}.isActive()), c.active) << c.type;

    EXPECT_TRUE ((DurationFilterState{0, 0.0, 4.0}.isActive()));
    EXPECT_FALSE ((DurationFilterState{1, 0.0, 4.0}.isActive()));
    EXPECT_TRUE ((DurationFilterState{2, 0.0, 4.0}.isActive()));
    EXPECT_FALSE ((DurationFilterState{3, 8.0, 4.0}.isActive()));
}

TEST (ColumnFilterState, SavedFormRoundTripsAndWritesOnlyActiveGroupsInOrder)
{
    ColumnFilterState s;
    s.key.roots = {9, 0};
    s.key.mode = KeyFilterState::Minor;
    s.tempo = {TempoFilterState::Above, 130, 150, 0}; // max kept though unused
    s.duration = {DurationFilterState::Range, 4.0, 16.5};
    // Sets are written in sorted order, where capitals come before small letters: House, Techno,
    // house.
    s.genre.genres = {"house", "House", "Techno"};
    s.type.types = {"drums", ""};
    s.rating.ratings = {5, 0};

    const auto text = juce::JSON::toString (s.toVar(), true);
    // The file format itself is pinned here, so renaming a field or reordering groups breaks this
    // line before it breaks saved filters.
    EXPECT_EQ (text, "{\"key\": {\"roots\": [0, 9], \"mode\": \"minor\"}, "
                     "\"tempo\": {\"type\": \"above\", \"min\": 130, \"max\": 150, \"exact\": 0}, "
                     "\"duration\": {\"type\": \"range\", \"minBars\": 4.0, \"maxBars\": 16.5}, "
                     "\"genre\": [\"House\", \"Techno\", \"house\"], \"type\": [\"\", \"drums\"], \"rating\": [0, 5]}");

    const auto back = ColumnFilterState::fromVar (juce::JSON::parse (text));
    EXPECT_EQ (back.key.roots, s.key.roots);
    EXPECT_EQ (back.key.mode, s.key.mode);
    EXPECT_EQ (back.tempo.type, s.tempo.type);
    EXPECT_EQ (back.tempo.min, 130);
    EXPECT_EQ (back.tempo.max, 150);
    EXPECT_EQ (back.duration.minBars, 4.0);
    EXPECT_EQ (back.duration.maxBars, 16.5);
    EXPECT_EQ (back.genre.genres, s.genre.genres);
    EXPECT_EQ (back.type.types, s.type.types);
    EXPECT_EQ (back.rating.ratings, s.rating.ratings);
}

TEST (ColumnFilterState, MalformedSavedValuesRestoreAsFarAsTheyCan)
{
    // A group of the wrong shape, such as a number for the key, is treated as absent.
    for (const char* nothing : {"null", "12", "\"text\"", "[1, 2]", "{}", "{\"key\": 3, \"rating\": {}}"})
        EXPECT_FALSE (parse (nothing).hasActiveFilters()) << nothing;
    EXPECT_FALSE (ColumnFilterState::fromVar ({}).hasActiveFilters());

    const auto swapped = parse (R"({"tempo": {"type": "range", "min": 140, "max": 100}})");
    EXPECT_EQ (swapped.tempo.min, 100);
    EXPECT_EQ (swapped.tempo.max, 140);

    // A max of 0 means no upper limit, so this pair is not taken for a reversed range.
    const auto openEnded = parse (R"({"tempo": {"type": "range", "min": 140, "max": 0}})");
    EXPECT_EQ (openEnded.tempo.min, 140);
    EXPECT_EQ (openEnded.tempo.max, 0);

    EXPECT_EQ (parse (R"({"tempo": {"min": 5000}})").tempo.min, 999);
    // Far beyond what an int can hold, yet it ends at the same limit of 999 as 5000 does.
    EXPECT_EQ (parse (R"({"tempo": {"min": 1e300}})").tempo.min, 999);
    const auto negative = parse (R"({"tempo": {"type": "above", "min": -5}})");
    // The type survives although the clamped bound of 0 leaves the filter inactive.
    EXPECT_EQ (negative.tempo.type, TempoFilterState::Above);
    EXPECT_EQ (negative.tempo.min, 0);
    EXPECT_FALSE (negative.hasActiveFilters());
    // Type names are matched with case, so "EXACT" falls back to a range. The number is read from
    // the leading digits of "120bpm".
    EXPECT_EQ (parse (R"({"tempo": {"type": "EXACT", "exact": "120bpm"}})").tempo.type, TempoFilterState::Range);
    EXPECT_EQ (parse (R"({"tempo": {"type": "exact", "exact": "120bpm"}})").tempo.exact, 120);

    const auto bars = parse (R"({"duration": {"type": "range", "minBars": 20000, "maxBars": "8.5"}})");
    // 20000 is first limited to 9999 and the text "8.5" is read as a number; then the two are
    // swapped.
    EXPECT_EQ (bars.duration.minBars, 8.5);
    EXPECT_EQ (bars.duration.maxBars, 9999.0);

    const auto key = parse (R"({"key": {"roots": [0, 12, -1, 3, 3, "7"], "mode": "Minor"}})");
    // Roots outside 0 to 11 are dropped, not clamped; the repeated 3 merges and the text "7"
    // counts. "Minor" with a capital is no known mode, hence Both.
    EXPECT_EQ (key.key.roots, (std::set<int>{0, 3, 7}));
    EXPECT_EQ (key.key.mode, KeyFilterState::Both);

    // 6 is above the highest rating and is dropped, while true is read as 1.
    EXPECT_EQ (parse (R"({"rating": [0, 6, 5, true]})").rating.ratings, (std::set<int>{0, 1, 5}));
    EXPECT_EQ (parse (R"({"genre": ["Pop", " Pop", "Pop"]})").genre.genres, (std::set<juce::String>{" Pop", "Pop"}));
}
