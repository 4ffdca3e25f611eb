/*
 * Drives the main component through the callbacks of its right panel and checks that a change to
 * key shift or chord fit reaches the parts that hold their own settings: configuration, playback
 * engine, results table and stack coordinator. Two tests prepare the settings file first and build
 * the component afterwards, to see what a start makes of stored values. One test uses the real
 * main window, since it needs native windows and screen positions. The helpers find panels and
 * buttons by type or text in the component tree.
 */
#include "MainComponentFixture.h"
#include "app/MainWindow.h"

#include "chordfit/view/KeyShiftSelectorPanel.h"
#include "config/ConfigurationManager.h"
#include "selftest/MidiFixtureKit.h"
#include "chordfit/view/VivarOraModal.h"
#include "stack/MidiStackCoordinator.h"

namespace
{
class MainComponentChordFitTest : public MainComponentFixture
{
};

// Searches depth first, the root itself before its children, and returns the first match. Null
// means that nothing of this type is in the tree, which the tests also use to show that a panel
// has closed.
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

// A window on the desktop is no child of the main component, so the search starts anew from each
// top-level window.
template <typename Kind>
Kind* findInWindows()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* found = findShown<Kind> (*juce::TopLevelWindow::getTopLevelWindow (i)))
            return found;
    return nullptr;
}

// Same walk as findShown, but the button's text has to match exactly.
juce::TextButton* findButton (juce::Component& root, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::TextButton*> (&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = findButton (*child, text))
            return found;
    return nullptr;
}

/** A left click at a screen point as the X server hands it to the framework: the
    window is raised, then pressed and released. */
void pressAndRelease (juce::ComponentPeer& peer, juce::Point<int> screenPoint)
{
    // The peer takes positions relative to itself, so the screen point is converted first. The
    // second event carries no button modifier, which makes it the release; its time is 80 ms
    // later.
    const auto at = peer.globalToLocal (screenPoint.toFloat());
    const auto now = juce::Time::currentTimeMillis();
    peer.toFront (true);
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, now);
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 80);
}

// Builds an event to be passed straight to a mouse method, bypassing the peer and the search for
// the component under the mouse. Position and press position are the same, with one click and no
// drag.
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
    // The index of a key is not its pitch class: index 2 is E, and E is stored as 4, its distance
    // from C in half steps.
    selector->mouseDown (clickAt (*selector, selector->keyBounds (2).getCentre())); // "E"

    const auto& stored = content->configurationManager->getConfiguration();
    EXPECT_TRUE (stored.keyShiftEnabled);
    EXPECT_EQ (stored.keyShiftRootNote, 4);
    EXPECT_EQ (stored.keyShiftAlgorithm, "quantize");
    EXPECT_TRUE (content->playbackEngine->getTransformSettings().keyShiftEnabled);
    EXPECT_EQ (content->playbackEngine->getTransformSettings().targetRoot, 4);
    // The table has settings of its own for the copies it writes for a drag, so the shift must
    // reach it separately from the engine.
    EXPECT_TRUE (content->resultsTable->getDragCopySettings().keyShiftEnabled);
    EXPECT_EQ (content->resultsTable->getDragCopySettings().keyShiftRootNote, 4);
    EXPECT_TRUE (content->rightPanel->getKeyShiftButton().text.contains ("E")) << content->rightPanel->getKeyShiftButton().text;
    ASSERT_NE (content->midiStackCoordinator, nullptr);
    EXPECT_TRUE (content->midiStackCoordinator->globalKeyShift.enabled);
    EXPECT_EQ (content->midiStackCoordinator->globalKeyShift.targetRoot, 4);

    // Destroyed by hand and not at the end of the scope, so that settle() runs with the component
    // already gone.
    content.reset();
    settle();
}

