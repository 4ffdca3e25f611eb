/*
 * Checks what a press means in learn mode, and how the outcome is named and shown. targetAt turns
 * a point on the geometry into an action with a row and column, displayName words it, and the two
 * comparisons match a target against the controller's learn state. Indexes that do not apply to an
 * action are -1, which lets targets be compared as plain values.
 */
#include "stack/MidiStackLearnTargets.h"

#include <gtest/gtest.h>

namespace Learn = MidiStackLearnTargets;
using Action = Learn::Action;

namespace
{
// Indexed by row, so the order must match the grid's rows from top to bottom.
const std::array<juce::String, 4> defaultLabels{"Drums", "Bass", "Harmony", "Melody"};
} // namespace

TEST (MidiStackLearnTargets, DisplayNamesUseRowLabelsAndColumnLetters)
{
    // Covers out-of-range input as well: row 4 and column -1 each turn into a question mark, and
    // an action value outside the enum is named Unknown instead of failing.
    const struct
    {
        Action action;
        int row, col;
        const char* name;
    } cases[] = {
        {Action::Cell, 1, 2, "Cell Bass / C"},
        {Action::Cell, 4, -1, "Cell ? / ?"},
        {Action::Column, -1, 1, "Column B Play"},
        {Action::RowMute, 0, -1, "Drums Mute"},
        {Action::RowSolo, 3, -1, "Melody Solo"},
        {Action::ColFill, -1, 3, "Column D Fill"},
        {Action::Stop, -1, -1, "Grid Stop"},
        {Action::PrevFile, -1, -1, "Prev File"},
        {Action::NextFile, -1, -1, "Next File"},
        {Action::RandomFile, -1, -1, "Random File"},
        {Action::PlayStop, -1, -1, "Play / Stop"},
        {(Action) 42, -1, -1, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Learn::displayName (c.action, c.row, c.col, defaultLabels), c.name);

    // A changed label must show in the name, so names come from the labels passed in and not from
    // a fixed table.
    auto renamed = defaultLabels;
    renamed[2] = "Keys";
    EXPECT_EQ (Learn::displayName (Action::RowSolo, 2, -1, renamed), "Keys Solo");
}

TEST (MidiStackLearnTargets, PressesFindTargetsInHitOrder)
{
    // Runs at a compact and a tall size, because mute, solo and the other controls move with the
    // row height while the targets must stay the same.
    for (const auto size : {juce::Point<int> (900, 400), juce::Point<int> (1200, 560)})
    {
        SCOPED_TRACE (size.toString());
        const MidiStackGeometry g (size.x, size.y, true);
        // One flag for each column, telling whether its fill button is shown. With column 1
        // switched off, the same point that gave ColFill gives no target.
        const std::array<bool, 4> allFills{true, true, true, true};
        const struct
        {
            const char* name;
            juce::Point<int> point;
            std::optional<Learn::Target> target;
            std::array<bool, 4> fills;
        } cases[] = {
            {"stop", g.stopButton().getCentre(), Learn::Target{Action::Stop, -1, -1}, allFills},
            {"column play", g.columnPlayButton (2).getCentre(), Learn::Target{Action::Column, -1, 2}, allFills},
            {"letter handle", g.columnLetterHandle (3).getCentre(), Learn::Target{Action::Column, -1, 3}, allFills},
            {"fill shown", g.fillButton (1).getCentre(), Learn::Target{Action::ColFill, -1, 1}, allFills},
            {"fill hidden", g.fillButton (1).getCentre(), std::nullopt, {true, false, true, true}},
            {"mute", g.rowMuteButton (2).getCentre(), Learn::Target{Action::RowMute, 2, -1}, allFills},
            {"solo", g.rowSoloButton (0).getCentre(), Learn::Target{Action::RowSolo, 0, -1}, allFills},
            {"cell", g.cell (3, 1).getCentre(), Learn::Target{Action::Cell, 3, 1}, allFills},
            {"grid clear button", g.gridTrashButton().getCentre(), std::nullopt, allFills},
            {"gap between cells", {g.cell (0, 0).getRight() + 1, g.cell (0, 0).getCentreY()}, std::nullopt, allFills},
        };
        for (const auto& c : cases)
            EXPECT_EQ (Learn::targetAt (g, c.point, c.fills), c.target) << c.name;
    }
}

TEST (MidiStackLearnTargets, AColumnsPlayButtonAndHandleGlowTogetherButOnlyAnExactPressCancels)
{
    using State = StackControllerAdapter::LearnState;
    const State columnB{true, true, Action::Column, -1, 1};
    const State cell12{true, true, Action::Cell, 1, 2};
    // The second flag is off, so the action and indexes left in the state must count for nothing,
    // even against an identical target.
    const State waiting{true, false, Action::Cell, 1, 2};
    const State muteRow2{true, true, Action::RowMute, 2, 0}; // a stray column on a row target

    // Glowing compares the indexes that matter to the action, cancelling compares them all. For
    // mute row 2 the state holds column 0 and the target -1, so the row glows but a press does not
    // cancel. A play button and its letter handle give the same Column target, hence they glow
    // together.
    const struct
    {
        const char* name;
        State state;
        Learn::Target target;
        bool glows, cancels;
    } cases[] = {
        {"column B", columnB, {Action::Column, -1, 1}, true, true},
        {"column C", columnB, {Action::Column, -1, 2}, false, false},
        {"fill of column B", columnB, {Action::ColFill, -1, 1}, false, false},
        {"cell 1,2", cell12, {Action::Cell, 1, 2}, true, true},
        {"cell 2,2", cell12, {Action::Cell, 2, 2}, false, false},
        {"nothing learning", waiting, {Action::Cell, 1, 2}, false, false},
        {"mute row 2", muteRow2, {Action::RowMute, 2, -1}, true, false},
        {"solo row 2", muteRow2, {Action::RowSolo, 2, -1}, false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Learn::isBeingLearned (c.state, c.target), c.glows) << c.name;
        EXPECT_EQ (Learn::isLearningExactly (c.state, c.target), c.cancels) << c.name;
    }
}

TEST (MidiStackLearnTargets, UnboundOutlinesPulseBetweenNothingAndEightTenths)
{
    // Starts from the wrong ends, so the first sample replaces both and the extremes come from
    // pulseAt itself.
    float low = 1.0f, high = 0.0f;
    for (double t = 0.0; t < 2000.0; t += 10.0)
    {
        const auto p = Learn::pulseAt (t);
        low = juce::jmin (low, p.a);
        high = juce::jmax (high, p.a);
        // The second value follows the first: 0.6 when a is 0, and 0.6 + 0.4 * 0.8 = 0.92 at the
        // peak.
        EXPECT_NEAR (p.b, 0.6f + 0.4f * p.a, 1.0e-6f);
    }
    EXPECT_NEAR (low, 0.0f, 0.01f);
    EXPECT_NEAR (high, 0.8f, 0.01f);
}
