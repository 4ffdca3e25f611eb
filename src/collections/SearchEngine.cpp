/*
 * Turns typed text into search terms and finds the records that satisfy them within a scope.
 * tokenise cuts the text, parseQuery makes terms of the tokens, and search then picks a source:
 * the held rows while the library file is lost, the full-text index for a single free-text term,
 * or the database's field query, with a test of the whole library as its fallback. Apart from the
 * field query's own results, candidates pass through filter, which applies scope, terms and result
 * cap in that order.
 */
#include "SearchEngine.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <unordered_set>

namespace
{
// Expects a name already in lower case, as parseQuery passes it. An unknown name is no error: it
// gives Any, so foo:bar becomes a free-text search for bar.
int fieldForName (const juce::String& lowerName)
{
    if (lowerName == "filename" || lowerName == "name")
        return SearchTerm::FileName;
    if (lowerName == "tag" || lowerName == "tags")
        return SearchTerm::Tag;
    if (lowerName == "key")
        return SearchTerm::Key;
    if (lowerName == "tempo" || lowerName == "bpm")
        return SearchTerm::Tempo;
    if (lowerName == "rating")
        return SearchTerm::Rating;
    if (lowerName == "duration" || lowerName == "length")
        return SearchTerm::Duration;
    if (lowerName == "description" || lowerName == "desc")
        return SearchTerm::Description;
    return SearchTerm::Any;
}

// An operand that holds no number reads as 0, so tempo:>fast asks for a tempo above 0. A
// comparison not listed here matches nothing.
bool compareNumbers (double actual, int comparison, const juce::String& operand)
{
    const double wanted = operand.getDoubleValue();
    switch (comparison)
    {
    case SearchTerm::Greater:
        return actual > wanted;
    case SearchTerm::Less:
        return actual < wanted;
    case SearchTerm::GreaterOrEqual:
        return actual >= wanted;
    case SearchTerm::LessOrEqual:
        return actual <= wanted;
    case SearchTerm::Equal:
        // Floating-point values are compared with a tolerance: 120.0005 equals 120 here, 120.01
        // does not.
        return std::abs (actual - wanted) < 0.001;
    default:
        return false;
    }
}
} // namespace

