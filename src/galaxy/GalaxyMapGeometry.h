#pragma once

#include <cmath>
#include <vector>

/** The map's coordinate transform and its 100 x 100 spatial index, without any
    drawing: a layout position p shows at (p - pan) x zoom x (size - 40) + 20. */
class GalaxyMapGeometry
{
public:
    static constexpr int cellsPerSide = 100;
    static constexpr float margin = 20.0f;

    struct View
    {
        float zoom = 1.0f, panX = 0.0f, panY = 0.0f;
        float width = 0.0f, height = 0.0f;
    };

    static float toScreenX (float x, const View& v) { return (x - v.panX) * v.zoom * (v.width - 2 * margin) + margin; }
    static float toScreenY (float y, const View& v) { return (y - v.panY) * v.zoom * (v.height - 2 * margin) + margin; }
    static float toLayoutX (float sx, const View& v) { return (sx - margin) / (v.zoom * (v.width - 2 * margin)) + v.panX; }
    static float toLayoutY (float sy, const View& v) { return (sy - margin) / (v.zoom * (v.height - 2 * margin)) + v.panY; }

    /** A screen rectangle in pixels. */
    struct Area
    {
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    };

    /** The view of a `width` x `height` map that shows every position (x, y pairs) inside
        `area`: the largest zoom that fits (between minZoom and maxZoom; a lone point or a
        tight cluster is not blown up past a twentieth of the layout), the points centred
        in the area. The plain view (zoom 1, no pan) when there is nothing to frame. */
    static View fitting (const std::vector<float>& xy, Area area, float width, float height, float minZoom, float maxZoom);

    /** The cell column or row of a layout coordinate, edge cells for points outside 0..1. */
    static int cellOf (float coordinate);

    /** Rebuilds the index over positions given as x, y pairs. */
    void rebuild (const std::vector<float>& xy);

    /** The index of the nearest candidate within `radius` pixels of a screen position
        among the 3 x 3 cells around it, or -1. `skip` tells which indices cannot be hit. */
    template <typename Skip>
    int hitTest (const std::vector<float>& xy, float sx, float sy, const View& view, float radius, Skip skip) const;

    const std::vector<int>& cell (int column, int row) const { return cells[(size_t) (row * cellsPerSide + column)]; }

private:
    std::vector<std::vector<int>> cells = std::vector<std::vector<int>> (cellsPerSide * cellsPerSide);
};

template <typename Skip>
int GalaxyMapGeometry::hitTest (const std::vector<float>& xy, float sx, float sy, const View& view, float radius, Skip skip) const
{
    const int count = (int) xy.size() / 2;
    if (count == 0)
        return -1;

    const float px = toLayoutX (sx, view), py = toLayoutY (sy, view);
    const int rawColumn = (int) (px * (float) cellsPerSide);
    const int column = rawColumn < 0 ? 0 : (rawColumn > cellsPerSide - 1 ? cellsPerSide - 1 : rawColumn);
    int row = (int) (py * (float) cellsPerSide);
    row = row < 0 ? 0 : (row > cellsPerSide - 1 ? cellsPerSide - 1 : row);

    float best = 100.0f;
    int bestIndex = -1;
    for (int r = row - 1; r <= row + 1; ++r)
    {
        if (r < 0 || r >= cellsPerSide)
            continue;
        for (int c = column - 1; c <= column + 1; ++c)
        {
            if (c < 0 || c >= cellsPerSide || (c == column + 1 && rawColumn > cellsPerSide - 2))
                continue;
            for (int index : cell (c, r))
            {
                if (index < 0 || index >= count || skip (index))
                    continue;
                const float dx = toScreenX (xy[(size_t) (2 * index)], view) - sx;
                const float dy = toScreenY (xy[(size_t) (2 * index + 1)], view) - sy;
                const float distance = std::sqrt (dx * dx + dy * dy);
                if (distance < radius && distance < best)
                {
                    best = distance;
                    bestIndex = index;
                }
            }
        }
    }
    return bestIndex;
}
