/*
 * Drives the main window as a user or the system would and checks what it shows, asks and stores.
 * Choosing and fitting bounds and storing the layout are tested as static functions on plain
 * values; the other checks build a real window, which needs a display, and send keys to its peer
 * or call its handlers. CleanConfig is set up before the window in these tests, because the window
 * reads its saved bounds when built and writes its layout when it quits. hasStoredLayout() serves
 * as the sign that a quit went through. Focus, dialogs and animations finish later on the message
 * loop, so their results are pumped for with a time limit.
 */
#include <gtest/gtest.h>

#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/WindowBoundsConversion.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/store/SqliteDatabase.h"
#include "library/journal/UserFieldJournal.h"
#include "link/IpcProtocol.h"
#include "panels/CenterPanel.h"
#include "panels/RightPanel.h"
#include "panels/RightPanelScroller.h"
#include "pianoroll/view/PianoRollModal.h"
#include "platform/AppPaths.h"
#include "selftest/MidiFixtureKit.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackSets.h"
#include "table/SearchResultsTable.h"
#include "table/TableCellComponents.h"
#include "ui/DialogTestHelpers.h"
#include "ui/TessaroMessageDialog.h"
#include "MessageLoopSettle.h"
#include "MainWindowTestSupport.h"

using namespace MainWindowTestSupport;

namespace
{
/** A main component with the parts the window asks about, as the main controller will have them. */
struct FakeMainComponent : MainComponent
{
    // Built without services, so the manager pointers are filled in by the test that needs them.
    // That also allows the case where there is no configuration store at all.
    FakeMainComponent()
        : MainComponent (WithoutServices{}) {}

    // The answers come from the public fields below, so a test can take a part away in the middle
    // of a run, as the focus test does with the audio output.
    bool hasAudioOutputManager() const override { return audio; }
    bool hasRightPanel() const override { return rightPanel; }
    bool isMidiStackExpanded() const override { return drawerOpen; }
    // Counts instead of acting: the tests compare the exact number of calls, so a call too many
    // fails as well as a missing one.
    void reloadZoomButtonImage() override { ++zoomReloads; }
    std::optional<juce::var> saveCollectionsToConfiguration() const override { return collections; }
    void stopPlaybackForFocusLoss() override { ++stops; }

    bool audio = true, rightPanel = true, drawerOpen = true;
    // Stays empty until a test sets it, which stands for having no collections to save.
    std::optional<juce::var> collections;
    int zoomReloads = 0, stops = 0;
};
} // namespace

TEST (MainWindow, ChoosesSavedBoundsOrTheFallback)
{
    const juce::Rectangle<int> displays (0, 0, 1920, 1080);
    // Two displays of 1920 side by side, given as one area of 3840.
    const juce::Rectangle<int> twoDisplays (0, 0, 3840, 1080);
    const auto fallback = MainWindow::getFallbackBounds();

    struct Case
    {
        juce::Rectangle<int> saved;
        juce::Rectangle<int> area;
        juce::Rectangle<int> expected;
    };
    // The size limits are inclusive: 400 by 300 is kept, while 399 wide or 299 high gives the
    // fallback. The far edges of the area are exclusive: on a 1920 wide display the last valid x
    // is 1919, so x = 1920 is already outside. The saved bounds are never trimmed; they are taken
    // whole or replaced whole.
    const Case cases[] = {
        {{100, 100, 399, 800}, displays, fallback},
        {{100, 100, 400, 300}, displays, {100, 100, 400, 300}},
        {{100, 100, 400, 299}, displays, fallback},
        {{1920, 100, 800, 600}, displays, fallback}, // x on the right edge
        {{100, 1080, 800, 600}, displays, fallback},
        {{-1, 100, 800, 600}, displays, fallback},
        {{100, -5, 800, 600}, displays, fallback},
        {{2500, 200, 800, 600}, twoDisplays, {2500, 200, 800, 600}},  // on a second display
        {{1900, 1000, 1200, 800}, displays, {1900, 1000, 1200, 800}}, // only the corner must be inside
    };

    for (const auto& c : cases)
        EXPECT_EQ (MainWindow::chooseBounds (c.saved, c.area), c.expected) << c.saved.toString();
}

