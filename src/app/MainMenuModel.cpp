/*
 * Builds the two menus and carries out the command behind a chosen item. An item id is the only
 * link between the two halves: getMenuForIndex puts it into the menu, and menuItemSelected
 * switches on it. State for the ticks and most of the commands comes from the target, while
 * opening files, revealing the data folder and flipping settings are done here. The setting
 * commands change a copy of the configuration and save it whole, and report their outcome through
 * the log. Opening a file reports failure in a message to the user.
 */
#include "MainMenuModel.h"

#include "config/ConfigurationManager.h"
#include "config/LogFileWriter.h"
#include "config/LogManager.h"
#include "library/maintenance/DatabaseOptimizer.h"
#include "platform/AppPaths.h"
#include "platform/SystemOpener.h"

namespace
{
// One row for each file the menu can open, holding its command id and the texts for each outcome.
// The two lines go to the log, the titles and messages to the user, and the full path is appended
// to failurePrefix.
struct FileCommand
{
    int id;
    const char* firstLine;
    const char* successLine;
    const char* failureTitle;
    const char* failurePrefix;
    const char* notFoundTitle;
    const char* notFoundMessage;
};

// openFileWithDefaultApp searches these rows by id. An id that menuItemSelected sends there needs
// a row here, otherwise choosing the item opens nothing and shows no message.
const FileCommand fileCommands[] = {
    {MainMenuModel::openAppLogFile, "MainComponent: Opening app log file...",
     "MainComponent: App log file opened successfully", "App Log File", "App log file location: ",
     "Log File Not Found", "App log file not found. It will be created when the app generates log messages."},
    {MainMenuModel::openPluginLogFile, "MainComponent: Opening plugin log file...",
     "MainComponent: Plugin log file opened successfully", "Plugin Log File", "Plugin log file location: ",
     "Plugin Log File Not Found",
     "Plugin log file not found. It will be created when a VST3 plugin instance is loaded in a DAW."},
    {MainMenuModel::openConfigurationFile, "MainComponent: Opening configuration file...",
     "MainComponent: Configuration file opened successfully", "Configuration File",
     "Configuration file location: ", "Configuration File Not Found",
     "Configuration file not found. It will be created when you change settings."},
};

juce::String onOff (bool on)
{
    return on ? "ON" : "OFF";
}

/** Flips one switch of the record, saves it and logs the change; the new value. */
bool flipSetting (ConfigurationManager& config, bool ConfigurationManager::Configuration::*setting,
                  const juce::String& what)
{
    // This is a copy, so every other setting is saved back as it was read. The member pointer
    // selects the one switch to change, which lets both setting toggles share this function.
    auto record = config.getConfiguration();
    const bool old = record.*setting;
    record.*setting = ! old;
    config.saveConfiguration (record);
    LogManager::info (what + ": " + onOff (old) + " -> " + onOff (! old));
    return ! old;
}
} // namespace

MainMenuModel::MainMenuModel (MainCommandTarget& commandTarget)
    : target (commandTarget)
{
}

//==============================================================================
juce::StringArray MainMenuModel::getMenuBarNames() const
{
    return {"View", "Advanced"};
}

// The name is ignored and the index alone decides, so the indexes here have to follow the order of
// getMenuBarNames.
juce::PopupMenu MainMenuModel::getMenuForIndex (int menuIndex, const juce::String&) const
{
    juce::PopupMenu menu;

    if (menuIndex == 0)
    {
        menu.addItem (toggleLeftPanel, "Toggle Left Panel", true, target.isLeftPanelVisible());
        menu.addItem (toggleRightPanel, "Toggle Right Panel", true, target.isRightPanelVisible());
    }
    else if (menuIndex == 1)
    {
        const auto* config = target.getConfigurationManager();
        // Without a configuration manager both ticks show as off, and the menu can still be built.
        const bool backgroundScan = config != nullptr && config->getConfiguration().backgroundScanEnabled;
        const bool subfolderCounts = config != nullptr && config->getConfiguration().showSubfolderCounts;

        // Within reach for as long as the library lives only in the window.
        if (target.isLibraryFileLost())
        {
            menu.addItem (makeNewLibraryFile, "Make New Library File");
            menu.addSeparator();
        }
        menu.addItem (smartCollectionEditor, "Smart Collection Editor");
        menu.addItem (genreEditor, "Genre Editor");
        menu.addItem (libraryReport, "Generate Library Report...");
        menu.addSeparator();
        menu.addItem (clearRecentFiles, "Clear Collection 'Recent'");
        menu.addSeparator();
        menu.addItem (quickScan, "Quick Scan");
        menu.addItem (fullScan, "Full Scan");
        menu.addItem (toggleBackgroundScan, "Folder background scan", true, backgroundScan);
        menu.addSeparator();
        menu.addItem (toggleSubfolderCounts, "Show subfolder counts", true, subfolderCounts);
        menu.addSeparator();
        menu.addItem (clearAndRebuildThumbnails, "Clear and Rebuild Thumbnail Cache");
        menu.addItem (shrinkDatabase, "Shrink Database");
        menu.addItem (recalculateGalaxy, "Recalculate Galaxy");
        menu.addSeparator();
        menu.addItem (openAppLogFile, "Open log file app");
        menu.addItem (openPluginLogFile, "Open log file plugin");
        menu.addItem (openConfigurationFile, "Open configuration file");
        menu.addItem (revealDataFolder, "Open folder with logfiles, db ...");
        menu.addSeparator();
        // The tick stands for DEBUG exactly; at any other level the item is shown without one.
        menu.addItem (toggleDebugLogging, "Enable/disable debug logging", true,
                      LogManager::getInstance()->getLogLevel() == LogManager::DEBUG);
        menu.addItem (diagnosticLog, "Generate diagnostic log file");
        menu.addSeparator();

        // The Item form is used because this entry carries a shortcut text. That text is only
        // drawn beside the item: it does not bind the key, which has to be handled where the
        // window receives its key presses.
        juce::PopupMenu::Item settings ("Audio Settings...");
        settings.itemID = audioSettings;
        settings.shortcutKeyDescription =
            juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0).getTextDescriptionWithIcons();
        menu.addItem (std::move (settings));

        menu.addSeparator();
        menu.addItem (about, "About...");
    }

    return menu;
}

