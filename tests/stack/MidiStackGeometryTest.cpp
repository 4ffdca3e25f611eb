/*
 * Pins the layout of the stack drawer in pixels and the hit tests that rest on it. A
 * MidiStackGeometry is built from a width, a height and an optional learn flag, and its rectangles
 * and lookups follow from those. Exact numbers are checked at a compact and a tall size, then the
 * limits between them, and last that a point found by a lookup lies inside the matching rectangle.
 */
#include "stack/MidiStackGeometry.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

TEST (MidiStackGeometry, CompactDrawerAt900x400)
{
    // Worked through: header 28 plus toolbar 32 puts the grid at 60, and 400 - 60 - 8 leaves 332.
    // Less the 56 band and three 2-pixel gaps, 270 / 4 gives rows of 67. Across, 900 - 16 - 140 -
    // 6 = 738, and 738 / 4 gives cells of 184.
    const MidiStackGeometry g (900, 400);
    EXPECT_EQ (g.headerHeight, 28);
    EXPECT_EQ (g.toolbarHeight, 32);
    EXPECT_EQ (g.gridTop, 60);
    EXPECT_EQ (g.gridHeight, 332);
    EXPECT_EQ (g.labelWidth, 140);
    EXPECT_EQ (g.cellWidth, 184);
    EXPECT_EQ (g.bandHeight, 56);
    EXPECT_EQ (g.rowHeight, 67);
    EXPECT_FALSE (g.tallRows());
    EXPECT_EQ (g.cell (0, 0), R (148, 120, 184, 67));
    // Column 3 starts at 148 + 3 * 186 = 706 and row 3 at 120 + 3 * 69 = 327, each step being a
    // cell plus its gap.
    EXPECT_EQ (g.cell (3, 3), R (706, 327, 184, 67));

    // Compact rows: no pill, no row clear button, an empty label.
    EXPECT_TRUE (g.vivarOraPill (0).isEmpty());
    EXPECT_TRUE (g.rowTrashButton (0).isEmpty());
    EXPECT_TRUE (g.rowLabelText (0).isEmpty());
    // Cells of 67 pixels are tall enough for the similar button.
    EXPECT_FALSE (g.cellSimilarButton (0, 0).isEmpty());
}

TEST (MidiStackGeometry, TallDrawerAt1200x560)
{
    const MidiStackGeometry g (1200, 560);
    EXPECT_EQ (g.gridHeight, 492);
    EXPECT_TRUE (g.tallRows());
    EXPECT_EQ (g.cellWidth, 259);
    EXPECT_EQ (g.rowHeight, 107);
    EXPECT_EQ (g.rowY (0), 120);
    // Laid out from the right: solo spans 124 to 144, mute ends at 121, and the label ends at 97,
    // so the three do not overlap.
    EXPECT_EQ (g.rowSoloButton (0), R (124, 123, 20, 20));
    EXPECT_EQ (g.rowMuteButton (0), R (101, 123, 20, 20));
    EXPECT_EQ (g.rowLabelText (0), R (16, 122, 81, 22));
    EXPECT_EQ (g.rowDropdown (0), R (16, 170, 126, 24));
    EXPECT_EQ (g.vivarOraPill (0), R (16, 198, 72, 16));
    EXPECT_EQ (g.rowTrashButton (0), R (124, 200, 18, 18));
}

TEST (MidiStackGeometry, TallRowsStartAtAGridOf374)
{
    // H = T + 8 + G with T = 60.
    EXPECT_FALSE (MidiStackGeometry (900, 60 + 8 + 373).tallRows());
    // One pixel decides: (374 - 56 - 6) / 4 gives rows of 78, where 373 gives 77.
    EXPECT_TRUE (MidiStackGeometry (900, 60 + 8 + 374).tallRows());
}

TEST (MidiStackGeometry, LearnModeShrinksTheGridAndHitTestsFollow)
{
    const MidiStackGeometry normal (1200, 560);
    const MidiStackGeometry learn (1200, 560, true);
    EXPECT_EQ (learn.gridHeight, normal.gridHeight - 22);
    EXPECT_LT (learn.rowHeight, normal.rowHeight);
    // The banner takes the bottom 22 pixels, 560 - 22 = 538, the same amount the grid gives up.
    EXPECT_EQ (learn.learnBanner(), R (0, 538, 1200, 22));

    const auto last = learn.cell (3, 3);
    EXPECT_LE (last.getBottom(), learn.learnBanner().getY());
    // Hit testing must use the shrunken rows too, or presses would land in a different cell from
    // the one drawn.
    EXPECT_EQ (learn.cellAt (last.getCentre()), (MidiStackGeometry::CellIndex{3, 3}));
}

