/*
 * Snapping runs as a pool job, and its outcome travels by shared pointer to the message thread,
 * where onGridReady fires. Nothing is saved on that path: a caller passes the result to store,
 * which queues a second job. Both jobs share the creator's flag, and the posted call also checks
 * one owned here, so each can be read after the coordinator has gone.
 */
#include "GalaxyGridCoordinator.h"

#include "GalaxyDatabase.h"
#include "config/LogManager.h"

#include <juce_events/juce_events.h>

// A null flag is replaced by a private one that stays false, so the jobs can test it without a
// null check.
GalaxyGridCoordinator::GalaxyGridCoordinator (SqliteDatabase* database, std::shared_ptr<std::atomic<bool>> destroyedFlag)
    : db (database), destroyed (destroyedFlag != nullptr ? std::move (destroyedFlag) : std::make_shared<std::atomic<bool>> (false)),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

GalaxyGridCoordinator::~GalaxyGridCoordinator()
{
    // Cleared first, so a result already queued for the message thread returns before it touches
    // this object.
    alive->store (false);
    pool.removeAllJobs (true, -1);
}

juce::String GalaxyGridCoordinator::overlayText (int n)
{
    // Assumes 20000 files a second and shows at least 1: 50000 files give "2 sec", 1500000 give
    // 75, shown as "1 min 15 sec".
    const int estimate = std::max (1, n / 20000);
    const auto estimateText = n < 1200000 ? juce::String (estimate) + " sec"
                                          : juce::String (estimate / 60) + " min " + juce::String (estimate % 60) + " sec";
    return "Building Grid view (" + juce::String (n) + " files, ~" + estimateText + ")...";
}

bool GalaxyGridCoordinator::belongsTo (const Result& result, int loadGeneration, const std::vector<int>& fileIds)
{
    // The ids are compared in order, because grid positions are matched to files by index.
    return result.request.loadGeneration == loadGeneration && result.request.fileIds == fileIds;
}

void GalaxyGridCoordinator::start (Request request)
{
    const int n = (int) request.positions.size();
    LogManager::info ("[Galaxy] Starting Grid computation for " + juce::String (n) + " points" + (request.userRequested ? " (user requested)" : " (background)"));

    auto shared = std::make_shared<Request> (std::move (request));
    pool.addJob ([this, shared, alivePtr = alive, destroyedPtr = destroyed] {
        const double start = juce::Time::getMillisecondCounterHiRes();
        auto result = std::make_shared<Result>();
        result->grid = EarthGridSnapper::snapToGrid (shared->positions);
        // Must follow the snap, which still reads the positions that this move takes away.
        result->request = std::move (*shared);
        LogManager::info ("[Galaxy] Grid snap: " + juce::String (juce::Time::getMillisecondCounterHiRes() - start) + "ms, gridSize=" + juce::String (result->grid.gridSize) + ", " + juce::String ((int) result->grid.positions.size()) + " points");
        if (destroyedPtr->load())
            return;
        juce::MessageManager::callAsync ([this, result, alivePtr, destroyedPtr] {
            // Tested here on the message thread, just before `this` is used; that holds as long as
            // the coordinator is also destroyed on that thread.
            if (destroyedPtr->load() || ! alivePtr->load())
                return;
            if (onGridReady)
                onGridReady (*result);
        });
    });
}

void GalaxyGridCoordinator::store (const Result& result)
{
    if (db == nullptr)
        return;

    // The cells are copied out because the job may run after the caller's result has gone.
    std::vector<std::tuple<int, float, float>> cells;
    // Ids and positions pair up by index, so the shorter list sets the length: 3 ids and 2
    // positions give 2 cells.
    const auto count = std::min (result.request.fileIds.size(), result.grid.positions.size());
    for (size_t i = 0; i < count; ++i)
        cells.emplace_back (result.request.fileIds[i], result.grid.positions[i].first, result.grid.positions[i].second);

    pool.addJob ([database = db, destroyedPtr = destroyed, version = result.request.layoutVersion, gridSize = result.grid.gridSize,
                  cells = std::move (cells)] {
        if (destroyedPtr->load())
            return;
        const double start = juce::Time::getMillisecondCounterHiRes();
        try
        {
            // A newer layout version has no use for these cells.
            if (database->getGalaxyLayoutVersion() != version)
            {
                LogManager::info ("[Galaxy] Grid result is for layout v" + juce::String (version) + ", not stored");
                return;
            }
            if (! GalaxyDatabase::storeEarthCoords (*database, version, cells, gridSize))
                LogManager::info ("[Galaxy] Earth coords not saved: point update could not be prepared");
        }
        catch (const std::exception& e)
        {
            LogManager::info ("[Galaxy] Earth coords not saved: " + juce::String (e.what()));
            return;
        }
        LogManager::info ("[Galaxy] Earth coords saved to DB: " + juce::String (juce::Time::getMillisecondCounterHiRes() - start) + "ms");
    });
}
