/*
 * Opens the genre editor and, after a save, has the library's genres detected again. The views are
 * refreshed right after the save and once more when the detection finishes, while a shared counter
 * decides which finished run may report to the editor.
 */
#include "ComponentIntegrator.h"
#include "EditorDialogLaunchers.h"
#include "MainComponent.h"

#include "config/LogManager.h"
#include "genres/view/GenreEditorModal.h"
#include "library/maintenance/MaintenanceCommands.h"

void MainComponent::showGenreEditor (const juce::String& genreName)
{
    if (configurationManager == nullptr || genreManager == nullptr)
        return;

    // Also opened from the genre list's own menu.
    drawAwayClosedMenus();

    auto editor = std::make_unique<GenreEditorModal> (genreManager.get(), configurationManager.get(), database.get(), userFieldJournal.get());
    editor->selectGenre (genreName);
    editor->onGenresSaved = [this] { runGenreRedetect(); };
    editor->onClosed = [] { LogManager::debug ("Genre Editor closed"); };
    const auto size = EditorDialogLaunchers::genreEditorSize (getWidth(), getHeight());
    editor->setSize (size.getWidth(), size.getHeight());
    // Taken before release(), which empties the unique_ptr and hands the editor to the launcher.
    genreEditor = editor.get();
    EditorDialogLaunchers::launch (editor.release(), "Genre Editor", *this, true);
}

void MainComponent::runGenreRedetect()
{
    if (componentIntegrator != nullptr)
        componentIntegrator->refreshFromLibrary();
    if (maintenance == nullptr || genreManager == nullptr)
        return;

    // Numbers the request so that an overtaken run stays quiet. Two saves in a row make requests 1
    // and 2; when 1 finishes the counter stands at 2, so the views refresh but the editor is not
    // told until 2 finishes.
    const int request = ++*genreRedetectGeneration;
    MaintenanceCommands::Handlers afterRedetection;
    afterRedetection.onFinished = [this, request, latest = genreRedetectGeneration] (const MaintenanceCommands::Outcome&) {
        if (componentIntegrator != nullptr)
            componentIntegrator->refreshFromLibrary();
        if (latest->load() == request && genreEditor != nullptr)
            genreEditor->redetectionFinished();
    };
    maintenance->redetectGenres (genreManager->getAllGenres(), std::move (afterRedetection));
}
