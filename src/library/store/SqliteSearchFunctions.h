#pragma once

struct sqlite3;

/** SQL functions that test text the way the search bar does in memory, so that a
    query evaluated by SQLite finds exactly the records the in-memory test finds
    (JUCE's case folding reaches beyond ASCII, where LIKE and NOCASE stop):

    search_contains (text, part, caseSensitive): part occurs in text;
    search_equals (text, value, caseSensitive): the whole text equals value.

    A NULL text reads as empty, as a record's text does.
*/
namespace SqliteSearchFunctions
{
/** Registers both functions on the connection; false when SQLite refuses. */
bool registerOn (sqlite3* connection);
} // namespace SqliteSearchFunctions
