/*
 * Builds the MIDI stack drawer, hosts it in the right panel and takes it down again. On creation
 * the coordinator first gets its services and the key shift, then the drawer is built on it, its
 * requests are routed to the window's tools, and the last set is loaded before the panel shows the
 * result. Coordinator and drawer call back through lambdas that capture this window. Release
 * therefore detaches the panel, clears those lambdas and destroys the drawer, while the
 * coordinator itself stays.
 */
#include "ComponentIntegrator.h"
#include "MainComponent.h"
#include "MidiStackDrawerHost.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "controller/MidiInputAdapter.h"
#include "controller/view/MidiControllerPopup.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/store/SqliteDatabase.h"
#include "modals/ToolOpeners.h"
#include "panels/CenterPanel.h"
#include "panels/RightPanel.h"
#include "panels/RightPanelIcons.h"
#include "playback/AudioOutputManager.h"
#include "playback/KeyShiftSettings.h"
#include "playback/PlaybackEngine.h"
#include "stack/MidiStackCoordinator.h"
#include "table/SearchResultsTable.h"
#include "ui/TessaroMessageDialog.h"

//==============================================================================
// The stack drawer in the right panel

void MainComponent::createMidiStackDrawer()
{
    // The helpers called below dereference the coordinator without asking again, so this check has
    // to come first.
    if (midiStackCoordinator == nullptr || rightPanel == nullptr)
        return;

    connectMidiStackServices();
    pushKeyShiftToMidiStack();

    midiStackDrawer = std::make_unique<MidiStackDrawerHost> (*midiStackCoordinator);
    auto& drawer = midiStackDrawer->component();
    drawer.setChordFitIcon (RightPanelIcons::load ("vivarora_button.png"));
    drawer.setKeyShiftIcon (RightPanelIcons::load ("keyfilter_button.png"));
    installMidiStackDrawerCallbacks (drawer);
    reloadLastMidiStackSet();
    // The panel gets a bare pointer; ownership stays with midiStackDrawer, which is why release
    // clears the panel before it resets the drawer.
    rightPanel->setMidiStackComponent (midiStackDrawer.get());
}

void MainComponent::connectMidiStackServices()
{
    auto& stack = *midiStackCoordinator;
    stack.configuration = configurationManager.get();
    stack.audioOutput = audioOutputManager.get();
    stack.playbackEngine = playbackEngine.get();
    stack.progressCoordinator = progressCoordinator.get();

    // The stack and a browser file never sound together.
    stack.onStackPlaybackStarting = [this] {
        // An engine in any other state than Playing is left as it is.
        if (playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing)
            stopFromRightPanel();
    };

    stack.onFileRefused = [this] (const juce::String& why) { showFileNotice (why); };
    stack.onPlaybackNotice = [this] (const juce::String& text) { showStatusNotice (text); };

    // The dialog returns at once and answers later, so the write function is copied into the inner
    // callback to outlive this call.
    stack.onChooseExportFile = [this] (const juce::File& suggested, std::function<juce::Result (const juce::File&)> write) {
        // A home without a Desktop folder: start in the home folder, where the file can be written.
        const auto start = suggested.getParentDirectory().isDirectory() ? suggested : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (suggested.getFileName());
        // Held in a member because the chooser must live until its asynchronous callback has run;
        // a further export replaces it.
        midiStackExportChooser = std::make_unique<juce::FileChooser> ("Export MidiStack as MIDI", start, "*.mid");
        const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;
        midiStackExportChooser->launchAsync (flags, [this, write] (const juce::FileChooser& chooser) {
            const auto target = chooser.getResult();
            // A cancelled dialog yields an empty File: nothing is written and no message appears.
            if (target == juce::File())
                return;
            if (const auto written = write (target); written.failed())
                TessaroMessageDialog::show (this, "Export as MIDI", "\"" + target.getFileName() + "\" could not be written:\n" + written.getErrorMessage(), nullptr);
        });
    };
}

// Copies the current settings into a snapshot, so a later change in the configuration reaches the
// stack through another call of this method.
void MainComponent::pushKeyShiftToMidiStack()
{
    if (midiStackCoordinator == nullptr || configurationManager == nullptr)
        return;
    const auto& c = configurationManager->getConfiguration();
    MidiStackCoordinator::GlobalKeyShiftSnapshot snapshot;
    snapshot.enabled = c.keyShiftEnabled;
    snapshot.algorithm = c.keyShiftAlgorithm;
    // The root is worked out by KeyShiftSettings, whereas the other fields are copied straight
    // from the configuration.
    snapshot.targetRoot = KeyShiftSettings::fromConfiguration (c).targetRoot;
    snapshot.scale = c.keyShiftScaleType;
    snapshot.foreignNotesMode = c.keyShiftForeignNotesMode;
    midiStackCoordinator->setGlobalKeyShift (snapshot);
}

