/*
 * Scores a two-dimensional layout by comparing who a point's neighbours are in the original rows
 * with who they are in the layout. Both measures take the same path: pick the points to test,
 * measure from one point to all n, sort those distances into a neighbour order, then compare the
 * first k of each. The point count comes from `xy`, so `rows` must hold at least n x dims floats.
 */
#include "LayoutQuality.h"

#include "VantagePointTree.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace
{
// The indices are spread evenly: n = 10 with 4 samples gives 0, 2, 5, 7. The product is taken in
// 64 bits because s * n can exceed an int.
std::vector<int32_t> samplePoints (int n, int sampleCount)
{
    std::vector<int32_t> sample;
    if (sampleCount <= 0 || sampleCount >= n)
    {
        sample.resize ((size_t) n);
        std::iota (sample.begin(), sample.end(), 0);
        return sample;
    }
    for (int s = 0; s < sampleCount; ++s)
        sample.push_back ((int32_t) ((int64_t) s * n / sampleCount));
    return sample;
}

/** Every other point in order of distance from `i` (ties by index). */
std::vector<int32_t> ranking (int32_t i, int n, const std::vector<double>& distance)
{
    std::vector<int32_t> order;
    order.reserve ((size_t) n - 1);
    for (int32_t j = 0; j < n; ++j)
        if (j != i)
            order.push_back (j);
    std::sort (order.begin(), order.end(), [&] (int32_t x, int32_t y) {
        return distance[(size_t) x] != distance[(size_t) y] ? distance[(size_t) x] < distance[(size_t) y] : x < y;
    });
    return order;
}

std::vector<double> distancesFrom (int32_t i, const std::vector<float>& data, int dims, int n, bool euclidean)
{
    std::vector<double> d ((size_t) n);
    const float* a = data.data() + (size_t) i * (size_t) dims;
    for (int32_t j = 0; j < n; ++j)
    {
        const float* b = data.data() + (size_t) j * (size_t) dims;
        if (euclidean)
        {
            // The root is left out: callers only rank these values, and squaring keeps the order.
            double sum = 0.0;
            for (int c = 0; c < dims; ++c)
                sum += ((double) a[c] - b[c]) * ((double) a[c] - b[c]);
            d[(size_t) j] = sum;
        }
        else
        {
            d[(size_t) j] = VantagePointTree::manhattan (a, b, dims);
        }
    }
    return d;
}
} // namespace

double LayoutQuality::trustworthiness (const std::vector<float>& rows, int dims, const std::vector<float>& xy, int k,
                                       int sampleCount)
{
    const int n = (int) (xy.size() / 2);
    // 2k < n keeps the factor 2n - 3k - 1 in the scale above zero.
    if (n < 3 || k < 1 || 2 * k >= n)
        return 1.0;

    double penalty = 0.0;
    const auto sample = samplePoints (n, sampleCount);
    std::vector<int32_t> rank ((size_t) n);
    for (auto i : sample)
    {
        const auto original = ranking (i, n, distancesFrom (i, rows, dims, n, false));
        // Ranks start at 1. The slot of `i` itself keeps an old value, which is never read because
        // `layout` leaves `i` out.
        for (size_t r = 0; r < original.size(); ++r)
            rank[(size_t) original[r]] = (int32_t) r + 1;

        const auto layout = ranking (i, n, distancesFrom (i, xy, 2, n, true));
        // A layout neighbour costs its original rank beyond k: with k = 5, rank 9 adds 4 and rank
        // 3 adds nothing.
        for (int m = 0; m < k; ++m)
            penalty += std::max (0, rank[(size_t) layout[(size_t) m]] - k);
    }

    const double scale = 2.0 / ((double) sample.size() * k * (2.0 * n - 3.0 * k - 1.0));
    return 1.0 - scale * penalty;
}

double LayoutQuality::neighbourRecall (const std::vector<float>& rows, int dims, const std::vector<float>& xy, int k,
                                       int sampleCount)
{
    const int n = (int) (xy.size() / 2);
    if (n < 2 || k < 1)
        return 1.0;
    // Keeps `begin() + k` inside the n - 1 ranked points.
    k = std::min (k, n - 1);

    double found = 0.0;
    const auto sample = samplePoints (n, sampleCount);
    for (auto i : sample)
    {
        const auto original = ranking (i, n, distancesFrom (i, rows, dims, n, false));
        const auto layout = ranking (i, n, distancesFrom (i, xy, 2, n, true));
        const std::unordered_set<int32_t> near (original.begin(), original.begin() + k);
        for (int m = 0; m < k; ++m)
            found += near.count (layout[(size_t) m]) > 0 ? 1.0 : 0.0;
    }
    return found / ((double) sample.size() * k);
}