TEST (MainWindow, StoresTheLayoutIntoTheLongLivedConfiguration)
{
    CleanConfig clean;
    FakeMainComponent content;
    // The component has no configuration manager yet, so the call must return false rather than
    // reach for one.
    EXPECT_FALSE (MainWindow::storeLayoutInto (content, {1, 2, 800, 600})) << "no store, nothing stored";

    content.configurationManager = std::make_unique<ConfigurationManager>();
    content.genreManager = std::make_unique<GenreManager>();
    // Visibility is stored inverted: false here must come back as leftPanelCollapsed = true, and
    // the untouched right panel as rightPanelCollapsed = false.
    content.leftPanelVisible = false;
    content.rightPanelWidthRatio = 0.4f;
    content.collections = juce::JSON::parse (R"({"c1": {"name": "Drums"}})");

    EXPECT_TRUE (MainWindow::storeLayoutInto (content, {150, 120, 1000, 700}));

    auto saved = clean.saved();
    const auto layout = saved["layout"];
    EXPECT_EQ ((int) layout["windowBounds"]["x"], 150);
    EXPECT_EQ ((int) layout["windowBounds"]["width"], 1000);
    EXPECT_TRUE ((bool) layout["leftPanelCollapsed"]);
    EXPECT_FALSE ((bool) layout["rightPanelCollapsed"]);
    // The ratio is held as a float, and 0.4f widened to double is about 0.400000006, so an exact
    // comparison with 0.4 would fail.
    EXPECT_NEAR ((double) layout["rightPanelWidthRatio"], 0.4, 1e-6);
    EXPECT_TRUE ((bool) saved["midiStack"]["expanded"]);
    EXPECT_EQ (saved["flexible_collections"]["c1"]["name"].toString(), "Drums");
    EXPECT_TRUE (saved["genres"].isArray());

    // The in-memory record is the long-lived one, not a copy.
    EXPECT_EQ (content.configurationManager->getConfiguration().windowBounds, (WindowBounds{150, 120, 1000, 700}));

    // With the right panel collapsed the drawer is stored closed even when it is open.
    content.rightPanelVisible = false;
    // The fake still reports its drawer as open, so the stored false can only come from the
    // collapsed right panel.
    MainWindow::storeLayoutInto (content, {150, 120, 1000, 700});
    saved = clean.saved();
    EXPECT_FALSE ((bool) saved["midiStack"]["expanded"]);
    EXPECT_TRUE ((bool) saved["layout"]["rightPanelCollapsed"]);
}

