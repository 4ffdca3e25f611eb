/*
 * Owns the application's main window from its first placement to the quit. The constructor creates
 * the content, picks bounds that fit the displays and installs focus, mouse and key hooks, which
 * the destructor takes down in an order that leaves nothing pointing at a destroyed member.
 * Closing goes through askBeforeQuitting, which puts one open question at a time and is run again
 * after an answer, until storeLayoutAndQuit can save the layout and request the quit. Ctrl+Q in
 * other windows of the application takes the same path.
 */
#include "MainWindow.h"
#include "MainComponent.h"
#include "WindowBoundsConversion.h"

#include "config/LogManager.h"
#include "modals/ToolWindows.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackSets.h"
#include "table/FirstPaintReport.h"
#include "ui/TessaroMessageDialog.h"
#include "ui/UnsavedWork.h"

#include <algorithm>

namespace
{
bool debugEnabled()
{
    return LogManager::getInstance()->getLogLevel() == LogManager::DEBUG;
}

// The level is tested here, but the caller has already built the text, so costly texts should be
// guarded with debugEnabled at the call.
void logDebug (const juce::String& text)
{
    if (debugEnabled())
        LogManager::getInstance()->logWithLevel (LogManager::DEBUG, text);
}
} // namespace

MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colour (0xff232323), DocumentWindow::allButtons)
{
    logDebug ("MainWindow constructor started with name: " + name);

    // The default look-and-feel is set before the content exists, so every component inherits it.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    setUsingNativeTitleBar (true);
    // The window owns the content from here on and deletes it in clearContentComponent. The second
    // argument makes the window take its size from the content until setBounds replaces it below.
    setContentOwned (new MainComponent(), true);

    if (auto* content = getMainComponent())
        setMenuBar (content);

    setResizable (true, true);

    // The block limits this manager's lifetime to reading the bounds, so it is gone before the
    // window is placed.
    juce::Rectangle<int> saved;
    {
        ConfigurationManager config;
        saved = WindowBoundsConversion::toRectangle (config.getConfiguration().windowBounds);
    }

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    auto bounds = chooseBounds (saved, displays.getTotalBounds (true));

    // The first window and the fallback open on the main display and fit its work area.
    if (const auto* primary = displays.getPrimaryDisplay())
    {
        // Saved bounds equal to the default count as a first start and are replaced by a centred
        // window, whatever chooseBounds returned. Other saved bounds that were accepted stay
        // untouched.
        if (saved == getDefaultBounds())
            bounds = firstStartBounds (primary->userArea);
        else if (bounds == getFallbackBounds())
            bounds = fitInto (bounds, primary->userArea);
    }

    setBounds (bounds);

    // Rows laid out before the window shows are in its first paint.
    if (auto* content = getMainComponent())
        content->showFolderRowsIfRead();
    setVisible (true);
    FirstPaintReport::step ("window shown");
    placement = std::make_unique<FramePlacement> (*this, bounds);

    if (auto* content = getMainComponent())
    {
        content->grabKeyboardFocus();
        logDebug ("MainWindow: Keyboard focus set to MainComponent");
    }

    juce::Desktop::getInstance().addFocusChangeListener (this);
    // With true the listener also receives clicks on all nested children, which is where the
    // clicks that matter to ClickFocus land.
    addMouseListener (&clickFocus, true);
}

