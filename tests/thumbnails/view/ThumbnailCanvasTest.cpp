/*
 * Drives the canvas with synthetic mouse events and renders it to images, to pin down both its
 * editing rules and its drawing. Gesture tests go through a fixture that collects the callbacks,
 * then compare these and the loop state with expected fractions of the width. Mouse positions map
 * over the full 200 px, so x = 50 is 0.25. Paint tests set the state first, render anew after each
 * change and sample single pixels, mostly over a black image so that whatever lights up comes from
 * an overlay.
 */
#include <gtest/gtest.h>

#include "ui/PixelHelpers.h"
#include "ThumbnailViewTestHelpers.h"
#include "thumbnails/view/ThumbnailCanvas.h"

#include <optional>
#include <vector>

using ThumbnailViewTestHelpers::mouseAt;
using ThumbnailViewTestHelpers::render;

namespace
{
/** A 200 x 80 canvas that records what it reports. */
struct CanvasFixture
{
    // The callbacks capture this, so a fixture must stay where it was built and not be copied.
    CanvasFixture()
    {
        canvas.setSize (200, 80);
        canvas.onSeek = [this] (float p) { seeks.push_back (p); };
        canvas.onLoopRegionChanged = [this] (float s, float e) { changes.push_back ({s, e}); };
        canvas.onLoopRegionCleared = [this] { ++cleared; };
    }

    void press (float x, juce::ModifierKeys mods = {}) { canvas.mouseDown (mouseAt (canvas, x, 40.0f, mods)); }
    void drag (float x, juce::ModifierKeys mods = {}) { canvas.mouseDrag (mouseAt (canvas, x, 40.0f, mods)); }
    void release (float x) { canvas.mouseUp (mouseAt (canvas, x, 40.0f)); }

    // The first x is the press, the others are drags, and the release repeats the last x. The list
    // must not be empty, since its first element is read unchecked. The modifiers go to the press
    // and the drags but not to the release.
    void gesture (std::initializer_list<float> xs, juce::ModifierKeys mods = {})
    {
        const float* x = xs.begin();
        press (*x, mods);
        for (++x; x != xs.end(); ++x)
            drag (*x, mods);
        release (*(xs.end() - 1));
    }

    ThumbnailCanvas canvas;
    std::vector<float> seeks;
    std::vector<std::pair<float, float>> changes;
    int cleared = 0;
};
} // namespace

