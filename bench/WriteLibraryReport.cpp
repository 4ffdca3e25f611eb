// Writes the library report of a library file into a folder, as the menu command
// would, for checking the page in a browser.
// Usage: WriteLibraryReport <library.db> <output folder> [chart library address]
// (without an address the page carries the shipped Chart.js inline)

#include "library/report/LibraryReport.h"
#include "library/report/LibraryReportGenerator.h"
#include "library/store/SqliteDatabase.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: WriteLibraryReport <library.db> <output folder> [chart library address]\n");
        return 2;
    }

    SqliteDatabase database;
    if (! database.openDatabase (juce::File (juce::String::fromUTF8 (argv[1]))))
    {
        std::fprintf (stderr, "cannot open %s\n", argv[1]);
        return 1;
    }

    const auto chartLibrary = argc > 3 ? LibraryReport::ChartLibrary{juce::String::fromUTF8 (argv[3]), {}}
                                       : LibraryReport::inlineChartLibrary();
    const auto data = LibraryReport::collectData (&database);
    const auto page = LibraryReportGenerator::choosePageFile (juce::File (juce::String::fromUTF8 (argv[2])), juce::Time::getCurrentTime());
    const auto result = LibraryReportGenerator::writeOutputs (data, LibraryReport::buildHtmlFromData (data, chartLibrary), page);

    std::printf ("%s %s\n", result.wasOk() ? "written" : "failed", page.getFullPathName().toRawUTF8());
    return result.wasOk() ? 0 : 1;
}
