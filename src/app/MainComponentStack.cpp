/*
 * Puts files into the MIDI stack, one at a time or as a random set, and brings the views and the
 * output selection up to date afterwards. Single files go through pushFileIntoMidiStack, which
 * checks the target and asks before replacing; random sets are planned first and then written by
 * the coordinator in one call. Both routes end in refreshMidiStackDrawer, since the drawer shows a
 * copy it has to sync from the model. Questions are asynchronous, so state is checked again when
 * the answer arrives. The remaining methods carry loop region and output mode changes from the
 * tool windows to the panel and the plugin.
 */
#include "ComponentIntegrator.h"
#include "EditorDialogLaunchers.h"
#include "MainComponent.h"
#include "MidiStackDrawerHost.h"
#include "config/LogManager.h"
#include "panels/RightPanel.h"
#include "panels/RightPanelScroller.h"
#include "playback/AudioOutputManager.h"
#include "playback/OutputSegments.h"
#include "playback/PluginOutputRouter.h"
#include "stack/MidiStackCoordinator.h"

//==============================================================================
// Sending files to the MIDI stack

void MainComponent::installMidiStackCallbacks()
{
    if (componentIntegrator != nullptr)
    {
        componentIntegrator->onSendToMidiStack = [this] (const juce::String& path) { sendFileToFirstFreeStackCell (path); };
        componentIntegrator->onRandomSetToStack = [this] { handleRandomSetToStackRequest(); };
    }
}

MidiStackPlacement::Occupancy MainComponent::snapshotMidiStackOccupancy() const
{
    // Callers need no check of their own: without a coordinator a null model is passed on instead
    // of being dereferenced.
    return MidiStackPlacement::snapshot (midiStackCoordinator != nullptr ? &midiStackCoordinator->model : nullptr);
}

void MainComponent::sendFileToFirstFreeStackCell (const juce::String& path)
{
    if (midiStackCoordinator == nullptr)
        return;

    // The snapshot is taken right before the push, with no wait in between, so the cell found is
    // still the free one. When no cell is free, the file is not placed and the message below is
    // shown.
    if (const auto cell = MidiStackPlacement::firstFreeCell (snapshotMidiStackOccupancy()))
    {
        pushFileIntoMidiStack (path, cell->row, cell->column);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, MidiStackPlacement::fullTitle,
                                            MidiStackPlacement::fullMessage);
}

// Loads the file at once or after a yes from the user. A caller can't tell which happened, nor
// whether the request was dropped, because nothing is returned.
void MainComponent::pushFileIntoMidiStack (const juce::String& path, int row, int column)
{
    // These checks come first, so the user is never asked about a cell outside the grid or a file
    // that would be refused anyway.
    if (midiStackCoordinator == nullptr || ! MidiStackPlacement::isInGrid (row, column) || refusesToOpen (path))
        return;

    juce::Component::SafePointer<MainComponent> safe (this);
    // Captures copies of the path and the cell, because the answer may arrive after this method
    // has returned and its arguments are gone. For the same reason the component and the
    // coordinator are checked again inside.
    auto load = [safe, path, row, column] {
        if (safe == nullptr || safe->midiStackCoordinator == nullptr)
            return;
        MidiStackPlacement::loadIntoCell (*safe->midiStackCoordinator, path, row, column);
        safe->refreshMidiStackDrawer();
    };

    if (! MidiStackPlacement::needsReplaceQuestion (midiStackCoordinator->model, row, column))
    {
        load();
        return;
    }

    auto answer = [load] (bool replace) {
        if (replace)
            load();
    };

    const auto message = MidiStackPlacement::replaceMessage (row, column);

    // When this hook is set it takes the place of the message box and receives the same answer
    // callback, so both ways lead to the same load. Moving the callback is fine here because this
    // branch returns.
    if (askToReplaceCell)
    {
        askToReplaceCell (MidiStackPlacement::replaceTitle, message, std::move (answer));
        return;
    }

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (MidiStackPlacement::replaceTitle)
                       .withMessage (message)
                       .withButton ("Replace")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);

    // JUCE numbers the buttons from 1 and gives 0 for the last, so Replace is 1 and Cancel is 0;
    // anything but 1 leaves the cell alone.
    juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
}

void MainComponent::handleRandomSetToStackRequest()
{
    if (database == nullptr || midiStackCoordinator == nullptr)
        return;

    checkAndShowFingerprintReminder();

    // With no files in the stack there is nothing to lose, so the set is written without a
    // question.
    if (! MidiStackRandomSet::holdsFiles (midiStackCoordinator->model))
    {
        fillMidiStackWithRandomSet (MidiStackRandomSet::Mode::overwriteAll);
        return;
    }

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (MidiStackRandomSet::questionTitle)
                       .withMessage (MidiStackRandomSet::questionMessage)
                       .withButton ("Overwrite All")
                       .withButton ("Fill empty only")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);

    // The stack may change before the answer: the cells are read again then.
    juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer<MainComponent> (this)] (int result) {
        // With three buttons the results are 1 for overwriting all, 2 for filling the empty cells
        // and 0 for Cancel.
        if (safe == nullptr || result == 0)
            return;
        safe->fillMidiStackWithRandomSet (result == 1 ? MidiStackRandomSet::Mode::overwriteAll
                                                      : MidiStackRandomSet::Mode::fillEmpty);
    });
}

