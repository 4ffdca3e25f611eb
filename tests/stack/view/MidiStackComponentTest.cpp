/*
 * Tests the drawer against a real coordinator: input goes in as presses, keys, drops and menu
 * results, and the outcome is read from the coordinator's model, from painted pixels or from the
 * drawer's child components. Most tests call the drawer's handlers directly with points from
 * MidiStackGeometry, which must be built with the drawer's current size to match. Two tests send
 * pointer events through a desktop window instead, because drags and hovering depend on the
 * framework's own tracking. Dialog answers, thumbnails and generated variations arrive through the
 * message loop, so those tests pump or settle it before they look.
 */
#include "stack/StackTestSupport.h"
#include "stack/view/DrawerTestSupport.h"
#include "stack/view/MidiStackColours.h"
#include "stack/view/MidiStackComponent.h"
#include "ui/DialogTestHelpers.h"
#include "ui/DisplayGuard.h"
#include "ui/PixelHelpers.h"
#include "ui/TessaroMessageDialog.h"
#include "MessageLoopSettle.h"

#include <map>

using namespace StackTest;

namespace
{
/** The colour a fill of the given colour leaves on the drawer's background. */
juce::uint32 over (std::initializer_list<juce::Colour> layers)
{
    // Layers are blended in list order, the first directly on the background and the last on top,
    // so swapping two translucent layers gives another colour.
    auto result = MidiStackColours::background;
    for (auto layer : layers)
        result = result.overlaidWith (layer);
    return result.getARGB();
}

} // namespace

// The drawer works on the coordinator that the Stack base owns, so it has to be destroyed first.
// TearDown does that, and the Stack destructor then drops the coordinator and lets its posted work
// run out.
class MidiStackComponentTest : public ::testing::Test, protected Stack
{
protected:
    void SetUp() override
    {
        // Files left by an earlier test are removed before the drawer is built, so each test
        // starts from the same folder.
        MidiStackModel::getFilesDirectory().deleteRecursively();
        drawer = std::make_unique<MidiStackComponent> (*coordinator);
    }

    // Does nothing if the test has already destroyed the drawer itself.
    void TearDown() override { drawer.reset(); }

    void press (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        DrawerTest::press (*drawer, p, mods);
    }

    juce::String loadClip (int row, int column, const juce::String& name)
    {
        // At 480 ticks per quarter note, 1920 ticks are four quarters, one bar of 4/4.
        const auto path = clipEndingAt (file (name + ".mid"), 1920.0).getFullPathName();
        coordinator->loadFileIntoCell (row, column, path, -1);
        return path;
    }

    // Refers to the live grid, so a call after an action sees the new content. State 0 is an empty
    // cell, 1 a loaded clip and 3 a suggestion.
    MidiStack::Cell& cell (int r, int c) { return coordinator->model.grid[(size_t) r][(size_t) c]; }

    std::unique_ptr<MidiStackComponent> drawer;
};

TEST_F (MidiStackComponentTest, OffscreenPaintsDrawTheGridAtItsRectangles)
{
    // The path leads to no file and the cell has no thumbnail, so the sampled point shows the
    // plain cell fill.
    coordinator->model.setCell (1, 0, heldCell ("/srv/none/bass.mid"));
    coordinator->model.rowSoloed[1] = true;

    for (const auto size : {juce::Point<int> (900, 400), juce::Point<int> (1200, 560)})
    {
        SCOPED_TRACE (size.toString());
        drawer->setSize (size.x, size.y);
        const MidiStackGeometry g (size.x, size.y);
        const auto image = PixelHelpers::paint (*drawer);
        auto at = [&] (int x, int y) { return image.getPixelAt (x, y); };

        EXPECT_TRUE (PixelHelpers::near (at (size.x - 40, 4), 0xff282828));         // header strip
        EXPECT_TRUE (PixelHelpers::near (at (20, g.headerHeight + 2), 0xff252525)); // toolbar strip

        // Each row's accent strip in its colour; the soloed Bass row bright, the others dimmed.
        for (int r = 0; r < 4; ++r)
        {
            const auto accent = MidiStackColours::rowAccentColour (r);
            const auto strip = accent.withAlpha ((juce::uint8) (r == 1 ? 0xd9 : 0x4c));
            // The strip's alpha is 0xd9, about 85 percent, on the soloed row and 0x4c, about 30
            // percent, on the others. Tall rows have a tint of 0x14, about 8 percent, beneath it,
            // which has to be blended first.
            const auto expected = g.tallRows() ? over ({accent.withAlpha ((juce::uint8) 0x14), strip}) : over ({strip});
            EXPECT_TRUE (PixelHelpers::near (at (8, g.rowY (r) + g.rowHeight / 2), expected)) << "row " << r;
        }

        // A cell holding a file is filled; empty cells and the gaps between cells are not.
        const auto held = g.cell (1, 0);
        EXPECT_TRUE (PixelHelpers::near (at (held.getRight() - 40, held.getY() + 6), 0xff2a2a3a));
        const auto empty = g.cell (2, 2);
        EXPECT_TRUE (PixelHelpers::near (at (empty.getX() + 6, empty.getY() + 6), MidiStackColours::background.getARGB()));
        EXPECT_TRUE (PixelHelpers::near (at (held.getRight() + 1, held.getCentreY()), MidiStackColours::background.getARGB())); // the gap

        // The solo square of the Bass row is lit, its mute square is not.
        const auto solo = g.rowSoloButton (1);
        EXPECT_TRUE (PixelHelpers::near (at (solo.getX() + 2, solo.getY() + 2), 0xffd4a946));
        const auto mute = g.rowMuteButton (1);
        EXPECT_TRUE (PixelHelpers::near (at (mute.getX() + 2, mute.getY() + 2), 0xff2a2a2a));

        // The grid never reaches past the drawer.
        EXPECT_LE (g.cell (3, 3).getBottom(), size.y);
        EXPECT_LE (g.cell (3, 3).getRight(), size.x);
    }
}

