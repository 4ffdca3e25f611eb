#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/** Exact k-nearest-neighbour search under the Manhattan (L1) distance over rows of
    floats, with a vantage-point tree.

    Ties are broken by row index: of two rows at the same distance the lower index
    is nearer, so the result is the same as a sorted brute-force search.
*/
class VantagePointTree
{
public:
    struct Neighbour
    {
        int32_t index = -1;
        double distance = 0.0;
    };

    /** Rows are stored contiguously, `dimensions` floats each; the tree keeps a copy. */
    VantagePointTree (std::vector<float> rows, int dimensions);

    int size() const noexcept { return numRows; }
    int getDimensions() const noexcept { return dims; }

    /** The k nearest rows to a query of `dimensions` floats, nearest first. `excluded`
        (a row index, or -1) is left out, so a row can look for its neighbours. */
    std::vector<Neighbour> search (const float* query, int k, int32_t excluded = -1) const;

    /** For every row its k nearest other rows (k capped at size - 1), on `threads` threads.
        `shouldStop` (may be empty), asked on the calling thread every few rows, ends the
        search early: the lists are then empty. */
    std::vector<std::vector<Neighbour>> findAllNeighbours (int k, int threads, const std::function<bool()>& shouldStop = {}) const;

    /** The Manhattan distance of two rows of `dimensions` floats. */
    static double manhattan (const float* a, const float* b, int dimensions) noexcept;

private:
    struct Node
    {
        int32_t item = -1;      // row index of the vantage point, or -1 for a leaf
        double threshold = 0.0; // rows at most this far go inside
        int32_t inside = -1, outside = -1;
        int32_t begin = 0, end = 0; // leaf bucket in `order`
    };

    class Heap;

    int32_t build (int32_t begin, int32_t end, std::vector<double>& scratch);
    void searchNode (int32_t node, const float* query, int32_t excluded, Heap& heap) const;
    const float* row (int32_t index) const noexcept { return data.data() + (std::size_t) index * (std::size_t) dims; }

    std::vector<float> data;
    int dims = 0;
    int numRows = 0;
    std::vector<int32_t> order;
    std::vector<Node> nodes;
    int32_t root = -1;
};
