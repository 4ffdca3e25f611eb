/*
 * Builds the MIDI controller input, hands it to the stack coordinator, and connects it to the
 * results table, the learn-conflict dialog, the controls call-out and the learn pills.
 * createMidiControllerInput needs the audio output manager with its device manager and the
 * coordinator; until it has run, getMidiInputAdapter gives null and the learn-mode methods answer
 * false or do nothing. The callbacks given to the adapter, the dialogs and the overlay hold a
 * SafePointer, because they may be called after the window has gone. releaseMidiControllerInput
 * takes the views and callbacks down again, while the adapter stays with the coordinator.
 */
#include "ComponentIntegrator.h"
#include "MainComponent.h"
#include "MidiStackDrawerHost.h"
#include "config/LogManager.h"
#include "controller/MidiInputAdapter.h"
#include "controller/view/LearnPillsOverlay.h"
#include "controller/view/MidiControlsDialog.h"
#include "panels/CenterPanel.h"
#include "panels/StatusBarComponent.h"
#include "playback/AudioOutputManager.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackGeometry.h"
#include "table/SearchResultsTable.h"
#include "ui/TessaroMessageDialog.h"

//==============================================================================
// The MIDI controller input: building it, browser actions, learn conflicts, the
// assignment call-out and the learn pills.

MidiInputAdapter* MainComponent::getMidiInputAdapter() const
{
    // The cast gives null both for an empty inputAdapter and for an input of another type, so
    // callers need a single null test.
    return midiStackCoordinator != nullptr ? dynamic_cast<MidiInputAdapter*> (midiStackCoordinator->inputAdapter.get()) : nullptr;
}

void MainComponent::createMidiControllerInput()
{
    // An adapter already in place ends the call, so the overlay and the callbacks stay bound to
    // one adapter.
    if (audioOutputManager == nullptr || audioOutputManager->getDeviceManager() == nullptr || midiStackCoordinator == nullptr || midiStackCoordinator->inputAdapter != nullptr)
        return;

    auto owned = std::make_unique<MidiInputAdapter> (*midiStackCoordinator, *audioOutputManager->getDeviceManager());
    // Taken before the move: owned is empty afterwards, but the object keeps its address under the
    // coordinator, so the reference stays good.
    auto& adapter = *owned;
    midiStackCoordinator->inputAdapter = std::move (owned);
    adapter.loadMappingsFile();
    // The identifier is asked for after the mappings file is loaded, so the selection works with
    // whatever the load left in the adapter.
    adapter.selectDevice (adapter.getDeviceIdentifier());

    installControllerBrowser();
    const juce::Component::SafePointer<MainComponent> safe (this);
    adapter.onBrowserAction = [safe] (MidiInputAdapter::ActionType action) {
        // Browser actions change components, which belongs on the message thread, so the action is
        // posted. The window is tested when the posted call runs, since it may close in between.
        juce::MessageManager::callAsync ([safe, action] {
            if (safe != nullptr)
                safe->controllerBrowser.perform (action);
        });
    };
    adapter.onLearnConflict = [safe] (auto key, auto target, auto existingKey, auto existingTarget, std::function<void (bool)> reply) {
        // The adapter gets an answer even when the window has gone: false, the same as Cancel in
        // the dialog.
        if (safe == nullptr)
            return reply (false);
        safe->confirmLearnConflictAsync (key, target, existingKey, existingTarget, std::move (reply));
    };

    learnPillsOverlay = std::make_unique<LearnPillsOverlay> (adapter, [safe] {
        return safe == nullptr || safe->isGalaxyViewActive() || safe->isMidiControlsOpen();
    });
    addAndMakeVisible (*learnPillsOverlay);
    learnPillsOverlay->setVisible (false);

    // The problem is told twice: in the status bar at once, and in a dialog posted to open after
    // this method has returned.
    if (const auto problem = adapter.getStartupProblem(); problem.isNotEmpty())
    {
        if (statusBar != nullptr)
        {
            statusBar->activityText = problem;
            statusBar->updateLabels();
        }
        juce::MessageManager::callAsync ([safe, problem] {
            if (safe != nullptr)
                TessaroMessageDialog::show (safe.getComponent(), "MIDI Mappings", problem, {});
        });
    }
}

void MainComponent::installControllerBrowser()
{
    controllerBrowser.getRowCount = [this] { return resultsTable != nullptr ? resultsTable->getNumRows() : 0; };
    controllerBrowser.getSelectedRow = [this] {
        const auto rows = resultsTable != nullptr ? resultsTable->getSelectedRows() : juce::Array<int>();
        // With several rows selected the first of the set counts: rows 4, 7 and 9 give 4. No
        // selection and no table both give -1.
        return rows.isEmpty() ? -1 : rows.getFirst();
    };
    controllerBrowser.selectRow = [this] (int row) {
        if (resultsTable != nullptr)
            resultsTable->selectRow (row, false, true);
    };
    controllerBrowser.isGalaxyShown = [this] { return isGalaxyViewActive(); };
    controllerBrowser.playRow = [this] (int row) {
        const int fileIndex = resultsTable != nullptr ? resultsTable->getFileIndexForRow (row) : -1;
        if (fileIndex < 0)
            return false;
        reportPlayClick (fileIndex);
        return true;
    };
    controllerBrowser.stopPlayback = [this] {
        if (componentIntegrator != nullptr)
            componentIntegrator->playButtonClicked (-1);
    };
}

