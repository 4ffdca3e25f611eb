/*
 * Ties the galaxy map to the library: it starts the vector check, restores the stored view,
 * requests the grid, and answers the point menu, drags and drum marking. The helpers for vectors,
 * layout and grid are built on first need and report back through callbacks set here, which pass
 * status, overlays and results on to the renderer. A vector check either starts a migration, whose
 * end reloads the map, or loads the map and restores the view directly. Grid requests made before
 * the map has points are remembered as pending. Work that leaves the message thread carries the
 * shutdown flag, so a late answer is dropped once the program closes.
 */
#include "ComponentIntegrator.h"
#include "MainComponent.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "galaxy/GalaxyGridCoordinator.h"
#include "galaxy/GalaxyLayoutUpdater.h"
#include "galaxy/GalaxyVectorUpkeep.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "panels/CenterPanel.h"
#include "platform/SystemOpener.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "ui/TessaroMessageDialog.h"

namespace
{
// The ids travel through the menu as plain numbers. Genres count upwards from menuFirstGenre by
// their place in the list, so the third genre is 202, and no fixed id may lie at or above 200.
// Zero must stay unused as well, because JUCE reports a dismissed menu with it.
enum GalaxyMenuItem
{
    menuOpenInFileManager = 2,
    menuCopyPath = 3,
    menuVivarOraReference = 20,
    menuDelete = 40,
    menuRename = 41,
    menuChangeBpm = 42,
    menuFindSimilar = 50,
    menuSendToStack = 60,
    menuRandomSetToStack = 61,
    menuReveal = 70,
    menuClearGenre = 199,
    menuFirstGenre = 200
};
} // namespace

//==============================================================================
// Start-up vector check

void ComponentIntegrator::recalculateGalaxy()
{
    // The upkeep object is made by checkGalaxyVectors, so a request that comes before that check
    // does nothing.
    if (vectorUpkeep == nullptr)
        return;

    // An up-to-date layout is found inside this call, before any job starts.
    const juce::ScopedValueSetter<bool> asked (galaxyRecalculationAsked, true);
    // The flag falls back when this call returns. An up-to-date answer that arrives later, from a
    // job's end, therefore opens no message box.
    vectorUpkeep->backfillGalaxyVectors();
}

