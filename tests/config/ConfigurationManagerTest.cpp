/*
 * Runs ConfigurationManager against real files in the app data folder. A typical test puts
 * something at the place of config.json, constructs a manager, whose constructor already loads,
 * and then compares up to three things: the record in memory, the text on disk and the copies kept
 * aside. Test bodies act as the message thread, where a save is carried out before it returns. A
 * save from a worker thread waits until the test pumps the message loop or destroys the manager.
 * The copies and the notice are reached through static functions and the folder itself, so tests
 * that loop over cases often delete the folder first.
 */
#include "ConfigurationTestHelpers.h"
#include "TestHelpers.h"
#include "config/LogManager.h"
#include "MessageLoopSettle.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <clocale>
#include <thread>

using ConfigTestHelpers::keysOf;

namespace
{
class ConfigurationManagerTest : public ConfigTestHelpers::ConfigFileTest
{
protected:
    // Looks on the disk instead of asking the manager, so a test can count the copies and notice a
    // second one that getCorruptFileKeptAside, which names a single file, would not show.
    // Subfolders are not searched.
    static juce::Array<juce::File> keptAside()
    {
        return AppPaths::getAppDataFolder().findChildFiles (juce::File::findFiles, false, "config.json.corrupt-*");
    }
};

/** Counts change messages and notes whether each came on the message thread. */
class CountingListener : public juce::ChangeListener
{
public:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++calls;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }

    // Atomic because a callback on the wrong thread is just what offMessageThread has to record,
    // and plain integers would then be a data race.
    std::atomic<int> calls{0}, offMessageThread{0};
};

/** The written file's form: CR LF everywhere, none after the last brace. */
void expectWrittenForm (const juce::String& text)
{
    // The version comes first, indented by two spaces, so this also fixes the key order at the top
    // of the file.
    EXPECT_TRUE (text.startsWith ("{\r\n  \"configVersion\": "));
    EXPECT_TRUE (text.endsWith ("\r\n}"));
    // Taking out the CR LF pairs shortens the text by two for each pair, which must equal twice
    // the number of LFs. For "a\r\nb\n" it is 2 against 4, so a bare LF fails here.
    EXPECT_EQ (text.length() - text.replace ("\r\n", "").length(), 2 * text.retainCharacters ("\n").length());
    // The line above proves that no LF lacks its CR; equal counts then rule out a CR standing
    // alone.
    EXPECT_EQ (text.retainCharacters ("\r").length(), text.retainCharacters ("\n").length());
}
} // namespace

TEST_F (ConfigurationManagerTest, MissingFileIsCreatedWithTheDefaults)
{
    // Without this a file left by something else could pass for the one the constructor has to
    // create.
    ASSERT_FALSE (configFile().exists());

    ConfigurationManager manager;
    EXPECT_TRUE (configFile().existsAsFile());
    // This is the second load: the constructor has already written the defaults, and now they are
    // read back from disk.
    EXPECT_TRUE (manager.loadConfiguration());

    const auto text = readConfig();
    expectWrittenForm (text);

    const auto json = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (json["flexible_collections"]).size(), 7);
    EXPECT_EQ (json["synthPresets"].size(), 6);
    EXPECT_EQ (json["galaxyCategoryColors"]["Drums"].toString(), "E74C3C");
    EXPECT_EQ (json["audio"]["systemSynthChannelInstruments"].size(), 16);
    EXPECT_EQ (manager.getConfiguration().sortColumn, 4);
    // A missing file is an ordinary first start, so no copy is kept and nothing is reported as
    // damaged.
    EXPECT_FALSE (ConfigurationManager::getCorruptFileKeptAside().existsAsFile());
    EXPECT_EQ (ConfigurationManager::getConfigurationFile(), AppPaths::getAppDataFolder().getChildFile ("config.json"));
    EXPECT_EQ (ConfigurationManager::getBackupConfigurationFile().getFileName(), "config_backup.json");
}

TEST_F (ConfigurationManagerTest, UsableFilesLoadWithoutBeingRewritten)
{
    // Arrays belong here too: they hold no settings, but loading leaves them alone and gives the
    // defaults. Such a file is only moved out of the way when a save is about to replace it, as
    // FileThatIsNoSettingsObjectIsKeptAsideBeforeTheFirstSave shows.
    const char* texts[] = {"{}", "[]", "[1, 2, 3]", "{\"layout\": {\"sortColumn\": 2}}"};

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        writeConfig (text);

        ConfigurationManager manager;
        EXPECT_TRUE (manager.loadConfiguration());
        EXPECT_EQ (readConfig(), text) << "the file stays as it was until the next save";
        // The presets are filled in in memory only. A missing list does not cause a write, unlike
        // the empty or mistyped list in SynthPresetsAreFilledInOnlyWhenMissing.
        EXPECT_EQ (manager.getConfiguration().synthPresets.size(), 6);
        EXPECT_EQ (keysOf (manager.getConfiguration().flexibleCollections).size(), 7);
        EXPECT_TRUE (keptAside().isEmpty());
    }
}