TEST_F (MidiStackComponentTest, ControlsSitInTheToolbarAndAboveTheColumns)
{
    drawer->setSize (1200, 560);
    const MidiStackGeometry g (1200, 560);
    const int y = g.headerHeight + 6;
    auto find = [this] (const juce::String& text) { return DialogTestHelpers::findButton (*drawer, text); };

    ASSERT_NE (find ("Set Menu"), nullptr);
    // The button spans x 1124 to 1194, which leaves 6 pixels to the drawer's edge. The
    // MIDI-Controller button ends at 1120, 4 pixels before it.
    EXPECT_EQ (find ("Set Menu")->getBounds(), juce::Rectangle<int> (1200 - 76, y, 70, 20));
    EXPECT_EQ (find ("MIDI-Controller")->getBounds(), juce::Rectangle<int> (1200 - 208, y, 128, 20));
    EXPECT_TRUE (find ("Set Menu")->isVisible());
    EXPECT_EQ (find (juce::String (juce::CharPointer_UTF8 ("+ Fill  \xe2\x86\x93")))->getBounds(), g.fillButton (0));

    // Tall rows show the row variation buttons; compact rows do not.
    const auto variations = juce::String (juce::CharPointer_UTF8 ("+Variations  \xe2\x86\x92"));
    EXPECT_TRUE (find (variations)->isVisible());
    // The same button is looked up again after the resize: it stays a child of the drawer and only
    // its visibility changes.
    drawer->setSize (900, 400);
    EXPECT_FALSE (find (variations)->isVisible());
}

TEST_F (MidiStackComponentTest, HeaderClicksOnlyOnTheTitleOrArrowToggleTheDrawer)
{
    drawer->setSize (900, 400);
    int toggles = 0;
    drawer->onToggleRequested = [&] { ++toggles; };
    // Of the three points, the title at x 50 and the arrow 10 pixels from the right edge count;
    // the empty middle of the header does not.
    press ({50, 10});
    press ({890, 10});
    press ({400, 10});
    EXPECT_EQ (toggles, 2);
}

TEST_F (MidiStackComponentTest, AClickOnASuggestionKeepsItAndItsNextButtonShowsTheNext)
{
    drawer->setSize (900, 400);
    const MidiStackGeometry g (900, 400);
    std::vector<MidiFileRecord> candidates (2);
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i].filePath = clipEndingAt (file ("idea" + juce::String ((int) i) + ".mid"), 1920.0).getFullPathName();
    auto suggest = [&] {
        // The list starts at index 0 and cell (1, 1) shows that same candidate, so the list and
        // the cell agree before the press.
        coordinator->suggestions[1][1] = {candidates, 0, true};
        coordinator->loadSuggestionCell (1, 1, candidates[0]);
    };

    // The middle of the cell, where the pointer lands first, keeps what it shows.
    suggest();
    press (g.cell (1, 1).getCentre());
    // State 3 turning into 1 is what keeping means: the suggestion becomes an ordinary clip with
    // the same file.
    EXPECT_EQ (cell (1, 1).state, 1);
    EXPECT_EQ (cell (1, 1).filePath, candidates[0].filePath);

    // The first half left a kept clip in the cell. Clearing the row lets the second suggestion
    // start from an empty one.
    drawer->clearRowWithUi (1);
    suggest();
    press (g.cellNextSuggestionButton (1, 1).getCentre());
    EXPECT_EQ (cell (1, 1).state, 3);
    EXPECT_EQ (cell (1, 1).filePath, candidates[1].filePath);
}