void MainComponent::fillMidiStackWithRandomSet (MidiStackRandomSet::Mode mode)
{
    // Checked again although the request handler did so, because a call from the dialog comes
    // later.
    if (database == nullptr || midiStackCoordinator == nullptr)
        return;

    auto& coordinator = *midiStackCoordinator;
    const auto plan = MidiStackRandomSet::plan (*database, coordinator.model, mode);

    // The three exits run from the broadest cause to the narrowest, so the log names the first
    // reason that applies. None of them touches the stack or its playback.
    if (plan.targets == 0)
    {
        LogManager::info (juce::CharPointer_UTF8 ("Random Set \xe2\x86\x92 MidiStack: no target cells (no-op)"));
        return;
    }
    if (plan.seedId == 0)
    {
        LogManager::info (juce::CharPointer_UTF8 ("Random Set \xe2\x86\x92 MidiStack: library has no files"));
        return;
    }
    if (plan.assignments.empty())
    {
        LogManager::info (juce::CharPointer_UTF8 ("Random Set \xe2\x86\x92 MidiStack: no candidates resolved"));
        return;
    }

    // Playback stops only once there is something to write, and before the write, so cells are not
    // swapped under a running stack.
    if (coordinator.playing)
        coordinator.stopPlaybackImmediate();

    const int written = coordinator.applyRandomSet (plan.assignments);
    refreshMidiStackDrawer();
    if (rightPanel != nullptr)
        rightPanel->repaint();

    // With 14 cells written and 2 short ones the line ends in "written=14 short_rows=2"; without
    // short cells the last part is left off.
    auto line = juce::String (juce::CharPointer_UTF8 ("Random Set \xe2\x86\x92 MidiStack: seed=")) + juce::String (plan.seedId) + " key=" + plan.key + " mode=" + MidiStackRandomSet::modeName (mode) + " written=" + juce::String (written);
    if (plan.shortCells > 0)
        line << " short_rows=" << plan.shortCells;
    LogManager::info (line);
}

// Needed after each change to the model. The sync comes before the repaint, or the drawer would
// draw its old cells. Without a drawer the panel is not repainted either, which is why the random
// set repaints it separately.
void MainComponent::refreshMidiStackDrawer()
{
    if (midiStackDrawer == nullptr)
        return;
    midiStackDrawer->component().syncFromModel();
    midiStackDrawer->component().repaint();
    // The closed drawer's bar shows whether the set has unsaved changes.
    if (rightPanelScroller != nullptr)
        rightPanelScroller->getDrawerBar().repaint();
    if (rightPanel != nullptr)
        rightPanel->repaint();
}

//==============================================================================
// Handlers the tool modals share

void MainComponent::handleModalLoopRegionChanged (const juce::String& path)
{
    if (path.isEmpty())
        return;

    // The panel is refreshed only when the changed file is the one it shows, matched by exact
    // path. The plugin sync below runs for any non-empty path.
    if (rightPanel != nullptr && rightPanel->hasSelectedFile && rightPanel->currentFileInfo != nullptr && rightPanel->currentFileInfo->filePath == path)
        rightPanel->refreshSelectedFileLoopRegionFromStore();

    syncSelectedLoopRegionToPluginState (path);
}

void MainComponent::syncSelectedLoopRegionToPluginState (const juce::String& path)
{
    if (pluginOutputRouter != nullptr)
        pluginOutputRouter->syncLoopRegion (path);
}

// Brings the panel in line with an output mode that was changed in a tool window: availability
// first, then the selector, then the panel's own handling of the mode.
void MainComponent::refreshOutputAfterModalChange()
{
    if (rightPanel == nullptr)
        return;

    rightPanel->updatePluginAvailability();

    if (audioOutputManager == nullptr)
        return;

    const int mode = (int) audioOutputManager->getOutputMode();
    // The mode is range-checked as an integer before it is mapped, so a mode without a segment
    // leaves the selector as it is.
    if (mode < 0 || mode >= OutputSegments::count)
        return;

    const int segment = OutputSegments::modeToSegment (mode);
    auto& selector = rightPanel->getAudioModeSelector();

    // The selector is touched only if the segment differs and exists in it. The handler below runs
    // in either case, so the panel also reacts when the selector already showed the right mode.
    if (segment != selector.getSelectedSegment() && segment < selector.getNumSegments())
    {
        selector.setSelectedSegment (segment);
        selector.repaint();
    }

    rightPanel->handleAudioModeChanged (segment);
}

//==============================================================================
void MainComponent::updateAutoSelectFirstFile()
{
    if (centerPanel == nullptr || resultsTable == nullptr)
        return;

    // A missing output manager counts as not being in plugin mode, and a missing configuration as
    // not following the transport. Both flags go to the decision and to the log text, so the two
    // describe the same state.
    const bool pluginMode = audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin;
    const bool autoFollow = configurationManager != nullptr && configurationManager->getConfiguration().autoFollowDAWTransport;

    resultsTable->setAutoSelectFirstFile (EditorDialogLaunchers::shouldAutoSelectFirstFile (pluginMode, autoFollow));
    LogManager::info (EditorDialogLaunchers::describeAutoSelect (pluginMode, autoFollow));
}
