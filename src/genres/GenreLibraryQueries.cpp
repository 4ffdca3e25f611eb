/*
 * Answers read-only questions about the files in the library database: how many lie under a
 * folder, what a genre's folders hold, and how many files a genre would match. Each query takes
 * the database's read lock and a pooled connection for its own duration only. countMatches pages
 * through all paths with readPathBatch and spreads each batch over worker threads, adding up their
 * counts after they are joined.
 */
#include "GenreLibraryQueries.h"

#include "library/store/SqliteDatabase.h"

#include <sqlite3.h>
#include <thread>
#include <unordered_map>

namespace
{
/** A prepared statement finalised on every path out. */
struct Statement
{
    // A failed prepare leaves stmt null, which callers must test before binding; sqlite3_finalize
    // accepts null.
    Statement (sqlite3* db, const char* sql) { sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize (stmt); }
    // A copy would finalise the same statement twice.
    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;
    sqlite3_stmt* stmt = nullptr;
};

struct StringHash
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
};
using FolderGenres = std::unordered_map<juce::String, juce::String, StringHash>;

juce::String columnText (sqlite3_stmt* stmt, int column)
{
    // The text is fetched before its byte count, so the count refers to the UTF-8 form. A NULL
    // column becomes an empty string.
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (stmt, column));
    return text != nullptr ? juce::String::fromUTF8 (text, sqlite3_column_bytes (stmt, column)) : juce::String();
}
} // namespace

// Returns 0 on failure as well, so a closed database or a busy pool looks the same as an empty
// folder.
int GenreLibraryQueries::countFilesUnderFolder (SqliteDatabase& database, const juce::String& folderPath)
{
    auto base = folderPath;
    // Trailing separators are dropped because the pattern adds its own. A path made only of
    // separators ends up empty and counts 0.
    while (base.endsWithChar ('/') || base.endsWithChar ('\\'))
        base = base.dropLastCharacters (1);
    if (! database.isOpen() || base.isEmpty())
        return 0;

    const juce::ScopedReadLock lock (database.getDatabaseLock());
    auto reader = database.getConnectionPool().getReadConnection (1000);
    if (! reader)
        return 0;
    Statement s (reader, "SELECT COUNT(*) FROM midi_files WHERE file_path LIKE ? ESCAPE '\\'");
    if (s.stmt == nullptr)
        return 0;
    // The slash before the wildcard keeps /a/Jazz from counting files in /a/Jazz2. Escaping makes
    // a % or _ in the folder name match literally.
    const auto pattern = SqliteDatabase::escapeLike (base) + "/%";
    sqlite3_bind_text (s.stmt, 1, pattern.toRawUTF8(), -1, SQLITE_TRANSIENT);
    return sqlite3_step (s.stmt) == SQLITE_ROW ? sqlite3_column_int (s.stmt, 0) : 0;
}

// Reads one page of paths in id order; the caller passes the last id received to get the next. An
// empty list means the end was reached, while nullopt means the read failed.
std::optional<std::vector<std::pair<int32_t, juce::String>>>
GenreLibraryQueries::readPathBatch (SqliteDatabase& database, int32_t afterId, int limit)
{
    if (! database.isOpen())
        return std::nullopt;

    const juce::ScopedReadLock lock (database.getDatabaseLock());
    auto reader = database.getConnectionPool().getReadConnection (1000);
    if (! reader)
        return std::nullopt;
    Statement s (reader, "SELECT id, file_path FROM midi_files WHERE id > ? ORDER BY id LIMIT ?");
    if (s.stmt == nullptr)
        return std::nullopt;
    sqlite3_bind_int (s.stmt, 1, afterId);
    sqlite3_bind_int (s.stmt, 2, limit);

    std::vector<std::pair<int32_t, juce::String>> rows;
    int rc;
    while ((rc = sqlite3_step (s.stmt)) == SQLITE_ROW)
        rows.emplace_back ((int32_t) sqlite3_column_int (s.stmt, 0), columnText (s.stmt, 1));
    // A read that breaks off midway discards its rows, so a partial page is never taken for a
    // complete one.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return rows;
}

// Shortens a path to its last three pieces: /x/Music/Jazz/Trio becomes .../Music/Jazz/Trio/. Paths
// with fewer than four pieces keep all their names.
juce::String GenreLibraryQueries::displayFolder (const juce::String& folderPath)
{
    juce::StringArray pieces;
    pieces.addTokens (folderPath.replaceCharacter ('\\', '/'), "/", "");
    const int start = pieces.size() >= 4 ? pieces.size() - 3 : 0;
    juce::StringArray kept;
    for (int i = start; i < pieces.size(); ++i)
        if (pieces[i].isNotEmpty())
            kept.add (pieces[i]);
    return ".../" + kept.joinIntoString ("/") + "/";
}

