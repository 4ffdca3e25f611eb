/*
 * Follows the library report from single number texts up to the files a user gets. Records in a
 * SqliteDatabase are gathered by collectData into a ReportData, buildHtmlFromData turns that into
 * one HTML page, and LibraryReportGenerator runs the whole path and reports through a completion
 * callback. The page tests fill ReportData by hand, so they need no database, while the data and
 * generator tests share the small ReportLibrary fixture. Generator results arrive later, so a test
 * has to pump the message loop before it looks at them, and the generator must be gone before the
 * database it reads.
 */
#include "library/LibraryTestSupport.h"
#include "TestCheckout.h"
#include "library/report/LibraryReport.h"
#include "library/report/LibraryReportGenerator.h"
#include "library/scanning/UnreadableFiles.h"
#include "platform/AppPaths.h"
#include "MessageLoopSettle.h"

using namespace LibraryReport;
using namespace LibraryTest;

namespace
{
// The search restarts one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int countOccurrences (const juce::String& text, const juce::String& needle)
{
    int count = 0;
    for (int i = text.indexOf (needle); i >= 0; i = text.indexOf (i + 1, needle))
        ++count;
    return count;
}

// Returns -1 for a label that is not in the list, which keeps "missing" apart from a stored count
// of 0. The comparison is case-sensitive.
int64_t countFor (const std::vector<LabelCount>& list, const juce::String& label)
{
    for (const auto& entry : list)
        if (entry.label == label)
            return entry.count;
    return -1;
}

/** A library on disk with two watched folders, one of them with sub-folders. */
struct ReportLibrary
{
    // The four records are chosen so that each differs in what it lacks: c.mid has no genre, tempo
    // or instruments, and d.mid has neither genre nor classification. The expected numbers in the
    // tests below are counted from these rows, so a changed row changes them too.
    ReportLibrary()
    {
        db.openDatabase (scratch / "library.db");
        const auto a = db.addWatchedFolder (makeFolder ("/music/Alpha"));
        db.addWatchedFolder (makeFolder ("/music/Empty"));

        auto add = [&] (const juce::String& path, int folder, const juce::String& classification, const juce::String& genre,
                        double bars, int tempo, const juce::String& instruments) {
            auto r = makeRecord (path, folder, classification);
            r.genre = genre;
            // The duration field holds bars, not seconds, so 4.25 means four and a quarter bars.
            r.duration = bars;
            r.tempo = tempo;
            r.instrumentsData = instruments;
            EXPECT_GT (db.addFile (r), 0) << path;
        };

        add ("/music/Alpha/Drums/a.mid", a, "drums", "Rock; Pop", 4.25, 120, "Kick;AUDIO 1;Bass");
        add ("/music/Alpha/Drums/b.mid", a, "drums;melody", "Rock", 8, 90, "audio  1;bass");
        add ("/music/Alpha/Keys/c.mid", a, "chord", "", 1, 0, "");
        add ("/music/Alpha/d.mid", a, "", "", 0.5, 200, "untitled");
    }

    // Declared before db, so it is destroyed after it: the database is closed before its folder is
    // deleted.
    TestHelpers::ScratchFolder scratch;
    SqliteDatabase db;
};
} // namespace