TEST (MainWindow, OpensThemedAtSavedOrFallbackBoundsAndStoresOnClose)
{
    TESSARO_REQUIRE_DISPLAY();
    CleanConfig clean;

    struct Case
    {
        juce::Rectangle<int> saved;
        juce::Rectangle<int> expected;
    };
    // One case above the minimum size and one a pixel too narrow, so both the saved bounds and the
    // fallback are seen on a real window.
    for (const auto& c : {Case{{120, 110, 700, 500}, {120, 110, 700, 500}},
                          Case{{100, 100, 399, 800}, MainWindow::getFallbackBounds()}})
    {
        {
            // The manager lives only in this block. It has written the bounds and is gone before
            // the window is built, so the window has to read them from the stored configuration.
            ConfigurationManager config;
            config.getConfiguration().windowBounds = WindowBoundsConversion::toWindowBounds (c.saved);
            config.saveConfiguration (config.getConfiguration());
        }

        MainWindow window ("Tessaro");
        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (window.getBounds(), c.expected);
        EXPECT_EQ (window.getName(), "Tessaro");
        // Compares addresses: the default must be the window's own object, not merely one of the
        // same type.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &window.getAppLookAndFeel());
        ASSERT_NE (window.getMainComponent(), nullptr);
        EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xff232323));

        // The content owns the long-lived store: closing stores the layout in it.
        EXPECT_FALSE (window.hasStoredLayout());
        // These bounds differ from both opening positions, so the stored width of 800 shows that
        // closing takes the current bounds and not those the window opened with.
        window.setBounds (130, 140, 800, 600);
        window.closeButtonPressed();
        EXPECT_TRUE (window.hasStoredLayout());
        EXPECT_EQ ((int) clean.saved()["layout"]["windowBounds"]["width"], 800);
    }

    // The default look-and-feel does not outlive the window that owns it.
    EXPECT_EQ (dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (MainWindow, RefreshesAfterLongInactivityAndStopsPlaybackOnlyForOtherApplications)
{
    // The times passed to handleActivationChange are made-up milliseconds, so ten seconds of
    // inactivity cost the test no waiting. The last argument tells whether one of the
    // application's own windows is in front.
    TESSARO_REQUIRE_DISPLAY();
    CleanConfig clean;
    MainWindow window ("Tessaro");

    // Swap in a content that reports its parts.
    auto* fake = new FakeMainComponent();
    fake->configurationManager = std::make_unique<ConfigurationManager>();
    window.setMenuBar (nullptr);
    // The window deletes its former content and owns the fake from here on. The raw pointer is
    // good only while the window lives and keeps this content, and the test must not delete it.
    // The false leaves the window's size alone.
    window.setContentOwned (fake, false);

    // No deactivation has been seen yet, so there is no inactive time to measure and nothing is
    // refreshed.
    EXPECT_FALSE (window.handleActivationChange (true, 1000, true)) << "first activation after start-up";

    window.handleActivationChange (false, 10000, true);
    // 19000 - 10000 = 9000 ms is too short. This activation must not restart the count, since the
    // next line measures from 10000 again: 20500 - 10000 = 10500 ms, which is long enough.
    EXPECT_FALSE (window.handleActivationChange (true, 19000, true)) << "9 s";
    EXPECT_TRUE (window.handleActivationChange (true, 20500, true)) << "10.5 s since the same deactivation";
    EXPECT_EQ (fake->zoomReloads, 1);

    // Playback stops only with the setting on and another application in front.
    window.handleActivationChange (false, 30000, false);
    EXPECT_EQ (fake->stops, 0);

    // getConfiguration() hands out the live record, so the window sees the setting at its next
    // activation change without a save.
    fake->configurationManager->getConfiguration().stopPlaybackOnFocusLost = true;
    window.handleActivationChange (false, 31000, true); // one of our own dialogs
    EXPECT_EQ (fake->stops, 0);
    window.handleActivationChange (false, 32000, false);
    EXPECT_EQ (fake->stops, 1);

    // With the setting on and another application in front, the missing audio output alone must
    // keep the count at 1.
    fake->audio = false;
    window.handleActivationChange (false, 33000, false);
    EXPECT_EQ (fake->stops, 1);
}

TEST (MainWindow, WindowKeysWorkFromEveryFocusAndCtrlQStoresLikeTheCloseButton)
{
    TESSARO_REQUIRE_DISPLAY();
    CleanConfig clean;
    MainWindow window ("Tessaro");
    auto* content = window.getMainComponent();
    ASSERT_NE (content, nullptr);
    ASSERT_NE (content->resultsTable, nullptr);
    ASSERT_NE (window.getPeer(), nullptr);

    // Looks the window up by name among the open top-level windows, as the key press hands back no
    // pointer to the one it opened.
    auto findTopLevel = [] (const juce::String& name) -> juce::TopLevelWindow* {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w->getName() == name)
                return w;
        return nullptr;
    };

    // Keys go where the window sends them: from the focused component up its parents.
    // After a menu closes the window itself can hold the focus.
    for (auto* focus : {(juce::Component*) content->resultsTable.get(), (juce::Component*) &window})
    {
        // The X server hands the focus over asynchronously; a busy machine may need a moment.
        const auto focused = [focus] {
            // Asked for again at each poll, because a single request may be lost while the window
            // is still being mapped.
            if (! focus->hasKeyboardFocus (false))
                focus->grabKeyboardFocus();
            return focus->hasKeyboardFocus (false);
        };
        ASSERT_TRUE (TestHelpers::pumpUntil (focused, 10000)) << focus->getName();

        EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress (',', juce::ModifierKeys::commandModifier, ',')));
        auto* settings = findTopLevel ("Audio Settings");
        EXPECT_NE (settings, nullptr) << "Ctrl+, from " << focus->getName() << " opens the audio settings";
        // Has to go before the next round, or the search by name would find this old window and
        // pass without a new one. Deleting null does nothing, so a failed expectation above does
        // no further harm.
        delete settings;
    }

    content->resultsTable->grabKeyboardFocus();
    // A width not used earlier in this test, so the 820 read back below can only come from this
    // quit.
    window.setBounds (140, 150, 820, 640);
    EXPECT_FALSE (window.hasStoredLayout());
    EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress ('Q', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (window.hasStoredLayout()) << "Ctrl+Q stores what the close button stores";
    EXPECT_EQ ((int) clean.saved()["layout"]["windowBounds"]["width"], 820);
}

