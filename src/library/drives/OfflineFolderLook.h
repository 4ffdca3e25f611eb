#pragma once

#include "library/store/SqliteDatabase.h"
#include "VanishedFiles.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <map>
#include <mutex>

/** What the folder tree shows of the offline folders of the watched folders, found off
    the message thread. The rule may read a dozen files of a drive to tell it, so a
    watched folder is looked at again only when its drives' places changed since its
    last look (a drive mounted, unmounted or written to, an answer kept), or after
    forgetAll.
*/
class OfflineFolderLook
{
public:
    /** What an offline folder is. */
    enum class Kind
    {
        offline,      // nothing there, a mount point left behind, or no drive of its own
        anotherDrive, // another drive is mounted there, told as such
        cannotTell    // a drive is mounted there that cannot be told from the one kept
    };

    struct Folder
    {
        Kind kind = Kind::offline;
        VanishedFiles::DriveThere drive; // where a drive is mounted there
        bool operator== (const Folder& other) const;
    };

    struct Result
    {
        std::map<juce::String, Folder> folders;                 // every offline folder that holds rows, by path
        std::map<juce::String, VanishedFiles::DriveThere> held; // drives taken for theirs with files held, by folder
        bool operator== (const Result& other) const;
        bool operator!= (const Result& other) const { return ! (*this == other); }
    };

    explicit OfflineFolderLook (SqliteDatabase& database);

    /** Looks at the watched folders (any thread but the message thread, one at a time)
        and gives what was found of all of them, each looked at again only when needed. */
    Result look (const juce::StringArray& watchedFolders);

    /** Looks at one watched folder now and gives what was found of it, keeping it for the
        next look (asked again only when its drives' places changed since). Any thread,
        the message thread too, right before a file there is changed: it reads only that
        folder's drives. */
    Result lookAgain (const juce::String& watchedFolder);

    /** The next look asks the rule again everywhere: the rows changed. Any thread. */
    void forgetAll() noexcept { stale = true; }

    /** What the places of the watched folder's drives are now, by their state on the
        disk and in the library, reading no file. */
    juce::String placesOf (const juce::String& watchedFolder);

private:
    struct Looked
    {
        juce::String places;
        std::vector<std::pair<juce::String, Folder>> folders;
        std::vector<std::pair<juce::String, VanishedFiles::DriveThere>> held;
    };

    Looked lookAt (const juce::String& watchedFolder);

    SqliteDatabase& database;
    std::atomic<bool> stale{true};
    std::map<juce::String, Looked> looked; // by watched folder
    std::mutex lookLock;
};
