#pragma once

/** Fixed facts about this build of the application. */
struct AppInfo
{
    static constexpr const char* name = "Tessaro";

    /** The running version; the update check and the configuration rule compare against it. */
    static constexpr const char* version = "1.7.0";
    static constexpr int versionMajor = 1;
    static constexpr int versionMinor = 7;
    static constexpr int versionPatch = 0;

    /** The configuration format this version writes, and the highest one it still migrates. */
    static constexpr int currentConfigVersion = 1;
    static constexpr int highestMigratedConfigVersion = 2;
};
