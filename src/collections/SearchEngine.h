#pragma once

#include "library/store/SearchContext.h"
#include "library/store/SearchTerm.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Turns the search bar's text into library records: free words, "quoted phrases",
    field:value terms with comparisons, and AND/OR, within a scope.

    A single free-text term goes to the library's full-text index (capped there); any
    other query is evaluated by the database with the same rules as matchesTerm.
*/
class SearchEngine
{
public:
    /** A query split into terms, and whether any one term suffices. */
    struct ParsedQuery
    {
        std::vector<SearchTerm> terms;
        bool useOr = false;
    };

    SearchEngine() = default;

    void setDatabase (SqliteDatabase* db) noexcept { database = db; }
    SqliteDatabase* getDatabase() const noexcept { return database; }

    /** The rows the window holds, its edits kept in memory included. While the library
        file is lost (deleted, replaced, emptied or cut short) they are what is searched:
        the file at the path holds none of them, or not as the window shows them. */
    using HeldRows = std::function<std::vector<MidiFileRecord>()>;
    void setHeldRows (HeldRows rows) { heldRows = std::move (rows); }

    void setCaseSensitive (bool shouldBeCaseSensitive) noexcept { caseSensitive = shouldBeCaseSensitive; }
    int getMaxResults() const noexcept { return maxResults; }

    /** The records inside the scope that satisfy the query, at most maxResults, in the
        order the database delivered them (the held rows' order while the library file
        is lost). Empty without a database or for an empty query.
    */
    std::vector<MidiFileRecord> search (const juce::String& query, const SearchContext& context) const;

    /** The same search with every record of the library tested here, term by term:
        what a field query falls back to when the database cannot run it, and the
        reference its results must equal.
    */
    std::vector<MidiFileRecord> searchInMemory (const juce::String& query, const SearchContext& context) const;

    /** The records that lie in the scope, in their given order. */
    std::vector<MidiFileRecord> applyContextFilter (std::vector<MidiFileRecord> records, const SearchContext& context) const;

    bool matchesTerm (const MidiFileRecord& record, const SearchTerm& term) const;
    bool caseInsensitiveContains (const juce::String& text, const juce::String& part) const;

    /** Splits a query at spaces outside double quotes; quotes are dropped. */
    static juce::StringArray tokenise (const juce::String& query);

    /** Tokens to terms; an empty result only for an empty query. */
    static ParsedQuery parseQuery (const juce::String& query);

    static constexpr int defaultMaxResults = 2000;

private:
    bool matchesAll (const MidiFileRecord& record, const ParsedQuery& parsed) const;

    /** The candidates inside the scope that satisfy the query, at most maxResults. */
    std::vector<MidiFileRecord> filter (std::vector<MidiFileRecord> candidates, const ParsedQuery& parsed,
                                        const SearchContext& context) const;

    SqliteDatabase* database = nullptr;
    HeldRows heldRows;
    bool caseSensitive = false;
    int maxResults = defaultMaxResults;
};
