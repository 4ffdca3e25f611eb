#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** A file held open for appending, as a log writes it. Every write lands at the end
    whoever else appends, and none waits for the device: the data is handed to the
    system, which writes it out in its own time.
*/
class AppendFile
{
public:
    AppendFile() = default;
    ~AppendFile();

    /** Keeps the open file while it is still the one at the path; otherwise (deleted,
        renamed, replaced) opens the path afresh, creating the file and its missing
        folders. False when it cannot be opened. Never blocks on a pipe without reader.
    */
    bool openOrReopen (const juce::File& file);

    /** Writes all the bytes; false on any failure. */
    bool write (const void* data, size_t numBytes);

    /** The open file's size, or -1 when none is open. */
    juce::int64 getSize() const;

    void close();

private:
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;

    JUCE_DECLARE_NON_COPYABLE (AppendFile)
};