MainWindow::~MainWindow()
{
    placement = nullptr;
    removeMouseListener (&clickFocus);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // These are safe pointers, so a window that was deleted in the meantime reads as null. The
    // living ones must let go of quitKey, which is a member of this window.
    for (auto& other : windowsWithQuitKey)
        if (other != nullptr)
            other->removeKeyListener (&quitKey);

    // The content goes before the look-and-feel it draws with.
    setMenuBar (nullptr);
    clearContentComponent();

    // Reset only while the default is still this window's own, so a default set by someone else is
    // left alone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

// Null when there is no content or it is of another type, as during destruction, so callers test
// the result.
MainComponent* MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

//==============================================================================
juce::Rectangle<int> MainWindow::chooseBounds (juce::Rectangle<int> saved, juce::Rectangle<int> area)
{
    // Only the top left corner has to lie inside; the window may reach past the right or bottom
    // edge. The far edges are exclusive: in an area 1920 wide starting at 0, x = 1919 is accepted
    // and x = 1920 is not.
    const bool cornerOutside = saved.getX() < area.getX() || saved.getY() < area.getY() ||
                               saved.getX() >= area.getRight() || saved.getY() >= area.getBottom();

    if (cornerOutside || saved.getWidth() < minimumWidth || saved.getHeight() < minimumHeight)
        return getFallbackBounds();

    return saved;
}

juce::Rectangle<int> MainWindow::firstStartBounds (juce::Rectangle<int> workArea)
{
    const auto size = getFirstStartSize();
    return workArea.withSizeKeepingCentre (std::min (size.getWidth(), workArea.getWidth()),
                                           std::min (size.getHeight(), workArea.getHeight()));
}

juce::Rectangle<int> MainWindow::fitInto (juce::Rectangle<int> bounds, juce::Rectangle<int> workArea)
{
    if (workArea.contains (bounds))
        return bounds;

    const int width = std::min (bounds.getWidth(), workArea.getWidth());
    const int height = std::min (bounds.getHeight(), workArea.getHeight());
    // Shrinks first and moves second, because a window larger than the area could not be moved
    // inside it. In an area of 1280 x 700 at the origin, 1400 x 600 at (100, 100) becomes 1280 x
    // 600 at (0, 100).
    return bounds.withSize (width, height).constrainedWithin (workArea);
}

//==============================================================================
void MainWindow::activeWindowStatusChanged()
{
    handleActivationChange (isActiveWindow(), juce::Time::currentTimeMillis(), juce::Process::isForegroundProcess());
}

// Handles both directions of a change: losing activation stores the time, gaining it compares
// against that time. Returns true only when the absence was long enough for a refresh. Clock and
// foreground state come in as arguments, so the result does not depend on reading them here.
bool MainWindow::handleActivationChange (bool nowActive, juce::int64 nowMs, bool applicationIsForeground)
{
    auto* content = getMainComponent();

    if (nowActive)
    {
        // The first activation after the start has no earlier loss to measure from.
        if (! lastDeactivationTime.has_value())
            return false;

        const double inactiveSeconds = (double) (nowMs - *lastDeactivationTime) / 1000.0;
        if (inactiveSeconds <= refreshAfterInactiveSeconds)
            return false;

        logDebug ("MainWindow: Reloading after " + juce::String (inactiveSeconds, 1) + "s inactive");

        if (content != nullptr)
        {
            logDebug (juce::String ("MainComponent: Window refresh after wake - Components: L=") +
                      (content->hasLeftPanel() ? "1" : "0") + " C=" + (content->hasCenterPanel() ? "1" : "0") +
                      " R=" + (content->hasRightPanel() ? "1" : "0"));

            if (content->hasRightPanel())
                content->reloadZoomButtonImage();

            repaint();
        }

        return true;
    }

    lastDeactivationTime = nowMs;

    // Focus moving to one of our own dialogs leaves the application in front: playback goes on.
    if (content != nullptr && content->configurationManager != nullptr && content->hasAudioOutputManager() &&
        content->configurationManager->getConfiguration().stopPlaybackOnFocusLost && ! applicationIsForeground)
        content->stopPlaybackForFocusLoss();

    return false;
}

//==============================================================================
bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    // The two overloads are the listener step and the component step, tried in that order; the
    // second runs only if the first did not consume the key. A key neither wants goes on to the
    // base class.
    if (auto* content = getMainComponent())
        if (content->keyPressed (key, content) || content->keyPressed (key))
            return true;

    return DocumentWindow::keyPressed (key);
}

void MainWindow::focusOfChildComponentChanged (FocusChangeType cause)
{
    DocumentWindow::focusOfChildComponentChanged (cause);

    // Remembers that focus has left both the window's components and its native peer. The next
    // suitable click, handled in ClickFocus, clears the mark.
    if (auto* peer = getPeer(); peer != nullptr && ! hasKeyboardFocus (true) && ! peer->isFocused())
        focusReturnPending = true;
}