TEST_F (ConfigurationManagerTest, WhatNoSettingsFileCouldBeIsKeptAsideUnread)
{
    // Valid JSON, only far too large (17 MiB): read whole, it takes memory many times its size.
    const auto padding = juce::String::repeatedString (" ", 17 * 1024 * 1024);
    // The file asks for sort column 2, so the default 4 found below proves that its content was
    // not used.
    const auto oversized = "{\"layout\": {\"sortColumn\": 2}, \"padding\": \"" + padding + "\"}";
    // Reading this device never reaches an end, so a loader that reads until end of file would not
    // return.
    const juce::File endless ("/dev/zero");

    // The cases differ in how the entry is made and in what proves that it was preserved: the size
    // of a file, the target of a link, the type of a pipe.
    const struct
    {
        const char* name;
        std::function<void()> make;
        std::function<void (const juce::File& aside)> check;
    } cases[] = {
        {"larger than any settings file",
         [&] { writeConfig (oversized); },
         [&] (const juce::File& aside) { EXPECT_EQ (aside.getSize(), (juce::int64) oversized.getNumBytesAsUTF8()); }},
        {"a link to an endless device",
         [&] { ASSERT_TRUE (endless.createSymbolicLink (configFile(), false)); },
         [&] (const juce::File& aside) {
             // The link itself has to be moved aside. Copying what it points to would never
             // finish.
             EXPECT_TRUE (aside.isSymbolicLink());
             EXPECT_EQ (aside.getLinkedTarget(), endless);
         }},
        {"a pipe nobody writes",
         [] { ASSERT_EQ (::mkfifo (configFile().getFullPathName().toRawUTF8(), 0600), 0); },
         [] (const juce::File& aside) {
             // The word struct is needed because stat is also the name of a function.
             struct stat info
             {
             };
             // lstat examines the entry without opening it. Opening a pipe for reading would block
             // until somebody opens it for writing.
             ASSERT_EQ (::lstat (aside.getFullPathName().toRawUTF8(), &info), 0);
             EXPECT_TRUE (S_ISFIFO (info.st_mode));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the copy left by the previous case, since exactly one is expected below. The
        // folder is then made again because neither mkfifo nor a symbolic link creates its parent.
        AppPaths::getAppDataFolder().deleteRecursively();
        ASSERT_TRUE (AppPaths::getAppDataFolder().createDirectory().wasOk());
        c.make();

        ConfigurationManager manager;
        EXPECT_EQ (manager.getConfiguration().sortColumn, 4) << "the defaults";
        EXPECT_EQ (manager.getConfiguration().synthPresets.size(), 6);

        // A regular file of the defaults takes its place; what stood there is kept as it was.
        EXPECT_FALSE (configFile().isSymbolicLink());
        expectWrittenForm (readConfig());
        const auto aside = keptAside();
        // An assertion and not an expectation, because the lines below use the first element.
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (ConfigurationManager::getCorruptFileKeptAside(), aside[0]);
        c.check (aside[0]);
    }
}

TEST_F (ConfigurationManagerTest, UnusableFilesAreKeptAsideAndReplacedByTheDefaults)
{
    // The last two are complete values but neither object nor array. They count as damaged at
    // load, whereas the arrays in UsableFilesLoadWithoutBeingRewritten are left in place.
    const char* texts[] = {"{ \"configVersion\": 2, \"layout\": ", "", "not json at all", "42", "\"text\""};

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        AppPaths::getAppDataFolder().deleteRecursively();
        writeConfig (text);

        ConfigurationManager manager;
        // The first text says version 2 before it breaks off, so 1 shows that nothing is salvaged
        // from a file that cannot be parsed whole.
        EXPECT_EQ (manager.getConfiguration().configVersion, 1);
        EXPECT_EQ (manager.getConfiguration().synthPresets.size(), 6);

        expectWrittenForm (readConfig());
        EXPECT_TRUE (juce::JSON::parse (readConfig()).isObject());

        const auto aside = keptAside();
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (aside[0].loadFileAsString(), text) << "nothing of the bad file is lost";
        EXPECT_EQ (ConfigurationManager::getCorruptFileKeptAside(), aside[0]);

        // Loading again reads the defaults written above and keeps nothing else aside.
        EXPECT_TRUE (manager.loadConfiguration());
        EXPECT_EQ (keptAside().size(), 1);
    }

    LogManager::shutdown();
    EXPECT_TRUE (LogManager::getDefaultLogFile().loadFileAsString().contains ("kept it as config.json.corrupt-"));
}

// Creating a child called "inside" turns config.json itself into a folder, because
// juce::File::create makes the missing parents. The load then reports false, yet the record is
// still filled with usable defaults.
TEST_F (ConfigurationManagerTest, FolderInPlaceOfTheFileGivesDefaultsAndFalse)
{
    // Not empty: an empty folder would simply be replaced by the file.
    configFile().getChildFile ("inside").create();

    ConfigurationManager manager;
    EXPECT_FALSE (manager.loadConfiguration());
    EXPECT_EQ (manager.getConfiguration().synthPresets.size(), 6);
    EXPECT_TRUE (configFile().isDirectory());
}

TEST_F (ConfigurationManagerTest, LegacyFileLoadsAndItsExtraGroupsOutliveTheFirstSave)
{
    // An older layout: the version is called "version", and the drum mapping values sit inside
    // "audio". The load accepts them there, and the save moves them to a "drumMapping" group of
    // their own.
    writeConfig (R"({
    "version": 2,
    "lastAppVersion": "1.0.0",
    "testing": {"clearDatabaseOnStartup": true},
    "paths": {"watchedFolders": [{"folderPath": "/music/loops", "enabled": false}]},
    "watchedFolders": ["/music/old"],
    "audio": {"drumMappingEnabled": true, "activeDrumMappingFile": "kit.csv", "bufferSize": 256},
    "layout": {"windowBounds": {"width": 900}}
})");

    ConfigurationManager manager;
    // A reference to the manager's own record, not a copy, so the save below is handed the very
    // object it is going to update.
    auto& c = manager.getConfiguration();
    EXPECT_EQ (c.configVersion, 2);
    EXPECT_TRUE (c.drumMappingEnabled);
    EXPECT_EQ (c.activeDrumMappingFile, "kit.csv");
    EXPECT_EQ (c.bufferSize, 256);
    // Only the width is in the file. The other three members keep their defaults, giving 100, 100,
    // 900, 800.
    EXPECT_EQ (c.windowBounds, (WindowBounds{100, 100, 900, 800}));

    c.lastAppVersion = "1.0.1";
    EXPECT_TRUE (manager.saveConfiguration (c));

    const auto saved = juce::JSON::parse (readConfig());
    auto* root = saved.getDynamicObject();
    ASSERT_NE (root, nullptr);
    // These groups have no place in the saved form, so the save drops them from the file. Whoever
    // still needs them has to ask getLegacyValues.
    for (auto* gone : {"version", "testing", "paths", "watchedFolders"})
        EXPECT_FALSE (root->hasProperty (gone)) << gone;
    EXPECT_EQ ((int) saved["configVersion"], 2);
    EXPECT_TRUE ((bool) saved["drumMapping"]["enabled"]);
    EXPECT_EQ (saved["drumMapping"]["activeFile"].toString(), "kit.csv");
    EXPECT_FALSE (saved["audio"].getDynamicObject()->hasProperty ("drumMappingEnabled"));
    EXPECT_FALSE (saved["audio"].getDynamicObject()->hasProperty ("activeDrumMappingFile"));

    // The library start-up runs after that save and still finds what the first load read.
    ConfigurationManager later;
    // The second manager has just loaded a file without these groups. That load must not wipe what
    // the first one found, or the values would be gone for good.
    const auto legacy = ConfigurationManager::getLegacyValues();
    EXPECT_TRUE ((bool) legacy["testing"]["clearDatabaseOnStartup"]);
    EXPECT_EQ (legacy["paths"]["watchedFolders"][0]["folderPath"].toString(), "/music/loops");
    EXPECT_EQ (legacy["watchedFolders"][0].toString(), "/music/old");
}

