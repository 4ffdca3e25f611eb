/*
 * Finds a cell for a file, loads it there and reports what arrived. A caller can take a snapshot
 * and ask firstFreeCell, or check a chosen cell with needsReplaceQuestion, before loadIntoCell
 * does the work. A suggestion counts as taken in the occupancy, but as no file in the replace
 * question and in filesOf.
 */
#include "MidiStackPlacement.h"

#include "stack/MidiStackCoordinator.h"

namespace MidiStackPlacement
{
namespace
{
    constexpr int ghostState = 3;

    // Indexes without a bounds check; callers test isInGrid first or loop over the grid's own
    // ranges.
    const MidiStack::Cell& cellAt (const MidiStackModel& model, int row, int column)
    {
        return model.grid[(size_t) row][(size_t) column];
    }
} // namespace

bool isInGrid (int row, int column)
{
    return row >= 0 && row < MidiStack::numRows && column >= 0 && column < MidiStack::numColumns;
}

Occupancy snapshot (const MidiStackModel* model)
{
    // The braces start it all false, so after a null model firstFreeCell answers row 0, column 0.
    Occupancy occupancy{};

    if (model != nullptr)
        for (int r = 0; r < MidiStack::numRows; ++r)
            for (int c = 0; c < MidiStack::numColumns; ++c)
                occupancy[(size_t) r][(size_t) c] = cellAt (*model, r, c).state != 0;

    return occupancy;
}

std::optional<Cell> firstFreeCell (const Occupancy& occupancy)
{
    for (int r = 0; r < MidiStack::numRows; ++r)
        for (int c = 0; c < MidiStack::numColumns; ++c)
            if (! occupancy[(size_t) r][(size_t) c])
                return Cell{r, c};

    return std::nullopt;
}

bool needsReplaceQuestion (const MidiStackModel& model, int row, int column)
{
    if (! isInGrid (row, column))
        return false;

    const int state = cellAt (model, row, column).state;
    return state != 0 && state != ghostState;
}

juce::String replaceMessage (int row, int column)
{
    return "Cell [" + MidiStackModel::rowName (row) + " " + juce::String (column + 1) + "] already contains a file. Replace it?";
}

void makeColumnActive (MidiStackModel& model, int row, int column)
{
    if (! isInGrid (row, column))
        return;

    auto& active = model.activeVariation[(size_t) row];
    if (active != column)
    {
        active = column;
        model.dirty = true;
    }
}

void loadIntoCell (MidiStackCoordinator& coordinator, const juce::String& path, int row, int column)
{
    if (! isInGrid (row, column))
        return;

    auto& model = coordinator.model;

    // The candidate list is emptied before the load, so no old suggestions stay attached to a cell
    // that is about to take a file.
    if (cellAt (model, row, column).state == ghostState)
    {
        auto& entry = coordinator.suggestions[(size_t) row][(size_t) column];
        entry.candidates.clear();
        entry.index = 0;

        if (cellAt (model, row, column).state == ghostState)
            model.clearCell (row, column);
    }

    coordinator.loadFileIntoCell (row, column, path, -1);
    makeColumnActive (model, row, column);
}

Files filesOf (const MidiStackModel& model)
{
    Files files;
    for (int r = 0; r < MidiStack::numRows; ++r)
        for (int c = 0; c < MidiStack::numColumns; ++c)
            if (const auto& cell = cellAt (model, r, c); cell.state != 0 && cell.state != ghostState)
                files[(size_t) r][(size_t) c] = cell.filePath;
    return files;
}

// Compares cell by cell: a path that moved is reported at its new cell, while a removed file or
// the same path loaded again is not. "a.mid" before and "b.mid" now in row 1, column 2 yields {1,
// 2} with "b.mid".
std::vector<PlacedFile> putInSince (const Files& before, const Files& now)
{
    std::vector<PlacedFile> placed;
    for (int r = 0; r < MidiStack::numRows; ++r)
        for (int c = 0; c < MidiStack::numColumns; ++c)
            if (const auto& path = now[(size_t) r][(size_t) c]; path.isNotEmpty() && path != before[(size_t) r][(size_t) c])
                placed.push_back ({{r, c}, path});
    return placed;
}
} // namespace MidiStackPlacement