// The id alone selects the command, since ids are unique across both menus; the menu index is only
// logged.
void MainMenuModel::menuItemSelected (int itemId, int menuIndex)
{
    LogManager::debug ("Menu item selected - ID: " + juce::String (itemId) + ", Menu index: " + juce::String (menuIndex));

    switch (itemId)
    {
    case toggleLeftPanel:
        // The new state is worked out from the target at the moment of the click, not from the
        // tick that was drawn when the menu was built.
        target.setLeftPanelVisible (! target.isLeftPanelVisible());
        break;
    case toggleRightPanel:
        target.setRightPanelVisible (! target.isRightPanelVisible());
        break;
    case openAppLogFile:
    case openPluginLogFile:
    case openConfigurationFile:
        openFileWithDefaultApp (itemId);
        break;
    case revealDataFolder:
        revealApplicationFolder();
        break;
    case fullScan:
        startFullScan();
        break;
    case clearRecentFiles:
        target.clearRecentFiles();
        break;
    case clearAndRebuildThumbnails:
        target.clearAndRebuildThumbnailCache();
        break;
    case about:
        target.showAboutDialog();
        break;
    case diagnosticLog:
        target.createDiagnosticLog();
        break;
    case toggleDebugLogging:
        toggleLogLevel();
        break;
    case shrinkDatabase:
        target.shrinkDatabase();
        break;
    case audioSettings:
        target.showAudioSettings();
        break;
    case quickScan:
        target.performQuickScan();
        break;
    case toggleSubfolderCounts:
        toggleSubfolderCountSetting();
        break;
    case smartCollectionEditor:
        target.showSmartCollectionEditor ({});
        break;
    case toggleBackgroundScan:
        toggleBackgroundScanSetting();
        break;
    case recalculateGalaxy:
        target.showRecalculateGalaxyDialog();
        break;
    case libraryReport:
        target.generateLibraryReport();
        break;
    case genreEditor:
        target.showGenreEditor ({});
        break;
    case makeNewLibraryFile:
        // Asked again here because the menu may have been built before the state changed. Once the
        // library file is no longer lost, the command does nothing.
        if (target.isLibraryFileLost())
            target.makeNewLibraryFile();
        break;
    default:
        break;
    }
}

//==============================================================================
juce::String MainMenuModel::shrinkDatabaseQuestion (juce::int64 databaseBytes)
{
    return "This will optimize and shrink the database by:\n- Removing duplicate file entries\n- Compacting database "
           "to reclaim unused space\n- Rebuilding indexes for faster searches\n- Analyzing tables for better query "
           "performance\n- Updating folder online status\n\nCurrent database size: " +
           DatabaseMaintenance::sizeText (databaseBytes) + "\n\nThis may take a few minutes for large databases.\nContinue?";
}

const char* const MainMenuModel::recalculateGalaxyQuestion =
    "This will recalculate positions of files missing from the Galaxy view.\n\n- For small changes: only missing "
    "files are repositioned (fast)\n- For large changes (>5% missing): full layout recomputed\n- The Galaxy view "
    "will update automatically when done\n\nRecalculate Galaxy layout?";

juce::String MainMenuModel::libraryReportQuestion (const juce::File& folder)
{
    return "Creates a library statistics dashboard (HTML) and opens it in your default browser.\n\nIncludes: genre "
           "distribution, set types, keys, tempo, duration in bars, instruments, per-folder breakdown and library "
           "health.\n\nThe report will be saved to:\n" +
           folder.getFullPathName();
}

//==============================================================================
juce::File MainMenuModel::getAppLogFile()
{
    return LogManager::getDefaultLogFile();
}

// The name is fixed here, so it has to match the file the plugin writes, or the menu reports the
// log as not found.
juce::File MainMenuModel::getPluginLogFile()
{
    return AppPaths::getAppDataSubfolder ("logs").getChildFile ("Tessaro_Plugin_Debug.log");
}

