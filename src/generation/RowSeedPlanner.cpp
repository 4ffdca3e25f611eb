/*
 * Plans a fill for each empty column from the nearest occupied one to its left, with the distance
 * as intensity. If only columns 0 and 3 are occupied, the plan is {1, 0, 1} and {2, 0, 2}.
 */
#include "RowSeedPlanner.h"

#include <cstddef>

std::vector<SeedPlanEntry> RowSeedPlanner::computePlan (const std::array<bool, 4>& occupied)
{
    std::vector<SeedPlanEntry> plan;
    // Column 0 has nothing to its left, so it is never a target.
    for (int c = 1; c < 4; ++c)
    {
        if (occupied[(size_t) c])
            continue;
        for (int s = c - 1; s >= 0; --s)
            if (occupied[(size_t) s])
            {
                plan.push_back ({c, s, c - s});
                break;
            }
    }
    return plan;
}

bool RowSeedPlanner::isAllEmpty (const std::array<bool, 4>& o)
{
    return ! o[0] && ! o[1] && ! o[2] && ! o[3];
}
bool RowSeedPlanner::isAllFull (const std::array<bool, 4>& o)
{
    return o[0] && o[1] && o[2] && o[3];
}