TEST (MainWindow, CtrlShortcutsFromATextFieldTypeNothingAndCtrlCommaOpensTheAudioSettings)
{
    TESSARO_REQUIRE_DISPLAY();
    CleanConfig clean;
    MainWindow window ("Tessaro");
    auto* content = window.getMainComponent();
    ASSERT_NE (content, nullptr);
    ASSERT_NE (window.getPeer(), nullptr);

    // Focus changes reach their listeners later; this one hears them with the window's.
    struct FocusSeen : juce::FocusChangeListener
    {
        // Registers for its own lifetime. It is declared after the window and so is destroyed
        // first, which leaves the desktop no pointer to a dead listener.
        FocusSeen() { juce::Desktop::getInstance().addFocusChangeListener (this); }
        ~FocusSeen() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }
        void globalFocusChanged (juce::Component* c) override { focused = c; }
        juce::Component* focused = nullptr;
    } seen;

    juce::TextEditor* field = nullptr;
    // Both conditions matter: the field holding the focus is not enough, because the window learns
    // of it through a listener that is told later. A key sent in between would be handled with the
    // old focus.
    const bool focused = TestHelpers::pumpUntil (
        [&] {
            if (auto* peer = window.getPeer(); peer != nullptr && ! peer->isFocused())
                peer->grabFocus();
            content->focusSearchField();
            field = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
            return field != nullptr && seen.focused == field;
        },
        10000);
    // Skipped rather than failed: without the focus in the field, the keys below would test
    // something else.
    if (! focused)
        GTEST_SKIP() << "another window kept the display's focus";

    // Plain letters first: they prove that keys really reach the field, so the unchanged text
    // after the Ctrl keys means something.
    for (auto c : juce::String ("good"))
        window.getPeer()->handleKeyPress (juce::KeyPress ((int) c, 0, c));
    ASSERT_EQ (field->getText(), "good");

    // The X server keeps the character of Ctrl with punctuation in the key press.
    for (auto c : juce::String (".;-=,"))
        EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys::commandModifier, c)));
    EXPECT_EQ (field->getText(), "good");

    juce::TopLevelWindow* settings = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w->getName() == "Audio Settings")
            settings = w;
    EXPECT_NE (settings, nullptr) << "Ctrl+, from a text field opens the audio settings";
    delete settings;
}

namespace
{
// The text character is 0, as Ctrl with a letter types nothing; only the key code and the modifier
// identify the shortcut.
const juce::KeyPress ctrlQ ('Q', juce::ModifierKeys::commandModifier, 0);
} // namespace

