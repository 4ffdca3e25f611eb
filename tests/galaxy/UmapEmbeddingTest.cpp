/*
 * Tests the UMAP layout piece by piece (curve fit, epoch count, start positions, distance
 * smoothing) and then as whole runs on synthetic points. A whole run passes the vectors through
 * neighboursOf into a UmapEmbedding, runs it up to its last epoch and reads the x, y pairs back
 * for the quality measures. Generator seeds are fixed, so the same build sees the same points each
 * time.
 */
#include "GalaxyTestData.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "galaxy/LayoutQuality.h"
#include "galaxy/UmapEmbedding.h"

#include <gtest/gtest.h>
#include <array>

namespace
{
UmapEmbedding::Neighbours neighboursOf (const std::vector<std::pair<int, std::vector<float>>>& vectors)
{
    // The tree gets one flat array and cuts it into rows of 58, so every vector must have exactly
    // that length.
    const VantagePointTree tree (GalaxyTestData::flatten (vectors), 58);
    return tree.findAllNeighbours (15, 2);
}
} // namespace

TEST (UmapEmbeddingTest, CurveParametersFollowMinimumDistance)
{
    // umap-learn's published pair for min_dist 0.1, spread 1.
    const auto [a01, b01] = UmapEmbedding::fitCurve (0.1, 1.0);
    EXPECT_NEAR (a01, 1.577, 0.01);
    EXPECT_NEAR (b01, 0.895, 0.01);

    const auto [a, b] = UmapEmbedding::fitCurve (0.3, 1.0);
    // A larger minimum distance widens the flat top of the curve, which shows as a smaller a and a
    // larger b.
    EXPECT_LT (a, a01);
    EXPECT_GT (b, b01);
    // The fitted curve is near 1 inside min_dist and near exp(-(d - 0.3)) beyond it.
    EXPECT_NEAR (1.0 / (1.0 + a * std::pow (0.1, 2 * b)), 1.0, 0.05);
    // At distance 2 the target is exp(-(2 - 0.3)) = exp(-1.7), about 0.18.
    EXPECT_NEAR (1.0 / (1.0 + a * std::pow (2.0, 2 * b)), std::exp (-1.7), 0.05);
}

TEST (UmapEmbeddingTest, EpochCountFollowsPointCount)
{
    EXPECT_EQ (UmapEmbedding::defaultEpochs (50), 500);
    EXPECT_EQ (UmapEmbedding::defaultEpochs (10000), 500);
    // Above 10000 points the values fit 200 + 300 x 10000 / n. For 20000 that is 200 + 150 = 350;
    // for 10001 it is 499.97, which must come out as 500 and not be cut to 499.
    EXPECT_EQ (UmapEmbedding::defaultEpochs (20000), 350);
    EXPECT_EQ (UmapEmbedding::defaultEpochs (10001), 200 + 300);
}

TEST (UmapEmbeddingTest, FixedSeedsGiveTheSameEmbeddingAndStepsEqualOneRun)
{
    const auto vectors = GalaxyTestData::clusteredVectors (300, 4, 11);
    const auto neighbours = neighboursOf (vectors);
    UmapEmbedding::Options options;

    UmapEmbedding once (neighbours, options);
    once.run (once.getTotalEpochs());

    UmapEmbedding again (neighbours, options);
    again.run (again.getTotalEpochs());

    UmapEmbedding stepped (neighbours, options);
    // The argument of run is the epoch to stop at, not a number of epochs to add. The stops 7, 44,
    // 81 and so on check that all state carries over between calls.
    for (int limit = 7; limit < stepped.getTotalEpochs(); limit += 37)
        stepped.run (limit);
    stepped.run (stepped.getTotalEpochs());
    stepped.run (10); // below the current epoch: nothing

    EXPECT_EQ (stepped.getCurrentEpoch(), once.getTotalEpochs());
    // Compared exactly, without tolerance: even a different order of random draws or additions
    // would show.
    EXPECT_TRUE (once.getEmbedding() == again.getEmbedding());
    EXPECT_TRUE (once.getEmbedding() == stepped.getEmbedding());

    options.optimisationSeed = 99;
    UmapEmbedding otherSeed (neighbours, options);
    otherSeed.run (otherSeed.getTotalEpochs());
    EXPECT_FALSE (once.getEmbedding() == otherSeed.getEmbedding());
}

TEST (UmapEmbeddingTest, StartIsUniformInTheRandomScale)
{
    const auto vectors = GalaxyTestData::clusteredVectors (200, 2, 5);
    UmapEmbedding umap (neighboursOf (vectors), {});
    EXPECT_EQ (umap.getCurrentEpoch(), 0);
    const auto& y = umap.getEmbedding();
    EXPECT_GE (y.minCoeff(), -10.0);
    EXPECT_LE (y.maxCoeff(), 10.0);
    // The start must also fill the range. With 400 coordinates, the chance that none falls in the
    // lowest tenth, below -8, is 0.9 to the power 400, which is practically zero.
    EXPECT_LT (y.minCoeff(), -8.0);
    EXPECT_GT (y.maxCoeff(), 8.0);
}

