#include "ConnectorPaths.h"

#include "IpcProtocol.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const appFolderName = "Tessaro";

// Large enough for any pattern the application writes, small enough to read on the
// message thread without a stall.
constexpr off_t maxReceivedFileBytes = 64 * 1024 * 1024;

juce::String realPath (const juce::String& path)
{
    char resolved[PATH_MAX];
    if (::realpath (path.toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::String::fromUTF8 (resolved);
}
} // namespace

juce::File ConnectorPaths::getAppDataFolder()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = (value.isNotEmpty() && juce::File::isAbsolutePath (value))
                          ? juce::File (value)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile (appFolderName);
}

juce::File ConnectorPaths::getUserTempFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    if (runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime))
        return juce::File (runtime).getChildFile (appFolderName);

    return juce::File ("/tmp/" + juce::String (appFolderName) + "-" + juce::String ((int) ::getuid()));
}

bool ConnectorPaths::isAcceptableReceivedFile (const juce::File& file)
{
    const auto folder = getUserTempFolder();

    struct stat folderInfo
    {};
    const auto folderPath = folder.getFullPathName();
    if (::lstat (folderPath.toRawUTF8(), &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode) || folderInfo.st_uid != ::getuid() || (folderInfo.st_mode & 0022) != 0)
        return false;

    // Compare resolved paths, so that ".." or a link cannot lead out of the folder.
    const auto resolvedFolder = realPath (folderPath);
    const auto resolvedFile = realPath (file.getFullPathName());
    if (resolvedFolder.isEmpty() || resolvedFile.isEmpty() || ! resolvedFile.startsWith (resolvedFolder + "/"))
        return false;

    // O_NOFOLLOW: the named file itself must not be a link.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info
    {};
    char magic[4] = {};
    const bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 14 && info.st_size <= maxReceivedFileBytes && ::read (fd, magic, 4) == 4 && std::memcmp (magic, "MThd", 4) == 0;
    ::close (fd);
    return ok;
}

int ConnectorPaths::getApplicationPort()
{
    const auto value = juce::SystemStats::getEnvironmentVariable (IpcProtocol::testPortVariable, {});
    const int port = value.getIntValue();
    return (port > 0 && port < 65536) ? port : IpcProtocol::defaultPort;
}
