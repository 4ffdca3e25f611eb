#pragma once

#include "thumbnails/ThumbnailListeners.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>

class ThumbnailService;

/** Follows the visible rows of the results table: debounces changes of the range, widens
    it by a prefetch margin and, when an owner maps rows to files, asks the generation
    service for the visible rows first and the prefetch rows after them. Message thread.
*/
class ViewportTracker : private juce::Timer
{
public:
    struct Config
    {
        int prefetchRows = 10;
        int debounceMs = 150;
        int visiblePriority = 100;
        int prefetchPriority = 75;
        int lowPriority = 25;
        bool prefetchEnabled = true;
    };

    struct Statistics
    {
        int processedChanges = 0;
        int requestedTotal = 0;
        int requestedVisible = 0;
        int requestedPrefetch = 0;
        int requestedOther = 0;
    };

    struct Range
    {
        int first = 0;
        int last = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void viewportChanged (int firstRow, int lastRow, int totalRows) {}
        virtual void thumbnailsRequestedForViewport (int firstRow, int lastRow, int count) {}
        virtual void lazyLoadingStateChanged (bool) {}
    };

    explicit ViewportTracker (ThumbnailService* service = nullptr);
    ~ViewportTracker() override;

    //==============================================================================
    void setConfig (const Config& newConfig);
    Config getConfig() const;
    void setEnabled (bool shouldBeEnabled) { enabled = shouldBeEnabled; }

    /** Row to library id (negative: none) and row to path; unset by default. */
    std::function<int (int)> getFileIdForRow;
    std::function<juce::String (int)> getFilePathForRow;

    //==============================================================================
    /** Records the table's visible rows; a change of more than 2 rows at either end, or of
        the total, is processed debounceMs after the last such change. */
    void updateViewport (int firstRow, int lastRow, int totalRows);
    void processViewportChange();
    void requestThumbnailsForRange (int firstRow, int lastRow, int priority);

    bool hasViewport() const;
    Range getVisibleRange() const;
    Range getPrefetchRange() const;
    int getTotalRows() const;
    bool isChangePending() const;
    bool isDebouncing() const { return isTimerRunning(); }
    Statistics getStatistics() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    void timerCallback() override;

    ThumbnailService* service = nullptr;
    Config config;

    int firstRow = 0;
    int lastRow = 0;
    int totalRows = 0;
    int prefetchFirstRow = 0;
    int prefetchLastRow = 0;
    double processedTime = 0.0;
    bool viewportKnown = false;

    int pendingFirstRow = 0;
    int pendingLastRow = 0;
    int pendingTotalRows = 0;
    double pendingTime = 0.0;
    bool hasPending = false;

    bool enabled = true;
    mutable std::recursive_mutex statsLock;
    Statistics statistics;
    ThumbnailListeners<Listener> listeners;
    bool changePending = false;
    mutable std::recursive_mutex viewportLock;
};
