/*
 * Two SQLite callbacks read their arguments as UTF-8 and answer 1 or 0 through JUCE's character
 * comparisons; registerOn binds them to a single connection, so another connection needs its own
 * call.
 */
#include "SqliteSearchFunctions.h"

#include <juce_core/juce_core.h>
#include <sqlite3.h>

namespace
{
juce::CharPointer_UTF8 textArgument (sqlite3_value* value)
{
    // SQLite owns this text, and the wrapper copies nothing: don't keep it past the callback.
    const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (value));
    return juce::CharPointer_UTF8 (text != nullptr ? text : "");
}

// The same character tests as juce::String::contains and containsIgnoreCase.
void contains (sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto text = textArgument (arguments[0]);
    const auto part = textArgument (arguments[1]);
    const bool caseSensitive = sqlite3_value_int (arguments[2]) != 0;

    // An empty or NULL part matches any text. Index 0 counts as found: "Bass" in "bassline" gives
    // 0 ignoring case, -1 otherwise.
    const bool found = part.isEmpty() || (caseSensitive ? juce::CharacterFunctions::indexOf (text, part) >= 0
                                                        : juce::CharacterFunctions::indexOfIgnoreCase (text, part) >= 0);
    sqlite3_result_int (context, found ? 1 : 0);
}

// The same as juce::String's operator== and equalsIgnoreCase.
void equals (sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto text = textArgument (arguments[0]);
    const auto value = textArgument (arguments[1]);
    const bool caseSensitive = sqlite3_value_int (arguments[2]) != 0;

    // Two NULLs give 1 here, where SQL's = gives NULL.
    const bool same = caseSensitive ? text.compare (value) == 0 : text.compareIgnoreCase (value) == 0;
    sqlite3_result_int (context, same ? 1 : 0);
}
} // namespace

bool SqliteSearchFunctions::registerOn (sqlite3* connection)
{
    // Deterministic holds while results depend on the arguments alone.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // SQLite enforces the count of 3, so the callbacks index arguments unchecked. After false,
    // search_contains may still be registered.
    return sqlite3_create_function_v2 (connection, "search_contains", 3, flags, nullptr, contains, nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_create_function_v2 (connection, "search_equals", 3, flags, nullptr, equals, nullptr, nullptr, nullptr) == SQLITE_OK;
}
