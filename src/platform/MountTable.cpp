/*
 * Turns the kernel's mount table into Mount records and condenses one of them into a tab-separated
 * identity text that can be compared with another. readMounts parses the table first and adds
 * UUIDs afterwards, so the result of parseMountInfo alone has none to give identityOf. identityOf
 * also asks fileSystemId, while namesOneDrive and sameFileSystem need nothing but the texts and
 * pick their fields by position. A test's table takes the system's place through a plain pointer,
 * neither owned nor locked.
 */
#include "MountTable.h"

#include "FileNameBytes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace
{
MountTable* replacementTable = nullptr;

/** A field of the table with its octal escapes ("\040" for a space) undone. */
juce::String unescaped (const std::string& field)
{
    // Bytes are gathered first and decoded in one go at the end, as one character may be spread
    // over several escapes.
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // All three digits must be there: in "a\04" the backslash is at 1 and 1 + 3 is not below
        // 4, so the text is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size())
        {
            const auto digits = field.substr (i + 1, 3);
            if (digits.find_first_not_of ("01234567") == std::string::npos)
            {
                bytes.push_back ((char) std::strtol (digits.c_str(), nullptr, 8));
                // With the loop's own step this passes the four characters of an escape: "\040"
                // becomes the one byte 32.
                i += 3;
                continue;
            }
        }
        bytes.push_back (field[i]);
    }
    return FileNameBytes::decode (bytes.c_str());
}

std::vector<std::string> fieldsOf (const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream stream (line);
    for (std::string field; stream >> field;)
        fields.push_back (field);
    return fields;
}

// The source is the last field of an identity, so a tab unescaped in it only adds fields behind
// those read by index.
constexpr char separator = '\t';
} // namespace

MountTable& MountTable::getInstance()
{
    static LinuxMountTable systemTable;
    return replacementTable != nullptr ? *replacementTable : systemTable;
}

void MountTable::setInstanceForTesting (MountTable* replacement)
{
    replacementTable = replacement;
}

std::vector<MountTable::Mount> MountTable::parseMountInfo (const std::string& text)
{
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::vector<Mount> mounts;
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
    {
        const auto fields = fieldsOf (line);
        // Six fields are fixed, so the search starts behind them. Without optional fields the dash
        // is at 6, type at 7 and source at 8; one optional field moves each up by one.
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        // A line with no dash, or with fewer than two fields behind it, is skipped and the rest of
        // the table still counts.
        if (fields.size() < 5 || dash + 2 >= fields.size())
            continue;

        Mount mount;
        mount.mountPoint = unescaped (fields[4]);
        mount.fsType = unescaped (fields[dash + 1]);
        mount.source = unescaped (fields[dash + 2]);
        unsigned major = 0, minor = 0;
        // "8:17" becomes the same number that stat gives as st_rdev, which is what readMounts
        // looks UUIDs up by. Text that does not parse leaves the device at 0.
        if (std::sscanf (fields[2].c_str(), "%u:%u", &major, &minor) == 2)
            mount.device = (uint64_t) makedev (major, minor);
        // The root keeps its single slash; other points lose theirs, as mountAt compares the text
        // exactly.
        while (mount.mountPoint.length() > 1 && mount.mountPoint.endsWithChar ('/'))
            mount.mountPoint = mount.mountPoint.dropLastCharacters (1);
        if (mount.mountPoint.startsWithChar ('/'))
            mounts.push_back (mount);
    }
    return mounts;
}

const MountTable::Mount* MountTable::mountAt (const std::vector<Mount>& mounts, const juce::String& mountPoint)
{
    // The pointer returned leads into the caller's vector and holds only while that vector is
    // unchanged.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->mountPoint == mountPoint)
            return &*it;
    return nullptr;
}

juce::String MountTable::identityOf (const std::vector<Mount>& mounts, const juce::String& mountPoint)
{
    const auto* mount = mountAt (mounts, mountPoint);
    if (mount == nullptr)
        return {};

    // A file system without a UUID (tmpfs, a share) is told by its id, which some
    // file systems draw anew at each mount, and by its source. An id that is the
    // device number (FAT without a UUID) is any drive's plugged in there.
    const auto id = fileSystemId (mountPoint).value_or (0);
    // For a drive at 8:17 the device is 0x811: an id of 0x811 leaves the field empty, another one
    // is written in hex. An id that could not be had counts as 0 and leaves it empty too.
    const bool ownId = id != 0 && id != mount->device;
    juce::String identity;
    // The order is fixed: type 0, UUID 1, id 2, source 3. Empty fields keep their tabs, so the
    // positions hold.
    identity << mount->fsType << separator << mount->uuid << separator
             << (ownId ? juce::String::toHexString ((juce::int64) id) : juce::String()) << separator << mount->source;
    return identity;
}

