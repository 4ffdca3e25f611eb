#include "MainComponent.h"
#include "ui/TessaroMessageDialog.h"

#include "ComponentIntegrator.h"
#include "ConfigVersionRule.h"
#include "config/LogManager.h"
#include "library/MissingFilesCleaner.h"
#include "library/MissingLibraryNotice.h"
#include "library/SqliteDatabase.h"
#include "panels/StatusBarComponent.h"

#include <utility>

void MainComponent::showMissingFiles()
{
    LogManager::info ("Missing files clicked - showing missing files dialog");

    if (database == nullptr || ! database->isOpen())
        return;

    const auto scan = MissingFilesCleaner::findMissing (*database);

    if (scan.readFailed)
    {
        TessaroMessageDialog::show (this, "Missing Files", "The library could not be read, so no file counts as missing.", {});
        return;
    }

    if (scan.missing.empty())
    {
        TessaroMessageDialog::show (this, "No Missing Files", "No missing files detected in the database.", {});
        return;
    }

    const int count = (int) scan.missing.size();
    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Missing Files (" + juce::String (count) + " files)",
        MissingFilesCleaner::describe (scan.missing), "Remove from Database", "Keep in Database", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this)] (int choice) {
            if (choice != 1 || safe == nullptr || safe->database == nullptr)
                return;

            LogManager::info ("Removing missing files from database");
            // Looks again: files may have come back while the question was open.
            const auto removal = MissingFilesCleaner::removeMissing (*safe->database);

            if (! removal.succeeded())
            {
                TessaroMessageDialog::show (safe.getComponent(), "Files Not Removed",
                                            "The missing files could not be removed from the database" + (removal.error.isNotEmpty() ? ": " + removal.error : juce::String (".")),
                                            {});
                return;
            }

            LogManager::debug ("Removed " + juce::String (removal.removed) + " missing files from database");

            if (safe->statusBar != nullptr && safe->statusBar->missingFiles != 0)
            {
                safe->statusBar->missingFiles = 0;
                safe->statusBar->updateLabels();
                safe->statusBar->updateLayout();
            }

            safe->refreshLibraryFileCount();
            TessaroMessageDialog::show (safe.getComponent(), "Files Removed",
                                        "Missing files have been removed from the database.", {});
        }));
}

//==============================================================================
void MainComponent::tellOfMissingLibrary (int foldersAddedAgain, bool fileWasEmpty)
{
    if (database == nullptr || configurationManager == nullptr)
        return;

    // The first save of the start-up has already dropped the legacy groups from the file.
    const auto legacy = ConfigurationManager::getLegacyValues();
    const auto& settings = configurationManager->getConfiguration();
    if (! MissingLibraryNotice::settingsShowALibrary (settings, legacy))
        return;

    const juce::File file (database->getDatabasePath());
    const auto message = MissingLibraryNotice::describe (file, MissingLibraryNotice::rememberedFolders (settings, legacy), foldersAddedAgain,
                                                         MissingLibraryNotice::keptLibraries (file, ConfigVersionRule::getBackupsFolder()), fileWasEmpty);
    LogManager::info ("MainComponent: the library file was missing at start-up: " + message.replace ("\n\n", " "));

    // Shown once the window is up; the new file exists from now on, so the next start is quiet.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this), message, fileWasEmpty] {
        if (safe != nullptr)
            TessaroMessageDialog::show (safe.getComponent(), fileWasEmpty ? MissingLibraryNotice::emptyTitle : MissingLibraryNotice::title, message, {});
    });
}

void MainComponent::watchLibraryFile()
{
    if (database == nullptr || ! database->isOpen())
        return;

    libraryFileWatch = std::make_unique<LibraryFileWatch> (*database);
    libraryFileWatch->onLost = [this] (SqliteDatabase::LibraryFileState state) { libraryFileLost (state); };
    libraryFileWatch->onBack = [this] {
        const auto how = std::exchange (libraryFileBackWords, {});
        libraryFileBack (how.isNotEmpty() ? how : juce::String ("The library file is back"));
    };
}

