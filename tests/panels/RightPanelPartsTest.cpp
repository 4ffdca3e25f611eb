/*
 * Exercises the right panel's small controls without a panel around them: mouse handlers are
 * called directly with built events, and painted pixels are compared with expected colours. The
 * buttons share one click counter, so a single figure covers all of them. Hover and press are set
 * as plain fields before each paint.
 */
#include "panels/RightPanelParts.h"

#include "ui/DisplayGuard.h"
#include "ui/PixelHelpers.h"
#include "thumbnails/view/ThumbnailViewTestHelpers.h"

#include <gtest/gtest.h>

using ThumbnailViewTestHelpers::mouseAt;

TEST (RightPanelPartsTest, ButtonsClickOnlyOnAnEnabledReleaseInside)
{
    TESSARO_REQUIRE_DISPLAY();
    RightPanelParts::GenerateButton generate ("Split\nMIDI");
    RightPanelParts::PlayStopButton play;
    RightPanelParts::ArrowButton arrow;
    int clicks = 0;
    generate.onClick = play.onClick = arrow.onClick = [&] { ++clicks; };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    for (juce::Component* c : std::initializer_list<juce::Component*>{&generate, &play, &arrow})
    {
        c->setSize (60, 40);
        c->mouseDown (mouseAt (*c, 10, 10, left));
        c->mouseUp (mouseAt (*c, 70, 10)); // released outside: no click
        c->mouseDown (mouseAt (*c, 10, 10, left));
        c->mouseUp (mouseAt (*c, 20, 20));
    }
    // Each of the three buttons got two presses, but only the release at (20, 20) lies inside its
    // 60 by 40 bounds, which gives one click each.
    EXPECT_EQ (clicks, 3);
    EXPECT_FALSE (generate.isPressed);

    generate.setEnabled (false);
    generate.mouseDown (mouseAt (generate, 10, 10, left));
    EXPECT_FALSE (generate.isPressed);
    generate.mouseUp (mouseAt (generate, 10, 10));
    EXPECT_EQ (clicks, 3);

    // A disabled tool button draws its grey body.
    auto image = ThumbnailViewTestHelpers::render (generate);
    // Red equal to blue at a point near the top edge means no colour cast is left.
    EXPECT_EQ (image.getPixelAt (30, 2).getRed(), image.getPixelAt (30, 2).getBlue());
}

TEST (RightPanelPartsTest, RatingStarsKeepOutOfRangeValuesOut)
{
    RightPanelParts::RatingStars stars;
    stars.setRating (4);
    stars.setRating (7);
    stars.setRating (-1);
    // Values outside the range are ignored, not clamped: clamping would have left 0 after the last
    // call.
    EXPECT_EQ (stars.getRating(), 4);
}

TEST (RightPanelPartsTest, PanicButtonDrawsHeartbeatAndStopBlockOnDarkBody)
{
    RightPanelParts::HeartbeatPanicButton panic;
    panic.setSize (60, 60); // two pixels a unit: the line runs along y = 34 from x = 14, the block from (38, 26)
    const auto darkgrey = juce::Colours::darkgrey.getARGB();
    // The block is translucent red, so its expected colour depends on the body under it: alpha
    // 0xd9 at rest and 0xf2 when hovered.
    const auto stopOver = [] (juce::Colour body, juce::uint8 alpha) {
        return body.overlaidWith (juce::Colours::red.withAlpha (alpha)).getARGB();
    };

    auto image = PixelHelpers::paint (panic);
    // The three points sampled are plain body, the heartbeat line and the stop block.
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (8, 50), darkgrey));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (18, 33), 0xff4a7aaa));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (44, 30), stopOver (juce::Colours::darkgrey, 0xd9)));

    panic.hovered = true;
    image = PixelHelpers::paint (panic);
    const auto hoverBody = juce::Colours::darkgrey.brighter (0.4f);
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (8, 50), hoverBody.getARGB()));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (44, 30), stopOver (hoverBody, 0xf2)));

    // Hovered is still true here, so the darker body also shows that pressed wins over hovered.
    panic.pressed = true;
    image = PixelHelpers::paint (panic);
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (8, 50), juce::Colours::darkgrey.darker (0.4f).getARGB()));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (18, 33), juce::Colours::red.getARGB()));
}
