/*
 * Fills empty cells of a column with suggested files from the database, and swaps a loaded cell
 * for a similar file. Both searches capture what they need, run on a worker and deliver their
 * result on the message thread, where a generation number tells whether the column or cell has
 * been reset since. A suggestion sits in the grid in state 3, with its candidates in suggestions,
 * until it is stepped on, accepted or cleared. A similar file is loaded as a normal cell in state
 * 1, and its candidates stay in similar for the next step.
 */
#include "stack/MidiStackCoordinator.h"

#include "config/LogManager.h"
#include "thumbnails/ThumbnailGenerator.h"

#include <cmath>
#include <map>

namespace
{
// Indexed by grid row and used as the type in database searches, so the order must match the rows.
const char* const rowTypes[] = {"drums", "bass", "chord", "melody"};

// Runs on the worker, where an exception has no caller to handle it. A failed query therefore
// looks like one with no matches, which both searches already handle.
std::vector<MidiFileRecord> suggestionsFor (SqliteDatabase& db, const juce::String& type, int tempo, const juce::String& key,
                                            int referenceId, const std::vector<int>& excluded)
{
    try
    {
        return db.findSuggestionsForCell (type, tempo, key, referenceId, 50, excluded);
    }
    catch (const std::exception&)
    {
        return {};
    }
}
} // namespace

//==============================================================================
void MidiStackCoordinator::autoFill (int column)
{
    if (column < 0 || column > 3)
        return;
    LogManager::info ("MidiStackCoordinator::autoFill col=" + juce::String (column));

    // Moving the number on makes an earlier search for this column stale; clearSuggestions does
    // the same. The result is used only if the number still equals this stamp.
    const int stamp = ++suggestionGeneration[(size_t) column];

    int tempoSum = 0, tempoCount = 0;
    std::map<juce::String, int> keyCounts;
    for (int r = 0; r < 4; ++r)
    {
        const auto& cell = model.grid[(size_t) r][(size_t) column];
        // Only loaded cells have a say in tempo and key, so earlier suggestions do not steer new
        // ones.
        if (cell.state != 1)
            continue;
        if (cell.tempo > 0)
        {
            tempoSum += cell.tempo;
            ++tempoCount;
        }
        if (cell.key.isNotEmpty())
            ++keyCounts[cell.key];
    }

    // Integer division drops the fraction: 120 and 125 give 122. With no tempo in the column the
    // master tempo is used, rounded, so 127.5 becomes 128.
    const int targetTempo = tempoCount > 0 ? tempoSum / tempoCount : (int) (model.masterTempo + 0.5);
    // The master key stands unless a loaded cell has a key. With Am twice and C once, Am wins.
    juce::String targetKey = model.masterKey;
    int best = 0;
    for (auto& [key, count] : keyCounts) // ordered by character codes, so ties keep the first
        if (count > best)
        {
            best = count;
            targetKey = key;
        }

    // Covers the whole grid, suggestions included, so a file in use in another column is not
    // offered again here.
    std::vector<int> excluded;
    for (auto& row : model.grid)
        for (auto& cell : row)
            if ((cell.state == 1 || cell.state == 3) && cell.dbId > 0)
                excluded.push_back (cell.dbId);

    std::array<bool, 4> needs{};
    std::array<int, 4> references{-1, -1, -1, -1};
    for (int r = 0; r < 4; ++r)
    {
        if (! model.grid[(size_t) r][(size_t) column].isEmpty())
            continue;
        needs[(size_t) r] = true;
        auto loadedId = [&] (int c) {
            const auto& cell = model.grid[(size_t) r][(size_t) c];
            return cell.state == 1 && cell.dbId > 0 ? (int) cell.dbId : -1;
        };
        // Looks for a loaded file of the same row to rank against, first leftwards and then to the
        // right. For column 2 the order is 2, 1, 0, 3; the first with a database id wins, and -1
        // means there is none.
        for (int c = column; c >= 0 && references[(size_t) r] < 0; --c)
            references[(size_t) r] = loadedId (c);
        for (int c = column + 1; c < 4 && references[(size_t) r] < 0; ++c)
            references[(size_t) r] = loadedId (c);
    }

    auto flag = destroyedFlag;
    auto* self = this;
    auto* db = &database;
    runOnWorker ([self, db, flag, column, stamp, targetTempo, targetKey, excluded, needs, references] {
        if (flag->load())
            return;

        std::array<std::vector<MidiFileRecord>, 4> lists;
        for (int r = 0; r < 4; ++r)
        {
            if (! needs[(size_t) r])
                continue;
            // Tested again before each query, so a shutdown does not have to wait for the
            // remaining rows.
            if (flag->load())
                return;
            auto found = suggestionsFor (*db, rowTypes[r], targetTempo, targetKey, references[(size_t) r], excluded);
            // Without a reference the ranking is coarse: start from one of the best ten at random.
            if (references[(size_t) r] < 0 && found.size() >= 2)
            {
                // k lies between 0 and 9, or below the list size if that is smaller. Rotating
                // keeps the candidates in a ring: A B C D with k = 2 becomes C D A B, so
                // nextSuggestion still reaches the better ones skipped at the start.
                const int k = (int) (nextRandom() % (juce::uint32) juce::jmin ((int) found.size(), 10));
                std::rotate (found.begin(), found.begin() + k, found.end());
            }
            lists[(size_t) r] = std::move (found);
        }

        juce::MessageManager::callAsync ([self, flag, column, stamp, lists] {
            // The flag must be tested first, because reading the generation through self is valid
            // only while the coordinator exists.
            if (flag->load() || self->suggestionGeneration[(size_t) column] != stamp)
                return;
            for (int r = 0; r < 4; ++r)
            {
                // The cell may have been filled while the search ran; a file placed there
                // meanwhile is not overwritten.
                if (lists[(size_t) r].empty() || ! self->model.grid[(size_t) r][(size_t) column].isEmpty())
                    continue;
                auto& entry = self->suggestions[(size_t) r][(size_t) column];
                // The whole list is kept, not just the first match, so nextSuggestion can step on
                // without another query.
                entry.candidates = lists[(size_t) r];
                entry.index = 0;
                entry.active = true;
                self->loadSuggestionCell (r, column, entry.candidates.front());
            }
            if (self->onGridChanged)
                self->onGridChanged();
        });
    });
}

