/*
 * Draws library thumbnails to disk on background threads. A request whose picture is up to date
 * ends at once; others enter a queue sorted by falling priority, from which each worker takes the
 * head, checks and loads the file, has the generator write it and tells the listeners. The
 * service's own thread only reports progress. One lock guards the queue and another the counters,
 * and neither is held while a picture is drawn. Requests are accepted between a successful
 * initialize and shutdown.
 */
#include "thumbnails/ThumbnailService.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"

#include <algorithm>

namespace
{
// Seconds of a running counter, not the time of day: only the difference between two values means
// anything.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
} // namespace

// A negative count becomes 0. With no workers, requests are accepted but stay in the queue.
ThumbnailService::ThumbnailService (int numWorkers)
    : juce::Thread ("ThumbnailService"),
      manager (std::make_unique<ThumbnailManager>()),
      generator (std::make_unique<ThumbnailGenerator>()),
      workerCount (std::max (numWorkers, 0))
{
}

// The workers must have ended before the generator and manager go, as processRequest uses both.
// The queue is emptied here as well because shutdown returns early without a successful
// initialize, while addRequestToQueue fills the queue regardless.
ThumbnailService::~ThumbnailService()
{
    shutdown();
    listeners.clear();
    {
        const std::lock_guard<std::recursive_mutex> guard (queueLock);
        queue.clear();
    }
    workers.clear();
    generator.reset();
    manager.reset();
}

// A second call changes nothing and returns true. When the manager fails, no thread has been
// started and the call can be repeated.
bool ThumbnailService::initialize()
{
    if (initialised)
        return true;
    if (! manager->initialize())
        return false;

    generator->setImageSize (ThumbnailManager::storedWidth, ThumbnailManager::storedHeight);
    // Reset before any thread starts: one that still saw true from an earlier shutdown would leave
    // its loop at once.
    shouldStop = false;
    startThread (juce::Thread::Priority::normal);

    workers.clear();
    for (int i = 0; i < workerCount; ++i)
    {
        workers.push_back (std::make_unique<GenerationWorker> (*this, i));
        workers.back()->startThread (juce::Thread::Priority::normal);
    }

    initialised = true;
    return true;
}

void ThumbnailService::shutdown()
{
    if (! initialised)
        return;

    shouldStop = true;
    // All workers are told to stop before the first is waited for, so their last pictures finish
    // side by side and not one after the other.
    for (auto& worker : workers)
        worker->signalThreadShouldExit();

    // A worker finishes the picture it draws; killing it there could leave a half-written file.
    for (auto& worker : workers)
        worker->stopThread (-1);

    workers.clear();
    // The service thread may be in its one-second wait on this event, which stopThread does not
    // signal; without this the shutdown could take that long.
    wakeEvent.signal();
    stopThread (-1);

    {
        // Requests still waiting are dropped without a word to the listeners, and the counters
        // keep their values.
        const std::lock_guard<std::recursive_mutex> guard (queueLock);
        queue.clear();
    }
    initialised = false;
}

//==============================================================================
bool ThumbnailService::requestThumbnail (int fileId, const juce::String& filePath, int priority)
{
    // True means the picture is up to date or the request is in the queue; false means it was
    // turned away.
    if (! initialised)
    {
        LogManager::info ("ThumbnailService: Service not initialized - cannot request thumbnail for fileId " + juce::String (fileId));
        return false;
    }

    {
        const std::lock_guard<std::recursive_mutex> guard (queueLock);
        // With 5000 waiting the answer is false even for a file whose picture is up to date or an
        // id already queued, since both are looked at later.
        if ((int) queue.size() >= maxQueuedRequests)
            return false;
    }

    if (ThumbnailManager::isUpToDate (manager->getThumbnailFile (fileId), filePath))
        return true;

    // Inside the visible range a request for 100 enters at 150. The range is one of file ids, both
    // ends included, and stays off while either end is negative.
    GenerationRequest request{fileId, filePath, priority, nowSeconds(), 0};
    if (visibleRangeStart >= 0 && visibleRangeEnd >= 0 && visibleRangeStart <= fileId && fileId <= visibleRangeEnd)
        request.priority += 50;

    addRequestToQueue (request);
    const std::lock_guard<std::recursive_mutex> stats (statsLock);
    // A request merged into a waiting one counts too, so this number can exceed those processed
    // and queued together.
    ++requestedCount;
    return true;
}

