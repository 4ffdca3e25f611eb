#pragma once

#include "collections/SearchEngine.h"
#include "library/store/SearchContext.h"
#include "library/store/SqliteDatabase.h"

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

/** The application's search engine behind the panel's interface. */
class SearchEngineLibrarySearch final : public LibrarySearchInterface
{
public:
    explicit SearchEngineLibrarySearch (const SearchEngine& engineToUse)
        : engine (engineToUse) {}

    std::vector<MidiFileRecord> search (const juce::String& query, const SearchContext& context) override
    {
        return engine.search (query, context);
    }

    std::vector<MidiFileRecord> applyContextFilter (const std::vector<MidiFileRecord>& records,
                                                    const SearchContext& context) override
    {
        return engine.applyContextFilter (records, context);
    }

private:
    const SearchEngine& engine;
};
