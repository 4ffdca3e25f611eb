/*
 * Splits rows recursively by their distance from a chosen row, then answers nearest-neighbour
 * queries by skipping the parts that cannot hold a closer one. `build` permutes `order` in place,
 * so that a node covers a contiguous range of it. A search descends from the root with a bounded
 * heap whose worst entry sets the radius for pruning. Searches only read the tree, so
 * findAllNeighbours can run them on several threads at once.
 */
#include "VantagePointTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Ranges of up to this many rows are not split further but scanned one by one.
constexpr int32_t leafSize = 8;

// The index breaks ties, which gives distinct rows a strict order: the tree's shape and the k kept
// do not depend on the order of visits.
bool closer (double d1, int32_t i1, double d2, int32_t i2) noexcept
{
    return d1 < d2 || (d1 == d2 && i1 < i2);
}

/** Rounding in the sums can break the triangle inequality by a hair; a subtree is
    skipped only when it is clearly out of reach. */
double slack (double a, double b) noexcept
{
    return 1e-9 * (std::abs (a) + std::abs (b) + 1.0);
}
} // namespace

/** The k best candidates so far, worst on top. */
class VantagePointTree::Heap
{
public:
    explicit Heap (int capacity)
        : k ((size_t) capacity) { items.reserve (k + 1); }

    // Until k rows are held everything is taken; after that a candidate must beat the worst one,
    // which it replaces.
    void offer (int32_t index, double distance)
    {
        if (k == 0)
            return;
        if (items.size() < k)
        {
            items.push_back ({index, distance});
            std::push_heap (items.begin(), items.end(), worseFirst);
        }
        else if (closer (distance, index, items.front().distance, items.front().index))
        {
            std::pop_heap (items.begin(), items.end(), worseFirst);
            items.back() = {index, distance};
            std::push_heap (items.begin(), items.end(), worseFirst);
        }
    }

    // Infinite until the heap is full, so no subtree is skipped while fewer than k rows are known.
    double radius() const noexcept
    {
        return items.size() < k ? std::numeric_limits<double>::infinity() : items.front().distance;
    }

    // Sorts nearest first and moves the items out, so the heap is used up by this call.
    std::vector<Neighbour> sorted()
    {
        std::sort_heap (items.begin(), items.end(), worseFirst);
        return std::move (items);
    }

private:
    static bool worseFirst (const Neighbour& a, const Neighbour& b) noexcept
    {
        return closer (a.distance, a.index, b.distance, b.index);
    }

    size_t k;
    std::vector<Neighbour> items;
};

//==============================================================================
VantagePointTree::VantagePointTree (std::vector<float> rows, int dimensions)
    : data (std::move (rows)), dims (std::max (dimensions, 1))
{
    // Floats left over after the last whole row are ignored. `dims` is at least 1, so the division
    // is defined.
    numRows = (int) (data.size() / (size_t) dims);
    order.resize ((size_t) numRows);
    for (int32_t i = 0; i < numRows; ++i)
        order[(size_t) i] = i;

    std::vector<double> scratch ((size_t) numRows);
    if (numRows > 0)
        root = build (0, numRows, scratch);
}

double VantagePointTree::manhattan (const float* a, const float* b, int dimensions) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < dimensions; ++i)
        sum += std::abs ((double) a[i] - (double) b[i]);
    return sum;
}

// Works on `order` [begin, end) and returns the node's index. `scratch` is indexed by row and
// shared by the whole recursion, because each call writes the entries it needs before reading
// them.
int32_t VantagePointTree::build (int32_t begin, int32_t end, std::vector<double>& scratch)
{
    const auto nodeIndex = (int32_t) nodes.size();
    nodes.push_back ({});

    if (end - begin <= leafSize)
    {
        nodes[(size_t) nodeIndex].begin = begin;
        nodes[(size_t) nodeIndex].end = end;
        return nodeIndex;
    }

    // The middle row of the range is the vantage point: fixed, so the tree and its
    // results never depend on a random draw.
    const int32_t middle = begin + (end - begin) / 2;
    std::swap (order[(size_t) begin], order[(size_t) middle]);
    const int32_t vantage = order[(size_t) begin];

    for (int32_t i = begin + 1; i < end; ++i)
        scratch[(size_t) order[(size_t) i]] = manhattan (row (vantage), row (order[(size_t) i]), dims);

    // With 9 rows from 0 the vantage point takes slot 0 and the median is 5: slots 1 to 4 go
    // inside, 5 to 8 outside.
    const int32_t median = begin + 1 + (end - begin - 1) / 2;
    std::nth_element (order.begin() + begin + 1, order.begin() + median, order.begin() + end,
                      [&] (int32_t a, int32_t b) { return closer (scratch[(size_t) a], a, scratch[(size_t) b], b); });

    // Read before the recursive calls, which overwrite `scratch`.
    const double threshold = scratch[(size_t) order[(size_t) median]];
    const auto inside = build (begin + 1, median, scratch);
    const auto outside = build (median, end, scratch);

    // The reference is taken only now: the recursion grows `nodes` and would leave an earlier one
    // dangling.
    auto& node = nodes[(size_t) nodeIndex];
    node.item = vantage;
    node.threshold = threshold;
    node.inside = inside;
    node.outside = outside;
    return nodeIndex;
}

