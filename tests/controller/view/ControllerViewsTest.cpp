/*
 * Operates the three controller views (dialog, pill overlay and popup) against a real adapter,
 * with no window on screen. The views keep little state of their own: a click changes the adapter,
 * and the labels are then expected to follow it, also when the change came from a MIDI message.
 * Learning is the shared state to watch, because one target at a time can wait, and hiding or
 * closing a view must end the learn it started. Direct onClick calls take effect at once, while
 * triggerClick and incoming MIDI need the message loop to run.
 */
#include "controller/ControllerTestSupport.h"
#include "controller/view/LearnPillsOverlay.h"
#include "controller/view/MidiControllerPopup.h"
#include "controller/view/MidiControlsDialog.h"
#include "MessageLoopSettle.h"

using namespace ControllerTest;

class ControllerViews : public ::testing::Test, protected Adapter
{
protected:
    // Starts from a known table, in which the dialog's four rows have no mapping.
    void SetUp() override { adapter->resetToPreset ("generic"); }

    static juce::String badgeOf (MidiControlsDialog& dialog, int row) { return dialog.getRow (row).badgeLabel->getText(); }
};

TEST_F (ControllerViews, TheDialogsPickerShowsWhatTheAdapterListensTo)
{
    devices->inputs.add ({"Pads", "pads-1"});
    adapter->selectDevice ({}); // all devices
    int closed = 0;
    // The callback runs when the dialog is destroyed, which is why the count is checked after the
    // reset at the end.
    auto dialog = std::make_unique<MidiControlsDialog> (*adapter, [&] { ++closed; });
    auto& picker = dialog->getDevicePicker();

    EXPECT_EQ (picker.getText(), "All Devices");
    // This takes an index, not an item id, so the entry for all devices is the second in the list.
    EXPECT_EQ (picker.getItemText (1), "All Devices");

    LibraryTest::LogCapture log;
    // The synchronous notification runs the picker's handler inside this call, so the adapter can
    // be checked on the next line.
    picker.setSelectedId (MidiControlsDialog::noDeviceId, juce::sendNotificationSync);
    EXPECT_TRUE (adapter->isInputDisabled());
    EXPECT_TRUE (devices->enabled.isEmpty());
    EXPECT_EQ (log.count ("[MidiAdapter] Input disabled (no device)"), 1);
    EXPECT_EQ (picker.getText(), "(no device)");

    picker.setSelectedId (MidiControlsDialog::firstDeviceId, juce::sendNotificationSync);
    EXPECT_EQ (adapter->getDeviceIdentifier(), "pads-1");
    EXPECT_EQ (picker.getText(), "Pads");

    picker.setSelectedId (MidiControlsDialog::allDevicesId, juce::sendNotificationSync);
    // The same single device as before, but now open because it is plugged in and not because it
    // was picked.
    EXPECT_EQ (devices->enabled, juce::StringArray ("pads-1"));
    EXPECT_EQ (picker.getText(), "All Devices");

    dialog.reset();
    EXPECT_EQ (closed, 1);
}

