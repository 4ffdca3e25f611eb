#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** One small record kept in a file whose space is taken when it is opened, so that it
    can still be written when the disk is full or a file may not grow: the record is
    overwritten in place, in blocks the file already owns, and made durable.

    This is an internal record, never a user's file, so the in-place write is right here
    (a user's files go through AtomicFileWriter). A write cut short leaves a record whose
    checksum fails, and reads as none. Message thread; no two processes write one file.
*/
class ReservedRecordFile
{
public:
    /** The whole file: a header (magic, length, checksum) and up to maxPayload bytes. */
    static constexpr size_t fileSize = 8192;
    static constexpr size_t headerSize = 20;
    static constexpr size_t maxPayload = fileSize - headerSize;

    explicit ReservedRecordFile (juce::File file);
    ~ReservedRecordFile();

    ReservedRecordFile (const ReservedRecordFile&) = delete;
    ReservedRecordFile& operator= (const ReservedRecordFile&) = delete;

    /** Opens the file (making it when missing) and takes its whole size on the disk,
        leaving a record already there as it is; kept open so that a later write needs
        neither a new file nor space. Fails when the file cannot be made or grown. */
    juce::Result reserve();

    /** Overwrites the record in place and waits until it is on the disk. Reserves first
        when that has not been done. */
    juce::Result write (const juce::MemoryBlock& payload);

    /** The record, or nothing when there is none or it does not check (torn, foreign). */
    std::optional<juce::MemoryBlock> read() const;

    /** Leaves no record (zeros in place); the space stays taken. */
    juce::Result clear();

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::Result writeWhole (const void* bytes);

    juce::File file;
    int descriptor = -1;
};
