#pragma once

#include <juce_core/juce_core.h>
#include <set>

/** Key filter: accepted root pitch classes (0 = C ... 11 = B) and a mode. */
struct KeyFilterState
{
    enum Mode
    {
        Both = 0,
        Major = 1,
        Minor = 2
    };

    std::set<int> roots;
    int mode = Both;

    /** The mode alone never activates the filter. */
    bool isActive() const noexcept { return ! roots.empty(); }
};

/** Tempo filter in whole BPM; which bounds count depends on the type. */
struct TempoFilterState
{
    enum Type
    {
        Range = 0,
        Exact = 1,
        Above = 2,
        Below = 3
    };

    int type = Range;
    int min = 0;
    int max = 0;
    int exact = 0;

    bool isActive() const noexcept;
};

/** Duration filter in bars; there is no exact duration. */
struct DurationFilterState
{
    enum Type
    {
        Range = 0,
        Above = 1,
        Below = 2
    };

    int type = Range;
    double minBars = 0.0;
    double maxBars = 0.0;

    bool isActive() const noexcept;
};

struct GenreFilterState
{
    std::set<juce::String> genres;
    bool isActive() const noexcept { return ! genres.empty(); }
};

/** Accepted classification keys; the empty key stands for files without a type. */
struct TypeFilterState
{
    std::set<juce::String> types;
    bool isActive() const noexcept { return ! types.empty(); }
};

/** Accepted ratings 0-5, where 0 selects files without a rating. */
struct RatingFilterState
{
    std::set<int> ratings;
    bool isActive() const noexcept { return ! ratings.empty(); }
};

/** The six column filters of the results table, as a plain value.

    Its saved form is the "columnFilters" object of config.json: only active filters
    are written, and reading never fails (a malformed value is read as far as it can be).
*/
struct ColumnFilterState
{
    KeyFilterState key;
    TempoFilterState tempo;
    DurationFilterState duration;
    GenreFilterState genre;
    TypeFilterState type;
    RatingFilterState rating;

    bool hasActiveFilters() const noexcept;

    /** Always a JSON object; an empty one when nothing is active. */
    juce::var toVar() const;

    static ColumnFilterState fromVar (const juce::var& value);
};
