#pragma once

#include "library/store/SqliteDatabase.h"

#include <optional>
#include <tuple>
#include <vector>

/** The galaxy's own statements on the library database's connections: id lists, the
    newest layout's method, the removal of stale points and the grid store. Each
    raises std::runtime_error when no connection can be had; a statement that cannot
    be prepared gives an empty result. */
namespace GalaxyDatabase
{
/** The first column of every row of a query with integer parameters, on a read connection.
    Throws std::runtime_error when the query cannot run, so that a failure never reads as "none". */
std::vector<int> readIds (SqliteDatabase& db, const char* sql, std::initializer_list<int> parameters = {});

/** One integer (0 when there is no row). */
int readInt (SqliteDatabase& db, const char* sql, std::initializer_list<int> parameters = {});

/** The method text of the newest layout's meta row; empty when there is none. */
juce::String readNewestLayoutMethod (SqliteDatabase& db);

/** Deletes the given files' points of one layout version in one transaction. */
void deleteLayoutPoints (SqliteDatabase& db, int layoutVersion, const std::vector<int>& fileIds);

/** Stores grid positions (file id, x, y) and the grid size for one layout version in one
    transaction; false when the point update could not be prepared (rolled back). */
bool storeEarthCoords (SqliteDatabase& db, int layoutVersion, const std::vector<std::tuple<int, float, float>>& cells,
                       int gridSize);

/** One file's stored vector row; none when the file has no vector. */
std::optional<SqliteDatabase::GalaxyVectorRecord> readVector (SqliteDatabase& db, int fileId);

/** The grid size stored with a layout version (0: none). */
int readEarthGridSize (SqliteDatabase& db, int layoutVersion);

/** What a file's galaxy vector is made from besides the file itself. */
struct VectorInput
{
    int id = 0;
    juce::String filePath, key, midiClassification;
    double duration = 0.0;
    int tempo = 0, noteCount = 0, trackCount = 0;
    std::optional<SqliteDatabase::MidiFingerprint> fingerprint; // none when the file has none
};

/** The inputs of the given files in one query, in the library's id order; a file that
    is no longer in the library is left out. Read through SQLite's own bounded cache
    rather than the shared file mapping, so that reading every fingerprint of a large
    library does not leave it all resident. Throws std::runtime_error when it cannot read. */
std::vector<VectorInput> readVectorInputs (SqliteDatabase& db, const std::vector<int>& fileIds);
} // namespace GalaxyDatabase
