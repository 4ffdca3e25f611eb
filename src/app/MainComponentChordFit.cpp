/*
 * Hands the right panel two factories, one building the key shift selector and one the chord fit
 * window, and supplies both with the file they start from. A change in the selector goes through
 * one routine that stores it, passes it to playback and the displays, and ends with a snapshot for
 * the MIDI stack. That snapshot is read back from the configuration, so storing has to come first.
 * The chord fit window gets its file path when it opens and again after each step to a
 * neighbouring result.
 */
#include "MainComponent.h"

#include "chordfit/view/KeyShiftSelectorPanel.h"
#include "chordfit/view/VivarOraModal.h"
#include "config/LogManager.h"
#include "midi/KeyUtils.h"
#include "modals/ToolOpeners.h"
#include "panels/RightPanel.h"
#include "playback/PluginOutputRouter.h"
#include "stack/MidiStackCoordinator.h"
#include "table/SearchResultsTable.h"

//==============================================================================
// The chord fit window and the key shift selector, opened from the right panel.

void MainComponent::installChordFitTools (ToolOpeners& openers)
{
    openers.createKeyShiftSelector = [this] (const KeyShiftSettings& stored) {
        auto panel = std::make_unique<KeyShiftSelectorPanel> (stored);
        panel->setSourceRoot (selectedFileKeyRoot());
        panel->onChange = [this] (const KeyShiftSettings& changed) { applyKeyShiftChange (changed); };
        return std::unique_ptr<juce::Component> (std::move (panel));
    };

    openers.createChordFitEditor = [this] { return std::unique_ptr<juce::Component> (createChordFitModal()); };
}

juce::String MainComponent::selectedFilePath() const
{
    // In the galaxy view the file loaded in the engine counts as the selected one. An empty engine
    // path falls through to the table's selection.
    if (isGalaxyViewActive() && playbackEngine != nullptr && playbackEngine->currentFilePath.isNotEmpty())
        return playbackEngine->currentFilePath;
    if (resultsTable == nullptr)
        return {};
    // With no row selected the index is -1, so the lookup may find nothing and the path comes back
    // empty.
    const auto* info = resultsTable->getFileInfoForFileIndex (getFirstSelectedFileIndex());
    return info != nullptr ? info->filePath : juce::String();
}

juce::String MainComponent::readableSelectedFilePath()
{
    const auto path = selectedFilePath();
    // A file that must not be opened is reported like no selection at all, so callers have a
    // single empty case to handle.
    return path.isEmpty() || refusesToOpen (path) ? juce::String() : path;
}

int MainComponent::selectedFileKeyRoot() const
{
    if (resultsTable == nullptr)
        return 0;
    const auto* info = resultsTable->getFileInfoForFileIndex (getFirstSelectedFileIndex());
    // The root is held within 0 to 11: a parsed -1 becomes 0 and 12 becomes 11. A missing file
    // also gives 0, so callers cannot tell it from a real root of 0.
    return info != nullptr ? juce::jlimit (0, 11, KeyDisplayHelper::parseKeyToRoot (info->key)) : 0;
}

void MainComponent::applyKeyShiftChange (const KeyShiftSettings& settings)
{
    // Must stay ahead of the snapshot push below, which reads these settings back from the
    // configuration and would otherwise send the previous ones.
    if (configurationManager != nullptr)
        settings.storeIn (*configurationManager);

    if (playbackEngine != nullptr)
        settings.applyTo (*playbackEngine);
    // Restarted after the engine has taken the new settings, not before.
    if (pluginOutputRouter != nullptr)
        pluginOutputRouter->restartForNewKey();

    if (rightPanel != nullptr)
        rightPanel->updateKeyShiftButtonText (settings.enabled, settings.targetRoot, settings.scale);
    if (resultsTable != nullptr)
        resultsTable->setKeyShift (settings.enabled, settings.targetRoot, settings.scale, settings.foreignNotes,
                                   settings.algorithm, settings.sourceRoot);
    if (rightPanel != nullptr)
    {
        rightPanel->updateThumbnailDisplay();
        rightPanel->refreshKeyDisplay();
    }
    pushKeyShiftSnapshotToMidiStack();
    LogManager::debug (settings.changeLogLine());
}

void MainComponent::pushKeyShiftSnapshotToMidiStack()
{
    if (midiStackCoordinator == nullptr || configurationManager == nullptr)
        return;

    // Taking the stored settings rather than a parameter lets this run without a fresh change at
    // hand.
    const auto stored = KeyShiftSettings::fromConfiguration (configurationManager->getConfiguration());
    MidiStackCoordinator::GlobalKeyShiftSnapshot snapshot;
    snapshot.enabled = stored.enabled;
    snapshot.algorithm = stored.algorithm;
    snapshot.targetRoot = stored.targetRoot;
    snapshot.scale = stored.scale;
    snapshot.foreignNotesMode = stored.foreignNotes;
    midiStackCoordinator->setGlobalKeyShift (snapshot);
}

std::unique_ptr<VivarOraModal> MainComponent::createChordFitModal()
{
    VivarOraModal::Services services;
    services.config = configurationManager.get();
    services.engine = playbackEngine.get();
    services.database = database.get();
    services.ipcServer = ipcServer.get();
    services.output = audioOutputManager.get();
    services.progress = progressCoordinator.get();

    auto modal = std::make_unique<VivarOraModal> (services);
    // Ownership leaves with the returned pointer, so the navigation callbacks keep a plain one.
    // They are stored in the modal they point to.
    auto* raw = modal.get();

    if (rightPanel != nullptr)
        modal->createPianoRoll = rightPanel->createPianoRoll;

    modal->onClose = [this] {
        if (rightPanel == nullptr)
            return;
        // Chord fit counts as on when it is enabled and a reference is set; enabled with an empty
        // reference shows as off.
        rightPanel->updateVivarOraButtonText (playbackEngine != nullptr && playbackEngine->getTransformSettings().chordFitEnabled && ! playbackEngine->getTransformSettings().chordReference.isEmpty());
        rightPanel->configureGutterButtons();
    };
    modal->onVivarOraEnabledChanged = [this] (bool enabled) {
        if (rightPanel == nullptr)
            return;
        rightPanel->updateVivarOraButtonText (enabled);
        rightPanel->updateThumbnailDisplay();
        rightPanel->configureGutterButtons();
    };
    modal->onNavigatePrevious = [this, raw] {
        // The selection moves before the path is read, or the modal would be given the file it
        // already shows.
        stepResultsSelection (-1);
        raw->setSelectedMidiFile (readableSelectedFilePath());
    };
    modal->onNavigateNext = [this, raw] {
        stepResultsSelection (1);
        raw->setSelectedMidiFile (readableSelectedFilePath());
    };
    modal->onLoopRegionChanged = [this] (const juce::String& path) { handleModalLoopRegionChanged (path); };

    // Opened last, so the services, the piano roll factory and the callbacks are in place before
    // the first file is loaded.
    modal->openWithStoredChoice (readableSelectedFilePath());
    return modal;
}
