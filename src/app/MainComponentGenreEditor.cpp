#include "ComponentIntegrator.h"
#include "MainComponent.h"

#include "config/LogManager.h"
#include "genres/view/GenreEditorModal.h"
#include "library/MaintenanceCommands.h"

void MainComponent::showGenreEditor (const juce::String& genreName)
{
    if (configurationManager == nullptr || genreManager == nullptr)
        return;

    // Also opened from the genre list's own menu.
    drawAwayClosedMenus();

    auto editor = std::make_unique<GenreEditorModal> (genreManager.get(), configurationManager.get(), database.get());
    editor->selectGenre (genreName);
    editor->onGenresSaved = [this] { runGenreRedetect(); };
    editor->onClosed = [] { LogManager::debug ("Genre Editor closed"); };
    editor->setSize (juce::jmax (820, (int) (getWidth() * 0.5)), juce::jmax (600, (int) (getHeight() * 0.65)));
    genreEditor = editor.get();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (editor.release());
    options.dialogTitle = "Genre Editor";
    options.dialogBackgroundColour = juce::Colour (0xff2a2a2a);
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.launchAsync();
}

void MainComponent::runGenreRedetect()
{
    if (componentIntegrator != nullptr)
        componentIntegrator->refreshFromLibrary();
    if (maintenance == nullptr || genreManager == nullptr)
        return;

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