TEST (MainWindow, QuittingWithUnsavedStackChangesAsksOnceAndQuitsOnSaveOrDiscard)
{
    TESSARO_REQUIRE_DISPLAY();
    // Each word is both the case and the label of the button pressed. Cancel stores nothing and
    // leaves the set dirty, Discard stores the layout but writes no set, and Save stores the
    // layout, writes the set and clears the dirty mark.
    for (const auto* answer : {"Cancel", "Discard", "Save"})
    {
        SCOPED_TRACE (answer);
        CleanConfig clean;
        MainWindow window ("Tessaro");
        auto* content = window.getMainComponent();
        ASSERT_NE (content, nullptr);
        ASSERT_NE (content->midiStackCoordinator, nullptr);
        ASSERT_NE (window.getPeer(), nullptr);
        auto& model = content->midiStackCoordinator->model;
        // Set directly instead of editing a stack: the mark alone is what makes the quit ask.
        model.dirty = true;
        const auto setFile = MidiStackSets::currentSetFile (model, MidiStackModel::getStacksDirectory());
        // Removed beforehand so that the file's existence after the answer can only come from
        // Save, and removed again at the end so that the next round starts without it.
        setFile.deleteFile();

        // Ctrl+Q, the close button and Ctrl+Q again from the question itself: one question.
        EXPECT_TRUE (window.getPeer()->handleKeyPress (ctrlQ));
        window.closeButtonPressed();
        auto questions = findAll<TessaroMessageDialog> (window);
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return questions[0]->hasKeyboardFocus (true); }));
        EXPECT_TRUE (window.getPeer()->handleKeyPress (ctrlQ));
        EXPECT_EQ (findAll<TessaroMessageDialog> (window).size(), 1u);
        EXPECT_NE (buttonWithText (*questions[0], "Discard"), nullptr);
        EXPECT_FALSE (window.hasStoredLayout()) << "nothing is stored before the answer";

        auto* button = buttonWithText (*questions[0], answer);
        ASSERT_NE (button, nullptr);
        // triggerClick() only posts the click, so the answer takes effect while the loop below is
        // pumped. The dialog is searched for anew there, as questions[0] may not outlive its own
        // closing.
        button->triggerClick();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return findAll<TessaroMessageDialog> (window).empty(); }));
        EXPECT_EQ (window.hasStoredLayout(), juce::String (answer) != "Cancel");
        EXPECT_EQ (setFile.existsAsFile(), juce::String (answer) == "Save") << "only Save writes the set";
        EXPECT_EQ (model.dirty, juce::String (answer) != "Save");
        setFile.deleteFile();
    }
}

TEST (MainWindow, CtrlQFromAnotherWindowQuitsUnlessAQuestionWaits)
{
    TESSARO_REQUIRE_DISPLAY();
    CleanConfig clean;
    MainWindow window ("Tessaro");

    // A question of another window takes the key; it stays and nothing is stored.
    {
        juce::AlertWindow question ("Unsaved Changes", "You have unsaved changes. Save before closing?",
                                    juce::MessageBoxIconType::InfoIcon);
        question.addButton ("Cancel", 0);
        // Modal without a callback, and not deleted on dismissal, because the question lives on
        // the stack of this block.
        question.enterModalState (true);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            if (! question.hasKeyboardFocus (true))
                question.grabKeyboardFocus();
            return question.hasKeyboardFocus (true);
        }));
        TestHelpers::settle (50); // focus listeners hear of it
        ASSERT_NE (question.getPeer(), nullptr);
        EXPECT_TRUE (question.getPeer()->handleKeyPress (ctrlQ)) << "Ctrl+Q reaches the window's quit";
        EXPECT_TRUE (question.isCurrentlyModal());
        EXPECT_FALSE (window.hasStoredLayout());
        question.exitModalState (0);
    }

    // With nothing waiting, Ctrl+Q in a tool window quits as in the main window.
    juce::DocumentWindow tool ("Chord Fit", juce::Colours::black, 0);
    auto* field = new juce::TextEditor();
    field->setSize (200, 30);
    // The window takes ownership of the field, and the true sizes it to the field's 200 by 30, so
    // the field needed its size first.
    tool.setContentOwned (field, true);
    tool.setVisible (true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        if (! field->hasKeyboardFocus (false))
            field->grabKeyboardFocus();
        return field->hasKeyboardFocus (false);
    }));
    TestHelpers::settle (50);
    EXPECT_TRUE (tool.getPeer()->handleKeyPress (ctrlQ));
    EXPECT_TRUE (window.hasStoredLayout());
}

namespace
{
using DialogTestHelpers::modalAlert;
} // namespace