// Pinned folders come first, in the genre's own order, each with its own count query and listed
// even at 0.
std::vector<GenreLibraryQueries::PreviewEntry> GenreLibraryQueries::previewEntries (SqliteDatabase& database,
                                                                                    const GenreDefinition& genre,
                                                                                    bool withTaggedFolders)
{
    std::vector<PreviewEntry> entries;
    for (const auto& folder : genre.pinnedFolders)
        entries.push_back ({displayFolder (folder) + "  (pinned)", countFilesUnderFolder (database, folder)});

    if (withTaggedFolders && genre.name.isNotEmpty())
        for (const auto& [folder, count] : database.getGenreFolderBreakdown (genre.name, 12))
            entries.push_back ({displayFolder (folder), count});
    return entries;
}

// Counts two things per file: matched, where the full genre rules settle on genreName, and loose,
// where the path merely contains one of its keywords. If stillWanted turns false or a read fails,
// the totals so far are returned.
GenreLibraryQueries::TestCounts GenreLibraryQueries::countMatches (SqliteDatabase& database,
                                                                   const std::vector<GenreDefinition>& genres,
                                                                   const juce::String& genreName,
                                                                   const std::function<bool()>& stillWanted)
{
    std::vector<GenreDefinition> enabled;
    juce::StringArray keywords;
    for (const auto& g : genres)
    {
        // All enabled genres take part, since a file may go to another one. The keywords for the
        // loose count are gathered even if the tested genre is disabled.
        if (g.enabled)
            enabled.push_back (g);
        if (g.name == genreName)
            for (const auto& k : g.keywords)
                if (k.trim().isNotEmpty())
                    keywords.add (k.trim().toLowerCase());
    }

    std::vector<GenreManager::KeywordEntry> keywordEntries;
    std::vector<GenreManager::PinnedFolderEntry> pinnedEntries;
    GenreManager::buildMatchEntries (enabled, keywordEntries, pinnedEntries);

    // hardware_concurrency may return 0 when the number is unknown.
    const int threads = juce::jmax (1, (int) std::thread::hardware_concurrency());
    TestCounts totals;
    int32_t lastId = 0;
    // A file's genre comes from its pinned folder, its own name or, failing both, its
    // folders, which every file in the same folder shares: each thread matches a folder
    // once. matchGenre on the folder with a trailing separator walks exactly those folders.
    std::vector<FolderGenres> folderGenres ((size_t) threads);
    auto genreOf = [&] (const juce::String& path, FolderGenres& cache) {
        if (auto pinned = GenreManager::matchPinnedFolder (path, pinnedEntries); pinned.isNotEmpty())
            return pinned;
        // Without a slash there is no folder to look up or cache, so the whole path is matched as
        // a name.
        if (! path.containsChar ('/'))
            return GenreManager::matchGenre (path, keywordEntries, {});
        if (auto own = GenreManager::matchGenre (path.fromLastOccurrenceOf ("/", false, false), keywordEntries, {});
            own.isNotEmpty())
            return own;
        const auto folder = path.upToLastOccurrenceOf ("/", true, false);
        auto it = cache.find (folder);
        if (it == cache.end())
            it = cache.emplace (folder, GenreManager::matchGenre (folder, keywordEntries, {})).first;
        return it->second;
    };

    // Checked once per batch, so a stop takes effect only after the current batch of up to 10000
    // paths.
    while (! stillWanted || stillWanted())
    {
        const auto batch = readPathBatch (database, lastId, 10000);
        if (! batch || batch->empty())
            break;
        lastId = batch->back().first;

        std::vector<TestCounts> slots ((size_t) threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([&, t] {
                auto& slot = slots[(size_t) t];
                // Workers take interleaved rows: with four threads, worker 1 handles rows 1, 5, 9
                // and so on. Each writes only its own slot and folder cache, so no lock is needed.
                for (size_t i = (size_t) t; i < batch->size(); i += (size_t) threads)
                {
                    const auto& path = (*batch)[i].second;
                    if (path.isEmpty())
                        continue;
                    if (genreOf (path, folderGenres[(size_t) t]) == genreName)
                        ++slot.matched;
                    const auto lower = path.toLowerCase();
                    for (const auto& k : keywords)
                        if (lower.contains (k))
                        {
                            ++slot.loose;
                            // One keyword is enough; a path containing several still counts once.
                            break;
                        }
                }
            });
        // Must finish before the slots are summed and before the next batch hands the same folder
        // caches to new threads.
        for (auto& w : workers)
            w.join();
        for (const auto& slot : slots)
        {
            totals.matched += slot.matched;
            totals.loose += slot.loose;
        }
    }
    return totals;
}