// Does nothing while a migration runs or once one is done, and needs both the database and the
// configuration. When a migration starts, the map is loaded by the reloadMap callback at its end;
// otherwise the local function "checked" loads it and restores the view.
void ComponentIntegrator::checkGalaxyVectors()
{
    if (galaxyMigrationRunning.load() || galaxyMigrationDone.load() || database == nullptr || configManager == nullptr)
        return;

    // The wish for a full layout is only noted here. It waits in the flag until the upkeep asks
    // for a layout, which may be long after this method has returned.
    if (configManager->getConfiguration().galaxyMigrationVersion < GalaxyFeatureVersion)
        galaxyFullRecompute = true;

    // Built once and kept for later checks. The callbacks look up galaxyRenderer at the time they
    // run instead of capturing it, so they also work when there is no renderer.
    if (vectorUpkeep == nullptr)
    {
        if (layoutUpdater == nullptr)
        {
            layoutUpdater = std::make_unique<GalaxyLayoutUpdater> (database, layoutEngine.get(), galaxyDbSuspend, shutdownFlag);
            layoutUpdater->reloadMap = [this] {
                holdAnalysisInBackground(); // the new layout in the held copy too
                loadGalaxyIntoRenderer();
            };
            layoutUpdater->onUpToDate = [this] {
                // Only the user's own request is answered; automatic checks stay quiet.
                if (galaxyRecalculationAsked)
                    TessaroMessageDialog::show (mainComponent != nullptr ? static_cast<juce::Component*> (mainComponent)
                                                                         : centerPanel,
                                                "Recalculate Galaxy", "The Galaxy layout is already up to date.", nullptr);
            };
            layoutUpdater->setStatusMessage = [this] (const juce::String& text) {
                if (galaxyRenderer != nullptr)
                    galaxyRenderer->setStatusMessage (text);
            };
            layoutUpdater->setComputingOverlay = [this] (bool visible, const juce::String& text) {
                if (galaxyRenderer != nullptr)
                    galaxyRenderer->setComputingOverlay (visible, text);
            };
            // A missing renderer counts as an empty map, so the updater gets the same answer in
            // both cases.
            layoutUpdater->mapShowsNoPoints = [this] { return galaxyRenderer == nullptr || galaxyRenderer->points.empty(); };
        }

        vectorUpkeep = std::make_unique<GalaxyVectorUpkeep> (database, configManager, galaxyDbSuspend, shutdownFlag);
        vectorUpkeep->setStatusMessage = [this] (const juce::String& text) {
            if (galaxyRenderer != nullptr)
            {
                galaxyRenderer->setStatusMessage (text);
                galaxyRenderer->repaint();
            }
        };
        vectorUpkeep->setComputingOverlay = [this] (bool visible, const juce::String& text) {
            if (galaxyRenderer != nullptr)
                galaxyRenderer->setComputingOverlay (visible, text);
        };
        vectorUpkeep->reloadMap = [this] {
            // The migration has ended and saved its version on this thread.
            galaxyMigrationRunning.store (false);
            // From here on the guard at the top of checkGalaxyVectors turns further checks away.
            galaxyMigrationDone.store (true);
            holdAnalysisInBackground(); // the vectors made in the held copy too
            loadGalaxyIntoRenderer();
        };
        // The noted wish is used up by the first request: that one is full even when called with
        // false, and the next one is full only if its caller asks for it.
        vectorUpkeep->computeGalaxyLayout = [this] (bool forceFull) {
            forceFull = forceFull || galaxyFullRecompute;
            galaxyFullRecompute = false;
            if (layoutUpdater != nullptr)
                layoutUpdater->computeGalaxyLayout (forceFull);
        };
    }

    // The check reads the library on a worker: the window answers meanwhile.
    const auto checked = [this] (GalaxyVectorUpkeep::MigrationCheck found) {
        galaxyCheckAnswered = true;
        if (found == GalaxyVectorUpkeep::MigrationCheck::started)
            return;
        // Reached when no migration follows. Only nothingToDo also sets the done flag; after a
        // failure it stays false, so the migration does not pass for finished.
        galaxyMigrationRunning.store (false);
        if (found == GalaxyVectorUpkeep::MigrationCheck::nothingToDo)
            galaxyMigrationDone.store (true);
        else
            LogManager::info ("[Galaxy] Vector check skipped for this run"); // the next start checks again
        loadGalaxyIntoRenderer();
        restoreGalaxyView();
    };
    if (vectorUpkeep->startGalaxyVectorMigration (checked))
    {
        // Set after the start call, which relies on the answer coming later through the message
        // loop. An answer given inside the call would clear the flag first, and this line would
        // then leave it set for good.
        galaxyMigrationRunning.store (true);
        return;
    }
    // No check: done already, or another vector job runs.
    checked (vectorUpkeep->isMigrationDone() ? GalaxyVectorUpkeep::MigrationCheck::nothingToDo : GalaxyVectorUpkeep::MigrationCheck::failed);
}

