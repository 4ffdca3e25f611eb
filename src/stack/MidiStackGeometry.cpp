/*
 * Turns one drawer size into pixel rectangles and finds which of them holds a point. The
 * constructor derives the strip heights, the cell width and the row height once; the rectangle
 * methods only read these, so they can be called in any order. cellAt, columnPlayButtonAt and
 * controlAt search the same rectangles, and boundsOf leads from a found control back to its
 * rectangle.
 */
#include "stack/MidiStackGeometry.h"

// At 610 by 600 without learn mode the grid starts at 60 and is 532 high. A cell is then (594 -
// 140 - 6) / 4 = 112 wide and a row (532 - 56 - 6) / 4 = 117 high; each 6 stands for the three
// 2-pixel gaps between four cells.
MidiStackGeometry::MidiStackGeometry (int width, int height, bool learnMode)
    : W (width), H (height)
{
    // The header takes its share of a low drawer first and the toolbar gets the rest, so together
    // they never pass H: at H = 40 they are 28 and 12.
    headerHeight = juce::jmin (H, 28);
    toolbarHeight = juce::jmin (H - headerHeight, 32);
    gridTop = headerHeight + toolbarHeight;
    gridHeight = juce::jmax (H - gridTop - 8, 0);
    if (learnMode)
        gridHeight = juce::jmax (gridHeight - 22, 0);
    const int inner = juce::jmax (W - 16, 0);
    labelWidth = juce::jmin (inner, 140);
    cellWidth = (inner - labelWidth - 6) / 4;
    bandHeight = juce::jmin (gridHeight, 56);
    rowHeight = juce::jmax ((gridHeight - bandHeight - 6) / 4, 20);
}

bool MidiStackGeometry::isToggleArea (juce::Point<int> p) const
{
    if (p.y < 0 || p.y >= 28)
        return false;
    return (p.x >= 0 && p.x < 100) || (p.x >= W - 24 && p.x < W);
}

//==============================================================================
juce::Rectangle<int> MidiStackGeometry::columnLetterHandle (int column) const
{
    return {colX (column) + 32, gridTop + 6, juce::jmax (cellWidth - 34, 20), 24};
}

juce::Rectangle<int> MidiStackGeometry::columnNameText (int column) const
{
    // Lies inside the letter handle, 20 pixels in from each end. At cellWidth 112 it spans 52 to
    // 90 from colX, just short of the clear button at 92.
    return {colX (column) + 52, gridTop + 6, juce::jmax (cellWidth - 34, 40) - 40, 24};
}

int MidiStackGeometry::columnPlayButtonAt (juce::Point<int> p) const
{
    for (int c = 0; c < 4; ++c)
        if (columnPlayButton (c).contains (p))
            return c;
    return -1;
}

//==============================================================================
juce::Rectangle<int> MidiStackGeometry::rowSoloButton (int row) const
{
    if (tallRows())
        return {124, rowY (row) + 3, 20, 20};
    // Centres the button in the upper half of a compact row, at least 2 pixels down: a 60-pixel
    // row gives (30 - 20) / 2 = 5.
    return {124, rowY (row) + juce::jmax (2, (rowHeight / 2 - 20) / 2), 20, 20};
}

juce::Rectangle<int> MidiStackGeometry::rowMuteButton (int row) const
{
    // Derived from the solo button, so it follows it in both row layouts with a 3-pixel gap.
    const auto solo = rowSoloButton (row);
    return {solo.getX() - 23, solo.getY(), 20, 20};
}

juce::Rectangle<int> MidiStackGeometry::rowLabelText (int row) const
{
    if (tallRows())
        return {16, rowY (row) + 2, 81, 22};
    // From just right of the solo button to x = 146: no room, so the compact label is empty.
    const int left = rowSoloButton (row).getX() + 23;
    return {left, rowY (row), juce::jmax (0, 146 - left), rowHeight / 2};
}

juce::Rectangle<int> MidiStackGeometry::rowHeader (int row) const
{
    if (tallRows())
        return {16, rowY (row) + 2, 128, 22};
    return rowLabelText (row);
}

juce::Rectangle<int> MidiStackGeometry::rowDropdown (int row) const
{
    if (tallRows())
    {
        // Tall rows are at least (374 - 56 - 6) / 4 = 78 pixels high, so this comes to 28 - 4 = 24
        // and the dropdown ends 74 pixels below the row's top.
        const int h = rowHeight - 50 >= 24 ? juce::jmin (rowHeight - 50, 28) - 4 : 20;
        return {16, rowY (row) + 50, 126, h};
    }
    const int h = roomyCompactRows() ? juce::jmin (rowHeight / 3, 24) : 20;
    return {12, rowY (row) + rowHeight - h - 4, 132, h};
}

