/*
 * Turns collected report data into one HTML page, built as a single string from a head, a row of
 * sections and a closing script. The sections hold empty canvases, and the script at the end fills
 * them by id, so both sides must use the same ids. Names and paths from the library pass through
 * escHtml on their way into markup and through scriptString on their way into script. Folder rows
 * are tied together by ids in data attributes, which the script follows to open and close them.
 * The chart library comes from an address or is carried inline; without either, the page keeps its
 * tables and figures but draws no charts.
 */
#include "library/report/LibraryReport.h"

#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/BoundedFileRead.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace LibraryReport
{
namespace
{
    // Twenty colours: chartArrays picks one with i % 20, so the list and that modulus must change
    // together.
    const juce::StringArray palette{"#a78bfa", "#818cf8", "#60a5fa", "#34d399", "#fbbf24", "#f87171", "#e879f9",
                                    "#38bdf8", "#4ade80", "#fb923c", "#a3e635", "#2dd4bf", "#f472b6", "#c084fc",
                                    "#94a3b8", "#67e8f9", "#fca5a5", "#86efac", "#fde68a", "#c4b5fd"};

    // Marks what is missing rather than a real category: the "No Genre" and "Unclassified" entries
    // in charts and the No Genre column of the folder table.
    const char* const gray = "#4a4a5a";

    /** Shortest general form with at most six significant digits ("12.5", "100"). */
    juce::String general (double value)
    {
        // The default stream format turns to exponents from a million up (1e+06), so this suits
        // percentages and scaled sizes; raw counts go through N instead.
        std::ostringstream out;
        out << value;
        return out.str();
    }

    double roundOneDecimal (double value)
    {
        // Scales, rounds and scales back: 12.34 becomes 123.4, then 123, then 12.3. Halves round
        // away from zero.
        return std::round (value * 10.0) / 10.0;
    }

    // Makes a double-quoted script literal of a label. Backslashes are doubled first; done later,
    // that step would also double the ones the other replacements add. A double quote is not
    // escaped but turned into a single one, so the label A "B"</x> comes out as "A 'B'\x3c/x>".
    // The last two characters replaced are line separators, which older script engines treat as
    // line ends inside a literal.
    juce::String scriptString (const juce::String& text)
    {
        // The label sits in a script element: nothing may end the literal or the element.
        const auto body = text.replace ("\\", "\\\\")
                              .replace ("\"", "'")
                              .replace ("\n", "\\n")
                              .replace ("\r", "\\r")
                              .replace ("<", "\\x3c")
                              .replace (juce::String::charToString (0x2028), "\\u2028")
                              .replace (juce::String::charToString (0x2029), "\\u2029");
        return "\"" + body + "\"";
    }

    // Exact, case-sensitive match on the label; the first hit wins and a label that is not in the
    // list counts as 0. Callers rely on that 0 when a library has no such files.
    int64_t countOf (const std::vector<LabelCount>& list, const juce::String& label)
    {
        for (const auto& entry : list)
            if (entry.label == label)
                return entry.count;
        return 0;
    }

    // The class names are shared with the markup and script below. The script adds "open" to an
    // arrow to turn it, and the fixed heights of the .cw variants give the charts their size,
    // because they are drawn with maintainAspectRatio off and fill their container. The raw string
    // ends at its CSS delimiter, so quotes and brackets inside need no escaping.
    const char* const styleSheet = R"CSS(
:root{--bg:#0a0a0f;--bg2:#12121a;--card:#1a1a26;--b:rgba(255,255,255,0.07);--txt:#e8e6e3;--txt2:#9a96a0;--txt3:#5a566a;--p:#a78bfa;--pbg:rgba(167,139,250,0.08)}
*{box-sizing:border-box;margin:0;padding:0}
html{font-size:15px;scroll-behavior:smooth}
body{background:var(--bg);color:var(--txt);font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',system-ui,sans-serif;line-height:1.6}
nav{position:sticky;top:0;z-index:100;height:52px;background:rgba(10,10,15,0.92);backdrop-filter:blur(12px);-webkit-backdrop-filter:blur(12px);border-bottom:1px solid var(--b);display:flex;align-items:center;gap:1.5rem;padding:0 2rem;overflow-x:auto;white-space:nowrap}
nav .brand{font-weight:700;color:var(--p);flex-shrink:0}
nav a{color:var(--txt2);text-decoration:none;text-transform:uppercase;font-size:.76rem;font-weight:500;letter-spacing:.04em}
nav a:hover{color:var(--p)}
.wrap{max-width:1100px;margin:0 auto;padding:0 2rem}
section{padding:3.5rem 0 1.5rem}
.hero{padding:5rem 0 2.5rem}
section+section{border-top:1px solid var(--b)}
h1{font-size:2.2rem;font-weight:700;margin-bottom:.6rem}
h2{font-size:1.3rem;font-weight:600;margin-bottom:.6rem}
h3{font-size:.82rem;text-transform:uppercase;letter-spacing:.06em;color:var(--txt2);font-weight:600;margin-bottom:.8rem}
p.sub{color:var(--txt2);max-width:62ch;font-size:.92rem;margin-bottom:1.4rem}
.stat-row{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:1rem;margin-top:1.5rem}
.stat-card{background:var(--card);border:1px solid var(--b);border-radius:10px;padding:1rem 1.2rem}
.val{font-size:1.7rem;font-weight:700;color:var(--p)}
.val.warn{color:#f87171}
.lbl{font-size:.72rem;text-transform:uppercase;letter-spacing:.06em;color:var(--txt2)}
.grid-2{display:grid;grid-template-columns:1fr 1fr;gap:1rem;margin-bottom:1rem}
@media (max-width:820px){.grid-2{grid-template-columns:1fr}}
.chart-card{background:var(--card);border:1px solid var(--b);border-radius:12px;padding:1.2rem 1.4rem;margin-bottom:1rem}
.cw{position:relative;width:100%}
.cw.tall{height:400px}.cw.medium{height:260px}.cw.small{height:200px}.cw.donut{height:280px}
.cnote{font-size:.76rem;color:var(--txt3);margin-top:.6rem}
.tag-table{width:100%;border-collapse:collapse;font-size:.8rem}
.tag-table td{padding:.25rem .4rem;border-bottom:1px solid rgba(255,255,255,0.03)}
.tag-label{font-family:ui-monospace,Menlo,monospace;color:var(--txt)}
.tag-bar-cell{width:44%}
.tag-bar{height:5px;background:var(--p);border-radius:3px}
.tag-count,.tag-pct{text-align:right;font-variant-numeric:tabular-nums;color:var(--txt2)}
.folder-table{width:100%;border-collapse:collapse;font-size:.82rem}
.folder-table th{text-align:left;font-size:.68rem;text-transform:uppercase;letter-spacing:.06em;color:var(--txt3);padding:.4rem;border-bottom:1px solid var(--b)}
.folder-table td{padding:.4rem;border-bottom:1px solid rgba(255,255,255,0.03)}
.folder-table tr:hover td{background:var(--pbg)}
.fname{max-width:240px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.num{text-align:right;font-variant-numeric:tabular-nums}
.toggle-arrow{cursor:pointer;color:var(--txt3);display:inline-block;transition:transform .15s;user-select:none}
.toggle-arrow.open{transform:rotate(90deg)}
.sub-row td:first-child{border-left:2px solid rgba(167,139,250,0.25)}
.sub-row .fname{font-size:.78rem;color:var(--txt2)}
.mini-wrap{display:flex;align-items:center;gap:.4rem}
.mini-track{width:64px;height:4px;background:rgba(255,255,255,0.06);border-radius:2px;overflow:hidden}
.mini-fill{height:100%}
.mini-val{font-size:.73rem;color:var(--txt3);min-width:34px}
.reason-list{list-style:none}
.reason-list li{padding:.3rem 0;border-bottom:1px solid rgba(255,255,255,0.04);font-size:.82rem}
.dim{color:var(--txt3)}
.toggle-btn{background:none;border:1px solid var(--b);color:var(--txt2);border-radius:6px;padding:.15rem .6rem;font-size:.72rem;cursor:pointer;margin-bottom:.6rem}
.toggle-btn:hover{color:var(--p);border-color:var(--p)}
footer{text-align:center;font-size:.76rem;color:var(--txt3);border-top:1px solid var(--b);padding:2rem 0}
)CSS";

    // Joins script source, not values: labels and values are array literals, colours is either an
    // array or one quoted colour, and extra holds further dataset properties and must begin with a
    // comma. The result is the "data" property without a trailing comma, so the caller adds one
    // before "options".
    juce::String chartData (const ChartArrays& arrays, const juce::String& colours, const juce::String& extra)
    {
        return "data:{labels:" + arrays.labels + ",datasets:[{data:" + arrays.values + ",backgroundColor:" + colours + extra + "}]}";
    }

    // The tooltip argument is a script expression over c, placed right after "return", so it must
    // bring its own quotes. With indexAxis 'y' the bars lie flat and x becomes the value axis,
    // which is why FMT sits on the x ticks here and on the y ticks in verticalBar.
    juce::String horizontalBar (const juce::String& id, const std::vector<LabelCount>& list, const juce::String& tooltip)
    {
        const auto arrays = chartArrays (list);
        return "new Chart('" + id + "',{type:'bar'," + chartData (arrays, arrays.colours, ",borderRadius:3,borderSkipped:false") + ",options:{indexAxis:'y',responsive:true,maintainAspectRatio:false,plugins:{legend:{display:false},"
                                                                                                                                   "tooltip:{callbacks:{label:function(c){return " +
               tooltip + ";}}}},scales:{x:{grid:{color:'rgba(255,255,255,0.04)'},ticks:{callback:FMT}},"
                         "y:{grid:{display:false},ticks:{font:{size:11}}}}}});\n";
    }

    juce::String verticalBar (const juce::String& id, const std::vector<LabelCount>& list, const juce::String& fixedColour,
                              bool smallTicks = false)
    {
        const auto arrays = chartArrays (list);
        // Without a fixed colour each bar takes its own from the palette; with one, a single
        // quoted colour replaces the array and applies to the whole dataset. The quotes are added
        // here, so callers pass the bare colour.
        const auto colours = fixedColour.isEmpty() ? arrays.colours : "'" + fixedColour + "'";
        return "new Chart('" + id + "',{type:'bar'," + chartData (arrays, colours, ",borderRadius:3") + ",options:{responsive:true,maintainAspectRatio:false,plugins:{legend:{display:false}},"
                                                                                                        "scales:{x:{grid:{display:false}" +
               (smallTicks ? ",ticks:{font:{size:10}}" : "") + "},y:{grid:{color:'rgba(255,255,255,0.04)'},ticks:{callback:FMT}}}}});\n";
    }

    // Both texts go in as markup without escaping. The callers here pass formatted numbers and
    // fixed labels; a name from the library would need escHtml first.
    juce::String statCard (const juce::String& value, const juce::String& label)
    {
        return "<div class='stat-card'><div class='val'>" + value + "</div><div class='lbl'>" + label + "</div></div>";
    }

    juce::String typeCells (int64_t total, int64_t drums, int64_t melody, int64_t chord, int64_t noGenre, int64_t dark)
    {
        // A total of zero gives 0 rather than a division by zero. With 120 files of which 30 are
        // drums the first cell gets 25. The parts may overlap, so the five cells need not add up
        // to 100, and their order must follow the column headings in folderSection.
        const auto pct = [total] (int64_t part) { return total > 0 ? (double) part / (double) total * 100.0 : 0.0; };
        return "<td>" + miniBar (pct (drums), "#a78bfa") + "</td><td>" + miniBar (pct (melody), "#34d399") + "</td><td>" + miniBar (pct (chord), "#fbbf24") + "</td><td>" + miniBar (pct (noGenre), gray) + "</td><td>" + miniBar (pct (dark), "#ef4444") + "</td>";
    }

    // The click handler in chartScript finds the arrow by this class and takes the row around it
    // as the one to open. Rows without sub-folders are written without it.
    const char* const toggleArrow = "<span class='toggle-arrow'>&#9654;</span> ";
} // namespace

juce::File shippedChartLibrary()
{
    // Only puts the path together; whether the file can be read shows later, in
    // inlineChartLibrary.
    return AppPaths::getResourcesFolder().getChildFile ("chartjs").getChildFile ("chart.umd.min.js");
}

ChartLibrary inlineChartLibrary (const juce::File& script)
{
    // Chart.js 4 is some 200 KB; a file far beyond that is not the library.
    constexpr juce::int64 maxScriptBytes = 8 * 1024 * 1024;
    // The address stays empty, which makes chartLibraryElement take the source instead.
    ChartLibrary library;
    if (const auto read = BoundedFileRead::readText (script, maxScriptBytes, library.source); read.failed())
    {
        LogManager::info ("[LibraryReport] Chart library not read, the page has no charts: " + read.getErrorMessage());
        // Whatever the failed read left behind must not end up in the page. With an empty source
        // no script element is written, and the script at the end of the page then skips the
        // drawing.
        library.source.clear();
    }
    return library;
}

juce::String N (int64_t value)
{
    const bool negative = value < 0;
    // Negated as an unsigned value, because the smallest int64_t has no positive counterpart and
    // negating it as signed would overflow. The sign is put back at the end.
    auto digits = juce::String (negative ? -(juce::uint64) value : (juce::uint64) value);
    juce::String out;
    const int length = digits.length();
    for (int i = 0; i < length; ++i)
    {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 has
        // seven digits, so commas fall before index 1 (six left) and index 4 (three left), giving
        // 1,234,567. The test for i > 0 keeps 123456 from starting with one.
        if (i > 0 && (length - i) % 3 == 0)
            out << ",";
        out << digits[i];
    }
    return negative ? "-" + out : out;
}

juce::String escHtml (const juce::String& text)
{
    // The ampersand must come first, or it would escape the entities the later steps put in: "<"
    // would end up as "&amp;lt;". Both kinds of quote are replaced because the attributes on this
    // page use either.
    return text.replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;")
        .replace ("'", "&#39;");
}

juce::String miniBar (double percent, const juce::String& colour)
{
    // Only the bar is capped at 100 and cut to a whole number; the text beside it keeps one
    // decimal. 33.37 gives a bar of 33% and the text "33.4%".
    const auto width = (int) std::min (percent, 100.0);
    return "<div class=\"mini-wrap\"><div class=\"mini-track\"><div class=\"mini-fill\" style=\"width:" + juce::String (width) + "%;background:" + colour + "\"></div></div><span class=\"mini-val\">" + general (roundOneDecimal (percent)) + "%</span></div>";
}

juce::String percentText (int64_t part, int64_t whole)
{
    // An empty library gives "0" rather than a division by zero. The percent sign is left to the
    // caller.
    if (whole == 0)
        return "0";
    // Scaling by 1000 and dividing by 10 keeps one decimal of the percentage: 1 of 3 gives 333.3,
    // rounded to 333, shown as "33.3".
    return general (std::round ((double) part / (double) whole * 1000.0) / 10.0);
}

juce::String sizeText (int64_t bytes)
{
    // Binary units: the divisor is 1024 to the power of three. 1610612736 bytes give "1.5 GB",
    // while 536870912 bytes are 0.5 of a gigabyte and so are shown as "512 MB".
    const double gb = (double) bytes / 1073741824.0;
    if (gb < 1.0)
        return general (roundOneDecimal (gb * 1024.0)) + " MB";
    return general (roundOneDecimal (gb)) + " GB";
}

juce::String healthShare (int64_t corrupted, int64_t total)
{
    if (total <= 0)
        return "0.0";
    const double share = (double) corrupted / (double) total * 100.0;
    // Small shares keep one decimal so that they do not all round to 0 or 1: 3 of 1000 gives
    // "0.3". From one percent up whole numbers are enough: 37 of 1000 is 3.7 and gives "4".
    if (share < 1.0)
        return juce::String (share, 1);
    return juce::String ((int64_t) std::round (share));
}

ChartArrays chartArrays (const std::vector<LabelCount>& entries)
{
    // Three lists filled in step, so the same index means the same entry in each. An empty input
    // gives three empty arrays, "[]", which are still valid script.
    juce::StringArray labels, values, colours;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        labels.add (scriptString (entry.label));
        values.add (juce::String (entry.count));
        // Compared with the exact label text, so these two must stay the same as the labels in the
        // collected data; otherwise the gap gets an ordinary colour.
        const bool isGap = entry.label == "No Genre" || entry.label == "Unclassified";
        // A gap entry still uses up its place in the palette: the entry after it takes the colour
        // of its own index. Entry 20 starts again with the first colour.
        colours.add ("\"" + (isGap ? juce::String (gray) : palette[(int) (i % 20)]) + "\"");
    }
    return {"[" + labels.joinIntoString (",") + "]", "[" + values.joinIntoString (",") + "]",
            "[" + colours.joinIntoString (",") + "]"};
}

void emitSubfolderRows (juce::String& out, const SubfolderNode& node, const juce::String& parentId, int depth)
{
    // Ends the recursion, and lets the caller pass a leaf without testing it.
    if (node.children.empty())
        return;

    // Pointers into the node's own children, to sort them without copying whole subtrees. They
    // hold because the node is const and outlives this call.
    std::vector<const SubfolderNode*> order;
    for (const auto& [name, child] : node.children)
        order.push_back (&child);
    // Largest folder first; folders with equal totals keep the order they have in the container,
    // so the same data gives the same rows and ids.
    std::stable_sort (order.begin(), order.end(), [] (auto* a, auto* b) { return a->total > b->total; });

    // In rem, growing with the nesting: depth 1 gives 2.2 and depth 2 gives 3.7.
    const auto indent = juce::String (depth * 1.5 + 0.7, 1);

    for (size_t i = 0; i < order.size(); ++i)
    {
        const auto& child = *order[i];
        // The position after sorting, appended to the parent's id, makes the id unique in the
        // table: the first child of "f0" is "f0-0" and its second child is "f0-0-1".
        const auto rowId = parentId + "-" + juce::String ((int) i);
        // The data-parent value must equal the id of the row one level up, since the script
        // compares the two to find the rows to show. Each sub-row starts hidden and is shown when
        // its parent is opened.
        out << "<tr class='sub-row' data-parent='" << escHtml (parentId) << "' data-node-id='" << escHtml (rowId)
            << "' style='display:none'><td class='fname' style='padding-left:" << indent << "rem'>"
            << (child.children.empty() ? "" : toggleArrow) << escHtml (child.name) << "</td><td class='num'>"
            << N (child.total) << "</td>"
            << typeCells (child.total, child.drums, child.melody, child.chord, child.noGenre, child.dark) << "</tr>\n";

        // Goes down before the next sibling, so a folder's rows directly follow it in the table
        // and an opened folder shows its contents right below itself.
        emitSubfolderRows (out, child, rowId, depth + 1);
    }
}

namespace
{
    juce::String compoundTagRows (const ReportData& d)
    {
        juce::String tagRows;
        for (const auto& tag : d.compoundTags)
        {
            // The first tag sets the full width, so the list has to arrive sorted with the largest
            // count first. The loop body runs only when there is an entry, so front() has one to
            // return.
            const auto largest = d.compoundTags.front().count;
            // The bar is relative to the largest tag, the percentage beside it to the whole
            // library: with 400 files for the first tag, 100 for this one and 2000 in all, the bar
            // is 25% wide and the text says 5%.
            const auto width = largest > 0 ? (int64_t) std::round ((double) tag.count / (double) largest * 100.0) : 0;
            tagRows << "<tr><td class='tag-label'>" << escHtml (tag.label) << "</td><td class='tag-bar-cell'><div class='tag-bar' style='width:"
                    << juce::String (width) << "%'></div></td><td class='tag-count'>" << N (tag.count) << "</td><td class='tag-pct'>"
                    << percentText (tag.count, d.totalFiles) << "%</td></tr>\n";
        }
        return tagRows;
    }

    /** Each added folder, then its sub-folders (hidden until opened). */
    juce::String folderRows (const ReportData& d)
    {
        juce::String rows;
        for (size_t n = 0; n < d.folders.size(); ++n)
        {
            const auto& f = d.folders[n];
            // The root of the ids below: emitSubfolderRows builds its row ids from it, and the
            // script reads it back from data-folder.
            const auto rowId = "f" + juce::String ((int) n);
            const bool hasChildren = ! f.root.children.empty();
            // Added folders come with their percentages already worked out, unlike the
            // sub-folders, where typeCells derives them from counts. The cells must keep the same
            // order in both.
            rows << "<tr data-folder='" << rowId << "'><td class='fname' title='" << escHtml (f.path) << "'>"
                 << (hasChildren ? toggleArrow : "") << escHtml (f.name) << "</td><td class='num'>" << N (f.total) << "</td><td>"
                 << miniBar (f.drumsPct, "#a78bfa") << "</td><td>" << miniBar (f.melodyPct, "#34d399") << "</td><td>"
                 << miniBar (f.chordPct, "#fbbf24") << "</td><td>" << miniBar (f.noGenrePct, gray) << "</td><td>"
                 << miniBar (f.darkPct, "#ef4444") << "</td></tr>\n";
            if (hasChildren)
                emitSubfolderRows (rows, f.root, rowId, 1);
        }
        return rows;
    }

    /** The files the scans read only in part, as a card of the health section. */
    juce::String partlyReadCard (const ReportData& d)
    {
        juce::String card;
        // An empty text lets healthSection append the card without a test of its own.
        if (d.partlyReadFiles.empty())
            return card;
        card << "<div class='chart-card' style='margin-top:1.5rem'>\n  <h3>Files Read in Part</h3>\n  <table class='folder-table'>"
                "<thead><tr><th>File</th><th>Read</th></tr></thead><tbody>";
        for (const auto& file : d.partlyReadFiles)
            card << "<tr><td style='word-break:break-all'>" << escHtml (file.path) << "</td><td>" << escHtml (file.reason) << "</td></tr>\n";
        card << "</tbody></table>\n</div>\n";
        return card;
    }

    /** The files the scans could not read or read only in part, when there are any; empty otherwise. */
    juce::String healthSection (const ReportData& d)
    {
        juce::String health;
        // Two cases that exclude each other: with no corrupted files the section holds just the
        // card of partly read ones; otherwise the block below writes the full section and adds
        // that card at its end. When there is neither, the text stays empty and the page has no
        // such section.
        if (d.corruptedCount == 0 && ! d.partlyReadFiles.empty())
            health << "<section id='health'>\n<div class='wrap'>\n<h2>Library Health</h2>\n"
                   << partlyReadCard (d) << "</div>\n</section>\n";
        if (d.corruptedCount > 0)
        {
            health << "<section id='health'>\n<div class='wrap'>\n<h2>Library Health</h2>\n<div class='grid-2'>\n  <div class='chart-card'>\n"
                      "    <h3>Corrupted Files</h3>\n    <div class='stat-card' style='margin-bottom:1rem'>\n      <div class='val warn'>"
                   << N (d.corruptedCount) << "</div>\n      <div class='lbl'>files unreadable (" << healthShare (d.corruptedCount, d.totalFiles)
                   << "% of library)</div>\n    </div>\n    <p style='font-size:0.82rem;color:var(--txt2);margin-bottom:0.6rem'>Reasons:</p>\n"
                      "    <ul class='reason-list'>";
            for (const auto& reason : d.corruptedReasons)
                health << "<li>" << escHtml (reason.label) << " <span class='dim'>(" << N (reason.count) << ")</span></li>\n";
            health << "</ul>\n    <p style='margin-top:1.2rem;font-size:0.76rem;color:var(--txt3);font-style:italic'>Every file of the library "
                      "a scan could not read, until a scan reads it &mdash; files in folders still being scanned may be missing.</p>\n";
            // Shown under the same condition on the paths that
            // LibraryReportGenerator::writeOutputs checks before it adds to the list, so the page
            // does not mention a list that was not attempted.
            if (! d.corruptedPaths.isEmpty())
                health << "    <p style='margin-top:0.6rem;font-size:0.82rem;color:var(--txt2)'>Full list exported to <code style='color:var(--p);"
                          "font-size:0.8rem'>corrupted_files.txt</code> in the same folder as this report.</p>\n";
            health << "  </div>\n  <div class='chart-card'>\n    <h3>By Folder</h3>\n    <table class='folder-table'><tbody>";
            for (const auto& folder : d.corruptedByFolder)
                health << "<tr><td class='fname'>" << escHtml (folder.label) << "</td><td class='num'>" << N (folder.count) << "</td></tr>\n";
            health << "</tbody></table>\n  </div>\n</div>\n";
            health << "<div class='chart-card' style='margin-top:1.5rem'>\n  <h3>Unreadable Files</h3>\n  <table class='folder-table'>"
                      "<thead><tr><th>File</th><th>Reason</th></tr></thead><tbody>";
            for (const auto& file : d.corruptedFiles)
                health << "<tr><td style='word-break:break-all'>" << escHtml (file.path) << "</td><td>" << escHtml (file.reason) << "</td></tr>\n";
            health << "</tbody></table>\n</div>\n"
                   << partlyReadCard (d) << "</div>\n</section>\n";
        }
        return health;
    }

    /** Document head, style sheet and the navigation bar. */
    /** The script text as the content of a script element: "</script" in any letter case
        would end the element, "<\/script" reads the same inside the script's strings. */
    juce::String inlineScript (const juce::String& source)
    {
        juce::String out;
        int from = 0;
        // Copies up to and including the "<", adds a backslash and goes on from the "/". For
        // a</script>b the match is at 1, so "a<" and the backslash are written and the search
        // resumes at 2, giving a<\/script>b. Starting after the "<" also keeps the same match from
        // being found again.
        for (int at = source.indexOfIgnoreCase ("</script"); at >= 0; at = source.indexOfIgnoreCase (from, "</script"))
        {
            out << source.substring (from, at + 1) << "\\";
            from = at + 1;
        }
        // The rest after the last match; without any match from is still 0 and the source is
        // returned as it was.
        return out + source.substring (from);
    }

    juce::String chartLibraryElement (const ChartLibrary& library)
    {
        // The address takes precedence over an inline source. It is escaped because it lands in a
        // quoted attribute.
        if (library.address.isNotEmpty())
            return "<script src=\"" + escHtml (library.address) + "\"></script>";
        if (library.source.isEmpty())
            return {};
        return "<script>\n" + inlineScript (library.source) + "\n</script>";
    }

    juce::String pageHead (const ReportData& d, const ChartLibrary& chartLibrary)
    {
        juce::String page;
        // Opens html, head and body and leaves the body open; chartScript closes it. The library
        // element carries neither async nor defer, so the library has run before the script at the
        // end of the page asks for it.
        page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                "<title>Tessaro &mdash; Library Statistics</title>\n"
             << chartLibraryElement (chartLibrary) << "\n<style>" << styleSheet << "</style>\n</head>\n<body>\n";

        // Each link target must match the id of a section built further down.
        page << "<nav><span class='brand'>Tessaro Stats</span><a href='#overview'>Overview</a><a href='#genre'>Genre</a>"
                "<a href='#types'>Set Types</a><a href='#structure'>Structure</a><a href='#keys'>Keys &amp; Tempo</a>"
                "<a href='#instruments'>Instruments</a><a href='#folders'>Folders</a>"
             << (d.corruptedCount > 0 ? "<a href='#health'>Health</a>" : "") << "</nav>\n";
        return page;
    }

    juce::String overviewSection (const ReportData& d)
    {
        // The label must match the collected data letter for letter. A mismatch would count as 0
        // here and show a genre coverage of 100%.
        const auto noGenreCount = countOf (d.genres, "No Genre");
        // Coverage is what remains after the files without a genre: with 800 files and 200 of them
        // in "No Genre", 600 are classified and the card shows 75%.
        const auto classifiedCount = d.totalFiles - noGenreCount;
        const auto singleTrackCount = countOf (d.trackBuckets, "1 (loop)");
        const auto folderCount = juce::String ((int) d.folders.size());

        juce::String page;
        // The Dark Matter card is written out by hand because statCard has no place for a hover
        // title or a third line.
        page << "<section class='hero' id='overview'><div class='wrap'><h1>Library Statistics</h1><p class='sub'>A data portrait of "
             << N (d.totalFiles) << " MIDI files across " << folderCount << " folders.</p><div class='stat-row'>"
             << statCard (N (d.totalFiles), "Total Files") << statCard (sizeText (d.totalBytes), "Total Size")
             << statCard (folderCount, "Folders") << statCard (percentText (classifiedCount, d.totalFiles) + "%", "Genre Coverage")
             << statCard (N (noGenreCount), "No Genre")
             << "<div class='stat-card' title='No genre AND no type &mdash; invisible to all filters'><div class='val'>" << N (d.darkMatter)
             << "</div><div class='lbl'>Dark Matter</div><div style='font-size:.68rem;color:var(--txt3);margin-top:.3rem'>no genre + no type</div></div>"
             << statCard (percentText (singleTrackCount, d.totalFiles) + "%", "Single-Track Loops") << "</div></div></section>\n";
        return page;
    }

    /** How many genres the chart shows: the heading counts the same. */
    size_t topGenreCount (const ReportData& d)
    {
        // Also the bound for the copy in chartScript: it must not exceed the size of the list, or
        // the range there would run past its end. A library with 8 genres shows 8.
        return std::min<size_t> (21, d.genres.size());
    }

    /** Genre, set type, structure, key and tempo, instrument sections; the script fills their canvases. */
    juce::String chartSections (const ReportData& d)
    {
        const auto noGenreCount = countOf (d.genres, "No Genre");
        const auto singleTrackCount = countOf (d.trackBuckets, "1 (loop)");

        // Every canvas id in these sections appears again in a chart call in chartScript; a canvas
        // whose id has no match there stays blank.
        juce::String page;
        // Nothing is sorted here: the top entries are simply the first ones in d.genres, so the
        // rank of "No Genre" is the one the collected list gives it.
        page << "<section id='genre'><div class='wrap'><h2>Genre Distribution</h2><p class='sub'>Top "
             << (int) topGenreCount (d) << " entries. \"No Genre\" appears at its natural rank &mdash; "
             << percentText (noGenreCount, d.totalFiles)
             << "% of the library is unclassified.</p><div class='chart-card'><div class='cw tall'><canvas id='genreChart'></canvas></div>"
                "<p class='cnote'>\"No Genre\" ("
             << N (noGenreCount) << " files) shown in gray at its sort position &mdash; a classification gap, not a genre.</p></div></div></section>\n";

        // The button carries its own handler, so the tag table can be folded away even when the
        // chart library did not load.
        page << "<section id='types'><div class='wrap'><h2>Set Type Breakdown</h2><div class='grid-2'><div class='chart-card'><h3>Primary Type</h3>"
                "<div class='cw donut'><canvas id='typeDonut'></canvas></div><p class='cnote'>First segment only (e.g. \"drums;melody\" &rarr; "
                "\"drums\")</p></div><div class='chart-card'><h3>Compound Tags &mdash; Top 25</h3><button class='toggle-btn' "
                "onclick=\"var el=document.getElementById('ct');el.style.display=el.style.display==='none'?'':'none'\">Toggle</button>"
                "<div id='ct'><table class='tag-table'><tbody>"
             << compoundTagRows (d) << "</tbody></table></div></div></div></div></section>\n";

        page << "<section id='structure'><div class='wrap'><h2>File Structure</h2><div class='grid-2'><div class='chart-card'><h3>Track Count</h3>"
                "<div class='cw small'><canvas id='trackChart'></canvas></div><p class='cnote'>"
             << percentText (singleTrackCount, d.totalFiles)
             << "% are single-track loops vs multi-track arrangements</p></div><div class='chart-card'><h3>Note Count</h3>"
                "<div class='cw small'><canvas id='noteChart'></canvas></div></div></div><div class='chart-card'><h3>Duration in Bars (4/4 at file tempo)</h3>"
                "<div class='cw medium'><canvas id='barChart'></canvas></div><p class='cnote'>Counted from the bars the library stores for "
                "each file. Files without tempo data excluded.</p></div></div></section>\n";

        // The numbers in these headings, like the one for the instruments below, are fixed text.
        // The lists are drawn whole, so a different limit in the collected data means changing the
        // heading as well.
        page << "<section id='keys'><div class='wrap'><h2>Keys &amp; Tempo</h2><div class='grid-2'><div class='chart-card'><h3>Key Distribution "
                "&mdash; Top 24</h3><div class='cw medium'><canvas id='keyChart'></canvas></div></div><div class='chart-card'><h3>Tempo (BPM)</h3>"
                "<div class='cw medium'><canvas id='tempoChart'></canvas></div></div></div></div></section>\n";

        page << "<section id='instruments'><div class='wrap'><h2>Instruments &mdash; Top 20</h2><p class='sub'>Parsed instrument names from track "
                "headers. Generic names filtered out.</p><div class='chart-card'><div class='cw tall'><canvas id='instChart'></canvas></div>"
                "</div></div></section>\n";
        return page;
    }

    juce::String folderSection (const ReportData& d)
    {
        juce::String page;
        // The column order is a contract with folderRows and typeCells, which write their cells by
        // position: drums, melody, chord, no genre, dark matter.
        page << "<section id='folders'><div class='wrap'><h2>Per-Folder Breakdown</h2><p class='sub' style='max-width:none'>Mini-profile per added "
                "folder. Type percentages overlap (a file can be drums AND melody).</p><div class='chart-card'><table class='folder-table'><thead><tr>"
                "<th>Folder</th><th style='text-align:right'>Files</th><th><span style='color:#a78bfa'>Drums</span></th>"
                "<th><span style='color:#34d399'>Melody</span></th><th><span style='color:#fbbf24'>Chord</span></th>"
                "<th><span style='color:#6b6775'>No Genre</span></th><th><span style='color:#ef4444'>Dark Matter</span></th></tr></thead><tbody>"
             << folderRows (d)
             << "</tbody></table><p class='cnote' style='margin-top:.8rem'>Dark Matter = no genre AND no type &mdash; invisible to all Tessaro "
                "filters.</p></div></div></section>\n";
        return page;
    }

    /** Draws the charts when the chart library loaded; opens and closes folder rows. */
    juce::String chartScript (const ReportData& d)
    {
        // Plain digits, not N: the number becomes a divisor in the tooltip scripts, where the
        // comma in 1,234 would be read as an operator and change the result.
        const auto total = juce::String (d.totalFiles);
        // A copy of the first entries only, cut at the same count as the heading of the genre
        // section.
        std::vector<LabelCount> topGenres (d.genres.begin(), d.genres.begin() + (std::ptrdiff_t) topGenreCount (d));
        const auto types = chartArrays (d.primaryTypes);

        // The typeof test can ask for a name that does not exist without raising an error, so a
        // page without the library skips the drawing. The row handling comes after that block and
        // works either way. FMT shortens axis values: 1500000 becomes 1.5M, 12000 becomes 12K and
        // 999 stays as it is. It is defined ahead of the charts because their options refer to it.
        juce::String page;
        // A click on a closed arrow shows only the direct children, the rows whose data-parent is
        // this row's id. Closing goes through hideBelow, which hides the children, resets their
        // arrows and calls itself for each of them; hiding the children alone would leave deeper
        // rows standing. A folder opened again therefore starts with its sub-folders closed.
        page << "<script>\nif(typeof Chart!=='undefined'){\n"
                "Chart.defaults.color='#9a96a0';Chart.defaults.borderColor='rgba(255,255,255,0.05)';"
                "Chart.defaults.font.family=\"-apple-system,BlinkMacSystemFont,'Segoe UI',system-ui,sans-serif\";\n"
                "var FMT=function(v){return v>=1e6?(v/1e6).toFixed(1)+'M':v>=1e3?(v/1e3).toFixed(0)+'K':v;};\n"
             << horizontalBar ("genreChart", topGenres, "' '+c.raw.toLocaleString()+' files ('+(c.raw/" + total + "*100).toFixed(1)+'%)'")
             << "new Chart('typeDonut',{type:'doughnut',"
             << chartData (types, types.colours, ",borderWidth:1,borderColor:'#1a1a26',hoverOffset:6")
             << ",options:{responsive:true,maintainAspectRatio:false,plugins:{legend:{position:'right',labels:{font:{size:11},padding:9,boxWidth:11}},"
                "tooltip:{callbacks:{label:function(c){return ' '+c.label+': '+c.raw.toLocaleString()+' ('+(c.raw/"
             << total << "*100).toFixed(1)+'%)';}}}}}});\n"
             << verticalBar ("trackChart", d.trackBuckets, {})
             << verticalBar ("noteChart", d.noteBuckets, "rgba(96,165,250,0.7)")
             << verticalBar ("barChart", d.barBuckets, "rgba(52,211,153,0.7)")
             << verticalBar ("keyChart", d.keys, "rgba(167,139,250,0.75)", true)
             << verticalBar ("tempoChart", d.tempoBuckets, "rgba(232,121,249,0.7)")
             << horizontalBar ("instChart", d.instruments, "' '+c.raw.toLocaleString()+' files'")
             << "}\n"
                "function hideBelow(id){document.querySelectorAll('tr[data-parent]').forEach(function(r){if(r.getAttribute('data-parent')!==id)return;"
                "r.style.display='none';var a=r.querySelector('.toggle-arrow');if(a)a.classList.remove('open');"
                "var cid=r.getAttribute('data-node-id');if(cid)hideBelow(cid);});}\n"
                "document.querySelectorAll('.toggle-arrow').forEach(function(a){a.addEventListener('click',function(e){e.stopPropagation();"
                "var tr=a.closest('tr');if(!tr)return;var id=tr.getAttribute('data-folder')||tr.getAttribute('data-node-id');if(!id)return;"
                "if(a.classList.toggle('open')){document.querySelectorAll('tr[data-parent]').forEach(function(r){"
                "if(r.getAttribute('data-parent')===id)r.style.display='';});}else{hideBelow(id);}});});\n"
                "</script>\n</body>\n</html>";
        return page;
    }
} // namespace

// Works on its arguments alone and reads no file or database, so it can run on the worker thread
// once the data is collected.
juce::String buildHtmlFromData (const ReportData& d, const ChartLibrary& chartLibrary)
{
    juce::String page;
    // Saves the first rounds of regrowing the string; a longer page, such as one with the library
    // inline, still grows past it.
    page.preallocateBytes (64 * 1024);
    // The head has to come first because it opens the document; the health section may be an empty
    // text.
    page << pageHead (d, chartLibrary) << overviewSection (d) << chartSections (d) << folderSection (d) << healthSection (d);
    page << "<footer><div class='wrap'>Generated from Tessaro Library &mdash; " << N (d.totalFiles) << " files</div></footer>\n";
    // Has to stay last: the script looks up canvases and arrows as it runs, so they must already
    // be in the document, and its text also closes the body and html elements.
    page << chartScript (d);
    return page;
}
} // namespace LibraryReport
