/*
 * Builds a library report on a worker thread and hands the outcome back through the message queue.
 * A call to generate stores its arguments in members and starts the thread; run collects the data,
 * builds the page and writes it, and finish queues the completion. The worker reads those members
 * without a lock, so they may change only while no thread runs. The queued callbacks hold the
 * shared alive flag and not the object, which lets them be skipped once the destructor has cleared
 * it.
 */
#include "library/report/LibraryReportGenerator.h"

#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"

#include <stdexcept>

LibraryReportGenerator::LibraryReportGenerator()
    : juce::Thread ("LibraryReport")
{
}

LibraryReportGenerator::~LibraryReportGenerator()
{
    // Cleared before the wait: the worker may still queue a completion while stopThread blocks,
    // and that one must be dropped too.
    alive->store (false);
    // Statements are short and the write is one file: waiting is safe and keeps the
    // database valid for as long as the worker uses it.
    stopThread (-1);
}

bool LibraryReportGenerator::generate (SqliteDatabase* db, Options newOptions, Completion done)
{
    if (isThreadRunning())
        return false;

    if (db == nullptr)
    {
        // The completion is queued here too, so it does not run inside generate, and true tells
        // the caller that it will come.
        juce::MessageManager::callAsync ([flag = alive, done] {
            if (flag->load() && done != nullptr)
                done (false, {});
        });
        return true;
    }

    LogManager::info ("[LibraryReport] Starting report generation");
    database = db;
    options = std::move (newOptions);
    completion = std::move (done);
    startThread();
    return true;
}

void LibraryReportGenerator::finish (bool success, const juce::File& page)
{
    juce::MessageManager::callAsync ([flag = alive, done = completion, success, page] {
        if (flag->load() && done != nullptr)
            done (success, page);
    });
}

void LibraryReportGenerator::run()
{
    try
    {
        const auto data = LibraryReport::collectData (database);
        if (threadShouldExit())
            return;

        // An address wins; the script file is read only without one.
        const auto chartLibrary = options.chartLibraryAddress.isNotEmpty()
                                      ? LibraryReport::ChartLibrary{options.chartLibraryAddress, {}}
                                      : LibraryReport::inlineChartLibrary (options.chartLibraryScript);
        const auto html = LibraryReport::buildHtmlFromData (data, chartLibrary);
        // Last point where a stop is noticed: past it the files are written and the completion is
        // queued.
        if (threadShouldExit())
            return;

        auto folder = options.outputFolder;
        if (folder == juce::File())
            folder = AppPaths::getDownloadsFolder();

        const auto page = choosePageFile (folder, juce::Time::getCurrentTime());
        const auto written = writeOutputs (data, html, page);

        if (written.failed())
            LogManager::info ("[LibraryReport] Error: " + written.getErrorMessage());
        else
            LogManager::info ("[LibraryReport] Written to: " + page.getFullPathName());

        finish (written.wasOk(), page);
    }
    catch (const std::exception& e)
    {
        // A standard exception ends here rather than leaving the thread function; the caller still
        // gets its completion, with an empty file.
        LogManager::info ("[LibraryReport] Error: " + juce::String (e.what()));
        finish (false, {});
    }
}

juce::File LibraryReportGenerator::choosePageFile (const juce::File& folder, juce::Time now)
{
    const auto stem = "Tessaro_Library_Report_" + now.formatted ("%Y-%m-%d");
    auto page = folder.getChildFile (stem + ".html");
    if (! page.exists())
        return page;

    const auto stamped = stem + "_" + now.formatted ("%H-%M-%S");
    page = folder.getChildFile (stamped + ".html");
    // The stamped name without a number counts as the first, so at 14:07:09 the next one tried
    // ends in "_14-07-09_2.html".
    for (int n = 2; page.exists(); ++n)
        page = folder.getChildFile (stamped + "_" + juce::String (n) + ".html");
    return page;
}

juce::String LibraryReportGenerator::corruptedFilesBlock (const juce::StringArray& paths)
{
    juce::String block;
    block << "Corrupted MIDI files - " << paths.size() << " entries\n"
          << juce::String::repeatedString ("=", 60) << "\n\n";
    for (const auto& path : paths)
        block << path << "\n";
    return block;
}

juce::Result LibraryReportGenerator::writeOutputs (const LibraryReport::ReportData& data, const juce::String& html, const juce::File& page)
{
    if (! page.getParentDirectory().isDirectory() && ! page.getParentDirectory().createDirectory())
        return juce::Result::fail ("Cannot create " + page.getParentDirectory().getFullPathName());

    const auto result = AtomicFileWriter::writeText (page, html);
    // The list is touched only after the page is written, and without corrupted paths it is not
    // created.
    if (result.failed() || data.corruptedPaths.isEmpty())
        return result;

    // Each report adds its block after the earlier ones; a failure here leaves the page good.
    const auto list = page.getSiblingFile ("corrupted_files.txt");
    // Stays empty when there is no list yet, so the first block starts the file.
    juce::String earlier;
    if (list.existsAsFile())
    {
        // Rewritten whole with the new block after it: what cannot be read back is left as it is.
        if (const auto read = BoundedFileRead::readText (list, maxCorruptedListBytes, earlier); read.failed())
        {
            LogManager::info ("[LibraryReport] corrupted_files.txt " + read.getErrorMessage() + "; left as it is, no block added");
            return result;
        }
    }

    const auto listResult = AtomicFileWriter::writeText (list, earlier + corruptedFilesBlock (data.corruptedPaths));
    if (listResult.failed())
        LogManager::info ("[LibraryReport] corrupted_files.txt not written: " + listResult.getErrorMessage());

    return result;
}
