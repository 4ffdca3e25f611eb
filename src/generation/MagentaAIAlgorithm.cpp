/*
 * Generates MIDI by running a Node.js helper script as a child process and reading its JSON lines.
 * process() checks that what it needs is in place, starts the helper, polls it until it reports
 * done, exits, is cancelled or runs out of time, then reaps it and returns the collected results.
 * handleLine() fills that list during the polling. childLock guards replacing the child handle,
 * because cancel() may come from another thread. The subclasses at the end fix the model, and the
 * trio one also splits its results by channel.
 */
#include "MagentaAIAlgorithm.h"
#include "../platform/AppPaths.h"
#include "../platform/ConfinedFolder.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"

#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
juce::String envValue (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? juce::String::fromUTF8 (v) : juce::String();
}

juce::File resourcesAiFolder()
{
    return AppPaths::getResourcesFolder().getChildFile ("ai");
}

bool hasProperty (const juce::var& values, const char* name)
{
    if (auto* obj = values.getDynamicObject())
        return obj->hasProperty (name);
    return false;
}

juce::var property (const juce::var& values, const char* name)
{
    if (auto* obj = values.getDynamicObject())
        return obj->getProperty (name);
    return {};
}

// existsAsFile() alone would accept a file this user may not open, so access() asks for read
// permission too.
bool isReadableFile (const juce::File& f)
{
    return f.existsAsFile() && ::access (f.getFullPathName().toRawUTF8(), R_OK) == 0;
}

} // namespace

//==============================================================================
MagentaAIAlgorithm::MagentaAIAlgorithm() = default;

MagentaAIAlgorithm::~MagentaAIAlgorithm()
{
    // The child's handle kills and reaps a helper that still runs.
    std::lock_guard<std::mutex> lock (childLock);
    childProcess.reset();
}

bool MagentaAIAlgorithm::isHelperAvailable()
{
    MagentaAIAlgorithm probe;
    return isReadableFile (juce::File (probe.getHelperPath()));
}

juce::String MagentaAIAlgorithm::getNodeBinaryPath() const
{
    // An override wins over the bundled binaries and is returned without a check that it exists;
    // process() refuses the run later if the path is no file.
    const auto fromEnv = envValue ("TESSARO_NODE_PATH");
    if (fromEnv.isNotEmpty())
    {
        logDebug ("Using Node.js binary from TESSARO_NODE_PATH: " + fromEnv);
        return fromEnv;
    }
    // An Apple CPU gets node-arm64 when it is bundled. Without it, or on other CPUs, the answer is
    // node-x64, and that path is returned even if no file is there.
    const juce::String arch = juce::SystemStats::getCpuVendor().contains ("Apple") ? "arm64" : "x64";
    const auto bundled = resourcesAiFolder().getChildFile ("node/node-" + arch);
    if (bundled.existsAsFile())
        return bundled.getFullPathName();
    return resourcesAiFolder().getChildFile ("node/node-x64").getFullPathName();
}

juce::String MagentaAIAlgorithm::getHelperPath() const
{
    const auto fromEnv = envValue ("TESSARO_AI_PATH");
    if (fromEnv.isNotEmpty())
    {
        logDebug ("Using AI helper from TESSARO_AI_PATH: " + fromEnv);
        return fromEnv;
    }
    const auto bundled = resourcesAiFolder().getChildFile ("helper/tessaro-ai.js");
    if (bundled.existsAsFile())
        return bundled.getFullPathName();
    return AppPaths::getSupportFolder().getChildFile ("bin/tessaro-ai.js").getFullPathName();
}

// Clamps to 1-8: a count of 0 is sent as 1, 20 is sent as 8, and a missing one as 3.
juce::String MagentaAIAlgorithm::countArgument (const juce::var& values)
{
    if (! hasProperty (values, "count"))
        return "3";
    return juce::String (juce::jlimit (1, 8, (int) property (values, "count")));
}

// Gives two decimals within 0.5 to 1.5: 0.2 becomes 0.50, 2 becomes 1.50, and a missing setting
// 1.00.
juce::String MagentaAIAlgorithm::temperatureArgument (const juce::var& values)
{
    double t = 1.0;
    if (hasProperty (values, "temperature"))
        t = juce::jlimit (0.5, 1.5, (double) property (values, "temperature"));
    return juce::String (t, 2);
}