TEST_F (MainComponentChordFitTest, AStoredRootBeyondElevenIsKeptAndReachesEngineTableAndStackAsItsPitchClass)
{
    // The inner scope ends the manager before its file is edited, so none with older values is
    // alive while the new ones are written.
    makeSongLibrary();
    {
        ConfigurationManager defaults; // writes the file of a first start
    }
    const auto settings = ConfigurationManager::getConfigurationFile();
    auto document = juce::JSON::parse (settings.loadFileAsString());
    ASSERT_TRUE (document.isObject());
    // The root goes in through the file's JSON and not through the manager, as a value already on
    // disk at start.
    document.getDynamicObject()->setProperty (
        "keyShift", juce::JSON::parse (R"({"enabled": true, "rootNote": 14, "scaleType": "major", "algorithm": "transpose"})"));
    ASSERT_TRUE (settings.replaceWithText (juce::JSON::toString (document)));

    auto content = std::make_unique<MainComponent>();
    settle();

    EXPECT_EQ (content->configurationManager->getConfiguration().keyShiftRootNote, 14) << "kept as given";
    // 14 wraps at 12 to 2. The configuration keeps the 14 while the engine, the table and the
    // stack get the 2, so compare roots by pitch class and not with the stored number.
    EXPECT_EQ (content->playbackEngine->getTransformSettings().targetRoot, 2);
    EXPECT_EQ (content->resultsTable->getDragCopySettings().keyShiftRootNote, 2);
    ASSERT_NE (content->midiStackCoordinator, nullptr);
    EXPECT_EQ (content->midiStackCoordinator->globalKeyShift.targetRoot, 2) << "D, not the B a clamp to 11 would give";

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
    // The chord fit opens in a window of its own, so a search below the main component would not
    // find it.
    auto* modal = findInWindows<VivarOraModal>();
    ASSERT_NE (modal, nullptr) << "the right panel's button opens the window";
    EXPECT_TRUE (modal->getPreviewInfoText().startsWith ("Original Key: "));

    // The selected file doubles as the reference, which gives the fit a chord source before a card
    // is chosen.
    modal->loadReferenceFile (selected);
    // Card 2 sets the "scale" mapping and switches the fit on; card 0 below switches it off again.
    // The button text is checked both times because it has to follow the modal, which lives in
    // another window.
    modal->selectCard (2);
    EXPECT_EQ (content->rightPanel->getVivarOraButton().text, "Chord Fit\nON");
    EXPECT_EQ (content->configurationManager->getConfiguration().vivarOraMappingMode, "scale");
    EXPECT_TRUE (content->playbackEngine->getTransformSettings().chordFitEnabled);

    modal->selectCard (0);
    EXPECT_EQ (content->rightPanel->getVivarOraButton().text, "Chord Fit\nOFF");

    content.reset();
    settle();
}

TEST_F (MainComponentChordFitTest, APressOnTheChordFitWindowWhileKeyShiftWaitsStaysInThatWindow)
{
    makeSongLibrary();
    // The whole window is built here, since the press goes in through a native peer and lands by
    // screen position.
    MainWindow window ("Tessaro");
    auto& content = *window.getMainComponent();
    settle();
    ASSERT_TRUE (selectFirstRow (content).isNotEmpty());

    content.rightPanel->onVivarOraRequested();
    auto* modal = findInWindows<VivarOraModal>();
    ASSERT_NE (modal, nullptr);
    // The window deletes itself when it closes.
    juce::Component::SafePointer<juce::Component> chordFit (modal->getTopLevelComponent());
    auto* close = findButton (*modal, "Close");
    ASSERT_NE (close, nullptr);
    // The press is handed to this peer, so it must exist before the selector opens.
    ASSERT_NE (chordFit->getPeer(), nullptr);
    // The window lies over the results table, where a press that went astray would land.
    ASSERT_TRUE (window.getScreenBounds().contains (close->getScreenBounds().getCentre()));

    content.rightPanel->onKeyShiftRequested();
    ASSERT_NE (findShown<KeyShiftSelectorPanel> (content), nullptr);
    settle();
    // The rating stands for the table: a press that went through to a row could change it, so it
    // is read before and compared after.
    const auto ratingBefore = content.database->getFileByPath (content.rightPanel->currentFileInfo->filePath)->rating;

    // Sent to the chord fit window's own peer while the selector is open in the main window, so
    // one press has to do two things: work the button and close the selector.
    pressAndRelease (*chordFit->getPeer(), close->getScreenBounds().getCentre());
    settle();

    // Both states are right, as the window may be deleted already or just hidden with its deletion
    // still to come. The null test goes first, so a deleted window isn't asked whether it is
    // visible.
    EXPECT_TRUE (chordFit == nullptr || ! chordFit->isVisible()) << "the press on Close closed the Chord Fit window";
    EXPECT_EQ (findShown<KeyShiftSelectorPanel> (content), nullptr) << "the selector closed as for any click outside it";
    EXPECT_EQ (content.database->getFileByPath (content.rightPanel->currentFileInfo->filePath)->rating, ratingBefore);
}

