/*
 * Lays out the window's panels, keeps the window's smallest width in step with them, and passes
 * changes of audio output, selection and focus on to the parts they concern. A layout pass gathers
 * visibility, ratios and wanted widths into one input, lets MainLayout compute the areas and then
 * applies them; dragging a separator changes a ratio and runs the same pass. An output change
 * travels from the drawer and status bar to the link manager and right panel, and last to playback
 * if it is running. The parts are tested for null before use, so these methods can run while some
 * of them do not exist.
 */
#include "MainComponent.h"
#include "MainLayout.h"
#include "MidiStackDrawerHost.h"
#include "MainWindow.h"

#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "link/SafeLinkManager.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "panels/RightPanelScroller.h"
#include "panels/StatusBarComponent.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"
#include "thumbnails/ThumbnailIntegrator.h"

void MainComponent::resized()
{
    // Covers the whole window and so stands outside the computed areas; this keeps it covering
    // when the window is resized during closing.
    if (closingNotice != nullptr)
        closingNotice->setBounds (getLocalBounds());
    MainLayout::Input input;
    input.width = getWidth();
    input.height = getHeight();
    input.hasStatusBar = statusBar != nullptr;
    input.leftVisible = leftPanelVisible;
    input.rightVisible = rightPanelVisible;
    input.leftRatio = leftPanelWidthRatio;
    input.rightRatio = rightPanelWidthRatio;
    input.rightWanted = rightPanelScroller != nullptr ? rightPanelScroller->getWantedWidth() : 0;
    input.centreWanted = CenterPanel::fullHeaderWidth;

    const auto areas = MainLayout::compute (input);

    if (statusBar != nullptr)
        statusBar->setBounds (areas.statusBar);

    if (leftPanel != nullptr)
        leftPanel->setBounds (areas.left);

    if (leftSeparator != nullptr)
    {
        leftSeparator->setVisible (areas.leftSeparatorShown);
        // A separator that is not shown keeps its old bounds and is merely hidden.
        if (areas.leftSeparatorShown)
            leftSeparator->setBounds (areas.leftSeparator);
    }

    if (centerPanel != nullptr)
        centerPanel->setBounds (areas.centre);

    if (rightSeparator != nullptr)
    {
        rightSeparator->setVisible (areas.rightSeparatorShown);
        if (areas.rightSeparatorShown)
            rightSeparator->setBounds (areas.rightSeparator);
    }

    if (rightPanelScroller != nullptr)
        rightPanelScroller->setBounds (areas.right);

    // Has to follow the centre panel's setBounds, since the pills are placed from the position of
    // the results table.
    placeLearnPills();

    // Last: a window that grows lays out again, and that layout is the one that stays.
    applyWindowMinimumWidth (MainLayout::minimumWidth (input));
}

void MainComponent::applyWindowMinimumWidth (int contentWidth)
{
    // Ends the recursion: setting the limits can resize the window, which calls resized() and
    // comes back here with the same width.
    if (contentWidth == windowMinimumWidth)
        return;
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();
    if (window == nullptr)
        return;

    // Stored before the limits are set, so the nested call finds it, but after the window search,
    // so a call made before the content has a window does not count as done.
    windowMinimumWidth = contentWidth;
    // The limits apply to the outer window, so its extra width is added: a window of 1216 around
    // content of 1200 gives 16, and a content minimum of 900 becomes 916 unless
    // MainWindow::minimumWidth is larger.
    const int frame = window->getWidth() - getWidth();
    // setResizeLimits sets all four limits together, so the present maximums are read first and
    // passed back unchanged.
    const int maximumWidth = window->getConstrainer() != nullptr ? window->getConstrainer()->getMaximumWidth() : 0x3fffffff;
    const int maximumHeight = window->getConstrainer() != nullptr ? window->getConstrainer()->getMaximumHeight() : 0x3fffffff;
    window->setResizeLimits (std::max (MainWindow::minimumWidth, contentWidth + frame), MainWindow::minimumHeight,
                             maximumWidth, maximumHeight);
}

void MainComponent::separatorDragged (DraggableSeparator* separator, int delta)
{
    // Both ratios go into the calculation but just the dragged side's changes. An unknown
    // separator returns without a layout pass.
    if (separator == leftSeparator.get())
        leftPanelWidthRatio = MainLayout::draggedLeftRatio (leftPanelWidthRatio, rightPanelWidthRatio, delta, getWidth());
    else if (separator == rightSeparator.get())
        rightPanelWidthRatio = MainLayout::draggedRightRatio (leftPanelWidthRatio, rightPanelWidthRatio, delta, getWidth());
    else
        return;

    resized();
}

