#pragma once

#include "library/drives/FileStampMarks.h"
#include "thumbnails/ThumbnailListeners.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

class SqliteDatabase;

/** Makes the stored PNGs of single library files that the results table found without
    one: a low-priority thread takes queued ids a few at a time, renders each with a
    renderer of its own and tells its listeners on the message thread.
*/
class OnDemandThumbnailManager : public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Message thread. */
        virtual void thumbnailCompleted (int fileId, bool success) = 0;
    };

    /** Writes into the store's version folder; tests pass a folder of their own. */
    OnDemandThumbnailManager();
    explicit OnDemandThumbnailManager (const juce::File& versionFolder);
    ~OnDemandThumbnailManager() override;

    //==============================================================================
    void setDatabase (SqliteDatabase* newDatabase) { database = newDatabase; }
    void setBatch (int size, int pauseMs);

    /** Starts the thread at low priority unless it runs already. */
    void start();

    /** Queues an id unless it is being rendered, its PNG of the file at path is up to
        date, or that file could not be drawn and has not changed since. The thread
        draws the file the database names for the id. */
    void generateThumbnailForId (int fileId, const juce::String& path = {});

    juce::File getThumbnailFile (int fileId) const;
    juce::String getThumbnailPath (int fileId) const;

    /** Recorded for the table; they do not change which ids are rendered. */
    void setVisibleRange (int first, int last);
    void setTotalRows (int count);

    void pause();
    void resume();
    bool isPaused() const { return paused.load(); }

    int getNumQueued() const;
    int getNumInProgress() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void run() override;

private:
    void renderOne (int fileId);
    void postCompletion (int fileId, bool success);
    void rememberFailure (int fileId, const juce::File& midiFile);
    bool failedUnchanged (int fileId, const juce::String& path) const;

    /** The file as it was when it could not be drawn: the table asks on every paint,
        so only a changed file is read again. */
    struct FailedRead
    {
        juce::String path;
        FileStampMarks::Stamp stamp;
    };

    std::atomic<bool> paused{false};
    std::atomic<bool> stopRequested{false};
    std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>> (false);
    std::atomic<int> firstVisibleRow{0};
    std::atomic<int> lastVisibleRow{0};
    std::atomic<int> totalRows{0};
    mutable std::recursive_mutex queueLock;
    std::unordered_set<int> inProgress;
    std::unordered_set<int> queue;
    std::unordered_map<int, FailedRead> failed;
    juce::File versionFolder;
    std::atomic<int> batchSize{3};
    std::atomic<int> batchPauseMs{50};
    std::atomic<SqliteDatabase*> database{nullptr};
    ThumbnailListeners<Listener> listeners;
};