void ComponentIntegrator::restoreGalaxyView()
{
    if (configManager == nullptr || centerPanel == nullptr)
        return;

    // A copy on purpose: getConfiguration hands out the live object, which onViewModeChanged
    // writes to. The values restored below stay as they were when this method began.
    const auto config = configManager->getConfiguration();

    if (config.galaxyViewActive)
        centerPanel->setGalaxyViewActive (true);

    if (galaxyRenderer == nullptr)
        return;

    // Restoring must not store the half-restored view back through the renderer's callback.
    const juce::ScopedValueSetter<std::function<void()>> quiet (galaxyRenderer->onViewModeChanged, nullptr);

    // No view of the user's: the map frames its points as they arrive.
    galaxyRenderer->viewFollowsPoints = config.galaxyZoomLevel == 1.0f && config.galaxyPanX == 0.0f && config.galaxyPanY == 0.0f;
    // The exact comparison with 1, 0 and 0 works because onViewModeChanged writes precisely these
    // values for a view that follows the points. A stored zoom of 1 with a pan of 0.25 is a view
    // of the user's own and is restored here.
    if (! galaxyRenderer->viewFollowsPoints)
    {
        // The pans are cleared before the zoom and set after it, so a pan left from earlier cannot
        // mix with the stored one.
        galaxyRenderer->panX = 0.0f;
        galaxyRenderer->panY = 0.0f;
        // Zooming about the map's origin moves no pan, and shows the zoom on the slider.
        galaxyRenderer->zoomAbout (juce::jlimit (0.5f, 200.0f, config.galaxyZoomLevel), {20.0f, 20.0f});
        // Stored values are limited before use: a pan of 12.5 becomes 10, and a zoom of 500 was
        // cut to 200 above.
        galaxyRenderer->panX = juce::jlimit (-10.0f, 10.0f, config.galaxyPanX);
        galaxyRenderer->panY = juce::jlimit (-10.0f, 10.0f, config.galaxyPanY);
        // The pans were written straight into the fields, so the drawn layers have to be marked as
        // outdated by hand.
        galaxyRenderer->pointLayerDirty = galaxyRenderer->labelsDirty = true;
        galaxyRenderer->repaint();
    }

    if (config.galaxyViewMode == "grid")
    {
        galaxyRenderer->setViewMode (GalaxyRenderer::ViewMode::Grid);
        computeEarthCoordsAsync (true);
    }
}

//==============================================================================
// Grid

void ComponentIntegrator::computeEarthCoordsAsync (bool userRequested)
{
    if (galaxyRenderer == nullptr)
        return;

    if (galaxyRenderer->points.empty())
    {
        // The request is kept until there are points to place. A user's wish outlives later
        // background requests: true followed by false stays true, so the grid is still shown when
        // it is ready.
        galaxyGridPending = true;
        galaxyGridPendingByUser = galaxyGridPendingByUser || userRequested;
        return;
    }

    galaxyGridPending = false;
    galaxyGridPendingByUser = false;

    if (gridCoordinator == nullptr)
    {
        gridCoordinator = std::make_unique<GalaxyGridCoordinator> (database, shutdownFlag);
        gridCoordinator->onGridReady = [this] (const GalaxyGridCoordinator::Result& result) {
            if (galaxyRenderer == nullptr)
                return;
            // The overlay goes before the result is judged. If it went after the tests below, a
            // result that is dropped would leave it standing over the map.
            galaxyRenderer->setComputingOverlay (false, {});
            // A result for points that a reload has replaced is of no use.
            if (! GalaxyGridCoordinator::belongsTo (result, galaxyLoadGeneration.load(), galaxyRenderer->getFileIds()))
                return;
            if (! galaxyRenderer->applyGridPositions (result.request.fileIds, result.grid))
                return;
            // The user asked to see the grid; a background top-up leaves the view as it is.
            if (result.request.userRequested)
                galaxyRenderer->setViewMode (GalaxyRenderer::ViewMode::Grid);
            // Stored last, so only cells that matched the current points and were accepted by the
            // renderer are kept.
            gridCoordinator->store (result);
        };
    }

    GalaxyGridCoordinator::Request request;
    // Noted at the start, so that onGridReady can tell whether the points were loaded again while
    // the cells were being worked out.
    request.loadGeneration = galaxyLoadGeneration.load();
    // Cells of a layout shown from memory belong to no stored version.
    const bool shownFromMemory = layoutUpdater != nullptr && ! layoutUpdater->getUnstoredLayout().empty();
    request.layoutVersion = database != nullptr && ! shownFromMemory ? database->getGalaxyLayoutVersion() : -1;
    request.fileIds = galaxyRenderer->getFileIds();
    request.userRequested = userRequested;
    // The coordinates are copied into the request, so the work does not depend on the renderer's
    // points, which a reload may replace meanwhile.
    request.positions.reserve (galaxyRenderer->points.size());
    for (const auto& point : galaxyRenderer->points)
        request.positions.emplace_back (point.x, point.y);

    if (userRequested)
        galaxyRenderer->setComputingOverlay (true, GalaxyGridCoordinator::overlayText ((int) request.fileIds.size()));

    // The request is moved away here, so the overlay text has to read the number of files before
    // this line.
    gridCoordinator->start (std::move (request));
}

//==============================================================================
// Point menu

