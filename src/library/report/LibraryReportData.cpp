/*
 * Turns the library's tables into the figures of the statistics report. collectData takes one read
 * connection and runs a series of aggregate statements on it; most results are stored as SQL
 * returns them, while genres and instruments are split and counted again in memory. Folder rows
 * must be read before subfolder rows, which are attached to them by id. The unreadable files are
 * read last but one, and addCorruptedFiles summarises them after the connection is given up. A
 * statement that cannot be prepared leaves its figure at 0 or its list empty, whereas a closed
 * database or an unavailable connection throws.
 */
#include "library/report/LibraryReport.h"

#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"
#include "midi/GenreManager.h"

#include <algorithm>
#include <stdexcept>

namespace LibraryReport
{
namespace
{
    // Generic track names that say nothing about the instrument.
    const juce::StringArray& noise()
    {
        // Entries are in lower case because the caller lowers a name before looking it up. The
        // match is exact, which is why spellings with one and two spaces are listed separately.
        static const juce::StringArray names{"untitled", "midi", "untitled track", "audio", "audiotrack",
                                             "audio 1", "audio  1", "audioinst  1", "audioinst 1", ""};
        return names;
    }

    // Gives the first column of the first row, or 0 when the statement cannot be prepared or
    // yields no row. SUM over an empty table is NULL, which SQLite also reads as the integer 0.
    int64_t runScalar (sqlite3* connection, const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (connection, sql, -1, &statement, nullptr) != SQLITE_OK || statement == nullptr)
            return 0;

        int64_t value = 0;
        if (sqlite3_step (statement) == SQLITE_ROW)
            value = sqlite3_column_int64 (statement, 0);
        sqlite3_finalize (statement);
        return value;
    }

    // The map hands over labels in alphabetical order and the stable sort keeps that order among
    // equal counts: House 4, Jazz 4, Rock 9 becomes Rock 9, House 4, Jazz 4.
    std::vector<LabelCount> sortedByCount (const std::map<juce::String, int64_t>& counts)
    {
        std::vector<LabelCount> list;
        for (const auto& [label, count] : counts)
            list.push_back ({label, count});
        std::stable_sort (list.begin(), list.end(), [] (const LabelCount& a, const LabelCount& b) { return a.count > b.count; });
        return list;
    }

    // A percentage: 3 of 12 gives 25. A total of 0 is replaced by 1 to avoid dividing by zero.
    double share (int64_t part, int64_t total)
    {
        return (double) part / (double) (total > 0 ? total : 1) * 100.0;
    }

    // SQLite returns a null pointer for a NULL column, which becomes an empty string here. Its
    // text buffer lasts only until the next step or finalize, so it is copied at once.
    juce::String columnText (sqlite3_stmt* statement, int column)
    {
        const auto* text = sqlite3_column_text (statement, column);
        return text != nullptr ? juce::String::fromUTF8 ((const char*) text) : juce::String();
    }

    // The library keeps a file's length in whole 4/4 bars, so it is bucketed as it is.
    const char* const barBucketsSql =
        "SELECT CASE WHEN bars<1 THEN '< 1 bars' WHEN bars<2 THEN '1 bars' WHEN bars<4 THEN '2-3 bars' "
        "WHEN bars<8 THEN '4-7 bars' WHEN bars<16 THEN '8-15 bars' WHEN bars<32 THEN '16-31 bars' "
        "WHEN bars<64 THEN '32-63 bars' ELSE '64+ bars' END AS b, COUNT(*) AS cnt "
        "FROM (SELECT duration AS bars FROM midi_files WHERE duration>0 AND tempo>0) GROUP BY b ORDER BY MIN(bars)";

    // The LEFT JOIN yields watched folders without files too, with a COUNT(mf.id) of 0, and HAVING
    // drops them. The LIKE tests are independent, so a file classified "drums;melody" counts in
    // both columns and the shares can add up to more than 100. The reader in collectData relies on
    // this column order.
    const char* const folderSql =
        "SELECT wf.id, wf.display_name, wf.folder_path, COUNT(mf.id) AS total, "
        "SUM(CASE WHEN mf.genre IS NULL OR mf.genre='' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN mf.midi_classification LIKE '%drums%'  THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN mf.midi_classification LIKE '%melody%' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN mf.midi_classification LIKE '%chord%'  THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN (mf.genre IS NULL OR mf.genre='') AND (mf.midi_classification IS NULL OR mf.midi_classification='') THEN 1 ELSE 0 END) "
        "FROM watched_folders wf LEFT JOIN midi_files mf ON mf.watched_folder_id=wf.id "
        "GROUP BY wf.id HAVING total>0 ORDER BY total DESC";

