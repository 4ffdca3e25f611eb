/*
 * Renders thumbnails for queued file ids on one background thread. Ids enter a set under
 * queueLock; run moves them in small batches to inProgress, and renderOne looks each up in the
 * database, loads the MIDI file, pads it and has a generator write the PNG. Files that could not
 * be drawn are remembered with their stamp, so a request for an unchanged one is refused. Results
 * of drawing reach the listeners through the message thread, guarded by a shared flag that the
 * destructor sets.
 */
#include "thumbnails/OnDemandThumbnailManager.h"

#include "library/drives/AwayPlaces.h"
#include "library/store/SqliteDatabase.h"
#include "midi/MidiFileUtils.h"
#include "platform/FileNameBytes.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "thumbnails/ThumbnailManager.h"

#include <juce_events/juce_events.h>

#include <vector>

OnDemandThumbnailManager::OnDemandThumbnailManager()
    : OnDemandThumbnailManager (ThumbnailManager::getDefaultVersionFolder())
{
}

OnDemandThumbnailManager::OnDemandThumbnailManager (const juce::File& folder)
    : juce::Thread ("OnDemandThumbnailManager"), versionFolder (folder)
{
    if (! versionFolder.isDirectory())
        versionFolder.createDirectory();
}

OnDemandThumbnailManager::~OnDemandThumbnailManager()
{
    destroyed->store (true);
    stopRequested = true;
    // A timeout of -1 waits as long as the current render takes. The thread uses this object's
    // members, so it has to end before they are destroyed.
    if (isThreadRunning())
        stopThread (-1);
    listeners.clear();
}

//==============================================================================
void OnDemandThumbnailManager::setBatch (int size, int pauseMs)
{
    // A size below 1 would leave each batch empty and the queue would not drain; a negative pause
    // would make wait() block until notified.
    batchSize = std::max (size, 1);
    batchPauseMs = std::max (pauseMs, 0);
}

void OnDemandThumbnailManager::start()
{
    if (isThreadRunning())
        return;
    // Both flags are reset, so a start after a pause runs at once; a thread already running
    // returns above and stays paused.
    stopRequested = false;
    paused = false;
    startThread (juce::Thread::Priority::low);
}

void OnDemandThumbnailManager::generateThumbnailForId (int fileId, const juce::String& path)
{
    {
        const std::lock_guard<std::recursive_mutex> guard (queueLock);
        // The in-memory check comes first, before those that may touch the disk. Asking again for
        // a queued id is harmless, since the queue is a set.
        if (inProgress.count (fileId) > 0 || failedUnchanged (fileId, path) || ThumbnailManager::isUpToDate (getThumbnailFile (fileId), path))
            return;
        queue.insert (fileId);
    }
    notify();
}

juce::File OnDemandThumbnailManager::getThumbnailFile (int fileId) const
{
    return ThumbnailManager::thumbnailFileIn (versionFolder, fileId);
}

juce::String OnDemandThumbnailManager::getThumbnailPath (int fileId) const
{
    return getThumbnailFile (fileId).getFullPathName();
}

void OnDemandThumbnailManager::setVisibleRange (int first, int last)
{
    firstVisibleRow = first;
    lastVisibleRow = last;
    notify();
}

void OnDemandThumbnailManager::setTotalRows (int count)
{
    totalRows = count;
}

void OnDemandThumbnailManager::pause()
{
    paused = true;
}

void OnDemandThumbnailManager::resume()
{
    paused = false;
    notify();
}

int OnDemandThumbnailManager::getNumQueued() const
{
    const std::lock_guard<std::recursive_mutex> guard (queueLock);
    return (int) queue.size();
}

int OnDemandThumbnailManager::getNumInProgress() const
{
    const std::lock_guard<std::recursive_mutex> guard (queueLock);
    return (int) inProgress.size();
}

void OnDemandThumbnailManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void OnDemandThumbnailManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void OnDemandThumbnailManager::run()
{
    const auto shouldStop = [this] { return threadShouldExit() || stopRequested.load(); };

    while (! shouldStop())
    {
        if (paused)
        {
            wait (500);
            continue;
        }

        std::vector<int> batch;
        {
            const std::lock_guard<std::recursive_mutex> guard (queueLock);
            // Moving an id between the sets under one lock leaves no moment when it is in neither.
            // With a batch size of 3, seven ids go as 3, 3 and 1, in no particular order.
            for (auto it = queue.begin(); it != queue.end() && (int) batch.size() < batchSize;)
            {
                batch.push_back (*it);
                inProgress.insert (*it);
                it = queue.erase (it);
            }
        }

        if (batch.empty())
        {
            wait (500);
            continue;
        }

        for (const int fileId : batch)
        {
            // Ids not reached before a stop leave the in-progress set too.
            if (! shouldStop())
            {
                // An exception leaving this loop would skip the erase below, and
                // generateThumbnailForId would refuse the id from then on.
                try
                {
                    renderOne (fileId);
                }
                catch (...)
                {
                    // A file that throws while read or drawn is dropped without a report.
                }
            }
            // Locked only after the render, so callers can queue ids while a file is being drawn.
            const std::lock_guard<std::recursive_mutex> guard (queueLock);
            inProgress.erase (fileId);
        }

        wait (batchPauseMs);
    }
}

void OnDemandThumbnailManager::renderOne (int fileId)
{
    // Loaded once, so both lookups below use the same database even if setDatabase is called
    // meanwhile.
    auto* db = database.load();
    if (db == nullptr)
        return;
    const auto record = db->getFileById (fileId);
    if (record == nullptr || record->filePath.isEmpty())
        return;

    const auto png = getThumbnailFile (fileId);
    // Checked again because the PNG may have been written while the id was waiting.
    if (ThumbnailManager::isUpToDate (png, record->filePath))
        return;

    png.getParentDirectory().createDirectory();
    ThumbnailGenerator generator;

    const juce::File midiFile (record->filePath);
    juce::MidiFile midi;
    if (! AwayPlaces::isRowsFile (record->filePath))
        return;
    if (! loadMidiFileRobust (midiFile, midi))
        return rememberFailure (fileId, midiFile);

    // Padding needs a positive duration from the record found by path; a tempo below 1 counts as
    // 120.
    if (const auto byPath = db->getFileByPath (record->filePath); byPath != nullptr && byPath->duration > 0.0)
        midi = padMidiToBarBoundary (midi, byPath->duration, byPath->tempo < 1 ? 120 : byPath->tempo);

    generator.setImageSize (ThumbnailManager::storedWidth, ThumbnailManager::storedHeight);
    const bool success = generator.generateFromMidiData (midi, fileId, record->filePath, versionFolder);
    if (! success)
        rememberFailure (fileId, midiFile);
    postCompletion (fileId, success);
}

void OnDemandThumbnailManager::rememberFailure (int fileId, const juce::File& midiFile)
{
    const std::lock_guard<std::recursive_mutex> guard (queueLock);
    const auto path = midiFile.getFullPathName();
    // A file without a stamp is stored with the default one. It compares equal in failedUnchanged
    // until the file gets a real stamp.
    failed[fileId] = {path, FileStampMarks::stampOf (path).value_or (FileStampMarks::Stamp{})};
}

// Call with queueLock held. An empty path asks about the remembered file, whatever its name.
bool OnDemandThumbnailManager::failedUnchanged (int fileId, const juce::String& path) const
{
    // An id that names another file now (a library made anew) is drawn like any other.
    const auto it = failed.find (fileId);
    if (it == failed.end() || (path.isNotEmpty() && path != it->second.path))
        return false;
    return FileStampMarks::stampOf (it->second.path).value_or (FileStampMarks::Stamp{}) == it->second.stamp;
}

void OnDemandThumbnailManager::postCompletion (int fileId, bool success)
{
    juce::MessageManager::callAsync ([this, gone = destroyed, fileId, success] {
        // The lambda holds its own reference to the flag, so it can be read after the manager is
        // gone; members are touched only past this check.
        if (gone->load())
            return;
        listeners.call ([&] (Listener& l) { l.thumbnailCompleted (fileId, success); });
    });
}
