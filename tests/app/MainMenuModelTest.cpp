/*
 * Checks what MainMenuModel puts in its menus and what happens when an item is chosen: the command
 * called on the FakeCommandTarget, the setting saved to disk, the file opened or the dialog text
 * shown. The fixture gives each test a new configuration store and a recording opener, and it
 * restores the log level and the opener afterwards, because both are shared by the whole process.
 * Commands with no other visible effect are checked by the lines they add to the real log file.
 * The last tests cover the question texts and the item that exists only while the library file is
 * lost.
 */
#include "FakeCommandTarget.h"
#include "TestHelpers.h"
#include "app/MainMenuModel.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "platform/AppPaths.h"
#include "platform/SystemOpener.h"

#include <gtest/gtest.h>

namespace
{
// A menu item reduced to the parts compared here, so that a whole menu can be checked as a flat
// list, separators included.
struct Row
{
    int id; // 0 for a separator
    juce::String text;
    bool ticked;
};

// Walks the top level of the menu only, since the iterator does not enter submenus unless asked
// to.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Every caller gets this check as well: any item that is not a separator must be enabled,
        // so a greyed-out item fails the test that lists it.
        EXPECT_TRUE (item.isSeparator || item.isEnabled) << item.text;
        // Separators are given a fixed id and text here, so the expected lists do not depend on
        // what JUCE stores in them.
        rows.push_back ({item.isSeparator ? 0 : item.itemID, item.isSeparator ? "-" : item.text, item.isTicked});
    }
    return rows;
}

/** Keeps what goes through LogManager while it exists (the lines its file gains). */
struct LogLines
{
    // Lines still queued from before belong to no one here.
    LogLines()
    {
        // The log is written by another thread. Without this flush, lines queued earlier could
        // reach the file after its size was taken and be counted as new.
        LogFileWriter::flush();
        start = file.getSize();
    }

    // Set before the constructor body runs, so the body can already ask for its size.
    juce::File file = LogManager::getInstance()->getLogFile();
    juce::int64 start = 0;

    // Flushes and reads the file again on each call, so one object can be asked several times
    // during a test and sees everything logged since it was made.
    int count (const juce::String& text) const
    {
        LogFileWriter::flush();
        juce::FileInputStream in (file);
        // A log that cannot be read counts as no lines, so a test that expects a line fails in the
        // normal way.
        if (! in.openedOk() || ! in.setPosition (start))
            return 0;
        juce::StringArray lines;
        lines.addLines (in.readString());
        int n = 0;
        // Only the end of a line is compared, because the log may put its own prefix before the
        // message.
        for (const auto& line : lines)
            if (line.endsWith (text))
                ++n;
        return n;
    }
};

// Refuses every request, which brings up the dialogs for a file that exists but could not be
// opened.
class FailingOpener : public SystemOpener
{
public:
    bool openFile (const juce::File&) override { return false; }
    bool revealFile (const juce::File&) override { return false; }
    bool openUrl (const juce::String&) override { return false; }
};

class MainMenuModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the level is changed, so that TearDown can put back what the process had.
        // The tests then start from INFO, which the debug logging toggle relies on for its
        // direction.
        previousLevel = LogManager::getInstance()->getLogLevel();
        LogManager::getInstance()->setLogLevel (LogManager::INFO);
        // The file is removed before the store is created, so the store begins with its defaults
        // and not with what an earlier test saved.
        ConfigurationManager::getConfigurationFile().deleteFile();
        config = std::make_unique<ConfigurationManager>();
        // The target gets a plain pointer and the fixture stays the owner. Tests set this pointer
        // to null to act as if there were no store, while the real one stays alive in config.
        target.config = config.get();
        SystemOpener::setInstanceForTesting (&opener);
    }

    void TearDown() override
    {
        // The opener is a member of the fixture and dies with it, so the process-wide pointer to
        // it has to be cleared first.
        SystemOpener::setInstanceForTesting (nullptr);
        LogManager::getInstance()->setLogLevel (previousLevel);
        // The store is destroyed before its file is deleted, so nothing it does on its way out can
        // leave a file behind for the next test.
        config.reset();
        ConfigurationManager::getConfigurationFile().deleteFile();
    }

    /** The setting as the file on disk holds it. */
    static juce::var stored (const char* name)
    {
        // Parses the file anew each time, so a change made only in memory does not pass for a
        // saved one. A missing file or name gives an empty var.
        return juce::JSON::parse (ConfigurationManager::getConfigurationFile()).getProperty (name, {});
    }

    LogManager::LogLevel previousLevel = LogManager::INFO;
    std::unique_ptr<ConfigurationManager> config;
    RecordingSystemOpener opener;
    FakeCommandTarget target;
    // Declared after the target it is built on, since members are created in this order and
    // destroyed in the reverse one.
    MainMenuModel model{target};
};
} // namespace