void ThumbnailService::addRequestToQueue (const GenerationRequest& request)
{
    {
        const std::lock_guard<std::recursive_mutex> guard (queueLock);
        // One request per id; the file asked for last is the one the id names now.
        if (const auto queued = std::find_if (queue.begin(), queue.end(), [&] (auto& r) { return r.fileId == request.fileId; });
            queued != queue.end())
        {
            // Only the path changes: the waiting request keeps its priority and its place,
            // whatever the new one asks for.
            queued->filePath = request.filePath;
            return;
        }

        // The place is before the first lower priority and so behind equals: with 150, 100 and 50
        // waiting, a new 100 goes between 100 and 50. Workers take the front, so they depend on
        // this order.
        const auto position = std::find_if (queue.begin(), queue.end(),
                                            [&] (auto& r) { return r.priority < request.priority; });
        queue.insert (position, request);
    }
    // Wakes the service thread for a progress report; the workers do not wait on this event but
    // look at the queue themselves.
    wakeEvent.signal();
}

// A negative id at either end turns the raising off and leaves the priorities already in the queue
// as they are.
void ThumbnailService::setVisibleRange (int firstFileId, int lastFileId)
{
    {
        const std::lock_guard<std::recursive_mutex> guard (queueLock);
        visibleRangeStart = firstFileId;
        visibleRangeEnd = lastFileId;
    }
    updateRequestPriorities();
}

void ThumbnailService::updateRequestPriorities()
{
    const std::lock_guard<std::recursive_mutex> guard (queueLock);
    if (visibleRangeStart < 0 || visibleRangeEnd < 0 || queue.empty())
        return;

    bool changed = false;
    for (auto& request : queue)
    {
        const bool visible = visibleRangeStart <= request.fileId && request.fileId <= visibleRangeEnd;
        // The line at 100 decides, not who raised the request: 50 becomes 100 in view, stays there
        // at further calls and returns to 50 out of view. One that entered at 150 falls to 100 and
        // then to 50, one step a call.
        if (visible && request.priority < 100)
        {
            request.priority += 50;
            changed = true;
        }
        else if (! visible && request.priority >= 100)
        {
            request.priority -= 50;
            changed = true;
        }
    }

    // The sort is stable, so requests of equal priority keep their order.
    if (changed)
        std::stable_sort (queue.begin(), queue.end(), [] (auto& a, auto& b) { return a.priority > b.priority; });
}

//==============================================================================
void ThumbnailService::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ThumbnailService::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

std::vector<std::pair<int, int>> ThumbnailService::getQueueSnapshot() const
{
    const std::lock_guard<std::recursive_mutex> guard (queueLock);
    std::vector<std::pair<int, int>> snapshot;
    for (const auto& r : queue)
        snapshot.emplace_back (r.fileId, r.priority);
    return snapshot;
}

int ThumbnailService::getRequestedCount() const
{
    const std::lock_guard<std::recursive_mutex> stats (statsLock);
    return requestedCount;
}

int ThumbnailService::getCompletedCount() const
{
    const std::lock_guard<std::recursive_mutex> stats (statsLock);
    return completedCount;
}

int ThumbnailService::getFailedCount() const
{
    const std::lock_guard<std::recursive_mutex> stats (statsLock);
    return failedCount;
}

//==============================================================================
void ThumbnailService::run()
{
    while (! threadShouldExit() && ! shouldStop)
    {
        // Returns at a new request or after a second, so progress is also reported while the
        // workers merely empty the queue.
        wakeEvent.wait (1000);
        if (threadShouldExit() || shouldStop)
            break;

        int processed = 0, requested = 0, queued = 0;
        {
            // The one place that holds both locks. Code that nests them must also take statsLock
            // first, or two threads could wait for each other.
            const std::lock_guard<std::recursive_mutex> stats (statsLock);
            processed = completedCount + failedCount;
            requested = requestedCount;
            const std::lock_guard<std::recursive_mutex> guard (queueLock);
            queued = (int) queue.size();
        }
        listeners.call ([&] (Listener& l) { l.thumbnailGenerationProgress (processed, requested, queued); });
    }
}

