/*
 * Compares a nearest-neighbour tree with an exhaustive scan, so the tree may prune as it likes but
 * has to return the same rows in the same order. Seeded random rows are built, handed to the tree
 * together with their dimension count, and queried both row by row and with a point from outside.
 * The scan and the list comparison are shared helpers; the later tests need no scan and compare
 * the tree with itself, stop it early, or leave it empty.
 */
#include "galaxy/VantagePointTree.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>

namespace
{
// Measures the distance to each row except the excluded one, sorts, and keeps the first k. Passing
// -1 as the excluded index leaves no row out.
std::vector<VantagePointTree::Neighbour> bruteForce (const std::vector<float>& rows, int dims, const float* query, int k,
                                                     int excluded)
{
    const int n = (int) rows.size() / dims;
    std::vector<VantagePointTree::Neighbour> all;
    for (int i = 0; i < n; ++i)
        if (i != excluded)
            all.push_back ({i, VantagePointTree::manhattan (query, rows.data() + (size_t) i * (size_t) dims, dims)});
    // Equal distances are ordered by index, which leaves one correct order. Without that rule,
    // tied rows could come out in either order and the rank-by-rank comparison would mean nothing.
    std::sort (all.begin(), all.end(), [] (const auto& a, const auto& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
    });
    // With 9 rows and one excluded, k = 15 gives 8 neighbours.
    all.resize ((size_t) std::min (k, (int) all.size()));
    return all;
}

void expectSame (const std::vector<VantagePointTree::Neighbour>& actual, const std::vector<VantagePointTree::Neighbour>& expected)
{
    // A failed ASSERT leaves this helper at once, so the loop below never indexes past the shorter
    // list.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_EQ (actual[i].index, expected[i].index) << "rank " << i;
        EXPECT_DOUBLE_EQ (actual[i].distance, expected[i].distance) << "rank " << i;
    }
}

struct Case
{
    const char* name;
    int rows, dims, k;
    int levels; // 0: continuous values; otherwise values drawn from this many levels, so distances tie
};
} // namespace

TEST (VantagePointTreeTest, AllNeighbourListsEqualBruteForce)
{
    // With 3 levels in 4 dimensions there are at most 81 different rows among 500, so ties are
    // certain. One level makes all 300 rows identical, and the index alone decides the order.
    const Case cases[] = {
        {"continuous", 600, 58, 15, 0},
        {"many ties", 500, 4, 15, 3},
        {"duplicate rows", 300, 6, 10, 1},
        {"fewer rows than k", 9, 58, 15, 0},
        {"single row", 1, 58, 15, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        // The inner max keeps the upper bound at 0 when levels is 0; a range from 0 to -1 is not
        // allowed.
        std::uniform_int_distribution<int> level (0, std::max (0, c.levels - 1));
        std::vector<float> rows ((size_t) c.rows * (size_t) c.dims);
        for (auto& v : rows)
            v = c.levels > 0 ? (float) level (random) : uniform (random);

        const VantagePointTree tree (rows, c.dims);
        const auto lists = tree.findAllNeighbours (c.k, 3);
        ASSERT_EQ ((int) lists.size(), c.rows);
        for (int i = 0; i < c.rows; ++i)
        {
            SCOPED_TRACE (i);
            expectSame (lists[(size_t) i], bruteForce (rows, c.dims, rows.data() + (size_t) i * (size_t) c.dims, c.k, i));
        }

        // A query from outside the data, no row left out.
        std::vector<float> query ((size_t) c.dims);
        for (auto& v : query)
            v = c.levels > 0 ? (float) level (random) : uniform (random);
        expectSame (tree.search (query.data(), c.k), bruteForce (rows, c.dims, query.data(), c.k, -1));
    }
}

TEST (VantagePointTreeTest, ThreadCountDoesNotChangeTheLists)
{
    std::mt19937 random (3);
    std::uniform_int_distribution<int> level (0, 4);
    std::vector<float> rows (400 * 8);
    for (auto& v : rows)
        v = (float) level (random);
    const VantagePointTree tree (rows, 8);

    const auto one = tree.findAllNeighbours (15, 1);
    const auto four = tree.findAllNeighbours (15, 4);
    for (size_t i = 0; i < one.size(); ++i)
        expectSame (four[i], one[i]);
}

// A quit stops the search of every row's neighbours part-way, on any number of threads:
// at a hundred thousand files it takes seconds.
TEST (VantagePointTreeTest, AStopEndsTheSearchPartWay)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    std::vector<float> rows (2000 * 8);
    for (auto& v : rows)
        v = uniform (random);
    const VantagePointTree tree (rows, 8);

    for (const int threads : {1, 4})
    {
        SCOPED_TRACE (threads);
        int asked = 0;
        EXPECT_TRUE (tree.findAllNeighbours (15, threads, [&] { return ++asked > 1; }).empty());
        // The callback answers false once and then true, so a count of 2 shows that it is not
        // asked again after it has said stop.
        EXPECT_EQ (asked, 2);
        EXPECT_EQ (tree.findAllNeighbours (15, threads, [] { return false; }).size(), 2000u);
    }
}

TEST (VantagePointTreeTest, EmptyTreeFindsNothing)
{
    const VantagePointTree tree ({}, 58);
    std::vector<float> query (58, 0.0f);
    EXPECT_TRUE (tree.search (query.data(), 15).empty());
    EXPECT_TRUE (tree.findAllNeighbours (15, 2).empty());
}