void MainWindow::ClickFocus::mouseDown (const juce::MouseEvent&)
{
    auto* peer = window.getPeer();
    // Until a click has put focus inside the window there is nothing to restore, so the mark stays
    // set for a later click.
    if (! window.focusReturnPending || peer == nullptr || ! window.hasKeyboardFocus (true))
        return;

    // A loss and a gain now make the clicked component the one the peer restores, so the
    // gain the X server still owes us keeps it focused. Where the gain came first, this
    // only repeats it.
    window.focusReturnPending = false;
    peer->handleFocusLoss();
    peer->handleFocusGain();
}

//==============================================================================
void MainWindow::closeButtonPressed()
{
    logDebug ("MainWindow::closeButtonPressed - User clicked close button");

    // A question that follows may end the process before the field would lose its focus.
    if (auto* content = getMainComponent())
        content->commitTypedFields();

    // When a question was put up, nothing more happens here: its answer continues the quit or
    // drops it.
    if (! askBeforeQuitting())
        storeLayoutAndQuit();
}

void MainWindow::storeLayoutAndQuit()
{
    // Stored while the content still exists, since the quit request may lead to the window being
    // destroyed.
    storeLayout();

    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

// Returns true when the quit has to wait for an answer, and false when nothing stands in its way.
// Callbacks of the earlier questions call it again from the top, so several kinds of unsaved work
// are asked about one after another. The caller stores the layout and quits only on false.
bool MainWindow::askBeforeQuitting()
{
    if (quitQuestionOpen)
        return true;

    // A call-out only waits for a click elsewhere.
    ToolWindows::closeCallOuts();

    // Work open in a window (a piano roll's edits) is asked about as its own close asks,
    // also when that question is on screen already; its answer saves, discards or stays,
    // and the window goes with the work.
    if (UnsavedWork::findOpen() != nullptr)
    {
        // The answer arrives later, when this window may be gone, hence the safe pointer. A
        // refusal ends the attempt, and the window stays open.
        UnsavedWork::askEveryWork (nullptr, [safe = juce::Component::SafePointer<MainWindow> (this)] (bool goOn) {
            if (safe != nullptr && goOn && ! safe->askBeforeQuitting())
                safe->storeLayoutAndQuit();
        });
        return true;
    }

    // An editor window left as it was opened goes with the quit.
    closeModalWindowsWithWorkKept();

    // Any other question of another window is answered first.
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
    {
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront();
        return true;
    }

    auto* content = getMainComponent();
    if (content == nullptr)
        return false;

    // Edits that only live in memory go with the process: the user decides first.
    if (content->askAboutUnsavedEdits ([safe = juce::Component::SafePointer<MainWindow> (this)] {
            if (safe != nullptr && ! safe->askBeforeQuitting())
                safe->storeLayoutAndQuit();
        }))
        return true;

    if (content->midiStackCoordinator == nullptr)
        return false;

    const auto& model = content->midiStackCoordinator->model;
    if (! MidiStackSets::replacingNeedsConfirmation (model))
        return false;

    // Makes a second close request return early while the dialog is up. The callback clears it on
    // every answer, so a cancelled quit can be started again.
    quitQuestionOpen = true;
    // In front of the tool window Ctrl+Q may have come from.
    toFront (true);
    TessaroMessageDialog::showChoice (content, MidiStackSets::discardTitle, MidiStackSets::quitMessage (model),
                                      "Save", "Discard", "Cancel",
                                      [safe = juce::Component::SafePointer<MainWindow> (this)] (int choice) {
                                          if (safe == nullptr)
                                              return;
                                          safe->quitQuestionOpen = false;
                                          // 1 is Save, 0 is Cancel, and the remaining choice
                                          // discards. A failed save stops the quit. Save and
                                          // Discard go straight to the quit without asking again,
                                          // because discarding leaves the model unchanged and the
                                          // same question would return.
                                          if (choice == 1 && ! safe->saveStackSetBeforeQuitting())
                                              return;
                                          if (choice != 0)
                                              safe->storeLayoutAndQuit();
                                      });
    return true;
}

// True means the quit may go on, which includes having no stack to save.
bool MainWindow::saveStackSetBeforeQuitting()
{
    auto* content = getMainComponent();
    if (content == nullptr || content->midiStackCoordinator == nullptr)
        return true;
    const auto saved = content->midiStackCoordinator->saveSet();
    if (saved.wasOk())
        return true;
    // The window stays with the set's changes, and says why.
    TessaroMessageDialog::show (content, "Save Set",
                                "The set \"" + content->midiStackCoordinator->model.setName + "\" could not be saved:\n" + saved.getErrorMessage(),
                                nullptr);
    return false;
}

void MainWindow::closeModalWindowsWithWorkKept()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Counting down keeps the remaining indexes valid while windows leave the modal list. Only
    // dialogs whose content reports no unsaved work are closed; any other modal component stays
    // and is brought to the front by the caller.
    for (int i = modal.getNumModalComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (modal.getModalComponent (i)))
            if (auto* work = dynamic_cast<UnsavedWork*> (window->getContentComponent()); work != nullptr && ! work->hasUnsavedWork())
                window->exitModalState (0);
}

