#pragma once

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <vector>

class SqliteDatabase;

/** The library statistics report: what is read from the library, the files its scans
    could not read included, and the self-contained HTML page built from it. Nothing
    here writes a file.
*/
namespace LibraryReport
{
struct LabelCount
{
    juce::String label;
    int64_t count = 0;
};

struct SubfolderNode
{
    juce::String name;
    int64_t total = 0, drums = 0, melody = 0, chord = 0, noGenre = 0, dark = 0;
    std::map<juce::String, SubfolderNode> children;
};

struct FolderStat
{
    juce::String name, path;
    int64_t id = 0;
    int64_t total = 0;
    double drumsPct = 0.0, melodyPct = 0.0, chordPct = 0.0, noGenrePct = 0.0, darkPct = 0.0;
    SubfolderNode root;
};

/** One file a scan could not read (damaged, or skipped for its size), with why. */
struct CorruptedFile
{
    juce::String path, reason;
};

struct ReportData
{
    int64_t totalFiles = 0;
    int64_t totalBytes = 0;
    int64_t darkMatter = 0;
    std::vector<LabelCount> genres;
    std::vector<LabelCount> primaryTypes;
    std::vector<LabelCount> compoundTags;
    std::vector<LabelCount> keys;
    std::vector<LabelCount> tempoBuckets;
    std::vector<LabelCount> barBuckets;
    std::vector<LabelCount> noteBuckets;
    std::vector<LabelCount> trackBuckets;
    std::vector<LabelCount> instruments;
    std::vector<FolderStat> folders;
    int32_t corruptedCount = 0;
    std::vector<LabelCount> corruptedByFolder;
    std::vector<LabelCount> corruptedReasons;
    juce::StringArray corruptedPaths;
    std::vector<CorruptedFile> corruptedFiles; // each path of corruptedPaths with its reason
    // Files the scan read only in part, each with "read in part (5 of 10 tracks)".
    std::vector<CorruptedFile> partlyReadFiles;
};

//==============================================================================
// Collection (worker thread)

/** Fills a record from the library on one read-only connection: the files its scans
    could not read are those it keeps as unreadable and still holds, from every folder
    and session. Throws std::runtime_error when the database has no pool or no read
    connection comes free in time.
*/
ReportData collectData (SqliteDatabase* database);

/** Runs a two-column (text, count) statement; empty when it cannot be prepared. */
std::vector<LabelCount> runGroupBy (sqlite3* connection, const char* sql);

/** Adds the corrupted files to the record, each path once (its latest reason): counted
    from the scans' own records, never from the log, where a file name could forge lines. */
void addCorruptedFiles (const std::vector<CorruptedFile>& corrupted, ReportData& data);

//==============================================================================
// The page

/** The copy of Chart.js shipped in the resources folder beside the executable. */
juce::File shippedChartLibrary();

/** How the page gets Chart.js: loaded from an address when a setting names one, else
    its text written into the page, so the charts go wherever the page goes. */
struct ChartLibrary
{
    juce::String address;
    juce::String source; // the script itself; used when there is no address
};

/** The shipped copy as the page's own script; no source (and a log line) when it cannot
    be read, and the page then shows its text and tables without charts. */
ChartLibrary inlineChartLibrary (const juce::File& script = shippedChartLibrary());

/** The whole page. An address is written escaped into the page; a source is written
    inline, where nothing in it can end its script element. */
juce::String buildHtmlFromData (const ReportData& data, const ChartLibrary& chartLibrary);

/** The page loading Chart.js from that address. */
inline juce::String buildHtmlFromData (const ReportData& data, const juce::String& chartLibraryAddress)
{
    return buildHtmlFromData (data, ChartLibrary{chartLibraryAddress, {}});
}

juce::String N (int64_t value);
juce::String escHtml (const juce::String& text);
juce::String miniBar (double percent, const juce::String& colour);
juce::String percentText (int64_t part, int64_t whole);
juce::String sizeText (int64_t bytes);
juce::String healthShare (int64_t corrupted, int64_t total);
void emitSubfolderRows (juce::String& out, const SubfolderNode& node, const juce::String& parentId, int depth);

struct ChartArrays
{
    juce::String labels, values, colours;
};
ChartArrays chartArrays (const std::vector<LabelCount>& entries);
} // namespace LibraryReport
