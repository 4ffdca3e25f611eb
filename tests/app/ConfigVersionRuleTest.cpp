/*
 * Checks how a configuration file and the library beside it are treated when version 1.7.0 starts:
 * kept, migrated, moved aside or left alone. A fixture object empties the application data folder,
 * writes the files, then runs inspection, loading and the rule in that order. The outcome, the log
 * lines and the files left on disk are compared afterwards. Tests that use the fixture share that
 * one folder, so they must run one after another. The last test calls the moving step directly, in
 * a scratch folder.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "app/ConfigVersionRule.h"
#include "platform/AppPaths.h"

namespace
{
/** A clean application data folder with an optional config.json and library. */
struct DataFolder
{
    // The File members below are initialised before this body runs. They hold only paths, so
    // wiping the folder does not invalidate them. Deleting first removes what an interrupted run
    // left behind.
    DataFolder()
    {
        AppPaths::getAppDataFolder().deleteRecursively();
        AppPaths::getAppDataFolder().createDirectory();
        database.getParentDirectory().createDirectory();
    }

    ~DataFolder() { AppPaths::getAppDataFolder().deleteRecursively(); }

    void writeConfig (const juce::String& text) { config.replaceWithText (text, false, false, "\n"); }

    void writeLibrary()
    {
        database.replaceWithText ("library", false, false, "\n");
        juce::File (database.getFullPathName() + "-wal").replaceWithText ("wal", false, false, "\n");
        juce::File (database.getFullPathName() + "-shm").replaceWithText ("shm", false, false, "\n");
    }

    // The state is read before the store is created, so it describes the file as the test left it,
    // whatever loading does afterwards. Log lines are appended to the caller's array.
    ConfigVersionRule::Outcome run (juce::StringArray& log)
    {
        const auto state = ConfigVersionRule::inspect (config);
        ConfigurationManager store;
        store.loadConfiguration();
        return ConfigVersionRule::apply (store, state, database, backups,
                                         [&log] (const juce::String& l) { log.add (l); });
    }

    juce::var savedJson() const { return juce::JSON::parse (config.loadFileAsString()); }

    juce::File config{ConfigurationManager::getConfigurationFile()};
    juce::File database{ConfigVersionRule::getLibraryDatabaseFile()};
    juce::File backups{ConfigVersionRule::getBackupsFolder()};
};

// The bytes need fromUTF8, since juce::String expects plain ASCII from an ordinary char literal.
// The surrounding spaces are part of the value.
const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
} // namespace

TEST (ConfigVersionRule, InspectsTheFileBeforeTheStoreTouchesIt)
{
    DataFolder data;
    EXPECT_EQ (ConfigVersionRule::inspect (data.config), ConfigVersionRule::FileState::missing);

    // An array and a bare number are well-formed JSON but not objects with named settings, so they
    // count as unusable too. The empty text leaves a file of no bytes, which differs from no file
    // at all.
    for (auto* bad : {"{ not json", "[1, 2, 3]", "42", ""})
    {
        data.writeConfig (bad);
        EXPECT_EQ (ConfigVersionRule::inspect (data.config), ConfigVersionRule::FileState::unusable) << bad;
    }

    // Deep enough to exhaust the parser's stack: refused before parsing.
    data.writeConfig (juce::String::repeatedString ("{\"a\":", 50000) + "1" + juce::String::repeatedString ("}", 50000));
    EXPECT_EQ (ConfigVersionRule::inspect (data.config), ConfigVersionRule::FileState::unusable);

    data.writeConfig (R"({"configVersion": 2})");
    EXPECT_EQ (ConfigVersionRule::inspect (data.config), ConfigVersionRule::FileState::parsed);

    data.config.deleteFile();
    data.config.createDirectory();
    EXPECT_EQ (ConfigVersionRule::inspect (data.config), ConfigVersionRule::FileState::unusable);
}