// The expected lists fix the ids as well as the texts and their order, because menuItemSelected is
// given nothing but the id to tell the items apart.
TEST_F (MainMenuModelTest, MenusHoldTheirItemsInOrderWithTicksFromTheCurrentState)
{
    EXPECT_EQ (model.getMenuBarNames(), juce::StringArray ({"View", "Advanced"}));
    // An index past the last menu gives an empty menu.
    EXPECT_TRUE (rowsOf (model.getMenuForIndex (2, "Other")).empty());

    for (const bool on : {false, true})
    {
        SCOPED_TRACE (on ? "all on" : "all off");
        // The two panels get opposite values, as do the two settings below. A tick taken from the
        // wrong one of a pair would then be wrong in both passes.
        target.leftVisible = on;
        target.rightVisible = ! on;
        config->getConfiguration().backgroundScanEnabled = on;
        config->getConfiguration().showSubfolderCounts = ! on;
        LogManager::getInstance()->setLogLevel (on ? LogManager::DEBUG : LogManager::INFO);

        const auto view = rowsOf (model.getMenuForIndex (0, "View"));
        // This must stop the test on failure, because the lines below index into the rows.
        ASSERT_EQ (view.size(), 2u);
        EXPECT_EQ (view[0].id, 10);
        EXPECT_EQ (view[0].text, "Toggle Left Panel");
        EXPECT_EQ (view[0].ticked, on);
        EXPECT_EQ (view[1].id, 11);
        EXPECT_EQ (view[1].text, "Toggle Right Panel");
        EXPECT_EQ (view[1].ticked, ! on);

        const std::vector<Row> expected = {
            {116, "Smart Collection Editor", false},
            {126, "Genre Editor", false},
            {125, "Generate Library Report...", false},
            {0, "-", false},
            {105, "Clear Collection 'Recent'", false},
            {0, "-", false},
            {114, "Quick Scan", false},
            {104, "Full Scan", false},
            {117, "Folder background scan", on},
            {0, "-", false},
            {115, "Show subfolder counts", ! on},
            {0, "-", false},
            {106, "Clear and Rebuild Thumbnail Cache", false},
            {110, "Shrink Database", false},
            {118, "Recalculate Galaxy", false},
            {0, "-", false},
            {101, "Open log file app", false},
            {102, "Open log file plugin", false},
            {103, "Open configuration file", false},
            {112, "Open folder with logfiles, db ...", false},
            {0, "-", false},
            {109, "Enable/disable debug logging", on},
            {108, "Generate diagnostic log file", false},
            {0, "-", false},
            {111, "Audio Settings...", false},
            {0, "-", false},
            {107, "About...", false},
        };
        const auto advanced = rowsOf (model.getMenuForIndex (1, "Advanced"));
        ASSERT_EQ (advanced.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (advanced[i].id, expected[i].id) << i;
            EXPECT_EQ (advanced[i].text, expected[i].text) << i;
            EXPECT_EQ (advanced[i].ticked, expected[i].ticked) << expected[i].text;
        }
    }

    // Only "Audio Settings..." shows a shortcut: the Command key with ",".
    const auto advancedMenu = model.getMenuForIndex (1, "Advanced");
    // The iterator points into the menu, so the menu is kept in a variable. A temporary made
    // inside the loop header would be gone before the first step.
    for (juce::PopupMenu::MenuItemIterator it (advancedMenu); it.next();)
    {
        const auto& item = it.getItem();
        // Works in both directions: item 111 must have a shortcut text, and no other item may have
        // one.
        EXPECT_EQ (item.shortcutKeyDescription.isNotEmpty(), item.itemID == 111) << item.text;
        if (item.itemID == 111)
        {
            EXPECT_TRUE (item.shortcutKeyDescription.endsWith (",")) << item.shortcutKeyDescription;
        }
    }

    // Without a configuration store the two settings show no tick and nothing breaks.
    target.config = nullptr;
    // The store itself now says the setting is on, so a tick on 117 would show that the model
    // still reads it although the target offers no store.
    config->getConfiguration().backgroundScanEnabled = true;
    for (const auto& row : rowsOf (model.getMenuForIndex (1, "Advanced")))
    {
        if (row.id == 115 || row.id == 117)
        {
            EXPECT_FALSE (row.ticked) << row.text;
        }
    }
}

