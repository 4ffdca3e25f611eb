/*
 * Drives the actions behind the stack grid's buttons, keys, clicks and drops, and checks the model
 * they leave behind. A test fills cells through load or suggest, calls functions of the Actions
 * namespace, then reads the grid, the active variations or undoSnapshot. Much turns on
 * Cell::state: 0 is empty, 1 a loaded file and 3 a suggestion, while 2 is tested as another state
 * that holds a file. Undo goes one level deep, so the order of actions decides what undoLastClear
 * can bring back.
 */
#include "StackTestSupport.h"
#include "stack/MidiStackCellActions.h"

using namespace StackTest;
namespace Actions = MidiStackCellActions;

// GoogleTest builds a new fixture object for each test, but the files directory is on disk and
// would carry over, so SetUp empties it first.
class MidiStackCellActionsTest : public ::testing::Test, protected Stack
{
protected:
    void SetUp() override { MidiStackModel::getFilesDirectory().deleteRecursively(); }

    MidiStackCoordinator& c() { return *coordinator; }
    // Hands out a mutable reference, which lets a test force a state directly. The indices are
    // cast to size_t without a check, so a negative one would turn into a huge index.
    MidiStack::Cell& cell (int r, int col) { return c().model.grid[(size_t) r][(size_t) col]; }

    // The assertion in here ends just this helper when it fails; the calling test carries on with
    // the cell unloaded. ASSERT macros also require the void return type.
    void load (int r, int col, const juce::String& name)
    {
        c().loadFileIntoCell (r, col, clipEndingAt (file (name + ".mid"), 1920.0).getFullPathName(), -1);
        ASSERT_EQ (cell (r, col).state, 1);
    }

    /** A shown suggestion, as auto-fill leaves it. */
    void suggest (int r, int col, const juce::String& name)
    {
        MidiStack::Cell ghost;
        ghost.state = 3;
        ghost.filePath = clipEndingAt (file (name + ".mid"), 1920.0).getFullPathName();
        c().model.setCell (r, col, ghost);
    }

    juce::String fileNameAt (int r, int col) { return juce::File (cell (r, col).filePath).getFileNameWithoutExtension(); }
};

TEST_F (MidiStackCellActionsTest, EveryWayOfEmptyingAFileCellCanBeUndone)
{
    // Each action empties or replaces the file held in (1, 0), whether in state 1 or 2.
    struct Case
    {
        const char* name;
        int state;
        std::function<void()> act;
    };
    // Each action is kept as a lambda so that it runs later, once the loop has put a fresh file
    // into (1, 0).
    const Case cases[] = {
        {"delete button", 1, [this] { Actions::removeCell (c(), 1, 0); }},
        {"delete button, state 2", 2, [this] { Actions::removeCell (c(), 1, 0); }},
        {"Delete key", 2, [this] { Actions::removeCells (c(), {{1, 0}, {2, 2}}); }},
        {"row clear", 2, [this] { Actions::clearRow (c(), 1); }},
        {"column clear", 2, [this] { Actions::clearColumn (c(), 0); }},
        {"grid clear", 2, [this] { Actions::clearAll (c()); }},
        {"drop", 2, [this] { Actions::dropFile (c(), 1, 0, clipEndingAt (file ("new.mid"), 960.0).getFullPathName(), -1); }},
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        c().newSet();
        // Cleared so that a snapshot found after the action was taken by this case and not left by
        // the one before.
        c().undoSnapshot.reset();
        load (1, 0, "bass");
        // load leaves state 1; the state 2 cases overwrite it, and the undo must bring back that
        // same number.
        cell (1, 0).state = test.state;

        test.act();
        ASSERT_NE (c().undoSnapshot, nullptr);
        EXPECT_NE (fileNameAt (1, 0), "bass");

        c().undoLastClear();
        EXPECT_EQ (cell (1, 0).state, test.state);
        EXPECT_EQ (fileNameAt (1, 0), "bass");
    }
}

TEST_F (MidiStackCellActionsTest, EmptyingSuggestionsKeepsTheEarlierUndo)
{
    load (0, 0, "drums");
    Actions::removeCell (c(), 0, 0);
    ASSERT_NE (c().undoSnapshot, nullptr);

    // Suggestions are not kept in the snapshot; taking a new one for them would lose the drums.
    suggest (2, 1, "ghost1");
    Actions::removeCell (c(), 2, 1);
    EXPECT_EQ (cell (2, 1).state, 0);
    suggest (2, 1, "ghost2");
    Actions::removeCells (c(), {{2, 1}});
    suggest (3, 1, "ghost3");
    EXPECT_TRUE (Actions::clearRow (c(), 3));
    suggest (2, 2, "ghost4");
    EXPECT_FALSE (Actions::clearColumn (c(), 2)); // nothing but a suggestion: no clear, no snapshot
    // The column clear left ghost4 in place, so this drop lands on a suggestion. No file is lost
    // by it, hence no new snapshot.
    Actions::dropFile (c(), 2, 2, clipEndingAt (file ("dropped.mid"), 960.0).getFullPathName(), -1);
    EXPECT_EQ (cell (2, 2).state, 1);

    // (0, 0) was already empty when the later steps ran. Had one of them taken a snapshot, it
    // would have replaced the one with the drums, and this undo would leave the cell empty.
    c().undoLastClear();
    EXPECT_EQ (fileNameAt (0, 0), "drums");
}

