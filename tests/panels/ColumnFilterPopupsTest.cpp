/*
 * Works the filter popups without opening a window, by calling their buttons' handlers and setting
 * their text fields directly. Each popup is built from a starting state and two callbacks;
 * pressing apply hands over a new state and pressing clear only sends a signal. Captured records
 * both, so the tests can tell what the owner of a popup would receive. Fixed sizes are set where
 * positions are checked, since the layout depends on them.
 */
#include <gtest/gtest.h>

#include "panels/ColumnFilterPopups.h"
#include "MessageLoopSettle.h"

namespace
{
// The callbacks it hands out point back to this object, so it must be declared before the popup
// that holds them and must not be moved meanwhile.
template <typename State>
struct Captured
{
    std::vector<State> applied;
    int clears = 0;
    auto apply()
    {
        return [this] (State s) { applied.push_back (std::move (s)); };
    }
    auto clear()
    {
        return [this] { ++clears; };
    }
};

// Skips the apply button and asks the popup for its state directly. triggerClick only posts the
// click, so the message loop has to run before the new mode counts.
TempoFilterState tempoFrom (int mode, const char* low, const char* high)
{
    Captured<TempoFilterState> c;
    TempoFilterPopupContent popup ({}, c.apply(), c.clear());
    popup.modeButtons[mode]->triggerClick();
    TestHelpers::settle (5);
    popup.minEditor.setText (low);
    popup.maxEditor.setText (high);
    return popup.buildStateFromFields();
}
} // namespace

TEST (ColumnFilterPopups, TempoFieldsBecomeTheFilter)
{
    struct Case
    {
        int mode;
        const char* low;
        const char* high;
        TempoFilterState expected;
    };
    // In range mode the filled fields decide the type: 140 and 90 are swapped to 90-140, a lone
    // low value becomes type 2 (above), a lone high value type 3 (below). The other modes read one
    // field and drop the other, so mode 3 with 70 and 90 keeps 90. A typed 0 counts as empty.
    const Case cases[] = {
        {0, "140", "90", {0, 90, 140, 0}},
        {0, "100", "", {2, 100, 0, 0}},
        {0, "", "100", {3, 0, 100, 0}},
        {0, "", "", {0, 0, 0, 0}},
        {1, "120", "80", {1, 0, 0, 120}},
        {2, "130", "160", {2, 130, 0, 0}},
        {3, "70", "90", {3, 0, 90, 0}},
        {0, "0", "0", {0, 0, 0, 0}},
    };

    for (const auto& c : cases)
    {
        const auto s = tempoFrom (c.mode, c.low, c.high);
        // Compares the four fields as one tuple without needing an equality operator on the state.
        EXPECT_EQ (std::tie (s.type, s.min, s.max, s.exact),
                   std::tie (c.expected.type, c.expected.min, c.expected.max, c.expected.exact))
            << c.mode << " " << c.low << " " << c.high;
    }
}

TEST (ColumnFilterPopups, TempoOpensOnItsStateAndLaysOutItsRows)
{
    Captured<TempoFilterState> c;
    TempoFilterPopupContent popup ({TempoFilterState::Exact, 0, 0, 120}, c.apply(), c.clear());
    popup.setSize (250, 195);
    // An exact tempo is shown in the low field, which is why the high one is hidden.
    EXPECT_TRUE (popup.modeButtons[1]->getToggleState());
    EXPECT_EQ (popup.minEditor.getText(), "120");
    EXPECT_TRUE (popup.minEditor.isVisible());
    EXPECT_FALSE (popup.maxEditor.isVisible());

    EXPECT_EQ (popup.modeButtons[3]->getBounds(), juce::Rectangle<int> (180, 40, 56, 26));
    EXPECT_EQ (popup.presetButtons[1]->getBounds(), juce::Rectangle<int> (88, 74, 73, 24));
    EXPECT_EQ (popup.minEditor.getY(), 106);
    // The two buttons are 6 pixels apart (102 + 65 + 6 = 173) and end 12 pixels from the right
    // edge of the 250 wide popup.
    EXPECT_EQ (popup.applyButton.getBounds(), juce::Rectangle<int> (102, 144, 65, 28));
    EXPECT_EQ (popup.clearButton.getBounds(), juce::Rectangle<int> (173, 144, 65, 28));

    // A preset only fills the fields.
    popup.presetButtons[0]->onClick();
    EXPECT_TRUE (popup.modeButtons[3]->getToggleState());
    EXPECT_EQ (popup.maxEditor.getText(), "90");
    EXPECT_TRUE (c.applied.empty());

    popup.applyButton.onClick();
    ASSERT_EQ (c.applied.size(), 1u);
    EXPECT_EQ (c.applied[0].type, TempoFilterState::Below);
    EXPECT_EQ (c.applied[0].max, 90);
    popup.clearButton.onClick();
    EXPECT_EQ (c.clears, 1);
}