TEST_F (ConfigurationManagerTest, HandEditedFileIsClampedAndWrittenBackInTheSavedForm)
{
    // Mixes odd spacing, a foreign key order, values out of range and an unknown key. The range
    // limits are per setting: 40 becomes 16, 300 becomes 127 and 500 becomes 50, while 12 and 128
    // are in range and stay.
    writeConfig ("{\n\t\"logging\":{\"level\":\"info\"},\"configVersion\" : 1 ,\n"
                 "\"audio\": {\"rightPanelPreviewChannel\": 40, \"systemSynthChannelInstruments\": [300, 12],"
                 " \"synthMasterVolume\": 0.756},\n"
                 "\"speedControl\": {\"multiplier\": 9, \"masterTempoBPM\": 128},\n"
                 "\"galaxyZoomLevel\": 500, \"myNote\": \"remember me\", \"lastAppVersion\": \"1.0.0\"}\n");

    ConfigurationManager manager;
    const auto& c = manager.getConfiguration();
    EXPECT_EQ (c.logLevel, "info");
    EXPECT_EQ (c.rightPanelPreviewChannel, 16);
    EXPECT_EQ (c.systemSynthChannelInstruments[0], 127);
    EXPECT_EQ (c.systemSynthChannelInstruments[1], 12);
    EXPECT_EQ (c.speedMultiplier, 1.0);
    EXPECT_EQ (c.masterTempoBPM, 128.0);
    EXPECT_EQ (c.galaxyZoomLevel, 50.0f);

    EXPECT_TRUE (manager.saveConfiguration (manager.getConfiguration()));
    const auto text = readConfig();
    expectWrittenForm (text);
    EXPECT_TRUE (text.contains ("\r\n  \"logging\": {\r\n    \"level\": \"info\"\r\n  },\r\n"));
    // 0.756 is rounded to two decimals as a float, and the nearest float to 0.76 prints with these
    // digits once widened to double.
    EXPECT_TRUE (text.contains ("\"synthMasterVolume\": 0.7599999904632568,"));
    // No comma follows, so this key must be the last one of its group.
    EXPECT_TRUE (text.contains ("\"rightPanelPreviewChannel\": 16\r\n"));
    // An unknown key is dropped from a file of version 1. In a file of a newer version it
    // survives, see SaveKeepsWhatANewerFormatWrote.
    EXPECT_FALSE (text.contains ("myNote"));

    const auto json = juce::JSON::parse (text);
    // The input began with "logging", so the order found here is the writer's own and not carried
    // over from the file.
    EXPECT_EQ (keysOf (json)[0], "configVersion");
    EXPECT_EQ (keysOf (json)[2], "layout");
    EXPECT_EQ (keysOf (json).getReference (keysOf (json).size() - 1), "galaxyDrumSubColors");
}

