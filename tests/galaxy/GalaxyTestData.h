#pragma once

#include "galaxy/UmapEmbedding.h"

#include <juce_core/juce_core.h>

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
/** An embedding's points as x, y pairs. */
inline std::vector<float> positionsOf (const UmapEmbedding& umap)
{
    std::vector<float> xy;
    const auto& y = umap.getEmbedding();
    for (int i = 0; i < y.rows(); ++i)
    {
        xy.push_back ((float) y (i, 0));
        xy.push_back ((float) y (i, 1));
    }
    return xy;
}

/** Rows of comma-separated floats, one vector per line, no header; ids count from 1. */
inline std::vector<std::pair<int, std::vector<float>>> readRows (const juce::File& file)
{
    std::vector<std::pair<int, std::vector<float>>> vectors;
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty())
            continue;
        juce::StringArray fields;
        fields.addTokens (line, ",", {});
        std::vector<float> row;
        for (const auto& f : fields)
            row.push_back (f.trim().getFloatValue());
        vectors.push_back ({(int) vectors.size() + 1, std::move (row)});
    }
    return vectors;
}
} // namespace GalaxyTestData
