/*
 * Checks how the learn pills follow the adapter's learn mode, the assignments call-out and the
 * stack drawer. The pills show while learn mode is on and the call-out is closed, and their place
 * depends on whether the drawer is open. Opening, closing and sliding take time, so the tests pump
 * messages before they look.
 */
#include "MainComponentFixture.h"
#include "controller/MidiInputAdapter.h"
#include "controller/view/LearnPillsOverlay.h"
#include "panels/CenterPanel.h"
#include "panels/RightPanel.h"
#include "stack/MidiStackGeometry.h"
#include "app/MidiStackDrawerHost.h"

using Action = MidiInputAdapter::ActionType;

class MainComponentControllerTest : public MainComponentFixture
{
};

TEST_F (MainComponentControllerTest, TheMidiButtonOpensTheAssignmentsAndEscapeLeavesLearnMode)
{
    makeLibrary();
    MainComponent content;
    auto* adapter = content.getMidiInputAdapter();
    ASSERT_NE (adapter, nullptr);
    ASSERT_NE (content.learnPillsOverlay, nullptr);
    auto& pills = *content.learnPillsOverlay;
    EXPECT_FALSE (pills.isVisible());

    content.centerPanel->onMidiControlsClicked();
    EXPECT_TRUE (content.isMidiControlsOpen());
    adapter->setLearnModeEnabled (true);
    EXPECT_FALSE (pills.isVisible()) << "the assignments call-out hides the pills";

    // The same button closes the call-out. Its modal state ends later through the message loop, so
    // the checks wait until no modal component is left.
    content.centerPanel->onMidiControlsClicked();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_FALSE (content.isMidiControlsOpen());
    EXPECT_TRUE (pills.isVisible());
    EXPECT_EQ (pills.getWidth(), content.resultsTable->getWidth());

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    adapter->startLearning (Action::NextFile, -1, -1);
    // Escape undoes one layer at a time: the first press drops the waiting learn and keeps the
    // mode, the second leaves the mode and hides the pills.
    EXPECT_TRUE (content.shortcuts.handleComponentKey (escape));
    EXPECT_FALSE (adapter->getLearnState().learning) << "a waiting learn goes first";
    EXPECT_TRUE (adapter->getLearnState().learnModeEnabled);

    EXPECT_TRUE (content.shortcuts.handleComponentKey (escape));
    EXPECT_FALSE (adapter->getLearnState().learnModeEnabled);
    EXPECT_FALSE (pills.isVisible());
}

// With the drawer open, the pills sit level with its first row; closed, mid-table.
TEST_F (MainComponentControllerTest, LearnPillsSitLevelWithTheDrawersFirstRow)
{
    makeLibrary();
    MainComponent content;
    content.setSize (1600, 1000);
    ASSERT_NE (content.learnPillsOverlay, nullptr);
    ASSERT_NE (content.midiStackDrawer, nullptr);
    auto& pills = *content.learnPillsOverlay;
    auto& drawer = content.midiStackDrawer->component();

    content.resized();
    // Pills, table and drawer have different parents or origins, so positions are converted to the
    // content's coordinates before they are compared.
    const auto table = content.getLocalArea (content.resultsTable.get(), content.resultsTable->getLocalBounds());
    EXPECT_EQ (pills.getBounds().getCentreY(), table.getCentreY());

    content.rightPanel->toggleMidiStack();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return drawer.isVisible() && drawer.getHeight() > 200; }));
    TestHelpers::pumpUntil ([] { return false; }, 500); // let the slide finish
    content.resized();

    // The geometry is built from the drawer's size, so it must wait for the slide to end; built
    // earlier, it would give the cell of a half-open drawer.
    const MidiStackGeometry geometry (drawer.getWidth(), drawer.getHeight());
    EXPECT_EQ (pills.getBottom(), content.getLocalPoint (&drawer, geometry.cell (0, 0).getBottomLeft()).y);
    EXPECT_EQ (pills.getX(), table.getX());
}
