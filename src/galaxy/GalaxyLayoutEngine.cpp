/*
 * Lays out feature vectors as 2D map points in two ways: a full UMAP run over all the vectors, or
 * a placement of new vectors among anchors that already have coordinates. The two run functions do
 * the mathematics and hold no engine state; the job functions wrap them with loading, logging, the
 * stored layout and the callbacks. One worker thread serves both kinds of job, and the `computing`
 * flag turns away a start while one is running. Callbacks reach the message thread through post,
 * which drops them once the engine is gone.
 */
#include "GalaxyLayoutEngine.h"

#include "UmapEmbedding.h"
#include "VantagePointTree.h"
#include "config/LogManager.h"

#include <juce_events/juce_events.h>
#include <algorithm>
#include <stdexcept>

namespace
{
// Unwinds a full layout from inside the neighbour search or the epoch loop. As a runtime_error it
// lands in fullLayoutJob's ordinary handler, so a stop takes the same route as a failure.
struct Stopped : std::runtime_error
{
    Stopped()
        : std::runtime_error ("layout stopped") {}
};

double secondsSince (juce::int64 startTicks)
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
}
} // namespace

GalaxyLayoutEngine::GalaxyLayoutEngine()
    : alive (std::make_shared<std::atomic<bool>> (true))
{
}

GalaxyLayoutEngine::~GalaxyLayoutEngine()
{
    // Order matters: with `alive` cleared before the join, whatever the worker posts while it
    // winds down is dropped. The join then keeps the members valid until the job has ended. A full
    // layout hears the stop request, but a placement has no such check and runs to its end.
    alive->store (false);
    stopRequested.store (true);
    if (worker.joinable())
        worker.join();
}

//==============================================================================
std::vector<float> GalaxyLayoutEngine::makeWeightedRows (const std::vector<const std::vector<float>*>& vectors)
{
    // Rows lie back to back in one block, `dimensions` floats each. A shorter vector keeps zeros
    // in its tail and a longer one is cut off.
    std::vector<float> rows (vectors.size() * (size_t) dimensions, 0.0f);
    for (size_t i = 0; i < vectors.size(); ++i)
    {
        const auto& v = *vectors[i];
        auto* row = rows.data() + i * (size_t) dimensions;
        std::copy_n (v.begin(), std::min (v.size(), (size_t) dimensions), row);
        // Scaling this feature changes how much it counts in the distances. Anchors and new points
        // must both pass through here, or their distances would not be comparable.
        row[drumFeature] *= drumWeight;
    }
    return rows;
}

std::vector<GalaxyLayoutEngine::LayoutPoint> GalaxyLayoutEngine::runFullLayout (const Vectors& vectors, int numNeighbors,
                                                                                float minDist, int seed, int threads,
                                                                                const std::function<void (int, int)>& progress,
                                                                                const std::function<bool()>& shouldStop,
                                                                                FullLayoutTimings* timings)
{
    const auto n = (int) vectors.size();
    std::vector<const std::vector<float>*> sources;
    for (const auto& entry : vectors)
        sources.push_back (&entry.second);

    auto start = juce::Time::getHighResolutionTicks();
    const VantagePointTree tree (makeWeightedRows (sources), dimensions);
    const auto neighbours = tree.findAllNeighbours (numNeighbors, threads, shouldStop);
    // An empty result for a non-empty input is taken to mean that the search was stopped.
    if (n > 0 && neighbours.empty())
        throw Stopped();
    if (timings != nullptr)
        timings->neighbourSeconds = secondsSince (start);

    start = juce::Time::getHighResolutionTicks();
    UmapEmbedding::Options options;
    options.minDist = (double) minDist;
    options.initialSeed = (uint64_t) seed;
    UmapEmbedding umap (neighbours, options);

    const int total = umap.getTotalEpochs();
    // Aims at about 20 reports: 500 epochs give a step of 25. With 210 epochs the step is 10, and
    // the cap of 20 below drops the report at epoch 210, so the last one comes at 200. Fewer than
    // 20 epochs report each one.
    const int step = std::max (1, total / 20);
    LogManager::info ("[Galaxy] UMAP optimization: " + juce::String (total) + " epochs, step=" + juce::String (step));
    // A stop is heard after each epoch, not each step: at a hundred thousand files a step
    // of epochs takes tens of seconds, and a quit waits for it.
    for (int epoch = 1; epoch <= total; ++epoch)
    {
        if (shouldStop && shouldStop())
            throw Stopped();
        umap.run (epoch);
        if (epoch % step != 0 || epoch / step > 20)
            continue;
        LogManager::info ("[Galaxy] UMAP epoch " + juce::String (epoch) + "/" + juce::String (total));
        if (progress)
            progress (epoch, total);
    }
    if (timings != nullptr)
        timings->embeddingSeconds = secondsSince (start);

    const auto& y = umap.getEmbedding();
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    if (n > 0)
    {
        minX = y.col (0).minCoeff();
        maxX = y.col (0).maxCoeff();
        minY = y.col (1).minCoeff();
        maxY = y.col (1).maxCoeff();
    }
    // Each axis is stretched to 0..1 on its own, so the proportions of the embedding are not kept:
    // with a range of -4 to 6, a value of 1 becomes 0.5. An axis with almost no spread divides by
    // 1 instead, which avoids a division by zero and leaves its points near 0.
    const double rangeX = maxX - minX > 1e-6 ? maxX - minX : 1.0;
    const double rangeY = maxY - minY > 1e-6 ? maxY - minY : 1.0;

    std::vector<LayoutPoint> points ((size_t) n);
    for (int i = 0; i < n; ++i)
        points[(size_t) i] = {vectors[(size_t) i].first, (float) ((y (i, 0) - minX) / rangeX), (float) ((y (i, 1) - minY) / rangeY)};
    return points;
}

