#pragma once

#include "BackgroundJobs.h"
#include "SimilarFilesFinder.h"

#include <atomic>
#include <functional>
#include <memory>

/** Find Similar off the message thread. A search reads the whole fingerprint table (and may
    read a MIDI file), seconds on a large library: it runs on a worker of its own while the
    window goes on drawing. Only the newest request counts: a request that comes while
    another is queued or running replaces it, and the older result is dropped.
*/
class SimilarFilesSearch
{
public:
    using Search = std::function<SimilarFilesFinder::Result (int fileId, SimilarityMode mode)>;
    using Delivery = std::function<void (SimilarFilesFinder::Result result)>;

    /** The search runs on the worker; it must be safe there. */
    explicit SimilarFilesSearch (Search search);
    /** Waits for a running search; its result is dropped. */
    ~SimilarFilesSearch();

    /** Message thread. Returns at once; the result reaches the delivery on the message
        thread, unless a newer request or the shutdown comes first. */
    void request (int fileId, SimilarityMode mode, Delivery delivery);

    /** True from a request until its result is delivered or dropped for a newer one. */
    bool isSearching() const noexcept { return searching; }

    /** Drops the result still to come (the user went on to another list); a running
        search ends on its own. */
    void cancel();

    /** Drops every result still to come and waits for the running search. */
    void shutdown();

private:
    Search search;
    std::shared_ptr<std::atomic<int>> newest = std::make_shared<std::atomic<int>> (0);
    bool searching = false;
    BackgroundJobs jobs{1}; // last: its thread ends before the members above go

    JUCE_DECLARE_NON_COPYABLE (SimilarFilesSearch)
};
