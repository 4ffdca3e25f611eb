/*
 * These tests hold AppPaths to its rules for finding folders and judging file names and paths. The
 * folder tests read the process's own environment to build the expected paths, so HOME and the XDG
 * variables must be set before the run. Tests that change a variable save its value first and set
 * it again at the end, as later tests read the same environment. The Downloads test deletes
 * folders below HOME, so HOME has to name a folder kept for testing.
 */
#include <gtest/gtest.h>

#include "platform/AppPaths.h"
#include "TestHelpers.h"

#include <sys/stat.h>

TEST (AppPaths, FoldersFollowTheXdgVariables)
{
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    EXPECT_EQ (AppPaths::getHomeFolder(), home);
    EXPECT_EQ (AppPaths::getAppDataFolder(),
               juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})).getChildFile ("Tessaro"));
    EXPECT_EQ (AppPaths::getSupportFolder(),
               juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Tessaro"));
    EXPECT_EQ (AppPaths::getStateLogsFolder(),
               juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {})).getChildFile ("Tessaro/logs"));
    EXPECT_EQ (AppPaths::getAppDataSubfolder ("db"), AppPaths::getAppDataFolder().getChildFile ("db"));
}

TEST (AppPaths, RelativeXdgValuesAreIgnored)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    // EXPECT, unlike ASSERT, goes on after a failure, so the line that sets the variable back
    // still runs.
    EXPECT_EQ (AppPaths::getAppDataFolder(), AppPaths::getHomeFolder().getChildFile (".config/Tessaro"));
    ::setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
}

TEST (AppPaths, DownloadsFallsBackToDesktopThenHome)
{
    const auto home = AppPaths::getHomeFolder();
    home.getChildFile ("Downloads").deleteRecursively();
    home.getChildFile ("Desktop").deleteRecursively();
    // With neither folder there, the home folder itself is the answer.
    EXPECT_EQ (AppPaths::getDownloadsFolder(), home);

    home.getChildFile ("Desktop").createDirectory();
    EXPECT_EQ (AppPaths::getDownloadsFolder(), home.getChildFile ("Desktop"));

    home.getChildFile ("Downloads").createDirectory();
    // Desktop still exists here, so this shows that Downloads comes first, not merely that it is
    // found.
    EXPECT_EQ (AppPaths::getDownloadsFolder(), home.getChildFile ("Downloads"));

    home.getChildFile ("Downloads").deleteRecursively();
    home.getChildFile ("Desktop").deleteRecursively();
}

TEST (AppPaths, UserTempFolderIsPrivate)
{
    const auto folder = AppPaths::getUserTempFolder();
    ASSERT_TRUE (folder.isDirectory());

    struct stat info
    {};
    // lstat looks at the entry itself, so a link to a private folder would not pass for one.
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A loosened folder is tightened again.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (AppPaths::getUserTempFolder(), folder);
    ::lstat (folder.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST (AppPaths, UserTempFolderRefusesASymbolicLink)
{
    TestHelpers::ScratchFolder scratch;
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    ::setenv ("XDG_RUNTIME_DIR", scratch.get().getFullPathName().toRawUTF8(), 1);

    const auto target = scratch / "elsewhere";
    target.createDirectory();
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), (scratch / "Tessaro").getFullPathName().toRawUTF8()), 0);

    // The link leads to a real folder, so following it would find nothing amiss; an empty File is
    // the refusal.
    EXPECT_EQ (AppPaths::getUserTempFolder(), juce::File());
    ::setenv ("XDG_RUNTIME_DIR", saved.toRawUTF8(), 1);
}

TEST (AppPaths, MidiExtensionsIgnoreCase)
{
    struct Case
    {
        const char* name;
        // Passed as the second argument: with it "a.SMF" counts, without it "a.smf" does not, and
        // "a.wav" fails even when it is set.
        bool smf;
        bool expected;
    };
    const Case cases[] = {
        {"a.mid", false, true},
        {"a.MID", false, true},
        {"a.Midi", false, true},
        {"a.smf", false, false},
        {"a.SMF", true, true},
        {"a.mid.txt", false, false},
        {"mid", false, false},
        {"a.wav", true, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (AppPaths::hasMidiExtension (c.name, c.smf), c.expected) << c.name;
}

TEST (AppPaths, ExternalVolumes)
{
    EXPECT_TRUE (AppPaths::isExternalVolumePath ("/media/usb/x.mid"));
    EXPECT_TRUE (AppPaths::isExternalVolumePath ("/run/media/me/disk/x.mid"));
    EXPECT_TRUE (AppPaths::isExternalVolumePath ("/mnt/share/x.mid"));
    // A mount folder counts only at the start of the path, not further down.
    EXPECT_FALSE (AppPaths::isExternalVolumePath ("/srv/me/mnt/x.mid"));
    // "/mediafiles" begins with the letters of "/media" but is another folder, so whole path
    // components must match.
    EXPECT_FALSE (AppPaths::isExternalVolumePath ("/mediafiles/x.mid"));
}
