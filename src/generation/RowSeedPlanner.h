#pragma once

#include <array>
#include <vector>

/** One planned cell of a MIDI stack row: fill targetColumn from seedColumn. */
struct SeedPlanEntry
{
    int targetColumn = 0;
    int seedColumn = 0;
    int intensity = 0;
};

/** Decides which empty column of a stack row is generated from which occupied one. */
struct RowSeedPlanner
{
    static std::vector<SeedPlanEntry> computePlan (const std::array<bool, 4>& occupied);
    static bool isAllEmpty (const std::array<bool, 4>& occupied);
    static bool isAllFull (const std::array<bool, 4>& occupied);
};
