#pragma once

#include "MainCommandTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window's two menus, "View" and "Advanced": their items, ticks and the
    command behind every item id.

    MainComponent stays the window's juce::MenuBarModel and forwards to one of these:

        MainMenuModel menuModel { *this };   // this implements MainCommandTarget

        juce::StringArray getMenuBarNames() override { return menuModel.getMenuBarNames(); }
        juce::PopupMenu getMenuForIndex (int i, const juce::String& n) override { return menuModel.getMenuForIndex (i, n); }
        void menuItemSelected (int id, int index) override { menuModel.menuItemSelected (id, index); }

    The menus are built afresh on every call, so the ticks always show the current
    state. The small commands (opening the logs and the configuration, the log level,
    the two settings toggles, the full-scan checks) are carried out here; the others are
    handed to the target.
*/
class MainMenuModel
{
public:
    enum CommandId
    {
        toggleLeftPanel = 10,
        toggleRightPanel = 11,
        openAppLogFile = 101,
        openPluginLogFile = 102,
        openConfigurationFile = 103,
        fullScan = 104,
        clearRecentFiles = 105,
        clearAndRebuildThumbnails = 106,
        about = 107,
        diagnosticLog = 108,
        toggleDebugLogging = 109,
        shrinkDatabase = 110,
        audioSettings = 111,
        revealDataFolder = 112,
        quickScan = 114,
        toggleSubfolderCounts = 115,
        smartCollectionEditor = 116,
        toggleBackgroundScan = 117,
        recalculateGalaxy = 118,
        libraryReport = 125,
        genreEditor = 126,
        makeNewLibraryFile = 127
    };

    explicit MainMenuModel (MainCommandTarget& target);

    //==============================================================================
    // The menu-bar operations

    juce::StringArray getMenuBarNames() const;

    /** Index 0 the View menu, 1 the Advanced menu, anything else an empty menu. */
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) const;

    /** Runs the command of the id; an unknown id does nothing. */
    void menuItemSelected (int itemId, int menuIndex);

    //==============================================================================
    // Files the Advanced menu opens

    static juce::File getAppLogFile();
    static juce::File getPluginLogFile();

    //==============================================================================
    // Texts of the questions the window asks for its commands

    /** The "Shrink Database" question for a database file of this many bytes (0 while
        the database is closed). */
    static juce::String shrinkDatabaseQuestion (juce::int64 databaseBytes);

    static constexpr const char* recalculateGalaxyTitle = "Recalculate Galaxy";
    static const char* const recalculateGalaxyQuestion;

    static constexpr const char* libraryReportTitle = "Generate Library Report";
    /** The report question, naming the folder the report will be saved to. */
    static juce::String libraryReportQuestion (const juce::File& folder);

private:
    void openFileWithDefaultApp (int itemId);
    void revealApplicationFolder();
    void startFullScan();
    void toggleLogLevel();
    void toggleSubfolderCountSetting();
    void toggleBackgroundScanSetting();

    MainCommandTarget& target;
};
