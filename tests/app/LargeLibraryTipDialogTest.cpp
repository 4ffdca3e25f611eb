/*
 * Checks the size limit that calls for the tip, the dialog's fixed layout and its closing through
 * an owner, and then the launcher whose windows delete themselves once hidden. The dialog half
 * pumps no messages, since the close runs straight through the button's handler. The launcher half
 * needs a display, and pumps messages because the deletion arrives as a posted call.
 */
#include <gtest/gtest.h>

#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "app/LargeLibraryTipDialog.h"
#include "ui/ModelessDialogLauncher.h"

TEST (LargeLibraryTipDialog, ThresholdIsMoreThanAMillion)
{
    EXPECT_FALSE (LargeLibraryTipDialog::isLargeLibrary (1000000));
    EXPECT_TRUE (LargeLibraryTipDialog::isLargeLibrary (1000001));
}

TEST (LargeLibraryTipDialog, LaysOutAndClosesThroughItsOwner)
{
    juce::Component main;
    main.setSize (1000, 800);

    std::unique_ptr<LargeLibraryTipDialog> owned = std::make_unique<LargeLibraryTipDialog>();
    EXPECT_EQ (owned->getWidth(), 420);
    EXPECT_EQ (owned->getHeight(), 220);
    EXPECT_EQ (owned->getOkButton().getBounds(), juce::Rectangle<int> (160, 177, 100, 30));

    bool removedBeforeClose = false;
    // The parent is asked before the reset, as there is no dialog to ask afterwards. The flag
    // lives outside the handler, so it outlasts both.
    owned->closeAction = [&] {
        removedBeforeClose = owned->getParentComponent() == nullptr;
        owned.reset(); // the owner releases the dialog and its handler with it
    };
    main.addAndMakeVisible (*owned);

    owned->getOkButton().onClick();
    EXPECT_TRUE (removedBeforeClose);
    EXPECT_EQ (owned, nullptr);
    EXPECT_EQ (main.getNumChildComponents(), 0);
}

TEST (ModelessDialogLauncher, DeletesTheWindowOnceHidden)
{
    TESSARO_REQUIRE_DISPLAY();

    auto open = [] {
        juce::DialogWindow::LaunchOptions options;
        auto* content = new juce::Component();
        content->setSize (200, 100);
        options.content.setOwned (content);
        options.dialogTitle = "Tool";
        return launchModelessDialog (options);
    };

    // A SafePointer turns null when its component is deleted, so a deletion can be seen without
    // touching a dangling pointer.
    juce::Component::SafePointer<juce::DialogWindow> first (open());
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isVisible());
    EXPECT_FALSE (first->isCurrentlyModal());

    first->setVisible (false);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return first == nullptr; }));

    // Hidden and shown again before the posted call: still deleted.
    juce::Component::SafePointer<juce::DialogWindow> second (open());
    ASSERT_NE (second, nullptr);
    second->setVisible (false);
    second->setVisible (true);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return second == nullptr; }));

    // Deleted by other means first: the posted call finds nothing to delete.
    juce::Component::SafePointer<juce::DialogWindow> third (open());
    third->setVisible (false);
    delete third.getComponent();
    // The condition never holds, so the pump runs to its limit and gives the posted call time to
    // arrive. Getting past this line is the whole check.
    TestHelpers::pumpUntil ([] { return false; }, 100);
    SUCCEED();
}