// Gives each other top-level window the quit key when it first receives focus. Focus moving from
// window A to B and back to A adds two listeners, not three, because known windows are skipped.
// Entries of deleted windows are dropped first.
void MainWindow::globalFocusChanged (juce::Component* focused)
{
    auto* top = focused != nullptr ? focused->getTopLevelComponent() : nullptr;
    if (top == nullptr || top == this)
        return;

    windowsWithQuitKey.erase (std::remove_if (windowsWithQuitKey.begin(), windowsWithQuitKey.end(),
                                              [] (const auto& other) { return other.getComponent() == nullptr; }),
                              windowsWithQuitKey.end());
    for (const auto& other : windowsWithQuitKey)
        if (other.getComponent() == top)
            return;

    top->addKeyListener (&quitKey);
    windowsWithQuitKey.emplace_back (top);
}

bool MainWindow::QuitKey::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The mask removes mouse button flags, so a held button does not matter. The comparison is
    // exact: Ctrl+Q matches, Ctrl+Shift+Q does not.
    const int modifiers = key.getModifiers().getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    if (modifiers != juce::ModifierKeys::commandModifier || juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) != 'Q')
        return false;

    window.closeButtonPressed();
    return true;
}

bool MainWindow::storeLayout()
{
    auto* content = getMainComponent();

    if (content == nullptr)
        return false;

    layoutStored = storeLayoutInto (*content, getScreenBounds());
    return layoutStored;
}

bool MainWindow::storeLayoutInto (MainComponent& content, juce::Rectangle<int> windowBounds)
{
    if (content.configurationManager == nullptr)
        return false;

    // A reference, so the assignments below change the manager's own record before it is written
    // out.
    auto& config = content.configurationManager->getConfiguration();
    config.windowBounds = WindowBoundsConversion::toWindowBounds (windowBounds);
    config.leftPanelCollapsed = ! content.leftPanelVisible;
    config.rightPanelCollapsed = ! content.rightPanelVisible;
    config.leftPanelWidthRatio = content.leftPanelWidthRatio;
    config.rightPanelWidthRatio = content.rightPanelWidthRatio;
    // A hidden or absent right panel stores the stack as closed, even if it was expanded before.
    config.midiStackExpanded = content.rightPanelVisible && content.hasRightPanel() && content.isMidiStackExpanded();

    // When the content returns no collections, the ones already in the record are kept. The same
    // holds for the genres without a genre manager.
    if (auto collections = content.saveCollectionsToConfiguration())
        config.flexibleCollections = *collections;

    if (content.genreManager != nullptr)
        config.genres = content.genreManager->saveToConfiguration();

    return content.configurationManager->saveConfiguration (config);
}
