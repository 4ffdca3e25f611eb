#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <unordered_map>

/** The size and modification time of each file the scanner read and rejected in this
    run of the application, by path: the change analysis leaves such a file alone until
    it differs on disk, rather than finding it new (or changed) and reading it again at
    every scan. Only rejections that the same bytes would meet again are kept; a file
    that could not be opened, or whose read ran out of time, is tried again.

    Kept in memory for as long as the corrupted-file list is, and cleared with it.
    Safe from any thread.
*/
class RejectedFileStamps
{
public:
    /** A file's size and time as the scan found it on disk. */
    struct Stamp
    {
        juce::int64 size = 0;
        juce::int64 lastModified = 0; // ms since 1970, whole seconds
    };

    /** Replaces what is kept for the path. */
    void remember (const juce::String& path, Stamp stamp);

    /** True when the path was rejected with the size and time the disk shows now. */
    bool isUnchanged (const juce::String& path) const;

    void clear();

private:
    mutable std::mutex lock;
    std::unordered_map<juce::String, Stamp> stamps;
};