TEST (ConfigVersionRule, MigratesFormatAndStampsTheVersion)
{
    struct Case
    {
        const char* json;
        ConfigVersionRule::Outcome outcome;
        juce::StringArray expectedLog;
    };

    // The rows vary the two stamps separately and together. With format 2 and app 1.6.2 both
    // differ from 1 and 1.7.0, so three lines are expected, the format's before the app's; with
    // only 1.9.0 differing there is one line.
    const Case cases[] = {
        {R"({"configVersion": 1, "lastAppVersion": "1.7.0"})", ConfigVersionRule::Outcome::unchanged, {}},
        {R"({"configVersion": 2, "lastAppVersion": "1.6.2"})",
         ConfigVersionRule::Outcome::updated,
         {"Config version mismatch: 2" + arrow + "1", "Migrating config format 2" + arrow + "1",
          "App version changed: 1.6.2" + arrow + "1.7.0"}},
        {R"({"configVersion": 0, "lastAppVersion": "1.7.0"})",
         ConfigVersionRule::Outcome::updated,
         {"Config version mismatch: 0" + arrow + "1", "Migrating config format 0" + arrow + "1"}},
        {R"({"configVersion": -3, "lastAppVersion": "1.7.0"})",
         ConfigVersionRule::Outcome::updated,
         {"Config version mismatch: -3" + arrow + "1", "Migrating config format -3" + arrow + "1"}},
        {R"({"configVersion": 1, "lastAppVersion": "1.9.0"})",
         ConfigVersionRule::Outcome::updated,
         {"App version changed: 1.9.0" + arrow + "1.7.0"}},
    };

    for (const auto& c : cases)
    {
        DataFolder data;
        data.writeConfig (c.json);
        data.writeLibrary();

        juce::StringArray log;
        EXPECT_EQ (data.run (log), c.outcome) << c.json;
        EXPECT_EQ (log, c.expectedLog) << c.json;

        const auto saved = data.savedJson();
        EXPECT_EQ ((int) saved["configVersion"], 1) << c.json;
        EXPECT_EQ (saved["lastAppVersion"].toString(), "1.7.0") << c.json;
        EXPECT_TRUE (data.database.existsAsFile()) << "the library is never touched: " << c.json;
    }
}

TEST (ConfigVersionRule, AnOldInstallationIsMovedAsideNotDeleted)
{
    // The first text has no lastAppVersion and the second an empty one. Either marks an old
    // installation, even when the format number is already 1, whereas format 2 with a version
    // recorded is migrated in the test above.
    for (auto* json : {R"({"configVersion": 2, "sortColumn": 7})", R"({"configVersion": 1, "lastAppVersion": ""})"})
    {
        DataFolder data;
        data.writeConfig (json);
        data.writeLibrary();

        juce::StringArray log;
        EXPECT_EQ (data.run (log), ConfigVersionRule::Outcome::freshStart) << json;
        ASSERT_EQ (log.size(), 3);
        EXPECT_EQ (log[0], "Pre-v2.0.0 config detected - performing fresh start");
        EXPECT_TRUE (log[1].startsWith ("Old configuration and library moved to "));
        EXPECT_EQ (log[2], "Cleaned up pre-v2.0.0 configuration files");

        // Restarted from the defaults, stamped with this version.
        EXPECT_FALSE (data.database.exists());
        EXPECT_EQ (data.savedJson()["lastAppVersion"].toString(), "1.7.0");

        // Everything is in one dated backup folder, byte for byte.
        const auto folders = data.backups.findChildFiles (juce::File::findDirectories, false);
        ASSERT_EQ (folders.size(), 1);
        const auto backup = folders[0];
        EXPECT_TRUE (backup.getFileName().startsWith ("pre-1.7.0-"));
        EXPECT_EQ (log[1], "Old configuration and library moved to " + backup.getFullPathName());
        EXPECT_EQ (backup.getChildFile ("config.json").loadFileAsString(), juce::String (json));
        EXPECT_EQ (backup.getChildFile ("Tessaro_Library.db").loadFileAsString(), "library");
        // SQLite's write-ahead log can hold committed changes not yet in the main database, so a
        // backup without it could lose data.
        EXPECT_EQ (backup.getChildFile ("Tessaro_Library.db-wal").loadFileAsString(), "wal");
        EXPECT_EQ (backup.getChildFile ("Tessaro_Library.db-shm").loadFileAsString(), "shm");
    }
}