    // Takes the first path part below the watched folder. For folder "/m" and file
    // "/m/House/a.mid", LENGTH+2 is 4, the rest is "House/a.mid", its first slash is at 6, and the
    // first 5 characters give "House". Deeper files count towards that same part. Files lying
    // directly in the folder have no slash left and are excluded, so subfolder totals can add up
    // to less than the folder's. folder_path is expected without a trailing slash.
    const char* const subfolderSql =
        "SELECT mf.watched_folder_id, SUBSTR(SUBSTR(mf.file_path, LENGTH(wf.folder_path)+2), 1, "
        "INSTR(SUBSTR(mf.file_path, LENGTH(wf.folder_path)+2), '/')-1) AS subfolder, COUNT(*) AS total, "
        "SUM(CASE WHEN mf.midi_classification LIKE '%drums%' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN mf.midi_classification LIKE '%melody%' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN mf.midi_classification LIKE '%chord%' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN mf.genre IS NULL OR mf.genre='' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN (mf.genre IS NULL OR mf.genre='') AND (mf.midi_classification IS NULL OR mf.midi_classification='') THEN 1 ELSE 0 END) "
        "FROM midi_files mf JOIN watched_folders wf ON wf.id=mf.watched_folder_id "
        "WHERE INSTR(SUBSTR(mf.file_path, LENGTH(wf.folder_path)+2), '/') > 0 "
        "GROUP BY mf.watched_folder_id, subfolder ORDER BY mf.watched_folder_id, total DESC";

    // A file leaves the list when a scan reads it or the library no longer holds it.
    const char* const unreadableSql =
        "SELECT u.file_path, u.reason FROM unreadable_files u JOIN midi_files mf ON mf.file_path = u.file_path "
        "ORDER BY u.file_path";

    // Stored by the scan, so a file leaves the list when a later scan reads it whole.
    const char* const partlyReadSql =
        "SELECT file_path, tracks_read, tracks_declared FROM midi_files "
        "WHERE tracks_read > 0 AND tracks_declared > tracks_read ORDER BY file_path";
} // namespace

// Rows keep the order of the statement, so sorting and limits belong in the SQL.
std::vector<LabelCount> runGroupBy (sqlite3* connection, const char* sql)
{
    std::vector<LabelCount> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2 (connection, sql, -1, &statement, nullptr) != SQLITE_OK || statement == nullptr)
        return rows;

    while (sqlite3_step (statement) == SQLITE_ROW)
        rows.push_back ({columnText (statement, 0), sqlite3_column_int64 (statement, 1)});

    sqlite3_finalize (statement);
    return rows;
}

// Expects a record without corrupted files: the count, paths and files are appended to, while the
// folder and reason summaries are replaced.
void addCorruptedFiles (const std::vector<CorruptedFile>& corrupted, ReportData& data)
{
    // A file met by several scans is one corrupted file; its latest reason stands.
    std::map<juce::String, juce::String> reasonOf;
    // Keeps the order in which paths were first met, which the map, sorted by path, would lose.
    juce::StringArray paths;
    for (const auto& file : corrupted)
    {
        if (file.path.isEmpty())
            continue;
        // Must come before the assignment below, which creates the key. With (a, x), (b, y), (a,
        // z) the paths are a, b and the reason of a is z.
        if (reasonOf.count (file.path) == 0)
            paths.add (file.path);
        reasonOf[file.path] = file.reason;
    }

    std::map<juce::String, int64_t> byFolder, byReason;
    for (const auto& path : paths)
    {
        ++data.corruptedCount;
        data.corruptedPaths.add (path);
        data.corruptedFiles.push_back ({path, reasonOf[path]});

        // For "/home/_MIDI-Test/Drums/a.mid" the rest is "Drums/a.mid" and "Drums" is counted. A
        // file directly in _MIDI-Test or outside it gets no folder row but is still in
        // corruptedCount, so the rows need not add up to that count.
        if (path.contains ("_MIDI-Test/"))
        {
            const auto rest = path.fromFirstOccurrenceOf ("_MIDI-Test/", false, false);
            if (rest.indexOf ("/") > 0)
                ++byFolder[rest.upToFirstOccurrenceOf ("/", false, false)];
        }

        if (const auto& reason = reasonOf[path]; reason.isNotEmpty())
            ++byReason[reason];
    }

    data.corruptedByFolder = sortedByCount (byFolder);
    data.corruptedReasons = sortedByCount (byReason);
}

