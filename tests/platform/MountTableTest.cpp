/*
 * Hand-written mountinfo text checks the parser, and a made-up mount list checks the rules that
 * decide whether two mount points hold one file system. The last test runs the same steps against
 * the running kernel: it mounts two scratch volumes, reads the mount list, looks a mount up by its
 * path and compares identities. An identity is worked out from a mount list plus a mount point, so
 * one list read earlier serves several lookups.
 */
#include "platform/MountTable.h"
#include "platform/FileNameBytes.h"

#include "../library/ScratchVolume.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

TEST (MountTable, ReadsTheKernelsMountInfoWithItsEscapes)
{
    // Six lines go in and four mounts come out: the line cut short and the one whose mount point
    // is relative are dropped without spoiling their neighbours. The escapes are octal, so \040 is
    // 32, a space, and \134 is 92, a backslash. The second line has two optional fields before the
    // lone dash and the others have none, so the type and source can't be found by counting fields
    // from the start.
    const std::string text = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "36 35 98:0 /mnt1 /mnt/My\\040Drive rw,noatime master:1 shared:2 - ext3 /dev/sdb1 rw,errors=continue\n"
                             "40 22 0:44 / /srv/u/Music/Drive\\134x rw - tmpfs tmpfs rw\n"
                             "41 22 0:45 / /srv/share rw - nfs4 server:/export\\040all rw\n"
                             "a line cut short\n"
                             "42 22 0:46 / relative rw - tmpfs tmpfs rw\n";
    const auto mounts = MountTable::parseMountInfo (text);

    struct Expected
    {
        const char* point;
        const char* type;
        const char* source;
        unsigned major, minor;
    };
    const Expected expected[] = {{"/proc", "proc", "proc", 0, 21},
                                 {"/mnt/My Drive", "ext3", "/dev/sdb1", 98, 0},
                                 {"/srv/u/Music/Drive\\x", "tmpfs", "tmpfs", 0, 44},
                                 {"/srv/share", "nfs4", "server:/export all", 0, 45}};
    // The loop below indexes expected by the size of mounts, so a surplus mount would read past
    // the array if this did not stop the test.
    ASSERT_EQ (mounts.size(), std::size (expected));
    for (size_t i = 0; i < mounts.size(); ++i)
    {
        SCOPED_TRACE (expected[i].point);
        EXPECT_EQ (mounts[i].mountPoint, expected[i].point);
        EXPECT_EQ (mounts[i].fsType, expected[i].type);
        EXPECT_EQ (mounts[i].source, expected[i].source);
        EXPECT_EQ (mounts[i].device, (uint64_t) makedev (expected[i].major, expected[i].minor));
        // Mountinfo carries no UUID, so the parser has to leave the field empty.
        EXPECT_TRUE (mounts[i].uuid.isEmpty());
    }
}

// The kernel writes a name's bytes as they are: one that is no UTF-8 reads as the folder
// walk reads it, so that the mount point matches the watched folder's path.
TEST (MountTable, ANameOutsideUtf8ReadsAsTheFolderWalkReadsIt)
{
    // The single byte e9 is no valid UTF-8, while c3 a9 is the same letter in UTF-8. Both names
    // are compared with what FileNameBytes::decode gives for the raw bytes.
    const std::string latin1 = "/media/Caf\xe9", utf8 = "/media/Caf\xc3\xa9 Two";
    // The second line joins a multi-byte letter and an escaped space, so undoing the escape must
    // leave the bytes beside it whole.
    const auto mounts = MountTable::parseMountInfo ("50 22 8:17 / " + latin1 + " rw - vfat /dev/sdb1 rw\n" + "51 22 8:33 / /media/Caf\xc3\xa9\\040Two rw - vfat /dev/sdc1 rw\n");
    ASSERT_EQ (mounts.size(), 2u);
    EXPECT_EQ (mounts[0].mountPoint, FileNameBytes::decode (latin1.c_str()));
    EXPECT_EQ (mounts[0].source, "/dev/sdb1");
    EXPECT_EQ (mounts[1].mountPoint, FileNameBytes::decode (utf8.c_str()));
}

