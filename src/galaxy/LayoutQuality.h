#pragma once

#include <cstdint>
#include <vector>

/** Measures of how well a two-dimensional layout keeps the neighbourhoods of the
    original rows (Manhattan distance), for tests and benchmarks. */
namespace LayoutQuality
{
/** Trustworthiness at k neighbours (Venna and Kaski): 1 when no point of a layout
    neighbourhood is a stranger in the original space. Evaluated over `sampleCount`
    evenly spaced points (all of them when it is 0 or at least n). */
double trustworthiness (const std::vector<float>& rows, int dimensions, const std::vector<float>& xy, int k,
                        int sampleCount = 0);

/** The share of each point's k original nearest neighbours that are also among its k
    nearest in the layout, averaged over the same sampled points. */
double neighbourRecall (const std::vector<float>& rows, int dimensions, const std::vector<float>& xy, int k,
                        int sampleCount = 0);
} // namespace LayoutQuality