TEST (MainWindow, QuittingWithUnsavedPianoRollEditsAsksAndSavesDiscardsOrStays)
{
    TESSARO_REQUIRE_DISPLAY();
    // rollAskedFirst decides who opens the question, and the outcome must not depend on it: Save
    // quits and writes, Cancel does neither, whichever way the question came up.
    const struct
    {
        const char* what;
        bool rollAskedFirst; // the piano roll's own question is on screen at the quit
        int answer;          // 1 Save, 2 Don't Save, 0 Cancel
        bool quits, writes;
    } cases[] = {
        {"Cancel keeps running", false, 0, false, false},
        {"Save writes the file and quits", false, 1, true, true},
        {"Don't Save quits without a file", false, 2, true, false},
        {"Save from the question already open", true, 1, true, true},
        {"Cancel of the question already open", true, 0, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CleanConfig clean;
        TestHelpers::ScratchFolder scratch;
        const auto source = writeKick (scratch / "kick.mid");
        MainWindow window ("Tessaro");
        ASSERT_NE (window.getPeer(), nullptr);
        auto roll = std::make_unique<PianoRollModal>();
        int closes = 0;
        roll->onClose = [&] { ++closes; };
        roll->show (window);
        roll->setFile (source.getFullPathName(), -1, {}, {});
        // The notes load in the background. A remapping before they are there would have nothing
        // to change, and the quit would then find no unsaved edits.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return roll->areNotesReady() && ! roll->isLoading(); }));
        roll->applyRemapping (36, 38);
        if (c.rollAskedFirst)
        {
            // Ctrl+Q typed in the piano roll's own question reaches the window's quit.
            roll->close();
            auto* own = modalAlert();
            ASSERT_NE (own, nullptr);
            ASSERT_TRUE (DialogTestHelpers::takeFocus (*own));
            TestHelpers::settle (50); // focus listeners hear of it
            EXPECT_TRUE (own->getPeer()->handleKeyPress (ctrlQ));
        }
        else
        {
            EXPECT_TRUE (window.getPeer()->handleKeyPress (ctrlQ));
        }

        // The close button too: one question, nothing stored before the answer.
        window.closeButtonPressed();
        auto* question = modalAlert();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        EXPECT_EQ (question->getName(), "Unsaved Changes");
        EXPECT_TRUE (roll->isAskingToSave());
        EXPECT_FALSE (window.hasStoredLayout());

        question->exitModalState (c.answer);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return modalAlert() == nullptr && ! roll->isAskingToSave(); }));
        // A quit that must come is waited for as an event. One that must not come has no event, so
        // the loop just runs for a moment to let a wrong one show itself.
        if (c.quits)
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return window.hasStoredLayout(); }));
        else
            TestHelpers::settle (50);
        EXPECT_EQ (window.hasStoredLayout(), c.quits);
        EXPECT_EQ (closes, c.quits ? 1 : 0);
        // Saving writes a new file beside the source instead of over it: kick.mid alone counts 1,
        // with the saved copy 2.
        EXPECT_EQ (scratch.get().findChildFiles (juce::File::findFiles, false, "*.mid").size(), c.writes ? 2 : 1);
        // The roll was shown in the window and its callback refers to a local, so it goes before
        // both. The last pump clears any remaining alert, which modalAlert() would otherwise find
        // in the next round.
        roll->dismissQuestion();
        roll.reset();
        TestHelpers::pumpUntil ([] { return modalAlert() == nullptr; });
    }
}

TEST (MainWindow, TheOpenDrawerLeavesTheCentreReadableAtEverySizeTheWindowTakes)
{
    TESSARO_REQUIRE_DISPLAY();
    CleanConfig clean;
    MainWindow window ("Tessaro");
    auto* content = window.getMainComponent();
    ASSERT_NE (content, nullptr);
    ASSERT_NE (content->rightPanel, nullptr);
    ASSERT_NE (content->centerPanel, nullptr);
    window.setBounds (100, 100, 800, 700);

    // Opened in a window too narrow for it, the window grows to hold the drawer beside a
    // centre that shows its whole header.
    content->rightPanel->toggleMidiStack();
    // The width alone could pass early while the drawer is still sliding, so the animation must
    // also have reached its end at 1.
    const auto readable = [&] {
        return content->rightPanel->getMidiStackAnimProgress() >= 1.0f && content->centerPanel->getWidth() >= CenterPanel::fullHeaderWidth;
    };
    ASSERT_TRUE (TestHelpers::pumpUntil (readable)) << content->centerPanel->getWidth();
    EXPECT_GE (window.getWidth(), 909);

    // No size the user drags it to takes the centre's width away.
    for (int width : {400, 909, 1000, 1200, 1600})
    {
        // Goes through the window's constrainer as a drag by the user does; plain setBounds()
        // would ignore the minimum. A request for 400 is therefore widened until the centre fits
        // again.
        window.setBoundsConstrained ({100, 100, width, 700});
        ASSERT_TRUE (TestHelpers::pumpUntil (readable)) << width;
        EXPECT_EQ (content->rightPanelScroller->getRight(), content->getWidth());
    }

    // Closed, the window may be narrow again.
    content->rightPanel->toggleMidiStack();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->rightPanel->getMidiStackAnimProgress() <= 0.0f; }));
    // The lower minimum may arrive a little after the animation ends. The result is not checked
    // here, since a minimum still too high makes the width check below fail.
    TestHelpers::pumpUntil ([&] { return window.getConstrainer()->getMinimumWidth() == MainWindow::minimumWidth; }, 2000);
    window.setBoundsConstrained ({100, 100, 600, 700});
    EXPECT_EQ (window.getWidth(), 600);
}