TEST_F (ConfigurationManagerTest, SynthPresetsAreFilledInOnlyWhenMissing)
{
    // The flag rewritten tells whether the load alone, with no save, must put the six presets into
    // the file. An empty list and a value that is no list count as missing; a single preset of the
    // user's own is enough to be left alone.
    struct Case
    {
        const char* text;
        bool rewritten;
    } cases[] = {{R"({"synthPresets": []})", true},
                 {R"({"synthPresets": {"a": 1}})", true},
                 {R"({"synthPresets": [{"name": "Mine"}]})", false}};

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        writeConfig (c.text);

        ConfigurationManager manager;
        const auto& presets = manager.getConfiguration().synthPresets;
        EXPECT_EQ (presets.size(), c.rewritten ? 6 : 1);
        EXPECT_EQ (readConfig() != c.text, c.rewritten);
        if (c.rewritten)
        {
            EXPECT_EQ (juce::JSON::parse (readConfig())["synthPresets"].size(), 6);
        }
    }
}

TEST_F (ConfigurationManagerTest, ListenersAreToldSynchronouslyOnTheMessageThread)
{
    ConfigurationManager manager;
    CountingListener listener;
    manager.addChangeListener (&listener);

    // Saving a separate copy shows that the manager takes over the values it is given. The second
    // save below passes the manager's own record, already changed in place, and must still notify
    // although nothing differs from memory any more.
    auto copy = manager.getConfiguration();
    copy.sortColumn = 7;
    EXPECT_TRUE (manager.saveConfiguration (copy));
    EXPECT_EQ (listener.calls, 1) << "before saveConfiguration returns";
    EXPECT_EQ (manager.getConfiguration().sortColumn, 7);

    manager.getConfiguration().sortColumn = 8;
    EXPECT_TRUE (manager.saveConfiguration (manager.getConfiguration()));
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ ((int) juce::JSON::parse (readConfig())["layout"]["sortColumn"], 8);

    // A failed write keeps the new values in memory and still tells the listeners.
    configFile().deleteFile();
    // A folder with something in it cannot be replaced by a file, which makes the write fail
    // without touching permissions.
    configFile().getChildFile ("inside").create();
    copy.sortColumn = 9;
    EXPECT_FALSE (manager.saveConfiguration (copy));
    EXPECT_EQ (listener.calls, 3);
    EXPECT_EQ (manager.getConfiguration().sortColumn, 9);

    // The listener is declared after the manager and so is destroyed before it. Unregistering
    // keeps the manager from holding a pointer to a dead object.
    manager.removeChangeListener (&listener);
}

TEST_F (ConfigurationManagerTest, SavesFromWorkerThreadsRunOnTheMessageThread)
{
    ConfigurationManager manager;
    CountingListener listener;
    manager.addChangeListener (&listener);

    std::atomic<bool> result{false};
    // The worker only hands its copy over. It must not wait for the message thread, which is
    // blocked in join below, or both would hang.
    std::thread worker (
        [&manager, &result] {
            auto copy = manager.getConfiguration();
            copy.galaxyMigrationVersion = 1;
            result = manager.saveConfiguration (copy);
        });
    worker.join();

    // From a worker, true means that the save was accepted, not that it has been written.
    // SaveConfigurationWithResult is the way to learn the real outcome.
    EXPECT_TRUE (result);
    EXPECT_EQ (listener.calls, 0) << "nothing happens off the message thread";
    EXPECT_EQ (manager.getConfiguration().galaxyMigrationVersion, 0);

    // Pumping lets the posted save run on this thread. Until then neither the record nor the file
    // has changed.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&listener] { return listener.calls > 0; }));
    EXPECT_EQ (listener.offMessageThread, 0);
    EXPECT_EQ (manager.getConfiguration().galaxyMigrationVersion, 1);
    EXPECT_EQ ((int) juce::JSON::parse (readConfig())["galaxyMigrationVersion"], 1);

    manager.removeChangeListener (&listener);
}

TEST_F (ConfigurationManagerTest, WorkerSaveStillPendingIsWrittenWhenTheManagerGoes)
{
    {
        ConfigurationManager manager;
        // The message loop is not pumped inside this block, so the save is still pending when the
        // manager is destroyed at its end. The 0 read before that point and the 1 read after it
        // show that the destructor did the writing.
        std::thread worker (
            [&manager] {
                manager.getConfiguration().galaxyMigrationVersion = 1;
                manager.saveConfiguration (manager.getConfiguration());
            });
        worker.join();
        EXPECT_EQ ((int) juce::JSON::parse (readConfig())["galaxyMigrationVersion"], 0);
    }

    EXPECT_EQ ((int) juce::JSON::parse (readConfig())["galaxyMigrationVersion"], 1);

    // The message posted for it finds the manager gone and does nothing.
    TestHelpers::settle (50);
}

