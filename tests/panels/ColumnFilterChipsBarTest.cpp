/*
 * Covers the bar that shows active column filters as removable chips. The static chipText turns a
 * filter kind and a state into a label, while updateFromState rebuilds the chips and shows or
 * hides the bar. Clicks leave through two callbacks: removing one chip is reported later, from the
 * message loop, and clearing all is reported at once.
 */
#include <gtest/gtest.h>

#include "panels/ColumnFilterChipsBar.h"
#include "MessageLoopSettle.h"

TEST (ColumnFilterChipsBar, ChipTexts)
{
    ColumnFilterState s;
    // Roots count semitones from C, so 0 and 6 read as C and F#. They are named with sharps: 10
    // below gives A#, not Bb.
    s.key = {{0, 6}, KeyFilterState::Minor};
    EXPECT_EQ (ColumnFilterChipsBar::chipText (0, s), "C, F# (min)");
    s.key.mode = KeyFilterState::Both;
    EXPECT_EQ (ColumnFilterChipsBar::chipText (0, s), "C, F# (maj+min)");
    s.key = {{10}, KeyFilterState::Major};
    EXPECT_EQ (ColumnFilterChipsBar::chipText (0, s), "A# (maj)");

    // The fields are type, min, max and exact, and the type decides which of them the label uses.
    const std::pair<TempoFilterState, const char*> tempos[] = {{{1, 0, 0, 120}, "120 BPM"},
                                                               {{2, 130, 0, 0}, ">= 130 BPM"},
                                                               {{3, 0, 90, 0}, "<= 90 BPM"},
                                                               {{0, 90, 130, 0}, "90-130 BPM"}};
    for (const auto& [tempo, text] : tempos)
    {
        s.tempo = tempo;
        EXPECT_EQ (ColumnFilterChipsBar::chipText (1, s), text);
    }

    s.duration = {DurationFilterState::Range, 4.0, 16.0};
    EXPECT_EQ (ColumnFilterChipsBar::chipText (2, s), "4-16 bars");
    // A fraction is printed only when there is one: 4.0 gave "4" above, 4.5 stays "4.5".
    s.duration = {DurationFilterState::Above, 4.5, 0.0};
    EXPECT_EQ (ColumnFilterChipsBar::chipText (2, s), ">= 4.5 bars");

    // The set is ordered, so 0 comes first and reads as "Unrated".
    s.rating.ratings = {3, 0, 1};
    EXPECT_EQ (ColumnFilterChipsBar::chipText (5, s), "Unrated, 1 star, 3 stars");
    s.type.types = {"drums", "bass"};
    EXPECT_EQ (ColumnFilterChipsBar::chipText (4, s), "Bass, Drums");
    s.genre.genres = {"Techno", "House"};
    EXPECT_EQ (ColumnFilterChipsBar::chipText (3, s), "House, Techno");
}

TEST (ColumnFilterChipsBar, ChipsFollowTheStateInKindOrder)
{
    ColumnFilterChipsBar bar;
    bar.setSize (900, 24);
    ColumnFilterState s;
    s.key.mode = KeyFilterState::Minor; // inactive alone
    bar.updateFromState (s);
    EXPECT_FALSE (bar.hasChips());
    EXPECT_FALSE (bar.isVisible());

    // Filled in a different order from the one expected below, where the chips follow their kind
    // numbers.
    s.rating.ratings = {5};
    s.tempo = {TempoFilterState::Exact, 0, 0, 120};
    s.genre.genres = {"House"};
    bar.updateFromState (s);
    ASSERT_EQ (bar.getChips().size(), 3u);
    EXPECT_EQ (bar.getChips()[0].kind, ColumnFilterChipsBar::tempoChip);
    EXPECT_EQ (bar.getChips()[1].kind, ColumnFilterChipsBar::genreChip);
    EXPECT_EQ (bar.getChips()[2].kind, ColumnFilterChipsBar::ratingChip);
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getChips()[0].removeButton->getBounds().getY(), 4);
    EXPECT_GT (bar.getChips()[1].removeButton->getX(), bar.getChips()[0].removeButton->getX() + 42);
    // 840 + 56 = 896, which leaves 4 pixels at the right edge of the 900 wide bar.
    EXPECT_EQ (bar.clearAllButton.getBounds(), juce::Rectangle<int> (840, 0, 56, 24));

    std::vector<int> removed;
    int clears = 0;
    bar.onRemoveFilter = [&] (int kind) { removed.push_back (kind); };
    bar.onClearAll = [&] { ++clears; };
    bar.getChips()[1].removeButton->onClick();
    EXPECT_TRUE (removed.empty()); // deferred: the click may not outlive its button
    // Runs the message loop for a moment so that the posted removal arrives.
    TestHelpers::settle (20);
    EXPECT_EQ (removed, std::vector<int>{ColumnFilterChipsBar::genreChip});
    bar.clearAllButton.onClick();
    EXPECT_EQ (clears, 1);
}