TEST_F (MainComponentChordFitTest, AChordFitRestoredAtStartLeavesTheDrumsAsBeforeTheRestart)
{
    // A C major bar as the stored reference, and a kit on channel 10 over a bass.
    juce::MidiMessageSequence chord, kit;
    MidiFixtureKit::addChord (chord, {60, 64, 67}, 0, 1920);
    // Each beat has a kick on the beat and a hat half a beat later, at 240 of 480 ticks. The bass
    // on channel 2 plays note 42 like the hat, so only the channel tells them apart: the bass must
    // move and the hat must not.
    for (int beat = 0; beat < 4; ++beat)
    {
        MidiFixtureKit::addNote (kit, 10, 36, beat * 480.0, 120);
        MidiFixtureKit::addNote (kit, 10, 42, beat * 480.0 + 240, 120);
        MidiFixtureKit::addNote (kit, 2, 42, beat * 480.0, 400);
    }
    const auto reference = scratch / "Reference.mid";
    const auto beat = scratch / "Beat.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (reference, {chord}));
    ASSERT_TRUE (MidiFixtureKit::writeTracks (beat, {kit}));
    {
        // The record is a copy, so nothing is stored until it is saved. The scope ends the manager
        // before the component is built, as a restart would.
        ConfigurationManager config;
        auto record = config.getConfiguration();
        record.vivarOraEnabled = true;
        record.vivarOraReferenceFile = reference.getFullPathName();
        record.vivarOraMappingMode = "nearest";
        ASSERT_TRUE (config.saveConfiguration (record));
    }

    auto content = std::make_unique<MainComponent>();
    settle();
    auto& engine = *content->playbackEngine;
    ASSERT_TRUE (engine.getTransformSettings().chordFitActive()) << "the chord fit is back after the restart";
    EXPECT_TRUE (engine.getTransformSettings().chordExcludeDrums);

    // Loaded after the settings are back, so the output read below is made with the fit in place.
    ASSERT_TRUE (engine.loadFileFromPath (beat.getFullPathName()));
    int kicks = 0, hats = 0, fittedBass = 0;
    for (const auto* h : engine.getLocalOutputSequence())
        if (h->message.isNoteOn())
        {
            // The chord's pitch classes are 0, 4 and 7. Note 42 has pitch class 6, one half step
            // from 7 and two from 4, so "nearest" gives 43. A drum moved by the fit would miss its
            // number here and lower the count.
            const int note = h->message.getNoteNumber();
            kicks += h->message.getChannel() == 10 && note == 36 ? 1 : 0;
            hats += h->message.getChannel() == 10 && note == 42 ? 1 : 0;
            fittedBass += h->message.getChannel() == 2 && note == 43 ? 1 : 0; // F# fits to G
        }
    EXPECT_EQ (kicks, 4);
    EXPECT_EQ (hats, 4);
    EXPECT_EQ (fittedBass, 4);

    content.reset();
    settle();
}