juce::String ComponentIntegrator::galaxyPointInfoLine (const MidiFileRecord& record)
{
    // Each part brings its own separator and unknown values are left out. Key "Am" and tempo 120
    // without the rest give "Am | 120 BPM | ", and the last three characters are then dropped. A
    // record with none of the values gives an empty line, for which the menu shows no info row.
    juce::String line;
    if (record.key.isNotEmpty())
        line << record.key << " | ";
    if (record.tempo > 0)
        line << juce::String (record.tempo) << " BPM | ";
    if (record.duration > 0.0)
        line << juce::String ((int) record.duration) << " bars | ";
    if (record.noteCount > 0)
        line << juce::String (record.noteCount) << " notes";
    if (line.endsWith (" | "))
        line = line.dropLastCharacters (3);
    return line;
}

// Besides the menu this fills genreNames, whose order gives the genre ids their meaning. The same
// array has to reach handleGalaxyPointMenuResult, or a choice would set another genre.
juce::PopupMenu ComponentIntegrator::buildGalaxyPointMenu (int fileId, const MidiFileRecord& record,
                                                           juce::StringArray& genreNames)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (record.fileName);

    const auto info = galaxyPointInfoLine (record);
    if (info.isNotEmpty())
        menu.addItem (-1, info, false);
    menu.addSeparator();

    menu.addItem (menuReveal, "Reveal in List View", resolveRevealRecord (fileId, record.filePath).has_value());
    menu.addSeparator();
    menu.addItem (menuFindSimilar, "Find Similar in Galaxy");
    menu.addItem (menuSendToStack, "Send to MidiStack");
    menu.addItem (menuRandomSetToStack, "Send Random Set to MidiStack");
    menu.addItem (menuVivarOraReference, "Use as VivarOra reference");
    menu.addSeparator();
    menu.addItem (menuOpenInFileManager, "Open in Explorer/Finder");
    menu.addItem (menuCopyPath, "Copy path to clipboard");
    menu.addSeparator();
    menu.addItem (menuChangeBpm, "Change BPM...");
    menu.addItem (menuRename, "Rename File...");
    menu.addItem (menuDelete, "Delete File...");

    // Emptied even when no genre manager exists: names left by the caller would shift the ids, and
    // with an empty array the handler turns every genre id away.
    genreNames.clear();
    if (genreManager != nullptr)
    {
        const auto current = GenreUtils::splitGenres (record.genre);
        juce::PopupMenu genres;
        for (const auto& genre : genreManager->getAllGenres())
        {
            // The id is taken before the name is added, so the first genre gets 200 at index 0.
            // The tick ignores upper and lower case.
            genres.addItem (menuFirstGenre + genreNames.size(), genre.name, true, current.contains (genre.name, true));
            genreNames.add (genre.name);
        }
        genres.addSeparator();
        genres.addItem (menuClearGenre, "Clear Genre");

        menu.addSeparator();
        menu.addSubMenu ("Set Genre", genres);
    }

    return menu;
}

void ComponentIntegrator::showGalaxyPointMenu (int fileId)
{
    if (database == nullptr)
        return;
    const auto record = database->getFileById (fileId);
    if (record == nullptr)
        return;

    juce::StringArray genreNames;
    auto menu = buildGalaxyPointMenu (fileId, *record, genreNames);
    // The menu returns at once and answers later. Path and genre names are therefore copied into
    // the callback, as the record is gone by then and the genre list may have changed.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, fileId,
                         path = record->filePath, genreNames] (int result) {
                            if (! flag->load() && weak != nullptr)
                                weak->handleGalaxyPointMenuResult (result, fileId, path, genreNames);
                        });
}

