/*
 * Keeps one stamp per path behind one mutex and compares it with what the disk shows later. Both
 * ways of marking end in the same map write, and the disk is asked without the lock held.
 */
#include "FileStampMarks.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>

FileStampMarks::Stamp FileStampMarks::stampOf (const struct stat& info)
{
    // A time of 2 s and 5 ns becomes 2000000005.
    return {(juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<FileStampMarks::Stamp> FileStampMarks::stampOf (const juce::String& path)
{
    struct stat info
    {
    };
    if (! FileNameBytes::statPath (path, info))
        return std::nullopt;
    return stampOf (info);
}

void FileStampMarks::mark (const juce::String& path)
{
    // A file that cannot be asked is marked with -1 and -1. It then counts as unchanged for as
    // long as it cannot be asked.
    mark (path, stampOf (path).value_or (Stamp{}));
}

void FileStampMarks::mark (const juce::String& path, Stamp asRead)
{
    const std::lock_guard<std::mutex> guard (lock);
    marks[path] = asRead;
}

bool FileStampMarks::isUnchanged (const juce::String& path) const
{
    Stamp kept;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto it = marks.find (path);
        if (it == marks.end())
            return false;
        // Copied, because another thread may replace or clear the entry once the lock is gone.
        kept = it->second;
    }

    // The disk is asked outside the lock.
    return stampOf (path).value_or (Stamp{}) == kept;
}

int FileStampMarks::size() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) marks.size();
}

void FileStampMarks::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    marks.clear();
}