TEST_F (ConfigurationManagerTest, TextDecodingLocaleIsUtf8)
{
    // A null argument only queries the locale. The environment is checked as well because a later
    // setlocale with an empty name would take its value from there.
    EXPECT_STREQ (std::setlocale (LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("LC_CTYPE", {}), "C.UTF-8");
}

TEST_F (ConfigurationManagerTest, FullDiskKeepsThePreviousFileAndTheSaveFails)
{
    ConfigurationManager manager;
    auto copy = manager.getConfiguration();
    copy.sortColumn = 6;
    ASSERT_TRUE (manager.saveConfiguration (copy));
    // The text of a save that succeeded, kept so that the failed one can be compared with it in
    // full.
    const auto before = readConfig();

    copy.sortColumn = 7;
    // 400 search terms make the new text long, so it cannot fit into half the length of the
    // previous file and the write breaks off partway.
    copy.recentSearchTerms = juce::StringArray::fromTokens (juce::String::repeatedString ("term ", 400), false);
    bool saved = true;
    {
        // The block ends the limit right after the save, so that it does not affect what the test
        // does next.
        TestHelpers::FileSizeLimit limit ((rlim_t) before.length() / 2);
        saved = manager.saveConfiguration (copy);
    }

    EXPECT_FALSE (saved);
    EXPECT_EQ (readConfig(), before) << "the previous file is intact";
    // The pattern matches hidden files named after the settings file; a half-written one must not
    // be left behind.
    EXPECT_EQ (configFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".config.json*"), 0);

    // The next start still reads the last settings that were written whole.
    ConfigurationManager later;
    // 6 is neither the default 4 nor the 7 that failed, so the value can only come from the last
    // complete file.
    EXPECT_EQ (later.getConfiguration().sortColumn, 6);
}

TEST_F (ConfigurationManagerTest, ASettingsFileThatIsALinkStaysOneAndItsTargetIsWritten)
{
    const TestHelpers::ScratchFolder scratch;
    const auto target = scratch / "tessaro.json";

    // The second and third cases both end with the default column and a copy. The array is valid
    // JSON, though, so its copy is due when the save replaces it, not at load.
    const struct
    {
        const char* what;
        const char* text;
        int sortColumn;        // what the load reads
        const char* keptAside; // the bytes kept aside, when any
    } cases[] = {
        {"settings", R"({"layout": {"sortColumn": 2}})", 2, nullptr},
        {"damaged settings", "{ \"layout\": ", 4, "{ \"layout\": "},
        {"no settings object", "[1, 2, 3]", 4, "[1, 2, 3]"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AppPaths::getAppDataFolder().deleteRecursively();
        ASSERT_TRUE (AppPaths::getAppDataFolder().createDirectory().wasOk());
        // Written anew for each case, as the save of the previous one has left its own settings in
        // the target.
        ASSERT_TRUE (target.replaceWithText (c.text));
        // The call is made on the target, and the argument is where the link is placed.
        ASSERT_TRUE (target.createSymbolicLink (configFile(), true));

        ConfigurationManager manager;
        EXPECT_EQ (manager.getConfiguration().sortColumn, c.sortColumn);
        auto copy = manager.getConfiguration();
        copy.sortColumn = 6;
        EXPECT_TRUE (manager.saveConfiguration (copy));

        // Replacing the link with a regular file would cut the user's real file off from later
        // saves, so the write has to go through to the target.
        EXPECT_TRUE (configFile().isSymbolicLink());
        EXPECT_EQ (configFile().getLinkedTarget(), target);
        expectWrittenForm (target.loadFileAsString());
        EXPECT_EQ (ConfigurationManager().getConfiguration().sortColumn, 6) << "the next start reads what was saved";

        const auto aside = keptAside();
        ASSERT_EQ (aside.size(), c.keptAside != nullptr ? 1 : 0);
        if (c.keptAside != nullptr)
        {
            // Here the copy is a regular file holding the target's bytes. Moving the link aside,
            // as is done for the endless device, would leave no link to write through.
            EXPECT_FALSE (aside[0].isSymbolicLink());
            EXPECT_EQ (aside[0].loadFileAsString(), c.keptAside) << "nothing of the bad file is lost";
        }
    }
}

TEST_F (ConfigurationManagerTest, ALinkToNoSettingsFileIsAnErrorAtEverySaveAndStays)
{
    const TestHelpers::ScratchFolder scratch;
    const auto missing = scratch / "missing.json";
    const auto folder = scratch / "folder";
    // The folder is given content so that a save that replaced or emptied it would be noticed
    // below.
    ASSERT_TRUE (folder.getChildFile ("inside").create().wasOk());

    const struct
    {
        const char* what;
        juce::File target;
        const char* says;
    } cases[] = {
        {"a link to nothing", missing, "does not exist"},
        {"a link to a folder", folder, "folder"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AppPaths::getAppDataFolder().deleteRecursively();
        ASSERT_TRUE (AppPaths::getAppDataFolder().createDirectory().wasOk());
        ASSERT_TRUE (c.target.createSymbolicLink (configFile(), true));

        ConfigurationManager manager;
        // Unlike a missing file, a link that leads to nothing is not quietly filled with defaults:
        // the load reports false and leaves it in place.
        EXPECT_FALSE (manager.loadConfiguration());
        EXPECT_EQ (manager.getConfiguration().synthPresets.size(), 6) << "the defaults, in memory";

        juce::StringArray told;
        // Set only after both loads, so the single message counted below belongs to the save.
        manager.onSaveFailed = [&] (const juce::String& reason) { told.add (reason); };
        auto copy = manager.getConfiguration();
        copy.sortColumn = 6;
        EXPECT_FALSE (manager.saveConfiguration (copy));
        ASSERT_EQ (told.size(), 1);
        // The reason has to name the settings file and say what is wrong with the link, as this
        // text is all that the callback is given.
        EXPECT_TRUE (told[0].contains (configFile().getFullPathName())) << told[0];
        EXPECT_TRUE (told[0].contains (c.says)) << told[0];

        EXPECT_TRUE (configFile().isSymbolicLink());
        EXPECT_EQ (configFile().getLinkedTarget(), c.target);
        // The save must not create the file the link points to, even though that would make the
        // link work.
        EXPECT_FALSE (missing.exists());
        EXPECT_TRUE (folder.getChildFile ("inside").existsAsFile());
        EXPECT_TRUE (keptAside().isEmpty());
        EXPECT_EQ (AppPaths::getAppDataFolder().getNumberOfChildFiles (juce::File::findFiles, ".config.json*"), 0);
    }
}

TEST_F (ConfigurationManagerTest, FileThatIsNoSettingsObjectIsKeptAsideBeforeTheFirstSave)
{
    const char* text = "[1, 2, 3]";
    writeConfig (text);

    ConfigurationManager manager;
    // The load changes nothing on disk. The copy is made only once a save is about to overwrite
    // the text.
    EXPECT_EQ (readConfig(), text);
    EXPECT_TRUE (keptAside().isEmpty());

    EXPECT_TRUE (manager.saveConfiguration (manager.getConfiguration()));
    const auto aside = keptAside();
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), text);
    EXPECT_EQ (ConfigurationManager::getCorruptFileKeptAside(), aside[0]);
    EXPECT_TRUE (juce::JSON::parse (readConfig()).isObject());

    // Only once: later saves replace the settings file as usual.
    EXPECT_TRUE (manager.saveConfiguration (manager.getConfiguration()));
    EXPECT_EQ (keptAside().size(), 1);
}

