#include "SqliteDatabaseInternal.h"

#include <variant>

using namespace SqliteDetail;

namespace
{
/** The values of one statement: each typed value becomes a numbered parameter. */
class Parameters
{
public:
    juce::String add (std::variant<juce::String, double, int> value)
    {
        values.push_back (std::move (value));
        return "?" + juce::String ((int) values.size());
    }

    void bindAll (sqlite3_stmt* stmt) const
    {
        for (int i = 0; i < (int) values.size(); ++i)
        {
            if (const auto* text = std::get_if<juce::String> (&values[(size_t) i]))
                bindText (stmt, i + 1, *text);
            else if (const auto* number = std::get_if<double> (&values[(size_t) i]))
                sqlite3_bind_double (stmt, i + 1, *number);
            else
                sqlite3_bind_int (stmt, i + 1, std::get<int> (values[(size_t) i]));
        }
    }

private:
    std::vector<std::variant<juce::String, double, int>> values;
};

/** A number compared as a record compares it: a missing value reads as 0, and equal
    means closer than 0.001 (the range, a little wider, only lets the index find the
    candidates). */
juce::String numberCondition (const char* column, int comparison, const juce::String& operand, Parameters& parameters)
{
    const juce::String value = juce::String ("ifnull(") + column + ", 0)";
    const double wanted = operand.getDoubleValue();
    switch (comparison)
    {
    case SearchTerm::Greater:
        return value + " > " + parameters.add (wanted);
    case SearchTerm::Less:
        return value + " < " + parameters.add (wanted);
    case SearchTerm::GreaterOrEqual:
        return value + " >= " + parameters.add (wanted);
    case SearchTerm::LessOrEqual:
        return value + " <= " + parameters.add (wanted);
    case SearchTerm::Equal:
        return value + " BETWEEN " + parameters.add (wanted - 0.002) + " AND " + parameters.add (wanted + 0.002) + " AND abs(" + value + " - " + parameters.add (wanted) + ") < 0.001";
    default:
        return "0";
    }
}

/** The key's whole text equal to the value. The few distinct keys are walked through
    the key index and tested with the search bar's case rules; the rows of the keys
    that pass are then an index lookup. A missing key reads as empty. */
juce::String keyCondition (const juce::String& wanted, const juce::String& caseSensitive, Parameters& parameters)
{
    juce::String sql = "key IN (WITH RECURSIVE keys(k) AS (SELECT MIN(key) FROM midi_files UNION ALL "
                       "SELECT (SELECT MIN(key) FROM midi_files WHERE key > keys.k) FROM keys WHERE keys.k IS NOT NULL) "
                       "SELECT k FROM keys WHERE k IS NOT NULL AND search_equals(k, ";
    sql << parameters.add (wanted) << ", " << caseSensitive << "))";
    if (wanted.isEmpty())
        sql << " OR key IS NULL";
    return sql;
}

juce::String termCondition (const SearchTerm& term, const juce::String& caseSensitive, Parameters& parameters)
{
    auto contains = [&] (std::initializer_list<const char*> columns) {
        const auto part = parameters.add (term.value);
        juce::StringArray tests;
        for (auto* column : columns)
            tests.add (juce::String ("search_contains(") + column + ", " + part + ", " + caseSensitive + ")");
        return tests.joinIntoString (" OR ");
    };

    switch (term.field)
    {
    case SearchTerm::Any:
        return contains ({"file_name", "description", "key", "file_path"});
    case SearchTerm::FileName:
        return contains ({"file_name"});
    case SearchTerm::Key:
        return keyCondition (term.value, caseSensitive, parameters);
    case SearchTerm::Tempo:
        return numberCondition ("tempo", term.comparison, term.value, parameters);
    case SearchTerm::Rating:
        return numberCondition ("rating", term.comparison, term.value, parameters);
    case SearchTerm::Duration:
        return numberCondition ("duration", term.comparison, term.value, parameters);
    case SearchTerm::Description:
        return contains ({"description"});
    default: // Tags are not stored: a tag term never matches.
        return "0";
    }
}
} // namespace

std::optional<std::vector<MidiFileRecord>> SqliteDatabase::searchByTerms (const std::vector<SearchTerm>& terms, bool useOr,
                                                                          bool caseSensitive, const SearchContext& context, int limit)
{
    if (! open)
        return std::nullopt;
    if (terms.empty() || limit <= 0)
        return std::vector<MidiFileRecord>();

    Parameters parameters;
    juce::String scope;
    switch (context.type)
    {
    case SearchContext::Global:
        break;
    case SearchContext::Folder:
    {
        // Paths starting with "/a/b/" sort from "/a/b/" up to "/a/b0" ('0' follows '/'):
        // one range of the path index.
        const auto prefix = context.folderPrefix();
        scope << " AND file_path >= " << parameters.add (prefix) << " AND file_path < "
              << parameters.add (prefix.dropLastCharacters (1) + "0");
        break;
    }
    case SearchContext::Collection:
        if (context.collectionFileIds.empty())
            return std::vector<MidiFileRecord>();
        scope << " AND id IN (SELECT value FROM json_each(" << parameters.add (idListJson (context.collectionFileIds)) << "))";
        break;
    default:
        return std::vector<MidiFileRecord>();
    }

    const auto caseFlag = parameters.add (caseSensitive ? 1 : 0);
    juce::StringArray conditions;
    for (const auto& term : terms)
        conditions.add ("(" + termCondition (term, caseFlag, parameters) + ")");

    // The order of the whole-library list, so the first records kept are the same.
    const auto clauses = "WHERE (" + conditions.joinIntoString (useOr ? " OR " : " AND ") + ")" + scope + " ORDER BY file_name, id LIMIT " + parameters.add (limit);
    return readRecordList (
        clauses, [&] (sqlite3_stmt* stmt) { parameters.bindAll (stmt); }, "searchByTerms");
}
