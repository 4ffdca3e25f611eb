#include "MainComponentFixture.h"

#include "chordfit/view/KeyShiftSelectorPanel.h"
#include "chordfit/view/VivarOraModal.h"
#include "stack/MidiStackCoordinator.h"

namespace
{
class MainComponentChordFitTest : public MainComponentFixture
{
};

template <typename Kind>
Kind* findShown (juce::Component& root)
{
    if (auto* found = dynamic_cast<Kind*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findShown<Kind> (*child))
            return found;
    return nullptr;
}

template <typename Kind>
Kind* findInWindows()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* found = findShown<Kind> (*juce::TopLevelWindow::getTopLevelWindow (i)))
            return found;
    return nullptr;
}

juce::MouseEvent clickAt (juce::Component& c, juce::Point<int> at)
{
    const auto p = at.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST_F (MainComponentChordFitTest, TheKeyShiftButtonsSelectorReachesStoreEngineTableRightPanelAndStack)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (selectFirstRow (*content).isNotEmpty());

    content->rightPanel->onKeyShiftRequested();
    auto* selector = findShown<KeyShiftSelectorPanel> (*content);
    ASSERT_NE (selector, nullptr) << "the right panel's button opens the selector";
    selector->mouseDown (clickAt (*selector, selector->keyBounds (2).getCentre())); // "E"

    const auto& stored = content->configurationManager->getConfiguration();
    EXPECT_TRUE (stored.keyShiftEnabled);
    EXPECT_EQ (stored.keyShiftRootNote, 4);
    EXPECT_EQ (stored.keyShiftAlgorithm, "quantize");
    EXPECT_TRUE (content->playbackEngine->getTransformSettings().keyShiftEnabled);
    EXPECT_EQ (content->playbackEngine->getTransformSettings().targetRoot, 4);
    EXPECT_TRUE (content->resultsTable->getDragCopySettings().keyShiftEnabled);
    EXPECT_EQ (content->resultsTable->getDragCopySettings().keyShiftRootNote, 4);
    EXPECT_TRUE (content->rightPanel->getKeyShiftButton().text.contains ("E")) << content->rightPanel->getKeyShiftButton().text;
    ASSERT_NE (content->midiStackCoordinator, nullptr);
    EXPECT_TRUE (content->midiStackCoordinator->globalKeyShift.enabled);
    EXPECT_EQ (content->midiStackCoordinator->globalKeyShift.targetRoot, 4);

    content.reset();
    settle();
}

TEST_F (MainComponentChordFitTest, TheChordFitButtonOpensTheWindowOnTheSelectedFileAndItsCardsReachTheRightPanel)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    const auto selected = selectFirstRow (*content);
    ASSERT_TRUE (selected.isNotEmpty());

    content->rightPanel->onVivarOraRequested();
    auto* modal = findInWindows<VivarOraModal>();
    ASSERT_NE (modal, nullptr) << "the right panel's button opens the window";
    EXPECT_TRUE (modal->getPreviewInfoText().startsWith ("Original Key: "));

    modal->loadReferenceFile (selected);
    modal->selectCard (2);
    EXPECT_EQ (content->rightPanel->getVivarOraButton().text, "Chord Fit\nON");
    EXPECT_EQ (content->configurationManager->getConfiguration().vivarOraMappingMode, "scale");
    EXPECT_TRUE (content->playbackEngine->getTransformSettings().chordFitEnabled);

    modal->selectCard (0);
    EXPECT_EQ (content->rightPanel->getVivarOraButton().text, "Chord Fit\nOFF");

    content.reset();
    settle();
}