TEST (ColumnFilterPopups, DurationKeepsFractionsAndSwapsARange)
{
    Captured<DurationFilterState> c;
    DurationFilterPopupContent popup ({}, c.apply(), c.clear());
    popup.setSize (250, 185);
    EXPECT_TRUE (popup.modeButtons[0]->getToggleState());
    // An unset bound opens as an empty field, not as 0.
    EXPECT_EQ (popup.minEditor.getText(), "");
    EXPECT_EQ (popup.modeButtons[2]->getBounds(), juce::Rectangle<int> (162, 40, 75, 26));
    EXPECT_EQ (popup.applyButton.getY(), 144);

    popup.minEditor.setText ("8.5");
    popup.maxEditor.setText ("4");
    popup.applyButton.onClick();
    ASSERT_EQ (c.applied.size(), 1u);
    // The fields held 8.5 and 4, so the bounds were swapped and the half bar survived.
    EXPECT_EQ (c.applied[0].minBars, 4.0);
    EXPECT_EQ (c.applied[0].maxBars, 8.5);

    DurationFilterPopupContent reopened (c.applied[0], c.apply(), c.clear());
    // The field shows one decimal even for whole numbers.
    EXPECT_EQ (reopened.minEditor.getText(), "4.0");
    EXPECT_EQ (reopened.maxEditor.getText(), "8.5");
}

TEST (ColumnFilterPopups, KeyPopupTogglesRootsAndMode)
{
    Captured<KeyFilterState> c;
    KeyFilterPopupContent popup ({}, c.apply(), c.clear());
    popup.setSize (240, 280);
    EXPECT_EQ (popup.modeButtons[0]->getBounds().getY(), 40);
    // Four notes to a row: button 4 starts the second row at 103, and button 11 sits in the third,
    // 28 pixels lower. The index of a button is also its root number.
    EXPECT_EQ (popup.noteButtons[4]->getBounds(), juce::Rectangle<int> (13, 103, 52, 26));
    EXPECT_EQ (popup.noteButtons[11]->getY(), 131);
    EXPECT_EQ (popup.applyButton.getBounds(), juce::Rectangle<int> (92, 196, 65, 28));

    popup.noteButtons[9]->onClick();
    // Two clicks cancel out, so root 0 is missing from the applied set.
    popup.noteButtons[0]->onClick();
    popup.noteButtons[0]->onClick();
    popup.modeButtons[2]->onClick();
    EXPECT_TRUE (popup.noteButtons[9]->getToggleState());
    EXPECT_FALSE (popup.noteButtons[0]->getToggleState());
    EXPECT_TRUE (popup.modeButtons[2]->getToggleState());
    EXPECT_FALSE (popup.modeButtons[0]->getToggleState());

    popup.applyButton.onClick();
    EXPECT_EQ (c.applied[0].roots, (std::set<int>{9}));
    EXPECT_EQ (c.applied[0].mode, KeyFilterState::Minor);
}

TEST (ColumnFilterPopups, ValueGridsOfferValuesAndSizeTheirGrid)
{
    Captured<RatingFilterState> ratings;
    RatingFilterPopupContent rating ({}, ratings.apply(), ratings.clear());
    rating.setSize (240, 200);
    for (auto* b : rating.ratingButtons)
        EXPECT_FALSE (b->getToggleState());
    // Two buttons to a row, 28 pixels apart downwards: button 4 is in the third row, at 41 + 2 *
    // 28 = 97.
    EXPECT_EQ (rating.ratingButtons[1]->getBounds(), juce::Rectangle<int> (121, 41, 106, 26));
    EXPECT_EQ (rating.ratingButtons[4]->getY(), 97);
    EXPECT_EQ (rating.applyButton.getBounds(), juce::Rectangle<int> (92, 132, 65, 28));
    rating.ratingButtons[0]->onClick();
    rating.ratingButtons[5]->onClick();
    rating.applyButton.onClick();
    EXPECT_EQ (ratings.applied[0].ratings, (std::set<int>{0, 5}));

    Captured<TypeFilterState> types;
    TypeFilterPopupContent type ({}, types.apply(), types.clear());
    ASSERT_EQ (type.typeButtons.size(), 9);
    EXPECT_EQ (type.typeButtons[6]->getButtonText(), "Arp");
    // The label and the stored value are separate lists with matching indexes; the filter receives
    // the stored one.
    EXPECT_EQ (type.typeKeys[6], "arpeggios");
    // Takes the number of values and of columns. Nine values in four columns need three rows and
    // 168 pixels, and four in three columns need two rows and 140. An empty grid still gets 120.
    EXPECT_EQ (ValueGridPopupBase::heightFor (9, 4), 168);
    type.setSize (280, 168);
    EXPECT_EQ (type.applyButton.getHeight(), 24);
    type.typeButtons[8]->onClick(); // "-": files without a type
    type.typeButtons[0]->onClick();
    type.typeButtons[0]->onClick();
    type.applyButton.onClick();
    EXPECT_EQ (types.applied[0].types, (std::set<juce::String>{""}));

    EXPECT_EQ (ValueGridPopupBase::heightFor (0, 3), 120);
    EXPECT_EQ (ValueGridPopupBase::heightFor (4, 3), 140);

    // A chosen genre that the list no longer offers stays chosen.
    Captured<GenreFilterState> genres;
    GenreFilterPopupContent genre ({{"Jazz"}}, {"House", "Techno"}, genres.apply(), genres.clear());
    EXPECT_EQ (genre.genreNames, juce::StringArray ({"House", "Techno"}));
    // Adds Techno to the set the popup was opened with; the result is not merely what the visible
    // buttons show.
    genre.genreButtons[1]->onClick();
    genre.applyButton.onClick();
    EXPECT_EQ (genres.applied[0].genres, (std::set<juce::String>{"Jazz", "Techno"}));
}
