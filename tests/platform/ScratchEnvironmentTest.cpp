/*
 * Compares the account's home from the password database with the folders that the environment and
 * the path helpers lead to. The parent of HOME is taken as the scratch root; every folder checked
 * must lie below it and outside the real home. The variables are checked first, then the paths
 * that JUCE and AppPaths resolve.
 */
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace
{
// Asks the password database and not HOME, which here points at the scratch home. An empty File
// means there is no entry.
juce::File realHomeFolder()
{
    if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return juce::File (juce::CharPointer_UTF8 (entry->pw_dir));

    return {};
}

bool isInsideOrEqual (const juce::File& path, const juce::File& folder)
{
    // isAChildOf is false for the folder itself, so equality needs its own test.
    return path == folder || path.isAChildOf (folder);
}
} // namespace

// Every folder a test can reach through the environment lies in the scratch folder
// that the test binary made, never in the account's real home.
TEST (ScratchEnvironmentTest, TestProcessNeverSeesTheRealHome)
{
    const auto realHome = realHomeFolder();
    ASSERT_NE (realHome, juce::File()) << "no password entry for this user";

    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    ASSERT_TRUE (juce::File::isAbsolutePath (home.getFullPathName()));
    EXPECT_NE (home, realHome);
    EXPECT_FALSE (realHome.isAChildOf (home)) << "the scratch home must not contain the real one";

    const auto scratchRoot = home.getParentDirectory();

    for (auto* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
        // Stops before an empty value is turned into a File.
        ASSERT_TRUE (value.isNotEmpty()) << variable << " is not set";

        const juce::File folder (value);
        EXPECT_TRUE (folder.isAChildOf (scratchRoot)) << variable << " = " << value;
        // Lying below the scratch root is not enough: a scratch root made inside the real home
        // would pass that check and fail this one.
        EXPECT_FALSE (isInsideOrEqual (folder, realHome)) << variable << " = " << value;
        EXPECT_TRUE (folder.isDirectory()) << variable << " = " << value;
    }

    // What the code actually resolves, not only the variables.
    const juce::File resolved[] = {
        juce::File::getSpecialLocation (juce::File::userHomeDirectory),
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
        juce::File::getSpecialLocation (juce::File::tempDirectory),
        AppPaths::getAppDataFolder(),
        AppPaths::getSupportFolder(),
        AppPaths::getStateLogsFolder(),
        AppPaths::getHomeFolder(),
    };

    // Only the location counts here; unlike the variables' folders, these need not exist yet.
    for (const auto& folder : resolved)
    {
        EXPECT_TRUE (folder.isAChildOf (scratchRoot)) << folder.getFullPathName();
        EXPECT_FALSE (isInsideOrEqual (folder, realHome)) << folder.getFullPathName();
    }
}
