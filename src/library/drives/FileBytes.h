#pragma once

#include "FileStampMarks.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <string>

/** One file as its timed read found it. */
struct FileBytes
{
    bool found = false;   // its size and time could be asked
    bool regular = false; // a regular file (links followed), not a pipe, device or folder
    juce::int64 size = 0; // 0 when the file is missing
    juce::int64 lastModified = 0;
    FileStampMarks::Stamp stamp; // from the same look at the disk
    bool opened = false;         // false too when the size is out of bounds: nothing was read
    juce::MemoryBlock bytes;

    /** Reads the bytes of a file given by its path on disk; false when it cannot be
        opened. Runs on a reader thread.
    */
    using Reader = std::function<bool (const std::string& nativePath, juce::MemoryBlock& bytes)>;

    /** No MIDI file is smaller; none larger is read. */
    static constexpr juce::int64 minimumSize = 14;
    static const juce::int64 maximumSize;

    /** Finds the file by the bytes of its name and reads all of it when its size is
        within bounds, through the reader when one is given; runs on a reader thread.
    */
    static FileBytes readWhole (const juce::String& path, const Reader& reader = {});

    /** The hash of the file's bytes (ContentHash), read as a scan reads a file: within the
        size bounds and the time limit, on a reader thread. 0 when it could not be read so,
        or when its size is not expectedSize (the file changed since it was analysed). */
    static int64_t hashOf (const juce::String& path, juce::int64 expectedSize, int timeLimitMs);
};
