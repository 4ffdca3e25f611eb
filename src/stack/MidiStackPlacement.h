#pragma once

#include "stack/MidiStackModel.h"

#include <array>
#include <optional>
#include <vector>

class MidiStackCoordinator;

/** Putting one file into one cell of the stack from outside the drawer (the results
    table, the tool modals): which cells are taken, whether a cell must be confirmed
    before it is replaced, and the load itself. Message thread only.
*/
namespace MidiStackPlacement
{
/** [row][column]: true when the cell is not empty; a suggestion counts as taken. */
using Occupancy = std::array<std::array<bool, MidiStack::numColumns>, MidiStack::numRows>;

struct Cell
{
    int row = 0;
    int column = 0;
};

bool isInGrid (int row, int column);

/** All false without a stack. */
Occupancy snapshot (const MidiStackModel* model);

/** The first free cell, rows 0..3 and within a row columns 0..3; none when all are taken. */
std::optional<Cell> firstFreeCell (const Occupancy& occupancy);

/** A cell holding a file must be confirmed before it is replaced; an empty cell or a
    suggestion is simply taken. False outside the grid. */
bool needsReplaceQuestion (const MidiStackModel& model, int row, int column);

inline constexpr const char* replaceTitle = "Replace cell?";

/** The notice of a stack without a free cell, the same from every window that sends files. */
inline constexpr const char* fullTitle = "MidiStack full";
inline constexpr const char* fullMessage = "All 16 cells are taken. Free a cell first.";

/** "Cell [Bass 3] already contains a file. Replace it?" (the column 1-based). */
juce::String replaceMessage (int row, int column);

/** Makes the column the row's active one; the set becomes dirty only when it changed. */
void makeColumnActive (MidiStackModel& model, int row, int column);

/** Drops a suggestion shown in the cell, loads the file (no library id) and makes the
    column the row's active one. Nothing outside the grid. */
void loadIntoCell (MidiStackCoordinator& coordinator, const juce::String& path, int row, int column);

/** [row][column]: the file a cell holds, empty for an empty cell or a suggestion. */
using Files = std::array<std::array<juce::String, MidiStack::numColumns>, MidiStack::numRows>;
Files filesOf (const MidiStackModel& model);

struct PlacedFile
{
    Cell cell;
    juce::String path;
};

/** The files of `now` that `before` did not hold in their cells, rows 0..3 and within a
    row columns 0..3: what was put into the stack in between. */
std::vector<PlacedFile> putInSince (const Files& before, const Files& now);
} // namespace MidiStackPlacement