TEST (ConfigVersionRule, DamagedOrMissingConfigBesideALibraryKeepsTheLibrary)
{
    // The element type is spelled out because a list mixing literals with nullptr gives no common
    // type to deduce. The null entry means that no configuration is written.
    for (const char* json :
         std::initializer_list<const char*>{"{ \"configVersion\": 1, \"lastAppVersion\": ", "[]", nullptr})
    {
        DataFolder data;
        if (json != nullptr)
            data.writeConfig (json);
        data.writeLibrary();

        juce::StringArray log;
        EXPECT_EQ (data.run (log), ConfigVersionRule::Outcome::updated);
        // No earlier version could be read, so the left side is empty and two spaces meet before
        // the arrow. Unlike an absent version in a readable file, this does not lead to a fresh
        // start.
        EXPECT_EQ (log, juce::StringArray ("App version changed: " + arrow + "1.7.0"));

        EXPECT_EQ (data.database.loadFileAsString(), "library") << "the library survives";
        EXPECT_TRUE (juce::File (data.database.getFullPathName() + "-wal").existsAsFile());
        EXPECT_FALSE (data.backups.exists());
        EXPECT_EQ (data.savedJson()["lastAppVersion"].toString(), "1.7.0");
    }
}

TEST (ConfigVersionRule, ANewerFormatIsLeftAlone)
{
    DataFolder data;
    // This text has no lastAppVersion either, yet it must not be taken for an old installation:
    // the newer format decides first.
    data.writeConfig (R"({"configVersion": 3})");
    data.writeLibrary();
    const auto before = data.config.loadFileAsString();

    juce::StringArray log;
    EXPECT_EQ (data.run (log), ConfigVersionRule::Outcome::keptNewer);
    EXPECT_EQ (log.size(), 1);
    EXPECT_TRUE (data.database.existsAsFile());
    EXPECT_FALSE (data.backups.exists());
    EXPECT_EQ ((int) data.savedJson()["configVersion"], 3);
}

TEST (ConfigVersionRule, MoveAsideRollsBackWhenAFileCannotMove)
{
    TestHelpers::ScratchFolder scratch;
    const auto a = scratch / "a.txt";
    const auto b = (scratch / "sub").getChildFile ("b.txt");
    a.replaceWithText ("a");
    b.getParentDirectory().createDirectory();
    b.replaceWithText ("b");

    // A backups root that is a file: nothing can be made there, nothing moves.
    const auto blocked = scratch / "blocked";
    blocked.replaceWithText ("x");
    EXPECT_EQ (ConfigVersionRule::moveAside (juce::Array<juce::File>{a, b}, blocked), juce::File());
    EXPECT_TRUE (a.existsAsFile());

    // The second file cannot leave its read-only folder: the first comes back.
    if (::geteuid() != 0)
    {
        // Taking a file out of a folder needs write permission on that folder, so the second move
        // fails after the first has succeeded. Root bypasses the permission, hence the check of
        // the user id.
        b.getParentDirectory().setReadOnly (true);
        EXPECT_EQ (ConfigVersionRule::moveAside (juce::Array<juce::File>{a, b}, scratch / "backups"), juce::File());
        // Write access must return before the final move below, which takes the same file
        // successfully.
        b.getParentDirectory().setReadOnly (false);
        EXPECT_EQ (a.loadFileAsString(), "a");
        EXPECT_EQ (b.loadFileAsString(), "b");
    }

    // A listed file that does not exist is skipped and does not fail the move.
    const auto folder = ConfigVersionRule::moveAside (juce::Array<juce::File>{a, b, scratch / "missing"},
                                                      scratch / "backups", juce::Time (2026, 4, 7, 14, 25, 0));
    // juce::Time counts months from 0, so month 4 is May and 2026, 4, 7, 14, 25, 0 becomes
    // 20260507-142500.
    EXPECT_EQ (folder.getFileName(), "pre-1.7.0-20260507-142500");
    EXPECT_EQ (folder.getChildFile ("a.txt").loadFileAsString(), "a");
    EXPECT_EQ (folder.getChildFile ("b.txt").loadFileAsString(), "b");
}