TEST (LibraryReportFormat, NumberTexts)
{
    const std::vector<std::pair<int64_t, const char*>> counts{{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
    for (const auto& [value, text] : counts)
        EXPECT_EQ (N (value), text) << value;

    // An empty total gives "0" and no division by zero. A whole result drops its decimal, so 5 of
    // 5 is "100" and not "100.0".
    EXPECT_EQ (percentText (1, 0), "0");
    EXPECT_EQ (percentText (1, 8), "12.5");
    EXPECT_EQ (percentText (5, 5), "100");
    EXPECT_EQ (percentText (3, 1000), "0.3");

    // Units step by 1024: 1572864000 / 1073741824 is about 1.46, which is shown as 1.5 GB.
    EXPECT_EQ (sizeText (0), "0 MB");
    EXPECT_EQ (sizeText (1048576), "1 MB");
    EXPECT_EQ (sizeText (1073741824), "1 GB");
    EXPECT_EQ (sizeText (1572864000), "1.5 GB");

    // A small share keeps one decimal and a larger one is rounded to a whole number: 5 of 1000 is
    // 0.5, while 25 of 1000 is 2.5 and becomes 3. An empty total gives "0.0" here, unlike
    // percentText.
    EXPECT_EQ (healthShare (5, 1000), "0.5");
    EXPECT_EQ (healthShare (25, 1000), "3");
    EXPECT_EQ (healthShare (3, 0), "0.0");

    // The bar's width is a whole percentage while its text keeps one decimal, so 12.46 gives width
    // 12% and the label 12.5%.
    const auto bar = miniBar (12.46, "#a78bfa");
    EXPECT_TRUE (bar.contains ("width:12%;background:#a78bfa")) << bar;
    EXPECT_TRUE (bar.contains (">12.5%</span>")) << bar;
    // Widths are capped at 100, so a value out of range cannot push the bar out of its cell.
    EXPECT_TRUE (miniBar (250.0, "#fff").contains ("width:100%"));
}

TEST (LibraryReportFormat, ChartArraysColourGapsAndEscapeLabels)
{
    const auto arrays = chartArrays ({{"Rock", 10}, {"No Genre", 4}, {"Pop", 3}});
    EXPECT_EQ (arrays.labels, "[\"Rock\",\"No Genre\",\"Pop\"]");
    EXPECT_EQ (arrays.values, "[10,4,3]");
    // The label for files without a genre gets a grey of its own, which sets the gap apart from
    // real genres.
    EXPECT_EQ (arrays.colours, "[\"#a78bfa\",\"#4a4a5a\",\"#60a5fa\"]");

    // These strings end up inside a script element, where HTML escaping does not apply. Double
    // quotes become single ones, backslashes are doubled, a line break becomes \n, and "<" becomes
    // \x3c so that a label cannot close the element.
    const auto hostile = chartArrays ({{"say \"hi\" \\ </script><b>\nx", 1}});
    EXPECT_EQ (hostile.labels, "[\"say 'hi' \\\\ \\x3c/script>\\x3cb>\\nx\"]");
}

TEST (LibraryReportPage, HostileTextsAreEscapedEverywhere)
{
    // The number in each alert differs by the place it enters: 1 for names and reasons, 2 for an
    // instrument, 3 for a sub-folder and 4 for the script address.
    const juce::String attack = "<script>alert(1)</script>";
    ReportData data;
    data.totalFiles = 10;
    data.genres = {{attack, 6}, {"No Genre", 4}};
    data.primaryTypes = {{"drums", 10}};
    data.compoundTags = {{"drums;\"x'y\"" + attack, 10}};
    data.instruments = {{"</script><script>alert(2)</script>", 3}};

    FolderStat folder;
    folder.name = attack + "&'\"";
    folder.path = "/music/\"quoted' & <odd>";
    folder.total = 10;
    SubfolderNode child;
    child.name = "<img src=x onerror=alert(3)>";
    child.total = 2;
    folder.root.children[child.name] = child;
    data.folders.push_back (folder);

    data.corruptedCount = 1;
    data.corruptedReasons = {{attack, 1}};
    data.corruptedByFolder = {{attack, 1}};
    data.corruptedPaths = {"/music/<b>x</b>.mid"};
    data.corruptedFiles = {{"/music/<b>x</b>.mid", attack}};

    // A plain string as the second argument is taken as the library's address, which is written
    // into a src attribute and so needs escaping as well.
    const auto page = buildHtmlFromData (data, "file:///opt/x\"><script>alert(4)</script>.js");

    // Only the library's own script element and the page's inline one.
    EXPECT_EQ (countOccurrences (page, "<script"), 2);
    EXPECT_EQ (countOccurrences (page, "</script>"), 2);
    EXPECT_FALSE (page.contains ("<img"));
    EXPECT_TRUE (page.contains ("&lt;script&gt;alert(1)&lt;/script&gt;&amp;&#39;&quot;"));
    // The title attribute is delimited by single quotes, so an apostrophe in a path has to be
    // escaped or it would end the attribute.
    EXPECT_TRUE (page.contains ("title='/music/&quot;quoted&#39; &amp; &lt;odd&gt;'"));
    EXPECT_TRUE (page.contains ("&lt;img src=x onerror=alert(3)&gt;"));
    EXPECT_TRUE (page.contains ("<li>&lt;script&gt;alert(1)&lt;/script&gt; <span class='dim'>(1)</span></li>"));
    EXPECT_TRUE (page.contains ("<tr><td style='word-break:break-all'>/music/&lt;b&gt;x&lt;/b&gt;.mid</td><td>&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE (page.contains ("src=\"file:///opt/x&quot;&gt;&lt;script&gt;alert(4)&lt;/script&gt;.js\""));
}

TEST (LibraryReportPage, SectionsChartsAndSubfolderRows)
{
    ReportData empty;
    const auto emptyPage = buildHtmlFromData (empty, "chart.umd.min.js");
    EXPECT_TRUE (emptyPage.startsWith ("<!DOCTYPE html>"));
    EXPECT_TRUE (emptyPage.endsWith ("</script>\n</body>\n</html>"));
    EXPECT_TRUE (emptyPage.contains ("A data portrait of 0 MIDI files across 0 folders."));
    EXPECT_TRUE (emptyPage.contains ("<div class='val'>0 MB</div>"));
    // Without corrupted files both the health section and the link to it are left out, so the
    // navigation has no dead target.
    EXPECT_FALSE (emptyPage.contains ("id='health'"));
    EXPECT_FALSE (emptyPage.contains ("#health"));
    // A canvas and the script that draws on it are matched by id. Each must occur once: a chart
    // without its canvas would fail, and a canvas without a chart would stay blank.
    for (auto* id : {"genreChart", "typeDonut", "trackChart", "noteChart", "barChart", "keyChart", "tempoChart", "instChart"})
    {
        EXPECT_EQ (countOccurrences (emptyPage, "<canvas id='" + juce::String (id) + "'>"), 1) << id;
        EXPECT_EQ (countOccurrences (emptyPage, "new Chart('" + juce::String (id) + "'"), 1) << id;
    }
    // The bars are the library's stored ones: no formula from seconds.
    EXPECT_TRUE (emptyPage.contains ("Counted from the bars the library stores for each file."));
    EXPECT_FALSE (emptyPage.contains ("tempo / 60"));

    ReportData data;
    // Thirty genres, G0 with 30 files down to G29 with 1. The chart keeps the first 21, so G20 is
    // the last label, directly before the closing bracket.
    data.totalFiles = 40;
    for (int i = 0; i < 30; ++i)
        data.genres.push_back ({"G" + juce::String (i), 30 - i});
    FolderStat folder;
    folder.name = "Pack";
    folder.total = 5;
    auto node = [] (const char* name, int64_t total) {
        SubfolderNode n;
        n.name = name;
        n.total = total;
        return n;
    };
    auto small = node ("Small", 1), big = node ("Big", 4);
    // Inner is attached before big is stored, since the map keeps a copy and a later change to the
    // local would not reach the page.
    big.children["Inner"] = node ("Inner", 4);
    folder.root.children["Small"] = small;
    folder.root.children["Big"] = big;
    data.folders.push_back (folder);
    FolderStat flat;
    flat.name = "Flat";
    data.folders.push_back (flat);
    data.corruptedCount = 2;
    data.corruptedReasons = {{"bad header", 2}};

    const auto page = buildHtmlFromData (data, "chart.js");
    EXPECT_TRUE (page.contains ("\"G20\"]"));
    EXPECT_FALSE (page.contains ("\"G21\""));
    EXPECT_TRUE (page.contains ("<p class='sub'>Top 21 entries."));
    // The heading counts what the chart shows, not a fixed 21.
    EXPECT_TRUE (emptyPage.contains ("<p class='sub'>Top 0 entries."));
    // Folder rows are numbered f0, f1 and so on. A toggle arrow appears where there are
    // sub-folders, as in Pack, and is missing for Flat.
    EXPECT_TRUE (page.contains ("<tr data-folder='f0'><td class='fname' title=''><span class='toggle-arrow'>&#9654;</span> Pack"));
    EXPECT_TRUE (page.contains ("<tr data-folder='f1'><td class='fname' title=''>Flat"));
    // Ids grow with depth: f0 is Pack, f0-0 is Big and f0-0-0 is Inner, and data-parent names the
    // row above in the tree. Sub-folder rows start hidden, and each level is indented by a further
    // 1.5rem, from 2.2 to 3.7.
    EXPECT_TRUE (page.contains ("data-parent='f0' data-node-id='f0-0' style='display:none'><td class='fname' style='padding-left:2.2rem'>"
                                "<span class='toggle-arrow'>&#9654;</span> Big"));
    EXPECT_TRUE (page.contains ("data-parent='f0-0' data-node-id='f0-0-0' style='display:none'><td class='fname' style='padding-left:3.7rem'>Inner"));
    EXPECT_TRUE (page.contains ("data-node-id='f0-1' style='display:none'><td class='fname' style='padding-left:2.2rem'>Small"));
    EXPECT_TRUE (page.contains ("<a href='#health'>Health</a>"));
    // 2 unreadable files of 40 are 5%.
    EXPECT_TRUE (page.contains ("files unreadable (5% of library)"));
    EXPECT_FALSE (page.contains ("Full list exported"));
}

TEST (LibraryReportData, CorruptedFilesComeFromTheScannersRecordsOncePerFile)
{
    // The second name holds what a log line of two more corrupted files would look like.
    const juce::String forging ("/y/b\n10:00:02.000 [INFO] Corrupted MIDI file: /y/c.mid - Reason: Truncated\n"
                                "10:00:03.000 [INFO] Corrupted MIDI file: /y/d.mid - Reason: Truncated\n.mid");
    ReportData data;
    addCorruptedFiles ({{"/x/_MIDI-Test/Pack/a.mid", "Bad header"},
                        {forging, "Truncated"},
                        {"/x/_MIDI-Test/Pack/a.mid", "Invalid MIDI header (no MThd)"},
                        {"/x/_MIDI-Test/Other/e.mid", "Bad header"}},
                       data);

    // Four records name three files. The repeated a.mid keeps its first place in the list but
    // takes its later reason, so "Bad header" is left with e.mid alone. The name with line breaks
    // in it stays one file, and the paths inside it are not counted.
    EXPECT_EQ (data.corruptedCount, 3);
    EXPECT_EQ (data.corruptedPaths, (juce::StringArray{"/x/_MIDI-Test/Pack/a.mid", forging, "/x/_MIDI-Test/Other/e.mid"}));
    EXPECT_EQ (countFor (data.corruptedByFolder, "Pack"), 1);
    EXPECT_EQ (countFor (data.corruptedByFolder, "Other"), 1);
    EXPECT_EQ (countFor (data.corruptedReasons, "Invalid MIDI header (no MThd)"), 1) << "the latest reason of a file";
    EXPECT_EQ (countFor (data.corruptedReasons, "Bad header"), 1);
    EXPECT_EQ (countFor (data.corruptedReasons, "Truncated"), 1);
}

TEST (LibraryReportData, CollectsFromTheLibrary)
{
    ReportLibrary lib;
    ASSERT_TRUE (UnreadableFiles (lib.db).record ("/music/Alpha/d.mid", "Bad"));

    // Files are counted from the database records; the paths under /music need not exist.
    const auto data = collectData (&lib.db);
    EXPECT_EQ (data.totalFiles, 4);
    EXPECT_EQ (data.totalBytes, 4000);
    // Two files lack a genre, but c.mid is still classified as a chord. Only one file counts as
    // dark matter, and d.mid has neither.
    EXPECT_EQ (data.darkMatter, 1);
    // A file counts once for each of its genres, so "Rock; Pop" adds to both, and the genre counts
    // add up to 5 for 4 files.
    EXPECT_EQ (countFor (data.genres, "Rock"), 2);
    EXPECT_EQ (countFor (data.genres, "Pop"), 1);
    EXPECT_EQ (countFor (data.genres, "No Genre"), 2);
    // The first tag decides the primary type, so "drums;melody" counts as drums.
    EXPECT_EQ (countFor (data.primaryTypes, "drums"), 2);
    EXPECT_EQ (countFor (data.primaryTypes, "Unclassified"), 1);

    // Noise names in any case are dropped; "Bass" and "bass" stay apart.
    EXPECT_EQ (countFor (data.instruments, "Kick"), 1);
    EXPECT_EQ (countFor (data.instruments, "Bass"), 1);
    EXPECT_EQ (countFor (data.instruments, "bass"), 1);
    // "AUDIO 1", "audio  1" with its double space and "untitled" are the noise here, which leaves
    // Kick, Bass and bass.
    EXPECT_EQ (data.instruments.size(), 3u);

    ASSERT_EQ (data.barBuckets.size(), 3u); // the file without tempo has no bucket
    // Buckets without files are not listed, and the rest run from short to long: 0.5 bars, then
    // 4.25, then 8.
    EXPECT_EQ (data.barBuckets[0].label, "< 1 bars");
    EXPECT_EQ (data.barBuckets[1].label, "4-7 bars");
    EXPECT_EQ (data.barBuckets[2].label, "8-15 bars");

    ASSERT_EQ (data.folders.size(), 1u); // the folder without files is left out
    const auto& alpha = data.folders[0];
    EXPECT_EQ (alpha.total, 4);
    EXPECT_DOUBLE_EQ (alpha.drumsPct, 50.0);
    EXPECT_DOUBLE_EQ (alpha.noGenrePct, 50.0);
    EXPECT_DOUBLE_EQ (alpha.darkPct, 25.0);
    ASSERT_EQ (alpha.root.children.size(), 2u); // d.mid lies in the folder itself
    EXPECT_EQ (alpha.root.children.at ("Drums").total, 2);
    // Sub-folder counts use every tag, not just the first: b.mid is "drums;melody" and adds to
    // melody as well.
    EXPECT_EQ (alpha.root.children.at ("Drums").melody, 1);
    EXPECT_EQ (alpha.root.children.at ("Keys").chord, 1);

    EXPECT_EQ (data.corruptedCount, 1);
    EXPECT_EQ (data.corruptedPaths[0], "/music/Alpha/d.mid");

    SqliteDatabase closed;
    // A database that was not opened is an error, so that it cannot pass for an empty library.
    EXPECT_THROW (collectData (&closed), std::runtime_error);
}

TEST (LibraryReportGenerator, PageNamesNeverReuseAnEarlierPage)
{
    TestHelpers::ScratchFolder scratch;
    // Months count from 0, so 4 is May.
    const juce::Time when (2024, 4, 1, 14, 3, 59, 0, true);
    const auto first = LibraryReportGenerator::choosePageFile (scratch.get(), when);
    EXPECT_EQ (first.getFileName(), "Tessaro_Library_Report_2024-05-01.html");
    // choosePageFile picks a name without creating the file, so the test must write each page
    // before asking again. The plain date comes first, then date and time, then a number from _2
    // up for pages within the same second.
    first.replaceWithText ("x");
    const auto second = LibraryReportGenerator::choosePageFile (scratch.get(), when);
    EXPECT_EQ (second.getFileName(), "Tessaro_Library_Report_2024-05-01_14-03-59.html");
    second.replaceWithText ("x");
    EXPECT_EQ (LibraryReportGenerator::choosePageFile (scratch.get(), when).getFileName(),
               "Tessaro_Library_Report_2024-05-01_14-03-59_2.html");
}

TEST (LibraryReportGenerator, ACorruptedListThatCannotBeReadBackIsLeftAsItIs)
{
    TestHelpers::ScratchFolder scratch;
    const auto page = scratch / "report.html";
    const auto list = scratch / "corrupted_files.txt";
    LibraryReport::ReportData data;
    data.corruptedPaths = {"/m/a.mid"};
    const auto earlier = LibraryReportGenerator::corruptedFilesBlock ({"/m/earlier.mid"});

    // When the existing list cannot be read back, appending is given up and the old list is kept
    // as it stands. Writing the page does not depend on it and still succeeds.
    for (const auto& c : TestHelpers::unreadableFiles (LibraryReportGenerator::maxCorruptedListBytes, earlier))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (list));
        const auto before = TestHelpers::whatStandsAt (list);
        EXPECT_TRUE (LibraryReportGenerator::writeOutputs (data, "<html></html>", page).wasOk()) << "the page still counts";
        EXPECT_EQ (page.loadFileAsString(), "<html></html>");
        EXPECT_EQ (TestHelpers::whatStandsAt (list), before);
        list.deleteRecursively();
    }
}

