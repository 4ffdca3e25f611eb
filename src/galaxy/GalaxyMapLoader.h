#pragma once

#include "GalaxyDbSuspendState.h"
#include "GalaxyLayoutEngine.h"
#include "GalaxyMapPoints.h"
#include "platform/WorkerPool.h"

#include <atomic>
#include <functional>
#include <memory>

/** Loads the newest stored layout into map points off the message thread. Loads may
    overlap; each carries a generation number and only the newest may deliver points.
    A layout of this run that could not be stored is loaded in place of the stored one.

    Every load holds one suspend count from its start until its job gives up or its
    result has been delivered (or dropped), whatever happens in between.
*/
class GalaxyMapLoader
{
public:
    struct Loaded
    {
        int generation = 0;
        std::vector<GalaxyMapPoint> points;
        int storedGridSize = 0; // of the newest layout version; 0 when none is stored
        bool hasGridPositions = false;
        double startMs = 0.0;
    };

    GalaxyMapLoader (SqliteDatabase* database, std::shared_ptr<GalaxyDbSuspendState> suspendState,
                     std::shared_ptr<std::atomic<bool>> destroyedFlag);
    ~GalaxyMapLoader();

    //==============================================================================
    /** Message thread, each called only when set. */
    std::function<void (const juce::String& status)> onStatusMessage;
    std::function<void (Loaded& loaded)> onPointsLoaded;
    std::function<void()> onEmptyLayout;
    /** The layout that stands in for the stored one (see GalaxyLayoutUpdater); read when a
        load starts. Its points take their file details from the library. */
    std::function<std::vector<GalaxyLayoutEngine::LayoutPoint>()> getUnstoredLayout;

    /** Starts a load and returns its generation. */
    int startLoad();

    int getGeneration() const noexcept { return generation.load(); }

    /** Progress notices: every max(1, rows / 20) rows, never for the first. */
    static int progressStep (int rows) { return std::max (1, rows / 20); }

private:
    void loadJob (int loadGeneration, const std::vector<GalaxyLayoutEngine::LayoutPoint>& unstored);
    /** The rows of a layout held in memory, with the details of the files still in the library. */
    std::vector<SqliteDatabase::GalaxyLayoutPoint> rowsOf (const std::vector<GalaxyLayoutEngine::LayoutPoint>& points);
    bool current (int loadGeneration) const { return ! destroyed->load() && alive->load() && generation.load() == loadGeneration; }
    void post (std::function<void()> call);

    SqliteDatabase* db;
    std::shared_ptr<GalaxyDbSuspendState> suspend;
    std::shared_ptr<std::atomic<bool>> destroyed;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<int> generation{0};
    WorkerPool pool{1};

    JUCE_DECLARE_NON_COPYABLE (GalaxyMapLoader)
};
