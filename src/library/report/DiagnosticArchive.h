#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The diagnostic archive a user can send with a problem report: the logs, the
    configuration, recent crash reports and a plain-text system report.

    The caller first gets the list of what would go in (planContents) and shows it;
    only then is the archive written, in one atomic step.
*/
namespace DiagnosticArchive
{
/** What the report says about the running application; filled by the main window. */
struct Context
{
    juce::File appDataFolder;             // "Tessaro" in the user's configuration folder
    juce::Array<juce::File> crashFolders; // none on Linux unless configured
    juce::String version, build;
    int connectedPlugins = 0;
    bool linkServerRunning = false;
    bool leftPanelVisible = true, rightPanelVisible = true;
    int smartCollections = -1; // -1: no collection manager
};

/** Facts about the machine, from Linux sources (/etc/os-release, uname, /proc, sysconf). */
struct SystemInfo
{
    juce::String osName, kernel, hostName, cpuModel, architecture;
    int logicalCpus = 0;
    int64_t memoryMb = 0;
    int64_t pageSize = 0;
};

SystemInfo readSystemInfo();

/** The PRETTY_NAME of an os-release text (else NAME, else empty). */
juce::String parseOsRelease (const juce::String& text);
/** The first "model name" of a /proc/cpuinfo text. */
juce::String parseCpuModel (const juce::String& text);
/** MemTotal of a /proc/meminfo text, in whole megabytes. */
int64_t parseMemTotalMb (const juce::String& text);

/** One entry of the archive. The report text has no source file. */
struct Item
{
    juce::String archiveName;
    juce::File source;
    juce::String description;
};

/** Everything the archive would hold, in archive order, the report text last. */
std::vector<Item> planContents (const Context& context, juce::Time now);

/** A readable list of the plan (one line per entry with its path) for the question shown first. */
juce::String describe (const std::vector<Item>& plan);

/** The report text, lines separated by "\n". */
juce::String createDiagnosticInfo (const Context& context, const SystemInfo& system, juce::Time now);

/** "Tessaro_Diagnostic_<d_Mon_yyyy_hh-mm-ss>.zip" in the folder. */
juce::File archiveFile (const juce::File& folder, juce::Time now);

/** A log rotates at 10 MiB and a configuration is refused above 16 MiB: a planned file
    larger than this, or no regular file (a pipe, a link to an endless device), is left
    out unread. */
constexpr juce::int64 maxEntryBytes = 64 * 1024 * 1024;

/** Writes the archive: every planned file that still exists and can be read within
    maxEntryBytes, and the report text with CR LF line ends. Written atomically; the
    target is never left half-written. */
juce::Result writeArchive (const std::vector<Item>& plan, const juce::String& reportText, const juce::File& target);
} // namespace DiagnosticArchive