juce::String MagentaAIAlgorithm::modelArgument (const juce::var& values)
{
    return hasProperty (values, "model") ? property (values, "model").toString() : juce::String ("basic_rnn");
}

// The cast keeps all 64 bits, but seeds from 2^63 upward are sent as negative numbers: 2^64 - 1
// goes out as -1.
juce::String MagentaAIAlgorithm::seedArgument (std::uint64_t seed)
{
    return juce::String ((juce::int64) seed);
}

juce::String MagentaAIAlgorithm::newRunId()
{
    return juce::Uuid().toString().toLowerCase();
}

juce::File MagentaAIAlgorithm::getLogFile()
{
    return AppPaths::getStateLogsFolder().getChildFile ("ai.log");
}

juce::String MagentaAIAlgorithm::formatLogTime (const juce::Time& t)
{
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Hours 0 and 12 both give 0 after the modulo and are shown as 12, so 00:05:09 reads
    // 12:05:09am and 13:05:09 reads 1:05:09pm.
    int hour = t.getHours() % 12;
    if (hour == 0)
        hour = 12;
    return juce::String (t.getDayOfMonth()) + " " + months[t.getMonth()] + " " + juce::String (t.getYear()) + " " + juce::String (hour) + ":" + juce::String (t.getMinutes()).paddedLeft ('0', 2) + ":" + juce::String (t.getSeconds()).paddedLeft ('0', 2) + (t.getHours() >= 12 ? "pm" : "am");
}

void MagentaAIAlgorithm::logToFile (const juce::String& text) const
{
    const auto folder = AppPaths::getStateLogsFolder();
    if (! folder.isDirectory())
        folder.createDirectory();

    const auto log = folder.getChildFile ("ai.log");
    // Past 1 MiB (1024 * 1024 bytes) the log becomes ai.log.1 and replaces the previous one, so at
    // most one older log is kept. The name ai.log is then free, and the stream below creates a new
    // file.
    if (log.existsAsFile() && log.getSize() > 1048576)
    {
        const auto old = folder.getChildFile ("ai.log.1");
        old.deleteFile();
        log.moveFileTo (old);
    }

    // Line ends become CRLF here, over the whole text, so writeText() gets nullptr and converts
    // nothing. FileOutputStream starts at the end of an existing file, which makes this an append.
    // A log that cannot be opened is skipped silently.
    const auto line = (formatLogTime (juce::Time::getCurrentTime()) + ": " + text + "\n").replace ("\n", "\r\n");
    juce::FileOutputStream out (log);
    if (out.openedOk())
        out.writeText (line, false, false, nullptr);
}

bool MagentaAIAlgorithm::isInsideFolder (const juce::File& file, const juce::File& folder)
{
    struct stat st
    {};
    // lstat() looks at a link itself and not at its target, so a symbolic link fails S_ISREG even
    // when it points to a regular file in the folder. Missing files and directories are refused
    // here as well.
    if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        return false;
    return ConfinedFolder::relativePathInside (file, folder).isNotEmpty();
}

// Checks the fixed start of a Standard MIDI File, not its events. The header takes 14 bytes: MThd,
// a 4-byte length of at least 6, then format, track count and time division in 2 bytes each. That
// is why 13 bytes or fewer are refused. The format is only logged, and the division is not read.
bool MagentaAIAlgorithm::validateMidiFile (const juce::File& file) const
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile() || file.getSize() <= 13)
    {
        logToFile ("MIDI file too small or missing: " + path);
        return false;
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        logToFile ("Cannot open MIDI file: " + path);
        return false;
    }
    char magic[4]{};
    if (in.read (magic, 4) != 4)
    {
        logToFile ("Cannot read MIDI header: " + path);
        return false;
    }
    if (std::memcmp (magic, "MThd", 4) != 0)
    {
        logToFile ("Invalid MIDI header: " + path);
        return false;
    }
    if (in.getNumBytesRemaining() < 4 || in.readIntBigEndian() < 6)
    {
        logToFile ("Invalid MIDI header length: " + path);
        return false;
    }
    // The uint16 cast stops values above 32767 from turning negative. A file that ends early
    // yields 0, which is rejected below when it is the track count.
    auto read16 = [&in] { return in.getNumBytesRemaining() >= 2 ? (int) (juce::uint16) in.readShortBigEndian() : 0; };
    const int format = read16();
    const int tracks = read16();
    if (tracks == 0)
    {
        logToFile ("MIDI file has no tracks: " + path);
        return false;
    }
    logToFile ("Valid MIDI: " + path + " (format=" + juce::String (format) + ", tracks=" + juce::String (tracks) + ")");
    return true;
}