// Gives each new point the average position of its nearest anchors, weighted by inverse distance.
// Anchors at distances 1 and 3 with x of 0.2 and 0.6 weigh 1 and 1/3, so x becomes 0.4 / 1.333 =
// 0.3. New points do not influence one another.
std::vector<GalaxyLayoutEngine::LayoutPoint> GalaxyLayoutEngine::runPlacement (const std::vector<AnchorPoint>& anchors,
                                                                               const Vectors& newVectors, int numNeighbors)
{
    std::vector<const std::vector<float>*> sources;
    for (const auto& anchor : anchors)
        sources.push_back (&anchor.vector);
    const VantagePointTree tree (makeWeightedRows (sources), dimensions);
    const int k = std::min (numNeighbors, (int) anchors.size());

    std::vector<LayoutPoint> placed;
    placed.reserve (newVectors.size());
    for (const auto& [fileId, vector] : newVectors)
    {
        const auto row = makeWeightedRows ({&vector});
        double sumX = 0.0, sumY = 0.0, sumW = 0.0;
        for (const auto& nb : tree.search (row.data(), k))
        {
            // A near-zero distance gets a fixed large weight, so a point that coincides with an
            // anchor lands practically on top of it.
            const double w = nb.distance > 1e-6 ? 1.0 / nb.distance : 1000000.0;
            sumX += w * anchors[(size_t) nb.index].x;
            sumY += w * anchors[(size_t) nb.index].y;
            sumW += w;
        }
        // Without any neighbour, as when there are no anchors, the point goes to the middle of the
        // unit square.
        if (sumW > 0.0)
            placed.push_back ({fileId, (float) (sumX / sumW), (float) (sumY / sumW)});
        else
            placed.push_back ({fileId, 0.5f, 0.5f});
    }
    return placed;
}

//==============================================================================
void GalaxyLayoutEngine::computeFullLayout (Vectors vectors)
{
    // Nothing starts for an empty list, and no callback fires.
    if (vectors.empty())
        return;
    // The shared pointer lets the loader be copied without copying the vectors. The loader moves
    // them out, so it can be called only once.
    auto shared = std::make_shared<Vectors> (std::move (vectors));
    computeFullLayout (VectorLoader ([shared] { return std::move (*shared); }));
}

void GalaxyLayoutEngine::interpolateNewPoints (std::vector<AnchorPoint> anchors, Vectors newVectors)
{
    if (anchors.empty() || newVectors.empty())
        return;
    auto shared = std::make_shared<std::pair<std::vector<AnchorPoint>, Vectors>> (std::move (anchors), std::move (newVectors));
    interpolateNewPoints (PlacementLoader ([shared] { return std::move (*shared); }));
}

