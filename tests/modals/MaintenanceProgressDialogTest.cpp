// The progress panel of the maintenance commands, driven by its handlers as a command would.

#include "TestHelpers.h"
#include "ui/DialogTestHelpers.h"
#include "ui/TessaroMessageDialog.h"
#include "modals/DiagnosticArchiveQuestion.h"
#include "modals/MaintenanceProgressDialog.h"

#include <gtest/gtest.h>

using namespace DialogTestHelpers;

namespace
{
using Outcome = MaintenanceCommands::Outcome;

Outcome outcome (Outcome::Kind kind, const juce::String& title, const juce::String& message)
{
    Outcome o;
    o.kind = kind;
    o.title = title;
    o.message = message;
    return o;
}

// The condition never holds, so the message loop runs until the limit of 50 is used up and posted
// callbacks get their turn. The result is ignored because running out of time is the expected end.
void pump()
{
    TestHelpers::pumpUntil ([] { return false; }, 50);
}

// Hosts the dialogs as child components of a plain component that is never put on the desktop.
// panel() and message() search again on each call, so a null result means the dialog has gone; a
// pointer kept from before onFinished must not be used afterwards.
struct Window
{
    // The size has to be set before a dialog is shown, as the panel is centred in it.
    Window() { top.setSize (1200, 800); }
    juce::Component top;

    MaintenanceProgressDialog* panel() { return findChild<MaintenanceProgressDialog> (top); }
    TessaroMessageDialog* message() { return findChild<TessaroMessageDialog> (top); }
};
} // namespace

TEST (MaintenanceProgressDialog, ShowsProgressThenClosesAndShowsTheResult)
{
    Window window;
    std::vector<Outcome> seen;
    // The command side is played by the test: it receives the handlers and calls them in the order
    // a running command would, first text and progress, then onFinished.
    auto handlers = MaintenanceProgressDialog::show (
        &window.top, "Quick Scan", "Scanning for changes...", [] {},
        [&seen] (const Outcome& o) { seen.push_back (o); });

    auto* panel = window.panel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isCurrentlyModal());
    EXPECT_EQ (panel->getText(), "Scanning for changes...");
    EXPECT_EQ (panel->getBounds().getCentre(), window.top.getLocalBounds().getCentre());

    handlers.onText ("Scanning folder 1/2:\nDrums");
    handlers.onProgress (0.5);
    EXPECT_EQ (panel->getText(), "Scanning folder 1/2:\nDrums");
    EXPECT_DOUBLE_EQ (panel->getProgress(), 0.5);
    // Progress is limited to the range up to 1, so 7.0 becomes 1.0.
    handlers.onProgress (7.0);
    EXPECT_DOUBLE_EQ (panel->getProgress(), 1.0);

    handlers.onFinished (outcome (Outcome::Kind::completed, "Quick Scan Complete", "Folders scanned: 2"));
    // The panel may close through a posted message, so the loop is pumped before looking for the
    // result.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return window.panel() == nullptr; })) << "the panel goes";
    ASSERT_EQ (seen.size(), 1u);
    ASSERT_NE (window.message(), nullptr);
    EXPECT_TRUE (window.message()->keyPressed (escape));
    // Lets the dismissal finish before the late calls and before window is destroyed.
    pump();

    // Late calls from a command find nothing to change.
    handlers.onText ("late");
    // The panel has been deleted by now. There is nothing to compare; the handlers only have to
    // notice that and return.
    handlers.onProgress (0.1);
}

TEST (MaintenanceProgressDialog, CancelAndEscapeAskOnceAndACancelledRunShowsNoResult)
{
    // The first request comes from the button or from Escape, so both routes are shown to lead to
    // the same state.
    for (const bool useEscape : {false, true})
    {
        Window window;
        int cancels = 0;
        auto handlers = MaintenanceProgressDialog::show (&window.top, "Full Scan", "Preparing to scan...",
                                                         [&cancels] { ++cancels; });
        auto* panel = window.panel();
        ASSERT_NE (panel, nullptr);

        if (useEscape)
            EXPECT_TRUE (panel->keyPressed (escape));
        else
            click (findButton (*panel, "Cancel"));
        // A second request is still consumed as a key press but must not run the cancel action
        // again, so the count stays at 1.
        EXPECT_TRUE (panel->keyPressed (escape));
        EXPECT_EQ (cancels, 1);
        EXPECT_EQ (panel->getText(), "Cancelling, please wait...");

        handlers.onText ("Scanning: 10/20 files");
        EXPECT_EQ (panel->getText(), "Cancelling, please wait...") << "progress does not hide the cancel";

        // A cancelled outcome closes the panel without a message, unlike completed and failed
        // ones.
        handlers.onFinished (outcome (Outcome::Kind::cancelled, {}, {}));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return window.panel() == nullptr; }));
        EXPECT_EQ (window.message(), nullptr);
    }
}

TEST (MaintenanceProgressDialog, WithoutACancelActionThereIsNoCancelButton)
{
    Window window;
    auto handlers = MaintenanceProgressDialog::show (&window.top, "Generating Report", "Analyzing library, please wait...",
                                                     nullptr);
    ASSERT_NE (window.panel(), nullptr);
    EXPECT_EQ (findButton (*window.panel(), "Cancel"), nullptr);
    // A failure is reported even though neither a cancel action nor a result callback was passed
    // to show.
    handlers.onFinished (outcome (Outcome::Kind::failed, "Report Generation Failed", "Could not generate the library report."));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return window.panel() == nullptr; }));
    ASSERT_NE (window.message(), nullptr);
    window.message()->keyPressed (escape);
    pump();

    // Without a parent nothing is shown and onFinished comes back empty, so a caller has to test
    // it before calling.
    EXPECT_TRUE (MaintenanceProgressDialog::show (nullptr, "x", "y", nullptr).onFinished == nullptr);
}

TEST (DiagnosticArchiveQuestion, NamesEveryFileAndTheFolderAndWritesOnlyOnCreate)
{
    TestHelpers::ScratchFolder scratch;
    auto appData = scratch / "Tessaro";
    appData.createDirectory();
    // Has to exist before planContents runs, for the message to have a real file to name.
    appData.getChildFile ("config.json").replaceWithText ("{}");
    DiagnosticArchive::Context context;
    context.appDataFolder = appData;
    const auto plan = DiagnosticArchive::planContents (context, juce::Time::getCurrentTime());

    const auto text = DiagnosticArchiveQuestion::message (plan, scratch / "Downloads");
    EXPECT_TRUE (text.contains (appData.getChildFile ("config.json").getFullPathName()));
    EXPECT_TRUE (text.contains ("Tessaro_Diagnostic.txt"));
    // The folder path must be the last thing in the message; text added after it fails here.
    EXPECT_TRUE (text.endsWith ((scratch / "Downloads").getFullPathName()));

    for (const bool confirm : {false, true})
    {
        // A new window for each answer keeps the message of the first turn from being found in the
        // second.
        Window window;
        int writes = 0;
        // The callback only counts, so no archive is written and the Downloads folder need not
        // exist.
        DiagnosticArchiveQuestion::ask (&window.top, plan, scratch / "Downloads", [&writes] { ++writes; });
        ASSERT_NE (window.message(), nullptr);
        click (findButton (*window.message(), confirm ? "Create" : "Cancel"));
        pump();
        EXPECT_EQ (writes, confirm ? 1 : 0);
    }
}
