/*
 * Puts the drawer in learn mode and checks that a press on one of its controls picks that control
 * as the target of the next controller note instead of working it. Presses go to the drawer at
 * rectangles from its own geometry, the adapter's learn state tells which target was taken, and a
 * note sent in through the fixture completes the binding. With learn mode off, the same note has
 * to work the control on the coordinator. Learn mode also takes 22 pixels of grid height for its
 * banner, so rectangles must be asked for again after the mode or the size changes.
 */
#include "controller/ControllerTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "stack/view/DrawerTestSupport.h"
#include "stack/view/MidiStackColours.h"
#include "stack/view/MidiStackComponent.h"
#include "ui/DialogTestHelpers.h"
#include "ui/PixelHelpers.h"

using namespace ControllerTest;

/** The drawer over a controller input with an empty mapping table, learn mode on. */
class MidiStackComponentLearnTest : public ::testing::Test, protected Adapter
{
protected:
    void SetUp() override
    {
        // The drawer needs a size before learn mode is used, because the tests take their press
        // points from its geometry.
        drawer = std::make_unique<MidiStackComponent> (*coordinator);
        drawer->setSize (1200, 560);
        adapter->setLearnModeEnabled (true);
    }

    void TearDown() override { drawer.reset(); }

    /** The drawer's rectangles now: learn mode gives the banner its strip. */
    MidiStackGeometry geo() const { return drawer->geometry(); }

    void press (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        DrawerTest::press (*drawer, p, mods);
    }

    void loadClip (int row, int column)
    {
        // The name carries row and column, so clips loaded into different cells of one test are
        // different files.
        const auto name = "r" + juce::String (row) + "c" + juce::String (column) + ".mid";
        coordinator->loadFileIntoCell (row, column, StackTest::clipEndingAt (file (name), 1800.0).getFullPathName(), -1);
    }

    juce::TextButton* fillButton() const
    {
        // The columns' Fill buttons share this text, and the search returns the one of column 0,
        // which is why the fill case expects column 0 as its target.
        return DialogTestHelpers::findButton (*drawer, juce::String (juce::CharPointer_UTF8 ("+ Fill  \xe2\x86\x93")));
    }

    Mapping learnTarget() const
    {
        const auto s = adapter->getLearnState();
        // With no learn running, the result is a cell at -9, -9, which equals no target used here,
        // so a comparison with a real target fails instead of matching old row and column values.
        return s.learning ? Mapping{s.action, s.row, s.col} : Mapping{Action::Cell, -9, -9};
    }

    std::unique_ptr<MidiStackComponent> drawer;
};

TEST_F (MidiStackComponentLearnTest, ALearnClickBindsTheControlAndTheControllerThenWorksIt)
{
    // A target uses -1 for the coordinate it does not have: row mute 2 is {RowMute, 2, -1} and
    // column 3 is {Column, -1, 3}.
    const struct
    {
        const char* name;
        std::function<void()> learnClick;
        Mapping target;
        std::function<void()> before; // what the control needs to show its work
        std::function<bool()> done;
    } cases[] = {
        {"mute", [this] { press (geo().rowMuteButton (2).getCentre()); }, {Action::RowMute, 2, -1}, [] {}, [this] { return coordinator->model.rowMuted[2]; }},
        {"solo", [this] { press (geo().rowSoloButton (1).getCentre()); }, {Action::RowSolo, 1, -1}, [] {}, [this] { return coordinator->model.rowSoloed[1]; }},
        {"cell", [this] { press (geo().cell (1, 2).getCentre()); }, {Action::Cell, 1, 2}, [this] { loadClip (1, 2); }, [this] { return coordinator->playing; }},
        {"column letter", [this] { press (geo().columnLetterHandle (3).getCentre()); }, {Action::Column, -1, 3}, [this] { loadClip (0, 3); }, [this] { return coordinator->playing && coordinator->activeColumn == 3; }},
        {"fill button", [this] { DialogTestHelpers::click (fillButton()); }, {Action::ColFill, -1, 0}, [this] {
             for (int r = 0; r < 4; ++r)
                 loadClip (r, 0); }, [this] { return coordinator->model.grid[3][0].isEmpty(); }}, // fill on a full column clears it
    };

    int note = 60;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears what the previous case left, both playback and grid, so that its result cannot
        // satisfy this case's check. Learn mode was switched off at the end of that case and has
        // to come back on.
        coordinator->stopPlaybackImmediate();
        coordinator->newSet();
        adapter->setLearnModeEnabled (true);

        c.learnClick();
        EXPECT_EQ (learnTarget(), c.target);
        // Runs before the check below because the fill case needs it: on an empty grid its done()
        // is already true, and only the four loaded clips make it false.
        c.before();
        EXPECT_FALSE (c.done()) << "a learn click does not work the control";

        // The first hit binds the note to the waiting target and ends the learn, while learn mode
        // itself stays on.
        hit (note);
        settle();
        EXPECT_FALSE (adapter->getLearnState().learning);
        EXPECT_TRUE (adapter->getBadgeForTarget (c.target.action, c.target.row, c.target.column).isNotEmpty());

        adapter->setLearnModeEnabled (false);
        // Moves the fixture's time on, so the second hit of this note does not carry the same time
        // as the one that bound it.
        now += 1000;
        hit (note);
        EXPECT_TRUE (pumpUntil ([&] { return c.done(); }));
        // A fresh note for each case, 60 for mute up to 64 for the fill button, keeps an earlier
        // binding from answering.
        ++note;
    }
    coordinator->stopPlaybackImmediate();
}