TEST_F (MidiStackComponentTest, CellClicksRemoveWithUndoAndPickTheActiveVariation)
{
    drawer->setSize (900, 400);
    const MidiStackGeometry g (900, 400);
    loadClip (1, 0, "bass0");
    loadClip (1, 2, "bass2");

    press (g.cell (1, 2).getCentre());
    EXPECT_EQ (coordinator->model.activeVariation[1], 2);
    EXPECT_EQ (drawer->selectedCells, (MidiStackCellActions::Selection{{1, 2}}));

    // The delete button acts on its own cell and leaves the selection at (1, 2), which the Delete
    // key further down relies on.
    press (g.cellDeleteButton (1, 0).getCentre());
    EXPECT_TRUE (cell (1, 0).isEmpty());

    EXPECT_TRUE (drawer->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (cell (1, 0).state, 1);

    // Delete removes the selection; with nothing selected the key goes on to the parent.
    EXPECT_TRUE (drawer->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (cell (1, 2).isEmpty());
    // The Delete key emptied the selected cell and the selection with it, so this key has nothing
    // to act on and is reported as not used.
    EXPECT_FALSE (drawer->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
}

TEST_F (MidiStackComponentTest, MuteAndSoloSquaresToggleTheRow)
{
    drawer->setSize (1200, 560);
    const MidiStackGeometry g (1200, 560);
    press (g.rowMuteButton (3).getCentre());
    EXPECT_TRUE (coordinator->model.rowMuted[3]);
    press (g.rowSoloButton (3).getCentre());
    EXPECT_TRUE (coordinator->model.rowSoloed[3]);
    // Soloing a muted row also takes its mute away, so the order of the two presses matters here.
    EXPECT_FALSE (coordinator->model.rowMuted[3]);
}

TEST_F (MidiStackComponentTest, TableDropsLoadAndCellDropsSwap)
{
    drawer->setSize (900, 400);
    const MidiStackGeometry g (900, 400);
    const auto path = clipEndingAt (file ("fromTable.mid"), 960.0).getFullPathName();

    // The table describes its drag as paths with their library ids.
    auto* object = new juce::DynamicObject();
    object->setProperty ("paths", juce::Array<juce::var>{path});
    object->setProperty ("dbIds", juce::Array<juce::var>{-1});
    drawer->itemDropped ({juce::var (object), nullptr, g.cell (2, 1).getCentre()});
    ASSERT_EQ (cell (2, 1).state, 1);
    EXPECT_EQ (coordinator->model.activeVariation[2], 1);

    drawer->itemDropped ({MidiStackComponent::cellDragDescription (2, 1), drawer.get(), g.cell (3, 3).getCentre()});
    // Swapping with an empty cell amounts to a move: the clip goes to (3, 3) and the emptiness
    // comes back to (2, 1).
    EXPECT_TRUE (cell (2, 1).isEmpty());
    EXPECT_EQ (cell (3, 3).state, 1);
    EXPECT_EQ (juce::File (cell (3, 3).filePath).getFileNameWithoutExtension(), "fromTable");

    // A file dragged in from another application; non-MIDI files are not wanted.
    EXPECT_FALSE (drawer->isInterestedInFileDrag ({"/srv/a.txt"}));
    // One MIDI file among the dragged ones is enough, and the extension's case does not matter.
    // This line also writes other.MID, which the drop below loads.
    EXPECT_TRUE (drawer->isInterestedInFileDrag ({"/srv/a.txt", clipEndingAt (file ("other.MID"), 480.0).getFullPathName()}));
    drawer->filesDropped ({file ("other.MID").getFullPathName()}, g.cell (0, 0).getCentreX(), g.cell (0, 0).getCentreY());
    EXPECT_EQ (cell (0, 0).state, 1);
}

TEST_F (MidiStackComponentTest, ADropOnALoadedCellAsksFirstAndCanBeUndone)
{
    drawer->setSize (900, 400);
    const MidiStackGeometry g (900, 400);
    loadClip (0, 0, "kept");
    const auto replacement = clipEndingAt (file ("replacement.mid"), 960.0).getFullPathName();

    // Opens the question and returns with the old clip still in place; the replacement happens
    // once Replace is clicked.
    drawer->dropFileOnCell (0, 0, replacement, -1);
    auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (*drawer);
    ASSERT_NE (dialog, nullptr);
    DialogTestHelpers::click (DialogTestHelpers::findButton (*dialog, "Replace"));
    // The dialog's answer is handled through the message loop, so the cell is read only after it
    // has run.
    TestHelpers::settle (50);
    EXPECT_EQ (juce::File (cell (0, 0).filePath).getFileNameWithoutExtension(), "replacement");

    // The replaced clip was kept for undo, although the cell was never empty in between.
    coordinator->undoLastClear();
    EXPECT_EQ (juce::File (cell (0, 0).filePath).getFileNameWithoutExtension(), "kept");
}

TEST_F (MidiStackComponentTest, ReplacingASetWithUnsavedEditsAsksFirst)
{
    drawer->setSize (900, 400);
    loadClip (0, 0, "unsaved");
    ASSERT_TRUE (coordinator->model.dirty);

    drawer->handleSetsMenuResult (3, {}); // New Set
    auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (*drawer);
    ASSERT_NE (dialog, nullptr);
    // While the question is open nothing has been cleared yet.
    EXPECT_EQ (cell (0, 0).state, 1);
    DialogTestHelpers::click (DialogTestHelpers::findButton (*dialog, "Cancel"));
    TestHelpers::settle (50);
    EXPECT_EQ (cell (0, 0).state, 1);

    drawer->handleSetsMenuResult (3, {});
    // Looked up afresh, since the first dialog was closed by Cancel and its pointer must not be
    // used again.
    dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (*drawer);
    ASSERT_NE (dialog, nullptr);
    DialogTestHelpers::click (DialogTestHelpers::findButton (*dialog, "Discard"));
    TestHelpers::settle (50);
    EXPECT_TRUE (cell (0, 0).isEmpty());

    // A saved set is replaced at once.
    loadClip (0, 0, "saved");
    // Clearing the flag by hand gives the state of a saved set without writing one.
    coordinator->model.dirty = false;
    drawer->handleSetsMenuResult (3, {});
    EXPECT_EQ (DialogTestHelpers::findChild<TessaroMessageDialog> (*drawer), nullptr);
    EXPECT_TRUE (cell (0, 0).isEmpty());
}

TEST_F (MidiStackComponentTest, ReplacingOrClearingCancelsTheRowVariationsStillRunning)
{
    drawer->setSize (1200, 560);
    const MidiStackGeometry g (1200, 560);
    const auto variantFolder = file ("tessaro_variations");

    // A generator held until the grid has been replaced, then delivering every planned cell.
    std::atomic<bool> hold{true};
    // The generator uses these locals by reference from another thread, so each pass waits for its
    // count to rise before going on.
    std::atomic<int> finished{0};
    drawer->rowVariations().generateRow = [&] (const MidiStackVariationService::RowTask& task, auto, auto onCell) {
        // Keeps the work pending while the test replaces the grid. It cannot run on the message
        // thread, which has to return from runVariationsForRow to release it.
        while (hold.load())
            juce::Thread::sleep (5);
        for (const auto& entry : task.plan)
        {
            MidiStackVariationService::CellResult result;
            result.column = entry.targetColumn;
            result.outputFile = clipEndingAt (variantFolder.getChildFile ("v" + juce::String (task.rowType) + juce::String (entry.targetColumn) + ".mid"), 960.0);
            result.success = true;
            // Reports success even though the row has been replaced by then, so it is up to the
            // receiving side to drop the late result.
            onCell (result);
        }
        ++finished;
    };

    struct Case
    {
        const char* name;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"New Set", [&] { drawer->handleSetsMenuResult (3, {}); }},
        {"row clear button", [&] { press (g.rowTrashButton (0).getCentre()); }},
        {"undo", [&] { drawer->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)); }},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        coordinator->newSet();
        loadClip (0, 0, "seed");
        // Without unsaved edits New Set acts at once instead of opening its question. The row
        // holds one clip of four, so the variations start without a question too.
        coordinator->model.dirty = false;
        hold = true;
        // The count goes on rising over the cases, so the wait compares it with its value before
        // this run.
        const int before = finished.load();
        drawer->runVariationsForRow (0);

        test.replace();
        hold = false;
        ASSERT_TRUE (pumpUntil ([&] { return finished.load() > before; }));
        // A finished generator does not mean its results have been handled. This gives late
        // deliveries time to arrive, so that a wrongly accepted one would show up in columns 1 to
        // 3.
        settle (100);
        for (int c = 1; c < 4; ++c)
            EXPECT_TRUE (cell (0, c).isEmpty()) << "column " << c;
    }
}

