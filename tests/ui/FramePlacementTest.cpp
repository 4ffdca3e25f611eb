#include <gtest/gtest.h>

#include "ui/FramePlacement.h"

// A window manager that puts its frame where the window was asked for shows the window
// a title bar lower; stored at a quit, that offset would move it down at every start.
TEST (FramePlacement, AFramePlacedWhereTheWindowWasAskedForIsUndone)
{
    const juce::Rectangle<int> asked{200, 150, 1200, 800};
    const juce::BorderSize<int> titleBar{24, 2, 2, 2};
    const struct
    {
        const char* name;
        juce::Rectangle<int> shown;
        juce::BorderSize<int> frame;
        std::optional<juce::Rectangle<int>> expected;
    } cases[] = {
        {"frame at the asked place", {202, 174, 1200, 800}, titleBar, asked},
        {"frame at the asked place, resized by the manager", {202, 174, 1180, 780}, titleBar, asked.withSize (1180, 780)},
        {"window at the asked place", asked, titleBar, std::nullopt},
        {"no frame", asked, {}, std::nullopt},
        {"moved elsewhere since", {600, 300, 1200, 800}, titleBar, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ (FramePlacement::placementToUndo (asked, c.shown, c.frame), c.expected) << c.name;
}
