// The main window's wiring of the piano roll and the drum mapping editor.
#include "ComponentIntegrator.h"
#include "config/LogManager.h"
#include "MainComponent.h"
#include "link/AppIPCServer.h"
#include "panels/RightPanel.h"
#include "drummap/view/DrumMappingModal.h"
#include "modals/ToolOpeners.h"
#include "pianoroll/view/PianoRollModal.h"
#include "playback/ActiveDrumMapping.h"
#include "table/SearchResultsTable.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailService.h"
#include "playback/PlaybackEngine.h"

// Both factories run long after this method returns and capture the bare this pointer, so the
// right panel and the tool openers must not call them once the main component is gone. The
// services are read from the members on each call, so a tool gets whatever exists at that moment,
// including null.
void MainComponent::installPianoRollAndDrumMapping()
{
    // Without a right panel the drum mapping editor's factory is left out too, although it is set
    // on the tool openers and not on the panel.
    if (rightPanel == nullptr)
        return;

    rightPanel->createPianoRoll = [this] {
        auto roll = std::make_unique<PianoRollModal>();
        // The roll borrows these services through raw pointers; ownership stays with the main
        // component, which must keep them alive while the roll is open.
        roll->database = database.get();
        roll->playbackEngine = playbackEngine.get();
        roll->audioOutputManager = audioOutputManager.get();
        roll->configManager = configurationManager.get();
        // Asked on each call, not fixed at creation, so a plugin that connects while the roll is
        // open is counted.
        roll->isPluginAvailable = [this] { return ipcServer != nullptr && ipcServer->getConnectedPluginCount() > 0; };
        // Shown as it sounds.
        if (playbackEngine != nullptr)
        {
            roll->drumNoteMap = playbackEngine->getDrumMapping();
            roll->drumNoteMapFolds = playbackEngine->getDrumMappingOctaveEquivalence();
        }
        return std::unique_ptr<PianoRollView> (std::move (roll));
    };

    rightPanel->onPianoRollFileSaved = [this] (juce::String path) {
        if (componentIntegrator != nullptr)
            componentIntegrator->takeInWrittenFiles ({juce::File (path)});
    };

    // Unlike the piano roll's factory, this one needs the tool openers; when there are none, the
    // rest of the method is skipped.
    if (auto* openers = getToolOpeners())
        openers->createDrumMappingEditor = [this] {
            auto editor = std::make_unique<DrumMappingModal>();
            editor->useConfiguration (configurationManager.get());
            editor->playbackEngine = playbackEngine.get();
            editor->audioOutputManager = audioOutputManager.get();
            editor->ipcServer = ipcServer.get();
            editor->database = database.get();
            editor->thumbnailGenerator = thumbnailIntegrator != nullptr ? thumbnailIntegrator->getService().getGenerator() : nullptr;
            // The mapping is applied first and the panel's toggle follows, so the panel changes
            // once playback has been told.
            editor->onDrumMappingToggled = [this] (bool on) {
                if (activeDrumMapping != nullptr)
                    activeDrumMapping->apply();
                if (rightPanel != nullptr)
                    rightPanel->setDrumMappingToggleState (on);
            };
            // The path acts just as a gate: an empty one is ignored, and any other refreshes the
            // file selected in the panel, whichever file was named.
            editor->onLoopRegionChanged = [this] (const juce::String& path) {
                if (rightPanel != nullptr && path.isNotEmpty())
                    rightPanel->refreshSelectedFileLoopRegionFromStore();
            };
            // Loading and saving make the edited mapping the application's.
            editor->onMappingChanged = [this] {
                if (activeDrumMapping != nullptr)
                    activeDrumMapping->apply();
            };
            // The stack hooks are set only if the coordinator exists when the editor is built;
            // otherwise the editor's own members stay as they were.
            if (midiStackCoordinator != nullptr)
            {
                editor->onPushToStack = [this] (const juce::String& path, int row, int column) {
                    pushFileIntoMidiStack (path, row, column);
                    // The mapped file lies below the generations root: the library keeps it too.
                    if (componentIntegrator != nullptr)
                        componentIntegrator->takeInWrittenFiles ({juce::File (path)});
                };
                editor->getStackOccupancy = [this] { return snapshotMidiStackOccupancy(); };
            }
            if (configurationManager != nullptr)
            {
                // Comes after the callbacks are set, so a change reported during loading already
                // reaches them. A failed load is not logged, and the editor opens regardless.
                const auto active = configurationManager->getConfiguration().activeDrumMappingFile;
                if (active.isNotEmpty() && editor->loadMapping (active))
                    LogManager::debug ("Auto-loaded preset: " + active);
            }
            // With several files selected the first one becomes the source. An empty selection, a
            // missing record or a refused path leaves the editor without a source from here.
            if (resultsTable != nullptr)
                if (const auto selected = resultsTable->getSelectedFileIndices(); ! selected.isEmpty())
                    if (const auto* info = resultsTable->getFileInfoForFileIndex (selected.getFirst()); info != nullptr && ! refusesToOpen (info->filePath))
                        editor->setSourceMidiFile (info->filePath);
            return std::unique_ptr<juce::Component> (std::move (editor));
        };
}
