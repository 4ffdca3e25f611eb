#include "ConnectorPaths.h"

#include "IpcProtocol.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const appFolderName = "Tessaro";

// The application's own limit for a MIDI file (it never hands over a larger one);
// small enough to read on the message thread without a stall.
constexpr off_t maxReceivedFileBytes = 50 * 1024 * 1024;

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

namespace
{
/** The open file when it is acceptable (see isAcceptableReceivedFile), else -1. */
int openAcceptable (const juce::File& file, struct stat& info)
{
    const auto folder = ConnectorPaths::getUserTempFolder();

    struct stat folderInfo
    {};
    const auto folderPath = folder.getFullPathName();
    if (::lstat (folderPath.toRawUTF8(), &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode) || folderInfo.st_uid != ::getuid() || (folderInfo.st_mode & 0022) != 0)
        return -1;

    // Compare resolved paths, so that ".." or a link cannot lead out of the folder.
    const auto resolvedFolder = realPath (folderPath);
    const auto resolvedFile = realPath (file.getFullPathName());
    if (resolvedFolder.isEmpty() || resolvedFile.isEmpty() || ! resolvedFile.startsWith (resolvedFolder + "/"))
        return -1;

    // O_NOFOLLOW: the named file itself must not be a link.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;

    char magic[4] = {};
    const bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 14 && info.st_size <= maxReceivedFileBytes && ::pread (fd, magic, 4, 0) == 4 && std::memcmp (magic, "MThd", 4) == 0;
    if (! ok)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}
} // namespace

bool ConnectorPaths::isAcceptableReceivedFile (const juce::File& file)
{
    struct stat info
    {};
    const int fd = openAcceptable (file, info);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

bool ConnectorPaths::readAcceptableReceivedFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();
    struct stat info
    {};
    const int fd = openAcceptable (file, info);
    if (fd < 0)
        return false;

    // One byte more than the size tells a file that grew after it was measured.
    bytes.setSize ((size_t) info.st_size + 1, false);
    size_t done = 0;
    while (done < bytes.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    ::close (fd);

    const bool whole = done >= 14 && done <= (size_t) info.st_size;
    bytes.setSize (whole ? done : 0, false);
    return whole;
}

int ConnectorPaths::getApplicationPort()
{
    const auto value = juce::SystemStats::getEnvironmentVariable (IpcProtocol::testPortVariable, {});
    const int port = value.getIntValue();
    return (port > 0 && port < 65536) ? port : IpcProtocol::defaultPort;
}