void MidiStackCoordinator::loadSuggestionCell (int row, int column, const MidiFileRecord& record)
{
    const juce::File file (record.filePath);
    LogManager::info ("loadSuggestionCell row=" + juce::String (row) + " col=" + juce::String (column) + " targetType=" + rowTypes[row] + " actualType=" + record.midiClassification + " file=" + file.getFileName());

    // Built from the database record instead of through loadFileIntoCell. State 3 keeps it out of
    // the export and the autoFill averages until acceptSuggestion loads the file properly.
    MidiStack::Cell cell;
    cell.state = 3;
    cell.filePath = record.filePath;
    cell.dbId = record.id;
    cell.tempo = record.tempo;
    cell.key = record.key;
    cell.type = record.midiClassification;
    // Rounded to at least one bar, as in refreshCellFromFile, but an unknown duration gives 0.
    cell.bars = record.duration > 0.0 ? juce::jmax (1, (int) std::nearbyint (record.duration)) : 0;
    cell.thumbnail = ThumbnailGenerator (ThumbnailGenerator::Span::content).generateImageFromFile (file, 300, 60);
    cell.assignedChannel = model.channelMap[(size_t) row];
    computeCellTiming (cell, row);
    model.setCell (row, column, cell);
}

void MidiStackCoordinator::nextSuggestion (int row, int column)
{
    auto& entry = suggestions[(size_t) row][(size_t) column];
    if (! entry.active || entry.candidates.empty())
        return;
    // Wraps round: with three candidates, index 2 is followed by 0.
    entry.index = (entry.index + 1) % (int) entry.candidates.size();
    loadSuggestionCell (row, column, entry.candidates[(size_t) entry.index]);
    clearPendingIfAffected (row, column);
}

