#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

/** Synthetic galaxy vectors for the layout tests and benchmarks. */
namespace GalaxyTestData
{
/** `clusters` well-separated Gaussian blobs of 58-value vectors, points dealt to the
    clusters in turn; labels give each point's cluster. */
inline std::vector<std::pair<int, std::vector<float>>> clusteredVectors (int count, int clusters, unsigned seed,
                                                                         std::vector<int>* labels = nullptr,
                                                                         float spreadWithin = 0.03f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> centre (0.0f, 1.0f);
    std::normal_distribution<float> noise (0.0f, spreadWithin);

    std::vector<std::vector<float>> centres ((size_t) clusters, std::vector<float> (58));
    for (auto& c : centres)
        for (auto& v : c)
            v = centre (random);

    std::vector<std::pair<int, std::vector<float>>> vectors;
    for (int i = 0; i < count; ++i)
    {
        const int cluster = i % clusters;
        std::vector<float> v (58);
        for (size_t d = 0; d < 58; ++d)
            v[d] = centres[(size_t) cluster][d] + noise (random);
        v[30] = 0.0f; // the drums flag is weighted; keep it out of the synthetic data
        vectors.push_back ({i + 1, std::move (v)});
        if (labels != nullptr)
            labels->push_back (cluster);
    }
    return vectors;
}

inline std::vector<float> flatten (const std::vector<std::pair<int, std::vector<float>>>& vectors)
{
    std::vector<float> rows;
    for (const auto& entry : vectors)
        rows.insert (rows.end(), entry.second.begin(), entry.second.end());
    return rows;
}
} // namespace GalaxyTestData