TEST (LibraryReportGenerator, WritesPageAndAppendsCorruptedList)
{
    ReportLibrary lib;
    const auto out = lib.scratch / "out";
    ASSERT_TRUE (UnreadableFiles (lib.db).record ("/music/Alpha/d.mid", "Bad"));

    LibraryReportGenerator generator;
    std::vector<std::pair<bool, juce::File>> results;
    // Waits until the number of results grows, so a second run starts after the first has
    // reported. An ASSERT inside the lambda leaves just the lambda, not the test.
    auto run = [&] {
        const auto before = results.size();
        ASSERT_TRUE (generator.generate (&lib.db, {out, "chart.umd.min.js"}, [&] (bool ok, const juce::File& page) { results.push_back ({ok, page}); }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return results.size() > before; }, 20000));
    };
    run();
    run();

    ASSERT_EQ (results.size(), 2u);
    for (const auto& [ok, page] : results)
    {
        EXPECT_TRUE (ok);
        EXPECT_TRUE (page.existsAsFile());
        EXPECT_TRUE (page.loadFileAsString().contains ("A data portrait of 4 MIDI files across 1 folders."));
    }
    // Both runs write to the same folder, so the second page needs another name for the first to
    // survive.
    EXPECT_NE (results[0].second, results[1].second);

    const auto block = LibraryReportGenerator::corruptedFilesBlock ({"/music/Alpha/d.mid"});
    EXPECT_EQ (block, "Corrupted MIDI files - 1 entries\n" + juce::String::repeatedString ("=", 60) + "\n\n/music/Alpha/d.mid\n");
    // Each run appends a full block with its own heading, even when the files are the same, so two
    // runs leave the block twice.
    EXPECT_EQ (out.getChildFile ("corrupted_files.txt").loadFileAsString(), block + block);

    // A folder that cannot be made is a failure, with nothing half-written.
    const auto blocker = lib.scratch / "blocker";
    // A plain file stands where the output folder's parent should be. The request is still
    // accepted, and the failure arrives through the completion.
    blocker.replaceWithText ("file");
    results.clear();
    ASSERT_TRUE (generator.generate (&lib.db, {blocker.getChildFile ("sub"), {}}, [&] (bool ok, const juce::File& page) { results.push_back ({ok, page}); }));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! results.empty(); }, 20000));
    EXPECT_FALSE (results[0].first);
}

