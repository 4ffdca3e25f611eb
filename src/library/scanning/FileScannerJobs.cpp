#include "FileScannerJobs.h"
#include "config/LogManager.h"

namespace
{
constexpr int resultsPerReport = 100;

/** What a failed analysis reports: the file alone, no time and no values, so that
    whatever the analysis filled in before it failed is never taken for the file's. */
MidiFileInfo placeholderOf (const MidiFileInfo& failed)
{
    MidiFileInfo placeholder;
    placeholder.fileName = failed.fileName;
    placeholder.filePath = failed.filePath;
    return placeholder;
}
} // namespace

//==============================================================================
bool FileScannerService::ScanWorkerJob::waitWhilePlaybackRuns (const ScanContext& context)
{
    if (! queue->reportsFailures && service.isPlaybackActive)
    {
        // While playback runs a large scan uses one worker, slowed down.
        while (workerIndex > 0 && service.isPlaybackActive())
        {
            if (shouldExit() || context.cancelled)
                return false;

            juce::Thread::sleep (100);
        }

        if (workerIndex == 0 && service.isPlaybackActive())
            juce::Thread::sleep (200);
    }

    return ! (shouldExit() || context.cancelled);
}

void FileScannerService::ScanWorkerJob::report (std::vector<MidiFileInfo>& results, ScanContext& context)
{
    if (results.empty())
        return;

    // One message for the batch: a message per file kept the workers queueing for
    // the message queue's lock and woke the message thread for each.
    service.notifyProgress (std::move (results), context.processedFiles, context.totalFiles, scanId);
    results = {};
}

juce::ThreadPoolJob::JobStatus FileScannerService::ScanWorkerJob::runJob()
{
    auto* context = service.findContext (scanId);

    if (context == nullptr)
        return jobHasFinished;

    std::vector<MidiFileInfo> results;

    // One read of the folder's user fields for the whole scan; the other workers
    // wait for it here instead of each file waiting for the library.
    std::call_once (queue->userFieldsRead, [this] {
        queue->userFields = service.readStoredUserFields (queue->folderPath, queue->files.size());
        service.readDrumFolders();
    });

    // While more files wait than there are workers, the bytes of a worker's next file
    // are read while it analyses the current one, so it seldom waits for its reader
    // thread; the last files go one to a worker so that all end together.
    auto index = queue->take();
    PendingBytes ahead;
    auto takeAhead = [this] { return queue->remaining() > queue->workers ? queue->take() : -1; };

    for (; index >= 0 && ! service.shouldStop (context, this);)
    {
        if (! waitWhilePlaybackRuns (*context))
            break;

        const auto& file = queue->files.getReference (index);
        auto current = std::move (ahead);
        ahead = {};
        const auto next = takeAhead();

        if (next >= 0)
            ahead = service.startReadingBytes (queue->files.getReference (next).getFullPathName());

        MidiFileInfo info;
        const auto ok = service.analyzeFile (file, info, &current, queue->userFields.get());

        if (! ok && service.shouldStop (context, this))
            break; // an analysis cut short by the stop is not counted

        ++service.processedFiles;
        ++context->processedFiles;

        if (ok)
        {
            context->setLastFilePath (file.getFullPathName());
        }
        else
        {
            ++service.failedFiles;
            ++context->failedFiles;
        }

        if (queue->reportsFailures)
        {
            service.notifyProgress (ok ? std::move (info) : placeholderOf (info), context->processedFiles,
                                    context->totalFiles, scanId);
        }
        else if (ok)
        {
            results.push_back (std::move (info));

            if ((int) results.size() >= resultsPerReport)
                report (results, *context);
        }

        index = next >= 0 ? next : queue->take();
    }

    report (results, *context);
    service.workerFinished (scanId, *context);
    return jobHasFinished;
}