void MidiStackCoordinator::acceptSuggestion (int row, int column)
{
    if (model.grid[(size_t) row][(size_t) column].state != 3)
        return;

    // The path is copied out before clearCell, since it is needed afterwards to load the file as
    // an ordinary cell.
    const auto path = model.grid[(size_t) row][(size_t) column].filePath;
    model.clearCell (row, column);
    suggestions[(size_t) row][(size_t) column] = SuggestionEntry{};
    loadFileIntoCell (row, column, path, -1);

    // The accepted cell becomes the row's active variation, which is the one the export takes. The
    // set is marked dirty because that choice changed.
    if (model.activeVariation[(size_t) row] != column)
    {
        model.activeVariation[(size_t) row] = column;
        model.dirty = true;
    }
    clearPendingIfAffected (row, column);
}

void MidiStackCoordinator::clearSuggestionAt (int row, int column)
{
    // The candidate list goes in any case, but the cell is cleared only if it still shows a
    // suggestion; a loaded file stays.
    suggestions[(size_t) row][(size_t) column] = SuggestionEntry{};
    if (model.grid[(size_t) row][(size_t) column].state == 3)
        model.clearCell (row, column);
}

void MidiStackCoordinator::clearSuggestions (int column)
{
    if (column < 0 || column > 3)
        return;
    // Done even when no suggestion is showing, so that a search still on its way is dropped when
    // it arrives.
    ++suggestionGeneration[(size_t) column];

    bool cleared = false;
    for (int r = 0; r < 4; ++r)
    {
        if (model.grid[(size_t) r][(size_t) column].state == 3)
        {
            model.clearCell (r, column);
            cleared = true;
        }
        suggestions[(size_t) r][(size_t) column] = SuggestionEntry{};
    }
    if (cleared)
        clearPendingIfAffected (-1, column);
    if (onGridChanged)
        onGridChanged();
}

//==============================================================================
void MidiStackCoordinator::cycleSimilar (int row, int column)
{
    const auto& cell = model.grid[(size_t) row][(size_t) column];
    auto& entry = similar[(size_t) row][(size_t) column];
    // A search needs a database id or at least a tempo to go by. The searching flag keeps a second
    // request from starting a parallel query for the same cell.
    if (cell.state != 1 || (cell.dbId <= 0 && cell.tempo <= 0) || entry.searching)
        return;

    // Once candidates are there, further calls step through them without asking the database
    // again.
    if (entry.ready)
        return advanceAndLoad (row, column);

    const int generation = ++entry.generation;
    entry.searching = true;
    // The source stays fixed so the original file can be skipped later, while the current id moves
    // along with each step.
    entry.sourceDbId = entry.currentDbId = cell.dbId;
    entry.sourcePath = cell.filePath;

    std::vector<int> excluded;
    for (auto& r : model.grid)
        for (auto& c : r)
            if (c.dbId > 0)
                excluded.push_back (c.dbId);

    auto flag = destroyedFlag;
    auto* self = this;
    auto* db = &database;
    // Values are copied out of the cell because the grid may change while the worker runs. The
    // path also serves to recognise the cell on return.
    const juce::String type = rowTypes[row];
    const int dbId = cell.dbId, tempo = cell.tempo;
    const juce::String key = cell.key, path = cell.filePath;

    runOnWorker ([self, db, flag, row, column, generation, type, dbId, tempo, key, path, excluded] {
        auto records = suggestionsFor (*db, type, tempo, key, dbId, excluded);
        juce::MessageManager::callAsync ([self, flag, row, column, generation, path, records] {
            if (flag->load())
                return;
            auto& e = self->similar[(size_t) row][(size_t) column];
            // A different number means the entry has been reset since. It is left untouched, as
            // its searching flag may now belong to a newer search.
            if (e.generation != generation)
                return;
            // Cleared before the remaining exits, so that an empty or outdated result does not
            // block the next attempt.
            e.searching = false;
            if (records.empty())
            {
                LogManager::info ("cycleSimilar [" + juce::String (row) + "," + juce::String (column) + "] no candidates");
                return;
            }
            const auto& current = self->model.grid[(size_t) row][(size_t) column];
            // The candidates were found for the old file; if the cell now holds another one, or
            // none, they no longer fit.
            if (current.state != 1 || current.filePath != path)
                return;
            e.candidates = records;
            e.ready = true;
            self->advanceAndLoad (row, column);
        });
    });
}