void ComponentIntegrator::handleGalaxyPointMenuResult (int result, int fileId, const juce::String& path,
                                                       const juce::StringArray& genreNames)
{
    const FileList single{{fileId, path}};

    switch (result)
    {
    case menuReveal:
        revealFileInLibrary (fileId, path);
        return;
    case menuFindSimilar:
        toggleGalaxySimilarHighlight (fileId);
        return;
    case menuSendToStack:
        sendToMidiStackRequested (path);
        return;
    case menuRandomSetToStack:
        randomSetToStackRequested();
        return;
    case menuVivarOraReference:
        vivarOraReferenceRequested (path);
        return;
    case menuOpenInFileManager:
        SystemOpener::getInstance().revealFile (juce::File (path));
        return;
    case menuCopyPath:
        juce::SystemClipboard::copyTextToClipboard (path);
        return;
    case menuChangeBpm:
        fileBpmChangeRequested (single);
        return;
    case menuRename:
        fileRenameRequested (fileId, path);
        return;
    case menuDelete:
        filesDeleteRequested (single);
        return;
    default:
        break;
    }

    // What is left here is a genre choice, the clearing of the genre, or a dismissed menu.
    if (database == nullptr)
        return;

    // The genre is set here alone, not through every view: the scope's rows are a copy.
    auto& scopeRows = currentFilesToChange();
    // The file may be missing from the rows in scope, for example when the map shows more than the
    // chosen folder. The edit then goes to the library and the journal alone.
    const auto shown = std::find_if (scopeRows.begin(), scopeRows.end(),
                                     [fileId] (const MidiFileInfo& entry) { return entry.id == fileId; });

    if (result == menuClearGenre)
    {
        // The library comes first: if it refuses the edit, the journal, the row and the counts
        // stay untouched.
        if (! database->updateGenre (fileId, {}, "auto"))
            return reportUnstoredEdit ("genre", path);
        if (userFieldJournal != nullptr)
            userFieldJournal->setGenre (path, {}, "auto", journalContentOf (path));
        if (shown != scopeRows.end())
            shown->genre = {};
        currentFilesCut.valid = false; // no longer what the library list holds
        updateSmartCollectionCounts();
        return;
    }

    const auto index = result - menuFirstGenre;
    // A dismissed menu gives 0 and so index -200, which ends here. With five genres, 204 is the
    // last valid result.
    if (index < 0 || index >= genreNames.size())
        return;

    // The shown row is preferred over a fresh read. If neither is found the base stays empty, and
    // the chosen genre becomes the only one.
    juce::String base;
    if (shown != scopeRows.end())
        base = shown->genre;
    else if (const auto record = database->getFileById (fileId))
        base = record->genre;

    // Choosing a genre switches it on or off beside the others: a file with "Jazz" loses it when
    // "Jazz" is chosen again, and gains "Funk" when that is chosen.
    const auto& name = genreNames[index];
    const auto genre = GenreUtils::hasGenre (base, name) ? GenreUtils::removeGenre (base, name)
                                                         : GenreUtils::addGenre (base, name);
    if (! database->updateGenre (fileId, genre, "manual"))
        return reportUnstoredEdit ("genre", path);
    if (userFieldJournal != nullptr)
        userFieldJournal->setGenre (path, genre, "manual", journalContentOf (path));
    if (shown != scopeRows.end())
        shown->genre = genre;
    // With the cut invalid, applySmartCollectionFilter builds the rows anew even if the same
    // collection is chosen with the same places.
    currentFilesCut.valid = false; // no longer what the library list holds
    updateSmartCollectionCounts();
}

void ComponentIntegrator::toggleGalaxySimilarHighlight (int fileId)
{
    const auto neighbours = findSimilarInGalaxy (fileId, 20);
    if (galaxyRenderer == nullptr || similarityIndexById.count (fileId) == 0)
        return;

    // Asking twice for the same file switches the highlight off; asking for file 9 while file 7 is
    // highlighted moves it to 9 without clearing first.
    if (galaxyRenderer->similarHighlightActive && galaxyRenderer->highlightSourceId == fileId)
    {
        galaxyRenderer->clearSimilarHighlight();
    }
    else
    {
        galaxyRenderer->similarHighlightActive = true;
        galaxyRenderer->highlightSourceId = fileId;
        galaxyRenderer->similarFileIds = std::set<int> (neighbours.begin(), neighbours.end());
        // Visibility follows the three fields set above, so it can be worked out only after them.
        galaxyRenderer->recomputePointVisibility();
        galaxyRenderer->selectFile (fileId);
        galaxyRenderer->repaint();
    }

    LogManager::info ("[Galaxy] Similarity highlight: " + juce::String ((int) neighbours.size()) + " neighbors for fileId " + juce::String (fileId));
}

//==============================================================================
// Thumbnails and drags