void VantagePointTree::searchNode (int32_t nodeIndex, const float* query, int32_t excluded, Heap& heap) const
{
    const auto& node = nodes[(size_t) nodeIndex];
    if (node.item < 0)
    {
        for (int32_t i = node.begin; i < node.end; ++i)
        {
            const auto index = order[(size_t) i];
            if (index != excluded)
                heap.offer (index, manhattan (query, row (index), dims));
        }
        return;
    }

    // The vantage row is in neither subtree, so it has to be offered here.
    const double d = manhattan (query, row (node.item), dims);
    if (node.item != excluded)
        heap.offer (node.item, d);

    // Rows inside lie at most `threshold` from the vantage point, rows outside at least.
    const auto visitInside = [&] { return node.inside >= 0 && d - heap.radius() <= node.threshold + slack (d, node.threshold); };
    // Both tests read the radius when called, so the second profits from what the first subtree
    // found. With threshold 10, d = 4 and radius 3 the outside is skipped, as 4 + 3 < 10.
    const auto visitOutside = [&] { return node.outside >= 0 && d + heap.radius() >= node.threshold - slack (d, node.threshold); };

    // The side the query falls in goes first; it tends to shrink the radius sooner.
    if (d <= node.threshold)
    {
        if (visitInside())
            searchNode (node.inside, query, excluded, heap);
        if (visitOutside())
            searchNode (node.outside, query, excluded, heap);
    }
    else
    {
        if (visitOutside())
            searchNode (node.outside, query, excluded, heap);
        if (visitInside())
            searchNode (node.inside, query, excluded, heap);
    }
}

std::vector<VantagePointTree::Neighbour> VantagePointTree::search (const float* query, int k, int32_t excluded) const
{
    // The capacity must not exceed the rows on offer, or the heap would never fill and nothing
    // could be pruned.
    Heap heap (std::max (0, std::min (k, numRows - (excluded >= 0 && excluded < numRows ? 1 : 0))));
    if (root >= 0)
        searchNode (root, query, excluded, heap);
    return heap.sorted();
}

std::vector<std::vector<VantagePointTree::Neighbour>> VantagePointTree::findAllNeighbours (int k, int threads, const std::function<bool()>& shouldStop) const
{
    std::vector<std::vector<Neighbour>> result ((size_t) numRows);
    const int kk = std::max (0, std::min (k, numRows - 1));
    const int workers = std::max (1, std::min (threads, numRows));
    // Only the calling thread asks: the question need not be one other threads may ask.
    std::atomic<bool> stopped{false};

    // Worker w takes rows w, w + workers, w + 2 x workers and so on. Each writes only its own
    // slots of `result`, so no lock is needed.
    auto work = [&] (int worker) {
        for (int32_t i = worker, done = 0; i < numRows && ! stopped.load (std::memory_order_relaxed); i += workers, ++done)
        {
            // The question comes before the first row and then every 64 rows of worker 0. The
            // other workers see the flag before their next row.
            if (worker == 0 && shouldStop && done % 64 == 0 && shouldStop())
                stopped.store (true);
            else
                result[(size_t) i] = search (row (i), kk, i);
        }
    };

    std::vector<std::thread> pool;
    for (int w = 1; w < workers; ++w)
        pool.emplace_back (work, w);
    // The calling thread does a share itself, so one worker means no extra thread.
    work (0);
    for (auto& t : pool)
        t.join();
    if (stopped.load())
        return {};
    return result;
}
