/*
 * Checks how a grid of preset buttons is laid out, when it scrolls, and how it answers hover,
 * clicks and a selection set from code. Each test sizes a grid, fills it with generated names and
 * reads back its state. Mouse handlers are called directly with made-up events, at coordinates
 * that rely on the layout the first test pins down.
 */
#include <gtest/gtest.h>

#include "ui/PresetGrid.h"

namespace
{
// The event names c as both target and originator, so x and y are in c's own coordinates.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

juce::StringArray names (int count)
{
    juce::StringArray out;
    for (int i = 0; i < count; ++i)
        out.add ("Preset " + juce::String (i));
    return out;
}

TEST (PresetGrid, LayoutByPresetCount)
{
    struct Case
    {
        int count, width;
        float buttonWidth;
        int columns;
    };
    // Margins and gaps are 4 px: 304 less two margins and two gaps leaves 288, three columns of
    // 96. Four presets keep three columns and wrap the last.
    const Case cases[] = {{1, 200, 192.0f, 1}, {2, 204, 96.0f, 2}, {6, 304, 96.0f, 3}, {4, 304, 96.0f, 3}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        PresetGrid grid;
        grid.setSize (c.width, 100);
        grid.setPresets (names (c.count));
        const auto& b = grid.getButtons();
        ASSERT_EQ ((int) b.size(), c.count);
        EXPECT_FLOAT_EQ (b[0].bounds.getWidth(), c.buttonWidth);
        EXPECT_FLOAT_EQ (b[0].bounds.getHeight(), 32.0f);
        EXPECT_FLOAT_EQ (b[0].bounds.getX(), 4.0f);

        // The second row starts at 4 + 32 + 4 = 40.
        if (c.count > c.columns)
        {
            EXPECT_FLOAT_EQ (b[(size_t) c.columns].bounds.getY(), 40.0f);
        }
    }

    PresetGrid six;
    six.setSize (304, 100);
    six.setPresets (names (6));
    EXPECT_FLOAT_EQ (six.getButtons()[1].bounds.getX(), 104.0f);
    EXPECT_FLOAT_EQ (six.getButtons()[2].bounds.getX(), 204.0f);
}

TEST (PresetGrid, ScrollsAboveTwelvePresets)
{
    PresetGrid grid;
    grid.setSize (304, 100);
    grid.setPresets (names (13));
    EXPECT_TRUE (grid.isScrolling());
    EXPECT_EQ (grid.getNumChildComponents(), 1);
    // The same grid shrinks to 12, so the child added for scrolling must go again.
    grid.setPresets (names (12));
    EXPECT_FALSE (grid.isScrolling());
    EXPECT_EQ (grid.getNumChildComponents(), 0);
}

TEST (PresetGrid, HoverAndClick)
{
    PresetGrid grid;
    grid.setSize (304, 100);
    grid.setPresets (names (6));
    std::vector<int> selected;
    grid.onPresetSelected = [&selected] (int i) { selected.push_back (i); };

    grid.mouseMove (mouseAt (grid, 10, 10));
    EXPECT_EQ (grid.getHoveredIndex(), 0);
    grid.mouseMove (mouseAt (grid, 101, 10)); // the gap between the first two buttons
    EXPECT_EQ (grid.getHoveredIndex(), -1);

    // Row 1 spans y 40 to 72 and column 1 spans x 104 to 200, so the index is 1 * 3 + 1 = 4.
    grid.mouseDown (mouseAt (grid, 110, 45)); // second row, second column
    grid.mouseDown (mouseAt (grid, 110, 45)); // the selected one again: nothing
    grid.mouseDown (mouseAt (grid, 101, 10)); // between buttons: nothing
    EXPECT_EQ (selected, std::vector<int> ({4}));

    grid.setSelectedIndex (1);
    EXPECT_EQ (grid.getSelectedIndex(), 1);
    EXPECT_EQ (selected.size(), 1u); // setting it does not call back
    // With six presets, 9 is out of range and leaves the selection alone.
    grid.setSelectedIndex (9);
    EXPECT_EQ (grid.getSelectedIndex(), 1);
}
} // namespace
