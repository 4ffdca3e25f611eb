#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Where everything of the stack drawer lies for one drawer size: the header and toolbar
    strips, the grid buttons, the column headers, the row headers and the 4 x 4 cells.
    The painting, the hit tests and the child layout all ask this one object, so what is
    drawn is exactly what a click finds. Plain integer arithmetic; make a new one for
    every size or learn-mode change (it is cheap).
*/
class MidiStackGeometry
{
public:
    /** The cell width that holds a dozen characters of a file name in its pill, clear
        of the cell's play button and grip, and the drawer width that gives it: from
        there on the toolbar's key-shift badge also lies wholly inside the drawer. */
    static constexpr int comfortableCellWidth = 112;
    static constexpr int comfortableWidth = 16 + 140 + 6 + 4 * comfortableCellWidth;

    /** learnMode reserves 22 pixels of the grid height for the learn banner. */
    MidiStackGeometry (int width, int height, bool learnMode = false);

    //==============================================================================
    // Layout quantities

    int W, H;
    int headerHeight;  // Hh
    int toolbarHeight; // S
    int gridTop;       // T
    int gridHeight;    // G
    int labelWidth;    // L
    int cellWidth;     // CW
    int bandHeight;    // B
    int rowHeight;     // RH

    int colX (int column) const noexcept { return labelWidth + 8 + column * (cellWidth + 2); }
    int rowY (int row) const noexcept { return gridTop + 4 + bandHeight + row * (rowHeight + 2); }

    /** Tall rows show label, mute and solo, dropdown, chord-fit pill and clear button. */
    bool tallRows() const noexcept { return gridHeight >= 374; }

    //==============================================================================
    // Strips and grid buttons

    juce::Rectangle<int> headerStrip() const { return {0, 0, W, headerHeight}; }
    juce::Rectangle<int> toolbarStrip() const { return {0, headerHeight, W, toolbarHeight}; }
    /** Only the drawer's title (x < 100) and its arrow (the last 24 pixels) open and close it. */
    bool isToggleArea (juce::Point<int> p) const;

    juce::Rectangle<int> stopButton() const { return {10, gridTop + 5, 26, 26}; }
    juce::Rectangle<int> gridTrashButton() const { return {40, gridTop + 5, 26, 26}; }
    juce::Rectangle<int> sceneDragButton() const { return {70, gridTop + 5, 26, 26}; }

    //==============================================================================
    // Column headers

    juce::Rectangle<int> columnPlayButton (int column) const { return {colX (column) + 2, gridTop + 5, 26, 26}; }
    juce::Rectangle<int> columnLetterHandle (int column) const;
    juce::Rectangle<int> columnNameText (int column) const;
    juce::Rectangle<int> columnClearButton (int column) const { return {colX (column) + cellWidth - 20, gridTop + 9, 18, 18}; }
    juce::Rectangle<int> fillButton (int column) const { return {colX (column) + 2, gridTop + 36, juce::jmax (cellWidth, 24) - 4, 20}; }
    /** The first column whose play button holds the point, else -1. */
    int columnPlayButtonAt (juce::Point<int> p) const;

    //==============================================================================
    // Row headers

    juce::Rectangle<int> rowSoloButton (int row) const;
    juce::Rectangle<int> rowMuteButton (int row) const;
    juce::Rectangle<int> rowLabelText (int row) const;
    juce::Rectangle<int> rowHeader (int row) const;
    juce::Rectangle<int> rowDropdown (int row) const;
    juce::Rectangle<int> vivarOraPill (int row) const;
    juce::Rectangle<int> rowTrashButton (int row) const;
    juce::Rectangle<int> variationsButton (int row) const { return {16, rowY (row) + 26, 126, 20}; }

    //==============================================================================
    // Cells

    juce::Rectangle<int> cell (int row, int column) const { return {colX (column), rowY (row), cellWidth, rowHeight}; }

    struct CellIndex
    {
        int row = -1;
        int column = -1;
        bool isValid() const noexcept { return row >= 0 && column >= 0; }
        bool operator== (const CellIndex& o) const noexcept { return row == o.row && column == o.column; }
    };

    /** The cell under the point; (-1, -1) in the gaps, the label column and the headers. */
    CellIndex cellAt (juce::Point<int> p) const;

    juce::Rectangle<int> cellPlayButton (int row, int column) const;
    juce::Rectangle<int> cellDragHandle (int row, int column) const;
    juce::Rectangle<int> cellDeleteButton (int row, int column) const;
    /** Empty while cells are under 60 pixels high. */
    juce::Rectangle<int> cellSimilarButton (int row, int column) const;
    /** A suggestion's button to its next candidate, where a loaded cell has its play button. */
    juce::Rectangle<int> cellNextSuggestionButton (int row, int column) const { return cellPlayButton (row, column); }

    //==============================================================================
    // Painted controls under a point

    struct Control
    {
        enum Kind
        {
            none,
            stopButton,
            gridTrash,
            sceneDrag,
            columnPlay,
            columnHandle,
            columnClear,
            rowMute,
            rowSolo,
            rowTrash,
            cellDelete,
            cellNextSuggestion
        };
        Kind kind = none;
        int row = -1;
        int column = -1;
        bool operator== (const Control& o) const noexcept { return kind == o.kind && row == o.row && column == o.column; }
    };

    /** The first painted control holding the point, whether or not it is drawn right now
        (the caller knows what the cells hold). */
    Control controlAt (juce::Point<int> p) const;
    /** Where the control is painted; empty for none. */
    juce::Rectangle<int> boundsOf (const Control& control) const;

    //==============================================================================
    // Learn mode

    juce::Rectangle<int> learnBanner() const { return {0, H - juce::jmin (H, 22), W, juce::jmin (H, 22)}; }
    juce::Rectangle<int> exitLearnPill() const { return {10, headerHeight + 5, 96, 22}; }

private:
    /** Compact rows: the dropdown sits at the bottom of the row; the cells are tall enough from 60 pixels. */
    bool roomyCompactRows() const noexcept { return gridHeight - bandHeight - 6 >= 240; }
};