TEST_F (MidiStackCellActionsTest, EmptyRowsAndColumnsAreLeftAlone)
{
    EXPECT_FALSE (Actions::clearRow (c(), 1));
    EXPECT_FALSE (Actions::clearRow (c(), 7));
    EXPECT_FALSE (Actions::clearColumn (c(), 3));
    EXPECT_FALSE (Actions::clearAll (c()));
    EXPECT_EQ (c().undoSnapshot, nullptr);
}

TEST_F (MidiStackCellActionsTest, CellPartsFollowTheStateAndTheGeometry)
{
    const MidiStackGeometry g (900, 400);
    load (0, 0, "drums");
    suggest (1, 1, "ghost");
    using P = Actions::CellPart;
    struct Case
    {
        int r, col;
        juce::Point<int> p;
        P expected;
    };
    // getRight is one past the last column of pixels, so the case built from it lies just outside
    // the cell and expects none, while getTopLeft is still inside.
    const auto cell00 = g.cell (0, 0);
    const auto cell11 = g.cell (1, 1);
    const Case cases[] = {
        {0, 0, g.cellPlayButton (0, 0).getCentre(), P::playButton},
        {0, 0, g.cellDeleteButton (0, 0).getCentre(), P::deleteButton},
        {0, 0, g.cellSimilarButton (0, 0).getCentre(), P::similarButton},
        {0, 0, cell00.getCentre(), P::body},
        {0, 0, {cell00.getRight(), cell00.getY()}, P::none},
        // A suggestion has its next button where a loaded cell has its play button.
        {1, 1, g.cellNextSuggestionButton (1, 1).getCentre(), P::nextSuggestionButton},
        {1, 1, g.cellDeleteButton (1, 1).getCentre(), P::deleteButton},
        {1, 1, cell11.getCentre(), P::body}, // the middle keeps it
        {1, 1, cell11.getTopLeft(), P::body},
        {2, 2, g.cellDeleteButton (2, 2).getCentre(), P::body}, // an empty cell has no buttons
    };
    for (const auto& t : cases)
        EXPECT_EQ (Actions::partAt (g, cell (t.r, t.col), t.r, t.col, t.p), t.expected) << t.r << "," << t.col << " " << t.p.toString();
}

TEST_F (MidiStackCellActionsTest, BodyClicksPickTheActiveVariationAndAcceptSuggestions)
{
    load (1, 0, "bass0");
    load (1, 2, "bass2");
    // Loading marks the model dirty, so the flag is reset to show that the click sets it.
    c().model.dirty = false;

    Actions::clickCell (c(), 1, 2, Actions::CellPart::body);
    EXPECT_EQ (c().model.activeVariation[1], 2);
    EXPECT_TRUE (c().model.dirty);

    suggest (3, 1, "ghost");
    Actions::clickCell (c(), 3, 1, Actions::CellPart::body);
    EXPECT_EQ (cell (3, 1).state, 1);
    EXPECT_EQ (c().model.activeVariation[3], 1);
}

TEST_F (MidiStackCellActionsTest, SelectionRules)
{
    load (0, 0, "a");
    load (0, 1, "b");
    Actions::Selection s;
    // The last argument says whether Cmd is held: false replaces the selection, true adds the cell
    // or takes it out again.
    Actions::updateSelection (s, c().model, 0, 0, false);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ (s, (Actions::Selection{{0, 0}}));
    Actions::updateSelection (s, c().model, 0, 1, true);
    EXPECT_EQ (s, (Actions::Selection{{0, 0}, {0, 1}}));
    Actions::updateSelection (s, c().model, 0, 0, true);
    EXPECT_EQ (s, (Actions::Selection{{0, 1}}));
    Actions::updateSelection (s, c().model, 3, 3, true); // Cmd on an empty cell: unchanged
    EXPECT_EQ (s, (Actions::Selection{{0, 1}}));
    Actions::updateSelection (s, c().model, 3, 3, false); // plain click on an empty cell: cleared
    EXPECT_TRUE (s.empty());
}

TEST_F (MidiStackCellActionsTest, MuteAndSoloExcludeEachOtherInARow)
{
    Actions::toggleSolo (c(), 2);
    EXPECT_TRUE (c().model.rowSoloed[2]);
    Actions::toggleMute (c(), 2);
    EXPECT_TRUE (c().model.rowMuted[2]);
    EXPECT_FALSE (c().model.rowSoloed[2]);
    Actions::toggleMute (c(), 2);
    EXPECT_FALSE (c().model.rowMuted[2]);
    EXPECT_FALSE (c().model.rowSoloed[2]);
    EXPECT_TRUE (c().model.dirty);
}