// The ids of the two panel toggles are sent with menu index 1 here and with 0 in the next test,
// and both work, so the id alone decides what runs.
TEST_F (MainMenuModelTest, EachItemCallsItsCommand)
{
    const struct
    {
        int id;
        const char* call;
    } cases[] = {
        {116, "showSmartCollectionEditor()"},
        {126, "showGenreEditor()"},
        {125, "generateLibraryReport"},
        {105, "clearRecentFiles"},
        {114, "performQuickScan"},
        {104, "showFullSpeedScanDialog"},
        {106, "clearAndRebuildThumbnailCache"},
        {110, "shrinkDatabase"},
        {118, "showRecalculateGalaxyDialog"},
        {108, "createDiagnosticLog"},
        {111, "showAudioSettings"},
        {107, "showAboutDialog"},
        {10, "setLeftPanelVisible(false)"},
        {11, "setRightPanelVisible(false)"},
    };

    for (const auto& c : cases)
    {
        target.calls.clear();
        // Both panels start visible in each pass, so a toggle has to ask for false.
        target.leftVisible = target.rightVisible = true;
        model.menuItemSelected (c.id, 1);
        // Compares the whole list, so a second command called along with the right one would fail
        // too.
        EXPECT_EQ (target.calls, juce::StringArray (c.call)) << c.id;
    }

    // Ids outside the table change nothing.
    for (const int id : {0, 12, 100, 113, 119, 124, 127, -1})
    {
        target.calls.clear();
        model.menuItemSelected (id, 1);
        // An unknown id must not run a command, and the next line checks that it brings up no
        // dialog either.
        EXPECT_TRUE (target.calls.isEmpty()) << id;
        EXPECT_TRUE (target.messages.isEmpty()) << id;
    }
}

// The tick is read from a newly built menu after each toggle, which shows that it follows the
// target's state and is not remembered by the model.
TEST_F (MainMenuModelTest, PanelTogglesFlipAndComeBack)
{
    model.menuItemSelected (10, 0);
    EXPECT_FALSE (target.leftVisible);
    EXPECT_FALSE (rowsOf (model.getMenuForIndex (0, {}))[0].ticked);
    model.menuItemSelected (10, 0);
    EXPECT_TRUE (target.leftVisible);
    EXPECT_TRUE (rowsOf (model.getMenuForIndex (0, {}))[0].ticked);

    model.menuItemSelected (11, 0);
    model.menuItemSelected (11, 0);
    EXPECT_EQ (target.calls, juce::StringArray ({"setLeftPanelVisible(false)", "setLeftPanelVisible(true)",
                                                 "setRightPanelVisible(false)", "setRightPanelVisible(true)"}));
}

TEST_F (MainMenuModelTest, FullScanNeedsItsServicesAndOpensEvenWhileAScanRuns)
{
    LogLines log;

    // Without the services the command stops before the dialog and leaves only a log line.
    target.fullScanServices = false;
    model.menuItemSelected (104, 1);
    EXPECT_TRUE (target.calls.isEmpty());
    EXPECT_EQ (log.count ("scanAndWait: Missing required components"), 1);

    target.fullScanServices = true;
    target.scanning = true;
    model.menuItemSelected (104, 1);
    EXPECT_EQ (target.calls, juce::StringArray ("showFullSpeedScanDialog"));
    EXPECT_EQ (log.count ("Scan already active, showing dialog immediately"), 1);
    // The log has been watched since the start of the test, so both choices count. The one that
    // failed for lack of services logged this line as well, so it is written whether or not the
    // services are there.
    EXPECT_EQ (log.count ("scanAndWait called"), 2);
}