TEST_F (MidiStackComponentTest, DestroyingTheDrawerEmptiesTheCoordinatorCallbacks)
{
    EXPECT_TRUE (coordinator->onStateChanged != nullptr);
    drawer.reset();
    // The coordinator outlives the drawer, so a callback left behind would call into a destroyed
    // object.
    EXPECT_TRUE (coordinator->onStateChanged == nullptr);
    EXPECT_TRUE (coordinator->onGridChanged == nullptr);
    EXPECT_TRUE (coordinator->onKeyShiftChanged == nullptr);
    EXPECT_TRUE (coordinator->onVivarOraChanged == nullptr);
    EXPECT_TRUE (coordinator->onControllerTrigger == nullptr);
}

TEST_F (MidiStackComponentTest, ChordFitMakesFittedPicturesOfTheCellsAndDropsThemWhenSwitchedOff)
{
    std::vector<Note> triads;
    // The pitches 48, 52 and 55 form a C major triad, which gives row 2 the harmony that the bass
    // in row 1 is fitted to.
    for (int pitch : {48, 52, 55})
        triads.push_back ({pitch, 0.0, 1900.0});
    coordinator->loadFileIntoCell (2, 0, writeClip (file ("harmony.mid"), triads).getFullPathName(), -1);
    loadClip (1, 0, "bass");
    const auto& pictures = drawer->chordFitThumbnails();

    coordinator->toggleVivarOra();
    // The pictures are made in the background, so the test waits for the bass cell's. The anchor
    // is checked after that, when a picture for it could have appeared as well.
    ASSERT_TRUE (pumpUntil ([&] { return pictures.imageFor (1, 0).isValid(); }));
    EXPECT_FALSE (pictures.imageFor (2, 0).isValid()) << "the anchor is not fitted";

    coordinator->toggleVivarOra();
    // Read without pumping: switching off has to drop the pictures at once.
    EXPECT_FALSE (pictures.imageFor (1, 0).isValid());
}

