/*
 * Turns a dialog's result number into a library action, and the outcome of that action into the
 * text to show next; neither function keeps any state.
 */
#include "RecentFilesCommand.h"

#include "config/LogManager.h"
#include "library/store/SqliteDatabase.h"

namespace RecentFilesCommand
{
Outcome answer (int result, SqliteDatabase* database)
{
    // Anything but 1 counts as a refusal and returns before the database is looked at, so a null
    // database matters only after a confirmation.
    if (result != 1)
    {
        LogManager::info ("MainComponent: User cancelled clear recent files");
        return Outcome::cancelled;
    }

    LogManager::info ("MainComponent: User confirmed clear recent files");
    if (database == nullptr)
        return Outcome::noDatabase;

    if (database->clearRecentFiles())
    {
        LogManager::info ("MainComponent: Recent files cleared successfully");
        return Outcome::cleared;
    }

    LogManager::info ("MainComponent: Failed to clear recent files");
    return Outcome::failed;
}

Dialog dialogFor (Outcome outcome)
{
    switch (outcome)
    {
    case Outcome::cleared:
        return {"Recent Files Cleared", "All recently played files have been cleared from the 'Recent' collection."};
    case Outcome::failed:
        return {"Error", "Failed to clear recent files. Please check the log for details."};
    case Outcome::cancelled:
    case Outcome::noDatabase:
        break;
    }
    // The empty title tells the caller to show no dialog.
    return {};
}
} // namespace RecentFilesCommand
