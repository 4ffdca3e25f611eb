#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** The file systems mounted in this system, as the kernel's mount table lists them,
    and what tells one of them from another: a drive plugged in where another was
    often gets the same device number, so the number alone cannot tell them apart.
*/
class MountTable
{
public:
    /** One mounted file system. */
    struct Mount
    {
        juce::String mountPoint; // absolute, no trailing separator
        juce::String fsType;     // "ext4", "vfat", "tmpfs"
        juce::String source;     // "/dev/sdb1", "server:/share", "tmpfs"
        juce::String uuid;       // of the block device, where the system names one
        uint64_t device = 0;     // the table's major:minor (makedev)
    };

    virtual ~MountTable() = default;

    /** Every mount in the order the system lists them (a later one at the same point
        lies on top); no value when the table cannot be read. */
    virtual std::optional<std::vector<Mount>> readMounts() = 0;

    /** The file system's own id of the path (statfs f_fsid); no value when there is
        none or the path cannot be looked at. */
    virtual std::optional<uint64_t> fileSystemId (const juce::String& path) = 0;

    //==============================================================================
    /** The table the application uses; tests may replace it. */
    static MountTable& getInstance();
    static void setInstanceForTesting (MountTable* replacement);

    /** The mounts of the bytes of a /proc/<pid>/mountinfo, its escapes undone and each
        name decoded as FileNameBytes does (no UUIDs). */
    static std::vector<Mount> parseMountInfo (const std::string& text);

    /** The mount at exactly this point (the top one), or none. */
    static const Mount* mountAt (const std::vector<Mount>& mounts, const juce::String& mountPoint);

    /** What identifies the file system mounted at the point, as one text; empty when
        nothing is mounted there. A file system id that is the device number (FAT and
        others without a UUID give it) is left out: another drive plugged in there gets it too. */
    juce::String identityOf (const std::vector<Mount>& mounts, const juce::String& mountPoint);

    /** True when the identity names one drive: it has a UUID or a file system id. A
        file system named by its type and source alone (a FUSE mount reads
        "fuse.fusefat" from "/dev/fuse" for every stick) names none. */
    static bool namesOneDrive (const juce::String& identity);

    /** True when two identities name one file system: by their UUIDs where both have
        one, else by everything they hold. Never true for an identity that names no drive. */
    static bool sameFileSystem (const juce::String& identity, const juce::String& other);
};

/** Reads /proc/self/mountinfo, names block devices by the links of /dev/disk/by-uuid
    and asks statfs for the file system id. */
class LinuxMountTable : public MountTable
{
public:
    std::optional<std::vector<Mount>> readMounts() override;
    std::optional<uint64_t> fileSystemId (const juce::String& path) override;
};

/** A table set by a test, which counts how often it was read. */
class RecordingMountTable : public MountTable
{
public:
    std::optional<std::vector<Mount>> readMounts() override;
    std::optional<uint64_t> fileSystemId (const juce::String& path) override;

    std::optional<std::vector<Mount>> mounts = std::vector<Mount>();
    std::map<juce::String, uint64_t> fileSystemIds; // by mount point
    std::atomic<int> reads{0};
    std::function<void()> onRead; // called on the reading thread
};