void MagentaAIAlgorithm::cancel()
{
    // The flag is set before the kill, so process() finds it set when the helper dies and reports
    // a cancel. The other way round, the death could be taken for a crash by signal.
    cancelRequested = true;
    stopRunningHelper();
}

void MagentaAIAlgorithm::stopRunningHelper()
{
    std::lock_guard<std::mutex> lock (childLock);
    if (childProcess != nullptr)
        childProcess->kill();
}

// Returns as soon as the helper is launched; results come later through readProcessOutput().
// generationActive must be true before the polling begins, as waitForHelper() loops only while it
// is set, and the run id must exist before the argument list is built. currentOutputDir is kept
// because handleLine() checks reported files against it.
bool MagentaAIAlgorithm::startGeneration (const juce::File& source, const juce::File& outputDir, const Parameters& params)
{
    {
        std::lock_guard<std::mutex> lock (childLock);
        collectedResults.clear();
        currentRunId = newRunId();
        outputBuffer.clear();
        generationActive = true;
        generationStartMs = (std::int64_t) juce::Time::getMillisecondCounter();
        childProcess.reset();
    }
    currentOutputDir = outputDir;

    juce::String program = getNodeBinaryPath();
    if (juce::File::isAbsolutePath (program) ? juce::File (program).existsAsFile()
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (program).existsAsFile())
    {
        logToFile ("Using Node.js binary: " + program);
    }
    else if (juce::File ("/opt/homebrew/bin/node").existsAsFile())
    {
        program = "/opt/homebrew/bin/node";
        logToFile ("Using Homebrew node at /opt/homebrew/bin/node");
    }
    else if (juce::File ("/usr/local/bin/node").existsAsFile())
    {
        program = "/usr/local/bin/node";
        logToFile ("Using Homebrew node at /usr/local/bin/node");
    }
    else
    {
        program = "node";
        logToFile ("Using 'node' from PATH");
    }

    const auto helper = getHelperPath();
    const auto count = countArgument (params.values);
    const auto temperature = temperatureArgument (params.values);
    const auto model = modelArgument (params.values);

    // Options for Node.js itself stand before the script path; what follows that path goes to the
    // script. The first option caps V8's old heap at 1024 MB. Each value is its own entry, so a
    // path with spaces needs no quoting here.
    juce::StringArray args{program, "--max-old-space-size=1024", helper,
                           "--in", source.getFullPathName(), "--out", outputDir.getFullPathName(),
                           "--count", count, "--temperature", temperature, "--seed", seedArgument (params.seed),
                           "--model", model, "--resources", resourcesAiFolder().getFullPathName(),
                           "--run-id", currentRunId};
    args.removeEmptyStrings (false);
    lastArguments = args;

    logToFile ("AI start: model=" + model + ", count=" + count + ", temp=" + temperature + ", helper=" + helper + ", node=" + program + ", runId=" + currentRunId);

    auto child = runner->start (args, timeLimitMs);
    if (child == nullptr)
    {
        logToFile ("Failed to start AI helper process");
        generationActive = false;
        return false;
    }
    {
        // A cancel that came just before this found no child to kill. It is not lost, because
        // waitForHelper() tests the flag while the helper runs.
        std::lock_guard<std::mutex> lock (childLock);
        childProcess = std::move (child);
    }
    logToFile ("AI process started successfully");
    return true;
}

void MagentaAIAlgorithm::readProcessOutput (int timeoutMs)
{
    if (childProcess == nullptr)
        return;
    for (const auto& line : childProcess->readLines (timeoutMs))
        if (line.isNotEmpty())
            handleLine (line);
}

