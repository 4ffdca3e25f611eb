#pragma once

#include "FolderVolumeStore.h"
#include "FolderWalk.h"
#include "library/store/SqliteDatabase.h"
#include "platform/MountTable.h"

#include <juce_core/juce_core.h>
#include <map>
#include <optional>
#include <set>
#include <vector>

/** The one rule by which a library row is taken for a file deleted from the disk.
    Every path that removes such rows (the folder scan, the full and the quick scan,
    the background rescan, the folder check of the tree and the missing-files cleaner)
    asks it right before it removes, so that none is more trusting than another; the
    summaries and the tree's offline mark ask it too.

    A folder is offline when it is not there as a folder, cannot be listed or is empty
    (an unplugged drive leaves its empty mount point behind, a dropped share a folder
    that cannot be read), or when it is not on the volume it was on:

    - the library keeps the device of each watched folder and of each folder below one
      that is a mount point: those the system's mount table lists when the library
      opens, and those a scan finds. A folder now on another device (its volume
      unmounted, a stray file left at the mount point), a mount point now missing (an
      automounter removes its folder), and any folder inside an offline one, is offline;
    - a drive is known by more than its device number, which a drive plugged in where
      another was often gets too: at a mount point, the file system there must be the
      one kept (its UUID where the system names one, else its id and source); any other
      (another UUID, another id, or one that names no drive: FUSE mounts, FAT without a
      UUID) is told by what its files hold, never by their names: a sample of the files
      at the rows' paths, spread over all of them in path order and less those whose
      bytes rows elsewhere hold too, is compared with the sizes and content hashes the
      rows kept, and the drive is the one kept when most of them hold its bytes (its
      other files may have been renamed meanwhile) and no large share of all its rows'
      paths holds other bytes (another stick with the same first files would give those
      rows its files). Too few to compare, a tie or such a share tells nothing: the drive
      is not taken for the one kept until the user says. Taken, the files at its rows'
      paths that hold other bytes are held: they are not their rows' files until the
      user says it is the same drive (drivesWithOtherBytes), and the drive is not kept
      as the one there until then. Their bytes are read where a size and a time cannot
      vouch for them: a drive just arrived, or one of whose sampled files holds other
      bytes under its row's size and time. Rows found but not read yet, which hold no
      more than their names, go by the names. A drive the user said is the one kept (or
      another) is told so while it holds what it did then (its fingerprint), and asked
      about again once it holds other. Another drive that shares paths with it is another
      drive: the rows of the one away stay offline, and
      no scan adds, reads or removes what the other holds (setAsideOfflineFolders). A
      folder taken for its volume again keeps its new device;
    - a watched folder with no device kept yet (one added before devices were kept) is
      its volume when it is a mount point now or holds the files of some of its rows,
      so that the first scan of an unmounted one deletes nothing;
    - a library from a version that did not read the mount table may have lost a drive
      before it could learn it: until a scan of a watched folder has walked it knowing
      the mount table, a subfolder gone with its rows, or left empty, is kept as a
      drive never seen (device 0), offline until it holds most of its files again.

    A folder below the walked root that is empty but is no drive's place (no kept mount
    point at or below it, on its parent's device, in a watched folder whose drives are
    known) was emptied by hand: a row of it whose bytes the whole walk found at a path
    new to the library is that file moved, and is gone from its path. Its other rows
    stay, as an offline folder's.

    Only a folder that is not offline, and is still the very folder that was walked
    (device and inode at the same path), says which of its files are gone; then a file
    is gone when nothing is at its path, the way to it can be seen (no dangling link, no
    empty folder on it) and it lies under no path the walk could not see and no offline
    folder. Everything else keeps its row, with its rating and notes.

    One object serves one task on one thread (a scan, a check): it reads the kept
    devices once and remembers what it found out about each folder's files.
*/
class VanishedFiles
{
public:
    /** Without a library, folders are judged by what is on disk alone. */
    explicit VanishedFiles (SqliteDatabase* database);

    /** Keeps the drives the system's mount table lists at or below a watched folder
        now, so that a library from any version knows its drives before its first scan.
        Runs once per open library, off the message thread: every look that may remove
        a row asks for it first, and waits while another thread runs it. A drive kept
        on another device is left to the rule. */
    void learnMountedDrives();

    /** True when the folder is offline now (see above). */
    bool isFolderOffline (const juce::File& folder);

    /** True when the walk may name files below its root gone: it went to its end, its
        root was neither empty nor unlisted, the root is still the folder walked and is
        on its volume. Keeps the devices the walk found (the root's, its mount points'). */
    bool walkVouches (const FolderWalk::Result& walk);

    /** True when the file of the row at the path is gone by the rule. The root is looked
        at after the file: a folder unplugged meanwhile makes every file look gone. */
    bool isGone (const FolderWalk::Result& walk, const juce::String& path);