// A quote need not start a token: tag:"deep house" reaches parseQuery as the one token tag:deep
// house, since the text before the quote stays in current.
juce::StringArray SearchEngine::tokenise (const juce::String& query)
{
    juce::StringArray tokens;
    juce::String current;
    bool inQuotes = false;

    auto emit = [&] {
        const auto trimmed = current.trim();
        if (trimmed.isNotEmpty())
            tokens.add (trimmed);
        current.clear();
    };

    for (auto c : query)
    {
        if (c == '"')
        {
            inQuotes = ! inQuotes;
            if (! inQuotes && current.isNotEmpty())
                emit();
        }
        else if (c == ' ' && ! inQuotes)
        {
            emit();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }

    // The last token has no space after it; text behind a quote that was not closed also ends
    // here, as one token.
    emit();
    return tokens;
}

SearchEngine::ParsedQuery SearchEngine::parseQuery (const juce::String& query)
{
    ParsedQuery parsed;
    if (query.isEmpty())
        return parsed;

    for (const auto& token : tokenise (query))
    {
        // A connective sets one flag for the whole query, and the last one typed wins: a OR b AND
        // c needs a, b and c.
        if (token.equalsIgnoreCase ("AND"))
        {
            parsed.useOr = false;
            continue;
        }
        if (token.equalsIgnoreCase ("OR"))
        {
            parsed.useOr = true;
            continue;
        }

        SearchTerm term;
        const int colon = token.indexOfChar (':');
        // No colon, or one in first place as in :foo, leaves no field name, so the token is
        // searched whole.
        if (colon <= 0)
        {
            term.value = token;
            parsed.terms.push_back (term);
            continue;
        }

        term.field = fieldForName (token.substring (0, colon).toLowerCase());
        auto value = token.substring (colon + 1);
        // The two-character symbols come first: with > ahead of them, >=120 would leave =120 as
        // the value. In this order tempo:>=120 becomes Tempo, GreaterOrEqual and 120.
        static const std::pair<const char*, int> operators[]{
            {">=", SearchTerm::GreaterOrEqual},
            {"<=", SearchTerm::LessOrEqual},
            {">", SearchTerm::Greater},
            {"<", SearchTerm::Less},
        };
        for (const auto& [symbol, comparison] : operators)
        {
            if (value.startsWith (symbol))
            {
                term.comparison = comparison;
                value = value.substring ((int) std::strlen (symbol));
                break;
            }
        }
        term.value = value;
        parsed.terms.push_back (term);
    }

    // Only spaces, connectives or empty quotes: the text as typed is searched.
    if (parsed.terms.empty())
        parsed.terms.push_back (SearchTerm{SearchTerm::Any, SearchTerm::Equal, query});

    return parsed;
}

std::vector<MidiFileRecord> SearchEngine::search (const juce::String& query, const SearchContext& context) const
{
    if (database == nullptr)
        return {};

    const auto parsed = parseQuery (query);
    if (parsed.terms.empty())
        return {};

    if (heldRows && database->isLibraryFileLost())
        return filter (heldRows(), parsed, context);

    // The typed text reaches the database only as bound values: the full-text search's
    // quoted match expression, or the parameters of the field query.
    const bool fullText = parsed.terms.size() == 1 && parsed.terms.front().field == SearchTerm::Any;
    // The index proposes candidates; filter tests them again with matchesTerm, so a record that
    // the index found on other grounds is dropped.
    if (fullText)
        return filter (database->searchFiles (parsed.terms.front().value, &context), parsed, context);

    // A result that holds an empty list is a valid answer and is returned as such; just a missing
    // result leads to the full scan below.
    if (auto found = database->searchByTerms (parsed.terms, parsed.useOr, caseSensitive, context, maxResults))
        return std::move (*found);

    juce::Logger::writeToLog ("SearchEngine: the field query failed in the database - testing every file");
    return filter (database->getAllFiles(), parsed, context);
}

std::vector<MidiFileRecord> SearchEngine::searchInMemory (const juce::String& query, const SearchContext& context) const
{
    if (database == nullptr)
        return {};

    const auto parsed = parseQuery (query);
    return parsed.terms.empty() ? std::vector<MidiFileRecord>() : filter (database->getAllFiles(), parsed, context);
}

std::vector<MidiFileRecord> SearchEngine::filter (std::vector<MidiFileRecord> candidates, const ParsedQuery& parsed,
                                                  const SearchContext& context) const
{
    std::vector<MidiFileRecord> results;
    // The scope comes first, so the cap counts just the records inside it.
    for (auto& record : applyContextFilter (std::move (candidates), context))
    {
        if (! matchesAll (record, parsed))
            continue;
        results.push_back (std::move (record));
        if ((int) results.size() >= maxResults)
            break;
    }
    return results;
}

// OR ends at the first match and AND at the first miss. Without terms AND would accept the record,
// which is why both searches turn away an empty query before they filter.
bool SearchEngine::matchesAll (const MidiFileRecord& record, const ParsedQuery& parsed) const
{
    for (const auto& term : parsed.terms)
    {
        const bool matched = matchesTerm (record, term);
        if (parsed.useOr && matched)
            return true;
        if (! parsed.useOr && ! matched)
            return false;
    }
    return ! parsed.useOr;
}

std::vector<MidiFileRecord> SearchEngine::applyContextFilter (std::vector<MidiFileRecord> records, const SearchContext& context) const
{
    switch (context.type)
    {
    case SearchContext::Global:
        return records;

    case SearchContext::Collection:
    {
        // Walking the records rather than the ids keeps the given order. An empty id list keeps
        // nothing.
        const std::unordered_set<int> ids (context.collectionFileIds.begin(), context.collectionFileIds.end());
        std::vector<MidiFileRecord> kept;
        for (auto& record : records)
            if (ids.count (record.id) > 0)
                kept.push_back (std::move (record));
        return kept;
    }

    case SearchContext::Folder:
    {
        // The start of the path is compared case-sensitively, whatever caseSensitive says.
        const auto prefix = context.folderPrefix();

        std::vector<MidiFileRecord> kept;
        for (auto& record : records)
            if (record.filePath.startsWith (prefix))
                kept.push_back (std::move (record));
        return kept;
    }

    default:
        // An unknown scope yields nothing rather than the whole library.
        return {};
    }
}

// Case is ignored only while caseSensitive is off. An empty part matches, so name: without a value
// accepts every record.
bool SearchEngine::caseInsensitiveContains (const juce::String& text, const juce::String& part) const
{
    if (part.isEmpty())
        return true;
    return caseSensitive ? text.contains (part) : text.containsIgnoreCase (part);
}

bool SearchEngine::matchesTerm (const MidiFileRecord& record, const SearchTerm& term) const
{
    switch (term.field)
    {
    case SearchTerm::Any:
        return caseInsensitiveContains (record.fileName, term.value) || caseInsensitiveContains (record.description, term.value) || caseInsensitiveContains (record.key, term.value) || caseInsensitiveContains (record.filePath, term.value);
    case SearchTerm::FileName:
        return caseInsensitiveContains (record.fileName, term.value);
    case SearchTerm::Tag:
        return false;
    case SearchTerm::Key:
        // The key must be equal, not merely contained: key:C does not find Cm, while a free-text C
        // does.
        return caseSensitive ? record.key == term.value : record.key.equalsIgnoreCase (term.value);
    case SearchTerm::Tempo:
        return compareNumbers (record.tempo, term.comparison, term.value);
    case SearchTerm::Rating:
        return compareNumbers (record.rating, term.comparison, term.value);
    case SearchTerm::Duration:
        return compareNumbers (record.duration, term.comparison, term.value);
    case SearchTerm::Description:
        return caseInsensitiveContains (record.description, term.value);
    default:
        return false;
    }
}
