#pragma once

#include "VantagePointTree.h"

#include <Eigen/Core>
#include <cstdint>
#include <random>
#include <vector>

/** A two-dimensional UMAP embedding of points given by their nearest-neighbour lists
    (McInnes, Healy and Melville, 2018).

    The constructor builds the fuzzy simplicial set and the random start; `run` then
    optimises up to an epoch limit and can be called again with a higher limit, which
    gives exactly the result of one run to that limit.
*/
class UmapEmbedding
{
public:
    struct Options
    {
        double minDist = 0.3;
        double spread = 1.0;
        double localConnectivity = 1.0;
        double bandwidth = 1.0;
        double mixRatio = 1.0;
        double repulsionStrength = 1.0;
        double learningRate = 1.0;
        double negativeSampleRate = 5.0;
        double initialScale = 10.0; // start uniform in [-scale, scale]
        uint64_t initialSeed = 42;
        uint64_t optimisationSeed = 1234567890;
        int numEpochs = -1; // -1: 500 up to 10,000 points, else 200 + ceil(3,000,000 / n)
    };

    using Neighbours = std::vector<std::vector<VantagePointTree::Neighbour>>;

    UmapEmbedding (const Neighbours& neighbours, const Options& options);

    //==============================================================================
    int getTotalEpochs() const noexcept { return totalEpochs; }
    int getCurrentEpoch() const noexcept { return currentEpoch; }

    /** Optimises up to `epochLimit` (capped at the total); does nothing below the current epoch. */
    void run (int epochLimit);

    /** One row per point: x, y. */
    const Eigen::Matrix<double, Eigen::Dynamic, 2, Eigen::RowMajor>& getEmbedding() const noexcept { return embedding; }

    //==============================================================================
    /** The epochs UMAP settles for n points. */
    static int defaultEpochs (int numPoints);

    /** a and b of the low-dimensional similarity 1 / (1 + a d^2b), fitted to the
        curve that is 1 up to minDist and then falls off exponentially with spread. */
    static std::pair<double, double> fitCurve (double minDist, double spread);

    /** A point's fuzzy neighbourhood: rho is the distance to its nearest neighbour at a
        non-zero distance (local connectivity 1), sigma scales the rest so that the
        memberships exp(-(d - rho) / sigma) sum to log2(k + 1) x bandwidth. */
    struct Smoothing
    {
        double rho = 0.0, sigma = 1.0;
    };
    static Smoothing smoothDistances (const std::vector<VantagePointTree::Neighbour>& list, double localConnectivity,
                                      double bandwidth, double meanOfAll);

private:
    struct Edge
    {
        int32_t head = 0, tail = 0;
        double epochsPerSample = 0.0;
    };

    void buildGraph (const Neighbours& neighbours);

    Options options;
    double a = 1.0, b = 1.0;
    int numPoints = 0;
    int totalEpochs = 0;
    int currentEpoch = 0;
    std::vector<Edge> edges;
    std::vector<double> nextSample, nextNegativeSample;
    Eigen::Matrix<double, Eigen::Dynamic, 2, Eigen::RowMajor> embedding;
    std::mt19937_64 random;
};