//==============================================================================
void MainComponent::timerCallback()
{
    if (ipcServer == nullptr)
        return;

    ipcServer->processUIUpdates();

    // Stale plug-in connections are looked for once a minute.
    static int ticks = 0;
    // The old value is compared before it is raised, so the 600th call is the one that sees 599;
    // the count then restarts at 0.
    if (ticks++ >= 599)
    {
        ipcServer->checkAndCleanupStaleConnections();
        ticks = 0;
    }
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (audioOutputManager == nullptr || source != audioOutputManager.get())
        return;

    // The drawer's row boxes belong to the output: channels for the plug-ins, instruments
    // for the System Synth. Its layout places them.
    if (midiStackDrawer != nullptr)
        midiStackDrawer->component().resized();

    // The first that applies wins: the loading text, then the passing notice, then the lasting
    // one. An empty lasting notice clears the text.
    if (statusBar != nullptr)
    {
        // A notice still in its time comes back after the loading text; an output change alone leaves it.
        statusBar->activityText = audioOutputManager->isSystemSynthLoading() ? juce::String ("Loading System Synth SoundFont...")
                                  : passingStatusNotice.isNotEmpty()         ? passingStatusNotice
                                                                             : lastingStatusNotice;
        statusBar->updateLabels();
        statusBar->updateLayout();
    }

    if (linkManager == nullptr)
        return;

    const auto mode = audioOutputManager->getOutputMode();
    const auto modeName = AudioOutputManager::getOutputModeName (mode);

    if (LogManager::isDebugEnabled())
    {
        LogManager::debug ("MainComponent::changeListenerCallback - Output mode changed");
        LogManager::debug ("  New mode: " + modeName);
        LogManager::debug (juce::String ("  Link state before: ") + (linkManager->isEnabled() ? "ENABLED" : "DISABLED"));
    }

    using LocalMode = SafeLinkManager::LocalMode;
    // Any mode other than the three local ones becomes None, which the rest of this method treats
    // as the plug-in route.
    const auto localMode = mode == AudioOutputManager::InternalSynth ? LocalMode::InternalSynth
                           : mode == AudioOutputManager::Drumkit     ? LocalMode::Drumkit
                           : mode == AudioOutputManager::SystemSynth ? LocalMode::SystemSynth
                                                                     : LocalMode::None;
    linkManager->setLocalAudioMode (localMode);
    // Read again after the mode is set, because the toggle must show the state that results from
    // it.
    const bool linkAfter = linkManager->isEnabled();
    LogManager::debug (juce::String ("  Link state after: ") + (linkAfter ? "ENABLED" : "DISABLED"));

    if (rightPanel != nullptr)
    {
        rightPanel->updateTempoDisplay();
        // On the plug-in route the toggle is left as it was.
        if (localMode != LocalMode::None)
            rightPanel->updateAbletonLinkToggle (linkAfter);
    }

    // From here on it concerns running playback alone; a mode change with the player stopped ends
    // here.
    if (playbackEngine == nullptr || playbackEngine->getPlayState() != PlaybackEngine::Playing)
        return;

    LogManager::debug ("MainComponent: Re-routing playback for mode change during active playback");

    if (localMode == LocalMode::None)
    {
        LogManager::debug ("  Re-routing to Plugin");
        playbackEngine->rerouteMidiToPlugin();
        return;
    }

    LogManager::debug ("  Re-routing to Local Audio: " + modeName);

    // The coordinator hears of the new mode before the engine reroutes its MIDI. InternalSynth and
    // SystemSynth share one path here and in the reroute below; Drumkit has its own.
    if (progressCoordinator != nullptr)
    {
        // The file keeps its id, so the right panel's progress stays on it.
        const auto path = playbackEngine->currentFilePath;
        const auto length = playbackEngine->duration.load();
        // Without a selected file the id is 0, and the path and duration still come from the
        // engine.
        const int fileId = rightPanel != nullptr && rightPanel->hasSelectedFile ? rightPanel->selectedFileId : 0;

        if (mode == AudioOutputManager::Drumkit)
            progressCoordinator->switchToDrumkitMode (fileId, path, length);
        else
            progressCoordinator->switchToInternalSynthMode (fileId, path, length);

        LogManager::debug ("  Notified ProgressCoordinator - file: " + path + ", duration: " + juce::String (length));
    }

    if (mode == AudioOutputManager::Drumkit)
        playbackEngine->rerouteMidiToDrumkit();
    else
        playbackEngine->rerouteMidiToInternalSynth();
}

void MainComponent::selectionChanged (const juce::Array<int>& fileIndices)
{
    // The bar shows a count, so moving from rows 1 and 2 to rows 5 and 6 needs no update.
    if (statusBar == nullptr || statusBar->selectedCount == fileIndices.size())
        return;

    statusBar->selectedCount = fileIndices.size();
    statusBar->updateLabels();
    statusBar->updateLayout();
}

void MainComponent::stopPlaybackForFocusLoss()
{
    if (audioOutputManager == nullptr)
        return;

    // In the local modes stopping the engine is enough. In Plugin mode the stop goes to the
    // connected plug-ins as a command, and the progress, thumbnails and right panel are then
    // cleared by hand.
    if (audioOutputManager->getOutputMode() != AudioOutputManager::Plugin)
    {
        if (playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing)
            playbackEngine->stop();
        return;
    }

    if (ipcServer != nullptr && ipcServer->getConnectedPluginCount() > 0)
        ipcServer->sendStopCommand();

    // Cleared whether or not a plug-in is connected to receive the command.
    audioOutputManager->pluginPlaybackActive = false;

    if (progressCoordinator != nullptr)
        progressCoordinator->stopPlayback();

    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->clearPluginPlayback();

    if (rightPanel != nullptr)
        rightPanel->showPlaying (false);
}