juce::Rectangle<int> MidiStackGeometry::vivarOraPill (int row) const
{
    if (! tallRows())
        return {};
    const int bottom = rowDropdown (row).getBottom();
    // From a row height of 96 the pill sits 4 pixels under the dropdown; in lower rows it is
    // pinned to end 2 pixels above the row's bottom.
    const int y = bottom + 20 <= rowY (row) + rowHeight - 2 ? bottom + 4 : rowY (row) + rowHeight - 18;
    return {16, y, 72, 16};
}

juce::Rectangle<int> MidiStackGeometry::rowTrashButton (int row) const
{
    if (! tallRows())
        return {};
    const int bottom = rowDropdown (row).getBottom();
    // The dropdown ends at 74, so the button needs a row of at least 74 + 24 + 2 = 100 pixels.
    // Below that the rectangle is empty and contains no point, which also takes it out of
    // controlAt.
    if (bottom + 24 > rowY (row) + rowHeight - 2)
        return {};
    return {124, bottom + 6, 18, 18};
}

//==============================================================================
MidiStackGeometry::CellIndex MidiStackGeometry::cellAt (juce::Point<int> p) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (cell (r, c).contains (p))
                return {r, c};
    return {};
}

juce::Rectangle<int> MidiStackGeometry::cellPlayButton (int row, int column) const
{
    const auto b = cell (row, column);
    return {b.getX() + 12, b.getY() + 4, 22, 22};
}

juce::Rectangle<int> MidiStackGeometry::cellDragHandle (int row, int column) const
{
    const auto b = cell (row, column);
    return {b.getRight() - 28, b.getY() + 4, 20, 22};
}

juce::Rectangle<int> MidiStackGeometry::cellDeleteButton (int row, int column) const
{
    const auto b = cell (row, column);
    return {b.getRight() - 28, b.getBottom() - 30, 20, 20};
}

juce::Rectangle<int> MidiStackGeometry::cellSimilarButton (int row, int column) const
{
    if (! roomyCompactRows())
        return {};
    const auto b = cell (row, column);
    return {b.getRight() - 26, b.getY() + b.getHeight() / 2 - 10, 20, 20};
}

//==============================================================================
juce::Rectangle<int> MidiStackGeometry::boundsOf (const Control& control) const
{
    using K = Control::Kind;
    // The counterpart of controlAt: a new Kind needs its rectangle here and its test there, or the
    // two disagree.
    switch (control.kind)
    {
    case K::stopButton:
        return stopButton();
    case K::gridTrash:
        return gridTrashButton();
    case K::sceneDrag:
        return sceneDragButton();
    case K::columnPlay:
        return columnPlayButton (control.column);
    case K::columnHandle:
        return columnLetterHandle (control.column);
    case K::columnClear:
        return columnClearButton (control.column);
    case K::rowMute:
        return rowMuteButton (control.row);
    case K::rowSolo:
        return rowSoloButton (control.row);
    case K::rowTrash:
        return rowTrashButton (control.row);
    case K::cellDelete:
        return cellDeleteButton (control.row, control.column);
    case K::cellNextSuggestion:
        return cellNextSuggestionButton (control.row, control.column);
    case K::none:
        break;
    }
    return {};
}

MidiStackGeometry::Control MidiStackGeometry::controlAt (juce::Point<int> p) const
{
    using K = Control::Kind;
    if (stopButton().contains (p))
        return {K::stopButton};
    if (gridTrashButton().contains (p))
        return {K::gridTrash};
    if (sceneDragButton().contains (p))
        return {K::sceneDrag};
    for (int c = 0; c < 4; ++c)
    {
        // The clear button lies within the letter handle's rectangle, so it has to be tested
        // first; the other way round the handle would take its clicks.
        if (columnClearButton (c).contains (p))
            return {K::columnClear, -1, c};
        if (columnPlayButton (c).contains (p))
            return {K::columnPlay, -1, c};
        if (columnLetterHandle (c).contains (p))
            return {K::columnHandle, -1, c};
    }
    for (int r = 0; r < 4; ++r)
    {
        if (rowMuteButton (r).contains (p))
            return {K::rowMute, r};
        if (rowSoloButton (r).contains (p))
            return {K::rowSolo, r};
        if (rowTrashButton (r).contains (p))
            return {K::rowTrash, r};
    }
    // The cell is looked up first, so a button counts only where it lies inside its cell. In a
    // 20-pixel row the lower part of the 22-pixel next-suggestion button does not react.
    const auto index = cellAt (p);
    if (index.isValid() && cellDeleteButton (index.row, index.column).contains (p))
        return {K::cellDelete, index.row, index.column};
    if (index.isValid() && cellNextSuggestionButton (index.row, index.column).contains (p))
        return {K::cellNextSuggestion, index.row, index.column};
    return {};
}
