#include "galaxy/GalaxyMapGeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Geometry = GalaxyMapGeometry;

struct FitCase
{
    const char* name;
    std::vector<float> xy;
    float width, height;
    Geometry::Area area;
};
} // namespace

// Every point lands inside the free area, and the zoom is as large as that allows: the
// points fill the area along at least one axis (unless they are one tight spot).
TEST (GalaxyMapGeometry, FittingFramesEveryPointInsideTheFreeArea)
{
    const FitCase cases[] = {
        {"cluster in a corner", {0.02f, 0.03f, 0.1f, 0.08f, 0.06f, 0.12f, 0.2f, 0.2f}, 900.0f, 600.0f, {10, 117, 842, 437}},
        {"whole unit square", {0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.3f}, 1200.0f, 800.0f, {10, 50, 1142, 704}},
        {"flat wide line", {0.1f, 0.5f, 0.9f, 0.5f, 0.4f, 0.52f}, 900.0f, 600.0f, {10, 117, 842, 437}},
        {"outside the unit square", {-0.2f, 1.1f, 1.2f, -0.2f, 0.5f, 0.5f}, 540.0f, 540.0f, {10, 50, 482, 444}},
        {"small window", {0.7f, 0.8f, 0.95f, 0.99f, 0.8f, 0.85f}, 400.0f, 300.0f, {10, 117, 342, 137}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto view = Geometry::fitting (c.xy, c.area, c.width, c.height, 0.5f, 200.0f);
        EXPECT_FLOAT_EQ (view.width, c.width);

        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (size_t i = 0; i < c.xy.size(); i += 2)
        {
            const float sx = Geometry::toScreenX (c.xy[i], view), sy = Geometry::toScreenY (c.xy[i + 1], view);
            EXPECT_GE (sx, c.area.x - 0.5f);
            EXPECT_LE (sx, c.area.x + c.area.width + 0.5f);
            EXPECT_GE (sy, c.area.y - 0.5f);
            EXPECT_LE (sy, c.area.y + c.area.height + 0.5f);
            left = std::min (left, sx), right = std::max (right, sx), top = std::min (top, sy), bottom = std::max (bottom, sy);
        }
        const bool fillsWidth = right - left >= c.area.width - 1.0f, fillsHeight = bottom - top >= c.area.height - 1.0f;
        EXPECT_TRUE (fillsWidth || fillsHeight) << (right - left) << " x " << (bottom - top);
        // Centred in the area.
        EXPECT_NEAR ((left + right) * 0.5f, c.area.x + c.area.width * 0.5f, 0.5f);
        EXPECT_NEAR ((top + bottom) * 0.5f, c.area.y + c.area.height * 0.5f, 0.5f);
    }
}

TEST (GalaxyMapGeometry, FittingNothingOrOneSpotStaysWithinSensibleZooms)
{
    const Geometry::Area area{10, 50, 500, 400};

    // Nothing to frame: the plain view.
    const auto empty = Geometry::fitting ({}, area, 540.0f, 540.0f, 0.5f, 200.0f);
    EXPECT_FLOAT_EQ (empty.zoom, 1.0f);
    EXPECT_FLOAT_EQ (empty.panX, 0.0f);
    EXPECT_FLOAT_EQ (empty.panY, 0.0f);

    // One point (or many on one spot) is centred without diving to the deepest zoom.
    const auto lone = Geometry::fitting ({0.3f, 0.7f, 0.3f, 0.7f}, area, 540.0f, 540.0f, 0.5f, 200.0f);
    EXPECT_LT (lone.zoom, 40.0f);
    EXPECT_NEAR (Geometry::toScreenX (0.3f, lone), 260.0f, 0.5f);
    EXPECT_NEAR (Geometry::toScreenY (0.7f, lone), 250.0f, 0.5f);

    // A map with no room left keeps the plain view rather than dividing by nothing.
    const auto squeezed = Geometry::fitting ({0.1f, 0.1f, 0.9f, 0.9f}, {10, 50, 0, 0}, 540.0f, 540.0f, 0.5f, 200.0f);
    EXPECT_FLOAT_EQ (squeezed.zoom, 1.0f);
}