void MidiStackCoordinator::advanceAndLoad (int row, int column)
{
    // A copy, because the loop goes on reading the candidates while loadFileIntoCell changes the
    // cell. The list is put back into similar after a successful load.
    const auto entry = similar[(size_t) row][(size_t) column];
    if (entry.candidates.empty())
        return;

    // Leaves out the cell being replaced, so only files loaded elsewhere in the grid are barred.
    std::vector<int> inUse;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const auto& other = model.grid[(size_t) r][(size_t) c];
            if ((r != row || c != column) && other.state == 1 && other.dbId > 0)
                inUse.push_back (other.dbId);
        }

    const int n = (int) entry.candidates.size();
    int start = 0;
    for (int i = 0; i < n; ++i)
        if (entry.candidates[(size_t) i].id == entry.currentDbId)
        {
            start = i;
            break;
        }

    const auto where = "cycleSimilar [" + juce::String (row) + "," + juce::String (column) + "]";
    // Tries each candidate at most once, beginning after the current one and wrapping. With four
    // candidates and start 3 the order is 0, 1, 2, 3.
    for (int step = 1; step <= n; ++step)
    {
        const auto& candidate = entry.candidates[(size_t) ((start + step) % n)];
        // The list may be older than the grid and the disk, so use in other cells and existence of
        // the file are checked at each step.
        if (candidate.id == entry.sourceDbId || std::find (inUse.begin(), inUse.end(), candidate.id) != inUse.end() || ! juce::File (candidate.filePath).existsAsFile())
            continue;

        auto kept = entry;
        kept.currentDbId = candidate.id;
        const auto before = model.grid[(size_t) row][(size_t) column].filePath;
        // The loaded file is replaced: Cmd+Z must bring it back.
        pushUndoSnapshot();
        loadFileIntoCell (row, column, candidate.filePath, -1);

        // A failed load leaves the old file in place, still loaded.
        const auto& now = model.grid[(size_t) row][(size_t) column];
        if (now.state == 1 && now.filePath != before)
        {
            kept.ready = true;
            // The generation is read from the live entry after the load instead of from the copy,
            // so restoring the list does not set the number back and make an outdated search look
            // current.
            kept.generation = similar[(size_t) row][(size_t) column].generation;
            similar[(size_t) row][(size_t) column] = kept;
            clearPendingIfAffected (row, column);

            // Scope All plays the row's active variation, other scopes the live column. Playback
            // is refreshed only if the replaced cell is the one being heard, and it carries on
            // from the current progress.
            const int played = activeScope == PlaybackScope::All ? model.activeVariation[(size_t) row] : liveColumns[(size_t) row];
            if (playing && column == played)
                refreshByScope (getPlaybackProgress());

            LogManager::info (where + " -> " + candidate.filePath);
            return;
        }
        LogManager::info (where + " load failed for " + candidate.filePath);
    }

    LogManager::info (where + " no valid candidate found");
}

void MidiStackCoordinator::clearAllSimilar()
{
    // Used by resetForNewSet, so candidates found for the old set's files do not carry over to
    // cells of the next one.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            clearSimilarAt (r, c);
}
