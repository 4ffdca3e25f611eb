/*
 * Frames a set of points in a view and sorts them into a row-by-row grid, so that a hit test looks
 * only at nearby cells.
 */
#include "GalaxyMapGeometry.h"

#include <algorithm>

GalaxyMapGeometry::View GalaxyMapGeometry::fitting (const std::vector<float>& xy, Area area, float width, float height,
                                                    float minZoom, float maxZoom)
{
    View view;
    view.width = width;
    view.height = height;

    float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
    {
        const float x = xy[i], y = xy[i + 1];
        if (! std::isfinite (x) || ! std::isfinite (y))
            continue;
        minX = std::min (minX, x);
        maxX = std::max (maxX, x);
        minY = std::min (minY, y);
        maxY = std::max (maxY, y);
    }

    const float scaleX = width - 2 * margin, scaleY = height - 2 * margin;
    // minX stays above maxX when there was no finite position.
    if (minX > maxX || scaleX <= 0.0f || scaleY <= 0.0f || area.width <= 0.0f || area.height <= 0.0f)
        return view;

    constexpr float smallestSpan = 0.05f;
    const float spanX = std::max (maxX - minX, smallestSpan), spanY = std::max (maxY - minY, smallestSpan);
    // With scaleX 1000, an area 500 wide and points spanning 0.01, the span is raised to 0.05 and
    // the horizontal zoom is 500 / 50 = 10, before the smaller axis wins and the limits apply.
    view.zoom = std::clamp (std::min (area.width / (spanX * scaleX), area.height / (spanY * scaleY)), minZoom, maxZoom);

    // The points' centre lands on the area's centre.
    view.panX = (minX + maxX) * 0.5f - (area.x + area.width * 0.5f - margin) / (view.zoom * scaleX);
    view.panY = (minY + maxY) * 0.5f - (area.y + area.height * 0.5f - margin) / (view.zoom * scaleY);
    return view;
}

int GalaxyMapGeometry::cellOf (float coordinate)
{
    // 0.25 gives cell 25; 1.2 gives 120 and ends in cell 99, -0.3 in cell 0.
    const int cell = (int) (coordinate * (float) cellsPerSide);
    if (cell > cellsPerSide - 2)
        return cellsPerSide - 1;
    return cell < 0 ? 0 : cell;
}

void GalaxyMapGeometry::rebuild (const std::vector<float>& xy)
{
    // Emptying the cells one by one keeps their memory for the next rebuild.
    for (auto& c : cells)
        c.clear();
    cells.resize (cellsPerSide * cellsPerSide);
    const int count = (int) xy.size() / 2;
    for (int i = 0; i < count; ++i)
        cells[(size_t) (cellOf (xy[(size_t) (2 * i + 1)]) * cellsPerSide + cellOf (xy[(size_t) (2 * i)]))].push_back (i);
}