void MagentaAIAlgorithm::handleLine (const juce::String& line)
{
    // Text that is no JSON object, or that does not repeat this run's id exactly, is dropped
    // without a log entry.
    juce::var json;
    if (juce::JSON::parse (line, json).failed())
        return;
    auto* obj = json.getDynamicObject();
    if (obj == nullptr || obj->getProperty ("runId").toString() != currentRunId)
        return;

    // Only output and error messages add results, and only done ends the wait. The other known
    // types are just logged, and an unknown type is ignored.
    const auto type = obj->getProperty ("type").toString();
    if (type == "protocol")
    {
        logToFile ("AI helper protocol version: " + obj->getProperty ("protocolVersion").toString());
    }
    else if (type == "progress")
    {
        logToFile ("Progress: " + obj->getProperty ("phase").toString() + " " + juce::String ((float) (double) obj->getProperty ("value"), 2) + " - " + obj->getProperty ("message").toString());
    }
    else if (type == "output")
    {
        const auto path = obj->getProperty ("path").toString();
        // getChildFile() takes an absolute path as it is and resolves a relative one against this
        // process's working directory, not against the output folder.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        // Only regular files inside this run's output folder are taken: the files
        // may be rewritten later (trio split) and are copied on.
        if (! isInsideFolder (file, currentOutputDir))
        {
            logToFile ("Output outside the output folder rejected: " + path);
            logDebug ("MagentaAI: Generated MIDI file failed validation: " + path);
            return;
        }
        if (! validateMidiFile (file))
        {
            logDebug ("MagentaAI: Generated MIDI file failed validation: " + path);
            return;
        }
        Result r;
        r.outputFile = file;
        // Numbered by position in the list: with two results present, the next file gets the
        // suffix _v3. An error entry counts as well, so the numbers can skip one.
        r.variantName = getFileTag() + "_v" + juce::String ((int) collectedResults.size() + 1);
        r.success = true;
        collectedResults.push_back (r);
    }
    else if (type == "error")
    {
        const auto code = obj->getProperty ("code").toString();
        const auto message = obj->getProperty ("message").toString();
        logToFile ("AI fail: code=" + code + ", msg=" + message);
        Result r;
        r.variantName = "error";
        r.errorMessage = "AI generation failed: " + code + " - " + message;
        collectedResults.push_back (r);
    }
    else if (type == "done")
    {
        const bool ok = (bool) obj->getProperty ("success");
        const int outputCount = (int) obj->getProperty ("outputCount");
        juce::int64 duration = 0;
        if (obj->hasProperty ("durationMs"))
            duration = (juce::int64) obj->getProperty ("durationMs");
        else if (generationStartMs > 0)
            duration = (juce::int64) juce::Time::getMillisecondCounter() - generationStartMs;
        const juce::String state = ok ? "success" : "failed";
        logToFile ("AI done: " + state + ", outputs=" + juce::String (outputCount) + ", duration=" + juce::String (duration) + "ms");
        logToFile ("Generation complete: " + state + ", " + juce::String (outputCount) + " outputs");
        // Ends the loop in waitForHelper() although the helper may still be running;
        // finishHelper() then gives it time to exit.
        generationActive = false;
    }
    else if (type == "metrics")
    {
        logToFile ("Metrics: memory=" + juce::String ((int) obj->getProperty ("memoryMB")) + "MB, model=" + juce::String ((int) obj->getProperty ("modelSizeMB")) + "MB");
    }
}

