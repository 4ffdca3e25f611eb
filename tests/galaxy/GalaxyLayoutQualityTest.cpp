#include "../TestHelpers.h"
#include "GalaxyTestData.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "galaxy/LayoutQuality.h"

#include <gtest/gtest.h>
#include <iostream>

// Real songs have no cluster structure and spread over about seven dimensions, so no
// two-dimensional map keeps every neighbourhood: a structureless seven-dimensional
// cube of the same size reaches about 0.86 as well, the best linear map about 0.74.
TEST (GalaxyLayoutQualityTest, RealSongsKeepMostNeighbourhoods)
{
    const auto vectors = GalaxyTestData::readRows (TestHelpers::fixture ("galaxy/pop909_vectors.csv"));
    ASSERT_EQ (vectors.size(), 100u);
    for (const auto& v : vectors)
        ASSERT_EQ (v.second.size(), 58u);

    const GalaxyLayoutEngine settings;
    GalaxyLayoutEngine::FullLayoutTimings timings;
    const auto layout = GalaxyLayoutEngine::runFullLayout (vectors, settings.numNeighbors, settings.minDist, settings.seed, 1, {},
                                                           {}, &timings);
    ASSERT_EQ (layout.size(), vectors.size());

    std::vector<const std::vector<float>*> sources;
    for (const auto& v : vectors)
        sources.push_back (&v.second);
    const auto rows = GalaxyLayoutEngine::makeWeightedRows (sources);
    std::vector<float> xy;
    for (const auto& p : layout)
    {
        xy.push_back (p.x);
        xy.push_back (p.y);
    }
    const double trust = LayoutQuality::trustworthiness (rows, 58, xy, 15);
    const double recall = LayoutQuality::neighbourRecall (rows, 58, xy, 15);
    std::cout << "[ songs ] 100 files: trustworthiness " << trust << ", 15-neighbour recall " << recall << ", neighbours "
              << timings.neighbourSeconds << " s, layout " << timings.embeddingSeconds << " s" << std::endl;
    EXPECT_GE (trust, 0.82);
    EXPECT_GE (recall, 0.5);
}