TEST (MainWindow, TheFirstWindowFitsTheWorkAreaAndIsCentred)
{
    struct Case
    {
        juce::Rectangle<int> workArea, expected;
    };
    // At most 1440 by 900, centred: in 1600 by 1000 the margins are (1600 - 1440) / 2 = 80 and
    // (1000 - 900) / 2 = 50. The area's own origin is added, so the display at x = 1920 gives 1920
    // + 240 = 2160. Where the area is smaller, as with 1366 by 768, the window fills it.
    const Case cases[] = {
        {{0, 0, 1600, 1000}, {80, 50, 1440, 900}},
        {{0, 0, 900, 600}, {0, 0, 900, 600}},
        {{0, 24, 1024, 744}, {0, 24, 1024, 744}},       // below a top bar
        {{1920, 0, 1920, 1080}, {2160, 90, 1440, 900}}, // a main display right of another
        {{0, 0, 1366, 768}, {0, 0, 1366, 768}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainWindow::firstStartBounds (c.workArea), c.expected) << c.workArea.toString();

    // The fallback stays where it is when it fits and is moved and shrunk when it does not.
    EXPECT_EQ (MainWindow::fitInto (MainWindow::getFallbackBounds(), {0, 0, 1920, 1080}), MainWindow::getFallbackBounds());
    EXPECT_EQ (MainWindow::fitInto (MainWindow::getFallbackBounds(), {0, 0, 900, 600}), juce::Rectangle<int> (0, 0, 900, 600));

    TESSARO_REQUIRE_DISPLAY();
    CleanConfig clean;
    MainWindow window ("Tessaro");
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (primary, nullptr);
    // CleanConfig holds no saved bounds here, so the window must take the first-start bounds and
    // not the fallback.
    EXPECT_EQ (window.getBounds(), MainWindow::firstStartBounds (primary->userArea)) << "a first start";
    EXPECT_TRUE (primary->userArea.contains (window.getBounds()));
}

namespace
{
/** A library of three real songs in one watched folder, made before the window opens it. */
void makeSongLibrary (const juce::File& folder)
{
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    ASSERT_TRUE (TestHelpers::makeFolder (file.getParentDirectory()));
    // Closed again when the function returns, so the window opens a finished library. The function
    // returns void because the ASSERT macros leave with a bare return; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (file));
    WatchedFolder watched;
    watched.folderPath = folder.getFullPathName();
    watched.displayName = folder.getFileName();
    watched.enabled = true;
    watched.dateAdded = juce::Time::currentTimeMillis();
    const int folderId = db.addWatchedFolder (watched);
    ASSERT_GT (folderId, 0);
    for (const auto* name : {"001.mid", "002.mid", "003.mid"})
    {
        const auto copy = folder.getChildFile (name);
        ASSERT_TRUE (TestHelpers::fixture (juce::String ("pop909/") + name).copyFileTo (copy));
        MidiFileRecord record;
        record.fileName = name;
        record.filePath = copy.getFullPathName();
        record.fileSize = copy.getSize();
        // Ties the song to the watched folder added above, whose id is therefore needed before the
        // first file goes in.
        record.watchedFolderId = folderId;
        ASSERT_GT (db.addFile (record), 0);
    }
}

std::optional<juce::String> journalNotes (const juce::File& journal, const juce::String& path)
{
    // Gives the first notes entry for the path. An empty optional means that no entry exists,
    // which is different from a note stored as empty text.
    for (const auto& value : UserFieldJournal::read (journal))
        if (value.path == path && value.field == UserFieldJournal::Field::notes)
            return value.value.toString();
    return std::nullopt;
}
} // namespace

// The caret still in a notes field at the end: every way out stores the text as the
// field's losing the focus would, in the library and in the journal, before it goes on.
TEST (MainWindow, ANoteTypedWithTheCaretStillInItsFieldIsKeptAtEveryEnd)
{
    TESSARO_REQUIRE_DISPLAY();
    enum class End
    {
        ctrlQ,
        closeButton,
        sigterm,
        sighup
    };
    enum class Field
    {
        rightPanel,
        tableCell
    };
    const struct
    {
        const char* what;
        End end;
        Field field;
    } cases[] = {
        {"Ctrl+Q, right panel", End::ctrlQ, Field::rightPanel},
        {"close button, right panel", End::closeButton, Field::rightPanel},
        {"SIGTERM, right panel", End::sigterm, Field::rightPanel},
        {"SIGHUP, right panel", End::sighup, Field::rightPanel},
        {"Ctrl+Q, table cell", End::ctrlQ, Field::tableCell},
        {"SIGTERM, table cell", End::sigterm, Field::tableCell},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CleanConfig clean;
        TestHelpers::ScratchFolder scratch;
        ASSERT_NO_FATAL_FAILURE (makeSongLibrary (scratch.get()));
        MainWindow window ("Tessaro");
        auto* content = window.getMainComponent();
        ASSERT_NE (content, nullptr);
        ASSERT_NE (window.getPeer(), nullptr);
        // The library is read after the window opens, so the three songs made above must have
        // arrived before a row can be selected.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() == 3; }));
        content->resultsTable->selectRow (0);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->rightPanel->hasSelectedFile; }));
        // Taken from the panel and not assumed to be 001.mid, as the sort order decides which song
        // is in row 0.
        const auto path = content->rightPanel->currentFileInfo->filePath;

        juce::TextEditor* field = &content->rightPanel->getNotesEditor();
        if (c.field == Field::tableCell)
        {
            NotesEditorCellComponent* cell = nullptr;
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
                // The table makes its cell components as it lays out its rows, so the cell may be
                // null at first. The cast also makes sure that column 17 really holds the notes
                // editor.
                cell = dynamic_cast<NotesEditorCellComponent*> (content->resultsTable->getCellComponent (17, 0));
                return cell != nullptr;
            }));
            // Row 0 must still be the song the panel shows, or the note would be looked up under
            // the wrong path below.
            ASSERT_EQ (content->resultsTable->getFileInfoForFileIndex (content->resultsTable->getFileIndexForRow (0))->filePath, path);
            field = cell->editor.get();
        }
        // Typed with the caret in the field: the focus is wished for, the display may refuse it.
        TestHelpers::pumpUntil ([&] {
            if (! field->hasKeyboardFocus (false))
                field->grabKeyboardFocus();
            return field->hasKeyboardFocus (false);
        },
                                2000);
        // Inserts at the caret even when the display refused the focus, so the test does not
        // depend on the wait above succeeding.
        field->insertTextAtCaret ("kept at the end");

        bool quit = false;
        // Ctrl+Q and the close button are not pumped for: the note must be stored by the time the
        // call returns. The signal path reports its end through a callback, so the loop runs until
        // quit is set.
        switch (c.end)
        {
        case End::ctrlQ:
            window.getPeer()->handleKeyPress (ctrlQ);
            break;
        case End::closeButton:
            window.closeButtonPressed();
            break;
        case End::sigterm:
        case End::sighup:
            content->closeForSignal (c.end == End::sigterm ? "SIGTERM" : "SIGHUP", [&] { quit = true; });
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
            break;
        }

        // Read through the window's own database, which is still open since the window outlives
        // the quit in this test.
        const auto row = content->database->getFileByPath (path);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->description, juce::String ("kept at the end")) << "in the library";
        // The replacement text makes a missing journal entry readable in the failure message and
        // can never equal the expected note.
        EXPECT_EQ (journalNotes (content->userFieldJournal->getFile(), path).value_or ("(none)"), juce::String ("kept at the end")) << "in the journal";
    }
}
