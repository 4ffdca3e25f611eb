/*
 * Opens the multitrack splitter on one file after silencing whatever is playing, in the plugin as
 * well as in the local engine. The window borrows the main component's services as raw pointers
 * and reports back through callbacks, which cover loop regions, output mode, variations and the
 * MIDI stack. Those that reach the main component directly hold a SafePointer and do nothing once
 * it is deleted. All callbacks are attached before the window is handed to the tool windows, which
 * take ownership of it.
 */
#include "ComponentIntegrator.h"
#include "MainComponent.h"

#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "modals/ToolWindows.h"
#include "panels/RightPanel.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginOutputRouter.h"
#include "splitter/view/MultitrackSplitterModal.h"
#include "stack/MidiStackCoordinator.h"

void MainComponent::openMultitrackSplitter (const juce::String& path)
{
    LogManager::debug ("MainWindow: Split Channels button clicked - " + path);
    // Checked before anything is stopped, so a refused path leaves the current playback running.
    if (refusesToOpen (path))
        return;
    // In plugin mode the sound comes from the other side of the link, so stopping the local engine
    // would not be enough. The active flag is cleared even when there is no server to send the
    // stop to.
    if (audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin)
    {
        if (ipcServer != nullptr)
            ipcServer->sendStopCommand();
        audioOutputManager->pluginPlaybackActive = false;
    }
    if (playbackEngine != nullptr)
        playbackEngine->stop();

    MultitrackSplitterModal::Services services;
    services.playbackEngine = playbackEngine.get();
    services.audioOutputManager = audioOutputManager.get();
    services.ipcServer = ipcServer.get();
    services.configManager = configurationManager.get();

    auto splitter = std::make_unique<MultitrackSplitterModal> (path, services);
    splitter->onClosed = [] { LogManager::debug ("MainWindow: MultitrackSplitterModal closed"); };
    // The file name only decides whether to act: the panel refreshes its own selected file, and
    // the router is then given an empty path instead of this one.
    splitter->onLoopRegionChanged = [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& file) {
        if (safe != nullptr && file.isNotEmpty() && safe->rightPanel != nullptr)
        {
            safe->rightPanel->refreshSelectedFileLoopRegionFromStore();
            if (safe->pluginOutputRouter != nullptr)
                safe->pluginOutputRouter->syncLoopRegion ({});
        }
    };
    splitter->onOutputModeChanged = [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe != nullptr)
            safe->refreshOutputAfterModalChange();
    };
    // Takes the factory the panel holds right now, so installPianoRollAndDrumMapping must have run
    // before for the splitter to offer that piano roll.
    if (rightPanel != nullptr)
        splitter->createPianoRoll = rightPanel->createPianoRoll;
    splitter->onOpenVariations = [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& file) {
        if (safe != nullptr)
            safe->openVariationsModalForFile (file);
    };
    if (midiStackCoordinator != nullptr)
    {
        splitter->onSendToStack = [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& file, int row,
                                                                                               int column) {
            if (safe == nullptr)
                return;
            // This can return while the question about replacing a cell is still open, so the
            // library takes the file in whatever the answer is.
            safe->pushFileIntoMidiStack (file, row, column);
            // The part is written below the generations root: the library keeps it too.
            if (safe->componentIntegrator != nullptr)
                safe->componentIntegrator->takeInWrittenFiles ({juce::File (file)});
        };
        splitter->getStackOccupancy = [safe = juce::Component::SafePointer<MainComponent> (this)] {
            // The braces zero the grid, so a deleted main component yields a grid with no cell
            // marked. The copy goes cell by cell into the splitter's own 4 by 4 type.
            MultitrackSplitterModal::StackOccupancy cells{};
            if (safe != nullptr)
            {
                const auto taken = safe->snapshotMidiStackOccupancy();
                for (size_t r = 0; r < 4; ++r)
                    for (size_t c = 0; c < 4; ++c)
                        cells[r][c] = taken[r][c];
            }
            return cells;
        };
    }
    // Nine tenths of the main window, with fractions cut off: 1365 by 767 gives 1228 by 690.
    const juce::Point<int> size ((int) (getWidth() * 0.9), (int) (getHeight() * 0.9));
    splitter->setSize (size.x, size.y);

    // A tool window: its services are this component's, so it closes with it at quit.
    if (toolWindows != nullptr)
        toolWindows->open (std::move (splitter), {"Split MIDI", this, size, {}, true, true, juce::Colour (0xff2a2a2a), {}});
}