TEST (MidiStackGeometry, HitTestsFindCellsButNotGapsLabelsOrHeaders)
{
    const MidiStackGeometry g (900, 400);
    using C = MidiStackGeometry::CellIndex;
    struct Case
    {
        juce::Point<int> p;
        C expected;
    };
    // Left and top edges belong to a cell, right and bottom edges do not: cell (0, 0) covers x 148
    // to 331 and y 120 to 186. An empty index stands for no cell.
    const Case cases[] = {
        {{148, 120}, {0, 0}}, // top-left corner is inside
        {{331, 186}, {0, 0}}, // last pixel of the cell
        {{332, 150}, {}},     // the 2-pixel gap to column 1
        {{334, 150}, {0, 1}},
        {{200, 187}, {}}, // the gap below row 0
        {{200, 189}, {1, 0}},
        {{60, 150}, {}}, // label column
        {{200, 70}, {}}, // column header band
        {{889, 393}, {3, 3}},
        {{890, 393}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (g.cellAt (c.p), c.expected) << c.p.toString();
}

TEST (MidiStackGeometry, ColumnPlayButtonsAndToggleArea)
{
    const MidiStackGeometry g (900, 400);
    EXPECT_EQ (g.columnPlayButtonAt ({150, 65}), 0);
    EXPECT_EQ (g.columnPlayButtonAt ({g.colX (2) + 2, 65}), 2);
    EXPECT_EQ (g.columnPlayButtonAt ({g.colX (2) + 28, 65}), -1); // right edge is outside
    EXPECT_EQ (g.columnPlayButtonAt ({20, 65}), -1);

    EXPECT_TRUE (g.isToggleArea ({10, 10}));
    EXPECT_TRUE (g.isToggleArea ({890, 27}));
    EXPECT_FALSE (g.isToggleArea ({400, 10}));
    // The header is 28 high, so y 27 is its last row and 28 already belongs to the toolbar.
    EXPECT_FALSE (g.isToggleArea ({10, 28}));
}

TEST (MidiStackGeometry, ShortCellsHaveNoSimilarButtonAndRowsNeverGoBelow20)
{
    const MidiStackGeometry g (900, 200);
    // The division would give (132 - 56 - 6) / 4 = 17, so the floor of 20 takes over.
    EXPECT_EQ (g.rowHeight, 20);
    EXPECT_TRUE (g.cellSimilarButton (1, 1).isEmpty());

    const MidiStackGeometry tiny (10, 10);
    EXPECT_EQ (tiny.rowHeight, 20);
    // Width has no such floor: -6 / 4 truncates towards zero and gives -1.
    EXPECT_EQ (tiny.cellWidth, (0 - 0 - 6) / 4);
}

TEST (MidiStackGeometry, PaintedControlsUnderThePoint)
{
    const MidiStackGeometry g (1200, 560);
    using K = MidiStackGeometry::Control::Kind;
    using Ctl = MidiStackGeometry::Control;
    struct Case
    {
        juce::Point<int> p;
        Ctl expected;
    };
    // The indexes after the kind are row, then column, with -1 where a control has no row. Order
    // matters where controls overlap, so the handle is probed at its corner, clear of the button
    // on top.
    const Case cases[] = {
        {g.stopButton().getCentre(), {K::stopButton}},
        {g.gridTrashButton().getCentre(), {K::gridTrash}},
        {g.sceneDragButton().getCentre(), {K::sceneDrag}},
        {g.columnPlayButton (2).getCentre(), {K::columnPlay, -1, 2}},
        {g.columnClearButton (1).getCentre(), {K::columnClear, -1, 1}}, // the clear button lies over the handle
        {g.columnLetterHandle (1).getTopLeft(), {K::columnHandle, -1, 1}},
        {g.rowMuteButton (3).getCentre(), {K::rowMute, 3}},
        {g.rowSoloButton (3).getCentre(), {K::rowSolo, 3}},
        {g.rowTrashButton (2).getCentre(), {K::rowTrash, 2}},
        {g.cellDeleteButton (1, 3).getCentre(), {K::cellDelete, 1, 3}},
        {g.cellNextSuggestionButton (2, 0).getCentre(), {K::cellNextSuggestion, 2, 0}},
        {g.cell (1, 3).getCentre(), {}},
        {{600, 10}, {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (g.controlAt (c.p) == c.expected) << c.p.toString() << " gave kind " << (int) g.controlAt (c.p).kind;
        // Where a control is found, its bounds hold the point: tooltips sit where clicks land.
        if (c.expected.kind != K::none)
        {
            EXPECT_TRUE (g.boundsOf (c.expected).contains (c.p)) << c.p.toString();
        }
    }
    EXPECT_TRUE (g.boundsOf ({}).isEmpty());
}
