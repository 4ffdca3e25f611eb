/*
 * Turns a galaxy layout into map points in a pool job and hands them back through callbacks posted
 * to the message thread. startLoad takes a suspend count, raises the generation and queues
 * loadJob, which builds points from the unstored layout if there is one and from the stored rows
 * otherwise. The generation and the two shared flags tie job and owner together: a result that is
 * no longer the newest, or whose loader has gone, is dropped.
 */
#include "GalaxyMapLoader.h"

#include "GalaxyDatabase.h"
#include "config/LogManager.h"

#include <juce_events/juce_events.h>

#include <map>
#include <unordered_map>

// A null destroyedFlag is replaced by a private flag that stays false, so later checks can read
// destroyed without a null test.
GalaxyMapLoader::GalaxyMapLoader (SqliteDatabase* database, std::shared_ptr<GalaxyDbSuspendState> suspendState,
                                  std::shared_ptr<std::atomic<bool>> destroyedFlag)
    : db (database), suspend (std::move (suspendState)),
      destroyed (destroyedFlag != nullptr ? std::move (destroyedFlag) : std::make_shared<std::atomic<bool>> (false)),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

GalaxyMapLoader::~GalaxyMapLoader()
{
    // Cleared before the pool is emptied, so a job still running fails its current() check and
    // results already posted return without touching the members.
    alive->store (false);
    pool.removeAllJobs (true, -1);
}

void GalaxyMapLoader::post (std::function<void()> call)
{
    juce::MessageManager::callAsync (std::move (call));
}

int GalaxyMapLoader::startLoad()
{
    // Without a database nothing is queued and no count is taken; the caller gets the unchanged
    // generation back.
    if (db == nullptr)
        return generation.load();

    // Taken here and not in the job, so the count already covers the time the job waits in the
    // pool.
    if (suspend != nullptr)
        suspend->acquire();
    // From this point older loads fail current(), and their posted results fail the same
    // comparison when they run.
    const int loadGeneration = ++generation;
    LogManager::info ("[Galaxy] Starting async load (gen " + juce::String (loadGeneration) + ")");
    if (onStatusMessage)
        onStatusMessage ("Loading Galaxy - large libraries may take a moment (you can switch to List View meanwhile)");

    // Fetched on the calling thread and moved into the job, so the worker reads its own copy and
    // never calls back into the owner for it.
    auto unstored = getUnstoredLayout ? getUnstoredLayout() : std::vector<GalaxyLayoutEngine::LayoutPoint>();
    pool.addJob ([this, loadGeneration, unstored = std::move (unstored)] { loadJob (loadGeneration, unstored); });
    return loadGeneration;
}

std::vector<SqliteDatabase::GalaxyLayoutPoint> GalaxyMapLoader::rowsOf (const std::vector<GalaxyLayoutEngine::LayoutPoint>& points)
{
    // The library is read once and indexed by id, which costs one lookup per point instead of one
    // query per point.
    std::map<int, MidiFileRecord> records;
    for (auto& record : db->getAllFiles())
        records.emplace (record.id, std::move (record));

    std::vector<SqliteDatabase::GalaxyLayoutPoint> rows;
    rows.reserve (points.size());
    for (const auto& point : points)
    {
        const auto record = records.find (point.fileId);
        if (record == records.end())
            continue; // gone from the library since the layout was made
        SqliteDatabase::GalaxyLayoutPoint row;
        row.fileId = point.fileId;
        row.x = point.x;
        row.y = point.y;
        row.midiClassification = record->second.midiClassification;
        row.trackCount = record->second.trackCount;
        row.filePath = record->second.filePath;
        row.key = record->second.key;
        row.tempo = record->second.tempo;
        row.rating = record->second.rating;
        row.genre = record->second.genre;
        row.duration = record->second.duration;
        rows.push_back (std::move (row));
    }
    return rows;
}

namespace
{
/** One string for each distinct text: the points of a long library share a few dozen keys
    and genres, where a string of its own each cost the map megabytes. */
class SharedTexts
{
public:
    juce::String of (const juce::String& text)
    {
        // Empty texts get no entry in the map.
        if (text.isEmpty())
            return {};
        // emplace keeps the entry that is already there, so a repeated text returns the first
        // string. juce::String copies share one reference-counted buffer, which is where the
        // memory is saved.
        return seen.emplace (text, text).first->second;
    }

private:
    std::unordered_map<juce::String, juce::String> seen;
};
} // namespace