std::vector<BaseAlgorithm::Result> MagentaAIAlgorithm::process (const juce::File& source, const juce::File& outputDir,
                                                                const Parameters& params)
{
    logDebug ("MagentaAI: process() called with getFileTag()='" + getFileTag() + "', sourceFile=" + source.getFileName());
    // A cancel given before this run is kept: never reset here.
    const std::function<bool()> cancelled = [this, &params] { return cancelRequested.load() || isCancelled (params); };

    auto failure = [] (const juce::String& text) {
        Result r;
        r.variantName = "error";
        r.errorMessage = text;
        return std::vector<Result>{r};
    };

    // Runs before any process is launched. The output folder is created before the free space is
    // measured, so the query has a real folder to work on. Each failure writes its own cause to
    // the log, while the caller gets one common message.
    auto preflight = [&]() -> bool {
        const juce::File node (getNodeBinaryPath());
        if (! node.existsAsFile())
        {
            logToFile ("Node.js binary not found at: " + getNodeBinaryPath());
            return false;
        }
        const juce::File helper (getHelperPath());
        if (! helper.existsAsFile())
        {
            logToFile ("AI helper not found at: " + getHelperPath());
            return false;
        }
        const auto model = modelArgument (params.values);
        auto modelsRoot = resourcesAiFolder().getChildFile ("models");
        // One root serves the whole run: when a bundled models folder exists, ai-models in the
        // support folder is not searched, even if the wanted model is missing from the first.
        if (! modelsRoot.isDirectory())
            modelsRoot = AppPaths::getSupportFolder().getChildFile ("ai-models");
        const auto modelFolder = modelsRoot.getChildFile (model);
        if (! modelFolder.isDirectory() || ! modelFolder.getChildFile ("weights_manifest.json").existsAsFile())
        {
            logToFile ("AI model folder missing or incomplete: " + modelFolder.getFullPathName());
            return false;
        }
        if (! outputDir.exists() && ! outputDir.createDirectory())
        {
            logToFile ("Cannot create output directory: " + outputDir.getFullPathName());
            return false;
        }
        auto volume = outputDir;
        for (int i = 0; i < 5 && ! volume.exists(); ++i)
            volume = volume.getParentDirectory();
        if (volume.getBytesFreeOnVolume() < 52428800)
        {
            logToFile ("Insufficient disk space. Need at least 50MB free.");
            return false;
        }
        if (! isReadableFile (source))
        {
            logToFile ("Cannot read source MIDI file: " + source.getFullPathName());
            return false;
        }
        return true;
    };

    if (! preflight())
    {
        logDebug ("MagentaAI: Preflight checks failed");
        return failure ("AI helper not available or preflight checks failed");
    }

    if (cancelled())
    {
        cancelRequested = false;
        logToFile ("AI generation cancelled before the helper started");
        return failure ("AI generation cancelled");
    }

    if (! startGeneration (source, outputDir, params))
    {
        logDebug ("MagentaAI: Failed to start generation process");
        return failure ("Failed to start AI generation process");
    }

    logDebug ("MagentaAI: Generation started, waiting for completion...");

    const bool timedOut = waitForHelper (cancelled);
    bool killedByUs = false;
    const auto status = finishHelper (timedOut || cancelled(), killedByUs);
    const bool signalled = status.signalled;
    // A process ended by a signal has no exit code, so 0 stands in and the signal is judged
    // separately below.
    const int exitCode = (status.exited && ! signalled) ? status.exitCode : 0;
    logToFile ("Process finished with exit code: " + juce::String (exitCode));
    generationActive = false;
    const bool wasCancelled = cancelled();

    // At most one entry is added, and the order decides which. Timeout and cancel come first
    // because both kill the helper, which would otherwise look like a crash. Files reported
    // earlier stay in the list beside the error entry.
    if (timedOut)
    {
        logToFile ("AI helper exceeded the time limit and was stopped");
        Result r;
        r.variantName = "error";
        r.errorMessage = "AI process timed out after " + juce::String (timeLimitMs / 1000) + " s";
        collectedResults.push_back (r);
    }
    else if (wasCancelled)
    {
        Result r;
        r.variantName = "error";
        r.errorMessage = "AI generation cancelled";
        collectedResults.push_back (r);
    }
    else if (signalled && ! killedByUs)
    {
        // A crash is a failure even when some files were reported before it.
        Result r;
        r.variantName = "error";
        r.errorMessage = "AI process terminated by signal " + juce::String (status.signal);
        collectedResults.push_back (r);
    }
    else if (exitCode != 0 && collectedResults.empty())
    {
        // The exit code is used only when nothing was reported: an error message from the helper
        // says more than the number, and files already taken are kept.
        Result r;
        r.variantName = "error";
        r.errorMessage = "AI process failed with exit code " + juce::String (exitCode);
        collectedResults.push_back (r);
    }

    {
        // Comes after the exit status was read through this handle. The lock keeps cancel() from
        // calling kill() on it while it is destroyed.
        std::lock_guard<std::mutex> lock (childLock);
        childProcess.reset();
    }
    // This run took the cancel; a later one starts clean.
    cancelRequested = false;

    logDebug ("MagentaAI: Process completed, returning " + juce::String ((int) collectedResults.size()) + " results");
    return collectedResults;
}