TEST_F (MidiStackCellActionsTest, MovesSwapOrCopyWithoutUndo)
{
    load (1, 0, "first");
    load (1, 1, "second");
    c().model.activeVariation[1] = 0;

    // false swaps the two cells, true copies the first over the second.
    Actions::moveCell (c(), {1, 0}, {1, 1}, false);
    EXPECT_EQ (fileNameAt (1, 0), "second");
    EXPECT_EQ (fileNameAt (1, 1), "first");
    EXPECT_EQ (c().model.activeVariation[1], 1); // the active cell moved with its file

    Actions::moveCell (c(), {1, 1}, {2, 3}, true);
    EXPECT_EQ (fileNameAt (1, 1), "first");
    EXPECT_EQ (fileNameAt (2, 3), "first");
    EXPECT_EQ (cell (2, 3).assignedChannel, c().model.channelMap[2]); // the copy takes its new row's channel

    Actions::moveCell (c(), {1, 0}, {3, 0}, false); // swap with an empty cell moves it
    EXPECT_EQ (cell (1, 0).state, 0);
    EXPECT_EQ (fileNameAt (3, 0), "second");
    // None of the three moves takes a snapshot, so undoLastClear would have nothing to restore for
    // them.
    EXPECT_EQ (c().undoSnapshot, nullptr);
}

TEST_F (MidiStackCellActionsTest, TooltipsNameWhatAControlDoesWhereItIsShown)
{
    using K = MidiStackGeometry::Control::Kind;
    using Ctl = MidiStackGeometry::Control;
    auto tip = [&] (Ctl control, const Actions::Selection& s = {}) { return Actions::tooltipFor (c().model, s, control); };

    // Nothing loaded: the clear and drag buttons are not shown, so they say nothing.
    EXPECT_EQ (tip ({K::gridTrash}), "");
    EXPECT_EQ (tip ({K::columnClear, -1, 0}), "");
    EXPECT_EQ (tip ({K::rowMute, 2}), "Mute this row");
    EXPECT_EQ (tip ({K::rowSolo, 2}), "Solo this row");

    load (0, 0, "drums");
    suggest (1, 1, "ghost");
    EXPECT_EQ (tip ({K::gridTrash}), "Clear all cells (Cmd/Ctrl+Z to undo)");
    EXPECT_EQ (tip ({K::columnClear, -1, 0}), "Clear column (Cmd/Ctrl+Z to undo)");
    EXPECT_EQ (tip ({K::columnClear, -1, 1}), "");                        // a suggestion alone is not cleared by the column button
    EXPECT_EQ (tip ({K::rowTrash, 1}), "Clear row (Cmd/Ctrl+Z to undo)"); // but the row button clears it
    EXPECT_EQ (tip ({K::cellDelete, 0, 0}), "Remove cell (Cmd/Ctrl+Z to undo)");
    EXPECT_EQ (tip ({K::cellDelete, 1, 1}), "Dismiss suggestion");
    EXPECT_EQ (tip ({K::cellNextSuggestion, 1, 1}), "Show the next suggestion");
    EXPECT_EQ (tip ({K::cellNextSuggestion, 0, 0}), ""); // a loaded cell has its play button there
    // The drag button needs a loaded cell in the selection: (1, 1) holds a suggestion, so
    // selecting it alone gives no text.
    EXPECT_EQ (tip ({K::sceneDrag}, {{1, 1}}), "");
    EXPECT_EQ (tip ({K::sceneDrag}, {{0, 0}}), "Drag selected cells to DAW");
}

TEST_F (MidiStackCellActionsTest, AnInstrumentBoxSetsTheRowAndItsCells)
{
    // Item ids run one above the instrument numbers, so 34 gives 33. 0 is held at instrument 0 and
    // 200 at 127, while 129 and -1 both stand for the drum kit.
    const struct
    {
        int itemId, instrument;
    } cases[] = {{129, MidiStackModel::drumKitInstrument}, {-1, MidiStackModel::drumKitInstrument}, {0, 0}, {1, 0}, {34, 33}, {128, 127}, {200, 127}};
    load (1, 2, "bass");
    for (const auto& t : cases)
    {
        // Reset for each case: the flag must be set even when the instrument stays the same, as
        // from id 0 to id 1.
        c().model.dirty = false;
        Actions::setRowInstrument (c(), 1, t.itemId);
        EXPECT_EQ (c().model.systemSynthInstrumentMap[1], t.instrument) << t.itemId;
        EXPECT_EQ (cell (1, 2).systemSynthInstrument, t.instrument) << t.itemId;
        EXPECT_EQ (cell (1, 0).systemSynthInstrument, t.instrument) << "empty cells follow too";
        EXPECT_TRUE (c().model.dirty);
    }
    EXPECT_EQ (c().model.systemSynthInstrumentMap[2], MidiStackModel().systemSynthInstrumentMap[2]) << "other rows keep theirs";
}