TEST_F (ControllerViews, TheDialogsRowsLearnAndClear)
{
    auto dialog = std::make_unique<MidiControlsDialog> (*adapter, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (badgeOf (*dialog, i), "(unmapped)");

    dialog->getRow (0).learnButton->triggerClick();
    // triggerClick posts the click, so the loop has to run before row 0 is really waiting.
    TestHelpers::settle (10);
    // One learn can wait at a time: starting row 1 takes it over, and row 0 has to fall back to
    // its idle buttons without having been cancelled.
    dialog->getRow (1).learnButton->onClick(); // Next while Prev waits
    EXPECT_EQ (dialog->getRow (0).learnButton->getButtonText(), "Learn");
    EXPECT_TRUE (dialog->getRow (0).clearButton->isEnabled());
    EXPECT_EQ (dialog->getRow (1).learnButton->getButtonText(), "Cancel");
    EXPECT_EQ (badgeOf (*dialog, 1), "Press or move...");
    EXPECT_EQ (adapter->getLearnState().action, Action::NextFile);

    hit (70);
    settle();
    // Note 70 lies ten semitones above 60, which is C3, hence A#3.
    EXPECT_EQ (badgeOf (*dialog, 1), "A#3 ch1");
    EXPECT_EQ (dialog->getRow (1).learnButton->getButtonText(), "Learn");
    EXPECT_EQ (dialog->getActiveLearnRow(), -1);

    // Saving makes "Nav" the active preset, so the clear below has a file to keep in step.
    ASSERT_TRUE (adapter->saveAsUserPreset ("Nav"));
    dialog->getRow (1).clearButton->onClick();
    EXPECT_EQ (badgeOf (*dialog, 1), "(unmapped)");
    EXPECT_FALSE (juce::JSON::toString (juce::JSON::parse (MidiInputAdapter::getUserPresetFile ("Nav"))).contains ("next_file"))
        << "the active user preset is rewritten";

    dialog->getRow (2).learnButton->onClick();
    dialog.reset(); // closing while a row waits ends the learn
    EXPECT_FALSE (adapter->getLearnState().learning);
}

TEST_F (ControllerViews, PillsShowWhileLearnModeIsOnAndNothingHidesThem)
{
    bool blocked = false;
    juce::Component parent;
    parent.setSize (800, 600);
    LearnPillsOverlay pills (*adapter, [&] { return blocked; });
    // Adds the overlay without showing it, so it becomes visible by its own doing once learn mode
    // is on.
    parent.addChildComponent (pills);
    pills.setBounds (0, 100, 800, LearnPillsOverlay::overlayHeight);

    adapter->setLearnModeEnabled (true);
    EXPECT_TRUE (pills.isVisible());

    const auto centreOf = [&] (int i) { return pills.getPill (i).bounds.getCentre(); };
    const auto click = centreOf (1);
    // A click made by hand at the centre of pill 1, which takes the overlay's hit test along and
    // not just its handler.
    pills.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), click, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &pills, &pills,
                                       juce::Time(), click, juce::Time(), 1, false));
    EXPECT_EQ (pills.getActivePill(), 1);
    EXPECT_EQ (adapter->getLearnState().action, Action::NextFile);

    blocked = true; // the MIDI controls call-out opens
    // Learn mode showed the overlay without help, but the blocked flag is a plain bool that tells
    // nobody, so whoever changes it has to call this.
    pills.updateVisibility();
    EXPECT_FALSE (pills.isVisible());
    EXPECT_FALSE (adapter->getLearnState().learning) << "hiding ends the pill's learn";
    EXPECT_EQ (pills.getActivePill(), -1);

    blocked = false;
    // Started at the adapter and not by a click on a pill, so the badge has to follow the
    // adapter's mappings.
    adapter->startLearning (Action::PlayStop, -1, -1);
    cc (30, 0);
    cc (30, 9);
    settle();
    pills.updateVisibility();
    EXPECT_TRUE (pills.isVisible());
    EXPECT_EQ (pills.getPill (3).badge, "CC30 left") << "the channel is left off the pill";

    adapter->setLearnModeEnabled (false);
    EXPECT_FALSE (pills.isVisible());
}