TEST (ThumbnailCanvas, MouseGesturesEditTheLoopRegionOrSeek)
{
    struct Case
    {
        const char* name;
        bool loopActive;
        float loopStart, loopEnd;
        std::vector<float> xs; // press, drags..., release at the last
        // An empty optional means that the callback must not fire at all.
        std::optional<std::pair<float, float>> changed;
        std::optional<float> seek;
        bool activeAfter;
        float startAfter, endAfter;
    };

    // Widths are in pixels of 200, so the 10 px minimum is 0.05: a start edge dragged to 190 stops
    // at 0.75 - 0.05 = 0.7. In the drag from 20 to 29 the 9 px are too few, so the old region
    // returns and the seek uses the press, 20 / 200 = 0.1. In 40, 60, 42 the last width of at
    // least 10 px was 40..60, which stays as 0.2..0.3. Edges are caught from a few pixels away: 55
    // takes the edge at 50. With edges at 100 and 104, a press at 102 is equally near both and the
    // start wins.
    const std::vector<Case> cases = {
        {"click on an inactive loop seeks", false, 0.0f, 1.0f, {50}, {}, 0.25f, false, 0.0f, 1.0f},
        {"drag creates a region", false, 0.0f, 1.0f, {40, 90, 120}, std::pair{0.2f, 0.6f}, {}, true, 0.2f, 0.6f},
        {"right-to-left drag", false, 0.0f, 1.0f, {120, 60, 40}, std::pair{0.2f, 0.6f}, {}, true, 0.2f, 0.6f},
        {"drag under 10 px restores and seeks", true, 0.5f, 0.9f, {20, 29}, {}, 0.1f, true, 0.5f, 0.9f},
        {"a region that came back keeps its last width", false, 0.0f, 1.0f, {40, 60, 42}, std::pair{0.2f, 0.3f}, {}, true, 0.2f, 0.3f},
        {"click at an edge reports the region unchanged", true, 0.25f, 0.75f, {55}, std::pair{0.25f, 0.75f}, {}, true, 0.25f, 0.75f},
        {"start edge stops 10 px before the end", true, 0.25f, 0.75f, {50, 190}, std::pair{0.7f, 0.75f}, {}, true, 0.7f, 0.75f},
        {"end edge stops 10 px after the start", true, 0.25f, 0.75f, {150, 10}, std::pair{0.25f, 0.3f}, {}, true, 0.25f, 0.3f},
        {"end edge moves right", true, 0.25f, 0.75f, {148, 180}, std::pair{0.25f, 0.9f}, {}, true, 0.25f, 0.9f},
        {"both edges near: the start moves", true, 0.5f, 0.52f, {102, 80}, std::pair{0.4f, 0.52f}, {}, true, 0.4f, 0.52f},
    };

    for (const auto& c : cases)
    {
        CanvasFixture f;
        // The region has to be set before the press, because the canvas ignores setLoopRegion
        // while a drag is running.
        f.canvas.setLoopRegion (c.loopStart, c.loopEnd, c.loopActive);
        f.press (c.xs.front());
        for (size_t i = 1; i < c.xs.size(); ++i)
            f.drag (c.xs[i]);
        f.release (c.xs.back());

        SCOPED_TRACE (c.name);
        // The release must end the drag mode, whatever the gesture did.
        EXPECT_EQ (f.canvas.getDragMode(), ThumbnailCanvas::DragMode::None);
        // One report at most for a whole gesture, however many drag steps it had.
        ASSERT_EQ (f.changes.size(), c.changed ? 1u : 0u);
        if (c.changed)
        {
            EXPECT_NEAR (f.changes[0].first, c.changed->first, 1e-5);
            EXPECT_NEAR (f.changes[0].second, c.changed->second, 1e-5);
        }
        ASSERT_EQ (f.seeks.size(), c.seek ? 1u : 0u);
        if (c.seek)
        {
            EXPECT_NEAR (f.seeks[0], *c.seek, 1e-5);
        }
        EXPECT_EQ (f.canvas.isLoopActive(), c.activeAfter);
        EXPECT_NEAR (f.canvas.getLoopStart(), c.startAfter, 1e-5);
        EXPECT_NEAR (f.canvas.getLoopEnd(), c.endAfter, 1e-5);
    }
}

