/*
 * Checks the editor's clickable cards by pixel position: which card a point falls on, what a click
 * reports and how wide a chip becomes. Mouse events are built by hand and passed straight to
 * mouseDown, so no window has to be shown.
 */
#include "collections/EditorOptionCards.h"

#include <gtest/gtest.h>

namespace
{
// The position and the mouse-down position are the same point, in the component's own coordinates,
// so the event reads as a single click without a drag.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
            now, p, now, 1, false};
}
} // namespace

TEST (EditorOptionCards, HitAreasAndClicks)
{
    AITypesContainer grid;
    EXPECT_EQ (AITypesContainer::numCards(), 9);
    EXPECT_EQ (grid.findCardAtPosition ({0, 0}), 0);
    EXPECT_EQ (grid.findCardAtPosition ({57, 25}), 0);
    EXPECT_EQ (grid.findCardAtPosition ({58, 10}), -1); // between cards
    // Cards repeat every 62 pixels and are 58 wide, 0 to 57, which leaves a gap of four. Card 3
    // therefore starts at 186.
    EXPECT_EQ (grid.findCardAtPosition ({62 * 3, 0}), 3);
    EXPECT_EQ (grid.findCardAtPosition ({0, 60}), 8);
    EXPECT_EQ (grid.findCardAtPosition ({62, 60}), -1);

    std::vector<int> clicks;
    grid.onCardClicked = [&] (int card) { clicks.push_back (card); };
    // 70 lies 8 pixels into card 1. The lock is installed only after this click, so the second
    // one, on card 0, must leave no entry.
    grid.mouseDown (pressAt (grid, {70.0f, 5.0f}));
    bool locked = true;
    grid.isLocked = [&] { return locked; };
    grid.mouseDown (pressAt (grid, {5.0f, 5.0f}));
    EXPECT_EQ (clicks, std::vector<int>{1});

    TermMatchingContainer matching;
    int changes = 0;
    matching.onChange = [&] (bool) { ++changes; };
    // One point lies in the gap between the two cards and one just below them; neither may report
    // a change.
    for (auto [x, y] : {std::pair{60.0f, 5.0f}, std::pair{5.0f, 26.0f}})
        matching.mouseDown (pressAt (matching, {x, y}));
    EXPECT_EQ (changes, 0);
    matching.mouseDown (pressAt (matching, {70.0f, 5.0f}));
    EXPECT_TRUE (matching.value);
    matching.mouseDown (pressAt (matching, {119.0f, 25.0f}));
    EXPECT_EQ (changes, 2); // the active card reports again
    matching.mouseDown (pressAt (matching, {0.0f, 0.0f}));
    EXPECT_FALSE (matching.value);
}

TEST (EditorOptionCards, ChipWidths)
{
    SearchTermCard shortCard ("a", {});
    // Widths are held between 70 and 260: one letter is raised to the minimum, and 220 characters
    // are cut to the maximum.
    EXPECT_EQ (shortCard.getPreferredWidth(), 70);
    SearchTermCard longCard (juce::String::repeatedString ("long words ", 20), {});
    EXPECT_EQ (longCard.getPreferredWidth(), 260);

    bool removed = false;
    SearchTermCard card ("kick", [&] { removed = true; });
    EXPECT_EQ (card.removeButton.getTooltip(), "Remove 'kick'");
    card.removeButton.onClick();
    EXPECT_TRUE (removed);
}
