#include "panels/RightPanelParts.h"

#include "ui/DisplayGuard.h"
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
    EXPECT_EQ (clicks, 3);
    EXPECT_FALSE (generate.isPressed);

    generate.setEnabled (false);
    generate.mouseDown (mouseAt (generate, 10, 10, left));
    EXPECT_FALSE (generate.isPressed);
    generate.mouseUp (mouseAt (generate, 10, 10));
    EXPECT_EQ (clicks, 3);

    // A disabled tool button draws its grey body.
    auto image = ThumbnailViewTestHelpers::render (generate);
    EXPECT_EQ (image.getPixelAt (30, 2).getRed(), image.getPixelAt (30, 2).getBlue());
}

TEST (RightPanelPartsTest, RatingStarsKeepOutOfRangeValuesOut)
{
    RightPanelParts::RatingStars stars;
    stars.setRating (4);
    stars.setRating (7);
    stars.setRating (-1);
    EXPECT_EQ (stars.getRating(), 4);
}