TEST_F (ConfigurationManagerTest, UnreadableFileIsKeptAsideNotLost)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";

    const char* text = R"({"layout": {"sortColumn": 2}})";
    writeConfig (text);
    // Without any permission the content cannot be read, but renaming needs rights on the folder
    // only, so the file can still be moved aside.
    ASSERT_EQ (chmod (configFile().getFullPathName().toRawUTF8(), 0), 0);

    ConfigurationManager manager;
    EXPECT_EQ (manager.getConfiguration().sortColumn, 4);

    const auto aside = keptAside();
    ASSERT_EQ (aside.size(), 1);
    // The copy keeps its mode of 0, so reading has to be allowed before the content can be
    // compared.
    chmod (aside[0].getFullPathName().toRawUTF8(), 0600);
    EXPECT_EQ (aside[0].loadFileAsString(), text);
    EXPECT_TRUE (juce::JSON::parse (readConfig()).isObject());
}

TEST_F (ConfigurationManagerTest, DeeplyNestedFileIsTreatedAsDamaged)
{
    // 50,000 levels in 100 KB: enough to exhaust the parser's stack.
    const auto nested = juce::String::repeatedString ("[", 50000) + juce::String::repeatedString ("]", 50000);
    writeConfig (nested);

    ConfigurationManager manager;
    EXPECT_EQ (manager.getConfiguration().sortColumn, 4);
    EXPECT_TRUE (juce::JSON::parse (readConfig()).isObject());

    const auto aside = keptAside();
    ASSERT_EQ (aside.size(), 1);
    // The text is plain ASCII, so its length in characters, 100,000, is also its size in bytes.
    EXPECT_EQ (aside[0].getSize(), (juce::int64) nested.length());
    LogManager::shutdown();
    EXPECT_TRUE (LogManager::getDefaultLogFile().loadFileAsString().contains ("nests deeper than"));

    // Brackets inside texts are no nesting: a search history of them loads as it is.
    const auto brackets = juce::String::repeatedString ("[{", 500);
    // The single search term holds 1,000 opening brackets and no closing one. A depth count that
    // did not skip quoted text would take them for 1,000 levels.
    writeConfig (R"({"layout": {"recentSearchTerms": [")" + brackets + R"("]}})");
    ConfigurationManager again;
    EXPECT_EQ (again.getConfiguration().recentSearchTerms, juce::StringArray (brackets));
    // Still the copy from the first half of the test; loading the bracket text must not add
    // another.
    EXPECT_EQ (keptAside().size(), 1);
}