void MainComponent::libraryFileLost (SqliteDatabase::LibraryFileState state)
{
    using State = SqliteDatabase::LibraryFileState;
    const auto why = database->describeLibraryFileState (state);
    LogManager::info ("MainComponent: " + why);

    // Told again whenever what is at the path changes while it is lost (a backup put
    // back after an emptying): the question of the earlier state goes.
    if (! std::exchange (libraryLossTold, true))
        lastingNoticeBeforeLoss = lastingStatusNotice;
    if (libraryLossQuestion != nullptr)
        libraryLossQuestion->dismiss();
    showStatusNotice ("The library file " + SqliteDatabase::libraryFileStateInShort (state) + ": edits are kept in memory, not saved", true);

    const auto fileName = juce::File (database->getDatabasePath()).getFileName();
    juce::String message;
    message << why.substring (0, 1).toUpperCase() << why.substring (1) << ".\n\n"
            << "Nothing is saved to it now. Ratings, notes and octaves you change are kept in memory.\n\n";

    const auto answer = [safe = juce::Component::SafePointer<MainComponent> (this)] (int choice) {
        if (safe == nullptr || safe->database == nullptr || ! safe->database->isLibraryFileLost())
            return;
        if (choice == 1)
            safe->useLibraryFileAtPath();
        else if (choice == 2)
            safe->makeNewLibraryFile();
    };

    if (state == State::replaced)
    {
        message << "\"Use This Library\" opens the file now at that path as it is and saves your edits into it, for "
                   "the files it holds; the library Tessaro had open is not kept.\n\"Make New Library File\" makes a new "
                   "file there from everything Tessaro holds; the file now at that path is kept beside it as "
                << fileName << ".replaced-<time>.";
        libraryLossQuestion = TessaroMessageDialog::showChoice (this, "Library File Replaced", message, "Use This Library", "Make New Library File", "Wait", answer);
        return;
    }

    if (state == State::gone)
        message << "Make a new library file there now, from everything Tessaro holds, or wait for the file to be back "
                   "where it was?";
    else
        message << "Make a new library file there now, from everything Tessaro holds (the files shown and your edits)?";
    if (state == State::cutShort)
        message << " What is left of the file is kept beside it as " << fileName << ".replaced-<time>.";

    const auto title = state == State::emptied ? "Library File Emptied" : state == State::cutShort ? "Library File Cut Short"
                                                                                                   : "Library File Missing";
    libraryLossQuestion = TessaroMessageDialog::showOkCancel (this, title, message, "Make New Library File", "Wait",
                                                              [answer] (bool make) { answer (make ? 2 : 0); });
}

bool MainComponent::makeNewLibraryFile()
{
    // A file changed in place can no longer be read: the new one is made from the rows
    // and folders held in memory.
    SqliteDatabase::LibraryFiller fill;
    if (database->isLibraryFileLostInPlace() && componentIntegrator != nullptr)
        fill = [this] (SqliteDatabase& fresh) { return componentIntegrator->writeHeldLibraryInto (fresh); };

    if (! database->makeNewLibraryFile (fill))
    {
        TessaroMessageDialog::show (this, "Library File Not Made",
                                    "No new library file could be made: " + database->getLastError().describe() + ".\n\nYour edits are still kept in memory.",
                                    {});
        return false;
    }
    // The watch hears of it now and saves the kept edits, once.
    libraryFileBackWords = "A new library file was made";
    if (libraryFileWatch != nullptr)
        libraryFileWatch->check();
    if (libraryFileBackWords.isNotEmpty())
        libraryFileBack (std::exchange (libraryFileBackWords, {}));
    return componentIntegrator == nullptr || componentIntegrator->getUnsavedEditCount() == 0;
}

bool MainComponent::useLibraryFileAtPath()
{
    if (! database->useLibraryFileAtPath())
    {
        TessaroMessageDialog::show (this, "Library File Not Opened",
                                    "The library file could not be opened: " + database->getLastError().describe() + ".\n\nYour edits are still kept in memory.",
                                    {});
        return false;
    }
    libraryFileBackWords = "The library file now at its path was opened";
    if (libraryFileWatch != nullptr)
        libraryFileWatch->check();
    if (libraryFileBackWords.isNotEmpty())
        libraryFileBack (std::exchange (libraryFileBackWords, {}));
    // The window shows the rows of the file that was put there.
    if (componentIntegrator != nullptr)
        componentIntegrator->refreshFromLibrary();
    return true;
}

void MainComponent::libraryFileBack (const juce::String& how)
{
    libraryLossTold = false;
    if (libraryLossQuestion != nullptr)
        libraryLossQuestion->dismiss();

    const int saved = componentIntegrator != nullptr ? componentIntegrator->saveUnsavedEdits() : 0;
    const int left = componentIntegrator != nullptr ? componentIntegrator->getUnsavedEditCount() : 0;
    LogManager::info ("MainComponent: " + how + "; " + juce::String (saved) + " kept edit(s) saved, " + juce::String (left) + " still kept");

    showStatusNotice (lastingNoticeBeforeLoss, true);
    if (left > 0)
        showStatusNotice (how + ", but " + juce::String (left) + " edit(s) could not be saved yet: " + database->getLastError().describe(), true);
    else
        showStatusNotice (how + ": " + juce::String (saved) + " edit(s) kept in memory were saved");
}

bool MainComponent::askAboutUnsavedEdits (std::function<void()> quit)
{
    const int count = componentIntegrator != nullptr ? componentIntegrator->getUnsavedEditCount() : 0;
    if (count == 0 || unsavedEditsQuestionAnswered || database == nullptr)
        return false;

    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Edits Not Saved",
        juce::String (count) + " edit(s) are kept in memory only: " + database->describeLibraryFileState (database->checkLibraryFile()) + ".\n\nMake a new library file for them before quitting?",
        "Make New Library File", "Quit Without Them", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this), quit] (int choice) {
            if (safe == nullptr || choice == 0)
                return;
            // Made and saved, or the window stays and says why.
            if (choice == 1 && ! safe->makeNewLibraryFile())
                return;
            if (choice == 2)
                LogManager::info ("MainComponent: quitting without " + juce::String (safe->componentIntegrator->getUnsavedEditCount()) + " edit(s) kept in memory");
            safe->unsavedEditsQuestionAnswered = true;
            quit();
        }));
    return true;
}
