/*
 * Declares jobs that run pieces of a folder scan on pool threads. Each gets its input at
 * construction and keeps it in members until the pool calls runJob. Except for the background
 * folder scan, the jobs hold a reference to the service, which therefore has to outlive them; the
 * scan id tells them which scan they belong to.
 */
#pragma once

#include "FileScannerService.h"
#include <unordered_set>

// The jobs of the scanner's pool. Each runJob always reports jobHasFinished.

class FileScannerService::FileDiscoveryJob : public juce::ThreadPoolJob
{
public:
    // The set is taken by value: later changes to the caller's set do not reach the job.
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

class FileScannerService::BatchJobCreationJob : public juce::ThreadPoolJob
{
public:
    // The list is passed by value and moved in, so the job owns its files and a caller that moves
    // its own list in avoids a copy.
    BatchJobCreationJob (FileScannerService& s, juce::Array<juce::File> f, int id)
        : juce::ThreadPoolJob ("BatchJobCreation"), service (s), files (std::move (f)), scanId (id)
    {
    }

    JobStatus runJob() override;

private:
    FileScannerService& service;
    juce::Array<juce::File> files;
    int scanId;
};

class FileScannerService::BatchScanJob : public juce::ThreadPoolJob
{
public:
    BatchScanJob (FileScannerService& s, juce::Array<juce::File> f, int batch, int id)
        : juce::ThreadPoolJob ("BatchScan"), service (s), files (std::move (f)), batchNumber (batch), scanId (id)
    {
    }

    JobStatus runJob() override;

private:
    FileScannerService& service;
    juce::Array<juce::File> files;
    int batchNumber;
    int scanId;
};

class FileScannerService::FileScanJob : public juce::ThreadPoolJob
{
public:
    // The file is copied, so the caller's object may go away before the job runs.
    FileScanJob (FileScannerService& s, const juce::File& f, int index, int id)
        : juce::ThreadPoolJob ("FileScan"), service (s), file (f), fileIndex (index), scanId (id)
    {
    }

    JobStatus runJob() override;

private:
    FileScannerService& service;
    juce::File file;
    int fileIndex;
    int scanId;
};

class FileScannerService::CompletionJob : public juce::ThreadPoolJob
{
public:
    CompletionJob (FileScannerService& s, int id)
        : juce::ThreadPoolJob ("ScanCompletion"), service (s), scanId (id) {}

    JobStatus runJob() override;

private:
    FileScannerService& service;
    int scanId;
};

class FileScannerService::BackgroundFolderScanJob : public juce::ThreadPoolJob
{
public:
    BackgroundFolderScanJob (FileScannerService* s, const juce::File& f, BackgroundScanCallback cb);

    JobStatus runJob() override;

private:
    // Plain pointer, not owned; the shared members below are what stays valid without the service.
    FileScannerService* scanner;
    juce::File folder;
    BackgroundScanCallback callback;

    // The job's own copies: a check walking a huge tree may outlast the service's
    // waits at destruction, so it must not use what the service owns meanwhile.
    std::shared_ptr<IncrementalScanner> incremental;
    // Shared ownership keeps the flag readable after the service has let go of it.
    std::shared_ptr<std::atomic<bool>> shutdown;
};