TEST_F (MidiStackComponentLearnTest, PressesMoveOrCancelTheLearnAndOtherSpotsWorkAsUsual)
{
    press (geo().cell (1, 2).getCentre());
    EXPECT_EQ (learnTarget(), (Mapping{Action::Cell, 1, 2}));
    EXPECT_TRUE (drawer->selectedCells.empty()) << "the press went to learning only";

    press (geo().cell (1, 2).getCentre());
    EXPECT_FALSE (adapter->getLearnState().learning) << "the same cell again cancels";
    EXPECT_TRUE (adapter->getLearnState().learnModeEnabled);

    press (geo().cell (1, 2).getCentre());
    // This press arrives while cell (1, 2) is still waiting, so it shows that a learn moves
    // straight to the new control without being cancelled first.
    press (geo().columnPlayButton (1).getCentre());
    EXPECT_EQ (learnTarget(), (Mapping{Action::Column, -1, 1})) << "a new target replaces the learn";
    press (geo().columnLetterHandle (1).getCentre());
    EXPECT_FALSE (adapter->getLearnState().learning) << "the handle is the same control as the play button";

    // The grid clear button is no learn target: it clears as it does outside learn mode.
    loadClip (0, 0);
    press (geo().gridTrashButton().getCentre());
    EXPECT_TRUE (coordinator->model.grid[0][0].isEmpty());
    EXPECT_FALSE (adapter->getLearnState().learning);

    // A full column's Fill button has nothing to fill, yet in learn mode it can still be taught.
    for (int r = 0; r < 4; ++r)
        loadClip (r, 3);
    juce::Button* fill = nullptr;
    // Found by its rectangle, since the text alone would give column 0's button.
    for (auto* child : drawer->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getBounds() == geo().fillButton (3))
            fill = button;
    ASSERT_NE (fill, nullptr);
    EXPECT_TRUE (fill->isEnabled());
    adapter->setLearnModeEnabled (false);
    EXPECT_FALSE (fill->isEnabled());
}

TEST_F (MidiStackComponentLearnTest, EscapeCancelsTheLearnThenLeavesLearnModeAndThePillLeavesAtOnce)
{
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    // A selection is set up beforehand to show which Escape press reaches it: the first ends the
    // learn, the second leaves learn mode, and only the third clears the selection.
    drawer->selectedCells = {{0, 0}};

    press (geo().stopButton().getCentre());
    EXPECT_EQ (learnTarget(), (Mapping{Action::Stop, -1, -1}));
    EXPECT_TRUE (drawer->keyPressed (escape));
    EXPECT_FALSE (adapter->getLearnState().learning);
    EXPECT_TRUE (adapter->getLearnState().learnModeEnabled);
    EXPECT_TRUE (drawer->keyPressed (escape));
    EXPECT_FALSE (adapter->getLearnState().learnModeEnabled);
    EXPECT_EQ (drawer->selectedCells.size(), 1u) << "learn mode took both presses";
    EXPECT_TRUE (drawer->keyPressed (escape));
    EXPECT_TRUE (drawer->selectedCells.empty()) << "outside learn mode Escape clears the selection";

    adapter->setLearnModeEnabled (true);
    press (geo().rowSoloButton (3).getCentre());
    // Set by hand because no mouse move comes before the press. Leaving through the pill must
    // reset it, as the pill is then gone from under the pointer.
    drawer->exitLearnHovered = true;
    press (geo().exitLearnPill().getCentre());
    EXPECT_FALSE (adapter->getLearnState().learnModeEnabled);
    EXPECT_FALSE (adapter->getLearnState().learning);
    EXPECT_FALSE (drawer->exitLearnHovered);
    EXPECT_EQ (geo().gridHeight, MidiStackGeometry (1200, 560).gridHeight) << "the banner's strip goes back to the grid";
}

