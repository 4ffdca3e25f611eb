/*
 * Turns a table's scroll position into thumbnail requests. updateViewport notes the newest range
 * and, if it moved far enough, processes it at once or after a pause; processing makes it current,
 * works out the prefetch range, gives the service the visible ids and requests the pictures,
 * visible rows first. The row lookups must be set, or nothing is requested. The viewport lock is
 * held throughout, listener calls included, and is recursive because the methods call one another
 * under it.
 */
#include "thumbnails/ViewportTracker.h"

#include "thumbnails/ThumbnailService.h"

#include <cstdlib>

namespace
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
} // namespace

ViewportTracker::ViewportTracker (ThumbnailService* serviceToUse)
    : service (serviceToUse)
{
}

ViewportTracker::~ViewportTracker()
{
    stopTimer();
}

void ViewportTracker::setConfig (const Config& newConfig)
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    config = newConfig;
}

ViewportTracker::Config ViewportTracker::getConfig() const
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    return config;
}

//==============================================================================
void ViewportTracker::updateViewport (int first, int last, int total)
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    pendingFirstRow = first;
    pendingLastRow = last;
    pendingTotalRows = total;
    pendingTime = nowSeconds();
    hasPending = true;

    // Scrolling by a row or two is not worth a new round of requests.
    const bool counts = ! viewportKnown || std::abs (first - firstRow) > 2 || std::abs (last - lastRow) > 2 || total != totalRows;
    // Measured against the last processed range, so small steps add up: after 10 to 30, a move to
    // 12 to 32 is ignored and 13 to 33 counts. The pending values are kept even so, and a timer
    // already running picks them up.
    if (! counts)
        return;

    changePending = true;
    // Each change that counts starts the wait anew, so during steady scrolling nothing is
    // requested until debounceMs pass without one. A value below 1 skips the wait.
    if (config.debounceMs < 1)
        processViewportChange();
    else
        startTimer (config.debounceMs);
}

void ViewportTracker::timerCallback()
{
    // A JUCE timer repeats until it is stopped, and one change needs one call.
    stopTimer();
    if (changePending)
        processViewportChange();
}

void ViewportTracker::processViewportChange()
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    if (! changePending || ! hasPending)
        return;

    firstRow = pendingFirstRow;
    lastRow = pendingLastRow;
    totalRows = pendingTotalRows;
    processedTime = nowSeconds();
    viewportKnown = true;

    const bool prefetching = config.prefetchEnabled && config.prefetchRows > 0;
    // Clamped to the table: rows 10 to 30 of 35 with 10 prefetch rows give 0 to 34. Without
    // prefetching the range equals the visible one.
    prefetchFirstRow = prefetching ? std::max (0, firstRow - config.prefetchRows) : firstRow;
    prefetchLastRow = prefetching ? std::min (lastRow + config.prefetchRows, totalRows - 1) : lastRow;

    if (service != nullptr && getFileIdForRow)
    {
        const int firstId = getFileIdForRow (firstRow);
        const int lastId = getFileIdForRow (lastRow);
        // If either row has no id, the service keeps the range it had.
        if (firstId >= 0 && lastId >= 0)
            service->setVisibleRange (firstId, lastId);
    }

    {
        // The statistics have a lock of their own, so getStatistics does not wait for a viewport
        // being processed.
        const std::lock_guard<std::recursive_mutex> stats (statsLock);
        ++statistics.processedChanges;
    }
    // Cleared before the listeners run, so one that calls isChangePending sees this change as
    // done.
    changePending = false;

    listeners.call ([this] (Listener& l) { l.viewportChanged (firstRow, lastRow, totalRows); });

    if (enabled && service != nullptr && viewportKnown)
    {
        // The prefetch range covers the visible rows again, but an id still waiting in the
        // service's queue keeps the priority it got here.
        requestThumbnailsForRange (firstRow, lastRow, config.visiblePriority);
        if (prefetching)
            requestThumbnailsForRange (prefetchFirstRow, prefetchLastRow, config.prefetchPriority);
    }
}

void ViewportTracker::requestThumbnailsForRange (int from, int to, int priority)
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    if (! enabled || service == nullptr || ! getFileIdForRow || ! getFilePathForRow || to < from)
        return;

    int count = 0;
    for (int row = from; row <= to; ++row)
    {
        if (row < 0 || row >= totalRows)
            continue;
        // Counts rows inside the table, whether or not they have a file or the service accepts the
        // request; the statistics and listeners get this number.
        ++count;

        const bool wanted = (row >= firstRow && row <= lastRow) || (row >= prefetchFirstRow && row <= prefetchLastRow);
        if (! wanted)
            continue;
        const int fileId = getFileIdForRow (row);
        const auto path = getFilePathForRow (row);
        if (fileId >= 0 && path.isNotEmpty())
            service->requestThumbnail (fileId, path, priority);
    }

    if (count <= 0)
        return;

    {
        const std::lock_guard<std::recursive_mutex> stats (statsLock);
        statistics.requestedTotal += count;
        // Chosen by priority, not by row: with a visiblePriority of 100 and a prefetchPriority of
        // 50, 70 counts as prefetch and 20 as other.
        if (priority >= config.visiblePriority)
            statistics.requestedVisible += count;
        else if (priority >= config.prefetchPriority)
            statistics.requestedPrefetch += count;
        else
            statistics.requestedOther += count;
    }
    listeners.call ([&] (Listener& l) { l.thumbnailsRequestedForViewport (from, to, count); });
}

//==============================================================================
bool ViewportTracker::hasViewport() const
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    return viewportKnown;
}

ViewportTracker::Range ViewportTracker::getVisibleRange() const
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    return {firstRow, lastRow};
}

ViewportTracker::Range ViewportTracker::getPrefetchRange() const
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    return {prefetchFirstRow, prefetchLastRow};
}

int ViewportTracker::getTotalRows() const
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    return totalRows;
}

bool ViewportTracker::isChangePending() const
{
    const std::lock_guard<std::recursive_mutex> guard (viewportLock);
    return changePending;
}

ViewportTracker::Statistics ViewportTracker::getStatistics() const
{
    const std::lock_guard<std::recursive_mutex> stats (statsLock);
    return statistics;
}

void ViewportTracker::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ViewportTracker::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
