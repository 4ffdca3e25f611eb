#pragma once

#include "FileScannerService.h"
#include <mutex>
#include <unordered_set>

// The jobs of the scanner's pool. Each runJob always reports jobHasFinished.

class FileScannerService::FileDiscoveryJob : public juce::ThreadPoolJob
{
public:
    FileDiscoveryJob (FileScannerService& service, const juce::File& folder, int scanId,
                      std::unordered_set<std::string> alreadyProcessed);

    JobStatus runJob() override;

    /** Walks the folder depth-first for MIDI files; stops early on a cancel. */
    juce::Array<juce::File> findMidiFilesInterruptible (const juce::File& root);

private:
    bool stopped() const;
    void report (const juce::String& status, int current, int total);

    FileScannerService& service;
    juce::File folder;
    int scanId;
    std::unordered_set<std::string> alreadyProcessed;
};

/** The files of one scan; every worker pulls the next one until none is left, so all
    workers stay busy to the end whatever each file costs.
*/
struct FileScannerService::FileQueue
{
    FileQueue (juce::Array<juce::File> f, bool reportFailures, juce::String folder, int workerCount)
        : files (std::move (f)), reportsFailures (reportFailures), workers (workerCount), folderPath (std::move (folder))
    {
    }

    /** The index of the next file, or -1 when every file has been taken. */
    int take()
    {
        const auto index = next.fetch_add (1);
        return index < files.size() ? index : -1;
    }

    /** Files not taken yet. */
    int remaining() const { return juce::jmax (0, files.size() - next.load()); }

    const juce::Array<juce::File> files;
    const bool reportsFailures; // small scans report every file at once; large ones batch their successes
    const int workers;
    std::atomic<int> next{0};

    // The stored user fields of the folder's rows, read by the first worker to start.
    const juce::String folderPath;
    std::once_flag userFieldsRead;
    std::shared_ptr<const StoredUserFields> userFields;
};

class FileScannerService::ScanWorkerJob : public juce::ThreadPoolJob
{
public:
    ScanWorkerJob (FileScannerService& s, std::shared_ptr<FileQueue> q, int worker, int id)
        : juce::ThreadPoolJob ("ScanWorker"), service (s), queue (std::move (q)), workerIndex (worker), scanId (id)
    {
    }

    JobStatus runJob() override;

private:
    bool waitWhilePlaybackRuns (const ScanContext& context);
    void report (std::vector<MidiFileInfo>& results, ScanContext& context);

    FileScannerService& service;
    std::shared_ptr<FileQueue> queue;
    int workerIndex;
    int scanId;
};

class FileScannerService::BackgroundFolderScanJob : public juce::ThreadPoolJob
{
public:
    BackgroundFolderScanJob (FileScannerService* s, const juce::File& f, BackgroundScanCallback cb, int checkNumber);

    JobStatus runJob() override;

private:
    FileScannerService* scanner;
    juce::File folder;
    BackgroundScanCallback callback;
    int checkNumber;
    std::shared_ptr<std::atomic<int>> currentCheck;

    bool isCancelled() const { return currentCheck->load() != checkNumber; }
    /** Ends this check; a newer one keeps the service's flag as it set it. */
    void endCheck();

    // The job's own copies: a check walking a huge tree may outlast the service's
    // waits at destruction, so it must not use what the service owns meanwhile.
    std::shared_ptr<IncrementalScanner> incremental;
    std::shared_ptr<std::atomic<bool>> shutdown;
};