TEST (UmapEmbeddingTest, LabelledClustersStaySeparatedAndTrustworthy)
{
    std::vector<int> labels;
    const auto vectors = GalaxyTestData::clusteredVectors (800, 5, 21, &labels);
    UmapEmbedding umap (neighboursOf (vectors), {});
    umap.run (umap.getTotalEpochs());
    const auto xy = GalaxyTestData::positionsOf (umap);

    // Every point's nearest layout neighbour belongs to its own cluster.
    int sameCluster = 0;
    const int n = (int) labels.size();
    for (int i = 0; i < n; ++i)
    {
        int best = -1;
        // Larger than any squared distance here, so the first other point always replaces it and
        // best is a valid index after the loop.
        double bestDistance = 1e300;
        for (int j = 0; j < n; ++j)
        {
            if (j == i)
                continue;
            const double dx = xy[(size_t) (2 * i)] - xy[(size_t) (2 * j)], dy = xy[(size_t) (2 * i + 1)] - xy[(size_t) (2 * j + 1)];
            if (dx * dx + dy * dy < bestDistance)
            {
                bestDistance = dx * dx + dy * dy;
                best = j;
            }
        }
        sameCluster += labels[(size_t) best] == labels[(size_t) i] ? 1 : 0;
    }
    // No exceptions allowed: a single point placed next to a foreign cluster fails the test.
    EXPECT_EQ (sameCluster, n);

    const auto rows = GalaxyTestData::flatten (vectors);
    const double trust = LayoutQuality::trustworthiness (rows, 58, xy, 15);
    const double recall = LayoutQuality::neighbourRecall (rows, 58, xy, 15);
    std::cout << "[ clusters ] 800 points: trustworthiness " << trust << ", 15-neighbour recall " << recall << std::endl;
    EXPECT_GE (trust, 0.90);
}

TEST (UmapEmbeddingTest, APlaneInFiftyEightDimensionsKeepsItsNeighbourhoods)
{
    // Points on a 2-D sheet spread linearly over 58 dimensions: the layout should find
    // the sheet again, so most layout neighbours are true neighbours.
    std::mt19937 random (8);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    // One pair of slopes per dimension, shared by all points. Each row is then a linear function
    // of just u and v, which keeps the points on a flat sheet.
    std::vector<std::array<float, 2>> directions (58);
    for (auto& d : directions)
        d = {uniform (random) - 0.5f, uniform (random) - 0.5f};

    std::vector<std::pair<int, std::vector<float>>> vectors;
    for (int i = 0; i < 600; ++i)
    {
        const float u = uniform (random), v = uniform (random);
        std::vector<float> row (58);
        for (size_t d = 0; d < 58; ++d)
            row[d] = 0.5f + u * directions[d][0] + v * directions[d][1];
        vectors.push_back ({i + 1, row});
    }

    UmapEmbedding umap (neighboursOf (vectors), {});
    umap.run (umap.getTotalEpochs());
    const auto xy = GalaxyTestData::positionsOf (umap);
    const auto rows = GalaxyTestData::flatten (vectors);
    const double trust = LayoutQuality::trustworthiness (rows, 58, xy, 15);
    const double recall = LayoutQuality::neighbourRecall (rows, 58, xy, 15);
    std::cout << "[ sheet ] 600 points: trustworthiness " << trust << ", 15-neighbour recall " << recall << std::endl;
    EXPECT_GE (trust, 0.95);
    EXPECT_GE (recall, 0.5);
}

TEST (UmapEmbeddingTest, FuzzyNeighbourhoodsSumToLogTwoOfTheirSize)
{
    auto listOf = [] (std::vector<double> distances) {
        std::vector<VantagePointTree::Neighbour> list;
        for (size_t i = 0; i < distances.size(); ++i)
            list.push_back ({(int32_t) i + 1, distances[i]});
        return list;
    };
    // Recomputes the sum that sigma was chosen for: a neighbour no farther than rho counts as 1, a
    // farther one decays with its distance beyond rho.
    auto membershipSum = [] (const std::vector<VantagePointTree::Neighbour>& list, const UmapEmbedding::Smoothing& s) {
        double sum = 0.0;
        for (const auto& nb : list)
            sum += nb.distance - s.rho > 0.0 ? std::exp (-(nb.distance - s.rho) / s.sigma) : 1.0;
        return sum;
    };

    std::vector<double> spread, withDuplicates{0.0, 0.0, 2.0};
    for (int i = 1; i <= 15; ++i)
        spread.push_back (0.5 * i);
    // Twelve distances from 2.75 to 5.5, which with the three above make 15, as many as in spread.
    // Rho must skip the two zeros and take 2.0, the smallest distance above zero.
    for (int i = 3; i < 15; ++i)
        withDuplicates.push_back (2.0 + 0.25 * i);

    struct Case
    {
        const char* name;
        std::vector<double> distances;
        double rho;
    };
    const Case cases[] = {{"spread", spread, 0.5}, {"duplicates at distance 0", withDuplicates, 2.0}};
    for (const auto& c : cases)
    {
        const auto list = listOf (c.distances);
        const auto s = UmapEmbedding::smoothDistances (list, 1.0, 1.0, 1.0);
        EXPECT_DOUBLE_EQ (s.rho, c.rho) << c.name;
        // log2(16) = 4, where 16 is the 15 neighbours plus one.
        EXPECT_NEAR (membershipSum (list, s), std::log2 (16.0), 1e-4) << c.name;
    }

    // Every neighbour at the same distance: no sigma reaches the target, so it stops at
    // its floor, a thousandth of the mean distance (of all points when rho is 0).
    const auto equal = UmapEmbedding::smoothDistances (listOf (std::vector<double> (15, 1.0)), 1.0, 1.0, 7.0);
    EXPECT_DOUBLE_EQ (equal.rho, 1.0);
    EXPECT_NEAR (equal.sigma, 1e-3, 1e-9);
    // Here the list's own mean is 0 and would give a sigma of 0, a division by zero in the decay.
    // The overall mean steps in: 0.001 x 7.0 = 0.007.
    const auto copies = UmapEmbedding::smoothDistances (listOf (std::vector<double> (15, 0.0)), 1.0, 1.0, 7.0);
    EXPECT_DOUBLE_EQ (copies.rho, 0.0);
    EXPECT_NEAR (copies.sigma, 7e-3, 1e-9);
}
