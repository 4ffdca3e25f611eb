/*
 * Drives the main window through its right panel's request callbacks and checks which modal
 * windows appear on the desktop. Each test builds a song library, creates the window, lets it
 * settle and selects the first row, whose path is what the callbacks receive. The outcome is read
 * from JUCE's global list of top-level windows and from the status bar's text.
 */
#include "MainComponentFixture.h"

#include "library/drives/AwayPlaces.h"
#include "splitter/view/MultitrackSplitterModal.h"
#include "variations/view/VariationsModal.h"

namespace
{
class MainComponentVariationsTest : public MainComponentFixture
{
};

// Finds the first open dialog whose content is a Modal, or null when there is none. A dialog
// without content is skipped, since dynamic_cast of null gives null. The caller doesn't own the
// result, which dangles once its window closes.
template <typename Modal>
Modal* shownWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (auto* modal = dynamic_cast<Modal*> (window->getContentComponent()))
                return modal;
    return nullptr;
}

VariationsModal* shownVariationsWindow()
{
    return shownWindow<VariationsModal>();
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

// A row whose file is away, or whose place holds another drive, opens no window that
// would read it: each says so in playback's words.
TEST_F (MainComponentVariationsTest, ARowWhoseFileMayNotBeReadOpensNoWindow)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    const auto selected = selectFirstRow (*content);
    ASSERT_TRUE (selected.isNotEmpty());
    const juce::File file (selected);
    auto& bar = *content->statusBar;

    // Order matters: the second case deletes the file for good, while the first needs it still on
    // disk so that only the drive's state can cause the refusal.
    const struct
    {
        const char* name;
        bool anotherDrive; // else the file is gone
        juce::String says;
    } cases[] = {
        {"another drive at its place", true, "\"" + file.getFileName() + "\" is offline, another drive is mounted at its place: nothing was opened"},
        {"gone from the disk", false, "\"" + file.getFileName() + "\" is no longer on the disk: nothing was opened"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OfflineFolderLook::Result look;
        if (c.anotherDrive)
            look.folders[file.getParentDirectory().getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
        else
            ASSERT_TRUE (file.deleteFile());
        // Asked at once: the tree's next look would give the place back.
        AwayPlaces::keep (look);
        const std::vector<std::pair<const char*, std::function<void()>>> openers = {
            {"Generate Variations", [&] { content->rightPanel->onGenerateVariationsRequested (selected); }},
            {"Split MIDI", [&] { content->rightPanel->onSplitMidiRequested (selected); }},
        };
        for (const auto& [window, open] : openers)
        {
            SCOPED_TRACE (window);
            // Cleared before each opener, otherwise the message left by Generate Variations would
            // let Split MIDI pass without reporting anything.
            bar.activityText = {};
            open();
            EXPECT_EQ (shownVariationsWindow(), nullptr);
            EXPECT_EQ (shownWindow<MultitrackSplitterModal>(), nullptr);
            EXPECT_EQ (bar.activityText, c.says);
        }
        // The kept look outlives this iteration, so an empty one replaces it before the next case
        // and before teardown.
        AwayPlaces::keep ({});
    }
    content.reset();
    settle();
}
