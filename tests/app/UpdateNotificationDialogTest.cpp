/*
 * Shows the update dialog over a small component tree and checks its place, its texts and what
 * each way out of it reports. Every test builds a Fixture, which puts a recording opener and a
 * test address in place of the process-wide ones, then finds the dialog in the tree and clicks its
 * buttons or sends it keys. The results are read from the recorded openings, the dismissed
 * versions and the download count. A dialog left open has to be deleted by the test, while a
 * dismissed one is deleted later by the message loop.
 */
#include <gtest/gtest.h>

#include "ui/DialogTestHelpers.h"
#include "TestHelpers.h"
#include "app/UpdateChecker.h"
#include "app/UpdateNotificationDialog.h"
#include "platform/SystemOpener.h"

using namespace DialogTestHelpers;

namespace
{
struct Fixture
{
    Fixture()
    {
        SystemOpener::setInstanceForTesting (&opener);
        UpdateChecker::setBaseUrl ("https://updates.example.org");
        top.setSize (800, 600);
        top.addAndMakeVisible (inner);
    }

    // The body runs before the members are destroyed, so the global opener is reset while the
    // recorder still exists. The pump's condition never holds, so it runs for its whole allowance
    // and lets pending deletions happen first.
    ~Fixture()
    {
        SystemOpener::setInstanceForTesting (nullptr);
        UpdateChecker::setBaseUrl (UpdateChecker::kDefaultBaseUrl);
        TestHelpers::pumpUntil ([] { return false; }, 30);
    }

    // The callbacks capture this Fixture, so it has to outlive the dialog. The dialog is looked up
    // from top, and the result is null when there is none.
    UpdateNotificationDialog* show (const juce::String& version = "1.8.0")
    {
        UpdateNotificationDialog::show (
            &inner, version, "1.7.0", [this] (const juce::String& v) { dismissed.add (v); }, [this] { ++downloads; });
        return findChild<UpdateNotificationDialog> (top);
    }

    RecordingSystemOpener opener;
    juce::Component top, inner;
    juce::StringArray dismissed;
    int downloads = 0;
};

// Counts labels alone among the direct children, from zero and in child order. An index past the
// last label gives an empty string.
juce::String labelText (juce::Component& dialog, int index)
{
    int seen = 0;
    for (auto* child : dialog.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (seen++ == index)
                return label->getText();
    return {};
}
} // namespace

TEST (UpdateNotificationDialog, IsCentredAndLaidOut)
{
    Fixture f;
    auto* d = f.show();
    ASSERT_NE (d, nullptr);
    // The inner component has no size, so the centre is that of top: (800 - 440) / 2 = 180 and
    // (600 - 180) / 2 = 210.
    EXPECT_EQ (d->getBounds(), juce::Rectangle<int> (180, 210, 440, 180));
    EXPECT_TRUE (d->isAlwaysOnTop());

    EXPECT_EQ (labelText (*d, 0), "Update Available");
    EXPECT_EQ (labelText (*d, 1), juce::String::fromUTF8 ("Tessaro 1.8.0  \xe2\x80\x94  you have 1.7.0"));
    // The buttons run left to right with gaps of 8: 120 + 90 + 8 = 218, then 218 + 90 + 8 = 316.
    // The last ends at 416, 24 short of the right edge.
    EXPECT_EQ (findButton (*d, "Changelog")->getBounds(), juce::Rectangle<int> (120, 132, 90, 30));
    EXPECT_EQ (findButton (*d, "Not Now")->getBounds(), juce::Rectangle<int> (218, 132, 90, 30));
    EXPECT_EQ (findButton (*d, "Download")->getBounds(), juce::Rectangle<int> (316, 132, 100, 30));
    delete d;

    // A small window gets the dialog overhanging; an empty version is joined unchecked.
    f.top.setSize (300, 100);
    d = f.show ("");
    // (300 - 440) / 2 = -70 and (100 - 180) / 2 = -40: the position is not clamped to the window.
    EXPECT_EQ (d->getPosition(), juce::Point<int> (-70, -40));
    EXPECT_EQ (labelText (*d, 1), juce::String::fromUTF8 ("Tessaro   \xe2\x80\x94  you have 1.7.0"));
    delete d;
}

TEST (UpdateNotificationDialog, ChangelogOpensAndStays)
{
    Fixture f;
    auto* d = f.show();
    click (findButton (*d, "Changelog"));
    click (findButton (*d, "Changelog"));

    EXPECT_EQ (f.opener.opened, juce::StringArray ({"url:https://updates.example.org/downloads/changelog.txt",
                                                    "url:https://updates.example.org/downloads/changelog.txt"}));
    EXPECT_EQ (findChild<UpdateNotificationDialog> (f.top), d);
    EXPECT_TRUE (f.dismissed.isEmpty());
    delete d;
}

TEST (UpdateNotificationDialog, NotNowEscapeAndDownloadDismissOnce)
{
    for (int way = 0; way < 3; ++way)
    {
        Fixture f;
        // The SafePointer turns null when the dialog is deleted, which makes the deferred deletion
        // visible at the end of the pass.
        juce::Component::SafePointer<UpdateNotificationDialog> d (f.show());

        if (way == 0)
            click (findButton (*d, "Not Now"));
        if (way == 1)
        {
            EXPECT_TRUE (d->keyPressed (escape));
        }
        if (way == 2)
            click (findButton (*d, "Download"));

        // Comparing the whole array also catches a second dismissal.
        EXPECT_EQ (f.dismissed, juce::StringArray ("1.8.0")) << way;
        EXPECT_EQ (findChild<UpdateNotificationDialog> (f.top), nullptr) << "disappears at once";
        EXPECT_EQ (f.downloads, way == 2 ? 1 : 0);
        EXPECT_EQ (f.opener.opened.size(), way == 2 ? 1 : 0);
        if (way == 2)
        {
            EXPECT_EQ (f.opener.opened[0], "url:https://updates.example.org/downloads/Tessaro.dmg");
        }

        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return d == nullptr; })) << "deleted afterwards";
    }
}

TEST (UpdateNotificationDialog, EscapeWithModifiersAndMissingCallbacks)
{
    Fixture f;
    auto* d = f.show();

    for (auto mods : {juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                      juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier})
        EXPECT_FALSE (d->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));

    EXPECT_TRUE (f.dismissed.isEmpty());
    delete d;

    UpdateNotificationDialog::show (&f.inner, "2.0", "1.7.0", nullptr, nullptr);
    juce::Component::SafePointer<UpdateNotificationDialog> bare (findChild<UpdateNotificationDialog> (f.top));
    click (findButton (*bare, "Download"));
    EXPECT_EQ (findChild<UpdateNotificationDialog> (f.top), nullptr);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return bare == nullptr; }));

    UpdateNotificationDialog::show (
        nullptr, "2.0", "1.7.0", [&] (const juce::String&) { FAIL(); }, nullptr);
}

TEST (UpdateNotificationDialog, OpensNothingButHttps)
{
    Fixture f;
    // Set after the Fixture, whose constructor would otherwise overwrite it.
    UpdateChecker::setBaseUrl ("http://insecure.example.org");
    auto* d = f.show();
    click (findButton (*d, "Changelog"));
    EXPECT_TRUE (f.opener.opened.isEmpty());
    delete d;
}