// Reading and erasing under one lock gives a request to a single worker. From then on its id is no
// longer queued, so a new request for it is queued afresh, even while the first is being drawn.
bool ThumbnailService::takeNextRequest (GenerationRequest& request)
{
    const std::lock_guard<std::recursive_mutex> guard (queueLock);
    if (queue.empty())
        return false;
    request = queue.front();
    queue.erase (queue.begin());
    return true;
}

juce::String ThumbnailService::checkFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return "File does not exist";

    // Tested before the read, so an oversized file is not loaded into memory. The limits
    // themselves pass: 10485760 bytes and 14 bytes are both accepted.
    const auto size = file.getSize();
    if (size > maxFileBytes)
        return "File > 10MB";
    if (size < 14)
        return "File < 14 bytes";

    // Read as every reader of a user's MIDI file reads it: a pipe is not waited on, and
    // the header is that of the MIDI file inside a RIFF wrapper.
    juce::MemoryBlock bytes;
    if (const auto read = readMidiFileBytes (file, bytes); read.failed())
        return read.getErrorMessage();
    // The bytes handed back can be fewer than the size on disk, and the header accesses below rely
    // on there being 14.
    if (bytes.getSize() < 14)
        return "Cannot read full header";
    const auto* header = static_cast<const juce::uint8*> (bytes.getData());
    if (std::memcmp (header, "MThd", 4) != 0)
        return "Invalid MIDI header";

    // The track count is stored high byte first: 0 and 24 give 24, which passes, while 1 and 0
    // give 256.
    const int tracks = (header[10] << 8) | header[11];
    if (tracks > 24)
        return "Too many tracks (" + juce::String (tracks) + ") - JUCE parser limitation";
    return {};
}

// Runs on a worker's thread, and so do the listener calls, possibly from several workers at once.
// A file that is skipped or cannot be loaded counts as failed; completion is reported either way,
// and a failure is followed by an error call.
void ThumbnailService::processRequest (const GenerationRequest& request)
{
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    listeners.call ([&] (Listener& l) { l.thumbnailGenerationStarted (request.fileId); });

    const juce::File file (request.filePath);
    bool success = false;
    const auto reason = juce::File::isAbsolutePath (request.filePath) ? checkFile (file) : "File does not exist";
    if (reason.isNotEmpty())
    {
        LogManager::info ("ThumbnailGenerator: SKIP " + file.getFileName() + " - " + reason);
    }
    else
    {
        juce::MidiFile midi;
        if (loadMidiFileRobust (file, midi))
        {
            success = generator->generateFromMidiData (midi, request.fileId, request.filePath, manager->getVersionFolder());
            if (! success)
                LogManager::info ("ThumbnailGenerator: FAIL " + file.getFileName() + " (" + juce::String (juce::Time::getMillisecondCounterHiRes() - t0, 1) + "ms)");
        }
    }

    const double seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    {
        // Counted before the listeners hear of it, so one that asks for the counts finds this
        // request included.
        const std::lock_guard<std::recursive_mutex> stats (statsLock);
        ++(success ? completedCount : failedCount);
    }

    listeners.call ([&] (Listener& l) { l.thumbnailGenerationCompleted (request.fileId, success, seconds); });
    if (! success)
        listeners.call ([&] (Listener& l) { l.thumbnailGenerationError (request.fileId, "Generation failed after " + juce::String (request.retryCount + 1) + " attempts"); });
}

//==============================================================================
ThumbnailService::GenerationWorker::GenerationWorker (ThumbnailService& owner, int index)
    : juce::Thread ("ThumbnailWorker" + juce::String (index)), service (owner)
{
}

// Waits without limit, because the running thread still uses this object and the service.
ThumbnailService::GenerationWorker::~GenerationWorker()
{
    stopThread (-1);
}

void ThumbnailService::GenerationWorker::run()
{
    // The flags are looked at between requests, so one already taken is always finished.
    while (! threadShouldExit() && ! service.shouldStop)
    {
        GenerationRequest request;
        if (! service.takeNextRequest (request))
        {
            // The queue is looked at every 100 ms, so a new request can wait that long for an idle
            // worker; stopThread cuts the wait short.
            wait (100);
            continue;
        }
        service.processRequest (request);
    }
}
