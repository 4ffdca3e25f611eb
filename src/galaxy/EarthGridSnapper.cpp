/*
 * Spreads points over a square grid so that no two share a cell, and returns the cell centres in
 * input order. The grid is sized with more cells than points. Requests are then served from the
 * best centred to the worst, and a request whose own cell is gone searches outwards in square
 * rings.
 */
#include "EarthGridSnapper.h"

#include <algorithm>
#include <cmath>

int EarthGridSnapper::gridSideFor (int n)
{
    // The factor leaves spare cells: 100 points give ceil(10 * 1.15) = 12 a side, 144 cells. It
    // must stay above 1, or a request could find the grid full and keep its {-1, -1} placeholder.
    const double factor = n <= 10000 ? 1.15 : (n <= 100000 ? 1.25 : 1.35);
    return std::max (10, (int) std::ceil (std::sqrt ((double) n) * factor));
}

EarthGridSnapper::Result EarthGridSnapper::snapToGrid (const std::vector<std::pair<float, float>>& positions)
{
    Result result;
    const int n = (int) positions.size();
    if (n == 0)
        return result;

    const int side = gridSideFor (n);
    const float sideF = (float) side;

    struct CellRequest
    {
        int index, column, row;
        float distance;
    };
    std::vector<CellRequest> requests;
    requests.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto [x, y] = positions[(size_t) i];
        // Coordinates are expected in 0 to 1; the clamp puts exactly 1.0 into the last cell
        // instead of one past it.
        const int column = std::clamp ((int) (x * sideF), 0, side - 1);
        const int row = std::clamp ((int) (y * sideF), 0, side - 1);
        const float dx = x - ((float) column + 0.5f) / sideF;
        const float dy = y - ((float) row + 0.5f) / sideF;
        requests.push_back ({i, column, row, dx * dx + dy * dy});
    }
    std::sort (requests.begin(), requests.end(), [] (const CellRequest& a, const CellRequest& b) { return a.distance < b.distance; });

    std::vector<bool> occupied ((size_t) side * (size_t) side, false);
    std::vector<std::pair<int, int>> cells ((size_t) n, {-1, -1});
    auto tryTake = [&] (const CellRequest& request, int column, int row) {
        if (column < 0 || row < 0 || column >= side || row >= side)
            return false;
        const auto bit = (size_t) row * (size_t) side + (size_t) column;
        if (occupied[bit])
            return false;
        occupied[bit] = true;
        cells[(size_t) request.index] = {column, row};
        return true;
    };

    for (const auto& request : requests)
    {
        const int c = request.column, w = request.row;
        if (tryTake (request, c, w))
            continue;

        bool taken = false;
        // Ring r holds the cells r steps away in column or row. Reaching r = side covers the whole
        // grid from any start, so a free cell is found. The side columns skip the corners, which
        // the two rows have already tried.
        for (int r = 1; r <= side && ! taken; ++r)
        {
            for (int col = c - r; col <= c + r && ! taken; ++col)
                taken = tryTake (request, col, w - r);
            for (int col = c - r; col <= c + r && ! taken; ++col)
                taken = tryTake (request, col, w + r);
            for (int row = w - r + 1; row <= w + r - 1 && ! taken; ++row)
                taken = tryTake (request, c - r, row);
            for (int row = w - r + 1; row <= w + r - 1 && ! taken; ++row)
                taken = tryTake (request, c + r, row);
        }
    }

    const float cellSize = 1.0f / sideF;
    result.gridSize = side;
    result.positions.reserve ((size_t) n);
    for (const auto& [column, row] : cells)
        result.positions.push_back ({((float) column + 0.5f) * cellSize, ((float) row + 0.5f) * cellSize});
    return result;
}
