#include "FileScannerJobs.h"

namespace
{
constexpr int filesPerBatch = 1000;
constexpr int resultsPerReport = 100;
} // namespace

//==============================================================================
juce::ThreadPoolJob::JobStatus FileScannerService::FileScanJob::runJob()
{
    auto* context = service.findContext (scanId);

    if (service.shouldStop (context, this))
        return jobHasFinished;

    MidiFileInfo info;
    const auto ok = service.analyzeFile (file, info);

    if (shouldExit() && ! ok)
        return jobHasFinished;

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

    service.notifyProgress (info, context->processedFiles, context->totalFiles, scanId);
    return jobHasFinished;
}

//==============================================================================
juce::ThreadPoolJob::JobStatus FileScannerService::BatchJobCreationJob::runJob()
{
    auto* context = service.findContext (scanId);

    if (context == nullptr || context->cancelled)
        return jobHasFinished;

    const auto n = files.size();
    const auto batches = (n + filesPerBatch - 1) / filesPerBatch;
    juce::Logger::writeToLog ("Creating " + juce::String (batches) + " batch jobs for " + juce::String (n) + " files");

    for (int b = 0; b < batches; ++b)
    {
        if (context->cancelled || shouldExit())
            break;

        juce::Array<juce::File> batch;
        const auto end = juce::jmin (b * filesPerBatch + filesPerBatch, n);
        batch.ensureStorageAllocated (end - b * filesPerBatch);

        for (int i = b * filesPerBatch; i < end; ++i)
            batch.add (files.getReference (i));

        for (;;)
        {
            const auto limit = (service.isPlaybackActive && service.isPlaybackActive()) ? 1 : 8;

            if (service.activeBatchJobs < limit || shouldExit() || context->cancelled)
                break;

            juce::Thread::sleep (100);
        }

        service.pool.addJob (new BatchScanJob (service, std::move (batch), b, scanId), true);
    }

    service.pool.addJob (new CompletionJob (service, scanId), true);
    return jobHasFinished;
}

//==============================================================================
juce::ThreadPoolJob::JobStatus FileScannerService::BatchScanJob::runJob()
{
    ++service.activeBatchJobs;
    const struct Leave
    {
        std::atomic<int>& count;
        ~Leave() { --count; }
    } leave{service.activeBatchJobs};

    auto* context = service.findContext (scanId);

    if (context == nullptr || context->cancelled)
        return jobHasFinished;

    std::vector<MidiFileInfo> results;
    results.reserve ((size_t) files.size());

    auto reportResults = [&] {
        for (const auto& info : results)
            service.notifyProgress (info, context->processedFiles, context->totalFiles, scanId);

        results.clear();
        results.reserve ((size_t) files.size());
    };

    for (int i = 0; i < files.size(); ++i)
    {
        if (shouldExit() || context->cancelled)
            break;

        if (i > 0 && i % 10 == 0)
        {
            if (shouldExit() || context->cancelled)
            {
                juce::Logger::writeToLog ("BatchScanJob: Cancelled after processing " + juce::String (i) +
                                          " files in batch");
                break;
            }

            juce::Thread::yield();
        }

        if (service.isPlaybackActive && service.isPlaybackActive())
            juce::Thread::sleep (200);

        MidiFileInfo info;
        const auto& file = files.getReference (i);
        const auto ok = service.analyzeFile (file, info);

        if (shouldExit() && ! ok)
            break;

        if (ok)
        {
            results.push_back (info);
            context->setLastFilePath (file.getFullPathName());
        }
        else
        {
            ++service.failedFiles;
            ++context->failedFiles;
        }

        ++service.processedFiles;
        ++context->processedFiles;

        if ((int) results.size() >= resultsPerReport)
            reportResults();
    }

    reportResults();
    return jobHasFinished;
}

//==============================================================================
juce::ThreadPoolJob::JobStatus FileScannerService::CompletionJob::runJob()
{
    while (! shouldExit())
    {
        if (service.findContext (scanId) == nullptr)
        {
            juce::Logger::writeToLog ("CompletionJob: scan context removed for scanId " + juce::String (scanId));
            return jobHasFinished;
        }

        if (service.pool.getNumJobs() < 2)
            break;

        juce::Thread::sleep (50);
    }

    auto* context = service.findContext (scanId);

    if (context == nullptr || context->cancelled)
    {
        juce::Logger::writeToLog ("CompletionJob: skipping notification for cancelled/missing scan " +
                                  juce::String (scanId));
        return jobHasFinished;
    }

    service.postCompletionFromJob (scanId);
    return jobHasFinished;
}
