/*
 * Paints playback markers, pulses and custom pictures onto small black images and reads single
 * pixels back. Black is the "nothing drawn" state, so any other colour shows where the painting
 * reached. The expected positions follow from an inner area that begins 2 pixels inside the row.
 */
#include <gtest/gtest.h>

#include "ui/PixelHelpers.h"
#include "thumbnails/view/ThumbnailProgressOverlay.h"

namespace
{
// The image is created without being cleared, so its pixels are undefined until the fill. RGB has
// no alpha, which makes untouched pixels read as exactly 0xff000000.
juce::Image blackCanvas (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), juce::Colours::black);
    return image;
}

bool allBlack (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() != 0xff000000)
                return false;
    return true;
}
} // namespace

TEST (ThumbnailProgressOverlay, AlphaFactorsBecomeRoundedClampedBytes)
{
    // Values outside 0 to 1 are limited to 0 and 255. Inside the range the product is rounded:
    // 0.05 * 255 = 12.75 gives 13 (0x0d), where cutting off would give 12.
    EXPECT_EQ (ThumbnailProgressOverlay::alphaByte (-0.2f), 0);
    EXPECT_EQ (ThumbnailProgressOverlay::alphaByte (1.3f), 255);
    EXPECT_EQ (ThumbnailProgressOverlay::alphaByte (0.05f), 0x0d);
    EXPECT_EQ (ThumbnailProgressOverlay::alphaByte (0.4f), 0x66);
    // The table's glow is 0x4c exactly.
    EXPECT_EQ (ThumbnailProgressOverlay::alphaByte (ThumbnailProgressOverlay::tablePlayheadStyle().glowAlpha), 0x4c);
}

TEST (ThumbnailProgressOverlay, PlaybackMarkerStaysInsideItsRowAndRange)
{
    // A row of the table at y 20..59; the marker never leaves it.
    for (const float progress : {-0.1f, 1.2f})
    {
        auto image = blackCanvas (100, 80);
        juce::Graphics g (image);
        // Progress outside 0 to 1 draws nothing at all; it is not moved to the nearest end of the
        // row.
        ThumbnailProgressOverlay::paintPlaybackProgress (g, {0, 20, 100, 40}, progress);
        EXPECT_TRUE (allBlack (image)) << progress;
    }

    auto image = blackCanvas (100, 80);
    {
        juce::Graphics g (image);
        ThumbnailProgressOverlay::paintPlaybackProgress (g, {0, 20, 100, 40}, 0.0f);
    }
    // Progress 0: the playhead sits at inner left (x 2); the trail left of it is skipped,
    // only the glow reaches the row's left edge.
    EXPECT_GT (image.getPixelAt (2, 40).getBrightness(), 0.9f);
    EXPECT_EQ (image.getPixelAt (2, 21).getARGB(), 0xff000000) << "inner top is y + 2";
    EXPECT_EQ (image.getPixelAt (2, 60).getARGB(), 0xff000000) << "below the row";
    // Pixel 10 is 8 to the right of the playhead, and nothing is painted that far ahead of it.
    EXPECT_EQ (image.getPixelAt (10, 40).getARGB(), 0xff000000);

    // Mid-row: the trail fades to the left; the sharpest mark is the playhead.
    image = blackCanvas (100, 80);
    {
        juce::Graphics g (image);
        ThumbnailProgressOverlay::paintPlaybackProgress (g, {0, 20, 100, 40}, 0.5f); // x = 2 + 96 * 0.5 = 50
    }
    // With the playhead at x 50, pixel 44 is 6 into the trail and pixel 35 is 15 into it, so the
    // nearer one is brighter. Pixel 27 is 23 away and lies past the trail's end.
    EXPECT_GT (image.getPixelAt (44, 40).getGreen(), image.getPixelAt (35, 40).getGreen());
    EXPECT_GT (image.getPixelAt (35, 40).getGreen(), 0);
    EXPECT_EQ (image.getPixelAt (27, 40).getARGB(), 0xff000000) << "nothing beyond 21 px of trail";
}

TEST (ThumbnailProgressOverlay, PulseOfZeroIsInvisibleAndANarrowRowHasItsMarkerAtInnerLeft)
{
    auto image = blackCanvas (60, 40);
    {
        juce::Graphics g (image);
        ThumbnailProgressOverlay::paintPulsatingProgress (g, {0, 0, 60, 40}, 0.5f, 0.0f);
    }
    EXPECT_TRUE (allBlack (image));

    {
        juce::Graphics g (image);
        // A row 4 wide has no inner width left after 2 pixels on each side, so position 0.7
        // changes nothing and the marker stands at 10 + 2 = 12. The row ends before x 14.
        ThumbnailProgressOverlay::paintPulsatingProgress (g, {10, 0, 4, 40}, 0.7f, 1.0f);
    }
    EXPECT_GT (image.getPixelAt (12, 20).getBrightness(), 0.5f);
    EXPECT_EQ (image.getPixelAt (15, 20).getARGB(), 0xff000000) << "clipped to the 4-px row";
}

TEST (ThumbnailProgressOverlay, CustomThumbnailFitsAndCentresTheImage)
{
    juce::Image picture (juce::Image::RGB, 40, 10, false);
    picture.clear (picture.getBounds(), juce::Colours::red);

    auto image = blackCanvas (100, 100);
    {
        juce::Graphics g (image);
        ThumbnailProgressOverlay::paintCustomThumbnail (g, {0, 0, 100, 100}, picture, 1, "x", false);
    }
    // 40 x 10 into 100 x 100: 100 x 25, centred at y 37.5 -> rows 38..62 (rounded).
    EXPECT_EQ (image.getPixelAt (50, 36).getARGB(), 0xff000000);
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (50, 50), 0xffff0000));
    // The picture fills the full width, so even column 0 is red within its rows.
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (0, 40), 0xffff0000));
    EXPECT_EQ (image.getPixelAt (50, 64).getARGB(), 0xff000000);

    auto untouched = blackCanvas (20, 20);
    {
        juce::Graphics g (untouched);
        // A null image is accepted and leaves the row as it was.
        ThumbnailProgressOverlay::paintCustomThumbnail (g, {0, 0, 20, 20}, {}, 1, "x", false);
    }
    EXPECT_TRUE (allBlack (untouched));
}
