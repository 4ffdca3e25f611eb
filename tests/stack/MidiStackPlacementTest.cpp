/*
 * Checks the rules for putting a clip into the four by four grid: which cell is free, when to ask
 * before replacing, which column becomes active and what a load leaves behind. Most of the
 * functions need only an occupancy table or a bare model, so those tests set cell states directly.
 * The load test needs a whole stack with a coordinator and a real clip on disk.
 */
#include "StackTestSupport.h"
#include "stack/MidiStackPlacement.h"

namespace
{
MidiStackPlacement::Occupancy allTaken()
{
    // The empty braces start with each cell free; the loop then takes them row by row.
    MidiStackPlacement::Occupancy occupancy{};
    for (auto& row : occupancy)
        row.fill (true);
    return occupancy;
}
} // namespace

TEST (MidiStackPlacementTest, SnapshotCountsFilesAndSuggestionsAsTaken)
{
    EXPECT_EQ (MidiStackPlacement::snapshot (nullptr), MidiStackPlacement::Occupancy{}) << "no stack: all free";

    MidiStackModel model;
    // One cell for each non-zero state. The loop below compares all sixteen cells, so a state read
    // into the wrong place would show as well.
    model.grid[0][1].state = 1;
    model.grid[2][3].state = 2;
    model.grid[3][0].state = 3;

    const auto occupancy = MidiStackPlacement::snapshot (&model);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (occupancy[(size_t) r][(size_t) c], model.grid[(size_t) r][(size_t) c].state != 0)
                << "cell " << r << "," << c;
    EXPECT_TRUE (occupancy[3][0]) << "a suggestion counts as taken";
}

TEST (MidiStackPlacementTest, FirstFreeCellGoesRowByRow)
{
    MidiStackPlacement::Occupancy occupancy{};
    auto cell = MidiStackPlacement::firstFreeCell (occupancy);
    ASSERT_TRUE (cell.has_value());
    EXPECT_EQ (cell->row, 0);
    EXPECT_EQ (cell->column, 0);

    occupancy[0].fill (true);
    occupancy[1][0] = true;
    // Row 0 is full and (1, 0) is taken, so the search goes on to (1, 1).
    cell = MidiStackPlacement::firstFreeCell (occupancy);
    ASSERT_TRUE (cell.has_value());
    EXPECT_EQ (cell->row, 1);
    EXPECT_EQ (cell->column, 1);

    auto full = allTaken();
    EXPECT_FALSE (MidiStackPlacement::firstFreeCell (full).has_value());
    // Freeing just the last cell shows that the search reaches the end of the grid before it gives
    // up.
    full[3][3] = false;
    cell = MidiStackPlacement::firstFreeCell (full);
    ASSERT_TRUE (cell.has_value());
    EXPECT_EQ (cell->row, 3);
    EXPECT_EQ (cell->column, 3);
}

TEST (MidiStackPlacementTest, OnlyALoadedCellIsConfirmedBeforeItIsReplaced)
{
    MidiStackModel model;
    struct Case
    {
        int state;
        bool asks;
    };
    // State 3, a suggestion, is replaced without a question, although the snapshot counts it as
    // taken: the search for a free cell passes over it, but a clip put there directly does not
    // ask.
    for (const auto& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}})
    {
        model.grid[1][2].state = c.state;
        EXPECT_EQ (MidiStackPlacement::needsReplaceQuestion (model, 1, 2), c.asks) << "state " << c.state;
    }

    // One step beyond each of the four edges. The answer must be no, without reading the grid at
    // that index.
    for (auto [row, column] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, -1}, std::pair{0, 4}})
        EXPECT_FALSE (MidiStackPlacement::needsReplaceQuestion (model, row, column)) << row << "," << column;
}

TEST (MidiStackPlacementTest, QuestionNamesTheRowAndTheOneBasedColumn)
{
    // The title is a C string, so its characters are compared and not its address.
    EXPECT_STREQ (MidiStackPlacement::replaceTitle, "Replace cell?");
    EXPECT_EQ (MidiStackPlacement::replaceMessage (1, 2), "Cell [Bass 3] already contains a file. Replace it?");
    EXPECT_EQ (MidiStackPlacement::replaceMessage (0, 0), "Cell [Drums 1] already contains a file. Replace it?");
    EXPECT_EQ (MidiStackPlacement::replaceMessage (3, 3), "Cell [Melody 4] already contains a file. Replace it?");
    // A row without a name still gives a readable message.
    EXPECT_EQ (MidiStackPlacement::replaceMessage (7, 0), "Cell [Unknown 1] already contains a file. Replace it?");
}

TEST (MidiStackPlacementTest, ActiveColumnChangeMarksTheSetDirtyOnlyWhenItChanges)
{
    MidiStackModel model;
    model.activeVariation[2] = 1;

    // Cleared first, so that the flag can only come from the call that follows.
    model.dirty = false;
    MidiStackPlacement::makeColumnActive (model, 2, 1);
    EXPECT_FALSE (model.dirty) << "already the active column";

    MidiStackPlacement::makeColumnActive (model, 2, 3);
    EXPECT_EQ (model.activeVariation[2], 3);
    EXPECT_TRUE (model.dirty);

    // Row 4 and column 4 are both one past the end, so the whole array is compared to show that
    // neither call wrote anywhere.
    const auto before = model.activeVariation;
    MidiStackPlacement::makeColumnActive (model, 4, 0);
    MidiStackPlacement::makeColumnActive (model, 0, 4);
    EXPECT_EQ (model.activeVariation, before);
}

TEST (MidiStackPlacementTest, LoadTakesTheFileAndDropsASuggestionShownInTheCell)
{
    StackTest::Stack stack;
    auto& coordinator = *stack.coordinator;
    auto& model = coordinator.model;
    const auto clip = StackTest::clipEndingAt (stack.file ("bass.mid"), 1920.0);

    // An empty cell.
    MidiStackPlacement::loadIntoCell (coordinator, clip.getFullPathName(), 1, 2);
    EXPECT_EQ (model.grid[1][2].state, 1);
    // Loading also makes the cell's column the active one of its row.
    EXPECT_EQ (model.activeVariation[1], 2);

    // A suggestion on trial in the cell.
    auto& suggestion = coordinator.suggestions[2][0];
    // Three candidates with the last one chosen. List and index have to be reset together, because
    // index 2 would point past the end of an emptied list.
    suggestion.candidates.resize (3);
    suggestion.index = 2;
    model.grid[2][0].state = 3;
    model.grid[2][0].filePath = "/elsewhere/suggested.mid";

    MidiStackPlacement::loadIntoCell (coordinator, clip.getFullPathName(), 2, 0);
    EXPECT_EQ (model.grid[2][0].state, 1);
    EXPECT_NE (model.grid[2][0].filePath, "/elsewhere/suggested.mid");
    EXPECT_TRUE (suggestion.candidates.empty());
    EXPECT_EQ (suggestion.index, 0);

    // Outside the grid nothing is touched.
    const auto occupied = MidiStackPlacement::snapshot (&model);
    MidiStackPlacement::loadIntoCell (coordinator, clip.getFullPathName(), 4, 0);
    MidiStackPlacement::loadIntoCell (coordinator, clip.getFullPathName(), 0, -1);
    // Row 4 and column -1 are refused before the load, so the same cells are taken as before.
    EXPECT_EQ (MidiStackPlacement::snapshot (&model), occupied);
}
