/*
 * Queries and updates the MIDI library's SQLite tables: fingerprints and similarity search, random
 * picks and stack suggestions, genre tags, and the galaxy vectors and layout. Writes go through
 * runWrite for one statement or runWriteTransaction for batches, while reads borrow a connection
 * for the length of a block. findSuggestionsForCell builds on findSimilarWithFingerprints, which
 * narrows the library by metadata, loads fingerprints, scores them and filters the ranking. SQL
 * text and the code that binds or reads it are tied by position, so a column or placeholder moved
 * in one has to move in the other. Read failures come back as an empty result, false or a fixed
 * number, not as an exception.
 */
#include "SqliteDatabaseInternal.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace SqliteDetail;

namespace
{
// SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller's buffer may be
// freed before the statement is stepped. bindFingerprint depends on this for its local onset
// buffer.
void bindBlob (sqlite3_stmt* stmt, int index, const void* data, size_t bytes)
{
    // The data pointer of an empty vector may or may not be null, and SQLite would store NULL in
    // one case and a zero-length blob in the other. Binding NULL outright gives empty data one
    // stored form.
    if (bytes == 0)
        sqlite3_bind_null (stmt, index);
    else
        sqlite3_bind_blob (stmt, index, data, (int) bytes, SQLITE_TRANSIENT);
}

// Copies the current row to the heap, so the fingerprint outlives the next step or reset of the
// statement. The row must come from fingerprintSelect, whose first column is file_id, hence the 0.
std::unique_ptr<SqliteDatabase::MidiFingerprint> fingerprintFromRow (sqlite3_stmt* s)
{
    return std::make_unique<SqliteDatabase::MidiFingerprint> (fingerprintFromColumns (s, 0));
}

// The column order is the one fingerprintFromColumns reads by position and fingerprintUpsertSql
// writes. Change all three together.
const char* const fingerprintSelect =
    "SELECT file_id, version, melody_intervals, rhythm_onsets, chord_degrees, chord_count, articulation_score "
    "FROM midi_fingerprints WHERE file_id = ?";

// Scores two sequences by the longest run of elements they share in the same order, gaps allowed,
// as 2 * length / (size a + size b). For {2, 2, 1} and {2, 1} the shared length is 2, so the score
// is 4 / 5 = 0.8. Equal sequences give 1, and an empty one gives 0, which also avoids dividing by
// zero when both are empty.
template <typename Sequence>
float longestCommonSubsequenceScore (const Sequence& a, const Sequence& b)
{
    if (a.empty() || b.empty())
        return 0.0f;

    const size_t m = b.size();
    // Two rows replace the full table, so memory grows with b alone while time still grows with
    // the product of both sizes. The extra slot at index 0 stays 0 in both rows and stands for the
    // empty prefix.
    std::vector<int> previous (m + 1, 0), current (m + 1, 0);

    for (size_t i = 1; i <= a.size(); ++i)
    {
        // A match extends the diagonal value from the row before; otherwise the better of dropping
        // an element from a or from b is carried on. Both neighbours must be final by then, so j
        // has to run upwards.
        for (size_t j = 1; j <= m; ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max (previous[j], current[j - 1]);
        std::swap (previous, current);
    }

    // The last swap moved the finished row into previous, so the answer is read there and not from
    // current.
    return 2.0f * (float) previous[m] / (float) (a.size() + m);
}

// An equal file name is enough by itself. With different names, size and note count must be equal
// and the lengths less than 0.01 apart: 12.000 and 12.005 pass, 12.00 and 12.02 do not.
bool isClone (const MidiFileRecord& candidate, const MidiFileRecord& source)
{
    return candidate.fileName == source.fileName || (candidate.fileSize == source.fileSize && candidate.noteCount == source.noteCount && std::abs (candidate.duration - source.duration) < 0.01);
}

// Used for the log line of findSimilarWithFingerprints. Any value other than the four named cases
// is labelled as Arpeggios, in step with fingerprintScore, whose default branch also takes it.
juce::String modeName (SqliteDatabase::SimilarityMode mode)
{
    switch (mode)
    {
    case SqliteDatabase::Combined:
        return "Combined";
    case SqliteDatabase::Melody:
        return "Melody";
    case SqliteDatabase::Rhythm:
        return "Rhythm";
    case SqliteDatabase::Chords:
        return "Chords";
    default:
        return "Arpeggios";
    }
}

// Passes the whole id list as one JSON text that json_each unpacks, so the number of placeholders
// does not grow with the list. The query it is appended to must already have a WHERE condition and
// name midi_files as mf.
const char* const exclusionClause = " AND mf.id NOT IN (SELECT value FROM json_each(:excl))";

void bindExclusions (sqlite3_stmt* stmt, const std::vector<int>& ids)
{
    // The lookup returns 0 when the statement has no :excl, so callers can call this whether or
    // not they added the clause.
    const int index = sqlite3_bind_parameter_index (stmt, ":excl");
    if (index > 0)
        bindText (stmt, index, idListJson (ids));
}

// Files whose names contain one of these words sort after all the others, and the order is random
// within both groups. With a small limit such files appear only when the rest do not fill it. The
// text ends in LIMIT, so the caller must append a number.
const char* const drumNameOrder =
    " ORDER BY CASE WHEN lower(mf.file_name) LIKE '%kick%' OR lower(mf.file_name) LIKE '%snare%' "
    "OR lower(mf.file_name) LIKE '%hihat%' OR lower(mf.file_name) LIKE '%clap%' "
    "OR lower(mf.file_name) LIKE '%hat%' THEN 1 ELSE 0 END, RANDOM() LIMIT ";

void logFailure (const char* operation, const std::exception& e)
{
    logInfo (juce::String ("SqliteDatabase: ") + operation + " failed: " + e.what());
}
} // namespace

//==============================================================================
// Fingerprints

namespace SqliteDetail
{
// OR REPLACE swaps out a conflicting row as a whole instead of updating it, so any column not
// listed here would return to its default.
const char* const fingerprintUpsertSql =
    "INSERT OR REPLACE INTO midi_fingerprints (file_id, version, melody_intervals, rhythm_onsets, "
    "chord_degrees, chord_count, articulation_score) VALUES (?, ?, ?, ?, ?, ?, ?)";

// Fills the seven placeholders of fingerprintUpsertSql in order. Every one is bound on each call,
// so a statement reused for a batch carries nothing over from the previous fingerprint.
void bindFingerprint (sqlite3_stmt* stmt, const LibraryFingerprint& fp)
{
    const auto onsets = floatsToBlob (fp.rhythmOnsets);
    sqlite3_bind_int (stmt, 1, fp.fileId);
    sqlite3_bind_int (stmt, 2, fp.version);
    bindBlob (stmt, 3, fp.melodyIntervals.data(), fp.melodyIntervals.size());
    bindBlob (stmt, 4, onsets.data(), onsets.size());
    bindBlob (stmt, 5, fp.chordDegrees.data(), fp.chordDegrees.size());
    sqlite3_bind_int (stmt, 6, fp.chordCount);
    sqlite3_bind_int (stmt, 7, fp.articulationScore);
}

// The stored quality is never lowered.
const char* const galaxyVectorUpsertSql =
    "INSERT INTO galaxy_vectors (file_id, version, vector, snippet_offset, quality) "
    "VALUES (?, ?, ?, ?, ?) ON CONFLICT(file_id) DO UPDATE SET "
    "version = excluded.version, vector = excluded.vector, "
    "snippet_offset = excluded.snippet_offset, "
    "quality = MAX(COALESCE(galaxy_vectors.quality, 0), excluded.quality)";

// Binds the five placeholders of galaxyVectorUpsertSql. The vector must not be empty;
// storeGalaxyVector and storeFingerprintsAndVectors both check this before they get here.
void bindGalaxyVector (sqlite3_stmt* stmt, const SqliteDatabase::GalaxyVectorRecord& record)
{
    const auto blob = floatsToBlob (record.vector);
    sqlite3_bind_int (stmt, 1, record.fileId);
    sqlite3_bind_int (stmt, 2, record.version);
    sqlite3_bind_blob (stmt, 3, blob.data(), (int) blob.size(), SQLITE_TRANSIENT);
    sqlite3_bind_double (stmt, 4, record.snippetOffset);
    // The upsert compares this with the stored value. With 3 stored and 1 arriving, the row takes
    // the new vector, version and offset but keeps quality 3.
    sqlite3_bind_int (stmt, 5, record.quality);
}

// Reads seven neighbouring columns in fingerprintSelect's order, starting at the zero-based index
// first, so a query may put other columns in front of them. The blobs are converted here because
// SQLite's pointers last only until the statement moves on.
LibraryFingerprint fingerprintFromColumns (sqlite3_stmt* s, int first)
{
    LibraryFingerprint fp;
    fp.fileId = sqlite3_column_int (s, first);
    fp.version = sqlite3_column_int (s, first + 1);
    fp.melodyIntervals = blobToInt8 (sqlite3_column_blob (s, first + 2), sqlite3_column_bytes (s, first + 2));
    fp.rhythmOnsets = blobToFloats (sqlite3_column_blob (s, first + 3), sqlite3_column_bytes (s, first + 3));
    fp.chordDegrees = blobToInt8 (sqlite3_column_blob (s, first + 4), sqlite3_column_bytes (s, first + 4));
    // The mask keeps the low eight bits, so a stored value outside 0 to 255 wraps instead of being
    // clamped: 300 would read as 44.
    fp.chordCount = (uint8_t) (sqlite3_column_int (s, first + 5) & 0xff);
    fp.articulationScore = (uint8_t) (sqlite3_column_int (s, first + 6) & 0xff);
    return fp;
}
} // namespace SqliteDetail

// Refuses ids below 1 before touching the database. Any result of 0 or more from runWrite counts
// as success.
bool SqliteDatabase::storeFingerprint (const MidiFingerprint& fp)
{
    if (fp.fileId < 1)
        return false;

    return runWrite (
               fingerprintUpsertSql, [&] (sqlite3_stmt* stmt) { bindFingerprint (stmt, fp); }, "Failed to store fingerprint",
               RowRule::anyCount) >= 0;
}

// Takes the combined path with no vectors, so the batch is one transaction. Unlike
// storeFingerprint, it passes over entries with an id below 1 and can still return true; an empty
// list is a success too.
bool SqliteDatabase::storeFingerprints (const std::vector<MidiFingerprint>& fingerprints)
{
    return storeFingerprintsAndVectors (fingerprints, {});
}

// Null stands for no stored row, a statement that could not be prepared, and an exception alike;
// only the last is logged here.
std::unique_ptr<SqliteDatabase::MidiFingerprint> SqliteDatabase::getFingerprint (int32_t fileId)
{
    try
    {
        // The statement is declared after the reader and so is destroyed before it. Keep that
        // order, since a prepared statement belongs to its connection.
        auto reader = borrowRead();
        Statement stmt (reader, fingerprintSelect);
        if (! stmt)
            return {};
        sqlite3_bind_int (stmt, 1, fileId);
        if (sqlite3_step (stmt) == SQLITE_ROW)
            return fingerprintFromRow (stmt);
    }
    catch (const std::exception& e)
    {
        logFailure ("getFingerprint", e);
    }
    return {};
}

float SqliteDatabase::compareMelodyIntervals (const std::vector<int8_t>& a, const std::vector<int8_t>& b)
{
    return longestCommonSubsequenceScore (a, b);
}

float SqliteDatabase::compareChordDegrees (const std::vector<int8_t>& a, const std::vector<int8_t>& b)
{
    return longestCommonSubsequenceScore (a, b);
}

// Correlates the onsets position by position over the shorter length, then scales by how much of
// the longer list was covered. {0, 1, 2} against {0, 2, 4} has covariance 4 and squares 2 and 8,
// so r = 4 / sqrt(16) = 1 and the score is 1: a constant offset or stretch does not count against
// a match.
float SqliteDatabase::compareRhythmOnsets (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || b.empty())
        return 0.0f;

