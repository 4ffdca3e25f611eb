#include "MainComponent.h"
#include "ui/TessaroMessageDialog.h"

#include "config/LogManager.h"
#include "library/MissingFilesCleaner.h"
#include "library/SqliteDatabase.h"
#include "panels/StatusBarComponent.h"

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
