/*
 * Checks a diagnostic report from its sources to the finished zip: Linux system texts are parsed,
 * a report is composed, the contents are planned, and the plan is written out. The tests build
 * small app folders inside a ScratchFolder and pass in the time, so that names and ages can be
 * predicted. A plan from planContents goes to writeArchive together with the report text, and the
 * result is read back with juce::ZipFile and, where it is installed, with unzip. Files must exist
 * before planning, because the plan reflects what is on disk at that moment.
 */
#include "TestHelpers.h"
#include "library/report/DiagnosticArchive.h"

#include <gtest/gtest.h>
#include <optional>

using namespace DiagnosticArchive;

namespace
{
// Gives the names in the order the archive stores them, so a comparison with an expected array
// checks order as well as presence.
juce::StringArray archiveNames (const juce::File& zip)
{
    juce::ZipFile reader (zip);
    juce::StringArray names;
    for (int i = 0; i < reader.getNumEntries(); ++i)
        names.add (reader.getEntry (i)->filename);
    return names;
}

// A name that is not in the archive yields a null stream and so an empty string, which looks the
// same as an entry that is empty.
juce::String entryText (const juce::File& zip, const juce::String& name)
{
    juce::ZipFile reader (zip);
    std::unique_ptr<juce::InputStream> in (reader.createStreamForEntry (reader.getIndexOfFileName (name)));
    return in != nullptr ? in->readEntireStreamAsString() : juce::String();
}

/** The names `unzip -l` lists, or nothing when unzip is not installed. */
std::optional<juce::StringArray> unzipList (const juce::File& zip)
{
    if (! juce::File ("/usr/bin/unzip").existsAsFile())
        return std::nullopt;

    juce::ChildProcess unzip;
    if (! unzip.start (juce::StringArray{"/usr/bin/unzip", "-l", zip.getFullPathName()}))
        return std::nullopt;
    // Reading comes before waiting: it drains the pipe until unzip closes it, so a long listing
    // cannot fill the pipe and stall the process while this side waits for its exit.
    const auto output = unzip.readAllProcessOutput();
    unzip.waitForProcessToFinish (10000);

    juce::StringArray lines, names;
    lines.addLines (output);
    for (const auto& line : lines)
    {
        // A row such as "27  2025-03-05 14:07  config.json" splits into four tokens. The name is
        // cut from the line after the time "14:07", not taken from the fourth token, so a name
        // with spaces stays whole. The heading and the dashes fail the digits test, and a totals
        // row like "27  3 files" has too few tokens.
        auto tokens = juce::StringArray::fromTokens (line.trim(), " ", {});
        tokens.removeEmptyStrings();
        // "  Length      Date    Time    Name": the name begins in the fourth column.
        if (tokens.size() >= 4 && tokens[0].containsOnly ("0123456789") && tokens[1].contains ("-"))
            names.add (line.trim().fromFirstOccurrenceOf (tokens[2], false, false).trim());
    }
    return names;
}
} // namespace

