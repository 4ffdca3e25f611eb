#pragma once

#include "library/report/LibraryReport.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class SqliteDatabase;

/** Collects the library report on a worker thread of its own, writes the page (and
    the list of corrupted files) and reports back on the message thread.

    The owner keeps the generator for as long as the database lives: destroying it
    stops the worker and waits for it, and a completion still in the message queue
    is then dropped, so nothing touches the database after the owner's teardown.
*/
class LibraryReportGenerator : private juce::Thread
{
public:
    using Completion = std::function<void (bool success, const juce::File& page)>;

    struct Options
    {
        /** Where the page goes; the Downloads folder (else the Desktop) when empty. */
        juce::File outputFolder;
        /** The setting that says where the page loads Chart.js from; empty: the page
            carries this copy of it inline. */
        juce::String chartLibraryAddress;
        juce::File chartLibraryScript = LibraryReport::shippedChartLibrary();
    };

    LibraryReportGenerator();
    ~LibraryReportGenerator() override;

    /** Starts one report; false (and nothing started) while one is running. The
        completion is called exactly once on the message thread, unless the generator
        is destroyed first: (true, page) or (false, page or empty file).
    */
    bool generate (SqliteDatabase* database, Options options, Completion completion);

    bool isGenerating() const { return isThreadRunning(); }

    /** Asks a running report to stop before it writes anything; its completion is not called. */
    void cancel() { signalThreadShouldExit(); }

    //==============================================================================
    /** "Tessaro_Library_Report_<date>.html", with the time when that name is taken,
        and a counter when that one is taken too, so no earlier page is ever touched. */
    static juce::File choosePageFile (const juce::File& folder, juce::Time now);

    /** Writes the page and, when there are corrupted paths, appends their block to
        "corrupted_files.txt" beside it. The result is the page's. */
    static juce::Result writeOutputs (const LibraryReport::ReportData& data, const juce::String& html, const juce::File& page);

    /** The block appended to "corrupted_files.txt" for one report. */
    static juce::String corruptedFilesBlock (const juce::StringArray& paths);

    /** "corrupted_files.txt" grows by a block per report (a path a line); a list larger
        than this, or no regular file, is left as it is rather than read whole. */
    static constexpr juce::int64 maxCorruptedListBytes = 64 * 1024 * 1024;

private:
    void run() override;
    void finish (bool success, const juce::File& page);

    SqliteDatabase* database = nullptr;
    Options options;
    Completion completion;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryReportGenerator)
};
