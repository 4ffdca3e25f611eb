#include "MainComponentFixture.h"
#include "controller/MidiInputAdapter.h"
#include "controller/view/LearnPillsOverlay.h"
#include "panels/CenterPanel.h"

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

    content.centerPanel->onMidiControlsClicked();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_FALSE (content.isMidiControlsOpen());
    EXPECT_TRUE (pills.isVisible());
    EXPECT_EQ (pills.getWidth(), content.resultsTable->getWidth());

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    adapter->startLearning (Action::NextFile, -1, -1);
    EXPECT_TRUE (content.shortcuts.handleComponentKey (escape));
    EXPECT_FALSE (adapter->getLearnState().learning) << "a waiting learn goes first";
    EXPECT_TRUE (adapter->getLearnState().learnModeEnabled);

    EXPECT_TRUE (content.shortcuts.handleComponentKey (escape));
    EXPECT_FALSE (adapter->getLearnState().learnModeEnabled);
    EXPECT_FALSE (pills.isVisible());
}
