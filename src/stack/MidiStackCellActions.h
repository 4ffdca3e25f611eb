#pragma once

#include "stack/MidiStackGeometry.h"
#include "stack/MidiStackModel.h"

#include <set>
#include <utility>

class MidiStackCoordinator;

/**
    What the drawer's clicks, keys, menu entries and drops do to the stack, with the undo
    rule in one place: every action that empties or replaces a cell holding a file (state
    1 or the second file-holding state 2) takes the one undo snapshot first; emptying a
    suggestion or an empty cell takes none, so the user's earlier undo survives it.
    Moving and copying cells inside the grid takes none either. Message thread only.
*/
namespace MidiStackCellActions
{
using CellIndex = MidiStackGeometry::CellIndex;

/** Ordered (row, column) pairs. */
using Selection = std::set<std::pair<int, int>>;

bool holdsFile (const MidiStack::Cell& cell) noexcept;
bool holdsFile (const MidiStackModel& model, int row, int column) noexcept;

//==============================================================================
// Emptying cells

/** The cell's delete button or the menu's "Remove". */
void removeCell (MidiStackCoordinator& coordinator, int row, int column);

/** Delete or Backspace over the selection: one snapshot when any selected cell holds a file. */
void removeCells (MidiStackCoordinator& coordinator, const Selection& cells);

/** The row's clear button or menu: nothing for an empty row. False when nothing was cleared. */
bool clearRow (MidiStackCoordinator& coordinator, int row);

/** The column's clear button: nothing unless the column holds a file. */
bool clearColumn (MidiStackCoordinator& coordinator, int column);

/** The grid's clear button: nothing unless some cell holds a file. */
bool clearAll (MidiStackCoordinator& coordinator);

//==============================================================================
// Cells and rows

/** Which part of a cell a press lands on. */
enum class CellPart
{
    none,
    similarButton,
    deleteButton,
    playButton,
    nextSuggestionButton,
    body
};

/** The part under the point for the cell's state: buttons exist only where they are drawn. */
CellPart partAt (const MidiStackGeometry& geometry, const MidiStack::Cell& cell, int row, int column, juce::Point<int> p);

/** A left click on a cell part (not with Cmd): plays, removes, accepts or picks the
    row's active variation. */
void clickCell (MidiStackCoordinator& coordinator, int row, int column, CellPart part);

/** Selection after a left click: Cmd toggles a cell holding something, a plain click
    selects exactly it, a plain click on an empty cell clears the selection. */
void updateSelection (Selection& selection, const MidiStackModel& model, int row, int column, bool command);

/** Mute (or solo) on: the other flag of the row goes off; the running playback follows at once. */
void toggleMute (MidiStackCoordinator& coordinator, int row);
void toggleSolo (MidiStackCoordinator& coordinator, int row);

/** A row's instrument box chose an item (129 the drum kit, 1 to 128 a program): the row
    and its cells take the instrument, and the system synth is given all four rows. */
void setRowInstrument (MidiStackCoordinator& coordinator, int row, int itemId);
int instrumentForItemId (int itemId) noexcept;

/** The column play button: stops the column that plays as a column, else launches it. */
void pressColumnPlay (MidiStackCoordinator& coordinator, int column);

/** The tooltip of a painted control, empty where the control is not shown for what the grid holds. */
juce::String tooltipFor (const MidiStackModel& model, const Selection& selection, const MidiStackGeometry::Control& control);

//==============================================================================
// Drops

/** A file dropped on a cell: a suggestion is removed first, a cell holding a file is
    kept in the undo snapshot, then the file is loaded. */
void dropFile (MidiStackCoordinator& coordinator, int row, int column, const juce::String& path, int libraryId);

/** A cell dragged onto another: copy keeps the source, otherwise the two are exchanged. No undo. */
void moveCell (MidiStackCoordinator& coordinator, CellIndex from, CellIndex to, bool copy);
} // namespace MidiStackCellActions