// Looks up the row for the id and ends in one of three ways: the file is missing, it was opened,
// or opening it failed. An id without a row falls out of the loop with no effect.
void MainMenuModel::openFileWithDefaultApp (int itemId)
{
    for (const auto& command : fileCommands)
    {
        if (command.id != itemId)
            continue;

        // Logged before the flush below, so that the app log already contains this line when it
        // opens.
        LogManager::info (command.firstLine);

        // The live log is written by a thread of its own: it holds this line (and comes
        // back if it was deleted) only once the queue is written out.
        if (itemId == openAppLogFile)
            LogFileWriter::flush();

        // The last branch can stand for the configuration file because the table holds only these
        // three ids. A fourth row would need a branch of its own.
        const auto file = itemId == openAppLogFile      ? getAppLogFile()
                          : itemId == openPluginLogFile ? getPluginLogFile()
                                                        : ConfigurationManager::getConfigurationFile();

        // Checked only after the flush, which may have brought a deleted app log back.
        if (! file.existsAsFile())
            target.showMessage (command.notFoundTitle, command.notFoundMessage);
        else if (SystemOpener::getInstance().openFile (file))
            LogManager::info (command.successLine);
        else
            target.showMessage (command.failureTitle, command.failurePrefix + file.getFullPathName());
        return;
    }
}

// Shows the data folder in the system's file manager. A folder that does not exist yet is created
// first, so that there is something to reveal.
void MainMenuModel::revealApplicationFolder()
{
    LogManager::info ("MainComponent: Revealing Tessaro folder...");
    const auto folder = AppPaths::getAppDataFolder();

    if (folder.isDirectory())
    {
        SystemOpener::getInstance().revealFile (folder);
        LogManager::info ("MainComponent: Tessaro folder revealed successfully");
        return;
    }

    folder.createDirectory();
    SystemOpener::getInstance().revealFile (folder);
    LogManager::info ("MainComponent: Tessaro folder created and revealed");
}

// Opens the scan dialog when the target has what a scan needs. A scan that is already running does
// not block this: it only adds a log line, and the same dialog is shown.
void MainMenuModel::startFullScan()
{
    LogManager::info ("scanAndWait called");

    if (! target.canStartFullScan())
    {
        LogManager::info ("scanAndWait: Missing required components");
        return;
    }

    if (target.isScanInProgress())
        LogManager::info ("Scan already active, showing dialog immediately");

    target.showFullSpeedScanDialog();
}

void MainMenuModel::toggleLogLevel()
{
    auto* log = LogManager::getInstance();
    // INFO becomes DEBUG, and every other level becomes INFO. From a level such as a stored
    // warning level, the first click therefore leads to INFO and the second to DEBUG.
    const auto newLevel = log->getLogLevel() == LogManager::INFO ? LogManager::DEBUG : LogManager::INFO;
    log->setLogLevel (newLevel);

    const auto levelText = LogManager::levelToString (newLevel);

    // The new level is already in force at this point. Without a configuration manager it is
    // simply not stored.
    if (auto* config = target.getConfigurationManager())
    {
        auto record = config->getConfiguration();
        record.logLevel = levelText;
        config->saveConfiguration (record);
    }

    LogManager::info ("Log level changed to: " + levelText);
}

// Both requirements are checked before the switch is flipped, so a click that cannot be carried
// out leaves the stored setting as it was.
void MainMenuModel::toggleSubfolderCountSetting()
{
    auto* config = target.getConfigurationManager();
    if (config == nullptr)
    {
        LogManager::info ("ERROR: toggleSubfolderCounts: configManager is null");
        return;
    }
    if (! target.hasLeftPanel())
    {
        LogManager::info ("ERROR: toggleSubfolderCounts: leftPanel is null");
        return;
    }

    // Flipped and saved before the repaint is requested, so the new value is in place by the time
    // the tree draws.
    flipSetting (*config, &ConfigurationManager::Configuration::showSubfolderCounts, "Subfolder counts");

    // A failed repaint is only logged; the setting keeps its new value.
    if (! target.repaintFolderTree())
        LogManager::info ("ERROR: Could not get folder tree component");
}

// Works like the subfolder toggle, with the checks ahead of the change. Here the new value is also
// handed to the target, so that the running scanner follows the saved setting.
void MainMenuModel::toggleBackgroundScanSetting()
{
    auto* config = target.getConfigurationManager();
    if (config == nullptr)
    {
        LogManager::info ("ERROR: toggleBackgroundScan: configManager is null");
        return;
    }
    if (! target.hasComponentIntegrator())
    {
        LogManager::info ("ERROR: toggleBackgroundScan: componentIntegrator is null");
        return;
    }

    const bool enabled =
        flipSetting (*config, &ConfigurationManager::Configuration::backgroundScanEnabled, "Background folder scan");
    target.setBackgroundFolderScanEnabled (enabled);
    LogManager::info (juce::String ("Idle folder scanning ") + (enabled ? "enabled" : "disabled"));
}