namespace
{
juce::StringArray fieldsOfIdentity (const juce::String& identity)
{
    // No quote characters are given, so a quote mark in a source cannot join two fields. An empty
    // identity yields no fields at all.
    return juce::StringArray::fromTokens (identity, juce::String::charToString (separator), {});
}
} // namespace

bool MountTable::namesOneDrive (const juce::String& identity)
{
    const auto fields = fieldsOfIdentity (identity);
    return fields.size() >= 3 && (fields[1].isNotEmpty() || fields[2].isNotEmpty());
}

bool MountTable::sameFileSystem (const juce::String& identity, const juce::String& other)
{
    if (! namesOneDrive (identity) || ! namesOneDrive (other))
        return false;

    const auto a = fieldsOfIdentity (identity);
    const auto b = fieldsOfIdentity (other);
    // With two UUIDs the id and source are not compared, so a drive that moved from /dev/sdb1 to
    // /dev/sdc1 is still the same one.
    if (a[1].isNotEmpty() && b[1].isNotEmpty())
        return a[0] == b[0] && a[1] == b[1];
    // If just one side has a UUID the texts differ in field 1, and the answer is false.
    return identity == other;
}

//==============================================================================
std::optional<std::vector<MountTable::Mount>> LinuxMountTable::readMounts()
{
    std::ifstream file ("/proc/self/mountinfo");
    if (! file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    // Bytes as they are: a name that is no UTF-8 is decoded as the folder walk decodes it.
    auto mounts = parseMountInfo (text.str());

    // udev names each block device by its UUID; a system without it names none.
    std::map<uint64_t, juce::String> uuids;
    const std::string byUuid = "/dev/disk/by-uuid/";
    if (DIR* dir = opendir (byUuid.c_str()))
    {
        while (const auto* entry = readdir (dir))
        {
            struct stat info
            {
            };
            // stat follows the link, so st_rdev is the number of the device behind it. The test
            // for a dot leaves out "." and "..".
            if (entry->d_name[0] != '.' && ::stat ((byUuid + entry->d_name).c_str(), &info) == 0 && S_ISBLK (info.st_mode))
                uuids[(uint64_t) info.st_rdev] = juce::String::fromUTF8 (entry->d_name);
        }
        closedir (dir);
    }

    for (auto& mount : mounts)
    {
        // Some file systems, btrfs among them, show a device number in the table that belongs to
        // no block device; the device named as the source is then looked up instead.
        auto found = uuids.find (mount.device);
        if (found == uuids.end() && mount.source.startsWith ("/dev/"))
            if (struct stat info{}; ::stat (mount.source.toRawUTF8(), &info) == 0 && S_ISBLK (info.st_mode))
                found = uuids.find ((uint64_t) info.st_rdev);
        if (found != uuids.end())
            mount.uuid = found->second;
    }
    return mounts;
}

std::optional<uint64_t> LinuxMountTable::fileSystemId (const juce::String& path)
{
    struct statfs info
    {
    };
    if (::statfs (FileNameBytes::toNative (path).c_str(), &info) != 0)
        return std::nullopt;

    uint64_t id = 0;
    // f_fsid is a structure, so its bytes are copied; equal sizes keep the copy within both.
    static_assert (sizeof (info.f_fsid) == sizeof (id));
    std::memcpy (&id, &info.f_fsid, sizeof (id));
    if (id == 0)
        return std::nullopt;
    return id;
}

//==============================================================================
std::optional<std::vector<MountTable::Mount>> RecordingMountTable::readMounts()
{
    ++reads;
    // The hook runs before the list is copied, so it can change what this very read returns.
    if (onRead)
        onRead();
    return mounts;
}

std::optional<uint64_t> RecordingMountTable::fileSystemId (const juce::String& path)
{
    if (const auto found = fileSystemIds.find (path); found != fileSystemIds.end())
        return found->second;
    return std::nullopt;
}