namespace
{
/** The visible tooltip region over the rectangle, if any. */
MidiStackComponent::TooltipHitRegion* regionOver (MidiStackComponent& drawer, juce::Rectangle<int> bounds)
{
    // The bounds must match exactly, so a region that is one pixel off its painted control counts
    // as missing.
    for (auto* child : drawer.getChildren())
        if (auto* region = dynamic_cast<MidiStackComponent::TooltipHitRegion*> (child); region != nullptr && region->isVisible() && region->getBounds() == bounds)
            return region;
    return nullptr;
}

juce::String tipOver (MidiStackComponent& drawer, juce::Rectangle<int> bounds)
{
    auto* region = regionOver (drawer, bounds);
    // The placeholder tells a missing region apart from one whose tooltip is empty.
    return region != nullptr ? region->getTooltip() : "(no region)";
}
} // namespace

TEST_F (MidiStackComponentTest, TooltipRegionsSitOverThePaintedControlsAndPassClicksOn)
{
    for (const auto size : {juce::Point<int> (900, 400), juce::Point<int> (1200, 560)})
    {
        SCOPED_TRACE (size.toString());
        drawer->setSize (size.x, size.y);
        const MidiStackGeometry g (size.x, size.y);
        EXPECT_EQ (tipOver (*drawer, g.rowMuteButton (2)), "Mute this row");
        EXPECT_EQ (tipOver (*drawer, g.rowSoloButton (2)), "Solo this row");
    }

    // Only controls drawn for what the grid holds have a region.
    const MidiStackGeometry g (1200, 560);
    EXPECT_EQ (regionOver (*drawer, g.gridTrashButton()), nullptr);
    EXPECT_EQ (regionOver (*drawer, g.cellDeleteButton (0, 0)), nullptr);
    loadClip (0, 0, "drums");
    MidiStack::Cell ghost = heldCell (clipEndingAt (file ("ghost.mid"), 960.0).getFullPathName(), 3);
    coordinator->model.setCell (1, 1, ghost);
    // The suggestion was put into the model directly, so the layout is run by hand to place the
    // regions for what the grid holds now.
    drawer->resized();
    EXPECT_EQ (tipOver (*drawer, g.gridTrashButton()), "Clear all cells (Cmd/Ctrl+Z to undo)");
    EXPECT_EQ (tipOver (*drawer, g.cellDeleteButton (0, 0)), "Remove cell (Cmd/Ctrl+Z to undo)");
    // The same button has a different tip here because cell (1, 1) is in state 3, a suggestion,
    // while (0, 0) holds a loaded clip.
    EXPECT_EQ (tipOver (*drawer, g.cellDeleteButton (1, 1)), "Dismiss suggestion");
    // A suggestion is enough for the row's clear button, whereas the column's clear button needs a
    // loaded clip.
    EXPECT_EQ (tipOver (*drawer, g.rowTrashButton (1)), "Clear row (Cmd/Ctrl+Z to undo)");
    EXPECT_EQ (regionOver (*drawer, g.columnClearButton (1)), nullptr) << "a suggestion alone is not cleared by the column";
    EXPECT_EQ (regionOver (*drawer, g.sceneDragButton()), nullptr);
    // Pressing the cell selects it, and the drag button appears only with a selection.
    press (g.cell (0, 0).getCentre());
    EXPECT_EQ (tipOver (*drawer, g.sceneDragButton()), "Drag selected cells to DAW");

    // A press on a region is the drawer's press.
    auto* mute = regionOver (*drawer, g.rowMuteButton (3));
    ASSERT_NE (mute, nullptr);
    // The point is in the region's own coordinates, so the mute toggles only if the region passes
    // the press on in the drawer's coordinates.
    const auto local = mute->getLocalBounds().getCentre();
    mute->mouseDown (DrawerTest::mouseAt (*mute, local));
    mute->mouseUp (DrawerTest::mouseAt (*mute, local));
    EXPECT_TRUE (coordinator->model.rowMuted[3]);

    // Chord fit shows the pills' tooltips on tall rows.
    EXPECT_EQ (regionOver (*drawer, g.vivarOraPill (1)), nullptr);
    coordinator->toggleVivarOra();
    EXPECT_EQ (tipOver (*drawer, g.vivarOraPill (0)), "Drums bypass Chord Fit - percussion notes are never remapped.");
    // At this point the grid holds a drum clip and a suggestion in row 1, so there is nothing to
    // serve as an anchor.
    EXPECT_EQ (tipOver (*drawer, g.vivarOraPill (1)), "No anchor found - Chord Fit bypassed for this row.");
    coordinator->toggleVivarOra();
}

