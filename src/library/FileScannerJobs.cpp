/*
 * Runs one worker of a scan: it takes files from a queue, has the service analyze them and reports
 * the outcome. Counts go up both in the service and in the scan's context. Successes are collected
 * and passed on in groups, unless the queue reports failures, when each file is reported at once.
 */
#include "FileScannerJobs.h"
#include "config/LogManager.h"

namespace
{
constexpr int resultsPerReport = 100;
} // namespace

//==============================================================================
bool FileScannerService::ScanWorkerJob::waitWhilePlaybackRuns (const ScanContext& context)
{
    if (! queue->reportsFailures && service.isPlaybackActive)
    {
        // While playback runs a large scan uses one worker, slowed down.
        while (workerIndex > 0 && service.isPlaybackActive())
        {
            // Checked every 100 ms, so a cancelled scan does not sit here until playback ends.
            if (shouldExit() || context.cancelled)
                return false;

            juce::Thread::sleep (100);
        }

        // Worker 0 keeps going during playback, with a 200 ms pause before each file.
        if (workerIndex == 0 && service.isPlaybackActive())
            juce::Thread::sleep (200);
    }

    return ! (shouldExit() || context.cancelled);
}

void FileScannerService::ScanWorkerJob::report (std::vector<MidiFileInfo>& results, ScanContext& context)
{
    for (const auto& info : results)
        service.notifyProgress (info, context.processedFiles, context.totalFiles, scanId);

    results.clear();
}

juce::ThreadPoolJob::JobStatus FileScannerService::ScanWorkerJob::runJob()
{
    auto* context = service.findContext (scanId);

    if (context == nullptr)
        return jobHasFinished;

    std::vector<MidiFileInfo> results;

    while (! service.shouldStop (context, this))
    {
        if (! waitWhilePlaybackRuns (*context))
            break;

        const auto index = queue->take();

        if (index < 0)
            break;

        const auto& file = queue->files.getReference (index);
        MidiFileInfo info;
        const auto ok = service.analyzeFile (file, info);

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
            service.notifyProgress (info, context->processedFiles, context->totalFiles, scanId);
        }
        else if (ok)
        {
            results.push_back (std::move (info));

            // With 250 successes, groups go out at 100 and 200; the last 50 follow after the loop.
            if ((int) results.size() >= resultsPerReport)
                report (results, *context);
        }
    }

    report (results, *context);
    // Reached however the loop ends, so the service hears from each worker that found its context.
    service.workerFinished (scanId, *context);
    return jobHasFinished;
}
