/*
 * Builds the paths of the application's own folders and files, the user's folders and the
 * temporary folders, and holds a few tests on paths and names. Configuration, data and state paths
 * go through folderFromEnvironment, which prefers an absolute environment value and otherwise
 * builds on the home folder. These getters only compute a path, so a caller can't assume that the
 * folder exists. The temporary folders differ: getUserTempFolder and getPrivateTempSubfolder
 * create them through makePrivateFolder and return an invalid File on refusal, which callers must
 * check before use.
 */
#include "AppPaths.h"

#include <cerrno>
#include <random>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// Shared by the configuration, data, state and temporary paths, so a new value moves all of them
// at once and leaves existing files behind.
const char* const appFolderName = "Tessaro";
}

juce::File AppPaths::folderFromEnvironment (const char* variable, const juce::String& fallbackBelowHome)
{
    // With an empty default, an unset variable and one set to nothing both end in the fallback
    // below the home folder.
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});

    // The XDG rules ignore relative values.
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);

    return getHomeFolder().getChildFile (fallbackBelowHome);
}

juce::File AppPaths::getAppDataFolder()
{
    return folderFromEnvironment ("XDG_CONFIG_HOME", ".config").getChildFile (appFolderName);
}

juce::File AppPaths::getAppDataSubfolder (const juce::String& name)
{
    return getAppDataFolder().getChildFile (name);
}

juce::File AppPaths::getLibraryLossRecordFile()
{
    return getAppDataFolder().getChildFile ("library-loss.record");
}

juce::File AppPaths::getUserFieldJournalFile()
{
    return getAppDataFolder().getChildFile ("user-fields.journal");
}

juce::File AppPaths::getSessionDraftsFolder()
{
    return getAppDataFolder().getChildFile ("drafts");
}

juce::File AppPaths::getSupportFolder()
{
    return folderFromEnvironment ("XDG_DATA_HOME", ".local/share").getChildFile (appFolderName);
}

juce::File AppPaths::getStateLogsFolder()
{
    return folderFromEnvironment ("XDG_STATE_HOME", ".local/state").getChildFile (appFolderName).getChildFile ("logs");
}

juce::File AppPaths::getResourcesFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("resources");
}

juce::File AppPaths::getHomeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File AppPaths::getMusicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File AppPaths::getDesktopFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

juce::File AppPaths::getDownloadsFolder()
{
    // JUCE has no Downloads location on Linux: read the XDG user-dirs file ourselves.
    juce::StringArray lines;
    getHomeFolder().getChildFile (".config/user-dirs.dirs").readLines (lines);

    for (auto& line : lines)
    {
        const auto trimmed = line.trimStart();

        if (trimmed.startsWith ("XDG_DOWNLOAD_DIR"))
        {
            // The line XDG_DOWNLOAD_DIR="$HOME/Loads" becomes "$HOME/Loads" after the equals sign,
            // loses its quotes, and ends as /home/ana/Loads when that is the home folder.
            const juce::File folder (trimmed.fromFirstOccurrenceOf ("=", false, false)
                                         .trim()
                                         .unquoted()
                                         .replace ("$HOME", getHomeFolder().getFullPathName()));
            // An entry naming a folder that is gone is passed over, and the search goes on to the
            // fallbacks below.
            if (folder.isDirectory())
                return folder;
        }
    }

    const auto downloads = getHomeFolder().getChildFile ("Downloads");
    if (downloads.isDirectory())
        return downloads;

    const auto desktop = getDesktopFolder();
    if (desktop.isDirectory())
        return desktop;

    return getHomeFolder();
}

namespace
{
// Made 0700 and owned by us, or refused: fixed names in a shared folder invite races.
bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toRawUTF8();

    // An existing entry is no failure here, since a former run may have left the folder; the
    // checks below decide whether it is accepted. mkdir makes one level only, so the parent must
    // exist already.
    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info
    {};
    // lstat looks at the entry itself, where stat would follow a link and report on the folder
    // behind it.
    if (::lstat (path, &info) != 0 || S_ISLNK (info.st_mode) || ! S_ISDIR (info.st_mode) || info.st_uid != getuid())
        return false;

    // Reached only for a folder we own, so chmod may tighten it: mode 0755 leaves 0055 under the
    // mask and is cut to 0700, while 0700 leaves 0 and stays untouched.
    return (info.st_mode & 0077) == 0 || ::chmod (path, 0700) == 0;
}
} // namespace

juce::File AppPaths::getUserTempFolderLocation()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    // The shared /tmp needs the user id in the name to keep users apart: id 1000 gets
    // /tmp/Tessaro-1000.
    return (runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime))
               ? juce::File (runtime).getChildFile (appFolderName)
               : juce::File ("/tmp/" + juce::String (appFolderName) + "-" + juce::String ((int) getuid()));
}

juce::File AppPaths::getUserTempFolder()
{
    const auto folder = getUserTempFolderLocation();
    return makePrivateFolder (folder) ? folder : juce::File();
}

juce::File AppPaths::getPrivateTempSubfolder (const juce::String& name)
{
    // The base comes first because makePrivateFolder can't create missing parents, and a refused
    // base must not be built upon.
    const auto base = getUserTempFolder();
    if (base == juce::File())
        return {};
    const auto folder = base.getChildFile (name);
    return makePrivateFolder (folder) ? folder : juce::File();
}

juce::String AppPaths::unguessableName (const juce::String& stem, const juce::String& extension)
{
    std::random_device source;
    // Two 32-bit draws fill the 64 bits. Padding keeps the length fixed: bits of 0x1f give fifteen
    // or so digits' worth of zeros, ending in "001f".
    const auto bits = ((juce::uint64) source() << 32) | (juce::uint64) source();
    return stem + "_" + juce::String::toHexString ((juce::int64) bits).paddedLeft ('0', 16) + extension;
}

bool AppPaths::isExternalVolumePath (const juce::String& path)
{
    // The closing slashes keep out lookalikes such as /media2/x, and also the bare mount folder
    // /mnt.
    return path.startsWith ("/media/") || path.startsWith ("/run/media/") || path.startsWith ("/mnt/");
}

bool AppPaths::isAppleDoubleName (const juce::String& pathOrName)
{
    return pathOrName.fromLastOccurrenceOf ("/", false, false).startsWith ("._");
}

bool AppPaths::hasMidiExtension (const juce::String& fileName, bool acceptSmf)
{
    const auto lower = fileName.toLowerCase();
    return lower.endsWith (".mid") || lower.endsWith (".midi") || (acceptSmf && lower.endsWith (".smf"));
}

juce::String AppPaths::whyFolderTakesNoWrites (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};
    const auto path = folder.getFullPathName();
    // A disk mounted read-only refuses everyone, root too; permissions do not bind root.
    struct statvfs disk
    {
    };
    if (::statvfs (path.toRawUTF8(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0)
        return "is on a read-only disk";
    // Creating a file in a folder takes search permission as well as write permission, so both are
    // asked for.
    if (::access (path.toRawUTF8(), W_OK | X_OK) == 0)
        return {};
    switch (errno)
    {
    case EROFS:
        return "is on a read-only disk";
    case EACCES:
    case EPERM:
        return "cannot be written (no permission)";
    default:
        return "cannot be written (" + juce::String::fromUTF8 (std::strerror (errno)) + ")";
    }
}