TEST_F (ConfigurationManagerTest, NumbersOutOfRangeAreHeldToTheirSettingsRange)
{
    // Converting a double such as 1e300 straight to int is undefined in C++, so the limits have to
    // be applied before the conversion.
    writeConfig (R"({"audio": {"bufferSize": 1e300, "sampleRate": -1e300, "synthMasterVolume": 7,
                               "systemSynthChannelInstruments": [1e300, -1e300], "rightPanelPreviewChannel": 1e300},
                     "layout": {"sortColumn": -1e300, "windowBounds": {"x": 1e300, "width": -5},
                                "columnWidths": [1e300]},
                     "multitrackSplitter": {"voiceCount": 1e300}, "galaxyMigrationVersion": -1e300,
                     "aiTimeLimitSeconds": 1e300, "configVersion": 1e300})");

    ConfigurationManager manager;
    const auto& c = manager.getConfiguration();
    EXPECT_EQ (c.bufferSize, 65536);
    EXPECT_EQ (c.sampleRate, 0.0);
    EXPECT_EQ (c.synthMasterVolume, 1.0f);
    EXPECT_EQ (c.systemSynthChannelInstruments[0], 127);
    EXPECT_EQ (c.systemSynthChannelInstruments[1], 0);
    EXPECT_EQ (c.rightPanelPreviewChannel, 16);
    // The sort column has no narrower range of its own and stops at the limits of int, as
    // configVersion does at the other end.
    EXPECT_EQ (c.sortColumn, std::numeric_limits<int>::min());
    // x is cut to 32767 and the width of -5 is raised to 0, while y and height are not in the file
    // and keep 100 and 800.
    EXPECT_EQ (c.windowBounds, (WindowBounds{32767, 100, 0, 800}));
    EXPECT_EQ (c.columnWidths, juce::Array<int> ({32767}));
    EXPECT_EQ (c.voiceCount, 5);
    EXPECT_EQ (c.galaxyMigrationVersion, 0);
    // One day in seconds, 86,400.
    EXPECT_EQ (c.aiTimeLimitSeconds, 24 * 60 * 60);
    EXPECT_EQ (c.configVersion, std::numeric_limits<int>::max());

    // What is written back reads the same again.
    EXPECT_TRUE (manager.saveConfiguration (c));
    ConfigurationManager later;
    EXPECT_EQ (later.getConfiguration().bufferSize, 65536);
    EXPECT_EQ ((int) juce::JSON::parse (readConfig())["audio"]["bufferSize"], 65536);
}

TEST_F (ConfigurationManagerTest, SaveKeepsWhatANewerFormatWrote)
{
    // Version 3 stands for a later format. Its unknown keys sit at three depths, in the root, in
    // "layout" and in "windowBounds", so the save has to merge group by group and not only at the
    // top.
    writeConfig (R"({"configVersion": 3, "lastAppVersion": "9.0.0", "cloudSync": {"enabled": true},
                     "layout": {"sortColumn": 2, "panelStyle": "floating", "windowBounds": {"width": 900, "screen": 2}},
                     "flexible_collections": {"bass": {"name": "Bass"}}, "columnFilters": {"Key": "C"},
                     "generationsFolder": "/music/gen"})");

    ConfigurationManager manager;
    auto& c = manager.getConfiguration();
    EXPECT_EQ (c.configVersion, 3);
    c.sortColumn = 5;
    // Emptied on purpose: "bass" must not come back from the old file. Merging applies to groups
    // of settings, not to a value that is stored as a whole.
    c.flexibleCollections = juce::var (new juce::DynamicObject());
    c.columnFilters = juce::var();
    c.generationsFolder.clear();
    ASSERT_TRUE (manager.saveConfiguration (c));

    const auto saved = juce::JSON::parse (readConfig());
    EXPECT_EQ ((int) saved["configVersion"], 3);
    EXPECT_TRUE ((bool) saved["cloudSync"]["enabled"]);
    EXPECT_EQ ((int) saved["layout"]["sortColumn"], 5);
    EXPECT_EQ (saved["layout"]["panelStyle"].toString(), "floating");
    EXPECT_EQ ((int) saved["layout"]["windowBounds"]["screen"], 2);
    EXPECT_EQ ((int) saved["layout"]["windowBounds"]["width"], 900);
    EXPECT_TRUE (keysOf (saved["flexible_collections"]).isEmpty()) << "values carried whole are the record's";
    // A save that simply kept whatever it does not write would bring these two back. It has to
    // tell a known key that was cleared from one it does not know.
    for (auto* cleared : {"columnFilters", "generationsFolder"})
        EXPECT_FALSE (saved.getDynamicObject()->hasProperty (cleared)) << cleared << " is known and was cleared";
    EXPECT_EQ (keysOf (saved)[0], "configVersion");
}

