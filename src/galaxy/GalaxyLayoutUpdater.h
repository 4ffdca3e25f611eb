#pragma once

#include "GalaxyDbSuspendState.h"
#include "GalaxyLayoutEngine.h"
#include "library/store/SqliteDatabase.h"

#include <functional>
#include <memory>

/** Keeps the stored galaxy layout in step with the stored vectors: removes the points
    of files that lost their vector, then places a few new files among the placed ones
    or recomputes the whole map under a new layout version, and stores the result with
    its meta row.

    Message thread. The owner supplies the view and status-bar reactions as callbacks;
    the handlers it installs in the engine check the owner's destroyed flag first.
*/
class GalaxyLayoutUpdater
{
public:
    static constexpr int minimumVectors = 50;
    static constexpr int minimumAnchors = 50;
    static constexpr const char* fullMethod = "full_umap_v3";
    static constexpr const char* placementMethod = "knn_interpolation_v3";

    GalaxyLayoutUpdater (SqliteDatabase* database, GalaxyLayoutEngine* engine, std::shared_ptr<GalaxyDbSuspendState> suspendState,
                         std::shared_ptr<std::atomic<bool>> destroyedFlag);
    ~GalaxyLayoutUpdater();

    //==============================================================================
    /** The owner's reactions, each called only when set (message thread). */
    std::function<void()> reloadMap;
    /** Every laid-out file is current: nothing to compute (called before reloadMap). */
    std::function<void()> onUpToDate;
    std::function<void (const juce::String&)> setStatusMessage;
    std::function<void (bool visible, const juce::String& text)> setComputingOverlay;
    std::function<bool()> mapShowsNoPoints;
    std::function<void (bool)> onScanStateChanged;
    std::function<void (const juce::String&)> onScanStatusText;

    //==============================================================================
    /** Chooses between nothing, a placement and a full layout (always full with
        forceFull when there are enough vectors) and starts it. A call while the
        engine computes is dropped. Database errors are caught and logged. */
    void computeGalaxyLayout (bool forceFull);

    /** "<m> min <s> sec" from a minute on, else "<s> sec". */
    static juce::String remainingTimeText (int epoch, int totalEpochs, double elapsedSeconds);

    /** The full layout of this run that the library could not store (read-only, full):
        it stands in for the stored layout until a store succeeds. Empty when none. */
    const std::vector<GalaxyLayoutEngine::LayoutPoint>& getUnstoredLayout() const noexcept { return unstoredLayout; }

private:
    void decide (bool forceFull, GalaxyDbSuspendGuard& guard);
    bool showUnstoredLayout (GalaxyDbSuspendGuard& guard);
    void startPlacement (int version, int vectorCount, const std::vector<int>& missing, int anchorQuality, GalaxyDbSuspendGuard& guard);
    void startFullLayout (int version, int vectorCount, int missingCount, GalaxyDbSuspendGuard& guard);
    void storePlacement (const GalaxyLayoutEngine::Completion& completion, int version, double startMs, int missingCount);
    void storeFullLayout (const GalaxyLayoutEngine::Completion& completion, int newVersion, double startMs, int vectorCount);
    void finishStore();
    bool gone() const;

    SqliteDatabase* db;
    GalaxyLayoutEngine* engine;
    std::shared_ptr<GalaxyDbSuspendState> suspend;
    std::shared_ptr<std::atomic<bool>> destroyed;
    std::shared_ptr<std::atomic<bool>> alive;
    std::vector<GalaxyLayoutEngine::LayoutPoint> unstoredLayout;

    JUCE_DECLARE_NON_COPYABLE (GalaxyLayoutUpdater)
};
