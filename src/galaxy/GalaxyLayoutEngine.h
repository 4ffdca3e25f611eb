#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

/** Turns galaxy feature vectors into map positions on a thread of its own: a full
    UMAP embedding scaled into the unit square, or the placement of a few new files
    at the inverse-distance-weighted mean of their nearest placed files.

    One computation runs at a time. Each computation keeps the callbacks that were
    assigned when it started, so a later assignment never receives an earlier
    computation's notifications. The destructor stops and joins a running worker;
    notifications still queued for the message thread are dropped.
*/
class GalaxyLayoutEngine
{
public:
    struct LayoutPoint
    {
        int32_t fileId = 0;
        float x = 0.0f, y = 0.0f;
    };

    struct AnchorPoint
    {
        int32_t fileId = 0;
        std::vector<float> vector;
        float x = 0.0f, y = 0.0f;
    };

    using Vectors = std::vector<std::pair<int, std::vector<float>>>;

    static constexpr int dimensions = 58;
    static constexpr int drumFeature = 30;
    static constexpr float drumWeight = 25.0f;

    GalaxyLayoutEngine();
    ~GalaxyLayoutEngine();

    //==============================================================================
    /** What a computation hands its completion handler: its own points, so that a
        later computation can never be mistaken for it. A failed placement reports
        `succeeded` false with no points; the engine's layout keeps the previous result. */
    struct Completion
    {
        bool succeeded = false;
        std::vector<LayoutPoint> points;
    };

    /** Message thread. */
    std::function<void (const Completion&)> onComplete;
    std::function<void (int epoch, int totalEpochs)> onProgress;
    std::function<void (const juce::String& message)> onError;

    const int numNeighbors = 15;
    const float minDist = 0.3f;
    const int seed = 42;

    //==============================================================================
    /** Starts a full layout; ignored while computing or for an empty list. */
    void computeFullLayout (Vectors vectors);

    /** Places new vectors among the anchors; ignored while computing or when either list is empty. */
    void interpolateNewPoints (std::vector<AnchorPoint> anchors, Vectors newVectors);

    /** The same two computations with their input read on the worker, so that a large
        library's vectors are never read on the message thread. An exception from a
        loader fails the computation like one from the computation itself. */
    using VectorLoader = std::function<Vectors()>;
    using PlacementLoader = std::function<std::pair<std::vector<AnchorPoint>, Vectors>()>;
    void computeFullLayout (VectorLoader loader);
    void interpolateNewPoints (PlacementLoader loader);

    std::vector<LayoutPoint> getLayout() const;
    bool isComputing() const noexcept { return computing.load(); }

    //==============================================================================
    /** The rows the distances are taken on: 58 values, missing ones 0, the drums flag weighted. */
    static std::vector<float> makeWeightedRows (const std::vector<const std::vector<float>*>& vectors);

    struct FullLayoutTimings
    {
        double neighbourSeconds = 0.0, embeddingSeconds = 0.0;
    };

    /** The full layout's computation itself, on the calling thread, positions scaled into
        [0, 1] in input order. `progress` (may be empty) is called after each step of
        epochs; `shouldStop` (may be empty), asked after each epoch, ends the run early with an
        exception. */
    static std::vector<LayoutPoint> runFullLayout (const Vectors& vectors, int numNeighbors, float minDist, int seed,
                                                   int threads, const std::function<void (int, int)>& progress,
                                                   const std::function<bool()>& shouldStop,
                                                   FullLayoutTimings* timings = nullptr);

    /** The placement itself, on the calling thread. */
    static std::vector<LayoutPoint> runPlacement (const std::vector<AnchorPoint>& anchors, const Vectors& newVectors,
                                                  int numNeighbors);

private:
    struct Callbacks
    {
        std::function<void (const Completion&)> complete;
        std::function<void (int, int)> progress;
        std::function<void (const juce::String&)> error;
    };

    void startWorker (std::function<void (const Callbacks&)> work);
    void post (std::function<void()> call);
    void fullLayoutJob (const VectorLoader& loader, const Callbacks& callbacks);
    void placementJob (const PlacementLoader& loader, const Callbacks& callbacks);

    juce::CriticalSection layoutLock;
    std::vector<LayoutPoint> layout;
    std::atomic<bool> computing{false};
    std::atomic<bool> stopRequested{false};
    std::shared_ptr<std::atomic<bool>> alive;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (GalaxyLayoutEngine)
};
