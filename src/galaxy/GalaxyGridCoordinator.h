#pragma once

#include "EarthGridSnapper.h"
#include "library/store/SqliteDatabase.h"
#include "platform/WorkerPool.h"

#include <atomic>
#include <functional>
#include <memory>

/** Computes grid positions for the map's points off the message thread and stores them
    with the layout version they belong to.

    A result carries the identity of the point list it was computed from (the map load
    generation and the file ids in order); `belongsTo` tells whether it still fits the
    points the map shows, so that a result that finishes after a reload is dropped.
*/
class GalaxyGridCoordinator
{
public:
    struct Request
    {
        int loadGeneration = 0;
        int layoutVersion = 0;
        std::vector<int> fileIds;
        std::vector<std::pair<float, float>> positions;
        bool userRequested = false;
    };

    struct Result
    {
        Request request;
        EarthGridSnapper::Result grid;
    };

    GalaxyGridCoordinator (SqliteDatabase* database, std::shared_ptr<std::atomic<bool>> destroyedFlag);
    ~GalaxyGridCoordinator();

    /** Message thread, when a computation has finished. */
    std::function<void (const Result&)> onGridReady;

    //==============================================================================
    /** "Building Grid view (<n> files, ~<estimate>)..." */
    static juce::String overlayText (int numPoints);

    void start (Request request);

    /** True when the result was computed for exactly these points of this load. */
    static bool belongsTo (const Result& result, int loadGeneration, const std::vector<int>& fileIds);

    /** Stores a result in the background, unless the stored layout has moved on to
        another version since the request was made. */
    void store (const Result& result);

private:
    SqliteDatabase* db;
    std::shared_ptr<std::atomic<bool>> destroyed;
    std::shared_ptr<std::atomic<bool>> alive;
    WorkerPool pool{1};

    JUCE_DECLARE_NON_COPYABLE (GalaxyGridCoordinator)
};
