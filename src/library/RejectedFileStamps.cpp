#include "RejectedFileStamps.h"
#include "platform/FileNameBytes.h"

void RejectedFileStamps::remember (const juce::String& path, Stamp stamp)
{
    const std::lock_guard<std::mutex> guard (lock);
    stamps[path] = stamp;
}

bool RejectedFileStamps::isUnchanged (const juce::String& path) const
{
    Stamp kept;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto it = stamps.find (path);
        if (it == stamps.end())
            return false;
        kept = it->second;
    }

    // The disk is asked outside the lock; a file that is gone now is no match.
    struct stat info;
    if (! FileNameBytes::statPath (path, info))
        return false;

    return (juce::int64) info.st_size == kept.size && (juce::int64) info.st_mtime * 1000 == kept.lastModified;
}

void RejectedFileStamps::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    stamps.clear();
}
