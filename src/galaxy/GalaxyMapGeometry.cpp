#include "GalaxyMapGeometry.h"

int GalaxyMapGeometry::cellOf (float coordinate)
{
    const int cell = (int) (coordinate * (float) cellsPerSide);
    if (cell > cellsPerSide - 2)
        return cellsPerSide - 1;
    return cell < 0 ? 0 : cell;
}

void GalaxyMapGeometry::rebuild (const std::vector<float>& xy)
{
    for (auto& c : cells)
        c.clear();
    cells.resize (cellsPerSide * cellsPerSide);
    const int count = (int) xy.size() / 2;
    for (int i = 0; i < count; ++i)
        cells[(size_t) (cellOf (xy[(size_t) (2 * i + 1)]) * cellsPerSide + cellOf (xy[(size_t) (2 * i)]))].push_back (i);
}
