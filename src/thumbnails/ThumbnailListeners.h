#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

/** The listener list of the thumbnail classes: called from worker threads, so callers
    walk a snapshot and a listener may remove itself while it is being told.
*/
template <typename Listener>
class ThumbnailListeners
{
public:
    void add (Listener* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    void remove (Listener* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        listeners.clear();
    }

    template <typename Call>
    void call (Call&& callback) const
    {
        for (auto* listener : snapshot())
            callback (*listener);
    }

private:
    std::vector<Listener*> snapshot() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return listeners;
    }

    mutable std::mutex lock;
    std::vector<Listener*> listeners;
};
