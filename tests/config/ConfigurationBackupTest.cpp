/*
 * Checks copying the configuration to its backup with real files in a scratch folder. A successful
 * copy replaces the earlier backup entirely, and a source that is absent, a folder or unfit as a
 * configuration makes the call fail with the earlier backup untouched.
 */
#include "TestHelpers.h"
#include "config/ConfigurationBackup.h"
#include "config/ConfigurationManager.h"

#include <gtest/gtest.h>

TEST (ConfigurationBackup, CopiesAndReplacesAnEarlierBackupWhole)
{
    TestHelpers::ScratchFolder scratch;
    const auto config = scratch / "config.json";
    const auto backup = scratch / "config_backup.json";

    // Longer than the new content on purpose: writing over it without shortening the file would
    // leave its tail behind.
    ASSERT_TRUE (backup.replaceWithText ("{\"an older and much longer backup\": true, \"padding\": \"xxxxxxxxxxxx\"}"));
    ASSERT_TRUE (config.replaceWithText ("{\"a\": 1}"));
    EXPECT_TRUE (ConfigurationBackup::copyToBackup (config, backup).wasOk());
    EXPECT_EQ (backup.loadFileAsString(), "{\"a\": 1}");

    // A second opening backs up the settings as they are then.
    ASSERT_TRUE (config.replaceWithText ("{\"a\": 2}"));
    EXPECT_TRUE (ConfigurationBackup::copyToBackup (config, backup).wasOk());
    EXPECT_EQ (backup.loadFileAsString(), "{\"a\": 2}");
}

TEST (ConfigurationBackup, NoUsableSourceLeavesTheBackupAlone)
{
    TestHelpers::ScratchFolder scratch;
    const auto backup = scratch / "config_backup.json";
    // A marker text: if a failing call emptied or partly wrote the backup, it would no longer read
    // "kept".
    ASSERT_TRUE (backup.replaceWithText ("kept"));

    // The path exists but is a folder, so testing for existence alone would not be enough to
    // reject it.
    const auto folder = scratch / "config.json";
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& source : {folder, scratch / "missing.json"})
    {
        EXPECT_TRUE (ConfigurationBackup::copyToBackup (source, backup).failed()) << source.getFullPathName();
        EXPECT_EQ (backup.loadFileAsString(), "kept");
    }

    // Checked before and after the call: a failure must not leave a new, empty backup that could
    // later be taken for a real one.
    EXPECT_FALSE ((scratch / "other_backup.json").exists());
    EXPECT_TRUE (ConfigurationBackup::copyToBackup (scratch / "missing.json", scratch / "other_backup.json").failed());
    EXPECT_FALSE ((scratch / "other_backup.json").exists());
}

TEST (ConfigurationBackup, WhatCannotBeAConfigurationIsNotCopied)
{
    TestHelpers::ScratchFolder scratch;
    const auto config = scratch / "config.json";
    const auto backup = scratch / "config_backup.json";
    ASSERT_TRUE (backup.replaceWithText ("kept"));

    // The cases are built around the configuration manager's own size limit, so the backup is held
    // to the same limit as the settings file.
    for (const auto& c : TestHelpers::unreadableFiles (ConfigurationManager::maxFileBytes, "{\"a\": 1}"))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (config));
        EXPECT_TRUE (ConfigurationBackup::copyToBackup (config, backup).failed());
        EXPECT_EQ (backup.loadFileAsString(), "kept");
        // Removes whatever the case put at this path, file or folder, before the next one is made
        // there.
        config.deleteRecursively();
    }
}