// Returns true only for a timeout. A finished helper, a done message and a cancel all give false,
// and process() tells them apart by the exit status and the cancel flag.
bool MagentaAIAlgorithm::waitForHelper (const std::function<bool()>& cancelled)
{
    while (generationActive && childProcess != nullptr)
    {
        if (! childProcess->isRunning())
        {
            // Take what the helper left in the pipe (a grandchild may hold it open, so
            // stop once it stays quiet).
            for (int quiet = 0; ! childProcess->isOutputFinished() && quiet < 5; ++quiet)
                readProcessOutput (20);
            return false;
        }
        if (cancelled())
            return false;
        if (childProcess->hasTimedOut())
            return true;
        readProcessOutput (100);
        // With its output closed the helper may still run, and a read may then return at once. The
        // sleep keeps the loop from spinning until it exits.
        if (childProcess->isOutputFinished() && generationActive)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return false;
}

// Waits up to 5 s for a helper that should end by itself and 1 s after a kill. One that outlasts
// the wait is killed and given another second. killedByUs lets process() tell these kills from a
// crash; a kill made by cancel() is not marked here and is recognised by the cancel flag.
ChildProcessRunner::ExitStatus MagentaAIAlgorithm::finishHelper (bool kill, bool& killedByUs)
{
    killedByUs = false;
    if (childProcess == nullptr)
        return {};
    if (kill)
    {
        childProcess->kill();
        killedByUs = true;
    }
    if (! childProcess->waitForExit (killedByUs ? 1000 : 5000))
    {
        logToFile ("Process didn't finish cleanly, forcing kill");
        childProcess->kill();
        killedByUs = true;
        childProcess->waitForExit (1000);
    }
    return childProcess->getExitStatus();
}

//==============================================================================
namespace
{
// Builds a new object because a juce::var shares its DynamicObject: setting the model on the
// caller's values would change them for the caller too. Count and temperature are copied only when
// present, so their defaults still apply, and other settings are not passed on. The var keeps obj
// alive by reference count, so nothing deletes it here.
BaseAlgorithm::Parameters withModel (const BaseAlgorithm::Parameters& params, const juce::String& model)
{
    auto* obj = new juce::DynamicObject();
    if (hasProperty (params.values, "count"))
        obj->setProperty ("count", property (params.values, "count"));
    if (hasProperty (params.values, "temperature"))
        obj->setProperty ("temperature", property (params.values, "temperature"));
    obj->setProperty ("model", model);
    BaseAlgorithm::Parameters p;
    p.values = juce::var (obj);
    p.seed = params.seed;
    p.cancel = params.cancel;
    return p;
}
} // namespace

std::vector<BaseAlgorithm::Result> MagentaBasicRNNAlgorithm::process (const juce::File& s, const juce::File& o, const Parameters& p)
{
    return MagentaAIAlgorithm::process (s, o, withModel (p, "basic_rnn"));
}

std::vector<BaseAlgorithm::Result> MagentaChordsAlgorithm::process (const juce::File& s, const juce::File& o, const Parameters& p)
{
    return MagentaAIAlgorithm::process (s, o, withModel (p, "chord_pitches_improv"));
}

std::vector<BaseAlgorithm::Result> MagentaDrumsAlgorithm::process (const juce::File& s, const juce::File& o, const Parameters& p)
{
    return MagentaAIAlgorithm::process (s, o, withModel (p, "drum_kit_rnn"));
}

std::vector<BaseAlgorithm::Result> MagentaTrioAlgorithm::process (const juce::File& s, const juce::File& o, const Parameters& p)
{
    auto results = MagentaAIAlgorithm::process (s, o, withModel (p, "trio_4bar"));
    // A split that returns 0 is no failure: the helper's file is kept unsplit, and the result
    // still counts as a success if the second folder test passes.
    for (auto& r : results)
    {
        if (! r.success || r.outputFile == juce::File())
            continue;
        // Never rewrite anything outside this run's output folder.
        if (isInsideFolder (r.outputFile, o))
        {
            const int tracks = splitByChannel (r.outputFile, o);
            if (tracks > 0)
                logDebug ("MagentaTrioAlgorithm: Split output into " + juce::String (tracks) + " tracks");
        }

        // The helper may have swapped the file since it reported it: what is handed on
        // must still be a regular file inside the run's folder.
        if (! isInsideFolder (r.outputFile, o))
        {
            r.success = false;
            r.outputFile = juce::File();
            r.errorMessage = "AI output is no longer a file in the output folder";
        }
    }
    return results;
}

// Returns the number of channels split out, or 0 when no split file was put in place. With notes
// on channels 1, 2 and 10 the new file has four tracks, a conductor and three parts, and the
// result is 3.
int MagentaTrioAlgorithm::splitByChannel (const juce::File& file, const juce::File& runFolder)
{
    const auto relative = ConfinedFolder::relativePathInside (file, runFolder);
    if (relative.isEmpty())
        return 0;

    juce::MidiFile midi;
    {
        juce::MemoryBlock content;
        if (ConfinedFolder::readFile (runFolder, relative, content).failed())
            return 0;
        // No note-off at a re-struck key: the split tracks would cut those notes.
        juce::MemoryInputStream in (content, false);
        if (! readMidiStream (in, midi))
            return 0;
    }
    if (midi.getNumTracks() < 1 || midi.getNumTracks() > 2)
        return 0;
    const auto& track = *midi.getTrack (0);

    // A set holds each channel once and in rising order, which fixes the order of the tracks
    // written below. Only notes count: a channel with nothing but a program change gets no track.
    std::set<int> channels;
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        if (m.isNoteOnOrOff())
            channels.insert (m.getChannel());
    }
    if (channels.size() < 2)
        return 0;

    auto addNames = [] (juce::MidiMessageSequence& seq, const juce::String& name) {
        seq.addEvent (juce::MidiMessage::textMetaEvent (3, name).withTimeStamp (0));
        seq.addEvent (juce::MidiMessage::textMetaEvent (4, name).withTimeStamp (0));
    };

    juce::MidiFile out;
    // Time stamps are copied as raw ticks, so the new file needs the same time format or the notes
    // would play at another speed.
    copyTimeFormat (midi, out);

    juce::MidiMessageSequence conductor;
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        // In the MIDI file standard 0x51 is tempo, 0x58 is time signature and 0x01-0x0F are text
        // events. They apply to the whole piece, so they go to the conductor track and not to a
        // part.
        if (m.isMetaEvent() && (m.getMetaEventType() == 0x51 || m.getMetaEventType() == 0x58 || (m.getMetaEventType() >= 0x01 && m.getMetaEventType() <= 0x0F)))
            conductor.addEvent (m);
    }
    addNames (conductor, "AITrio");
    conductor.sort();
    out.addTrack (conductor);

    for (int ch : channels)
    {
        juce::MidiMessageSequence seq;
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& m = track.getEventPointer (i)->message;
            if (m.isNoteOnOrOff() && m.getChannel() == ch)
                seq.addEvent (m);
        }
        // Channel 10 is the General MIDI drum channel. A channel without a fixed name shows its
        // number, so 5 becomes AITrio Track 5.
        const juce::String name = ch == 1 ? "AITrio Piano" : ch == 2 ? "AITrio Bass"
                                                         : ch == 10  ? "AITrio Drums"
                                                                     : "AITrio Track " + juce::String (ch);
        addNames (seq, name);
        NoteOverlapMerger::mergeOverlaps (seq);
        out.addTrack (seq);
    }

    // A temporary file of a random name, created exclusively in the same folder, then
    // renamed over the helper's file: a failed write leaves the helper's file intact,
    // and no name the helper planted as a link is ever written through.
    juce::MemoryOutputStream data;
    // The whole file is built in memory first, so a failure at this point has not touched the
    // disk.
    if (! writeMidiTo (out, data))
        return 0;
    if (const auto written = ConfinedFolder::replaceFile (runFolder, relative, data.getMemoryBlock()); written.failed())
    {
        logDebug ("MagentaTrioAlgorithm: " + written.getErrorMessage());
        return 0;
    }
    return (int) channels.size();
}