TEST_F (MidiStackComponentTest, TheCursorShowsWhatAPressOnTheSpotWouldDo)
{
    drawer->setSize (1200, 560);
    const MidiStackGeometry g (1200, 560);
    using Cursor = juce::MouseCursor::StandardCursorType;
    auto cursorAt = [&] (juce::Point<int> p) {
        // The cursor is chosen during the move, so the move must come before it is read.
        drawer->mouseMove (DrawerTest::mouseAt (*drawer, p));
        return drawer->getMouseCursor();
    };

    // The corner is used because the column's play and clear buttons lie over parts of the handle
    // and have cursors of their own.
    EXPECT_EQ (cursorAt (g.columnLetterHandle (1).getTopLeft()), Cursor::DraggingHandCursor);
    EXPECT_EQ (cursorAt (g.columnPlayButton (2).getCentre()), Cursor::NormalCursor);
    EXPECT_EQ (cursorAt (g.columnLetterHandle (2).getTopLeft()), Cursor::DraggingHandCursor);
    EXPECT_EQ (cursorAt (g.columnClearButton (2).getCentre()), Cursor::DraggingHandCursor) << "no clear button on an empty column: the handle";
    EXPECT_EQ (cursorAt (g.gridTrashButton().getCentre()), Cursor::NormalCursor) << "nothing to clear";

    // One clip makes the clear buttons of its column, its row and the whole grid usable, so the
    // same points now give another cursor.
    loadClip (0, 2, "drums");
    EXPECT_EQ (cursorAt (g.columnClearButton (2).getCentre()), Cursor::PointingHandCursor);
    EXPECT_EQ (cursorAt (g.gridTrashButton().getCentre()), Cursor::PointingHandCursor);
    EXPECT_EQ (cursorAt (g.rowTrashButton (0).getCentre()), Cursor::PointingHandCursor);
    EXPECT_EQ (cursorAt (g.sceneDragButton().getCentre()), Cursor::NormalCursor) << "nothing selected";
    // Set directly instead of by a press, so the clip and the pointer stay as they are and only
    // the selection changes.
    drawer->selectedCells = {{0, 2}};
    EXPECT_EQ (cursorAt (g.sceneDragButton().getCentre()), Cursor::DraggingHandCursor);

    drawer->mouseExit (DrawerTest::mouseAt (*drawer, {0, 0}));
    EXPECT_EQ (drawer->getMouseCursor(), Cursor::NormalCursor);
}

namespace
{
/** A window that hosts the drawer beside an empty strip and counts the drags it runs. */
struct DragWindow : juce::Component, juce::DragAndDropContainer
{
    // Called by the container when a drag really begins, so a press that starts none leaves the
    // count unchanged.
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override { ++started; }
    int started = 0;
};

/** A point on a cell's body, clear of its play button, grip, delete and similar buttons. */
juce::Point<int> bodyOf (const MidiStackGeometry& g, int row, int column)
{
    const auto cell = g.cell (row, column);
    // Halfway across and three quarters of the way down, so the point moves with the cell's size.
    return {cell.getCentreX(), cell.getY() + cell.getHeight() * 3 / 4};
}
} // namespace

