#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

/** The one folder walk of the scanners (discovery, the change check, the full-speed
    rescan), with one rule for what cannot be seen now:

    - a folder that cannot be opened or read to its end (permissions, I/O error, a
      dropped share) is unreachable;
    - a symbolic link whose target does not resolve (a drive unplugged behind it: the
      target is gone, ENOENT; a dropped share: ELOOP or EIO) is unreachable;
    - an empty folder below the root may be a mount point with nothing mounted, and is
      unreachable;
    - a link back to a real folder already walked is followed once only.

    Rows of the library under an unreachable path are never taken for deleted files.
*/
class FolderWalk
{
public:
    struct Child
    {
        juce::File file;
        bool isDirectory = false; // symbolic links resolved
        bool unreachable = false; // a link whose target cannot be reached now
    };

    /** What a walk found. */
    struct Result
    {
        juce::Array<juce::File> midiFiles;  // in depth-first listing order
        juce::StringArray unreachablePaths; // links, and folders (ending in "/") whose contents are unknown now
        int foldersWalked = 0;
        int foldersNotListed = 0; // could not be opened or read to their end (no descriptors, I/O)
        bool stopped = false;     // shouldStop ended the walk early

        /** True when the path lies at or below one of the unreachable paths. */
        bool isUnderUnreachablePath (const juce::String& path) const;

        /** The unreachable path the path lies at or below (a folder without its trailing
            "/"), or empty when there is none. */
        juce::String unreachablePathAbove (const juce::String& path) const;

        /** True when the walked folder is still there as it was walked: the same
            folder (device and inode, links followed) at the same path. Under a folder
            renamed, moved or unmounted since, every file looks gone although none is.
        */
        bool isRootAsWalked() const;

        juce::File root;
        dev_t rootDevice = 0;
        ino_t rootInode = 0;
        bool rootFound = false; // the root was a folder when the walk began
        bool wholeTree = false; // every folder below the root was to be walked, not the root's listing alone

        /** The folders below the root, reached by no link, that lay on another device than
            the folder listing them: mount points, each with its device. A listing of one
            folder names those among its children. */
        std::vector<std::pair<juce::String, dev_t>> mountPoints;
    };

    /** Optional hooks of a walk; all are called on the walking thread. */
    struct Hooks
    {
        /** Asked before each folder and every 100 files; true ends the walk. */
        std::function<bool()> shouldStop;

        /** Called as each folder is taken, with the counts so far. */
        std::function<void (const juce::File& folder, int foldersTaken, int foldersKnown, int filesFound)> folderTaken;

        /** Called for each MIDI file found, with the count so far and the folders left. */
        std::function<void (const juce::File& file, const juce::File& folder, int filesFound, int foldersLeft)> fileFound;

        /** Called for each path taken as unreachable, with a short reason. */
        std::function<void (const juce::File& path, const juce::String& reason)> unreachable;
    };

    /** Walks the folder and everything below it. The root itself counts as
        unreachable when it cannot be listed or is empty (an unmounted volume).
    */
    static Result findMidiFiles (const juce::File& root, const Hooks& hooks = {});

    /** The MIDI files lying directly in the folder, with what a walk knows of the folder
        itself (its identity, its links that do not resolve, and the folder as
        unreachable when it cannot be listed or is empty). Subfolders are not entered.
    */
    static Result listMidiFiles (const juce::File& folder);

    /** Lists the direct children of a folder, hidden ones included, in the order the
        system returns them. False when the folder could not be opened or read to its
        end; the list then holds what was read.
    */
    static bool listChildren (const juce::File& folder, std::vector<Child>& children);

    /** Hands each direct child to the visitor, as listChildren lists them, until it
        returns false. False when the folder could not be opened or read to its end
        (a stop by the visitor is not a failure).
    */
    static bool visitChildren (const juce::File& folder, const std::function<bool (const Child&)>& visitor);

    /** True when the folder holds a folder (or a link to one); stops at the first. */
    static bool hasChildFolder (const juce::File& folder);

    /** True when the path is known to hold no folder (nothing there, or something
        else) and the way to it is reachable; false for a folder and for one that
        cannot be reached (I/O error, permissions, a dangling link or an empty folder,
        maybe an unmounted volume, on the way to it).
    */
    static bool isKnownMissingFolder (const juce::File& folder);

    /** True when the path is known to hold no file (nothing there, or a folder) and
        the way to it is reachable, as for isKnownMissingFolder.
    */
    static bool isKnownMissingFile (const juce::File& file);

    /** True when the folder could be listed and holds nothing at all. On Linux an
        unmounted volume leaves its mount point behind as such a folder.
    */
    static bool isEmptyFolder (const juce::File& folder);

    /** True when the file name has an extension that analysis accepts (.mid, .midi,
        .smf, in any letter case) and is no "._" AppleDouble file: no walk collects one.
    */
    static bool isMidiFileName (const juce::String& fileName);

    /** Marks the real folder behind this path as walked; false when it already was. */
    bool markWalked (const juce::File& folder);

private:
    std::unordered_set<std::string> walked;

    static Result walk (const juce::File& root, const Hooks& hooks, bool intoSubfolders);
};