ReportData collectData (SqliteDatabase* database)
{
    if (database == nullptr || ! database->isOpen())
        throw std::runtime_error ("Connection pool not initialized");

    auto handle = database->getConnectionPool().getReadConnection (1000);
    if (! handle)
        throw std::runtime_error ("Failed to get read connection from pool");

    // Borrowed from the handle, so it is usable only until handle.reset() below.
    sqlite3* c = handle.get();
    ReportData data;

    data.totalFiles = runScalar (c, "SELECT COUNT(*) FROM midi_files");
    data.totalBytes = runScalar (c, "SELECT SUM(file_size) FROM midi_files");
    data.darkMatter = runScalar (c, "SELECT COUNT(*) FROM midi_files WHERE (genre IS NULL OR genre = '') "
                                    "AND (midi_classification IS NULL OR midi_classification = '')");

    {
        // A row of 5 files whose text splits into two genres adds 5 to each, so the genre counts
        // can exceed totalFiles. The map loses the SQL order, hence the new sort.
        std::map<juce::String, int64_t> genres;
        for (const auto& row : runGroupBy (c, "SELECT CASE WHEN genre IS NULL OR genre = '' THEN 'No Genre' ELSE genre END AS g, "
                                              "COUNT(*) AS cnt FROM midi_files GROUP BY g ORDER BY cnt DESC"))
        {
            if (row.label == "No Genre")
                genres["No Genre"] += row.count;
            else
                for (const auto& name : GenreUtils::splitGenres (row.label))
                    genres[name] += row.count;
        }
        data.genres = sortedByCount (genres);
    }

    // The primary type is the part before the first semicolon: in "drums;melody" it is at 6, so 5
    // characters give "drums". Without a semicolon the whole text is used.
    data.primaryTypes = runGroupBy (c, "SELECT CASE WHEN midi_classification IS NULL OR midi_classification = '' THEN 'Unclassified' "
                                       " ELSE TRIM(SUBSTR(midi_classification,1,  CASE WHEN INSTR(midi_classification,';')>0 "
                                       "THEN INSTR(midi_classification,';')-1   ELSE LENGTH(midi_classification) END)) END AS pt, "
                                       "COUNT(*) AS cnt FROM midi_files GROUP BY pt ORDER BY cnt DESC");
    // Counts the full text, so "drums;melody" and "melody;drums" are two different tags.
    data.compoundTags = runGroupBy (c, "SELECT CASE WHEN midi_classification IS NULL OR midi_classification = '' THEN 'Unclassified' "
                                       " ELSE midi_classification END AS tag, COUNT(*) AS cnt FROM midi_files GROUP BY tag "
                                       "ORDER BY cnt DESC LIMIT 25");
    data.keys = runGroupBy (c, "SELECT key, COUNT(*) AS cnt FROM midi_files WHERE key IS NOT NULL AND key != '' "
                               "GROUP BY key ORDER BY cnt DESC LIMIT 24");
    // CASE takes the first branch that fits, so upper bounds are enough: a tempo of 120 fails
    // tempo<120 and lands in '120-139'. Ordering by MIN(tempo) sorts the buckets by number; sorted
    // as text, '100-119' would come before '60-79'. A bucket without files yields no row.
    data.tempoBuckets = runGroupBy (c, "SELECT CASE WHEN tempo<60 THEN '< 60' WHEN tempo<80  THEN '60-79' WHEN tempo<100 THEN '80-99' "
                                       "WHEN tempo<120 THEN '100-119' WHEN tempo<140 THEN '120-139' WHEN tempo<160 THEN '140-159' "
                                       "WHEN tempo<180 THEN '160-179' ELSE '>=180' END AS b, COUNT(*) AS cnt FROM midi_files "
                                       "WHERE tempo IS NOT NULL AND tempo>0 GROUP BY b ORDER BY MIN(tempo)");
    data.barBuckets = runGroupBy (c, barBucketsSql);
    data.noteBuckets = runGroupBy (c, "SELECT CASE WHEN note_count<10  THEN '< 10' WHEN note_count<50   THEN '10-49' "
                                      "WHEN note_count<100  THEN '50-99' WHEN note_count<500  THEN '100-499' "
                                      "WHEN note_count<1000 THEN '500-999' ELSE '1000+' END AS b, COUNT(*) AS cnt FROM midi_files "
                                      "WHERE note_count IS NOT NULL GROUP BY b ORDER BY MIN(note_count)");
    data.trackBuckets = runGroupBy (c, "SELECT CASE WHEN track_count<=0 THEN '0' WHEN track_count=1   THEN '1 (loop)' "
                                       "WHEN track_count<=4  THEN '2-4' WHEN track_count<=8  THEN '5-8' WHEN track_count<=16 THEN '9-16' "
                                       "ELSE '17+' END AS b, COUNT(*) AS cnt FROM midi_files WHERE track_count IS NOT NULL "
                                       "GROUP BY b ORDER BY MIN(track_count)");

    {
        // Counts mentions, not files: "Piano; Bass;Piano" stored for 2 files adds 4 to Piano and 2
        // to Bass. Trimming keeps " Bass" from becoming a label of its own. Lower case serves only
        // the noise test, so labels differing in case stay apart.
        std::map<juce::String, int64_t> instruments;
        for (const auto& row : runGroupBy (c, "SELECT instruments_data, COUNT(*) AS cnt FROM midi_files WHERE instruments_data IS NOT NULL "
                                              "AND instruments_data != '' GROUP BY instruments_data ORDER BY cnt DESC"))
        {
            juce::StringArray pieces;
            pieces.addTokens (row.label, ";", {});
            for (auto piece : pieces)
            {
                piece = piece.trim();
                if (! noise().contains (piece.toLowerCase()))
                    instruments[piece] += row.count;
            }
        }
        data.instruments = sortedByCount (instruments);
        // Cut only after sorting, so the 20 largest counts remain.
        if (data.instruments.size() > 20)
            data.instruments.resize (20);
    }

    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (c, folderSql, -1, &statement, nullptr) == SQLITE_OK && statement != nullptr)
        {
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                FolderStat folder;
                folder.id = sqlite3_column_int64 (statement, 0);
                folder.name = columnText (statement, 1);
                folder.path = columnText (statement, 2);
                folder.total = sqlite3_column_int64 (statement, 3);
                // The column numbers follow folderSql, where the files without genre come before
                // drums; subfolderSql has them after chord.
                folder.noGenrePct = share (sqlite3_column_int64 (statement, 4), folder.total);
                folder.drumsPct = share (sqlite3_column_int64 (statement, 5), folder.total);
                folder.melodyPct = share (sqlite3_column_int64 (statement, 6), folder.total);
                folder.chordPct = share (sqlite3_column_int64 (statement, 7), folder.total);
                folder.darkPct = share (sqlite3_column_int64 (statement, 8), folder.total);
                data.folders.push_back (std::move (folder));
            }
            sqlite3_finalize (statement);
        }
    }

    {
        // These pointers go into data.folders, so no folder may be added while they are in use: a
        // growing vector could move its elements.
        std::map<int64_t, FolderStat*> byId;
        for (auto& folder : data.folders)
            byId[folder.id] = &folder;

        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (c, subfolderSql, -1, &statement, nullptr) == SQLITE_OK && statement != nullptr)
        {
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                const auto found = byId.find (sqlite3_column_int64 (statement, 0));
                const auto name = columnText (statement, 1);
                if (found == byId.end() || name.isEmpty())
                    continue;

                // Only one level of children is filled here, and root itself keeps its empty name
                // and zero counts.
                auto& node = found->second->root.children[name];
                node.name = name;
                node.total = sqlite3_column_int64 (statement, 2);
                node.drums = sqlite3_column_int64 (statement, 3);
                node.melody = sqlite3_column_int64 (statement, 4);
                node.chord = sqlite3_column_int64 (statement, 5);
                node.noGenre = sqlite3_column_int64 (statement, 6);
                node.dark = sqlite3_column_int64 (statement, 7);
            }
            sqlite3_finalize (statement);
        }
    }

    std::vector<CorruptedFile> unreadable;
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (c, unreadableSql, -1, &statement, nullptr) == SQLITE_OK && statement != nullptr)
        {
            while (sqlite3_step (statement) == SQLITE_ROW)
                unreadable.push_back ({columnText (statement, 0), columnText (statement, 1)});
            sqlite3_finalize (statement);
        }
    }

    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (c, partlyReadSql, -1, &statement, nullptr) == SQLITE_OK && statement != nullptr)
        {
            while (sqlite3_step (statement) == SQLITE_ROW)
                data.partlyReadFiles.push_back ({columnText (statement, 0), readInPartText (sqlite3_column_int (statement, 1), sqlite3_column_int (statement, 2))});
            sqlite3_finalize (statement);
        }
    }

    // Gives up the connection before the remaining work, which needs only memory. Further queries
    // have to go above this line.
    handle.reset();

    addCorruptedFiles (unreadable, data);

    return data;
}
} // namespace LibraryReport