TEST_F (MainMenuModelTest, DebugLoggingSwitchesTheLevelAndStoresIt)
{
    LogLines log;
    // Goes from INFO, set in SetUp, to DEBUG. The second choice goes back, so the item is a toggle
    // and not a plain "on" switch.
    model.menuItemSelected (109, 1);
    EXPECT_EQ (LogManager::getInstance()->getLogLevel(), LogManager::DEBUG);
    EXPECT_EQ (stored ("logging").getProperty ("level", {}).toString(), "DEBUG");
    // Once from the level change itself at DEBUG, once from the command.
    EXPECT_EQ (log.count ("Log level changed to: DEBUG"), 2);

    model.menuItemSelected (109, 1);
    EXPECT_EQ (LogManager::getInstance()->getLogLevel(), LogManager::INFO);
    EXPECT_EQ (stored ("logging").getProperty ("level", {}).toString(), "INFO");
    // One line and not two: the level change's own line appears only at DEBUG, so at INFO just the
    // command's line is left.
    EXPECT_EQ (log.count ("Log level changed to: INFO"), 1);

    // Without a store only the running level changes.
    target.config = nullptr;
    model.menuItemSelected (109, 1);
    EXPECT_EQ (LogManager::getInstance()->getLogLevel(), LogManager::DEBUG);
    // The running level is DEBUG again, but the file still holds the INFO saved by the second
    // choice.
    EXPECT_EQ (stored ("logging").getProperty ("level", {}).toString(), "INFO");
}

// Each toggle needs two things, a store and the part of the window it acts on. They are taken away
// one at a time, and each absence has its own log line.
TEST_F (MainMenuModelTest, SettingTogglesSaveAndReachTheWindowOnlyWithTheirParts)
{
    const struct
    {
        int id;
        const char* key;
        const char* missingConfigLine;
        const char* missingPartLine;
        // Names the flag of the fake that stands for the part this toggle needs, so that one loop
        // can switch a different part off and on for each row.
        bool FakeCommandTarget::*part;
    } cases[] = {
        {115, "showSubfolderCounts", "ERROR: toggleSubfolderCounts: configManager is null",
         "ERROR: toggleSubfolderCounts: leftPanel is null", &FakeCommandTarget::leftPanel},
        {117, "backgroundScanEnabled", "ERROR: toggleBackgroundScan: configManager is null",
         "ERROR: toggleBackgroundScan: componentIntegrator is null", &FakeCommandTarget::integrator},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        LogLines log;
        target.calls.clear();

        target.config = nullptr;
        model.menuItemSelected (c.id, 1);
        EXPECT_EQ (log.count (c.missingConfigLine), 1);

        target.config = config.get();
        // The store is back and only the part is missing. The setting on disk must then stay as it
        // was, because the command gives up before it changes anything.
        target.*c.part = false;
        model.menuItemSelected (c.id, 1);
        EXPECT_EQ (log.count (c.missingPartLine), 1);
        EXPECT_TRUE (target.calls.isEmpty());
        EXPECT_TRUE ((bool) stored (c.key)); // both start on

        // With both present, two choices switch the setting off and on again. The file is read
        // after each, so each toggle must save at once.
        target.*c.part = true;
        model.menuItemSelected (c.id, 1);
        EXPECT_FALSE ((bool) stored (c.key));
        model.menuItemSelected (c.id, 1);
        EXPECT_TRUE ((bool) stored (c.key));
    }

    // The calls are cleared at the start of each pass, so this list holds only what the background
    // scan pass left.
    EXPECT_EQ (target.calls, juce::StringArray ({"setBackgroundFolderScanEnabled(false)",
                                                 "setBackgroundFolderScanEnabled(true)"}));

    // A new watcher, so that lines from the loop above are not counted.
    LogLines log;
    // A missing folder tree is treated differently from a missing left panel: the setting still
    // flips from ON to OFF, and the error is logged as well.
    target.folderTree = false;
    model.menuItemSelected (115, 1);
    EXPECT_EQ (log.count ("Subfolder counts: ON -> OFF"), 1);
    EXPECT_EQ (log.count ("ERROR: Could not get folder tree component"), 1);
    model.menuItemSelected (117, 1);
    EXPECT_EQ (log.count ("Background folder scan: ON -> OFF"), 1);
    EXPECT_EQ (log.count ("Idle folder scanning disabled"), 1);
}