void GalaxyMapLoader::loadJob (int loadGeneration, const std::vector<GalaxyLayoutEngine::LayoutPoint>& unstored)
{
    // The count taken by startLoad goes back exactly once, whichever way the load ends.
    // The count taken by startLoad goes back when the last holder of this lets go: the
    // job when it gives up, or the posted result when it runs or is dropped unrun.
    std::shared_ptr<void> countHeld (nullptr, [state = suspend] (void*) {
        // A shared_ptr built from null with a deleter still runs that deleter when its last owner
        // goes. The state is captured by value, so the count can be returned even after the loader
        // is gone; with no state, startLoad took no count.
        if (state != nullptr)
            state->release();
    });

    // Copies of the shared flags outlive the loader, so a posted call can test them before it
    // touches anything through this.
    auto alivePtr = alive;
    auto destroyedPtr = destroyed;
    auto status = [this, alivePtr, destroyedPtr] (juce::String text) {
        post ([this, alivePtr, destroyedPtr, text] {
            if (! destroyedPtr->load() && alivePtr->load() && onStatusMessage)
                onStatusMessage (text);
        });
    };

    const double t0 = juce::Time::getMillisecondCounterHiRes();
    auto loaded = std::make_shared<Loaded>();
    loaded->generation = loadGeneration;
    loaded->startMs = t0;
    SharedTexts texts;
    int count = 0, built = 0, step = 1;
    // Each row becomes its point as it is read: the rows are never held, only the points.
    const auto build = [&] (const SqliteDatabase::GalaxyLayoutPoint& row, const std::vector<juce::String>& prefixes) {
        auto point = GalaxyMapPoints::fromRow (row, prefixes);
        point.key = texts.of (point.key);
        point.genre = texts.of (point.genre);
        // Either coordinate being non-zero marks the load as having grid positions; a row at
        // exactly (0, 0) does not.
        loaded->hasGridPositions = loaded->hasGridPositions || point.earthX != 0.0f || point.earthY != 0.0f;
        loaded->points.push_back (std::move (point));
        // built still counts the rows before this one. With 1000 rows the step is 50, so notices
        // come at 50 (5%), 100 (10%) and so on up to 950 (95%).
        if (built != 0 && built % step == 0 && built < count)
            status ("Preparing Galaxy: " + juce::String (built * 100 / count) + "% (" + juce::String (built) + "/" + juce::String (count) + ")");
        ++built;
    };
    // Has to run before the first build, which divides by count and step.
    const auto prepare = [&] (int rows) {
        count = rows;
        step = progressStep (count);
        loaded->points.reserve ((size_t) juce::jmax (0, count));
        if (count > 0)
            status ("Preparing " + juce::String (count) + " files...");
    };

    try
    {
        const auto prefixes = GalaxyMapPoints::readDrumFolderPrefixes (*db);
        if (! unstored.empty())
        {
            const auto rows = rowsOf (unstored); // no grid of it is stored
            prepare ((int) rows.size());
            for (const auto& row : rows)
                build (row, prefixes);
        }
        else if (const int stored = db->countGalaxyLayoutRows(); stored > 0)
        {
            prepare (stored);
            // A walk that reports failure discards the rows read so far, so the load ends as an
            // empty layout and not as a partial map.
            if (! db->forEachGalaxyLayoutRow ([&] (const SqliteDatabase::GalaxyLayoutPoint& row) { build (row, prefixes); }))
                loaded->points.clear();
            loaded->storedGridSize = GalaxyDatabase::readInt (*db, "SELECT earth_grid_size FROM galaxy_layout_meta WHERE layout_version = "
                                                                   "(SELECT MAX(layout_version) FROM galaxy_layout_meta)");
        }
    }
    catch (const std::exception& e)
    {
        LogManager::info ("[Galaxy] Map load failed: " + juce::String (e.what()));
        return;
    }

    // A superseded load ends here without a callback; leaving the function returns its suspend
    // count.
    if (! current (loadGeneration))
        return;

    if (loaded->points.empty())
    {
        post ([this, alivePtr, destroyedPtr, countHeld = std::move (countHeld), loadGeneration]() mutable {
            // Returned before the checks and the callback, so a dropped result gives its count
            // back too and onEmptyLayout runs with this load's count already released.
            countHeld.reset();
            // The flags come first because generation is a member: the short circuit keeps it from
            // being read once the loader is gone.
            if (destroyedPtr->load() || ! alivePtr->load() || generation.load() != loadGeneration)
                return;
            if (onEmptyLayout)
                onEmptyLayout();
        });
        return;
    }

    if (LogManager::isDebugEnabled())
        LogManager::debug ("[Galaxy] DB query and build: " + juce::String (juce::Time::getMillisecondCounterHiRes() - t0) + "ms (" + juce::String ((int) loaded->points.size()) + " rows)");

    post ([this, alivePtr, destroyedPtr, countHeld = std::move (countHeld), loaded, loadGeneration]() mutable {
        countHeld.reset();
        if (destroyedPtr->load() || ! alivePtr->load() || generation.load() != loadGeneration)
            return;
        // Logged before the callback, which gets a mutable reference and may move the points out.
        LogManager::info ("[Galaxy] Loaded " + juce::String ((int) loaded->points.size()) + " pts async, total=" + juce::String (juce::Time::getMillisecondCounterHiRes() - loaded->startMs) + "ms");
        if (onPointsLoaded)
            onPointsLoaded (*loaded);
    });
}
