/*
 * Decides which column filters count as set and turns the whole set into a JSON value and back.
 * toVar() writes a filter just when its isActive() holds, so the inactive ones come back from
 * fromVar() with their defaults. On the way in, small helpers limit each number and replace what
 * cannot be used, so a bad value never stops the reading. The two name tables serve both
 * directions and are indexed by the type enums.
 */
#include "ColumnFilterState.h"

#include <cmath>
#include <limits>

// Looks at just the bounds the type uses, with 0 meaning not set: Above with min 0 and max 120 is
// inactive, while Range with the same numbers is active. An unknown type is inactive, which also
// keeps toVar() from indexing tempoTypeNames out of range.
bool TempoFilterState::isActive() const noexcept
{
    switch (type)
    {
    case Range:
        return min > 0 || max > 0;
    case Exact:
        return exact > 0;
    case Above:
        return min > 0;
    case Below:
        return max > 0;
    default:
        return false;
    }
}

bool DurationFilterState::isActive() const noexcept
{
    switch (type)
    {
    case Range:
        return minBars > 0.0 || maxBars > 0.0;
    case Above:
        return minBars > 0.0;
    case Below:
        return maxBars > 0.0;
    default:
        return false;
    }
}

bool ColumnFilterState::hasActiveFilters() const noexcept
{
    return key.isActive() || tempo.isActive() || duration.isActive() || genre.isActive() || type.isActive() ||
           rating.isActive();
}

//==============================================================================
namespace
{
// The order must match the Type enums, since toVar() indexes by type and indexOfName() returns the
// position as the type. The texts are the saved form: a filter saved under a name no longer listed
// would be read as a range.
const char* tempoTypeNames[] = {"range", "exact", "above", "below"};
const char* durationTypeNames[] = {"range", "above", "below"};

/** A var's int value as juce converts it, without the undefined cast of a huge double. */
int toInt (const juce::var& v)
{
    if (v.isDouble())
    {
        // 1e12 gives the largest int, 2147483647, which fromVar() then cuts to 999 for a tempo and
        // refuses as a root or rating.
        const double d = (double) v;

        if (! std::isfinite (d))
            return 0;

        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                                   d);
    }

    return (int) v;
}

// NaN would pass through jlimit() unchanged, as its comparisons are all false, so it becomes 0
// here.
double toFiniteDouble (const juce::var& v)
{
    const double d = (double) v;
    return std::isfinite (d) ? d : 0.0;
}

// Anything but a known name, a number included, gives 0, the Range type.
int indexOfName (const juce::var& v, const char* const* names, int count)
{
    if (v.isString())
        for (int i = 0; i < count; ++i)
            if (v.toString() == names[i])
                return i;

    return 0;
}

template <typename Set>
juce::var arrayOf (const Set& values)
{
    juce::Array<juce::var> array;

    for (const auto& v : values)
        array.add (v);

    return array;
}
} // namespace

juce::var ColumnFilterState::toVar() const
{
    auto* object = new juce::DynamicObject();
    // Holds the reference-counted object from here on, which keeps the plain pointer usable below.
    juce::var result (object);

    if (key.isActive())
    {
        auto* k = new juce::DynamicObject();
        k->setProperty ("roots", arrayOf (key.roots));
        k->setProperty ("mode", key.mode == KeyFilterState::Major   ? "major"
                                : key.mode == KeyFilterState::Minor ? "minor"
                                                                    : "both");
        object->setProperty ("key", juce::var (k));
    }

    if (tempo.isActive())
    {
        auto* t = new juce::DynamicObject();
        t->setProperty ("type", tempoTypeNames[tempo.type]);
        t->setProperty ("min", tempo.min);
        t->setProperty ("max", tempo.max);
        t->setProperty ("exact", tempo.exact);
        object->setProperty ("tempo", juce::var (t));
    }

    if (duration.isActive())
    {
        auto* d = new juce::DynamicObject();
        d->setProperty ("type", durationTypeNames[duration.type]);
        d->setProperty ("minBars", duration.minBars);
        d->setProperty ("maxBars", duration.maxBars);
        object->setProperty ("duration", juce::var (d));
    }

    if (genre.isActive())
        object->setProperty ("genre", arrayOf (genre.genres));

    if (type.isActive())
        object->setProperty ("type", arrayOf (type.types));

    if (rating.isActive())
        object->setProperty ("rating", arrayOf (rating.ratings));

    return result;
}

ColumnFilterState ColumnFilterState::fromVar (const juce::var& value)
{
    ColumnFilterState state;

    if (! value.isObject() || value.getDynamicObject() == nullptr)
        return state;

    if (const auto& k = value["key"]; k.isObject())
    {
        // Roots outside 0-11 are left out one by one, so [3, 12, 7] yields 3 and 7.
        if (const auto* roots = k["roots"].getArray())
            for (const auto& r : *roots)
                if (const int root = toInt (r); root >= 0 && root <= 11)
                    state.key.roots.insert (root);

        const auto& mode = k["mode"];
        if (mode.isString() && mode.toString() == "major")
            state.key.mode = KeyFilterState::Major;
        else if (mode.isString() && mode.toString() == "minor")
            state.key.mode = KeyFilterState::Minor;
    }

    if (const auto& t = value["tempo"]; t.isObject())
    {
        auto& tempo = state.tempo;
        tempo.type = indexOfName (t["type"], tempoTypeNames, 4);
        tempo.min = juce::jlimit (0, 999, toInt (t["min"]));
        tempo.max = juce::jlimit (0, 999, toInt (t["max"]));
        tempo.exact = juce::jlimit (0, 999, toInt (t["exact"]));

        // Bounds saved the wrong way round are exchanged: 140 to 120 becomes 120 to 140. A max of
        // 0 is not set, so min 120 with max 0 stays as it is.
        if (tempo.type == TempoFilterState::Range && tempo.min > tempo.max && tempo.max > 0)
            std::swap (tempo.min, tempo.max);
    }

    if (const auto& d = value["duration"]; d.isObject())
    {
        auto& duration = state.duration;
        duration.type = indexOfName (d["type"], durationTypeNames, 3);
        duration.minBars = juce::jlimit (0.0, 9999.0, toFiniteDouble (d["minBars"]));
        duration.maxBars = juce::jlimit (0.0, 9999.0, toFiniteDouble (d["maxBars"]));

        if (duration.type == DurationFilterState::Range && duration.minBars > duration.maxBars &&
            duration.maxBars > 0.0)
            std::swap (duration.minBars, duration.maxBars);
    }

    if (const auto* genres = value["genre"].getArray())
        for (const auto& g : *genres)
            state.genre.genres.insert (g.toString());

    if (const auto* types = value["type"].getArray())
        for (const auto& t : *types)
            state.type.types.insert (t.toString());

    if (const auto* ratings = value["rating"].getArray())
        for (const auto& r : *ratings)
            if (const int rating = toInt (r); rating >= 0 && rating <= 5)
                state.rating.ratings.insert (rating);

    return state;
}