void GalaxyLayoutEngine::computeFullLayout (VectorLoader loader)
{
    if (computing.load() || ! loader)
        return;
    // Set before the thread starts, so a second request is refused even while the loader is still
    // fetching data.
    computing.store (true);
    startWorker ([this, loader = std::move (loader)] (const Callbacks& callbacks) { fullLayoutJob (loader, callbacks); });
}

void GalaxyLayoutEngine::interpolateNewPoints (PlacementLoader loader)
{
    if (computing.load() || ! loader)
        return;
    computing.store (true);
    startWorker ([this, loader = std::move (loader)] (const Callbacks& callbacks) { placementJob (loader, callbacks); });
}

std::vector<GalaxyLayoutEngine::LayoutPoint> GalaxyLayoutEngine::getLayout() const
{
    const juce::ScopedLock lock (layoutLock);
    return layout;
}

void GalaxyLayoutEngine::startWorker (std::function<void (const Callbacks&)> work)
{
    // The previous worker has cleared `computing` and is at most posting its last call.
    if (worker.joinable())
        worker.join();

    // The callbacks are copied at the start, so replacing one during a run affects only the next
    // job.
    Callbacks callbacks{onComplete, onProgress, onError};
    worker = std::thread ([work = std::move (work), callbacks = std::move (callbacks)] { work (callbacks); });
}

void GalaxyLayoutEngine::post (std::function<void()> call)
{
    // The lambda holds its own reference to the flag, so it can check it after the engine has been
    // destroyed.
    juce::MessageManager::callAsync ([call = std::move (call), engineAlive = alive] {
        if (engineAlive->load())
            call();
    });
}

void GalaxyLayoutEngine::fullLayoutJob (const VectorLoader& loader, const Callbacks& callbacks)
{
    // Half the hardware threads, 4 out of 8; the lower bound of 1 also covers a count reported as
    // 0.
    const int threads = std::max (1, (int) std::thread::hardware_concurrency() / 2);
    try
    {
        // The loader runs on the worker thread, and anything it throws as a std::exception ends in
        // the error callback below.
        const auto vectors = loader();
        const auto n = (int) vectors.size();
        LogManager::info ("[Galaxy] UMAP starting: " + juce::String (n) + " points, " + juce::String (dimensions) + " dims");

        auto points = runFullLayout (
            vectors, numNeighbors, minDist, seed, threads,
            [this, &callbacks] (int epoch, int total) {
                if (callbacks.progress)
                    post ([progress = callbacks.progress, epoch, total] { progress (epoch, total); });
            },
            [this] { return stopRequested.load(); });
        {
            const juce::ScopedLock lock (layoutLock);
            layout = points;
        }
        LogManager::info ("[Galaxy] UMAP complete: " + juce::String (n) + " points positioned");
        // Cleared before the completion is posted, so the callback can start the next job straight
        // away.
        computing.store (false);
        if (callbacks.complete)
            post ([complete = callbacks.complete, result = Completion{true, std::move (points)}] { complete (result); });
    }
    catch (const std::exception& e)
    {
        LogManager::info ("[Galaxy] UMAP failed: " + juce::String (e.what()));
        computing.store (false);
        if (callbacks.error)
            post ([error = callbacks.error, message = juce::String (e.what())] { error (message); });
    }
}

void GalaxyLayoutEngine::placementJob (const PlacementLoader& loader, const Callbacks& callbacks)
{
    // Stays at its default unless the placement succeeds. A failure is therefore reported through
    // the completion callback, not the error one.
    Completion result;
    try
    {
        const auto [anchors, newVectors] = loader();
        const auto n = (int) newVectors.size();
        LogManager::info ("[Galaxy] kNN interpolation: " + juce::String (n) + " new points using " + juce::String ((int) anchors.size()) + " anchors");
        auto placed = runPlacement (anchors, newVectors, numNeighbors);
        {
            const juce::ScopedLock lock (layoutLock);
            // Replaces the stored layout with the newly placed points alone; the anchors are not
            // part of it.
            layout = placed;
        }
        result = {true, std::move (placed)};
        LogManager::info ("[Galaxy] kNN interpolation complete: " + juce::String (n) + " points placed");
    }
    catch (const std::exception& e)
    {
        LogManager::info ("[Galaxy] kNN interpolation failed: " + juce::String (e.what()));
    }

    computing.store (false);
    if (callbacks.complete)
        post ([complete = callbacks.complete, result = std::move (result)] { complete (result); });
}