TEST (ThumbnailCanvas, SnapsPositionsUnlessShiftIsHeld)
{
    CanvasFixture f;
    // A grid of quarters: x = 70 is 0.35, times 4 is 1.4, which rounds to 1 and gives 0.25.
    f.canvas.snapPosition = [] (float p) { return std::round (p * 4.0f) / 4.0f; };

    f.gesture ({70});
    // The release carries no Shift, so the unsnapped 0.35 shows that the modifier is judged before
    // the release.
    f.gesture ({70}, juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (f.seeks.size(), 2u);
    EXPECT_FLOAT_EQ (f.seeks[0], 0.25f);
    EXPECT_FLOAT_EQ (f.seeks[1], 0.35f);

    // A new region snaps both ends to the grid.
    f.gesture ({45, 110, 160});
    // 45 is 0.225 and snaps up to 0.25; 160 is 0.8 and snaps down to 0.75. The two clicks before
    // only sought, so this is the first change.
    ASSERT_EQ (f.changes.size(), 1u);
    EXPECT_FLOAT_EQ (f.changes[0].first, 0.25f);
    EXPECT_FLOAT_EQ (f.changes[0].second, 0.75f);
}

TEST (ThumbnailCanvas, SetLoopRegionClampsAndIsIgnoredDuringADrag)
{
    CanvasFixture f;
    f.canvas.setLoopRegion (-0.5f, 1.5f, true);
    EXPECT_EQ (f.canvas.getLoopStart(), 0.0f);
    EXPECT_EQ (f.canvas.getLoopEnd(), 1.0f);
    EXPECT_TRUE (f.canvas.isLoopActive());

    f.canvas.setLoopRegion (0.2f, 0.4f, true);
    f.press (80); // end edge
    // An update from outside must not pull the region away from under the mouse; the same call
    // takes effect once the button is released.
    f.canvas.setLoopRegion (0.0f, 1.0f, false);
    EXPECT_FLOAT_EQ (f.canvas.getLoopEnd(), 0.4f);
    EXPECT_TRUE (f.canvas.isLoopActive());
    f.release (80);
    f.canvas.setLoopRegion (0.0f, 1.0f, false);
    EXPECT_FALSE (f.canvas.isLoopActive());
}

TEST (ThumbnailCanvas, DoubleClickAsksToClearOnlyAnActiveLoop)
{
    CanvasFixture f;
    // No loop has been set yet, so the double click has nothing to clear.
    f.canvas.mouseDoubleClick (mouseAt (f.canvas, 100, 40));
    EXPECT_EQ (f.cleared, 0);

    f.canvas.setLoopRegion (0.2f, 0.6f, true);
    f.canvas.mouseDoubleClick (mouseAt (f.canvas, 100, 40));
    EXPECT_EQ (f.cleared, 1);
    // The owner removes the region; the canvas leaves it alone.
    EXPECT_TRUE (f.canvas.isLoopActive());
}

TEST (ThumbnailCanvas, ProgressSettersClampAndSetImageSharesPixels)
{
    ThumbnailCanvas canvas;
    canvas.setPlaybackProgress (1.7f);
    EXPECT_EQ (canvas.getPlaybackProgress(), 1.0f);
    // Position and alpha are clamped separately, one from below and the other from above.
    canvas.setPulse (-1.0f, 2.0f);
    EXPECT_EQ (canvas.getPulsePosition(), 0.0f);
    EXPECT_EQ (canvas.getPulseAlpha(), 1.0f);

    juce::Image image (juce::Image::ARGB, 4, 4, true);
    canvas.setImage (image);
    // Comparing two juce::Image objects compares the pixel data they refer to, not the colours, so
    // equality proves that no copy was made.
    EXPECT_TRUE (canvas.getImage() == image);
    canvas.setImage ({});
    EXPECT_FALSE (canvas.getImage().isValid());
}

//==============================================================================
TEST (ThumbnailCanvas, PaintsPlaceholderImageAndBorder)
{
    ThumbnailCanvas canvas;
    canvas.setSize (200, 80);

    auto pixels = render (canvas);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (0, 0), 0xff505050));
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (5, 5), 0xff1e1e1e));
    // Glyph positions depend on the font, so the middle of the canvas is searched for one bright
    // pixel. The threshold 0x40 lies above the dark greys checked in this test, 0x1e and 0x28.
    bool sawText = false;
    for (int x = 40; x < 160 && ! sawText; ++x)
        for (int y = 30; y < 50 && ! sawText; ++y)
            sawText = pixels.getPixelAt (x, y).getRed() > 0x40;
    EXPECT_TRUE (sawText) << "\"No file selected\" is drawn";

    // A zero-size image draws nothing over the background.
    canvas.setImage (juce::Image (juce::Image::ARGB, 0, 0, true));
    pixels = render (canvas);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (100, 40), 0xff282828));

    // An image of another aspect ratio is stretched to the whole canvas.
    juce::Image image (juce::Image::RGB, 10, 10, false);
    image.clear (image.getBounds(), juce::Colours::blue);
    // The right half is red. Stretched from 10 to 200 px, the colours meet at x = 100, so x = 60
    // is blue and x = 140 red, near the bottom and the top alike.
    image.clear ({5, 0, 5, 10}, juce::Colours::red);
    canvas.setImage (image);
    pixels = render (canvas);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (60, 75), 0xff0000ff));
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (140, 3), 0xffff0000));
    // The border is drawn over the image, which would be red here.
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (199, 40), 0xff505050));
}

