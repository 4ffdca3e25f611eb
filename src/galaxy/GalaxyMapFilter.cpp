/*
 * Tests one map point against the active criteria in turn and rejects it at the first that fails;
 * inactive criteria are skipped, and the similar-files highlight replaces all the others.
 */
#include "GalaxyMapFilter.h"

#include "midi/GenreManager.h"

bool GalaxyMapFilter::isFilteredOut (const Subject& p, const Criteria& c)
{
    if (c.similarActive)
        return ! (p.fileId == c.similarSourceId || c.similarFileIds.count (p.fileId) > 0);

    if (c.legendCategory >= 0)
    {
        if (c.legendCategory != p.categoryIndex)
            return true;
        // The drum sub-filter counts only while category 0 is selected.
        if (c.legendCategory == 0 && c.drumSubFilter >= 0 && c.drumSubFilter != p.drumSubIndex)
            return true;
    }

    // A point without parsed keys passes the key filter. A keyMode of 0 accepts the root in either
    // mode.
    if (c.keyRoot >= 0 && p.parsedKeys != nullptr && ! p.parsedKeys->empty())
    {
        bool matches = false;
        for (const auto& key : *p.parsedKeys)
            matches = matches || (key.root == c.keyRoot && (c.keyMode == 0 || key.mode == c.keyMode));
        if (! matches)
            return true;
    }

    // A tempo of 0 lies below all three ranges, so any tempo filter hides it.
    if (c.tempoRange >= 0 && c.tempoRange < 3 && (p.tempo < tempoRanges[c.tempoRange][0] || p.tempo > tempoRanges[c.tempoRange][1]))
        return true;

    if (c.favouritesOnly && p.rating <= 0)
        return true;

    if (c.genre.isNotEmpty())
    {
        bool matches = false;
        for (const auto& g : GenreUtils::splitGenres (p.genre))
            matches = matches || g.equalsIgnoreCase (c.genre);
        if (! matches)
            return true;
    }

    if (c.searchActive && c.searchMatchIds.count (p.fileId) == 0)
        return true;
    if (c.scopeActive && c.scopeFileIds.count (p.fileId) == 0)
        return true;
    return false;
}