TEST_F (ConfigurationManagerTest, WorkerWaitingForItsSaveGetsTheRealOutcome)
{
    ConfigurationManager manager;

    // The order matters: the folder put in place in the second round stays there and makes the
    // last check of the test fail to write, as intended.
    for (const bool writable : {true, false})
    {
        SCOPED_TRACE (writable ? "writable" : "a folder in place of the file");
        if (! writable)
        {
            configFile().deleteFile();
            configFile().getChildFile ("inside").create();
        }

        // -1 means no answer yet, so that a failed save, 0, can be told from one that is still
        // waiting.
        std::atomic<int> outcome{-1};
        std::thread worker (
            [&manager, &outcome] {
                auto copy = manager.getConfiguration();
                copy.galaxyMigrationVersion = 1;
                // get blocks the worker until the save has run on the message thread, so that
                // thread must pump before it joins.
                outcome = manager.saveConfigurationWithResult (copy).get() ? 1 : 0;
            });

        // An expectation and not an assertion: returning here would destroy a thread that has not
        // been joined, which ends the program.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&outcome] { return outcome >= 0; }));
        worker.join();
        EXPECT_EQ (outcome, writable ? 1 : 0);
        EXPECT_EQ (manager.getConfiguration().galaxyMigrationVersion, 1);
        // Reset so that the 1 found in the next round can only come from that round's save.
        manager.getConfiguration().galaxyMigrationVersion = 0;
    }

    // On the message thread the outcome is there at once.
    EXPECT_FALSE (manager.saveConfigurationWithResult (manager.getConfiguration()).get());
}

TEST_F (ConfigurationManagerTest, WorkerWaitingWhenTheManagerGoesGetsTheOutcome)
{
    // Declared outside the block so that it outlives the manager. The worker stores it without
    // waiting, and join makes that assignment visible here.
    std::future<bool> outcome;
    {
        ConfigurationManager manager;
        std::thread worker (
            [&manager, &outcome] {
                manager.getConfiguration().galaxyMigrationVersion = 1;
                outcome = manager.saveConfigurationWithResult (manager.getConfiguration());
            });
        worker.join();
    }

    // Waiting for zero seconds only asks whether the result is there. Calling get on an unanswered
    // future would hang the test instead of failing it.
    ASSERT_EQ (outcome.wait_for (std::chrono::seconds (0)), std::future_status::ready);
    EXPECT_TRUE (outcome.get());
    EXPECT_EQ ((int) juce::JSON::parse (readConfig())["galaxyMigrationVersion"], 1);
    TestHelpers::settle (50);
}

TEST_F (ConfigurationManagerTest, KeptAsideNoticeSaysWhatBecameOfTheSettings)
{
    // The second case ends with channel 1, which is also the default, so sort column 2 is what
    // shows that the rest of the file was still used. The third breaks off and loses everything:
    // channel 1 and column 4.
    const struct
    {
        const char* text;
        int previewChannel, sortColumn;
        bool limited;
    } cases[] = {
        {"{\"audio\": {\"rightPanelPreviewChannel\": 40}, \"layout\": {\"sortColumn\": 2}}", 16, 2, true},
        {"{\"audio\": {\"rightPanelPreviewChannel\": -3}, \"layout\": {\"sortColumn\": 2}}", 1, 2, true},
        {"{\"audio\": {\"rightPanelPreviewChannel\": 40}, \"layout\": ", 1, 4, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        AppPaths::getAppDataFolder().deleteRecursively();
        writeConfig (c.text);

        ConfigurationManager manager;
        // The notice is read after a save, so it covers copies made at load as well as those made
        // when a save replaces the file.
        EXPECT_TRUE (manager.saveConfiguration (manager.getConfiguration()));
        EXPECT_EQ (manager.getConfiguration().rightPanelPreviewChannel, c.previewChannel);
        EXPECT_EQ (manager.getConfiguration().sortColumn, c.sortColumn);

        const auto notice = ConfigurationManager::getKeptAsideNotice();
        EXPECT_TRUE (notice.endsWith ("the old file was kept as " + ConfigurationManager::getCorruptFileKeptAside().getFullPathName()))
            << notice;
        // The two wordings exclude each other: a file that was read but had values limited must
        // not be reported as reset, nor the other way round.
        EXPECT_EQ (notice.contains ("back to their defaults"), ! c.limited) << notice;
        EXPECT_EQ (notice.contains ("limited to their range"), c.limited) << notice;
    }

    // Deleting the folder removes the copy, and the notice must follow the disk and not repeat
    // what an earlier load found.
    AppPaths::getAppDataFolder().deleteRecursively();
    EXPECT_TRUE (ConfigurationManager::getKeptAsideNotice().isEmpty()) << "no copy, no notice";
}

TEST_F (ConfigurationManagerTest, FileWithAValueThatIsReplacedIsKeptAsideBeforeTheFirstSave)
{
    // Valid JSON with values of the wrong type: a text for a number, a text for a whole group and
    // a number for a text. The load passes over them, so the next save would erase what the user
    // wrote.
    const char* texts[] = {"{\"layout\": {\"sortColumn\": \"second\"}}", "{\"layout\": \"wide\"}",
                           "{\"logging\": {\"level\": 3}}"};

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        AppPaths::getAppDataFolder().deleteRecursively();
        writeConfig (text);

        ConfigurationManager manager;
        EXPECT_TRUE (manager.saveConfiguration (manager.getConfiguration()));

        const auto aside = keptAside();
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (aside[0].loadFileAsString(), text) << "the value the save replaced is not lost";

        // What this version wrote holds nothing it would replace.
        EXPECT_TRUE (manager.loadConfiguration());
        EXPECT_TRUE (manager.saveConfiguration (manager.getConfiguration()));
        EXPECT_EQ (keptAside().size(), 1);
    }
}
