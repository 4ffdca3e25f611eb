#include "GalaxyMapLoader.h"

#include "GalaxyDatabase.h"
#include "config/LogManager.h"

#include <juce_events/juce_events.h>

#include <map>

GalaxyMapLoader::GalaxyMapLoader (SqliteDatabase* database, std::shared_ptr<GalaxyDbSuspendState> suspendState,
                                  std::shared_ptr<std::atomic<bool>> destroyedFlag)
    : db (database), suspend (std::move (suspendState)),
      destroyed (destroyedFlag != nullptr ? std::move (destroyedFlag) : std::make_shared<std::atomic<bool>> (false)),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

GalaxyMapLoader::~GalaxyMapLoader()
{
    alive->store (false);
    pool.removeAllJobs (true, -1);
}

void GalaxyMapLoader::post (std::function<void()> call)
{
    juce::MessageManager::callAsync (std::move (call));
}

int GalaxyMapLoader::startLoad()
{
    if (db == nullptr)
        return generation.load();

    if (suspend != nullptr)
        suspend->acquire();
    const int loadGeneration = ++generation;
    LogManager::info ("[Galaxy] Starting async load (gen " + juce::String (loadGeneration) + ")");
    if (onStatusMessage)
        onStatusMessage ("Loading Galaxy - large libraries may take a moment (you can switch to List View meanwhile)");

    auto unstored = getUnstoredLayout ? getUnstoredLayout() : std::vector<GalaxyLayoutEngine::LayoutPoint>();
    pool.addJob ([this, loadGeneration, unstored = std::move (unstored)] { loadJob (loadGeneration, unstored); });
    return loadGeneration;
}

std::vector<SqliteDatabase::GalaxyLayoutPoint> GalaxyMapLoader::rowsOf (const std::vector<GalaxyLayoutEngine::LayoutPoint>& points)
{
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

void GalaxyMapLoader::loadJob (int loadGeneration, const std::vector<GalaxyLayoutEngine::LayoutPoint>& unstored)
{
    // The count taken by startLoad goes back exactly once, whichever way the load ends.
    // The count taken by startLoad goes back when the last holder of this lets go: the
    // job when it gives up, or the posted result when it runs or is dropped unrun.
    std::shared_ptr<void> countHeld (nullptr, [state = suspend] (void*) {
        if (state != nullptr)
            state->release();
    });

    const double t0 = juce::Time::getMillisecondCounterHiRes();
    std::vector<SqliteDatabase::GalaxyLayoutPoint> rows;
    std::vector<juce::String> prefixes;
    int gridSize = 0;
    try
    {
        prefixes = GalaxyMapPoints::readDrumFolderPrefixes (*db);
        if (! unstored.empty())
        {
            rows = rowsOf (unstored); // no grid of it is stored
        }
        else
        {
            rows = db->getGalaxyLayoutWithMetadata();
            gridSize = GalaxyDatabase::readInt (*db, "SELECT earth_grid_size FROM galaxy_layout_meta WHERE layout_version = "
                                                     "(SELECT MAX(layout_version) FROM galaxy_layout_meta)");
        }
    }
    catch (const std::exception& e)
    {
        LogManager::info ("[Galaxy] Map load failed: " + juce::String (e.what()));
        return;
    }
    const double t1 = juce::Time::getMillisecondCounterHiRes();

    if (! current (loadGeneration))
        return;

    auto alivePtr = alive;
    auto destroyedPtr = destroyed;
    if (rows.empty())
    {
        post ([this, alivePtr, destroyedPtr, countHeld = std::move (countHeld), loadGeneration]() mutable {
            countHeld.reset();
            if (destroyedPtr->load() || ! alivePtr->load() || generation.load() != loadGeneration)
                return;
            if (onEmptyLayout)
                onEmptyLayout();
        });
        return;
    }

    const int count = (int) rows.size();
    if (LogManager::isDebugEnabled())
        LogManager::debug ("[Galaxy] DB query: " + juce::String (t1 - t0) + "ms (" + juce::String (count) + " rows)");

    auto status = [this, alivePtr, destroyedPtr] (juce::String text) {
        post ([this, alivePtr, destroyedPtr, text] {
            if (! destroyedPtr->load() && alivePtr->load() && onStatusMessage)
                onStatusMessage (text);
        });
    };
    status ("Preparing " + juce::String (count) + " files...");

    auto loaded = std::make_shared<Loaded>();
    loaded->generation = loadGeneration;
    loaded->storedGridSize = gridSize;
    loaded->startMs = t0;
    loaded->points.reserve (rows.size());
    const int step = progressStep (count);
    for (int i = 0; i < count; ++i)
    {
        loaded->points.push_back (GalaxyMapPoints::fromRow (rows[(size_t) i], prefixes));
        loaded->hasGridPositions = loaded->hasGridPositions || loaded->points.back().earthX != 0.0f || loaded->points.back().earthY != 0.0f;
        if (i != 0 && i % step == 0)
            status ("Preparing Galaxy: " + juce::String (i * 100 / count) + "% (" + juce::String (i) + "/" + juce::String (count) + ")");
    }

    post ([this, alivePtr, destroyedPtr, countHeld = std::move (countHeld), loaded, loadGeneration]() mutable {
        countHeld.reset();
        if (destroyedPtr->load() || ! alivePtr->load() || generation.load() != loadGeneration)
            return;
        LogManager::info ("[Galaxy] Loaded " + juce::String ((int) loaded->points.size()) + " pts async, total=" + juce::String (juce::Time::getMillisecondCounterHiRes() - loaded->startMs) + "ms");
        if (onPointsLoaded)
            onPointsLoaded (*loaded);
    });
}
