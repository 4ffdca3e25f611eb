#pragma once

#include "library/SearchContext.h"
#include "library/SqliteDatabase.h"

#include <vector>

/** The library search the centre panel runs when it searches by itself. */
class LibrarySearchInterface
{
public:
    virtual ~LibrarySearchInterface() = default;

    /** The records matching the query inside the scope (at most 2000 for free text). */
    virtual std::vector<MidiFileRecord> search (const juce::String& query, const SearchContext& context) = 0;

    /** The records that lie inside the scope, in input order. */
    virtual std::vector<MidiFileRecord> applyContextFilter (const std::vector<MidiFileRecord>& records,
                                                            const SearchContext& context) = 0;
};