TEST (DiagnosticArchive, LinuxSourcesAreParsed)
{
    // PRETTY_NAME wins although NAME stands first, and the quotes are removed; NAME alone is the
    // fallback.
    EXPECT_EQ (parseOsRelease ("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ (parseOsRelease ("NAME=Alpine\n"), "Alpine");
    EXPECT_EQ (parseOsRelease (""), "");
    // With several processors listed, the first model name is the one reported.
    EXPECT_EQ (parseCpuModel ("processor\t: 0\nmodel name\t: AMD EPYC 7B13\nprocessor\t: 1\nmodel name\t: other\n"), "AMD EPYC 7B13");
    // 16777216 kB / 1024 = 16384 MB.
    EXPECT_EQ (parseMemTotalMb ("MemTotal:       16777216 kB\nMemFree: 1 kB\n"), 16384);

    // These values come from the machine that runs the test, so just their form and sign can be
    // checked.
    const auto info = readSystemInfo();
    EXPECT_TRUE (info.kernel.startsWith ("Linux "));
    EXPECT_GT (info.logicalCpus, 0);
    EXPECT_GT (info.memoryMb, 0);
    EXPECT_GT (info.pageSize, 0);
    EXPECT_TRUE (info.architecture.isNotEmpty());
}

TEST (DiagnosticArchive, ReportTextFallbacksAndSections)
{
    TestHelpers::ScratchFolder scratch;
    Context context;
    context.appDataFolder = scratch / "Tessaro";
    context.version = "v1.7.0";
    SystemInfo system;
    system.osName = "Debian GNU/Linux 12 (bookworm)";
    system.memoryMb = 16384;
    system.pageSize = 4096;

    // juce::Time counts months from 0, so 2 is March. The last argument selects local time, and
    // 14:07:09 is printed as 2:07:09pm.
    const juce::Time now (2025, 2, 5, 14, 7, 9, 0, true);
    auto text = createDiagnosticInfo (context, system, now);
    EXPECT_TRUE (text.startsWith ("Tessaro Diagnostic Report\n========================\n\nGenerated: 5 Mar 2025 2:07:09pm\n\n"));
    EXPECT_TRUE (text.contains ("Operating System: Debian GNU/Linux 12 (bookworm)\n"));
    EXPECT_TRUE (text.contains ("RAM: 16 GB\nPage Size: 4096 bytes\n"));
    EXPECT_TRUE (text.contains ("Database: Not found\n"));
    EXPECT_TRUE (text.contains ("System Memory: 16 GB\nThumbnail Directory: NOT FOUND\n\n"));
    // Lines whose value is unset are left out, not printed empty, and the write test does not run
    // while the thumbnail folder is missing.
    EXPECT_FALSE (text.contains ("Thumbnail Write Test"));
    EXPECT_FALSE (text.contains ("IPC Server Running"));
    EXPECT_FALSE (text.contains ("Smart Collections"));
    EXPECT_TRUE (text.endsWith ("Right Panel Visible: Yes\n"));

    (scratch / "Tessaro/thumbnails/v1/000").createDirectory();
    context.linkServerRunning = true;
    context.smartCollections = 3;
    text = createDiagnosticInfo (context, system, now);
    EXPECT_TRUE (text.contains ("Thumbnail Cache Files: 0\nThumbnail Cache Size: 0 MB\nThumbnail Subdirectories: 1\nThumbnail Write Test: OK\n"));
    EXPECT_FALSE (text.contains ("Most Recent Generation"));
    // The write test must clean up its probe file, or each report would leave one in the user's
    // thumbnail cache.
    EXPECT_FALSE ((scratch / "Tessaro/thumbnails/write_test.tmp").exists());
    EXPECT_TRUE (text.contains ("IPC Server Running: Yes\n"));
    EXPECT_TRUE (text.endsWith ("Smart Collections: 3\n"));
}

TEST (DiagnosticArchive, PlanSaysWhatGoesInBeforeAnythingIsWritten)
{
    TestHelpers::ScratchFolder scratch;
    Context context;
    context.appDataFolder = scratch / "Tessaro";
    const auto now = juce::Time::getCurrentTime();

    // Even without an app folder the plan holds the report, which is generated and needs no source
    // file.
    auto plan = planContents (context, now);
    ASSERT_EQ (plan.size(), 1u);
    EXPECT_EQ (plan[0].archiveName, "Tessaro_Diagnostic.txt");

    (scratch / "Tessaro/logs").createDirectory();
    (scratch / "Tessaro/logs/Tessaro_Debug.log").replaceWithText ("app log\n");
    (scratch / "Tessaro/logs/Tessaro_Plugin_Debug.log").createDirectory(); // a folder is not a log
    (scratch / "Tessaro/config.json").replaceWithText ("{}");

    const auto crashes = scratch / "crashes";
    crashes.createDirectory();
    // Ages count back from the same `now` that planContents receives, so 6 and 8 days are exact
    // and fall on either side of the age limit. The time is set after writing, because writing
    // would reset it.
    auto crash = [&] (const juce::String& name, int daysAgo) {
        const auto file = crashes.getChildFile (name);
        file.replaceWithText ("crash");
        file.setLastModificationTime (now - juce::RelativeTime::days (daysAgo));
    };
    crash ("Tessaro-2025.ips", 6);
    crash ("Tessaro-old.crash", 8);
    crash ("TessaroConnectorPlugin-1.ips", 1);
    // Recent enough, but the name does not belong to the app.
    crash ("Other.ips", 1);
    context.crashFolders = {crashes, scratch / "missing"};

    plan = planContents (context, now);
    juce::StringArray names;
    for (const auto& item : plan)
        names.add (item.archiveName);
    // Logs come first, then the configuration, the crash files and finally the report. The
    // 8-day-old crash, the foreign name and the log path that is a folder are absent, and the
    // crash folder that does not exist is passed over without an error.
    EXPECT_EQ (names, juce::StringArray ({"Tessaro_App.log", "config.json", "Tessaro-2025.ips", "TessaroConnectorPlugin-1.ips", "Tessaro_Diagnostic.txt"}))
        << names.joinIntoString (",");

    const auto text = describe (plan);
    EXPECT_TRUE (text.contains ((scratch / "Tessaro/logs/Tessaro_Debug.log").getFullPathName()));
    EXPECT_TRUE (text.contains ("config.json: Configuration"));
    EXPECT_TRUE (text.contains ("Tessaro_Diagnostic.txt: System report"));

    // Nothing was written by planning.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (DiagnosticArchive, ArchiveListsPlannedEntriesWithCrLfReport)
{
    TestHelpers::ScratchFolder scratch;
    Context context;
    context.appDataFolder = scratch / "Tessaro";
    (scratch / "Tessaro/logs").createDirectory();
    (scratch / "Tessaro/logs/Tessaro_Debug.log").replaceWithText ("line one\n", false, false, "\n");
    (scratch / "Tessaro/config.json").replaceWithText ("{\"a\":1}");

    const juce::Time now (2025, 2, 5, 14, 7, 9, 0, true);
    // Writing 14-07-09 keeps colons out of the name, which Windows does not accept.
    const auto target = archiveFile (scratch / "Downloads", now);
    EXPECT_EQ (target.getFileName(), "Tessaro_Diagnostic_5_Mar_2025_14-07-09.zip");

    const auto plan = planContents (context, now);
    ASSERT_TRUE (writeArchive (plan, "Report\nsecond line\n", target).wasOk());

    const juce::StringArray expected{"Tessaro_App.log", "config.json", "Tessaro_Diagnostic.txt"};
    EXPECT_EQ (archiveNames (target), expected);
    // A second, independent reader of the zip format. Without unzip the optional is empty and this
    // check is skipped.
    if (const auto listed = unzipList (target))
    {
        EXPECT_EQ (*listed, expected) << listed->joinIntoString (",");
    }

    EXPECT_EQ (entryText (target, "Tessaro_Diagnostic.txt"), "Report\r\nsecond line\r\n");
    // Logs keep their own line ends, unlike the report. The file was written with an explicit "\n"
    // because replaceWithText defaults to CR LF, which would hide a conversion here.
    EXPECT_EQ (entryText (target, "Tessaro_App.log"), "line one\n");

    // No temporary file is left beside the archive.
    EXPECT_EQ ((scratch / "Downloads").getNumberOfChildFiles (juce::File::findFiles), 1);

    // An archive that cannot be placed fails without touching anything.
    (scratch / "blocker").replaceWithText ("x");
    // The parent of a.zip is a plain file here, so the target's folder cannot be made.
    EXPECT_TRUE (writeArchive (plan, "r", (scratch / "blocker").getChildFile ("a.zip")).failed());
}

TEST (DiagnosticArchive, WhatCannotBeReadWithinTheLimitIsLeftOut)
{
    TestHelpers::ScratchFolder scratch;
    Context context;
    context.appDataFolder = scratch / "Tessaro";
    (scratch / "Tessaro/logs").createDirectory();
    (scratch / "Tessaro/logs/Tessaro_Debug.log").replaceWithText ("line one\n");
    const auto config = scratch / "Tessaro/config.json";
    const juce::Time now (2025, 2, 5, 14, 7, 9, 0, true);

    // Each case makes config.json unreadable in its own way. The archive must still succeed with
    // the log and the report, and what stands at the path must not change.
    for (const auto& c : TestHelpers::unreadableFiles (maxEntryBytes, "{}"))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (config));
        // Taken after make and before writing, so that the later comparison shows whether
        // archiving altered the path.
        const auto before = TestHelpers::whatStandsAt (config);
        // A new name for each round keeps an earlier archive from answering for this one.
        const auto target = (scratch / "out").getNonexistentChildFile ("archive", ".zip");

        ASSERT_TRUE (writeArchive (planContents (context, now), "Report", target).wasOk());
        EXPECT_EQ (archiveNames (target), juce::StringArray ({"Tessaro_App.log", "Tessaro_Diagnostic.txt"}));
        EXPECT_EQ (TestHelpers::whatStandsAt (config), before);
        // Clears the path, whatever the case put there, so that the next make starts from nothing.
        config.deleteRecursively();
    }
}
