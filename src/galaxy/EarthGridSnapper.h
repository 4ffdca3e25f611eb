#pragma once

#include <utility>
#include <vector>

/** Puts every map point into its own cell of a square grid, as near as possible to
    its layout position; points nearest the centre of their preferred cell choose first. */
class EarthGridSnapper
{
public:
    struct Result
    {
        std::vector<std::pair<float, float>> positions; // cell centres, in input order
        int gridSize = 0;                               // cells per side
    };

    EarthGridSnapper() = delete;

    /** The side of the grid for n points. */
    static int gridSideFor (int numPoints);

    static Result snapToGrid (const std::vector<std::pair<float, float>>& positions);
};