// A drive plugged in where another was gets its device number: what the file system
// says of itself tells them apart, its UUID first.
TEST (MountTable, IdentitiesNameOneFileSystemByUuidElseByAllTheyHold)
{
    RecordingMountTable table;
    table.mounts = std::vector<MountTable::Mount>{
        {"/m/usb", "vfat", "/dev/sdb1", "AB12-CD34", 0},
        {"/m/usb2", "vfat", "/dev/sdc1", "AB12-CD34", 0}, // the same drive in another port
        {"/m/other", "vfat", "/dev/sdb1", "FFFF-0000", 0},
        {"/m/ram", "tmpfs", "tmpfs", {}, 0},
        {"/m/ram2", "tmpfs", "tmpfs", {}, 0},
        {"/m/ram3", "tmpfs", "tmpfs", {}, 0},
        {"/m/top", "ext4", "/dev/sdd1", "1111", 0},
        {"/m/top", "ext4", "/dev/sde1", "2222", 0}, // mounted over the one before
        // Every FAT stick through FUSE reads alike, with no file system id.
        {"/m/fuse", "fuse.fusefat", "/dev/fuse", {}, makedev (0, 61)},
        {"/m/fuse2", "fuse.fusefat", "/dev/fuse", {}, makedev (0, 61)},
        // FAT without a UUID gives its device number as its id: any stick there has it.
        {"/m/fat", "vfat", "/dev/loop3", {}, makedev (7, 3)},
        {"/m/fat2", "vfat", "/dev/loop3", {}, makedev (7, 3)},
    };
    // The FAT entries get an id equal to their own device number, 7:3, which says nothing about
    // the drive. The fuse mounts have no entry at all, and the USB ones need none because their
    // UUID decides.
    table.fileSystemIds = {{"/m/ram", 7}, {"/m/ram2", 7}, {"/m/ram3", 8}, {"/m/fat", makedev (7, 3)}, {"/m/fat2", makedev (7, 3)}};
    const auto& mounts = *table.mounts;
    const auto id = [&] (const char* point) { return table.identityOf (mounts, point); };

    EXPECT_TRUE (id ("/m/none").isEmpty()) << "nothing mounted there";
    // Two entries share /m/top. The identity must equal the one from a list that holds only the
    // later entry, so the order of the list matters.
    EXPECT_EQ (id ("/m/top"), table.identityOf ({{"/m/top", "ext4", "/dev/sde1", "2222", 0}}, "/m/top")) << "the top mount counts";

    struct Case
    {
        const char *a, *b;
        bool same;
    };
    // Sameness is stricter than equal text: /m/none and /m/fuse do not even match themselves,
    // because an identity that names no drive must not match anything.
    const Case cases[] = {
        {"/m/usb", "/m/usb", true}, {"/m/usb", "/m/usb2", true}, {"/m/usb", "/m/other", false}, {"/m/ram", "/m/ram2", true}, {"/m/ram", "/m/ram3", false}, {"/m/ram", "/m/usb", false}, {"/m/none", "/m/none", false}, // an unknown identity names nothing
        {"/m/fuse", "/m/fuse2", false},
        {"/m/fuse", "/m/fuse", false},
        {"/m/fat", "/m/fat2", false}, // nor one that names no drive
    };
    for (const auto& c : cases)
        EXPECT_EQ (MountTable::sameFileSystem (id (c.a), id (c.b)), c.same) << c.a << " and " << c.b;

    // /m/ram has no UUID, but its id 7 differs from its device number 0, and that is enough to
    // name it.
    for (const auto* point : {"/m/usb", "/m/ram", "/m/top"})
        EXPECT_TRUE (MountTable::namesOneDrive (id (point))) << point;
    for (const auto* point : {"/m/none", "/m/fuse", "/m/fat"})
        EXPECT_FALSE (MountTable::namesOneDrive (id (point))) << point;
}

// Needs a system that lets the test mount volumes, and is skipped with the reason elsewhere.
TEST (LinuxMountTable, ListsADriveMountedInTheScratchFolderAndTellsTwoApart)
{
    TestHelpers::ScratchFolder scratch;
    if (const auto why = ScratchVolume::whyNotAvailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;

    ScratchVolume a (scratch / "My Drive"), b (scratch / "Other");
    ASSERT_TRUE (a.mount() && b.mount());
    LinuxMountTable table;
    const auto mounts = table.readMounts();
    ASSERT_TRUE (mounts.has_value());

    const auto* mount = MountTable::mountAt (*mounts, a.getFolder().getFullPathName());
    ASSERT_NE (mount, nullptr) << "a space in its path is read back";
    EXPECT_EQ (mount->fsType, "tmpfs");
    struct stat info
    {
    };
    ASSERT_EQ (::stat (a.getFolder().getFullPathName().toRawUTF8(), &info), 0);
    // The major and minor numbers from mountinfo, packed by the parser, must give the number that
    // stat reports for the mounted folder.
    EXPECT_EQ (mount->device, (uint64_t) info.st_dev);
    // The scratch folder only contains mounts. The lookup wants an exact mount point and does not
    // fall back to the file system around it.
    EXPECT_EQ (MountTable::mountAt (*mounts, scratch.get().getFullPathName()), nullptr);

    const auto first = table.identityOf (*mounts, a.getFolder().getFullPathName());
    EXPECT_TRUE (MountTable::sameFileSystem (first, table.identityOf (*mounts, a.getFolder().getFullPathName())));
    // The checks above hold without an id. Only telling two tmpfs mounts apart depends on it, as
    // they have neither a UUID nor a device node of their own.
    if (! table.fileSystemId (a.getFolder().getFullPathName()).has_value())
        GTEST_SKIP() << "this kernel gives tmpfs no file system id: two of them look alike";
    EXPECT_FALSE (MountTable::sameFileSystem (first, table.identityOf (*mounts, b.getFolder().getFullPathName())));
}