void MainComponent::installMidiStackDrawerCallbacks (MidiStackComponent& drawer)
{
    drawer.onRevealInLibrary = [this] (int libraryId, const juce::String& path) {
        if (componentIntegrator != nullptr)
            componentIntegrator->revealFileInLibrary (libraryId, path);
    };
    // Asks whether a record can be resolved for the file without revealing anything; no integrator
    // means no.
    drawer.canRevealInLibrary = [this] (int libraryId, const juce::String& path) {
        return componentIntegrator != nullptr && componentIntegrator->resolveRevealRecord (libraryId, path).has_value();
    };
    drawer.getBrowserSelectionPath = [this] { return browserSelectionPath(); };
    drawer.onSplitMidiRequested = [this] (const juce::String& path) { openMultitrackSplitter (path); };
    drawer.onOpenVariationsRequested = [this] (const juce::String& path) { openVariationsModalForFile (path); };
    drawer.onOpenControllerRequested = [this] {
        // The popup is anchored to a button inside the drawer, so the drawer is looked up at the
        // time of the click and not captured.
        if (auto* adapter = getMidiInputAdapter(); adapter != nullptr && midiStackDrawer != nullptr)
            MidiControllerPopup::showFor (*adapter, midiStackDrawer->component().getMidiControllerButton());
    };
    drawer.onOpenKeyShiftRequested = [this] {
        if (auto* openers = getToolOpeners(); openers != nullptr && midiStackDrawer != nullptr)
            openers->openKeyShift (&midiStackDrawer->component());
    };
}

// Gives the path selected in whichever view is showing, galaxy or table, or an empty string when
// there is no usable selection.
juce::String MainComponent::browserSelectionPath() const
{
    if (componentIntegrator == nullptr || centerPanel == nullptr)
        return {};

    juce::String path;
    if (centerPanel->isGalaxyViewActive())
    {
        // The map hides the table, whose selection may name another file.
        const auto* map = dynamic_cast<const GalaxyRenderer*> (centerPanel->getGalaxyView());
        const int id = map != nullptr ? map->selectedFileId : -1;
        // A view that is not a GalaxyRenderer gives id -1, so the test stops at id > 0 before map
        // is dereferenced. An id whose point has left the map counts as no selection.
        const bool shown = id > 0 && std::any_of (map->points.begin(), map->points.end(),
                                                  [id] (const auto& point) { return point.fileId == id; });
        if (shown && database != nullptr)
            if (const auto record = database->getFileById (id))
                path = record->filePath;
    }
    else if (resultsTable != nullptr)
    {
        // With several rows selected the first one counts; the path is the second half of its
        // pair.
        const auto selected = resultsTable->getSelectedFilesForMenu();
        if (! selected.empty())
            path = selected.front().second;
    }

    // A file that has been moved or deleted gives an empty string, so a caller need not test the
    // disk itself.
    return path.isNotEmpty() && juce::File (path).existsAsFile() ? path : juce::String();
}

// Needs both the coordinator and the drawer, so it runs after the drawer has been made. No saved
// path, or one whose file is gone, leaves the stack as it was.
void MainComponent::reloadLastMidiStackSet()
{
    if (configurationManager == nullptr)
        return;
    const juce::File last (configurationManager->getConfiguration().lastSetPath);
    if (configurationManager->getConfiguration().lastSetPath.isEmpty() || ! last.existsAsFile())
        return;
    midiStackCoordinator->loadSet (last);
    // The set was loaded into the coordinator, behind the drawer's back, so the drawer has to be
    // brought in line with it.
    midiStackDrawer->component().syncFromModel();
}

void MainComponent::releaseMidiStackDrawer()
{
    // The panel lets go of its pointer before the drawer behind it is destroyed.
    if (rightPanel != nullptr)
        rightPanel->setMidiStackComponent (nullptr);

    if (midiStackDrawer != nullptr)
    {
        // Cleared before the reset, so that nothing the drawer does while being destroyed can call
        // into the window.
        auto& drawer = midiStackDrawer->component();
        drawer.onRevealInLibrary = nullptr;
        drawer.canRevealInLibrary = nullptr;
        drawer.getBrowserSelectionPath = nullptr;
        drawer.onSplitMidiRequested = nullptr;
        drawer.onOpenVariationsRequested = nullptr;
        drawer.onOpenControllerRequested = nullptr;
        drawer.onOpenKeyShiftRequested = nullptr;
    }
    midiStackDrawer.reset();
    midiStackExportChooser.reset();

    // The coordinator lives on after the drawer, so its lambdas, which capture this window, are
    // removed by hand.
    if (midiStackCoordinator != nullptr)
    {
        midiStackCoordinator->onStackPlaybackStarting = nullptr;
        midiStackCoordinator->onChooseExportFile = nullptr;
        midiStackCoordinator->onFileRefused = nullptr;
        midiStackCoordinator->onPlaybackNotice = nullptr;
    }
}