void MainComponent::confirmLearnConflictAsync (MidiInputAdapter::MappingKey, MidiInputAdapter::Mapping,
                                               MidiInputAdapter::MappingKey existingKey, MidiInputAdapter::Mapping existingTarget,
                                               std::function<void (bool)> reply)
{
    // After "Don't ask again" the reply comes straight away, before this method returns; otherwise
    // it comes later from the dialog. The adapter has to cope with both.
    if (skipLearnConflictPrompt)
        return reply (true);

    const juce::Component::SafePointer<MainComponent> safe (this);
    TessaroMessageDialog::showOkCancelWithCheckbox (this, "MIDI Mapping Conflict", ControllerBrowser::learnConflictMessage (existingKey, existingTarget),
                                                    "Replace", "Cancel", "Don't ask again this session",
                                                    [safe, reply] (bool replace, bool ticked) {
                                                        // The tick counts only together with Replace.
                                                        // Remembering it after a Cancel would turn later
                                                        // conflicts into silent replacements, because the
                                                        // shortcut above answers true.
                                                        if (replace && ticked && safe != nullptr)
                                                            safe->skipLearnConflictPrompt = true;
                                                        reply (replace);
                                                    });
}

bool MainComponent::isMidiControlsOpen() const
{
    // Both are needed: the flag is set before the call-out exists, and the pointer clears itself
    // when the box is deleted, so a flag left over does not count as open.
    return midiControlsOpen && midiControlsCallout != nullptr;
}

void MainComponent::toggleMidiControls()
{
    if (midiControlsCallout != nullptr)
    {
        midiControlsCallout->dismiss();
        // dismiss() closes the box through a posted message, so the pointer would still be set for
        // a while. Clearing both fields by hand lets updateVisibility below see the closed state
        // at once.
        midiControlsCallout = nullptr;
        midiControlsOpen = false;
    }
    else if (auto* adapter = getMidiInputAdapter())
    {
        juce::Rectangle<int> anchor;
        if (auto* button = centerPanel != nullptr ? centerPanel->getMidiHeaderButton() : nullptr)
            anchor = getLocalArea (nullptr, button->getScreenBounds());
        // Without a button, or with one that has no area, the call-out points at the middle of the
        // window: a 1001 by 601 window gives the single pixel at (500, 300).
        if (anchor.isEmpty())
            anchor = {(getWidth() - 1) / 2, (getHeight() - 1) / 2, 1, 1};

        midiControlsOpen = true;
        const juce::Component::SafePointer<MainComponent> safe (this);
        auto dialog = std::make_unique<MidiControlsDialog> (*adapter, [safe] {
            if (safe == nullptr)
                return;
            safe->midiControlsOpen = false;
            safe->midiControlsCallout = nullptr;
            if (safe->learnPillsOverlay != nullptr)
                safe->learnPillsOverlay->updateVisibility();
        });
        // The box owns the dialog and deletes itself when closed; the member here merely watches
        // it.
        midiControlsCallout = &juce::CallOutBox::launchAsynchronously (std::move (dialog), anchor, this);
    }
    else
    {
        TessaroMessageDialog::show (this, "MIDI Controls", "MIDI input is not initialised yet.", {});
        return;
    }

    if (learnPillsOverlay != nullptr)
        learnPillsOverlay->updateVisibility();
}

void MainComponent::placeLearnPills()
{
    if (learnPillsOverlay == nullptr || centerPanel == nullptr || resultsTable == nullptr)
        return;

    const auto table = getLocalArea (resultsTable.get(), resultsTable->getLocalBounds());
    const int height = LearnPillsOverlay::overlayHeight;
    // Centres the overlay on the table: a table at y 100 with height 400 and an overlay 40 high
    // would give 100 + 200 - 20 = 280.
    int y = table.getY() + table.getHeight() / 2 - height / 2;

    // Level with the drawer's first row when the drawer shows a grid.
    if (midiStackDrawer != nullptr && midiStackDrawer->component().isVisible())
    {
        auto& drawer = midiStackDrawer->component();
        const int room = drawer.getWidth() - 16;
        // Passes from a drawer width of 166: room is 150, and 150 - 140 - 6 leaves 4. At 165 it
        // leaves 3, and a room under 140 leaves -6, so the pills stay centred on the table.
        if (room - juce::jmin (room, 140) - 6 >= 4)
        {
            const MidiStackGeometry geometry (drawer.getWidth(), drawer.getHeight());
            // The cell's bottom edge, converted to window coordinates, becomes the overlay's
            // bottom edge.
            y = getLocalPoint (&drawer, geometry.cell (0, 0).getBottomLeft()).y - height;
        }
    }
    learnPillsOverlay->setBounds (table.getX(), y, table.getWidth(), height);
    learnPillsOverlay->toFront (false);
}

void MainComponent::releaseMidiControllerInput()
{
    // Deleted at once instead of dismissed, because the dialog inside refers to the adapter and
    // dismissing would let it live on until a later message.
    if (midiControlsCallout != nullptr)
        delete midiControlsCallout.getComponent();
    learnPillsOverlay.reset();
    if (auto* adapter = getMidiInputAdapter())
    {
        adapter->onBrowserAction = nullptr;
        adapter->onLearnConflict = nullptr;
    }
}

//==============================================================================
// Keyboard: Escape leaves learn mode (the shortcuts ask these)

bool MainComponent::isControllerLearnModeOn() const
{
    const auto* adapter = getMidiInputAdapter();
    return adapter != nullptr && adapter->getLearnState().learnModeEnabled;
}

bool MainComponent::isControllerLearning() const
{
    const auto* adapter = getMidiInputAdapter();
    return adapter != nullptr && adapter->getLearnState().learning;
}

void MainComponent::cancelControllerLearn()
{
    if (auto* adapter = getMidiInputAdapter())
        adapter->cancelLearning();
}

void MainComponent::leaveControllerLearnMode()
{
    if (auto* adapter = getMidiInputAdapter())
        adapter->setLearnModeEnabled (false);
}