    /** The paths below the folder whose files are gone by the rule now, for paths taken
        for gone by an earlier walk (one in a folder emptied by hand, found elsewhere by
        it, while that folder still is); none while the folder is offline. */
    juce::StringArray stillGone (const juce::File& folder, const juce::StringArray& paths);

    /** The folder, when it is offline, and the mount points kept below it that are
        offline now; only those that hold rows. */
    juce::StringArray offlineFolders (const juce::File& folder);

    /** What is mounted at a kept drive's folder: a drive of its own that holds something. */
    struct DriveThere
    {
        /** How its files, or the user's kept answer, told it. */
        enum class Told
        {
            byItsFiles,        // most files compared hold other bytes: another drive
            tooFewToTell,      // a tie, or too few files at the rows' paths to compare
            manyOtherBytes,    // most compared hold the rows' bytes, a large share of all the rows' paths others
            otherThanAnswered, // most hold the rows' bytes, but it holds other than the drive the user answered for
            byAnswer,          // as the user said
            someOtherBytes     // taken for the drive kept, some files at its rows' paths holding other bytes
        };

        juce::String folder;
        /** Its files tell nothing either way (a tie, too few at the rows' paths, a large
            share of other bytes, or other than the user answered for): only the user can
            say, and until then its rows stay offline as they are. */
        bool cannotTell = false;
        bool answeredAnother = false; // told another drive by the user's kept answer, which may be given again
        Told told = Told::byItsFiles;
        int compared = 0;             // files at the rows' paths whose bytes could be compared
        int matched = 0;              // of them, those that hold the bytes their rows kept
        juce::String fingerprint;     // what the drive holds (fingerprintOf)
        juce::StringArray otherBytes; // taken for the drive kept: the rows' paths holding other bytes, held

        bool operator== (const DriveThere& other) const;
    };

    /** Of the offline folders named, the drives mounted there now: the folder lies on a
        device of its own and holds something. Not a mount point left behind, nor an
        empty drive. */
    std::vector<DriveThere> drivesThere (const juce::StringArray& offlineFolders);

    /** Of the offline folders named, those where another drive is mounted now, told as
        such (drivesThere, less those that cannot be told). */
    juce::StringArray withAnotherDrive (const juce::StringArray& offlineFolders);

    /** The kept drives at, above or below the folder taken for the ones kept there, some
        files at whose rows' paths hold other bytes: those files (of them, the ones at
        or below the folder) are held, each row kept as it is and its file read for
        nothing, until the user says which drive it is. */
    std::vector<DriveThere> drivesWithOtherBytes (const juce::File& folder);

    /** The question the window asks of a drive that is there: what its files told and
        why the user is asked. */
    static juce::String whichDriveQuestion (const DriveThere& drive);

    /** Keeps the user's answer whether the drive mounted at the kept folder, holding
        what the fingerprint says, is the drive kept there: every later look that cannot
        tell it by its files takes the answer while the drive holds the same. False
        when the folder keeps no drive, the drive there holds something else now, or the
        library did not store it. */
    bool keepAnswer (const juce::String& folderPath, const juce::String& fingerprint, bool sameDrive);

    /** What the drive at the folder holds, by the names, sizes and times of all its MIDI
        files and the bytes of some spread over them: alike at every mount of one drive,
        unlike for another that shares only some of them; empty when it holds none. */
    static juce::String fingerprintOf (const juce::String& folderPath);

    /** The names, sizes and times of the first MIDI files of a walk in name order,
        reading none of them: what changes when a drive is swapped or written to. */
    static juce::String listingOf (const juce::String& folderPath);

    /** The offline folders at and below the folder that are there as folders (another
        drive at an away drive's place, a mount point left behind), and the files held on
        drives taken for theirs (drivesWithOtherBytes): what lies at a row's path in them
        is not the row's file, and is never read for it. */
    juce::StringArray offlineFoldersThere (const juce::File& folder);

    /** True when the path is one of the folders or lies in one. */
    static bool liesIn (const juce::String& path, const juce::StringArray& folders);

    /** What the window tells of another drive mounted at the folder, and how to add it. */
    static juce::String anotherDriveNotice (const juce::String& folderPath);

    /** What the window tells of a drive mounted at the folder that cannot be told from
        the one kept there, when it is to be added. */
    static juce::String undecidedDriveNotice (const juce::String& folderPath);

    /** True when the folder is, or lies in, a kept folder where another drive is
        mounted now: adding it as a watched folder would take that drive for the one
        away, whose rows have the same paths. */
    bool liesOnAnotherDrive (const juce::File& folder);

