#include "ComponentIntegrator.h"

#include "ConfigSaveTimer.h"
#include "collections/SearchEngine.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/GlobalFileList.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "library/FileScannerService.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "playback/PlaybackEngine.h"

ComponentIntegrator::ComponentIntegrator (LeftPanel* left, CenterPanel* center, RightPanel* right,
                                          ConfigurationManager* config, SqliteDatabase* db)
    : leftPanel (left), centerPanel (center), rightPanel (right), configManager (config), database (db),
      galaxyDbSuspend (std::make_shared<GalaxyDbSuspendState>()),
      shutdownFlag (std::make_shared<std::atomic<bool>> (false))
{
    fileScanner = std::make_unique<FileScannerService>();
    searchEngine = std::make_unique<SearchEngine>();
    LogManager::info ("SearchEngine initialized");
    layoutEngine = std::make_unique<GalaxyLayoutEngine>();

    if (database != nullptr)
    {
        fileScanner->setDatabase (database);
        searchEngine->setDatabase (database);
        LogManager::info ("SearchEngine database connection established");
    }

    librarySearch = std::make_unique<SearchEngineLibrarySearch> (*searchEngine);

    if (centerPanel != nullptr)
    {
        centerPanel->searchEngine = librarySearch.get();

        if (configManager != nullptr)
            centerPanel->setConfigurationManager (configManager);
    }
}

ComponentIntegrator::~ComponentIntegrator()
{
    shutdownFlag->store (true);
    fileScanner.reset();

    {
        // Jobs test shutdownFlag between steps; wait for the ones still inside a step.
        std::unique_lock<std::mutex> sl (jobs->lock);
        jobs->finished.wait_for (sl, std::chrono::seconds (10), [this] { return jobs->running == 0; });
    }

    stopTimer();
    configSaveTimer.reset();

    if (genreManager != nullptr)
        genreManager->removeListener (this);

    if (centerPanel != nullptr && centerPanel->searchEngine == librarySearch.get())
        centerPanel->searchEngine = nullptr;
}

void ComponentIntegrator::setupIntegration() {}
void ComponentIntegrator::setPlaybackEngine (PlaybackEngine* engine)
{
    playbackEngine = engine;
}

void ComponentIntegrator::setGenreManager (GenreManager* manager)
{
    if (genreManager == manager)
        return;

    if (genreManager != nullptr)
        genreManager->removeListener (this);

    genreManager = manager;

    if (genreManager != nullptr)
        genreManager->addListener (this);

    if (centerPanel != nullptr)
        centerPanel->genreManager = manager;
}

void ComponentIntegrator::loadLayoutSettings() {}
void ComponentIntegrator::saveLayoutSettings() {}

void ComponentIntegrator::revealFileInLibrary (int, const juce::String&) {}
std::optional<MidiFileRecord> ComponentIntegrator::resolveRevealRecord (int, const juce::String&) const
{
    return {};
}
void ComponentIntegrator::finishPendingReveal() {}

void ComponentIntegrator::applyGenreChange (const FileList&, const juce::String&) {}
void ComponentIntegrator::showTypeDialog (const FileList&) {}
void ComponentIntegrator::applyTypeChange (const FileList&, const juce::String&) {}
void ComponentIntegrator::importMidiFiles (const juce::StringArray&, const juce::File&, bool) {}
void ComponentIntegrator::applyFolderGenre (const juce::File&, const juce::String&) {}
void ComponentIntegrator::applyFolderType (const juce::File&, const juce::String&) {}

void ComponentIntegrator::loadGalaxyIntoRenderer() {}
void ComponentIntegrator::syncGalaxyScopeUi() {}
void ComponentIntegrator::invalidateSimilarityIndex() {}

void ComponentIntegrator::genreDefinitionsChanged() {}

void ComponentIntegrator::collectionSelected (const juce::String& name)
{
    onSmartCollectionSelected (name);
}
void ComponentIntegrator::collectionEditRequested (const juce::String&) {}
void ComponentIntegrator::genreEditRequested (const juce::String&) {}
void ComponentIntegrator::genreRenameRequested (const juce::String&, const juce::String&) {}
void ComponentIntegrator::genreDeleteRequested (const juce::String&) {}

void ComponentIntegrator::fileDoubleClicked (int) {}
void ComponentIntegrator::octaveValueChanged (int, int) {}
void ComponentIntegrator::fileDescriptionChanged (int, const juce::String&) {}
void ComponentIntegrator::tableLayoutChanged() {}
void ComponentIntegrator::sortOrderChanged (int, bool) {}
void ComponentIntegrator::findSimilarRequested (int, SqliteDatabase::SimilarityMode) {}
void ComponentIntegrator::vivarOraReferenceRequested (const juce::String&) {}
void ComponentIntegrator::randomSetRequested (int) {}
void ComponentIntegrator::filesDeleteRequested (const FileList&) {}
void ComponentIntegrator::fileRenameRequested (int, const juce::String&) {}
void ComponentIntegrator::fileBpmChangeRequested (const FileList&) {}
void ComponentIntegrator::fileGenreChangeRequested (const FileList&, const juce::String&) {}
void ComponentIntegrator::fileTypeChangeRequested (const FileList&) {}
void ComponentIntegrator::sendToMidiStackRequested (const juce::String&) {}
void ComponentIntegrator::randomSetToStackRequested() {}