TEST_F (MidiStackComponentTest, ACellDragReleasedOutsideTheDrawerLeavesLaterDragsFree)
{
    TESSARO_REQUIRE_DISPLAY();
    DragWindow window;
    window.setSize (1000, 600);
    window.addAndMakeVisible (*drawer);
    // The drawer takes the left 700 of the window's 1000 pixels, so a release at x 900 is inside
    // the window but outside the drawer. As it sits at the origin, its geometry can be used as
    // window coordinates.
    drawer->setBounds (0, 0, 700, 600);
    const MidiStackGeometry g (700, 600);
    loadClip (1, 0, "bass");
    loadClip (2, 1, "chords");

    // Declared after the window, so it is destroyed first and can still take the window off the
    // desktop.
    DrawerTest::PeerPointer pointer (window);
    // The framework's drag image lingers a moment after a release; a drag waits for it.
    const auto dragFromTo = [&] (juce::Point<int> from, juce::Point<int> to) {
        pointer.drag (from, to);
        EXPECT_TRUE (pumpUntil ([&] { return ! window.isDragAndDropActive(); }));
    };
    dragFromTo (bodyOf (g, 1, 0), {900, 300}); // released beside the drawer
    EXPECT_EQ (window.started, 1);

    // A drag that ended outside must not leave the drawer believing it is still dragging, or this
    // one would never start.
    dragFromTo (bodyOf (g, 2, 1), {900, 300});
    EXPECT_EQ (window.started, 2) << "the next drag from the drawer starts";

    // A drag released on another cell still moves the cell there.
    dragFromTo (bodyOf (g, 1, 0), bodyOf (g, 1, 3));
    EXPECT_EQ (window.started, 3);
    EXPECT_EQ (cell (1, 3).state, 1);
    EXPECT_EQ (cell (1, 0).state, 0);
    // The fixture owns the drawer, which outlives this local window.
    window.removeChildComponent (drawer.get());
}

TEST_F (MidiStackComponentTest, HoveredCellsDrawEveryButtonTheyAnswerTo)
{
    TESSARO_REQUIRE_DISPLAY();
    DragWindow window;
    window.setSize (1200, 560);
    window.addAndMakeVisible (*drawer);
    drawer->setBounds (window.getLocalBounds());
    const MidiStackGeometry g (1200, 560);
    // An empty rectangle would mean the cell has no room for the button at this size, and the
    // pixel checks below would then look at nothing.
    ASSERT_FALSE (g.cellSimilarButton (1, 0).isEmpty());
    coordinator->model.setCell (1, 0, heldCell ("/srv/none/bass.mid"));
    coordinator->model.setCell (2, 1, heldCell ("/srv/none/idea.mid", 3));
    DrawerTest::PeerPointer pointer (window);

    const auto bg = MidiStackColours::cellBg;
    const auto bass = MidiStackColours::rowAccentColour (1);
    const auto similar = g.cellSimilarButton (1, 0);
    // Paints anew on each call, so the result follows the latest pointer move. One pixel in from
    // the left edge shows the button's fill beside its icon.
    const auto fillOf = [&] (juce::Rectangle<int> button) {
        return PixelHelpers::paint (*drawer).getPixelAt (button.getX() + 1, button.getCentreY());
    };
    // Counts pixels more than 0.3 brighter than the surroundings, which picks up the icon's
    // strokes without fixing its shape or exact colour.
    const auto iconPixels = [&] (juce::Rectangle<int> box, juce::Colour around) {
        const auto image = PixelHelpers::paint (*drawer);
        int count = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() > around.getBrightness() + 0.3f ? 1 : 0;
        return count;
    };

    // The similar button of a loaded cell: a faint square on the hovered cell, stronger under the pointer.
    pointer.move (bodyOf (g, 1, 0));
    // The fill is the row's accent at 0x26, about 15 percent, while only the cell is hovered, and
    // at 0x47, about 28 percent, with the pointer on the button.
    EXPECT_TRUE (PixelHelpers::near (fillOf (similar), over ({bg, bass.withAlpha ((juce::uint8) 0x26)})));
    pointer.move (similar.getCentre());
    EXPECT_TRUE (PixelHelpers::near (fillOf (similar), over ({bg, bass.withAlpha ((juce::uint8) 0x47)})));
    EXPECT_GT (iconPixels (similar.reduced (2), bg), 10) << "its icon";

    // A suggestion shows its next button whether or not the pointer is over it, and under
    // the pointer its dismiss "x" as well.
    const auto next = g.cellNextSuggestionButton (2, 1);
    // The pointer is still on the bass cell here, so this is the suggestion as it looks when not
    // hovered.
    EXPECT_GT (iconPixels (next.reduced (4), bg), 10) << "the next button's mark";
    const auto ghost = g.cell (2, 1);
    pointer.move (ghost.getCentre());
    const auto dismiss = g.cellDeleteButton (2, 1);
    // Taken at the button's left edge, where its outline runs. The wider tolerance of 8 allows for
    // the blending of a thin line.
    const auto outline = PixelHelpers::paint (*drawer).getPixelAt (dismiss.getX(), dismiss.getCentreY());
    EXPECT_TRUE (PixelHelpers::near (outline, over ({bg, juce::Colour (0x73d86a6a)}), 8));
    window.removeChildComponent (drawer.get());
}

