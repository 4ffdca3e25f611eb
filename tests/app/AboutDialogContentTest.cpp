/*
 * Checks the About panel's update states, the links it opens and how it closes. ManualLauncher
 * replaces the update check and holds the panel's callback until a test calls answer(), so the
 * panel can be inspected while a check is still pending. OpenerFixture records what the panel
 * opens and points the update addresses at an example server. Both must outlive the panel under
 * test, which is why the tests declare them before it.
 */
#include <gtest/gtest.h>

#include "ui/PixelHelpers.h"
#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "app/AboutDialogContent.h"
#include "platform/SystemOpener.h"

namespace
{
/** A launcher that keeps the panel's callback so the test decides when the result comes. */
struct ManualLauncher
{
    AboutDialogContent::UpdateLauncher get()
    {
        // The lambda captures this, so the launcher must stay where it is for as long as a panel
        // can start a check.
        return [this] (AboutDialogContent::ResultCallback cb) {
            ++launches;
            pending = std::move (cb);
        };
    }

    void answer (bool available, juce::String version, juce::String error)
    {
        UpdateChecker::Result r{available, std::move (version), std::move (error)};
        // The callback is moved out before it runs, so a check started from inside it could store
        // the next one in pending without replacing the function being executed. A check must have
        // been launched before each answer.
        auto cb = std::move (pending);
        cb (r);
    }

    AboutDialogContent::ResultCallback pending;
    int launches = 0;
};

struct OpenerFixture
{
    OpenerFixture()
    {
        SystemOpener::setInstanceForTesting (&opener);
        UpdateChecker::setBaseUrl ("https://updates.example.org");
    }
    ~OpenerFixture()
    {
        // This body runs before the opener member is destroyed, so the process-wide pointer is
        // withdrawn while it is still valid.
        SystemOpener::setInstanceForTesting (nullptr);
        UpdateChecker::setBaseUrl (UpdateChecker::kDefaultBaseUrl);
    }
    RecordingSystemOpener opener;
};
} // namespace

TEST (AboutDialogContent, StartsIdleWithAGreyStatusBox)
{
    AboutDialogContent panel ("1.7.0", nullptr);
    EXPECT_EQ (panel.getWidth(), 480);
    EXPECT_EQ (panel.getHeight(), 450);
    EXPECT_TRUE (panel.getUpdateButton().isVisible());
    EXPECT_FALSE (panel.getChangelogButton().isVisible());
    EXPECT_EQ (panel.getStatusText(), juce::String());
    // The width of 432 is the panel's 480 less 24 on each side. The pixels read below follow from
    // this box: y 216 is its top edge, where the outline lies, and y 220 is four pixels further
    // in, on the fill.
    EXPECT_EQ (panel.getStatusBox(), juce::Rectangle<int> (24, 216, 432, 42));

    const auto image = PixelHelpers::paint (panel);
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (5, 5), 0xff2a2a2a));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (200, 216), 0xff3a3a3a, 30)); // outline
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (200, 220), 0xff252525));

    // No launcher: the button is inert.
    panel.startUpdateCheck();
    EXPECT_EQ (panel.getStatusText(), juce::String());
    EXPECT_TRUE (panel.getUpdateButton().isEnabled());
}

TEST (AboutDialogContent, ShowsEachResult)
{
    OpenerFixture openers;
    ManualLauncher launcher;
    AboutDialogContent panel ("1.7.0", launcher.get());

    panel.getUpdateButton().onClick();
    EXPECT_EQ (panel.getStatusText(), "Checking for updates...");
    EXPECT_FALSE (panel.getUpdateButton().isEnabled());

    launcher.answer (false, {}, {});
    EXPECT_EQ (panel.getStatusText(), "You are up to date");
    EXPECT_TRUE (panel.getUpdateButton().isEnabled());
    EXPECT_EQ (panel.getUpdateButton().getButtonText(), "Check for Updates");

    panel.getUpdateButton().onClick();
    EXPECT_EQ (panel.getStatusText(), "Checking for updates...");
    launcher.answer (true, "1.9.0", "Could not connect to update server"); // the error wins
    EXPECT_EQ (panel.getStatusText(), "Could not connect to update server");
    EXPECT_EQ (panel.getUpdateButton().getButtonText(), "Retry");
    EXPECT_TRUE (PixelHelpers::near (PixelHelpers::paint (panel).getPixelAt (200, 216), 0xffe06060, 30));

    panel.getUpdateButton().onClick();
    launcher.answer (true, "1.9.0", {});
    EXPECT_EQ (panel.getStatusText(), "Version 1.9.0 available!");
    EXPECT_EQ (panel.getUpdateButton().getButtonText(), "Download");
    EXPECT_TRUE (panel.getChangelogButton().isVisible());
    // One launch each for the up-to-date, failed and available results, so the click on Retry did
    // start a new check.
    EXPECT_EQ (launcher.launches, 3);

    // Now the button downloads and starts no further check.
    panel.getUpdateButton().onClick();
    panel.getChangelogButton().onClick();
    EXPECT_EQ (launcher.launches, 3);
    EXPECT_EQ (openers.opener.opened, juce::StringArray ({"url:https://updates.example.org/downloads/Tessaro.dmg",
                                                          "url:https://updates.example.org/downloads/changelog.txt"}));
}

TEST (AboutDialogContent, ALateResultAfterClosingChangesNothing)
{
    ManualLauncher launcher;
    auto panel = std::make_unique<AboutDialogContent> ("1.7.0", launcher.get());
    panel->startUpdateCheck();
    panel.reset();
    // The launcher still holds the callback of a panel that no longer exists. Nothing is left to
    // inspect, so the test passes by getting through this call without a crash.
    launcher.answer (true, "2.0", {});
    SUCCEED();
}

TEST (AboutDialogContent, OkEndsTheModalDialog)
{
    TESSARO_REQUIRE_DISPLAY();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new AboutDialogContent ("1.7.0", nullptr));
    options.dialogTitle = "About Tessaro";
    auto* window = options.create();
    // The last argument makes JUCE delete the window once it is dismissed, so the test must not
    // delete it.
    window->enterModalState (true, nullptr, true);

    // Becomes null when the window is deleted. That happens later, from the message loop, so the
    // test has to pump messages rather than check straight after the click.
    juce::Component::SafePointer<juce::DialogWindow> safe (window);
    auto* content = dynamic_cast<AboutDialogContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    content->getOkButton().onClick();

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return safe == nullptr; }));
}