// Three outcomes are tried for each file: it is not there, it opens, or the system refuses to open
// it. The running app log is the exception, since writing the command's first line creates it
// again.
TEST_F (MainMenuModelTest, OpeningFilesShowsTheRightDialogForEachOutcome)
{
    const struct
    {
        int id;
        juce::File file;
        const char* notFound;
        const char* failure;
        const char* success;
    } cases[] = {
        {101, MainMenuModel::getAppLogFile(), "Log File Not Found | App log file not found.",
         "App Log File | App log file location: ", "MainComponent: App log file opened successfully"},
        {102, MainMenuModel::getPluginLogFile(), "Plugin Log File Not Found | Plugin log file not found.",
         "Plugin Log File | Plugin log file location: ", "MainComponent: Plugin log file opened successfully"},
        {103, ConfigurationManager::getConfigurationFile(), "Configuration File Not Found | Configuration file not found.",
         "Configuration File | Configuration file location: ", "MainComponent: Configuration file opened successfully"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_TRUE (c.file.isAChildOf (AppPaths::getAppDataFolder()));
        // The test deletes and overwrites these files, so the content and whether the file existed
        // are noted now, for the clean-up at the end of the pass.
        const auto saved = c.file.loadFileAsString();
        const bool existed = c.file.existsAsFile();

        // Missing, and a folder in its place: the not-found dialog. The live log comes
        // back with the command's own first line, which the writer thread may not have
        // reached yet when the command looks for the file.
        if (c.id == 101)
        {
            // Writes out what is still queued before the delete, so that the file comes back
            // through the command's own line and not through an older one.
            LogFileWriter::flush();
            ASSERT_TRUE (c.file.deleteFile());
            model.menuItemSelected (c.id, 1);
            EXPECT_TRUE (target.messages.isEmpty()) << target.messages.joinIntoString ("\n");
            EXPECT_EQ (opener.opened, juce::StringArray ("open:" + c.file.getFullPathName()));
            EXPECT_TRUE (c.file.loadFileAsString().contains ("MainComponent: Opening app log file...")) << "opened with the line";
            target.messages.clear();
            opener.opened.clear();
        }
        else
        {
            c.file.deleteFile();
            model.menuItemSelected (c.id, 1);
            // A folder with the file's name exists but is not a file, so a check for mere
            // existence would wrongly try to open it.
            ASSERT_TRUE (c.file.createDirectory());
            model.menuItemSelected (c.id, 1);
            // One message from each of the two choices, the one with nothing there and the one
            // with the folder.
            ASSERT_EQ (target.messages.size(), 2);
            for (const auto& message : target.messages)
                EXPECT_TRUE (message.startsWith (c.notFound)) << message;
            c.file.deleteRecursively();
            target.messages.clear();
        }

        if (c.id != 101)
        {
            // The other two files were removed above and need some content to be found. The app
            // log is already back and is left alone.
            ASSERT_TRUE (c.file.replaceWithText ("x"));
        }
        LogLines log;
        model.menuItemSelected (c.id, 1);
        EXPECT_EQ (opener.opened, juce::StringArray ("open:" + c.file.getFullPathName()));
        EXPECT_EQ (log.count (c.success), 1);

        // Lives only for this pass, so the recording opener is put back right after the one call.
        // The ASSERT comes after that, because it would leave the test at once with the pointer
        // still set to a dead object.
        FailingOpener refusing;
        SystemOpener::setInstanceForTesting (&refusing);
        model.menuItemSelected (c.id, 1);
        SystemOpener::setInstanceForTesting (&opener);
        ASSERT_EQ (target.messages.size(), 1);
        // The fake joins a dialog's title and text with " | ", and the text ends with the full
        // path so that the user can find the file by hand.
        EXPECT_EQ (target.messages[0], c.failure + c.file.getFullPathName());

        target.messages.clear();
        opener.opened.clear();
        // The app log is still being written, so its old content is not put back over it.
        if (c.id == 101)
            continue;
        if (existed)
            c.file.replaceWithText (saved);
        else
            c.file.deleteFile();
    }
}

// The first choice finds the folder in place, the second finds it gone and has to create it before
// it is revealed.
TEST_F (MainMenuModelTest, DataFolderIsRevealedAndCreatedWhenMissing)
{
    const auto folder = AppPaths::getAppDataFolder();
    ASSERT_TRUE (folder.isDirectory());
    {
        // The watcher lives in this inner block because the log file it reads is in the folder
        // that is deleted next.
        LogLines log;
        model.menuItemSelected (112, 1);
        EXPECT_EQ (log.count ("MainComponent: Tessaro folder revealed successfully"), 1);
    }

    config.reset();
    ASSERT_TRUE (folder.deleteRecursively());
    model.menuItemSelected (112, 1);
    EXPECT_TRUE (folder.isDirectory());
    // Two reveals, one for each choice, so the folder that was just created is shown as well and
    // not only made.
    EXPECT_EQ (opener.opened, juce::StringArray ("reveal:" + folder.getFullPathName(), "reveal:" + folder.getFullPathName()));
}

TEST (MainMenuModelTexts, ShrinkQuestionShowsTheSizeInMegabytesWithOneDecimal)
{
    const struct
    {
        // Has to be 64 bits wide: the last row is 2048 * 1048576 = 2147483648 bytes, one more than
        // a 32-bit int can hold. A megabyte is 1048576 bytes, so the 104858 bytes in the second
        // row are just over a tenth of one and show as 5.1.
        juce::int64 bytes;
        const char* shown;
    } cases[] = {
        {0, "Current database size: 0.0 MB\n\n"},
        {5 * 1048576 + 104858, "Current database size: 5.1 MB\n\n"},
        {1048576LL * 2048, "Current database size: 2048.0 MB\n\n"},
    };
    for (const auto& c : cases)
    {
        const auto text = MainMenuModel::shrinkDatabaseQuestion (c.bytes);
        EXPECT_TRUE (text.contains (c.shown)) << text;
        EXPECT_TRUE (text.startsWith ("This will optimize and shrink the database by:\n- Removing duplicate file entries"));
        EXPECT_TRUE (text.endsWith ("\n\nThis may take a few minutes for large databases.\nContinue?"));
    }
    EXPECT_TRUE (juce::String (MainMenuModel::recalculateGalaxyQuestion).endsWith ("\n\nRecalculate Galaxy layout?"));

    // The report's question names the folder the report goes to, the home folder too
    // when there is no Downloads or Desktop folder.
    const auto home = AppPaths::getHomeFolder();
    // With both folders gone, getDownloadsFolder has to fall back to the home folder, and the
    // question must name that folder and neither of the missing ones.
    home.getChildFile ("Downloads").deleteRecursively();
    home.getChildFile ("Desktop").deleteRecursively();
    const auto report = MainMenuModel::libraryReportQuestion (AppPaths::getDownloadsFolder());
    EXPECT_TRUE (report.endsWith ("The report will be saved to:\n" + home.getFullPathName())) << report;
    EXPECT_FALSE (report.contains ("Downloads") || report.contains ("Desktop")) << report;
}

// While the library file is lost the Advanced menu opens with "Make New Library File";
// otherwise the item is not there and its id does nothing.
TEST_F (MainMenuModelTest, ANewLibraryFileIsOfferedOnlyWhileTheFileIsLost)
{
    // The state where the file is there comes first, then the one where it is lost, with the same
    // model. The menu therefore has to ask the target each time it is built.
    for (const bool lost : {false, true})
    {
        SCOPED_TRACE (lost ? "lost" : "there");
        target.libraryFileLost = lost;
        const auto advanced = rowsOf (model.getMenuForIndex (1, "Advanced"));
        ASSERT_GE (advanced.size(), 2u);
        // While the file is lost, the extra item and a separator come before the usual ones, so
        // the usual first item moves down two places.
        EXPECT_EQ (advanced[0].text, lost ? "Make New Library File" : "Smart Collection Editor");
        EXPECT_EQ (advanced[1].text, lost ? "-" : "Genre Editor");

        target.calls.clear();
        // The id is sent in both states, although the item is in the menu in only one. The command
        // has to check the state itself and not rely on the item being absent.
        model.menuItemSelected (MainMenuModel::makeNewLibraryFile, 1);
        EXPECT_EQ (target.calls, lost ? juce::StringArray ("makeNewLibraryFile") : juce::StringArray());
    }
}