TEST_F (MidiStackComponentLearnTest, TheLearnMenuRemapsOrRemovesAndSavesTheRemoval)
{
    press (geo().rowSoloButton (0).getCentre());
    hit (50);
    settle();
    ASSERT_TRUE (adapter->getBadgeForTarget (Action::RowSolo, 0, -1).isNotEmpty());

    // Result 1 starts a new learn for the same control. It is cancelled afterwards, so the removal
    // below begins with no learn waiting.
    drawer->handleLearnMenuResult (1, Action::RowSolo, 0, -1);
    EXPECT_EQ (learnTarget(), (Mapping{Action::RowSolo, 0, -1}));
    adapter->cancelLearning();

    LibraryTest::LogCapture log;
    // Binding the note may already have written the file, so it is deleted first; its existence
    // afterwards can then only come from the removal.
    MidiInputAdapter::getMappingsFile().deleteFile();
    drawer->handleLearnMenuResult (2, Action::RowSolo, 0, -1);
    EXPECT_TRUE (adapter->getBadgeForTarget (Action::RowSolo, 0, -1).isEmpty());
    EXPECT_TRUE (MidiInputAdapter::getMappingsFile().existsAsFile()) << "the removal is written at once";
    EXPECT_TRUE (log.get().joinIntoString ("\n").contains ("MidiStack: Learn mapping removed for Drums Solo"));

    drawer->handleLearnMenuResult (3, Action::Cell, 0, 0); // the disabled "Currently:" line
    EXPECT_FALSE (adapter->getLearnState().learning);
}

TEST_F (MidiStackComponentLearnTest, OverlaysBannerAndExitPillAreDrawnOverTheGrid)
{
    for (const auto size : {juce::Point<int> (900, 400), juce::Point<int> (1200, 560)})
    {
        SCOPED_TRACE (size.toString());
        drawer->setSize (size.x, size.y);
        const auto g = geo();
        // The plain geometry knows nothing of the banner, so the drawer's grid must be exactly the
        // banner's 22 pixels shorter.
        EXPECT_EQ (g.gridHeight, MidiStackGeometry (size.x, size.y).gridHeight - 22);
        EXPECT_LE (g.cell (3, 3).getBottom(), size.y - 22) << "the cells end above the banner";

        press (g.cell (1, 2).getCentre());
        const auto image = PixelHelpers::paint (*drawer);
        auto at = [&] (int x, int y) { return image.getPixelAt (x, y); };

        // The banner's strip, left of its text and right of "Esc to exit".
        const auto banner = MidiStackColours::background.overlaidWith (juce::Colour (0xcc0e0e0e));
        // The strip covers the lowest 22 pixels, so 11 up from the bottom is its middle.
        EXPECT_TRUE (PixelHelpers::near (at (3, size.y - 11), banner.getARGB()));
        EXPECT_TRUE (PixelHelpers::near (at (size.x - 4, size.y - 11), banner.getARGB()));

        // The pill's face, left of its cross.
        const auto face = juce::Colour (0xff252525).overlaidWith (juce::Colour (0xffff8c00).withAlpha (0.92f));
        EXPECT_TRUE (PixelHelpers::near (at (13, g.exitLearnPill().getCentreY()), face.getARGB()));

        // The cell being learned glows orange inside its brackets; an unbound one does not.
        const auto learning = g.cell (1, 2);
        // Alpha 0x38 is 56 of 255, about 22 percent orange over the background. The sample point,
        // 14 pixels in and 8 up from the corner, lies inside the brackets.
        const auto glow = MidiStackColours::background.overlaidWith (juce::Colour (0x38ff8c00));
        EXPECT_TRUE (PixelHelpers::near (at (learning.getX() + 14, learning.getBottom() - 8), glow.getARGB()));
        const auto idle = g.cell (2, 2);
        EXPECT_TRUE (PixelHelpers::near (at (idle.getX() + 14, idle.getBottom() - 8), MidiStackColours::background.getARGB()));

        // The next size presses the same cell again, and a second press on a waiting cell would
        // cancel its learn instead of starting one.
        adapter->cancelLearning();
    }
}
