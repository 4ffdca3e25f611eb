#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

/** A small tmpfs volume mounted at a folder inside a test's scratch folder, as a drive
    is mounted at its mount point; unmounted when it goes, so declare it after the
    scratch folder. Only root (CAP_SYS_ADMIN) may mount: tests skip without it.
*/
class ScratchVolume
{
public:
    explicit ScratchVolume (juce::File mountPoint)
        : folder (std::move (mountPoint)) {}

    ~ScratchVolume()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    /** Mounts a new, empty volume (creating the folder when it is missing); false with
        errno set when the system refuses. */
    bool mount()
    {
        if (mounted)
            return true;
        folder.createDirectory();
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") == 0;
        return mounted;
    }

    /** Unmounts the volume; what it held is gone, the mount point stays. */
    bool unmount()
    {
        if (! mounted)
            return true;
        // A reader of the application's (a scan, a look at the drive) may still hold a
        // file open there: a stick pulled out would not wait, but umount must.
        for (int tries = 0; tries < 1000; ++tries)
        {
            mounted = ::umount (folder.getFullPathName().toRawUTF8()) != 0;
            if (! mounted || errno != EBUSY)
                break;
            ::usleep (20'000);
        }
        return ! mounted;
    }

    bool isMounted() const noexcept { return mounted; }
    const juce::File& getFolder() const noexcept { return folder; }

    /** Why a test that needs a volume skips, or empty when volumes can be mounted. */
    static juce::String whyNotAvailable (const juce::File& scratch)
    {
        ScratchVolume probe (scratch.getChildFile ("mount-probe"));
        if (probe.mount())
        {
            probe.unmount();
            probe.folder.deleteRecursively();
            return {};
        }
        const auto error = errno;
        probe.folder.deleteRecursively();
        return "mounting a tmpfs volume needs root (CAP_SYS_ADMIN): " + juce::String (std::strerror (error)) +
               "; run the suite as root to test unmounted volumes";
    }

private:
    juce::File folder;
    bool mounted = false;
};
