/*
 * Gathers files and machine facts for a problem report and packs them into one zip. planContents
 * decides what goes in and under which names; describe turns that plan into text and writeArchive
 * packs from the same plan. readSystemInfo supplies the facts that createDiagnosticInfo prints,
 * and writeArchive takes the report text as a separate argument for the plan entry that has no
 * source file. Nothing is remembered between calls, so writeArchive checks each file again, as it
 * may have vanished or grown since planning.
 */
#include "library/report/DiagnosticArchive.h"

#include "config/LogManager.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"

#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace DiagnosticArchive
{
namespace
{
    const juce::String reportName = "Tessaro_Diagnostic.txt";
    // Seven days in milliseconds: 7 * 24 * 60 * 60 * 1000.
    constexpr juce::int64 crashReportAgeMs = 604800000;

    /** Standard stream formatting of a double (16384 MB / 1024 prints as 16). */
    juce::String general (double value)
    {
        // The default precision keeps six significant digits, so 15890 MB / 1024 = 15.517578125
        // prints as 15.5176.
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // A file that cannot be opened gives an empty text, which the parsers below turn into an empty
    // name or 0, so a missing source does not stop the report.
    juce::String readProcText (const char* path)
    {
        // /proc files report size 0: read them as a stream.
        juce::FileInputStream in{juce::File (path)};
        return in.openedOk() ? in.readEntireStreamAsString() : juce::String();
    }

    // Searched in this order; a file two patterns match is taken once.
    const char* const crashPatterns[] = {"Tessaro*.ips", "Tessaro*.crash", "TessaroConnectorPlugin*.ips", "TessaroConnectorPlugin*.crash"};
} // namespace

// NAME may stand before PRETTY_NAME, so it is only remembered while the search goes on, and the
// first PRETTY_NAME ends it. Testing the start of the line keeps PRETTY_NAME= from passing as
// NAME=. NAME="Foo" followed by PRETTY_NAME="Foo 5" gives Foo 5, without the quotes.
juce::String parseOsRelease (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    juce::String name;
    for (const auto& line : lines)
    {
        if (line.startsWith ("PRETTY_NAME="))
            return line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        if (line.startsWith ("NAME="))
            name = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
    }
    return name;
}

juce::String parseCpuModel (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
        if (line.startsWith ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

// The file states kB and the number parser stops at the unit: "MemTotal: 16384000 kB" gives
// 16384000 / 1024 = 16000. A remainder is dropped, and a text without the line gives 0.
int64_t parseMemTotalMb (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
        if (line.startsWith ("MemTotal:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024;
    return 0;
}

SystemInfo readSystemInfo()
{
    SystemInfo info;
    info.osName = parseOsRelease (readProcText ("/etc/os-release"));
    info.cpuModel = parseCpuModel (readProcText ("/proc/cpuinfo"));
    info.memoryMb = parseMemTotalMb (readProcText ("/proc/meminfo"));

    utsname names{};
    if (uname (&names) == 0)
    {
        info.kernel = juce::String (names.sysname) + " " + juce::String (names.release);
        info.hostName = names.nodename;
        info.architecture = names.machine;
    }

    // sysconf returns -1 when it cannot tell; the lower bound turns that into 0.
    info.logicalCpus = (int) juce::jmax (0L, sysconf (_SC_NPROCESSORS_ONLN));
    info.pageSize = (int64_t) juce::jmax (0L, sysconf (_SC_PAGESIZE));
    return info;
}

std::vector<Item> planContents (const Context& context, juce::Time now)
{
    std::vector<Item> plan;
    const auto logs = context.appDataFolder.getChildFile ("logs");

    auto addIfFile = [&plan] (const juce::File& file, const juce::String& name, const juce::String& description) {
        if (file.existsAsFile())
            plan.push_back ({name, file, description});
    };

    addIfFile (logs.getChildFile ("Tessaro_Debug.log"), "Tessaro_App.log", "Application log");
    addIfFile (logs.getChildFile ("Tessaro_Plugin_Debug.log"), "Tessaro_Plugin.log", "Plug-in log");
    addIfFile (context.appDataFolder.getChildFile ("config.json"), "config.json", "Configuration (settings, watched folder paths, collections)");

    // Names already taken, shared by all folders and patterns. Tessaro*.ips also matches
    // TessaroConnectorPlugin_1.ips, which the third pattern finds again; without this list it
    // would be planned twice. Only the file name is compared, so of equal names in two folders the
    // earlier folder's file is taken.
    juce::StringArray crashNames;
    const auto oldest = now.toMilliseconds() - crashReportAgeMs;
    for (const auto& folder : context.crashFolders)
    {
        if (! folder.isDirectory())
            continue;

        for (auto* pattern : crashPatterns)
        {
            // Directory listings come in no fixed order, so they are sorted to make the plan
            // repeatable.
            auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
            files.sort();
            for (const auto& file : files)
            {
                const auto name = file.getFileName();
                const auto modified = file.getLastModificationTime().toMilliseconds();
                // A time of 0 means no time could be read, and such a file is passed over like one
                // that is too old. A file exactly at the age limit is still taken.
                if (modified <= 0 || modified < oldest || crashNames.contains (name))
                    continue;
                crashNames.add (name);
                plan.push_back ({name, file, "Crash report"});
            }
        }
    }

    if (! crashNames.isEmpty())
        LogManager::info ("Diagnostic: collected " + juce::String (crashNames.size()) + " crash log(s)");

    plan.push_back ({reportName, {}, "System report (operating system, processor, memory, host name, library and configuration paths)"});
    return plan;
}

juce::String describe (const std::vector<Item>& plan)
{
    juce::String text;
    for (const auto& item : plan)
        text << "- " << item.archiveName << ": " << item.description
             << (item.source == juce::File() ? juce::String() : " (" + item.source.getFullPathName() + ")") << "\n";
    return text;
}

// Besides building text, this walks the whole thumbnail tree and briefly creates a file there, so
// its cost grows with the cache. A missing database, configuration or thumbnail folder is reported
// as such and does not end the report.
juce::String createDiagnosticInfo (const Context& context, const SystemInfo& system, juce::Time now)
{
    const auto memoryGb = general ((double) (int) system.memoryMb / 1024.0);

    juce::String r;
    r << "Tessaro Diagnostic Report\n"
      << "========================\n\n"
      << "Generated: " << now.toString (true, true, true, false) << "\n\n"
      << "System Information\n------------------\n"
      << "Operating System: " << system.osName << "\n"
      << "Kernel: " << system.kernel << "\n"
      << "Computer Name: " << system.hostName << "\n"
      << "CPU: " << system.cpuModel << "\n"
      << "CPU Cores: " << system.logicalCpus << "\n"
      << "Architecture: " << system.architecture << "\n"
      << "RAM: " << memoryGb << " GB\n"
      << "Page Size: " << juce::String (system.pageSize) << " bytes\n\n"
      << "Tessaro Application\n-------------------\n"
      << "Version: " << context.version << "\n"
      << "Build: " << context.build << "\n"
      << "JUCE Version: " << juce::SystemStats::getJUCEVersion() << "\n\n"
      << "Database Information\n--------------------\n";

    const auto database = context.appDataFolder.getChildFile ("db").getChildFile ("Tessaro_Library.db");
    if (database.existsAsFile())
        r << "Database Path: " << database.getFullPathName() << "\n"
          << "Database Size: " << general ((double) database.getSize() / 1048576.0) << " MB\n"
          << "Database Modified: " << database.getLastModificationTime().toString (true, true, false, false) << "\n";
    else
        r << "Database: Not found\n";

    r << "\nAudio System\n------------\nAudio System: ALSA\nDefault Sample Rate: 48000 Hz\n\n"
      << "Plugin Connection\n-----------------\nConnected Plugins: " << context.connectedPlugins << "\n";
    if (context.linkServerRunning)
        r << "IPC Server Running: Yes\n";

    r << "\nPerformance Metrics\n-------------------\nSystem Memory: " << memoryGb << " GB\n";

    const auto thumbnails = context.appDataFolder.getChildFile ("thumbnails");
    if (! thumbnails.isDirectory())
    {
        r << "Thumbnail Directory: NOT FOUND\n";
    }
    else
    {
        int count = 0, lastHour = 0;
        int64_t bytes = 0;
        // Starts at the epoch, so later file times replace it; the count > 0 test below keeps this
        // start value from being printed for an empty cache.
        juce::Time newest;
        const auto hourAgo = now - juce::RelativeTime::hours (1);
        for (const auto& entry : juce::RangedDirectoryIterator (thumbnails, true, "*.png", juce::File::findFiles))
        {
            ++count;
            bytes += entry.getFileSize();
            const auto modified = entry.getModificationTime();
            newest = juce::jmax (newest, modified);
            if (modified > hourAgo)
                ++lastHour;
        }

        int subfolders = 0;
        // Counts only the direct subfolders of v1, while the file search above goes through every
        // level.
        const auto v1 = thumbnails.getChildFile ("v1");
        if (v1.isDirectory())
            subfolders = v1.getNumberOfChildFiles (juce::File::findDirectories);

        r << "Thumbnail Cache Files: " << count << "\n"
          << "Thumbnail Cache Size: " << general ((double) bytes / 1048576.0) << " MB\n"
          << "Thumbnail Subdirectories: " << subfolders << "\n";
        if (count > 0)
        {
            r << "Most Recent Generation: " << newest.formatted ("%Y-%m-%d %H:%M:%S");
            if (lastHour > 0)
                r << " (" << lastHour << " in last hour)";
            r << "\n";
        }

        // Whether the folder accepts files is found by really creating one, as permission bits do
        // not reveal a read-only mount. The probe is deleted only after a successful create.
        const auto probe = thumbnails.getChildFile ("write_test.tmp");
        const bool writable = probe.create().wasOk();
        if (writable)
            probe.deleteFile();
        r << "Thumbnail Write Test: " << (writable ? "OK" : "FAILED") << "\n";
    }

    r << "\nConfiguration Summary\n---------------------\n";
    const auto config = context.appDataFolder.getChildFile ("config.json");
    if (config.existsAsFile())
        r << "Config File: Present\nConfig Size: " << juce::String (config.getSize()) << " bytes\n";
    else
        r << "Config File: Not found\n";

    r << "Left Panel Visible: " << (context.leftPanelVisible ? "Yes" : "No") << "\n"
      << "Right Panel Visible: " << (context.rightPanelVisible ? "Yes" : "No") << "\n";
    if (context.smartCollections >= 0)
        r << "Smart Collections: " << context.smartCollections << "\n";

    return r;
}

// A colon is not allowed in Windows file names, so 14:07:09 becomes 14-07-09. The name is exact to
// the second: two calls within one second give the same file.
juce::File archiveFile (const juce::File& folder, juce::Time now)
{
    return folder.getChildFile ("Tessaro_Diagnostic_" + now.toString (true, true, true, true).replace (" ", "_").replace (":", "-") + ".zip");
}

// Entries are queued, then compressed into memory, and only a finished archive goes to the target,
// so a failed build leaves an existing target as it was. A planned file that is gone or unreadable
// does not fail the whole.
juce::Result writeArchive (const std::vector<Item>& plan, const juce::String& reportText, const juce::File& target)
{
    juce::ZipFile::Builder builder;
    juce::StringArray stored;

    for (const auto& item : plan)
    {
        // A name is noted only once its entry is queued, so an item that was left out does not
        // block a later one of the same name.
        if (stored.contains (item.archiveName))
            continue;

        if (item.source == juce::File())
        {
            // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would
            // turn them into CR CR LF.
            const auto crlf = reportText.replace ("\r\n", "\n").replace ("\n", "\r\n");
            // The builder owns the stream and reads it only in writeToStream, when crlf no longer
            // exists, so the stream must keep its own copy (the true argument). The same holds for
            // content below.
            builder.addEntry (new juce::MemoryInputStream (crlf.toRawUTF8(), crlf.getNumBytesAsUTF8(), true), 9, item.archiveName,
                              juce::Time::getCurrentTime());
        }
        else if (item.source.existsAsFile())
        {
            // Read now, so a log that grows meanwhile is stored as one consistent snapshot.
            juce::MemoryBlock content;
            if (const auto read = BoundedFileRead::readBytes (item.source, maxEntryBytes, content); read.failed())
            {
                LogManager::info ("Diagnostic: " + item.archiveName + " left out: it " + read.getErrorMessage());
                continue;
            }
            builder.addEntry (new juce::MemoryInputStream (content, true), 9, item.archiveName, item.source.getLastModificationTime());
        }
        else
        {
            continue;
        }
        stored.add (item.archiveName);
    }

    juce::MemoryOutputStream zip;
    if (! builder.writeToStream (zip, nullptr))
        return juce::Result::fail ("Could not build the archive");

    // The folder is created only after the archive is built, so a failed build leaves no empty
    // folder behind.
    if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("Cannot create " + target.getParentDirectory().getFullPathName());

    return AtomicFileWriter::writeBlock (target, zip.getMemoryBlock());
}
} // namespace DiagnosticArchive
