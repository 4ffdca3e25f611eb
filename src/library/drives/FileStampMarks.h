#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <optional>
#include <unordered_map>

struct stat;

/** Files kept by path with the size and modification time they had when something
    failed on them (an analysis, a scan's read), so that the caller leaves such a file
    alone until it differs on disk instead of failing on it again and again. Kept in
    memory only. Safe from any thread.
*/
class FileStampMarks
{
public:
    /** A file's size and modification time, to the nanosecond; -1 for a file that
        could not be asked. */
    struct Stamp
    {
        juce::int64 size = -1;
        juce::int64 modifiedNs = -1;

        bool operator== (const Stamp& other) const noexcept { return size == other.size && modifiedNs == other.modifiedNs; }
    };

    static Stamp stampOf (const struct stat& info);
    /** The stamp the disk shows now; nullopt when the file cannot be asked. */
    static std::optional<Stamp> stampOf (const juce::String& path);

    /** Marks the file as the disk shows it now (a missing file as missing). */
    void mark (const juce::String& path);
    /** Marks the file with the stamp it had when it was read. */
    void mark (const juce::String& path, Stamp asRead);

    /** Marked, and the disk shows the stamp it was marked with. */
    bool isUnchanged (const juce::String& path) const;

    int size() const;
    void clear();

private:
    mutable std::mutex lock;
    std::unordered_map<juce::String, Stamp> marks;
};
