/*
 * Checks the snapping of normalised points to a square grid, where each point ends on the centre
 * of a cell of its own. The side grows with the number of points, a contested cell goes to the
 * point nearer its centre, and the other one searches the rings around it.
 */
#include "galaxy/EarthGridSnapper.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

TEST (EarthGridSnapperTest, GridSideForPointCounts)
{
    // The sides fit sqrt (n) x 1.15 rounded up, with 10 as the least; the factor is 1.25 above
    // 10000 points and 1.35 above 100000. For 76 points 8.718 x 1.15 = 10.03, hence 11.
    const std::pair<int, int> cases[] = {{1, 10}, {75, 10}, {76, 11}, {100, 12}, {10000, 115}, {10001, 126}, {100000, 396}, {100001, 427}};
    for (const auto& [n, side] : cases)
        EXPECT_EQ (EarthGridSnapper::gridSideFor (n), side) << n;
}

TEST (EarthGridSnapperTest, SinglePointsLandOnTheirCellCentre)
{
    EXPECT_EQ (EarthGridSnapper::snapToGrid ({}).gridSize, 0);

    const auto r = EarthGridSnapper::snapToGrid ({{0.05f, 0.05f}});
    EXPECT_EQ (r.gridSize, 10);
    EXPECT_FLOAT_EQ (r.positions[0].first, 0.05f);
    EXPECT_FLOAT_EQ (r.positions[0].second, 0.05f);

    // Points on or beyond the border are clamped to the outer cells: 1.0 would fall in cell 10 and
    // lands in cell 9, centre 0.95.
    const auto edges = EarthGridSnapper::snapToGrid ({{1.0f, 1.0f}, {-0.5f, 0.31f}});
    EXPECT_FLOAT_EQ (edges.positions[0].first, 0.95f);
    EXPECT_FLOAT_EQ (edges.positions[1].first, 0.05f);
    EXPECT_FLOAT_EQ (edges.positions[1].second, 0.35f);
}

TEST (EarthGridSnapperTest, TheNearerPointKeepsTheCellTheOtherTakesTheFirstFreeRingCell)
{
    // Both prefer cell (5, 5); the second is nearer its centre.
    auto r = EarthGridSnapper::snapToGrid ({{0.51f, 0.51f}, {0.55f, 0.55f}});
    EXPECT_FLOAT_EQ (r.positions[1].first, 0.55f);
    EXPECT_FLOAT_EQ (r.positions[0].first, 0.45f); // upper-left neighbour (4, 4)
    EXPECT_FLOAT_EQ (r.positions[0].second, 0.45f);

    // In the top-left corner ring 1 starts with the lower row: (0, 1).
    r = EarthGridSnapper::snapToGrid ({{0.05f, 0.05f}, {0.01f, 0.01f}});
    EXPECT_FLOAT_EQ (r.positions[0].first, 0.05f);
    EXPECT_FLOAT_EQ (r.positions[1].first, 0.05f);
    EXPECT_FLOAT_EQ (r.positions[1].second, 0.15f);
}

TEST (EarthGridSnapperTest, EveryPointGetsItsOwnCell)
{
    std::mt19937 random (4);
    std::normal_distribution<float> clump (0.5f, 0.02f);
    std::vector<std::pair<float, float>> points (3000);
    for (auto& p : points)
        p = {clump (random), clump (random)};

    const auto r = EarthGridSnapper::snapToGrid (points);
    std::set<std::pair<int, int>> cells;
    // Positions are cell centres, so x times the side is a cell index plus 0.5 and truncation
    // cannot slip into a neighbouring cell.
    for (const auto& [x, y] : r.positions)
        cells.insert ({(int) (x * (float) r.gridSize), (int) (y * (float) r.gridSize)});
    EXPECT_EQ (cells.size(), points.size());
}