    /** Takes out of the walk what lies in a kept folder that is offline although it can
        be listed (another drive at the mount point of one that is away): its files are
        no new or changed files of the library, and the folder counts as one the walk
        could not see, so its rows stay. The whole walk when its root lies in one. The
        files held on a drive taken for its own go too: their rows stay as they are. */
    void setAsideOfflineFolders (FolderWalk::Result& walk);

private:
    using Volume = FolderVolume;

    /** What the files at the rows' paths below a drive's folder hold, against what the
        rows kept of their files (a sample, so that a look stays quick). */
    enum class Kinship
    {
        sameDrive,
        anotherDrive,
        cannotTell
    };

    SqliteDatabase* database = nullptr;
    std::optional<FolderVolumeStore> volumeStore; // on database, when there is one
    std::optional<std::vector<Volume>> volumes;   // read once; empty without a library
    bool volumesRead = false;
    bool drivesLearned = false;
    std::optional<std::set<juce::String>> rootsWithUnknownMounts;  // as the first read found them
    std::optional<std::map<juce::String, int32_t>> watchedFolders; // path -> id
    std::map<juce::String, bool> holdsItsFiles;                    // asked once per folder and share
    std::map<juce::String, Kinship> kinships;                      // asked once per folder
    std::map<juce::String, std::pair<int, int>> comparisons;       // by folder: compared, matched
    std::map<juce::String, Kinship> answered;                      // by folder: what a kept answer told
    std::set<juce::String> toldByAnswer;                           // folders whose kinship the user's answer gave
    std::map<juce::String, DriveThere::Told> told;                 // by folder: how it was told
    std::map<juce::String, juce::StringArray> otherBytesAt;        // by folder taken by its files: the paths of other bytes
    std::map<juce::String, juce::StringArray> held;                // by folder taken: the files held until the user says
    std::set<juce::String> learnedRoots;
    std::optional<std::optional<std::vector<MountTable::Mount>>> mounts; // read once
    std::map<juce::String, juce::String> identities;                     // by mount point
    std::map<juce::String, std::set<juce::String>> movedOut;             // by walked root

    /** Before a look that may remove rows: the drives of this open are learned. */
    void ensureDrivesLearned();
    void learnDrivesNow();

    const std::vector<Volume>* keptVolumes();
    const Volume* keptVolumeOf (const juce::String& folderPath);
    int32_t watchedFolderIdOf (const juce::String& path, bool exactly);
    juce::String watchedFolderOf (const juce::String& path);

    /** True when the files of some (or, with most, of more than half) of the rows below
        the folder are there; a folder without rows has nothing to lose. */
    bool holdsFilesOfItsRows (const juce::String& folderPath, bool most);

    /** Whether the drive at the folder is the one whose rows lie below it, by what a
        sample of the files at their paths holds; a folder without rows has nothing to
        lose. Taken for it, the rows' paths holding other bytes are noted (otherBytesAt),
        their bytes read even under their rows' sizes and times when the drive arrived. */
    Kinship kinshipByContent (const juce::String& folderPath, bool arrived = false);

    /** kinshipByContent (another drive where too few files tell and the drive, naming
        itself, holds few of the rows' names), or the user's answer kept with the volume
        while the drive holds what it held when asked; notes the files held (held). */
    Kinship kinshipOf (const Volume& volume, bool arrived, bool fewOfItsNames);

    DriveThere describe (const juce::String& folderPath);

    /** The MIDI files below the folder in name order, up to the numbers given. */
    static std::vector<juce::File> midiFilesOf (const juce::String& folderPath, int mostFiles, int mostFolders);

    /** True when others of the files compared hold bytes their rows did not keep in a
        share no drive's own edits explain. */
    static bool isLargeShare (int others, int compared);

    void keep (const juce::String& folderPath, int32_t watchedFolderId, dev_t device, const juce::String& identity);
    void forget (const juce::String& folderPath);

    /** What identifies the file system mounted at the folder; empty when none is. */
    juce::String identityOf (const juce::String& folderPath);

    /** True when the kept folder is on its volume now; keeps a new device it accepts. */
    bool isOnItsVolume (const Volume& volume);

    /** True when the folder and every kept folder above it are on their volumes. */
    bool isOnVolume (const juce::String& folderPath);

    /** True when no kept folder strictly between the root and the path is offline. */
    bool isWayOnVolume (const juce::String& root, const juce::String& path);

    /** In a watched folder whose mounts no scan knew yet: keeps the outermost folder
        missing on the way to the path as a drive never seen; true when there is one. */
    bool keepsAsDriveNeverSeen (const juce::String& path);

    void learnFrom (const FolderWalk::Result& walk);

    /** True when the empty folder is no drive's place (see above). */
    bool isEmptiedByHand (const juce::String& root, const juce::String& folderPath);

    /** The rows of folders the whole walk found emptied by hand whose files it found at
        paths new to the library, each new file taken for one row. Once per root. */
    const std::set<juce::String>& rowsMovedOut (const FolderWalk::Result& walk);
};