namespace
{
juce::Image galaxyThumbnail (const juce::String& path)
{
    ThumbnailGenerator generator;
    generator.setImageSize (180, 30);
    return generator.generateImageFromFile (juce::File (path), 180, 30);
}
} // namespace

// The renderer must exist already, as it is used here without a test.
void ComponentIntegrator::installGalaxyPointCallbacks()
{
    galaxyRenderer->onPointContextMenu = [this] (int fileId) { showGalaxyPointMenu (fileId); };

    galaxyRenderer->getThumbnailImage = [] (int, const juce::String& path) { return galaxyThumbnail (path); };

    galaxyRenderer->onPointDragRequested = [this] (int fileId) {
        if (database == nullptr || galaxyRenderer == nullptr)
            return;
        // Read when the drag begins, so the path is the one the library holds at that moment.
        const auto record = database->getFileById (fileId);
        if (record == nullptr)
            return;
        // The main window starts the drag, so the point's file carries its id like a table drag.
        if (auto* main = galaxyRenderer->findParentComponentOfClass<MainComponent>())
            main->startDragOperation (juce::StringArray (record->filePath), juce::Array<int> (fileId));
    };

    galaxyRenderer->onGridRequested = [this] { computeEarthCoordsAsync (true); };

    galaxyRenderer->onViewModeChanged = [this] {
        if (configManager == nullptr || galaxyRenderer == nullptr)
            return;
        auto& config = configManager->getConfiguration();
        // A view that frames the points is stored as the plain view, which frames them
        // again at the next start, whatever the library holds by then.
        const bool follows = galaxyRenderer->viewFollowsPoints;
        // A following view at zoom 3.2 is stored as 1, 0 and 0, the values restoreGalaxyView
        // recognises.
        config.galaxyZoomLevel = follows ? 1.0f : galaxyRenderer->zoomLevel;
        config.galaxyPanX = follows ? 0.0f : galaxyRenderer->panX;
        config.galaxyPanY = follows ? 0.0f : galaxyRenderer->panY;
        config.galaxyViewMode = galaxyRenderer->viewMode == GalaxyRenderer::ViewMode::Grid ? "grid" : "galaxy";
        configManager->saveConfiguration (config);
    };
}

void ComponentIntegrator::drumMarkingChanged()
{
    // The cache is emptied and its generation raised before the new count starts. A count already
    // running carries the old number, so its rows, found with the former drum folders, are not put
    // back into the cache.
    collectionCache.clear();
    ++collectionCacheGeneration;
    juce::Logger::writeToLog ("Collection cache cleared after drum marking change");
    updateSmartCollectionCounts();

    if (database == nullptr)
    {
        loadGalaxyIntoRenderer();
        return;
    }

    // Reading every row and vector is too slow for the message thread on a large library.
    galaxyDbSuspend->acquire();
    // The job holds its own references to the database and the suspension and reaches the
    // integrator only through the weak reference, on the message thread. The suspension taken
    // before the launch is released once in the job, after success and after a caught exception
    // alike.
    launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, db = database, suspend = galaxyDbSuspend] {
        int stored = 0;
        try
        {
            // The function passed in lets the work stop early when the program closes.
            stored = GalaxyVectorUpkeep::applyDrumFolderMarks (*db, [&flag] { return flag->load(); });
        }
        catch (const std::exception& e)
        {
            LogManager::info (juce::String ("[Galaxy] Drum folder update failed: ") + e.what());
        }
        suspend->release();

        juce::MessageManager::callAsync ([weak, flag, stored] {
            if (flag->load() || weak == nullptr)
                return;
            // After a failure the count is still 0: the stored layout is then kept, and the map is
            // only loaded again.
            if (stored > 0)
            {
                juce::Logger::writeToLog ("[Galaxy] Re-extracted " + juce::String (stored) + " vectors for drum folder changes");
                // The layout was made from the former vectors, so it is cleared before a new one
                // is asked for.
                if (const auto version = weak->database->getGalaxyLayoutVersion(); version > 0)
                    weak->database->clearGalaxyLayout (version);
                if (weak->layoutUpdater != nullptr)
                    weak->layoutUpdater->computeGalaxyLayout (false);
            }
            weak->loadGalaxyIntoRenderer();
        });
    });
}