TEST_F (ControllerViews, PopupSwitchesLearnAndMonitorAndNamesNewPresets)
{
    auto popup = std::make_unique<MidiControllerPopup> (*adapter, adapter->getDestroyedFlag());
    // The box shows the display name, not the id "generic".
    EXPECT_EQ (popup->presetBox.getText(), "Generic (C1)");
    EXPECT_EQ (popup->deviceBox.getText(), "All Devices");

    popup->learnButton.onClick();
    EXPECT_TRUE (adapter->getLearnState().learnModeEnabled);
    EXPECT_EQ (popup->learnButton.getButtonText(), "Done");

    adapter->startLearning (Action::Stop, -1, -1);
    // Learn mode and monitor exclude each other. Leaving learn mode also ends the learn for Stop
    // that is still waiting.
    popup->monitorButton.onClick(); // leaves learn mode first
    EXPECT_FALSE (adapter->getLearnState().learnModeEnabled);
    EXPECT_FALSE (adapter->getLearnState().learning);
    EXPECT_TRUE (adapter->monitorEnabled.load());
    EXPECT_EQ (popup->getHeight(), 312);

    for (int i = 0; i < 3; ++i)
        hit (60 + i, 1);
    // The text view lags behind the messages. D3 is note 62, the last of the three sent, so the
    // other two lines are there once it shows.
    ASSERT_TRUE (pumpUntil ([&] { return popup->monitorView.getText().contains ("D3"); }));
    juce::StringArray lines;
    lines.addLines (popup->monitorView.getText());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3);
    // Compared from the end, since something else stands in front of the message text on each
    // line.
    EXPECT_TRUE (lines[2].endsWith ("  NoteOn  Ch1  D3  vel=100"));
    EXPECT_TRUE (popup->monitorView.getText().endsWith ("\n"));

    popup->monitorButton.onClick();
    EXPECT_EQ (popup->getHeight(), 112);

    ASSERT_TRUE (adapter->saveAsUserPreset ("Gone"));
    // Deleted behind the adapter's back, so the active id still names "Gone" while the popup finds
    // no file for it.
    MidiInputAdapter::getUserPresetFile ("Gone").deleteFile();
    popup->rebuildPresetBox();
    EXPECT_EQ (popup->presetBox.getText(), "Generic (C1)") << "an active preset without its file is shown as Generic";

    // The name is sanitised before the checks: "!!!" leaves nothing, and "Generic (C1)" becomes
    // the reserved "Generic C1". "nav" collides with the saved "NAV" because case is ignored.
    const struct
    {
        const char* name;
        const char* problem;
    } names[] = {{"!!!", "Invalid Name"}, {"generic", "Reserved Name"}, {"Generic (C1)", "Reserved Name"}, {"nav", "Name Exists"}};
    ASSERT_TRUE (adapter->saveAsUserPreset ("Nav2"));
    ASSERT_TRUE (adapter->saveAsUserPreset ("NAV"));
    for (const auto& n : names)
        EXPECT_EQ (MidiControllerPopup::newNameProblem (n.name).first, n.problem) << n.name;

    popup.reset();
    EXPECT_FALSE (adapter->monitorEnabled.load());
}

TEST_F (ControllerViews, RenameAndDeleteKeepTheDeviceMemoryInStep)
{
    devices->inputs.add ({"Pads", "pads-1"});
    adapter->selectDevice ("pads-1");
    ASSERT_TRUE (adapter->saveAsUserPreset ("Stage"));
    adapter->selectDevice ({}); // remembers "user:Stage" for the pads

    EXPECT_FALSE (adapter->renameUserPreset ("Stage", "stage")) << "only the letter case differs";
    EXPECT_FALSE (adapter->renameUserPreset ("Stage", "launchpad"));
    // A rename has four places to keep in step: the file name, the name inside the JSON, the
    // active id and the preset remembered for a device.
    ASSERT_TRUE (adapter->renameUserPreset ("Stage", "Show"));
    EXPECT_FALSE (MidiInputAdapter::getUserPresetFile ("Stage").exists());
    EXPECT_EQ (juce::JSON::parse (MidiInputAdapter::getUserPresetFile ("Show"))["presetName"].toString(), "Show");
    EXPECT_EQ (adapter->getActivePresetId(), "user:Show");

    // Moves away from the preset, so that its return can only come from what is remembered for the
    // pads.
    adapter->resetToPreset ("quneo");
    adapter->selectDevice ("pads-1");
    EXPECT_EQ (adapter->getActivePresetId(), "user:Show") << "the device follows the renamed preset";

    adapter->deleteUserPreset ("Show");
    EXPECT_EQ (adapter->getActivePresetId(), "generic");
    // Leaving the pads and choosing quneo in between shows that their memory was changed too, and
    // not just the active id.
    adapter->selectDevice ({});
    adapter->resetToPreset ("quneo");
    adapter->selectDevice ("pads-1");
    EXPECT_EQ (adapter->getActivePresetId(), "generic") << "remembered as generic since the delete";
}