    const size_t k = std::min (a.size(), b.size());
    const size_t K = std::max (a.size(), b.size());

    float meanA = 0.0f, meanB = 0.0f;
    for (size_t i = 0; i < k; ++i)
    {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= (float) k;
    meanB /= (float) k;

    float covariance = 0.0f, squaresA = 0.0f, squaresB = 0.0f;
    for (size_t i = 0; i < k; ++i)
    {
        const float da = a[i] - meanA, db = b[i] - meanB;
        covariance += da * db;
        squaresA += da * da;
        squaresB += db * db;
    }

    // A part with no spread has no defined correlation, and dividing would give infinity or NaN.
    // This also catches lists of one element, whose only deviation from the mean is 0.
    if (squaresA < 1e-6f || squaresB < 1e-6f)
        return 0.0f;

    const float r = covariance / std::sqrt (squaresA * squaresB);
    // Maps r from -1..1 to 0..1 and then applies the length ratio. Perfect correlation over 8 of
    // 16 onsets gives 1 * 8 / 16 = 0.5, and so does r = 0 between lists of equal length, so 0.5 is
    // not by itself a sign of likeness.
    const float score = (r + 1.0f) * 0.5f * ((float) k / (float) K);
    // Float rounding can push r slightly past 1 or -1, so the result is clamped to the range the
    // weighting expects.
    return juce::jlimit (0.0f, 1.0f, score);
}

namespace
{
void logSkippedClone (const MidiFileRecord& candidate)
{
    juce::Logger::writeToLog ("[Similarity] skipped clone: " + candidate.fileName + " id=" + juce::String (candidate.id));
}

/** Without a source fingerprint: the nearest candidates by metadata, clones left out. */
std::vector<MidiFileRecord> nearestNonClones (std::vector<MidiFileRecord>& candidates, const MidiFileRecord* source, int limit)
{
    // Keeps the order it is given, so the candidates must arrive nearest first. Accepted records
    // are moved out, which leaves the caller's list unfit for further use. A null source turns the
    // clone check off, and skipped clones do not count towards the limit.
    std::vector<MidiFileRecord> result;
    for (auto& candidate : candidates)
    {
        if ((int) result.size() >= limit)
            break;
        if (source != nullptr && isClone (candidate, *source))
        {
            logSkippedClone (candidate);
            continue;
        }
        result.push_back (std::move (candidate));
    }
    return result;
}

/** The weighted fingerprint similarity of a candidate to the source. Combined mode
    leaves chords out when either side has fewer than four. */
float fingerprintScore (const SqliteDatabase::MidiFingerprint& source, const SqliteDatabase::MidiFingerprint& fp,
                        SqliteDatabase::SimilarityMode mode)
{
    // The weights add up to 1 in every mode. As each part lies between 0 and 1, so does the total,
    // and the cut-offs in bestScored rely on that range.
    float melodyWeight = 0.4f, rhythmWeight = 0.3f, chordWeight = 0.3f;
    switch (mode)
    {
    case SqliteDatabase::Combined:
        break;
    case SqliteDatabase::Melody:
        melodyWeight = 1.0f;
        rhythmWeight = 0.0f;
        chordWeight = 0.0f;
        break;
    case SqliteDatabase::Rhythm:
        melodyWeight = 0.0f;
        rhythmWeight = 1.0f;
        chordWeight = 0.0f;
        break;
    // Chords and Arpeggios both score by chord degrees alone. What tells them apart is the
    // classification filter in bestScored.
    default:
        melodyWeight = 0.0f;
        rhythmWeight = 0.0f;
        chordWeight = 1.0f;
        break;
    }

    const float melody = SqliteDatabase::compareMelodyIntervals (source.melodyIntervals, fp.melodyIntervals);
    const float rhythm = SqliteDatabase::compareRhythmOnsets (source.rhythmOnsets, fp.rhythmOnsets);
    // With fewer than four chords on either side the chord part stays 0. In the chord-only modes
    // the whole score is then 0, and bestScored drops the candidate.
    const bool enoughChords = source.chordCount >= 4 && fp.chordCount >= 4;
    float chord = 0.0f;
    if (enoughChords && chordWeight > 0.0f)
        chord = SqliteDatabase::compareChordDegrees (source.chordDegrees, fp.chordDegrees);

    // The chord share moves to the other two parts so that a file is not marked down for having
    // few chords. Melody 0.8 and rhythm 0.5 give 0.48 + 0.20 = 0.68 here; with enough chords and a
    // chord score of 0.6 they give 0.32 + 0.15 + 0.18 = 0.65.
    if (mode == SqliteDatabase::Combined && ! enoughChords)
    {
        melodyWeight = 0.6f;
        rhythmWeight = 0.4f;
        chordWeight = 0.0f;
    }
    return chordWeight * chord + melodyWeight * melody + rhythmWeight * rhythm;
}

/** The best-scoring candidates, clones and files outside the mode's type left out. */
std::vector<MidiFileRecord> bestScored (std::vector<MidiFileRecord>& candidates, const std::vector<float>& scores,
                                        const MidiFileRecord* source, SqliteDatabase::SimilarityMode mode, int limit)
{
    // Sorts indexes instead of records, so scores[i] keeps belonging to candidates[i]. Both lists
    // must have the same length.
    std::vector<size_t> order (candidates.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The stable sort leaves equal scores in their incoming order, so ties go to the candidate
    // that is nearer by metadata.
    std::stable_sort (order.begin(), order.end(), [&scores] (size_t a, size_t b) { return scores[a] > scores[b]; });

    std::vector<MidiFileRecord> result;
    for (const auto index : order)
    {
        if ((int) result.size() >= limit)
            break;
        const float score = scores[index];
        if (score <= 0.0f)
            continue;

        auto& candidate = candidates[index];
        // Stricter than nearestNonClones: a file that merely shares the source's name stays in
        // unless its content scores 0.98 or more as well.
        if (source != nullptr && score >= 0.98f && isClone (candidate, *source))
        {
            logSkippedClone (candidate);
            continue;
        }
        // The type filters run inside the loop, before a record counts towards the limit, so
        // rejected files make room for lower-scoring ones of the right type. They look for a
        // substring, so any entry of a longer classification list will do.
        if (mode == SqliteDatabase::Arpeggios && ! candidate.midiClassification.contains ("arpeggios"))
            continue;
        if (mode == SqliteDatabase::Chords && ! candidate.midiClassification.contains ("chord") && ! candidate.midiClassification.contains ("pad"))
            continue;

        candidate.similarityScore = score;
        result.push_back (candidate);
    }
    return result;
}
} // namespace

// Works in two stages: SQL picks candidates by cheap metadata, then their fingerprints are
// compared in memory. Without a usable source fingerprint the metadata order is the answer, the
// mode plays no part and no similarity score is set. An unknown file, a limit of 0 or less, and an
// exception all give an empty list.
std::vector<MidiFileRecord> SqliteDatabase::findSimilarWithFingerprints (int32_t fileId, int limit, SimilarityMode mode)
{
    std::vector<MidiFileRecord> result;
    if (limit <= 0)
        return result;

    try
    {
        const auto source = getFileById (fileId);
        if (source == nullptr)
            return result;

        // Up to 1500 other files, nearest first by tempo, note count, length and key.
        std::vector<MidiFileRecord> candidates;
        {
            // The inner block lets this reader go before getFingerprint borrows one of its own, so
            // the two are not held at the same time.
            auto reader = borrowRead();
            // Distance adds up scaled differences. A candidate 14 apart in tempo, 500 in notes and
            // 8 in duration, in another key, gets 0.1 + 0.1 + 0.25 + 0.5 = 0.95. A different key
            // thus weighs as much as 70 in tempo. A NULL key compares as not equal and takes the
            // 0.5.
            Statement stmt (reader, "SELECT " + recordColumns() + ", "
                                                                  "(ABS(COALESCE(tempo, 0) - ?1) / 140.0 + ABS(COALESCE(note_count, 0) - ?2) / 5000.0 "
                                                                  "+ ABS(COALESCE(duration, 0) - ?3) / 32.0 "
                                                                  "+ CASE WHEN key = ?4 THEN 0.0 ELSE 0.5 END) AS distance "
                                                                  "FROM midi_files WHERE id != ?5 ORDER BY distance LIMIT 1500");
            if (! stmt)
                return result;
            sqlite3_bind_int (stmt, 1, source->tempo);
            sqlite3_bind_int (stmt, 2, source->noteCount);
            sqlite3_bind_double (stmt, 3, source->duration);
            bindText (stmt, 4, source->key);
            sqlite3_bind_int (stmt, 5, fileId);
            candidates = readRecords (stmt);
        }

        if (candidates.empty())
            return result;

        // If the source row has disappeared since the first lookup, this is null, and the
        // functions that receive it skip their clone checks.
        const auto sourceRecord = getFileById (fileId);
        const auto sourceFp = getFingerprint (fileId);

        // A fingerprint that has neither melody nor rhythm is treated like a missing one, even if
        // it holds chord degrees.
        if (sourceFp == nullptr || (sourceFp->melodyIntervals.empty() && sourceFp->rhythmOnsets.empty()))
        {
            juce::Logger::writeToLog ("[Similarity] No source fingerprint - metadata only");
            return nearestNonClones (candidates, sourceRecord.get(), limit);
        }

        std::vector<float> scores;
        scores.reserve (candidates.size());
        {
            // One statement for all candidate fingerprints, rebound per candidate.
            auto reader = borrowRead();
            Statement stmt (reader, fingerprintSelect);
            for (const auto& candidate : candidates)
            {
                float score = 0.0f;
                if (stmt)
                {
                    // SQLite refuses new bindings on a statement that has returned a row until it
                    // is reset, so the reset has to come before the bind.
                    sqlite3_reset (stmt);
                    sqlite3_bind_int (stmt, 1, candidate.id);
                    if (sqlite3_step (stmt) == SQLITE_ROW)
                        score = fingerprintScore (*sourceFp, *fingerprintFromRow (stmt), mode);
                }
                // One score is added per candidate even when its fingerprint is missing, which
                // keeps both lists aligned. The 0 makes bestScored leave that file out.
                scores.push_back (score);
            }
        }

        result = bestScored (candidates, scores, sourceRecord.get(), mode, limit);

        juce::String line = "[Similarity] " + modeName (mode) + " | " + juce::String ((int) result.size()) + " results |";
        for (size_t i = 0; i < result.size() && i < 5; ++i)
            line << " #" << (int) (i + 1) << " " << result[i].fileName << "(" << juce::String (result[i].similarityScore, 2) << ")";
        juce::Logger::writeToLog (line);
    }
    catch (const std::exception& e)
    {
        logFailure ("findSimilarWithFingerprints", e);
        return {};
    }

    return result;
}

//==============================================================================
// Random sets and stack suggestions

juce::String SqliteDatabase::getRandomKeyWeighted()
{
    try
    {
        auto reader = borrowRead();
        // Draws a random file, not a random key, so common keys come up more often: if 30 of 100
        // files with a key share one, it is picked about 30 percent of the time. Files with a NULL
        // key drop out too, because comparing NULL with '' is not true.
        Statement stmt (reader, "SELECT key FROM midi_files WHERE key != '' ORDER BY RANDOM() LIMIT 1");
        if (stmt && sqlite3_step (stmt) == SQLITE_ROW)
            return columnText (stmt, 0);
    }
    catch (const std::exception& e)
    {
        logFailure ("getRandomKeyWeighted", e);
    }
    return {};
}

// Tries three queries from strict to loose: a file with a key that is not marked as drums, any
// file with a key, then any file at all. Returns 0 when none of them yields an id or an exception
// occurs.
int SqliteDatabase::getRandomStackSeedId()
{
    // The IS NULL tests matter: NOT LIKE on a NULL classification is not true, and a file without
    // a watched folder gets a NULL is_drum from the left join. Without them such files would be
    // missing from the first query.
    static const char* const queries[] = {
        "SELECT mf.id FROM midi_files mf LEFT JOIN watched_folders wf ON mf.watched_folder_id = wf.id "
        "WHERE mf.key != '' AND (mf.midi_classification NOT LIKE '%drums%' OR mf.midi_classification IS NULL) "
        "AND (wf.is_drum = 0 OR wf.is_drum IS NULL) ORDER BY RANDOM() LIMIT 1",
        "SELECT id FROM midi_files WHERE key != '' ORDER BY RANDOM() LIMIT 1",
        "SELECT id FROM midi_files ORDER BY RANDOM() LIMIT 1",
    };

    try
    {
        auto reader = borrowRead();
        for (const auto* sql : queries)
        {
            // A query that cannot be prepared is treated like one without rows, and the next,
            // looser one is tried.
            Statement stmt (reader, sql);
            if (stmt && sqlite3_step (stmt) == SQLITE_ROW)
                if (const int id = sqlite3_column_int (stmt, 0); id != 0)
                    return id;
        }
    }
    catch (const std::exception& e)
    {
        logFailure ("getRandomStackSeedId", e);
    }
    return 0;
}

// Fills the set from folders marked as drums first and tops it up with files classified as drums.
// May return fewer than count. If the second query throws, the files found by the first are still
// returned.
std::vector<MidiFileRecord> SqliteDatabase::getRandomDrums (int count, const std::vector<int>& excludeIds)
{
    std::vector<MidiFileRecord> result;
    if (count <= 0)
        return result;

    try
    {
        auto reader = borrowRead();
        {
            juce::String sql = "SELECT " + recordColumns ("mf.") + " FROM midi_files mf LEFT JOIN watched_folders wf "
                                                                   "ON mf.watched_folder_id = wf.id WHERE wf.is_drum = 1";
            if (! excludeIds.empty())
                sql << exclusionClause;
            sql << drumNameOrder << count;
            Statement stmt (reader, sql);
            if (stmt)
            {
                bindExclusions (stmt, excludeIds);
                result = readRecords (stmt);
            }
        }

        // With count 8 and 5 files from drum folders, the second query is asked for 3. If the
        // first query could not be prepared, it is asked for all 8.
        const int remaining = count - (int) result.size();
        if (remaining > 0)
        {
            // A file in a drum folder can also be classified as drums, so the ones already chosen
            // join the exclusions; otherwise the set could hold the same file twice.
            auto excluded = excludeIds;
            for (const auto& r : result)
                excluded.push_back (r.id);

            juce::String sql = "SELECT " + recordColumns ("mf.") + " FROM midi_files mf WHERE mf.midi_classification LIKE '%drums%'";
            if (! excluded.empty())
                sql << exclusionClause;
            sql << drumNameOrder << remaining;
            Statement stmt (reader, sql);
            if (stmt)
            {
                bindExclusions (stmt, excluded);
                for (auto& r : readRecords (stmt))
                    result.push_back (std::move (r));
            }
        }
    }
    catch (const std::exception& e)
    {
        logFailure ("getRandomDrums", e);
    }
    return result;
}

// Picks at random among files whose key starts with either given key and whose classification is,
// or begins with, the given one. For "bass", both "bass" and "bass;lead" match, while "lead;bass"
// does not.
std::vector<MidiFileRecord> SqliteDatabase::getFilesByKeyAndClassification (const juce::String& key,
                                                                            const juce::String& alternateKey,
                                                                            const juce::String& classification,
                                                                            int limit,
                                                                            const std::vector<int>& excludeIds)
{
    try
    {
        const juce::String esc = likeEscapeClause;
        juce::String sql = "SELECT " + recordColumns ("mf.") + " FROM midi_files mf LEFT JOIN watched_folders wf "
                                                               "ON mf.watched_folder_id = wf.id WHERE ";
        // An empty alternate key must not reach the query: its pattern would be a bare %, which
        // matches every key that is not NULL. An empty main key does just that and so leaves the
        // key open.
        if (alternateKey.isEmpty())
            sql << "mf.key LIKE ? || '%'" << esc;
        else
            sql << "(mf.key LIKE ? || '%'" << esc << " OR mf.key LIKE ? || '%'" << esc << ")";

        sql << " AND (mf.midi_classification = ? OR mf.midi_classification LIKE ? || ';%'" << esc << ")";

        // For any type but drums, files that list drums anywhere or lie in a drum folder are kept
        // out. When drums are asked for, the folder mark plays no part.
        if (classification != "drums")
            sql << " AND mf.midi_classification NOT LIKE '%drums%' AND (wf.is_drum = 0 OR wf.is_drum IS NULL)";

        if (! excludeIds.empty())
            sql << exclusionClause;
        // SQLite reads a negative LIMIT as no limit, so a negative value is raised to 0 and
        // returns nothing.
        sql << " ORDER BY RANDOM() LIMIT " << juce::jmax (0, limit);

        auto reader = borrowRead();
        Statement stmt (reader, sql);
        if (! stmt)
            return {};

        // The placeholders are numbered from left to right and :excl stands last, so it shifts
        // none of them. With an alternate key the numbers are key 1, alternate 2, classification
        // 3, its pattern 4 and exclusions 5.
        int i = 1;
        bindText (stmt, i++, escapeLike (key));
        if (alternateKey.isNotEmpty())
            bindText (stmt, i++, escapeLike (alternateKey));
        bindText (stmt, i++, classification);
        // The classification is bound twice in different forms: as it is for the equality test,
        // and escaped for LIKE, where % and _ would otherwise act as wildcards.
        bindText (stmt, i++, escapeLike (classification));
        bindExclusions (stmt, excludeIds);
        return readRecords (stmt);
    }
    catch (const std::exception& e)
    {
        logFailure ("getFilesByKeyAndClassification", e);
    }
    return {};
}

// Returns up to 50 files of one type for a cell. With an anchor file they are ranked by
// fingerprint similarity to it; without one, by closeness in tempo and key. An exception gives an
// empty list.
std::vector<MidiFileRecord> SqliteDatabase::findSuggestionsForCell (const juce::String& classification,
                                                                    int tempo,
                                                                    const juce::String& key,
                                                                    int anchorFileId,
                                                                    int,
                                                                    const std::vector<int>& excludeIds)
{
    std::vector<MidiFileRecord> result;
    try
    {
        if (anchorFileId > 0)
        {
            const bool drums = classification == "drums";
            // Asks for 500 although 50 are kept, because type and exclusions are checked only
            // afterwards and can remove many. The best-first order survives the filtering, and the
            // anchor itself is never among the results.
            for (auto& record : findSimilarWithFingerprints (anchorFileId, 500, Combined))
            {
                if (result.size() >= 50)
                    break;
                const auto& type = record.midiClassification;
                if (drums)
                {
                    // Drums must match the whole text here, so a list such as "drums;percussion"
                    // is not taken. Other types may be followed by further entries as long as none
                    // of these contains drums.
                    if (type != "drums")
                        continue;
                }
                else
                {
                    if (! (type == classification || type.startsWith (classification + ";")))
                        continue;
                    if (type.contains ("drums"))
                        continue;
                }
                if (std::find (excludeIds.begin(), excludeIds.end(), record.id) != excludeIds.end())
                    continue;
                result.push_back (std::move (record));
            }
            // The anchor path ends here even when nothing was left; the tempo and key query is not
            // tried as a second attempt.
            return result;
        }

        juce::String sql = "SELECT " + recordColumns ("mf.") + " FROM midi_files mf LEFT JOIN watched_folders wf "
                                                               "ON mf.watched_folder_id = wf.id WHERE ";
        const bool drums = classification == "drums";
        if (drums)
            sql << "mf.midi_classification = ?";
        else
            sql << "(mf.midi_classification = ? OR mf.midi_classification LIKE ?" << likeEscapeClause
                << ") AND mf.midi_classification NOT LIKE '%drums%' AND (wf.is_drum = 0 OR wf.is_drum IS NULL)";
        if (! excludeIds.empty())
            sql << exclusionClause;
        // A lower sum ranks first. For tempo 120, a file at 134 in the same key gets 0.1 and one
        // at 120 in another key gets 0.5, so the key outweighs any tempo gap below 70.
        sql << " ORDER BY (ABS(mf.tempo - ?) / 140.0 + CASE WHEN mf.key = ? THEN 0.0 ELSE 0.5 END) LIMIT ?";

        auto reader = borrowRead();
        Statement stmt (reader, sql);
        if (! stmt)
            return result;

        // For a type other than drums with exclusions, the numbers are classification 1, pattern
        // 2, :excl 3, tempo 4, key 5 and limit 6. For drums without exclusions they are
        // classification 1, tempo 2, key 3 and limit 4.
        int i = 1;
        bindText (stmt, i++, classification);
        if (! drums)
            bindText (stmt, i++, escapeLike (classification) + ";%");
        // The exclusion list comes first in the text, so it holds the next number; bound by name below.
        if (! excludeIds.empty())
            ++i;
        sqlite3_bind_int (stmt, i++, tempo);
        bindText (stmt, i++, key);
        sqlite3_bind_int (stmt, i++, 50);
        bindExclusions (stmt, excludeIds);
        result = readRecords (stmt);
    }
    catch (const std::exception& e)
    {
        logFailure ("findSuggestionsForCell", e);
        result.clear();
    }
    return result;
}

//==============================================================================
// Genre tags

namespace
{
// Wraps the stored list in semicolons so that only whole entries match: "Rock;Jazz" becomes
// ";Rock;Jazz;" and contains ";Jazz;", while "Acid Jazz" does not. LIKE ignores ASCII case. The
// bound name must be escaped with a backslash, as the ESCAPE clause states. A NULL genre never
// matches.
const char* const genreMembership = "';' || genre || ';' LIKE '%;' || ? || ';%' ESCAPE '\\'";
}

// Replaces the whole semicolon list of the file and its source, not a single tag; use
// changeGenreTags to alter one entry across files.
bool SqliteDatabase::updateGenre (int32_t fileId, const juce::String& genre, const juce::String& genreSource)
{
    if (! open || fileId < 0)
        return false;

    return runWrite (
               "UPDATE midi_files SET genre = ?, genre_source = ? WHERE id = ?", [&] (sqlite3_stmt* stmt) {
                   bindText (stmt, 1, genre);
                   bindText (stmt, 2, genreSource);
                   sqlite3_bind_int (stmt, 3, fileId);
               },
               "Failed to update genre", RowRule::anyCount) >= 0;
}

// Gives every file in the batch the same source. Returns the number of files updated, 0 for a
// closed database or an empty list, and -1 when the transaction fails.
int SqliteDatabase::updateGenreBatch (const std::vector<std::pair<int, juce::String>>& updates, const juce::String& genreSource)
{
    if (! open || updates.empty())
        return 0;

    int changed = 0;
    const bool ok = runWriteTransaction ("Failed to update genres", [&] (sqlite3* writer) {
        // Starting from 0 inside the callback ties the count to this run of it, so a repeated run
        // could not add to an earlier total.
        changed = 0;
        Statement stmt (writer, "UPDATE midi_files SET genre = ?, genre_source = ? WHERE id = ?");
        if (! stmt)
            return false;

        for (const auto& [id, genre] : updates)
        {
            bindText (stmt, 1, genre);
            bindText (stmt, 2, genreSource);
            sqlite3_bind_int (stmt, 3, id);
            // A step the library refuses (read-only, full) fails the whole batch.
            if (sqlite3_step (stmt) != SQLITE_DONE)
                return false;
            // SQLite counts a matched row as changed even if it already held the same values, so
            // this counts the ids that exist, and unknown ids add nothing.
            if (sqlite3_changes (writer) > 0)
                ++changed;
            sqlite3_reset (stmt);
        }
        return true;
    });

    return ok ? changed : -1;
}

// Returns 0 for a closed database, a missing connection or a failed query as well, so 0 does not
// prove that the genre has no files.
int SqliteDatabase::getFileCountForGenre (const juce::String& genre)
{
    if (! open)
        return 0;

    const juce::ScopedReadLock lock (databaseLock);
    auto reader = pool->getReadConnection (1000);
    if (! reader)
        return 0;
    Statement stmt (reader, juce::String ("SELECT COUNT(*) FROM midi_files WHERE ") + genreMembership);
    if (! stmt)
        return 0;
    bindText (stmt, 1, escapeLike (genre));
    return sqlite3_step (stmt) == SQLITE_ROW ? sqlite3_column_int (stmt, 0) : 0;
}

// Applies one change to a semicolon list: an empty new name removes the entry, any other replaces
// it. Renaming Jazz to Ambient in "Rock; jazz;;Pop" gives "Ambient;Pop;Rock", as the comparison
// ignores case and outer spaces, blanks are dropped and the rest is sorted.
juce::String changedGenreList (const juce::String& list, const GenreTagChange& change)
{
    juce::StringArray items;
    items.addTokens (list, ";", "");
    // Runs from the end so that a removal does not shift the entries still to be visited.
    for (int i = items.size(); --i >= 0;)
        if (items[i].trim().equalsIgnoreCase (change.from))
        {
            if (change.to.isEmpty())
                items.remove (i);
            else
                items.set (i, change.to);
        }
    for (int i = items.size(); --i >= 0;)
        if (items[i].trim().isEmpty())
            items.remove (i);
    // Sorted only after a rename; a removal leaves the remaining entries in their order. The
    // second sort settles the order without regard to case, and because it is stable, the natural
    // sort still decides between names that differ only in case.
    if (change.to.isNotEmpty())
    {
        items.sortNatural();
        std::stable_sort (items.begin(), items.end(), [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
    }
    return items.joinIntoString (";");
}

bool SqliteDatabase::renameGenreTag (const juce::String& oldName, const juce::String& newName)
{
    // changeGenreTags reads an empty new name as a removal, so a rename to nothing is refused here
    // instead of deleting the tag.
    if (newName.isEmpty())
        return false;
    return changeGenreTags ({{oldName, newName}});
}

// Applies the changes in order within one transaction, and each sees the result of those before
// it. With A to B followed by B to C, files tagged A end up with C. Returns false if the database
// is closed or any step fails.
bool SqliteDatabase::changeGenreTags (const std::vector<GenreTagChange>& changes)
{
    if (! open)
        return false;

    // A rename left half done would show the files under a genre that no longer exists.
    return runWriteTransaction ("Failed to change genre tags", [&] (sqlite3* writer) {
        for (const auto& change : changes)
        {
            // An empty name would match files with an empty genre, since wrapping '' in semicolons
            // gives ";;", which is also what the pattern looks for.
            if (change.from.isEmpty())
                continue;

            // The new lists are gathered first and the select is closed before any update, because
            // changing rows of a table while a query walks through it can affect which rows that
            // query still visits.
            std::vector<std::pair<int, juce::String>> rows;
            {
                Statement select (writer, juce::String ("SELECT id, genre FROM midi_files WHERE ") + genreMembership);
                if (! select)
                    return false;
                bindText (select, 1, escapeLike (change.from));
                int step = SQLITE_ROW;
                while ((step = sqlite3_step (select)) == SQLITE_ROW)
                    rows.emplace_back (sqlite3_column_int (select, 0), changedGenreList (columnText (select, 1), change));
                // The loop also ends on an error, not only after the last row. Going on from there
                // would change just part of the files.
                if (step != SQLITE_DONE)
                    return false;
            }

            // A file whose last genre goes is tagged automatically again.
            Statement update (writer, change.to.isEmpty() ? "UPDATE midi_files SET genre = ?, genre_source = CASE WHEN ? = '' THEN 'auto' ELSE genre_source END WHERE id = ?"
                                                          : "UPDATE midi_files SET genre = ? WHERE id = ?");
            if (! update)
                return false;
            for (const auto& [id, list] : rows)
            {
                sqlite3_reset (update);
                int i = 1;
                bindText (update, i++, list);
                // The removal statement has one more placeholder, for the test on an empty list:
                // list 1, list 2, id 3. In the rename statement the id is number 2, which is why i
                // is counted along.
                if (change.to.isEmpty())
                    bindText (update, i++, list);
                sqlite3_bind_int (update, i, id);
                if (sqlite3_step (update) != SQLITE_DONE)
                    return false;
            }
        }
        return true;
    });
}

// Counts the genre's files per full parent path and returns the largest folders first. An empty
// genre is refused because it would match untagged files.
std::vector<std::pair<juce::String, int>> SqliteDatabase::getGenreFolderBreakdown (const juce::String& genre, int limit)
{
    std::vector<std::pair<juce::String, int>> result;
    if (! open || genre.isEmpty())
        return result;

    std::map<juce::String, int> counts;
    {
        // The lock and the connection are held only while rows are read; the sorting below needs
        // neither.
        const juce::ScopedReadLock lock (databaseLock);
        auto reader = pool->getReadConnection (1000);
        if (! reader)
            return result;
        Statement stmt (reader, juce::String ("SELECT file_path FROM midi_files WHERE ") + genreMembership);
        if (! stmt)
            return result;
        bindText (stmt, 1, escapeLike (genre));
        while (sqlite3_step (stmt) == SQLITE_ROW)
        {
            const auto path = columnText (stmt, 0);
            // "/lib/Jazz/a.mid" counts for "/lib/Jazz". A path without a slash is returned whole
            // by JUCE and so forms an entry of its own.
            ++counts[path.upToLastOccurrenceOf ("/", false, false)];
        }
    }

    result.assign (counts.begin(), counts.end());
    // The map delivers the folders in path order, and the stable sort keeps that order among
    // folders with equal counts, so results do not vary between calls.
    std::stable_sort (result.begin(), result.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
    if ((int) result.size() > juce::jmax (0, limit))
        result.resize ((size_t) juce::jmax (0, limit));
    return result;
}

// Calls back once per file, so a folder with 20 files is named 20 times. The callback runs while
// the read lock and a connection are held; a slow one delays whoever waits to take the lock for
// writing. A standard exception, including one from the callback, ends the run silently, and names
// already passed on stay passed on.
void SqliteDatabase::streamParentFolderNames (const std::function<void (const juce::String&)>& callback)
{
    if (! open || ! callback)
        return;

    const juce::ScopedReadLock lock (databaseLock);
    try
    {
        auto reader = pool->getReadConnection (1000);
        if (! reader)
            return;
        Statement stmt (reader, "SELECT file_path FROM midi_files");
        if (! stmt)
            return;
        while (sqlite3_step (stmt) == SQLITE_ROW)
        {
            if (sqlite3_column_type (stmt, 0) == SQLITE_NULL)
                continue;
            // "/lib/Drums/loop.mid" is cut to "/lib/Drums" and then to "Drums". A file directly
            // under the root leaves an empty name, which is skipped.
            const auto parent = columnText (stmt, 0).upToLastOccurrenceOf ("/", false, false);
            const auto name = parent.fromLastOccurrenceOf ("/", false, false);
            if (name.isNotEmpty())
                callback (name);
        }
    }
    catch (const std::exception&)
    {
    }
}

//==============================================================================
// Galaxy storage

bool SqliteDatabase::storeGalaxyVector (const GalaxyVectorRecord& record)
{
    // bindGalaxyVector needs a non-empty vector, so such a record is refused here together with
    // ids below 1.
    if (record.fileId < 1 || record.vector.empty())
        return false;

    return runWrite (
               galaxyVectorUpsertSql, [&] (sqlite3_stmt* stmt) { bindGalaxyVector (stmt, record); },
               "Failed to store galaxy vector", RowRule::anyCount) >= 0;
}

// Stores both kinds of rows in one transaction, so a file's fingerprint and vector are kept or
// lost together. Entries with an id below 1 or an empty vector are passed over without failing the
// batch, so true does not mean that every entry was written.
bool SqliteDatabase::storeFingerprintsAndVectors (const std::vector<MidiFingerprint>& fingerprints,
                                                  const std::vector<GalaxyVectorRecord>& vectors)
{
    if (vectors.empty() && fingerprints.empty())
        return true;

    return runWriteTransaction ("Failed to store fingerprints", [&] (sqlite3* writer) {
        Statement vector (writer, galaxyVectorUpsertSql);
        Statement fingerprint (writer, fingerprintUpsertSql);
        // Both statements are prepared before any row is written, even if one list is empty, so a
        // problem with either table stops the batch at the start.
        if (! vector || ! fingerprint)
            return false;

        for (const auto& fp : fingerprints)
        {
            if (fp.fileId < 1)
                continue;
            bindFingerprint (fingerprint, fp);
            if (! stepAndReset (fingerprint))
                return false;
        }
        for (const auto& row : vectors)
        {
            if (row.fileId < 1 || row.vector.empty())
                continue;
            bindGalaxyVector (vector, row);
            if (! stepAndReset (vector))
                return false;
        }
        return true;
    });
}

// Returns id and vector pairs in id order. Rows whose quality is NULL fail the comparison and are
// left out, as are those whose blob yields no values. After an exception the list is cleared, so a
// caller does not take a partial set for the whole.
std::vector<std::pair<int, std::vector<float>>> SqliteDatabase::getAllGalaxyVectors (int minQuality)
{
    std::vector<std::pair<int, std::vector<float>>> result;
    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, "SELECT file_id, vector FROM galaxy_vectors WHERE quality >= ? ORDER BY file_id");
        if (! stmt)
            return result;
        sqlite3_bind_int (stmt, 1, minQuality);
        while (sqlite3_step (stmt) == SQLITE_ROW)
        {
            auto values = blobToFloats (sqlite3_column_blob (stmt, 1), sqlite3_column_bytes (stmt, 1));
            if (! values.empty())
                result.emplace_back (sqlite3_column_int (stmt, 0), std::move (values));
        }
    }
    catch (const std::exception& e)
    {
        logFailure ("getAllGalaxyVectors", e);
        result.clear();
    }
    return result;
}

// Writes a set of layout points in one transaction; each point brings its own layout version. An
// empty set succeeds without opening one.
bool SqliteDatabase::storeGalaxyLayoutBatch (const std::vector<GalaxyLayoutPoint>& points)
{
    if (points.empty())
        return true;

    return runWriteTransaction ("Failed to store galaxy layout", [&] (sqlite3* writer) {
        // A row removed while the layout was computed (a file gone, or moved and stored
        // anew by a scan) has no place to keep: it is left out, not the whole batch.
        Statement stmt (writer, "INSERT OR REPLACE INTO galaxy_layout (file_id, layout_version, x, y) "
                                "SELECT ?1, ?2, ?3, ?4 WHERE EXISTS (SELECT 1 FROM midi_files WHERE id = ?1)");
        // The file id is bound once although the text uses ?1 twice. The other columns of a
        // replaced row, earth_x and earth_y among them, are not in the insert list and return to
        // their defaults.
        if (! stmt)
            return false;

        for (const auto& point : points)
        {
            sqlite3_bind_int (stmt, 1, point.fileId);
            sqlite3_bind_int (stmt, 2, point.layoutVersion);
            sqlite3_bind_double (stmt, 3, point.x);
            sqlite3_bind_double (stmt, 4, point.y);
            // A point left out by the EXISTS test selects no row to insert, and the step still
            // ends with SQLITE_DONE, so only real errors reach this branch.
            if (sqlite3_step (stmt) != SQLITE_DONE)
            {
                logDebug ("[Galaxy] storeGalaxyLayoutBatch: insert failed for file " + juce::String (point.fileId) + ": " + errorText (writer));
                return false;
            }
            sqlite3_reset (stmt);
        }
        return true;
    });
}

// Collects the rows of forEachGalaxyLayoutRow. That function may fail after it has already
// delivered some, so the list is emptied on false.
std::vector<SqliteDatabase::GalaxyLayoutPoint> SqliteDatabase::getGalaxyLayoutWithMetadata()
{
    std::vector<GalaxyLayoutPoint> points;
    if (! forEachGalaxyLayoutRow ([&points] (const GalaxyLayoutPoint& point) { points.push_back (point); }))
        points.clear();
    return points;
}

// Counts the newest layout version only. An empty table has a NULL maximum that equals nothing,
// which gives 0, while -1 means the count could not be read.
int SqliteDatabase::countGalaxyLayoutRows()
{
    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, "SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = (SELECT MAX(layout_version) FROM galaxy_layout)");
        if (stmt && sqlite3_step (stmt) == SQLITE_ROW)
            return sqlite3_column_int (stmt, 0);
    }
    catch (const std::exception& e)
    {
        logFailure ("countGalaxyLayoutRows", e);
    }
    return -1;
}

// Delivers each point of the newest layout with its file's metadata. If the full query cannot be
// prepared, it tries one limited to the columns that exist, then one that leaves midi_files out
// entirely. All three must yield the same 14 columns in the same order, because the loop at the
// end reads them by position.
bool SqliteDatabase::forEachGalaxyLayoutRow (const std::function<void (const GalaxyLayoutPoint&)>& onRow)
{
    try
    {
        auto reader = borrowRead();

        const juce::String latest = " WHERE gl.layout_version = (SELECT MAX(layout_version) FROM galaxy_layout)";
        // The left join keeps layout points whose file row is gone, and COALESCE gives them empty
        // text or 0 in place of NULL.
        const juce::String full =
            "SELECT gl.file_id, gl.x, gl.y, gl.layout_version, COALESCE(mf.midi_classification, ''), "
            "COALESCE(mf.track_count, 0), COALESCE(mf.file_path, ''), COALESCE(mf.key, ''), COALESCE(mf.tempo, 0), "
            "COALESCE(mf.rating, 0), gl.earth_x, gl.earth_y, COALESCE(mf.genre, ''), COALESCE(mf.duration, 0.0) "
            "FROM galaxy_layout gl LEFT JOIN midi_files mf ON mf.id = gl.file_id" +
            latest;

        Statement stmt (reader, full);
        if (! stmt)
        {
            juce::Logger::writeToLog ("[Galaxy] getGalaxyLayoutWithMetadata(): reduced legacy metadata fallback after query prepare failed: " + errorText (reader));

            // Name only the columns this file has; a missing one reads as its empty value.
            auto column = [&] (const char* table, const char* alias, const char* name, const char* fallback) {
                if (columnExists (reader, table, name))
                    return juce::String ("COALESCE(") + alias + "." + name + ", " + fallback + ")";
                return juce::String (fallback);
            };
            // A missing earth column must become NULL and not 0: the reading loop skips NULL and
            // keeps the point's own default, while a 0 would be taken as a real coordinate.
            auto earth = [&] (const char* name) {
                return columnExists (reader, "galaxy_layout", name) ? juce::String ("gl.") + name : juce::String ("NULL");
            };

            const juce::String reduced =
                "SELECT gl.file_id, gl.x, gl.y, gl.layout_version, " + column ("midi_files", "mf", "midi_classification", "''") + ", " + column ("midi_files", "mf", "track_count", "0") + ", " + column ("midi_files", "mf", "file_path", "''") + ", " + column ("midi_files", "mf", "key", "''") + ", " + column ("midi_files", "mf", "tempo", "0") + ", " + column ("midi_files", "mf", "rating", "0") + ", " + earth ("earth_x") + ", " + earth ("earth_y") + ", " + column ("midi_files", "mf", "genre", "''") + ", " + column ("midi_files", "mf", "duration", "0.0") + " FROM galaxy_layout gl LEFT JOIN midi_files mf ON mf.id = gl.file_id" + latest;

            // The new handle is placed in the same Statement, so the reading loop does not need to
            // know which of the three queries succeeded.
            stmt.stmt = nullptr;
            sqlite3_prepare_v2 (reader, reduced.toRawUTF8(), -1, &stmt.stmt, nullptr);

            if (! stmt)
            {
                juce::Logger::writeToLog ("[Galaxy] getGalaxyLayoutWithMetadata(): raw layout fallback after reduced metadata query failed: " + errorText (reader));
                // After a failed prepare the handle is null, and finalizing null does nothing in
                // SQLite. The slot is emptied before the next prepare fills it.
                sqlite3_finalize (stmt.stmt);
                stmt.stmt = nullptr;
                // Constants stand in for all metadata, so this query needs no more than the four
                // layout columns it names.
                const juce::String raw = "SELECT gl.file_id, gl.x, gl.y, gl.layout_version, '', 0, '', '', 0, 0, NULL, NULL, '', 0.0 "
                                         "FROM galaxy_layout gl" +
                                         latest;
                sqlite3_prepare_v2 (reader, raw.toRawUTF8(), -1, &stmt.stmt, nullptr);
                if (! stmt)
                {
                    juce::Logger::writeToLog ("[Galaxy] getGalaxyLayoutWithMetadata(): raw fallback query prepare failed: " + errorText (reader));
                    sqlite3_finalize (stmt.stmt);
                    stmt.stmt = nullptr;
                    return false;
                }
            }
        }

        while (sqlite3_step (stmt) == SQLITE_ROW)
        {
            GalaxyLayoutPoint p;
            p.fileId = sqlite3_column_int (stmt, 0);
            p.x = (float) sqlite3_column_double (stmt, 1);
            p.y = (float) sqlite3_column_double (stmt, 2);
            p.layoutVersion = sqlite3_column_int (stmt, 3);
            p.midiClassification = columnText (stmt, 4);
            p.trackCount = sqlite3_column_int (stmt, 5);
            p.filePath = columnText (stmt, 6);
            p.key = columnText (stmt, 7);
            p.tempo = sqlite3_column_int (stmt, 8);
            p.rating = sqlite3_column_int (stmt, 9);
            if (sqlite3_column_type (stmt, 10) != SQLITE_NULL)
                p.earthX = (float) sqlite3_column_double (stmt, 10);
            if (sqlite3_column_type (stmt, 11) != SQLITE_NULL)
                p.earthY = (float) sqlite3_column_double (stmt, 11);
            p.genre = columnText (stmt, 12);
            p.duration = sqlite3_column_double (stmt, 13);
            // The point lives only for this turn of the loop, so the receiver must copy what it
            // wants to keep. The connection stays borrowed while the callback runs, and a standard
            // exception thrown there ends the walk with false.
            onRow (p);
        }
        return true;
    }
    catch (const std::exception& e)
    {
        logFailure ("getGalaxyLayoutWithMetadata", e);
        return false;
    }
}

int SqliteDatabase::getGalaxyLayoutVersion()
{
    try
    {
        auto reader = borrowRead();
        // MAX over an empty table still returns one row holding NULL, which reads as 0. So 0
        // covers both no layout yet and a failed read.
        Statement stmt (reader, "SELECT MAX(layout_version) FROM galaxy_layout");
        if (stmt && sqlite3_step (stmt) == SQLITE_ROW)
            return sqlite3_column_int (stmt, 0);
    }
    catch (const std::exception& e)
    {
        logFailure ("getGalaxyLayoutVersion", e);
    }
    return 0;
}

// Removes the points of this one version and leaves its row in galaxy_layout_meta alone. The
// outcome is not passed back, so the caller cannot tell whether it worked.
void SqliteDatabase::clearGalaxyLayout (int layoutVersion)
{
    runWrite (
        "DELETE FROM galaxy_layout WHERE layout_version = ?", [&] (sqlite3_stmt* stmt) { sqlite3_bind_int (stmt, 1, layoutVersion); },
        "Failed to clear galaxy layout", RowRule::anyCount);
}

// Returns the files that have both a vector of sufficient quality and a position in the given
// layout; the inner join drops those with only one of the two. An exception gives an empty list.
std::vector<SqliteDatabase::GalaxyAnchor> SqliteDatabase::getAnchorVectorsWithPositions (int layoutVersion, int minQuality)
{
    std::vector<GalaxyAnchor> anchors;
    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, "SELECT gv.file_id, gv.vector, gl.x, gl.y FROM galaxy_vectors gv "
                                "JOIN galaxy_layout gl ON gl.file_id = gv.file_id "
                                "WHERE gl.layout_version = ? AND gv.quality >= ? AND length(gv.vector) = 232");
        if (! stmt)
            return anchors;
        sqlite3_bind_int (stmt, 1, layoutVersion);
        sqlite3_bind_int (stmt, 2, minQuality);
        while (sqlite3_step (stmt) == SQLITE_ROW)
        {
            // SQL length() counts bytes for a blob but characters for text, so the byte size is
            // checked again before exactly 232 bytes are read from the pointer.
            if (sqlite3_column_bytes (stmt, 1) != 232)
                continue;
            GalaxyAnchor a;
            a.fileId = sqlite3_column_int (stmt, 0);
            a.vector = blobToFloats (sqlite3_column_blob (stmt, 1), 232);
            a.x = (float) sqlite3_column_double (stmt, 2);
            a.y = (float) sqlite3_column_double (stmt, 3);
            anchors.push_back (std::move (a));
        }
    }
    catch (const std::exception& e)
    {
        logFailure ("getAnchorVectorsWithPositions", e);
        anchors.clear();
    }
    return anchors;
}

void SqliteDatabase::storeGalaxyLayoutMeta (const GalaxyLayoutMeta& meta)
{
    // The nested select reads the earth_grid_size already stored for this version, since replacing
    // the row would otherwise lose it; a new version starts with 0. ?1 serves both the insert and
    // that lookup. The time comes from SQLite and is in UTC.
    runWrite (
        "INSERT OR REPLACE INTO galaxy_layout_meta (layout_version, vector_count, method, "
        "interpolated_count, duration_ms, trigger_reason, updated_at, earth_grid_size) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'), "
        "COALESCE((SELECT earth_grid_size FROM galaxy_layout_meta WHERE layout_version = ?1), 0))",
        [&] (sqlite3_stmt* stmt) {
            sqlite3_bind_int (stmt, 1, meta.layoutVersion);
            sqlite3_bind_int (stmt, 2, meta.vectorCount);
            bindText (stmt, 3, meta.method);
            sqlite3_bind_int (stmt, 4, meta.interpolatedCount);
            sqlite3_bind_int (stmt, 5, meta.durationMs);
            bindText (stmt, 6, meta.triggerReason);
        },
        "Failed to store galaxy layout meta", RowRule::anyCount);
}