TEST (LibraryReportGenerator, NoDatabaseFailsAndDestroyingDropsTheCompletion)
{
    int calls = 0;
    bool success = true;
    {
        LibraryReportGenerator generator;
        // A null database is not refused at the call: generate returns true and the completion
        // reports the failure, once.
        ASSERT_TRUE (generator.generate (nullptr, {}, [&] (bool ok, const juce::File&) { ++calls; success = ok; }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return calls > 0; }));
    }
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (success);

    // Declared outside the block that holds the generator, so the database outlives the worker
    // reading from it.
    ReportLibrary lib;
    calls = 0;
    {
        LibraryReportGenerator generator;
        ASSERT_TRUE (generator.generate (&lib.db, {lib.scratch / "out", {}}, [&] (bool, const juce::File&) { ++calls; }));
    } // joins the worker before the database goes
    // Pumps the loop for a while, so that a completion still in the queue would get its chance to
    // run and be counted.
    TestHelpers::settle (50);
    EXPECT_EQ (calls, 0);
}

TEST (LibraryReportPage, ThePageCarriesTheShippedChartLibraryInline)
{
    EXPECT_TRUE (shippedChartLibrary().getFullPathName().endsWith ("/resources/chartjs/chart.umd.min.js"));

    const auto shipped = inlineChartLibrary (TestCheckout::file ("resources/chartjs/chart.umd.min.js"));
    ASSERT_TRUE (shipped.source.startsWith ("/*!\n * Chart.js v4.4.2")) << "the library and its licence line";
    EXPECT_TRUE (shipped.address.isEmpty());

    // HTML matches element names without regard to case, so "</SCRIPT " would end the element too
    // and has to be counted.
    const auto lower = [] (const juce::String& page) { return page.toLowerCase(); };
    const struct
    {
        const char* name;
        ChartLibrary library;
        bool charts;
    } cases[] = {
        {"the shipped copy", shipped, true},
        {"a copy that names the end of its element", {{}, "var a='</script>',b='</SCRIPT ';var Chart=1;"}, true},
        {"no copy", inlineChartLibrary (TestCheckout::file ("resources/chartjs/missing.js")), false},
    };
    // With a library the page has two script elements, the library and the page's own code.
    // Without one the library's element is left out, and the page's own is still there.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto page = buildHtmlFromData (ReportData{}, c.library);
        // Nothing to load from elsewhere: the page keeps its charts wherever it is moved.
        EXPECT_FALSE (page.contains ("<script src"));
        EXPECT_FALSE (page.contains ("file:"));
        EXPECT_EQ (countOccurrences (lower (page), "<script"), c.charts ? 2 : 1);
        EXPECT_EQ (countOccurrences (lower (page), "</script"), c.charts ? 2 : 1);
        if (c.charts)
        {
            // "</" is written as "<\/", which means the same inside a JavaScript string but does
            // not end the element: '</script>' becomes '<\/script>'.
            EXPECT_TRUE (page.contains (c.library.source.replace ("</", "<\\/"))) << "the script whole";
        }
        EXPECT_TRUE (page.endsWith ("</script>\n</body>\n</html>"));
    }
    // The library's code still starts on a line of its own, so its line breaks survive being
    // placed in the page.
    EXPECT_TRUE (buildHtmlFromData (ReportData{}, shipped).contains ("\n!function(t,e){"));
}
