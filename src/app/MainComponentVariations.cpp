/*
 * Opens the MIDI variations window for a file and brings the files kept there into the library. A
 * request from the right panel passes through the installed hook, which stops playback, builds the
 * window, gives it the services and callbacks it needs and passes ownership to the tool windows.
 * The services are bare pointers, so the window must close before they are destroyed. The
 * callbacks hold a guarded pointer to the main component and do nothing once it is gone.
 */
#include "MainComponent.h"

#include "ComponentIntegrator.h"
#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "platform/AppPaths.h"
#include "panels/RightPanel.h"
#include "playback/AudioOutputManager.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "modals/ToolOpeners.h"
#include "playback/ActiveDrumMapping.h"
#include "variations/view/VariationsModal.h"

void MainComponent::installVariationsCallbacks()
{
    // Captures a bare this, so clearPanelCallbacks has to empty the hook during teardown.
    if (rightPanel != nullptr)
        rightPanel->onGenerateVariationsRequested = [this] (juce::String path) { openVariationsModalForFile (path); };
}

void MainComponent::openVariationsModalForFile (const juce::String& path)
{
    // Decided before anything is touched: an empty or refused path leaves the current playback
    // running.
    if (path.isEmpty() || refusesToOpen (path))
        return;
    // In plugin mode the stop has to travel through the server. The active flag is lowered by hand
    // even when there is no server to tell.
    if (audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin)
    {
        if (ipcServer != nullptr)
            ipcServer->sendStopCommand();
        audioOutputManager->pluginPlaybackActive = false;
    }
    if (playbackEngine != nullptr)
        playbackEngine->stop();

    // Owned here until it is moved into the tool windows. Without those, it is destroyed when the
    // method returns and no window appears.
    auto modal = std::make_unique<VariationsModal> (path);
    VariationsModal::Services services;
    // Each of these pointers may be null, since none of the members is checked before its get().
    services.thumbnails = thumbnailIntegrator != nullptr ? thumbnailIntegrator->getService().getGenerator() : nullptr;
    services.engine = playbackEngine.get();
    services.outputs = audioOutputManager.get();
    services.ipcServer = ipcServer.get();
    services.database = database.get();
    services.config = configurationManager.get();
    // Becomes null by itself when the component is deleted, which is why the lambdas capture it
    // instead of this.
    juce::Component::SafePointer<MainComponent> safe (this);
    services.createPianoRoll = [safe]() -> std::unique_ptr<PianoRollView> {
        // Covers three stages of teardown: the component is gone, the panel is gone, or the
        // panel's factory has been emptied.
        if (safe == nullptr || safe->rightPanel == nullptr || ! safe->rightPanel->createPianoRoll)
            return nullptr;
        return safe->rightPanel->createPianoRoll();
    };
    modal->setServices (std::move (services));

    modal->onFilesCopied = [safe] (const juce::String& folder) {
        if (safe != nullptr)
            safe->importKeptVariations (folder);
    };
    // The path argument is ignored; the change is passed on through the same hook the right panel
    // uses for its own loop edits.
    modal->onSourceLoopRegionChanged = [safe] (const juce::String&) {
        if (safe != nullptr && safe->rightPanel != nullptr && safe->rightPanel->onLoopRegionChanged)
            safe->rightPanel->onLoopRegionChanged();
    };
    modal->onOutputModeChanged = [safe] {
        if (safe != nullptr)
            safe->refreshOutputAfterModalChange();
    };
    modal->onOpenDrumMapping = [safe] {
        if (safe != nullptr)
            if (auto* openers = safe->getToolOpeners())
                openers->openDrumMapping();
    };
    // The mapping is switched first and the right panel's toggle then set to the same value, so
    // both windows agree.
    modal->onDrumMappingToggled = [safe] (bool on) {
        if (safe == nullptr)
            return;
        if (safe->activeDrumMapping != nullptr)
            safe->activeDrumMapping->handleToggle (on);
        if (safe->rightPanel != nullptr)
            safe->rightPanel->setDrumMappingToggleState (on);
    };
    modal->onOpenMultitrackSplitter = [safe] (const juce::String& file) {
        if (safe != nullptr)
            safe->openMultitrackSplitter (file);
    };
    // Without a coordinator both stack hooks stay unset.
    if (midiStackCoordinator != nullptr)
    {
        modal->onPushToStack = [safe] (const juce::String& file, int row, int column) {
            if (safe != nullptr)
                safe->pushFileIntoMidiStack (file, row, column);
        };
        modal->getStackOccupancy = [safe] {
            return safe != nullptr ? safe->snapshotMidiStackOccupancy() : MidiStackPlacement::Occupancy{};
        };
    }

    // A tool window: closed with the main window at quit.
    if (toolWindows != nullptr)
        toolWindows->open (std::move (modal), {"Generate MIDI Variations", this, {(int) (getWidth() * 0.9), (int) (getHeight() * 0.9)}, {}, true, true, juce::Colour (0xff2a2a2a), {}});
}

void MainComponent::importKeptVariations (const juce::String& sessionFolder)
{
    LogManager::debug ("MainWindow: Files copied to " + sessionFolder);
    const juce::File folder (sessionFolder);
    if (database == nullptr || componentIntegrator == nullptr || ! folder.isDirectory())
        return;

    // Read beside what the window shows: the folder, the selection and the right panel stay.
    juce::Array<juce::File> kept;
    // Searches subfolders too (the true argument) and takes files only, keeping those with a MIDI
    // extension. Everything found is handed over in one call.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (AppPaths::hasMidiExtension (entry.getFile().getFileName()))
            kept.add (entry.getFile());
    componentIntegrator->takeInWrittenFiles (kept);
}
