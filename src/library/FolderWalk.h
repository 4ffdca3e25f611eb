#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <unordered_set>
#include <vector>

/** Folder listing for the scanners: tells a folder that cannot be listed apart from
    an empty one, and remembers the real folders already walked so that symbolic
    links leading back up the tree are followed once only.
*/
class FolderWalk
{
public:
    struct Child
    {
        juce::File file;
        bool isDirectory = false; // symbolic links resolved
        bool unreachable = false; // a link whose target cannot be reached now (I/O error, dropped share)
    };

    /** Lists the direct children of a folder, hidden ones included, in the order the
        system returns them. False when the folder could not be opened or read to its
        end (permissions, I/O error, a dropped share); the list then holds what was read.
    */
    static bool listChildren (const juce::File& folder, std::vector<Child>& children);

    /** True when the path is known to hold no folder (nothing there, or something
        else); false for a folder and for one that cannot be reached (I/O error,
        permissions, a dropped share).
    */
    static bool isKnownMissingFolder (const juce::File& folder);

    /** True when the path is known to hold no file (nothing there, or a folder);
        false for a file and for one that cannot be reached right now.
    */
    static bool isKnownMissingFile (const juce::File& file);

    /** True when the folder could be listed and holds nothing at all. On Linux an
        unmounted volume leaves its mount point behind as such a folder, so the rows
        under one are kept rather than taken for deleted files.
    */
    static bool isEmptyFolder (const juce::File& folder);

    /** True when the file name has an extension that analysis accepts (.mid, .midi,
        .smf, in any letter case).
    */
    static bool isMidiFileName (const juce::String& fileName);

    /** Marks the real folder behind this path as walked; false when it already was. */
    bool markWalked (const juce::File& folder);

private:
    std::unordered_set<std::string> walked;
};
