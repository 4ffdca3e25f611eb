#include "MainComponentFixture.h"

#include "variations/view/VariationsModal.h"

namespace
{
class MainComponentVariationsTest : public MainComponentFixture
{
};

VariationsModal* shownVariationsWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (auto* modal = dynamic_cast<VariationsModal*> (window->getContentComponent()))
                return modal;
    return nullptr;
}
} // namespace

TEST_F (MainComponentVariationsTest, TheGenerateButtonOpensTheWindowAndQuittingClosesIt)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    const auto selected = selectFirstRow (*content);
    ASSERT_TRUE (selected.isNotEmpty());

    content->rightPanel->onGenerateVariationsRequested (selected);
    auto* modal = shownVariationsWindow();
    ASSERT_NE (modal, nullptr) << "the right panel's button opens the window";
    EXPECT_EQ (modal->getSourcePath(), selected);

    content.reset(); // the window's services go with the main window: so does the window
    EXPECT_EQ (shownVariationsWindow(), nullptr);
    settle();
}
