/*
 * Runs the scan worker over a scratch folder of two files and checks the order of the status
 * texts, which a recording subclass collects.
 */
#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "app/ScanProgressDialog.h"

#include <gtest/gtest.h>

namespace
{
/** Keeps every text the worker shows, in order. */
struct RecordingScanDialog : ScanProgressDialog
{
    using ScanProgressDialog::ScanProgressDialog;

    void setStatus (const juce::String& text) override
    {
        shown.add (text);
        ScanProgressDialog::setStatus (text);
    }

    juce::StringArray shown;
};
} // namespace

TEST (ScanProgressDialog, SaysItAddsTheFoundFilesBeforeLoadingThem)
{
    TESSARO_REQUIRE_DISPLAY();
    TestHelpers::ScratchFolder scratch;
    for (auto* name : {"a.mid", "b.midi"})
        ASSERT_TRUE (scratch.get().getChildFile (name).replaceWithText ("MThd"));

    // The worker's body, run here rather than on its thread.
    RecordingScanDialog dialog (scratch.get(), nullptr);
    dialog.run();

    ASSERT_TRUE (dialog.isFinished());
    EXPECT_EQ (dialog.scanResults.size(), 2);
    const auto adding = dialog.shown.indexOf ("Adding files to library...");
    ASSERT_GE (adding, 0) << dialog.shown.joinIntoString (" | ");
    // A missing text has index -1, and -1 + 1 is 0: without the assertion above, a loading text
    // shown first would pass here although the adding text never came.
    EXPECT_EQ (dialog.shown.indexOf ("Loading files into memory..."), adding + 1);
    EXPECT_EQ (dialog.getStatusText(), "Loading files into memory...");
}
