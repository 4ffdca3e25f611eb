/*
 * Compares the ids of the stored vectors with those of the stored layout points and, from the
 * difference, reloads the map, places the missing files or computes a whole new layout. A suspend
 * guard is held while decide reads the database; the chosen path releases it before it calls the
 * owner or starts the engine, whose worker reads the vectors under a guard of its own. The
 * completion handler then stores the points under a further guard and notifies the owner. A
 * placement adds to the current version, while a full layout writes the next one and then clears
 * its predecessor.
 */
#include "GalaxyLayoutUpdater.h"

#include "GalaxyDatabase.h"
#include "config/LogManager.h"

#include <algorithm>
#include <set>

namespace
{
void log (const juce::String& text)
{
    LogManager::info (text);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Every row gets the same version, which alone decides whether the points join the current layout
// (a placement) or form a new one (a full layout).
std::vector<SqliteDatabase::GalaxyLayoutPoint> rowsOf (const std::vector<GalaxyLayoutEngine::LayoutPoint>& points, int version)
{
    std::vector<SqliteDatabase::GalaxyLayoutPoint> rows;
    rows.reserve (points.size());
    for (const auto& p : points)
    {
        SqliteDatabase::GalaxyLayoutPoint row;
        row.fileId = p.fileId;
        row.x = p.x;
        row.y = p.y;
        row.layoutVersion = version;
        rows.push_back (row);
    }
    return rows;
}
} // namespace

// A null destroyedFlag is replaced by a fresh false one, so the engine handlers can dereference it
// without a check. The alive flag is this object's own and covers the case where the updater goes
// before its owner has set the other flag.
GalaxyLayoutUpdater::GalaxyLayoutUpdater (SqliteDatabase* database, GalaxyLayoutEngine* layoutEngine,
                                          std::shared_ptr<GalaxyDbSuspendState> suspendState,
                                          std::shared_ptr<std::atomic<bool>> destroyedFlag)
    : db (database), engine (layoutEngine), suspend (std::move (suspendState)),
      destroyed (destroyedFlag != nullptr ? std::move (destroyedFlag) : std::make_shared<std::atomic<bool>> (false)),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

GalaxyLayoutUpdater::~GalaxyLayoutUpdater()
{
    // Handlers installed in the engine hold copies of this shared flag, so they can still read it
    // after the object is gone and return before they touch its members.
    alive->store (false);
}

bool GalaxyLayoutUpdater::gone() const
{
    return destroyed->load() || ! alive->load();
}

juce::String GalaxyLayoutUpdater::remainingTimeText (int epoch, int totalEpochs, double elapsedSeconds)
{
    // Average time per epoch so far times the epochs left, truncated to whole seconds: epoch 50 of
    // 200 after 10 s gives 150 * 0.2 = 30. Before the first epoch the result is 0, which also
    // avoids a division by zero.
    const int remaining = epoch < 1 ? 0 : (int) ((double) (totalEpochs - epoch) * (elapsedSeconds / (double) epoch));
    if (remaining >= 60)
        return juce::String (remaining / 60) + " min " + juce::String (remaining % 60) + " sec";
    return juce::String (remaining) + " sec";
}

//==============================================================================
void GalaxyLayoutUpdater::computeGalaxyLayout (bool forceFull)
{
    if (LogManager::isDebugEnabled())
        LogManager::debug ("[Galaxy] computeGalaxyLayout() called");

    if (db == nullptr || engine == nullptr || engine->isComputing())
    {
        log (juce::String ("[Galaxy] computeGalaxyLayout() early return: db=") + (db != nullptr ? "ok" : "null") + " engine=" + (engine != nullptr ? "ok" : "null") + " computing=" + (engine != nullptr && engine->isComputing() ? "yes" : "no"));
        return;
    }

    // Declared outside the try block and passed by reference, so that each path in decide can give
    // the count back early, before callbacks run or the engine starts.
    GalaxyDbSuspendGuard guard (suspend);
    try
    {
        decide (forceFull, guard);
    }
    catch (const std::exception& e)
    {
        // The guard gives its count back as this returns.
        log ("[Galaxy] computeGalaxyLayout() failed: " + juce::String (e.what()));
    }
}

void GalaxyLayoutUpdater::decide (bool forceFull, GalaxyDbSuspendGuard& guard)
{
    // A library that cannot store the layout would otherwise have it computed again on
    // every reload, without end.
    if (! forceFull && ! unstoredLayout.empty() && showUnstoredLayout (guard))
        return;

    // Version 0 is treated as no stored layout: the method check, the point query and the
    // placement path all require a version above 0.
    const int version = db->getGalaxyLayoutVersion();

    if (! forceFull && version > 0)
    {
        // Both method names are accepted because a placement writes its own meta row for a layout
        // that began as a full one. Any other name means the points came from a different
        // algorithm, and new points are not mixed in with those.
        const auto method = GalaxyDatabase::readNewestLayoutMethod (*db);
        if (method != fullMethod && method != placementMethod)
        {
            log ("[Galaxy] Layout method '" + method + "' does not match current algorithm version (" + fullMethod + ") - forcing full recompute");
            forceFull = true;
        }
    }

    // Quality 0 is also what both loaders ask for, so the files counted here are chosen by the
    // same threshold as the vectors read later on the worker.
    const auto withVector = GalaxyDatabase::readIds (*db, "SELECT file_id FROM galaxy_vectors WHERE quality >= ?", {0});
    const int n = (int) withVector.size();
    // This applies to a forced run as well, and it returns before any layout point is deleted.
    if (n < minimumVectors)
    {
        log ("[Galaxy] Not enough vectors (" + juce::String (n) + ") for layout computation, need at least 50");
        return;
    }

    std::vector<int> withPoint;
    if (version > 0)
        withPoint = GalaxyDatabase::readIds (*db, "SELECT file_id FROM galaxy_layout WHERE layout_version = ?", {version});

    // The sets supply the sorted ranges that set_difference requires and drop duplicate ids. With
    // vectors {1, 2, 3} and points {2, 3, 4}, file 1 is missing and file 4 is stale.
    const std::set<int> vectorSet (withVector.begin(), withVector.end()), pointSet (withPoint.begin(), withPoint.end());
    std::vector<int> missing, stale;
    std::set_difference (vectorSet.begin(), vectorSet.end(), pointSet.begin(), pointSet.end(), std::back_inserter (missing));
    std::set_difference (pointSet.begin(), pointSet.end(), vectorSet.begin(), vectorSet.end(), std::back_inserter (stale));
    const int m = (int) missing.size();
    const int laidOut = (int) pointSet.size();
    log ("[Galaxy] ID diff: " + juce::String (n) + " vectors, " + juce::String (laidOut) + " layout points, " + juce::String (m) + " missing, " + juce::String ((int) stale.size()) + " stale");

    // Stale points go before a path is chosen, so that neither a reload nor a placement starts
    // from files that no longer have a vector.
    if (! stale.empty() && version > 0)
    {
        GalaxyDatabase::deleteLayoutPoints (*db, version, stale);
        log ("[Galaxy] Removed " + juce::String ((int) stale.size()) + " stale layout points");
    }

    // With at least 50 vectors and none missing, the points cover every vector, which is only
    // possible with a version above 0. A layout is therefore known to exist here.
    if (missing.empty() && ! forceFull)
    {
        log ("[Galaxy] Layout v" + juce::String (version) + " is up to date, loading...");
        guard.release();
        if (onUpToDate)
            onUpToDate();
        if (reloadMap)
            reloadMap();
        return;
    }

    // Integer division sets the limit at one new file per 20 vectors: 1000 vectors allow up to 50
    // missing files, and 50 vectors allow 2. One more than that leads to a full layout.
    if (! forceFull && version > 0 && n / 20 >= m)
    {
        log ("[Galaxy] kNN interpolation for " + juce::String (m) + " new points (" + juce::String (m * 100 / n) + "% of total)");

        // An anchor needs both a point in this version and a vector of the full length: 232 bytes
        // are the engine's 58 dimensions at four bytes per float.
        const char* countAnchors = "SELECT COUNT(*) FROM galaxy_vectors gv INNER JOIN galaxy_layout gl ON gv.file_id = gl.file_id "
                                   "WHERE gl.layout_version = ? AND gv.quality >= ? AND length(gv.vector) = 232";
        int anchorQuality = 1;
        int anchors = GalaxyDatabase::readInt (*db, countAnchors, {version, 1});
        // Anchors of quality 1 or better are preferred, but when they cover less than half of the
        // laid-out points the threshold drops to 0. With 400 points and 150 such anchors, 150 <
        // 200, so the count is taken again at quality 0 and the placement reads its anchors with
        // that value.
        if (anchors < laidOut / 2)
        {
            anchorQuality = 0;
            anchors = GalaxyDatabase::readInt (*db, countAnchors, {version, 0});
        }

        if (anchors >= minimumAnchors)
        {
            startPlacement (version, n, missing, anchorQuality, guard);
            return;
        }
        log ("[Galaxy] Too few anchors (" + juce::String (anchors) + "), falling back to full UMAP");
    }

    startFullLayout (version, n, m, guard);
}

// Returns true when the layout in memory has answered the request, and false to let decide go on
// with the database. The stored version cannot be consulted for this, since it does not contain
// these points.
bool GalaxyLayoutUpdater::showUnstoredLayout (GalaxyDbSuspendGuard& guard)
{
    const auto withVector = GalaxyDatabase::readIds (*db, "SELECT file_id FROM galaxy_vectors WHERE quality >= ?", {0});
    std::set<int> laidOut;
    for (const auto& point : unstoredLayout)
        laidOut.insert (point.fileId);
    // One vector without a point in memory is enough to give up on this layout. Extra points do
    // not matter here; they are erased below, so the map is not given files that lost their
    // vector.
    if (! std::all_of (withVector.begin(), withVector.end(), [&laidOut] (int id) { return laidOut.count (id) > 0; }))
        return false;

    const std::set<int> vectorSet (withVector.begin(), withVector.end());
    unstoredLayout.erase (std::remove_if (unstoredLayout.begin(), unstoredLayout.end(),
                                          [&vectorSet] (const auto& point) { return vectorSet.count (point.fileId) == 0; }),
                          unstoredLayout.end());

    log ("[Galaxy] Layout of this run (not stored) is up to date, loading...");
    guard.release();
    if (onUpToDate)
        onUpToDate();
    if (reloadMap)
        reloadMap();
    return true;
}

void GalaxyLayoutUpdater::startPlacement (int version, int vectorCount, const std::vector<int>& missing, int anchorQuality,
                                          GalaxyDbSuspendGuard& guard)
{
    juce::ignoreUnused (vectorCount);
    if (setStatusMessage)
        setStatusMessage ("Placing " + juce::String ((int) missing.size()) + " new files in Galaxy...");

    const double startMs = nowMs();
    const int missingCount = (int) missing.size();
    // Assigned before the engine is started, because a computation keeps the callbacks that are
    // set at that moment. The version is captured too, so the points are stored under the layout
    // they were placed in.
    engine->onComplete = [this, alive = alive, destroyed = destroyed, version, startMs, missingCount] (const GalaxyLayoutEngine::Completion& c) {
        if (destroyed->load() || ! alive->load())
            return;
        storePlacement (c, version, startMs, missingCount);
    };

    // The vectors are read on the engine's worker, holding a count of their own.
    auto* database = db;
    // Runs on the worker thread, so it captures what it needs by value and never touches this
    // object. The database is held as a raw pointer and must outlive the engine's run.
    auto loader = [database, suspendState = suspend, version, anchorQuality, wanted = std::set<int> (missing.begin(), missing.end())] {
        GalaxyDbSuspendGuard readGuard (suspendState);
        std::vector<GalaxyLayoutEngine::AnchorPoint> anchors;
        for (auto& a : database->getAnchorVectorsWithPositions (version, anchorQuality))
            anchors.push_back ({a.fileId, std::move (a.vector), a.x, a.y});
        GalaxyLayoutEngine::Vectors newVectors;
        // Reads all vectors and keeps the wanted ones. A file whose vector was removed since the
        // comparison simply does not appear, so fewer points than missingCount can come back.
        for (auto& entry : database->getAllGalaxyVectors (0))
            if (wanted.count (entry.first) > 0)
                newVectors.push_back (std::move (entry));
        return std::make_pair (std::move (anchors), std::move (newVectors));
    };

    guard.release();
    engine->interpolateNewPoints (GalaxyLayoutEngine::PlacementLoader (std::move (loader)));
}

void GalaxyLayoutUpdater::startFullLayout (int version, int vectorCount, int missingCount, GalaxyDbSuspendGuard& guard)
{
    log ("[Galaxy] Full UMAP recompute: " + juce::String (missingCount) + " missing of " + juce::String (vectorCount) + " total");
    guard.release();

    // When an earlier layout exists but the map is empty, it is loaded first, so there is
    // something to see during the computation. This comes before the overlay is switched on.
    if (version > 0 && mapShowsNoPoints && mapShowsNoPoints() && reloadMap)
        reloadMap();
    if (setComputingOverlay)
        setComputingOverlay (true, "Computing Galaxy layout: preparing " + juce::String (vectorCount) + " points...");

    const double startMs = nowMs();
    const int newVersion = version + 1;
    // The clock started before the vectors were read, so the estimate spreads loading and
    // preparation time over the epochs and runs high at first.
    engine->onProgress = [this, alive = alive, destroyed = destroyed, startMs] (int epoch, int total) {
        if (destroyed->load() || ! alive->load() || ! setComputingOverlay)
            return;
        const auto remaining = remainingTimeText (epoch, total, (nowMs() - startMs) / 1000.0);
        setComputingOverlay (true, "Computing Galaxy layout: epoch " + juce::String (epoch) + "/" + juce::String (total) + " (~" + remaining + " remaining)");
    };
    // A failed run writes nothing, so the stored layout keeps its version and points; only the
    // overlay and the scan state have to be reset.
    engine->onError = [this, alive = alive, destroyed = destroyed] (const juce::String& message) {
        if (destroyed->load() || ! alive->load())
            return;
        log ("[Galaxy] UMAP failed, clearing overlay: " + message);
        if (setComputingOverlay)
            setComputingOverlay (false, {});
        if (onScanStateChanged)
            onScanStateChanged (false);
    };
    engine->onComplete = [this, alive = alive, destroyed = destroyed, newVersion, startMs, vectorCount] (const GalaxyLayoutEngine::Completion& c) {
        if (destroyed->load() || ! alive->load())
            return;
        storeFullLayout (c, newVersion, startMs, vectorCount);
    };

    auto* database = db;
    // The minimum is checked again because the guard was released after decide counted, and
    // vectors may have gone since. The exception fails the computation and arrives at onError.
    engine->computeFullLayout (GalaxyLayoutEngine::VectorLoader ([database, suspendState = suspend] {
        GalaxyDbSuspendGuard readGuard (suspendState);
        auto all = database->getAllGalaxyVectors (0);
        if ((int) all.size() < minimumVectors)
            throw std::runtime_error ("Not enough vectors for layout computation");
        return all;
    }));
}

//==============================================================================
void GalaxyLayoutUpdater::storeFullLayout (const GalaxyLayoutEngine::Completion& completion, int newVersion, double startMs, int vectorCount)
{
    const auto& points = completion.points;
    log ("[Galaxy] Layout computed: " + juce::String ((int) points.size()) + " points");

    // Stays false when the computation failed, the store was refused or it threw, and that decides
    // below whether the points are kept in memory.
    bool stored = false;
    {
        // The inner scope ends this guard before reloadMap and the other owner callbacks run.
        GalaxyDbSuspendGuard storeGuard (suspend);
        try
        {
            const auto rows = rowsOf (points, newVersion);

            // The previous version goes only once the new one is stored whole.
            stored = completion.succeeded && ! rows.empty() && db->storeGalaxyLayoutBatch (rows);
            // From here on stored remains true even if the meta row or the clearing throws,
            // because the points themselves have been written.
            if (stored)
            {
                log ("[Galaxy] Layout v" + juce::String (newVersion) + " stored (" + juce::String ((int) rows.size()) + " points)");
                SqliteDatabase::GalaxyLayoutMeta meta;
                meta.layoutVersion = newVersion;
                meta.vectorCount = vectorCount;
                meta.method = fullMethod;
                meta.interpolatedCount = 0;
                meta.durationMs = (int) (nowMs() - startMs);
                meta.triggerReason = newVersion == 1 ? "migration" : "threshold";
                db->storeGalaxyLayoutMeta (meta);
                // Version 1 has no predecessor to clear.
                if (newVersion > 1)
                    db->clearGalaxyLayout (newVersion - 1);
            }
        }
        catch (const std::exception& e)
        {
            log ("[Galaxy] Storing layout v" + juce::String (newVersion) + " failed: " + juce::String (e.what()));
        }
    }

    if (stored)
    {
        // decide looks at the layout in memory before the stored one, so an old copy left here
        // would hide the layout just written.
        unstoredLayout.clear();
    }
    else if (completion.succeeded && ! points.empty())
    {
        // Shown from memory for the rest of this run instead of being computed again.
        unstoredLayout = points;
        log ("[Galaxy] Layout v" + juce::String (newVersion) + " could not be stored; kept in memory for this run");
    }

    // Runs after unstoredLayout has been settled, so that an owner reading getUnstoredLayout
    // during the reload sees the current state, and before the overlay is lifted.
    if (reloadMap)
        reloadMap();
    if (setComputingOverlay)
        setComputingOverlay (false, {});
    finishStore();
}

void GalaxyLayoutUpdater::storePlacement (const GalaxyLayoutEngine::Completion& completion, int version, double startMs, int missingCount)
{
    if (! completion.succeeded)
    {
        // The engine still holds an earlier computation's points: they are not this placement's.
        log ("[Galaxy] Placement failed; layout v" + juce::String (version) + " left as it was");
    }
    else
    {
        const auto& points = completion.points;
        log ("[Galaxy] Interpolated: " + juce::String ((int) points.size()) + " points");

        GalaxyDbSuspendGuard storeGuard (suspend);
        try
        {
            const auto rows = rowsOf (points, version);
            // The rows carry the current version, so they join the points already there. If
            // nothing was placed or the store fails, no meta row is written and the files still
            // count as missing at the next call.
            if (! rows.empty() && db->storeGalaxyLayoutBatch (rows))
            {
                // The stored layout, with these points, is the current one again.
                unstoredLayout.clear();
                log ("[Galaxy] Appended " + juce::String ((int) rows.size()) + " interpolated points to layout v" + juce::String (version));
                SqliteDatabase::GalaxyLayoutMeta meta;
                meta.layoutVersion = version;
                meta.vectorCount = (int) rows.size();
                meta.method = placementMethod;
                meta.interpolatedCount = missingCount;
                meta.durationMs = (int) (nowMs() - startMs);
                meta.triggerReason = "threshold";
                db->storeGalaxyLayoutMeta (meta);
            }
        }
        catch (const std::exception& e)
        {
            log ("[Galaxy] Storing placed points failed: " + juce::String (e.what()));
        }
    }

    if (reloadMap)
        reloadMap();
    finishStore();
}

// Common end of both store paths, reached whether or not the points could be written, so the scan
// state does not stay active after a failed store.
void GalaxyLayoutUpdater::finishStore()
{
    if (onScanStateChanged)
        onScanStateChanged (false);
    if (onScanStatusText)
        onScanStatusText ({});
}