TEST_F (MidiStackComponentTest, ASaveOnAFullDiskSaysSoAndKeepsTheFileThatWasThere)
{
    drawer->setSize (900, 400);
    // Removes saved sets, so that Full.json below can only come from this test's first save.
    MidiStackModel::getStacksDirectory().deleteRecursively();
    coordinator->model.setName = "Full";
    loadClip (0, 0, "first");
    drawer->handleSetsMenuResult (1, {}); // Save Set
    ASSERT_EQ (DialogTestHelpers::findChild<TessaroMessageDialog> (*drawer), nullptr);
    const auto setFile = MidiStackModel::getStacksDirectory().getChildFile ("Full.json");
    // The content of a successful save, naming only the first clip, is what each failed save has
    // to leave untouched.
    const auto before = setFile.loadFileAsString();
    ASSERT_TRUE (before.contains ("first.mid"));

    struct Case
    {
        const char* what;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"Save Set in the sets menu", [&] { drawer->handleSetsMenuResult (1, {}); }},
        {"the save shortcut", [&] { drawer->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new edit makes the set dirty again and gives the save something that the file on disk
        // does not hold.
        loadClip (1, 0, "second");
        ASSERT_TRUE (coordinator->model.dirty);
        {
            // The limit ends with this block, before the dialog is looked at and the file is read
            // back.
            TestHelpers::FileSizeLimit limit (64);
            c.save();
        }

        auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (*drawer);
        ASSERT_NE (dialog, nullptr) << "the failure is said";
        // The edits are not on disk, so the set still counts as unsaved.
        EXPECT_TRUE (coordinator->model.dirty);
        EXPECT_EQ (setFile.loadFileAsString(), before);
        // Closes this case's dialog; if it stayed open, the next case would find it and pass
        // without a failure message of its own.
        DialogTestHelpers::click (DialogTestHelpers::findButton (*dialog, "OK"));
        TestHelpers::settle (50);
    }
}

// A full row is asked about first: the question says what its variations replace (three
// of its stack cells), and the files its clips were loaded from stay as they were.
TEST_F (MidiStackComponentTest, AFullRowsQuestionSaysItsCellsAreReplacedAndNoFile)
{
    drawer->setSize (1200, 560);
    const auto variantFolder = file ("tessaro_variations");
    drawer->rowVariations().generateRow = [&] (const MidiStackVariationService::RowTask& task, auto, auto onCell) {
        for (const auto& entry : task.plan)
        {
            // The results are named v1.mid to v3.mid, without "clip" in the name, which the wait
            // below uses to tell a variation from a loaded clip.
            MidiStackVariationService::CellResult result;
            result.column = entry.targetColumn;
            result.outputFile = clipEndingAt (variantFolder.getChildFile ("v" + juce::String (entry.targetColumn) + ".mid"), 960.0);
            result.success = true;
            onCell (result);
        }
    };

    std::map<juce::String, juce::MemoryBlock> sources;
    for (int c = 0; c < 4; ++c)
    {
        const auto path = loadClip (0, c, "clip" + juce::String (c));
        // The bytes are taken before anything is generated, keyed by path, as the reference for
        // the comparison at the end.
        juce::File (path).loadFileAsData (sources[path]);
    }

    drawer->runVariationsForRow (0);
    auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (*drawer);
    ASSERT_NE (dialog, nullptr);
    juce::StringArray texts;
    for (auto* child : dialog->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
    // The whole sentence has to match, as the count of three and the promise about files are what
    // the user decides on.
    EXPECT_TRUE (texts.contains ("Generate variations for all cells in this row?\nThree of its stack cells will be replaced by variations of the fourth; no file on disk is changed."))
        << texts.joinIntoString (" | ");

    DialogTestHelpers::click (DialogTestHelpers::findButton (*dialog, "Generate"));
    // Columns arrive one by one, so the wait ends only when none of 1 to 3 shows its original
    // clip.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        for (int c = 1; c < 4; ++c)
            if (cell (0, c).filePath.contains ("clip"))
                return false;
        return true;
    }));
    // Column 0 is the fourth cell from the question, the one the variations are made from, and it
    // keeps a clip.
    EXPECT_FALSE (cell (0, 0).filePath.isEmpty());
    for (const auto& [path, bytes] : sources)
    {
        juce::MemoryBlock now;
        // A failed read counts as an error of its own, so a deleted source is reported as well as
        // a changed one.
        EXPECT_TRUE (juce::File (path).loadFileAsData (now)) << path;
        EXPECT_EQ (now, bytes) << path;
    }
}