TEST (ThumbnailCanvas, PaintsTheLoopOverlayDimFillEdgesAndHandles)
{
    ThumbnailCanvas canvas;
    canvas.setSize (200, 80);
    juce::Image black (juce::Image::RGB, 4, 4, true);
    canvas.setImage (black);

    // Gives the colour expected where the orange overlay of this alpha lies on the black image.
    const auto over = [] (juce::uint8 alpha) {
        return juce::Colours::black.overlaidWith (juce::Colour (0xffff8c00).withAlpha (alpha)).getARGB();
    };

    // A wide region: the gradient is strongest at its edges and faint in the middle.
    canvas.setLoopRegion (0.25f, 0.75f, true);
    auto pixels = render (canvas);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (20, 40), 0xff000000)) << "dimmed outside";
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (100, 40), over (0x03)));
    // The loop edges 0.25 and 0.75 of 200 px.
    for (const int edgeX : {50, 150})
    {
        EXPECT_GT (pixels.getPixelAt (edgeX, 40).getRed(), 0xb0) << "edge line at " << edgeX;
        EXPECT_GT (pixels.getPixelAt (edgeX, 2).getGreen(), 0x60) << "handle at " << edgeX;
    }
    EXPECT_LT (pixels.getPixelAt (51, 40).getRed(), 0x60) << "the edge line is 1 px wide";
    EXPECT_LT (pixels.getPixelAt (44, 2).getRed(), 0x10) << "the handle is 6 px wide";

    // Under 20 pixels: the flat fill.
    canvas.setLoopRegion (0.5f, 0.58f, true);
    // 0.5..0.58 is x = 100..116, only 16 px wide; x = 108 is its middle, where a wide region would
    // be at its faintest.
    pixels = render (canvas);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (108, 40), over (0x26)));

    // An inactive loop draws nothing.
    canvas.setLoopRegion (0.5f, 0.58f, false);
    pixels = render (canvas);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (108, 40), 0xff000000));
}

TEST (ThumbnailCanvas, PaintsPlayheadAndPulseOnlyInTheirModes)
{
    ThumbnailCanvas canvas;
    canvas.setSize (200, 80);
    juce::Image black (juce::Image::RGB, 4, 4, true);
    canvas.setImage (black);
    canvas.setPlaybackProgress (0.5f); // x = 196 * 0.5 + 2 = 100

    auto pixels = render (canvas);
    // None is the mode a new canvas starts in; setting the progress alone must not make a playhead
    // appear.
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (100, 40), 0xff000000)) << "no indicator in None";

    canvas.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    pixels = render (canvas);
    EXPECT_GT (pixels.getPixelAt (100, 40).getBrightness(), 0.9f) << "white core";
    // The trail lies to the left of the playhead, on the side already played.
    EXPECT_GT (pixels.getPixelAt (97, 40).getGreen(), 0x30) << "trail";
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (110, 40), 0xff000000)) << "nothing right of the glow";
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (100, 1), 0xff000000)) << "lines start at y = 2";

    canvas.setProgressMode (ThumbnailCanvas::ProgressMode::Pulse);
    // The playback progress is still 0.5, so black at x = 100 also shows that the playhead is gone
    // in this mode.
    canvas.setPulse (0.5f, 0.0f);
    pixels = render (canvas);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (100, 40), 0xff000000)) << "a pulse of 0 is invisible";
    canvas.setPulse (0.5f, 1.0f);
    pixels = render (canvas);
    EXPECT_GT (pixels.getPixelAt (100, 40).getBrightness(), 0.9f);
    // The echo is looked for 12 px from the marker at x = 100, on the side where the playhead test
    // found black at x = 110.
    EXPECT_GT (pixels.getPixelAt (112, 40).getRed(), 0x30) << "echo right of the marker";
}
