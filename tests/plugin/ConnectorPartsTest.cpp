// The connector plug-in's parts tested directly (the sources are compiled once more
// into a library for the tests): paths, the received-file check, the log, loop maths
// and the application probe.

#include "ApplicationProbe.h"
#include "BoundedChild.h"
#include "ConnectorPaths.h"
#include "ConnectorTestSupport.h"
#include "LoopState.h"
#include "PluginLogManager.h"

#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace connector_test;

namespace
{
/** Sets an environment variable for one scope. */
class ScopedEnv
{
public:
    // Changes the variable at once and restores it on destruction. A null value means the variable
    // is removed for the scope, which is different from setting it to an empty string.
    ScopedEnv (const char* name, const char* value)
        : variable (name)
    {
        // The old value is copied before the change, because the pointer from getenv may no longer
        // be valid after setenv or unsetenv.
        if (const char* old = ::getenv (name))
            previous = old, hadValue = true;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnv()
    {
        if (hadValue)
            ::setenv (variable, previous.c_str(), 1);
        else
            ::unsetenv (variable);
    }

private:
    // Only the pointer is kept, so the name must outlive this object. String literals and
    // constants do.
    const char* variable;
    std::string previous;
    // Tells a variable that was set but empty from one that was not set, so that the destructor
    // puts back the right state.
    bool hadValue = false;
};

juce::File scratch()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}
} // namespace

TEST (ConnectorPaths, AgreeWithTheApplicationsFolders)
{
    const auto runtime = scratch().getChildFile ("runtime-agree");
    ASSERT_TRUE (runtime.createDirectory());

    {
        ScopedEnv env ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8());
        EXPECT_EQ (ConnectorPaths::getUserTempFolder(), AppPaths::getUserTempFolder());
    }
    {
        // Without a runtime folder both fall back to /tmp/Tessaro-<uid> (not created here).
        ScopedEnv env ("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ (ConnectorPaths::getUserTempFolder().getFullPathName(), "/tmp/Tessaro-" + juce::String ((int) ::getuid()));
    }
    {
        // A relative path is not used as a base: it gives the same fallback as an unset variable.
        ScopedEnv env ("XDG_RUNTIME_DIR", "relative/dir");
        EXPECT_EQ (ConnectorPaths::getUserTempFolder().getFullPathName(), "/tmp/Tessaro-" + juce::String ((int) ::getuid()));
    }

    // The cast gives all three elements one type; a bare nullptr among string literals would stop
    // the list type from being deduced.
    for (const char* config : {(const char*) nullptr, "relative", "/abs/config"})
    {
        ScopedEnv env ("XDG_CONFIG_HOME", config);
        EXPECT_EQ (ConnectorPaths::getAppDataFolder(), AppPaths::getAppDataFolder()) << (config ? config : "unset");
    }
}

TEST (ConnectorPaths, ReadsAReceivedFileOnlyWithinTheApplicationsLimit)
{
    const auto folder = AppPaths::getUserTempFolder();
    ASSERT_TRUE (folder.isDirectory());
    const auto midi = makeMidiFile ({{1, 60, 0, 480}});
    const auto good = folder.getChildFile ("Tessaro_SharedMIDI.mid");
    ASSERT_TRUE (good.replaceWithData (midi.getData(), midi.getSize()));

    juce::MemoryBlock bytes;
    EXPECT_TRUE (ConnectorPaths::readAcceptableReceivedFile (good, bytes));
    EXPECT_EQ (bytes, midi);

    // Larger than any MIDI file the application reads, so never one it hands over.
    const auto large = folder.getChildFile ("large.mid");
    // 60 * 1048576 is 62914560 bytes.
    ASSERT_TRUE (BoundedChild::makeSparseMidiFile (large, 60 * 1048576));
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (large));
    // The block still holds the good file's bytes here, so the size check below shows that a
    // refusal empties the output instead of leaving earlier data in it.
    EXPECT_FALSE (ConnectorPaths::readAcceptableReceivedFile (large, bytes));
    EXPECT_EQ (bytes.getSize(), 0u);

    const auto fifo = folder.getChildFile ("pipe.mid");
    // Opening a pipe for reading normally waits for a writer, and none exists here. A check that
    // simply opened the path would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (ConnectorPaths::readAcceptableReceivedFile (fifo, bytes));

    // The names must be free again: mkfifo fails on an existing path, and the next test creates
    // the same pipe.
    for (auto f : {good, large, fifo})
        f.deleteFile();
}

TEST (ConnectorPaths, AcceptOnlyARegularMidiFileInTheHandOverFolder)
{
    const auto folder = AppPaths::getUserTempFolder();
    ASSERT_TRUE (folder.isDirectory());
    const auto midi = makeMidiFile ({{1, 60, 0, 480}});

    const auto good = folder.getChildFile ("Tessaro_SharedMIDI.mid");
    ASSERT_TRUE (good.replaceWithData (midi.getData(), midi.getSize()));
    EXPECT_TRUE (ConnectorPaths::isAcceptableReceivedFile (good));

    // The bytes are the same as in the accepted file, so only the location can cause the refusal.
    const auto outside = scratch().getChildFile ("outside.mid");
    ASSERT_TRUE (outside.replaceWithData (midi.getData(), midi.getSize()));
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (outside));

    // Up and out of the folder by name.
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (juce::File (folder.getFullPathName() + "/../outside.mid")));

    const auto link = folder.getChildFile ("link.mid");
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (link));
    // This link stays in the folder and points at the file accepted above. It is refused for being
    // a link, not for where it leads.
    const auto innerLink = folder.getChildFile ("inner-link.mid");
    ASSERT_EQ (::symlink (good.getFullPathName().toRawUTF8(), innerLink.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (innerLink));

    // Right place, right extension and a regular file: only the content is wrong.
    const auto text = folder.getChildFile ("notes.mid");
    ASSERT_TRUE (text.replaceWithText ("not a MIDI file at all"));
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (text));

    const auto directory = folder.getChildFile ("dir.mid");
    ASSERT_TRUE (directory.createDirectory());
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (directory));

    const auto fifo = folder.getChildFile ("pipe.mid");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (fifo));

    // A folder others may write to is not the application's.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    // The same file was accepted above; only the folder's mode has changed. This is an EXPECT so
    // that a failure still reaches the line that restores the mode.
    EXPECT_FALSE (ConnectorPaths::isAcceptableReceivedFile (good));
    // The mode must go back to 0700, or later checks in this folder would refuse good files too.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);

    for (auto f : {good, outside, link, innerLink, text, fifo})
        f.deleteFile();
    directory.deleteRecursively();
}

TEST (ConnectorPaths, PortMovesOnlyThroughTheTestVariable)
{
    {
        ScopedEnv env (IpcProtocol::testPortVariable, nullptr);
        EXPECT_EQ (ConnectorPaths::getApplicationPort(), 12345);
    }
    // Values outside 1 to 65535 and text that is not a number give the default port; they are not
    // clamped to the nearest valid one.
    for (const char* bad : {"0", "70000", "abc", "-5"})
    {
        ScopedEnv env (IpcProtocol::testPortVariable, bad);
        EXPECT_EQ (ConnectorPaths::getApplicationPort(), 12345) << bad;
    }
    ScopedEnv env (IpcProtocol::testPortVariable, "40123");
    EXPECT_EQ (ConnectorPaths::getApplicationPort(), 40123);
}

//==============================================================================
TEST (PluginLogManager, LevelFollowsTheApplicationsSetting)
{
    const auto config = scratch().getChildFile ("level-config.json");
    // One row per configuration. A missing file, a missing level or broken JSON gives DEBUG, while
    // a level that is present but coarser than INFO, such as WARNING, gives INFO.
    const struct
    {
        const char* content;
        PluginLogManager::LogLevel expected;
    } cases[] = {
        {nullptr, PluginLogManager::DEBUG}, // the application's default
        {R"({"logging":{"level":"INFO"}})", PluginLogManager::INFO},
        {R"({"logging":{"level":"debug"}})", PluginLogManager::DEBUG},
        {R"({"logging":{}})", PluginLogManager::DEBUG},
        {"{ not json", PluginLogManager::DEBUG},
        {R"({"logging":{"level":"WARNING"}})", PluginLogManager::INFO},
    };

    for (const auto& c : cases)
    {
        // Removes the previous row's file, or one left by an earlier run, so that the null row
        // really runs without a file.
        config.deleteFile();
        if (c.content != nullptr)
        {
            ASSERT_TRUE (config.replaceWithText (c.content));
        }
        EXPECT_EQ (PluginLogManager::readConfiguredLevel (config), c.expected) << (c.content ? c.content : "no file");
    }
    config.deleteFile();
}

TEST (PluginLogManager, InfoConfigurationSilencesDebugLines)
{
    const auto configFile = ConnectorPaths::getAppDataFolder().getChildFile ("config.json");
    ASSERT_TRUE (configFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (configFile.replaceWithText (R"({"logging":{"level":"INFO"}})"));
    // Comes after the configuration is written, so that the first log line below starts a new
    // instance that picks up the INFO level.
    PluginLogManager::shutdown();

    const auto logFile = PluginLogManager::getLogsFolder().getChildFile ("Tessaro_Plugin_Debug.log");
    // The log may already hold text from earlier tests. Remembering its length lets the checks
    // look only at what is added here; substring counts in characters, as length does.
    const auto before = logFile.loadFileAsString().length();
    TESSARO_PLUGIN_LOG_DEBUG ("hidden debug line");
    TESSARO_PLUGIN_LOG_INFO ("visible info line");
    const auto written = logFile.loadFileAsString().substring (before);
    EXPECT_FALSE (written.contains ("hidden debug line"));
    // Also shows that logging worked at all; without it the check above would pass on an empty
    // log.
    EXPECT_TRUE (written.contains ("[INFO] visible info line"));

    configFile.deleteFile();
    // Drops the instance that runs at INFO, so the next one reads its level anew, with the
    // configuration file gone.
    PluginLogManager::shutdown();
}

TEST (PluginLogManager, ShutdownNeverDeletesTheLogUnderAnotherWriter)
{
    // The writer thread keeps using this one handle while the loop below shuts the log down and
    // fetches new instances.
    auto held = PluginLogManager::getInstance();
    const auto logFile = held->getLogFile();

    // Another instance shuts the log down while this one still writes from a thread.
    std::atomic<bool> stop{false};
    // The thread uses stop and held by reference, so it must be joined before either goes out of
    // scope. No ASSERT may return early in between: destroying a joinable std::thread ends the
    // process.
    std::thread writer ([&] {
        while (! stop)
            held->writeLog (PluginLogManager::INFO, "writer line");
    });
    // Repeated so that shutdowns are likely to fall at different moments of the writer's work.
    for (int i = 0; i < 20; ++i)
    {
        PluginLogManager::shutdown();
        PluginLogManager::getInstance()->writeLog (PluginLogManager::INFO, "fresh instance line");
    }
    stop = true;
    // Joined before the log is read, so that the writer adds nothing more while the content is
    // checked.
    writer.join();

    const auto content = logFile.loadFileAsString();
    EXPECT_TRUE (content.contains ("Plugin LogManager shutting down"));
    // A new instance writes a new header before its first line.
    const auto lastShutdown = content.lastIndexOf ("Plugin LogManager shutting down");
    // The search starts at the last shutdown line, so headers and lines from earlier rounds do not
    // count. The result is negative if no fresh line follows.
    const auto nextLine = content.indexOf (lastShutdown, "fresh instance line");
    if (nextLine >= 0)
    {
        // Lines from the writer thread may lie in between, so the header is looked for anywhere in
        // the stretch. indexOf gives -1 when it is absent.
        EXPECT_GE (content.substring (lastShutdown, nextLine).indexOf ("Tessaro Plugin Debug Log"), 0);
    }
    PluginLogManager::shutdown();
}

TEST (PluginLogManager, SizeLimitAndAgeCleanup)
{
    // The clean-up is expected when an instance starts, so any running one has to go before the
    // files are prepared.
    PluginLogManager::shutdown();
    const auto folder = PluginLogManager::getLogsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto main = folder.getChildFile ("Tessaro_Plugin_Debug.log");
    const auto oldRotated = folder.getChildFile ("Tessaro_Plugin_Debug_1.log");
    const auto youngRotated = folder.getChildFile ("Tessaro_Plugin_Debug_2.log");
    const auto other = folder.getChildFile ("Other.log");

    {
        juce::FileOutputStream out (main);
        // A FileOutputStream opens an existing file at its end. Without the rewind and truncate,
        // old log text would add to the size being tested.
        out.setPosition (0);
        out.truncate();
        // 10485761 bytes, one more than the limit. The block scope closes the stream, so
        // everything is on disk before the logger starts.
        juce::MemoryBlock big (10 * 1024 * 1024 + 1, true);
        out.write (big.getData(), big.getSize());
    }
    for (auto f : {oldRotated, youngRotated, other})
        ASSERT_TRUE (f.replaceWithText ("x"));
    const auto now = juce::Time::getCurrentTime();
    // Dates are set after the files are written, since writing would renew them. 15 and 13 days
    // lie on either side of the age limit; Other.log is older than both but must stay, as its name
    // is not that of a plug-in log.
    oldRotated.setLastModificationTime (now - juce::RelativeTime::days (15));
    youngRotated.setLastModificationTime (now - juce::RelativeTime::days (13));
    other.setLastModificationTime (now - juce::RelativeTime::days (30));

    PluginLogManager::getInstance()->writeLog (PluginLogManager::INFO, "after cleanup");

    // The big content is gone, leaving little more than a header and the new line.
    EXPECT_LT (main.getSize(), 10000);
    EXPECT_FALSE (oldRotated.exists());
    EXPECT_TRUE (youngRotated.exists());
    EXPECT_TRUE (other.exists());
    const auto text = main.loadFileAsString();
    EXPECT_TRUE (text.contains ("Tessaro Plugin Debug Log"));
    EXPECT_TRUE (text.contains ("[INFO] after cleanup"));

    // The exact limit survives.
    PluginLogManager::shutdown();
    {
        juce::FileOutputStream out (main);
        out.setPosition (0);
        out.truncate();
        juce::MemoryBlock limit (10 * 1024 * 1024, true);
        out.write (limit.getData(), limit.getSize());
    }
    // Only starts the instance and logs nothing. The size must stay at exactly 10485760 bytes, so
    // starting on an existing file may not add a header either.
    PluginLogManager::getInstance();
    EXPECT_EQ (main.getSize(), 10 * 1024 * 1024);

    // Shutting down writes a line to the log, so it has to come before the files are deleted.
    PluginLogManager::shutdown();
    for (auto f : {main, youngRotated, other})
        f.deleteFile();
}

//==============================================================================
TEST (LoopState, PlaybackLengthAndCycle)
{
    // At 480 ticks per quarter, 8 beats give an app length of 3840. A raw end of 4080 is 240 ticks
    // over, less than a beat, and is kept; 4560 is 720 over, so 3840 is used. The region from 2 to
    // 12 becomes 960 to 3840: 2 * 480, and an end cut to 8 beats.
    const struct
    {
        const char* name;
        LoopRegion region;
        int q;
        double rawEnd;
        double effectiveEnd, loopStart, loopEnd;
        bool regionKept;
    } cases[] = {
        {"no region", {}, 480, 3840, 3840, 0, 3840, false},
        {"raw end within a beat of the app length", {false, 0, 0, 8}, 480, 4080, 4080, 0, 4080, false},
        {"raw end beyond a beat: app length wins", {false, 0, 0, 8}, 480, 4560, 3840, 0, 3840, false},
        {"region clamped to the file", {true, 2, 12, 8}, 480, 3840, 3840, 960, 3840, true},
        {"region end before start", {true, 6, 2, 8}, 480, 3840, 3840, 0, 3840, false},
        {"region beyond the end", {true, 9, 12, 8}, 480, 3840, 3840, 0, 3840, false},
        {"no ticks per quarter", {true, 1, 2, 8}, 0, 1000, 1000, 0, 1000, false},
    };

    for (const auto& c : cases)
    {
        // Works on a copy because the call changes the region: an unusable one comes back with
        // enabled set to false, which the last check of the loop reads.
        auto region = c.region;
        const auto ticks = applyLoopStateForMidi (region, c.q, c.rawEnd);
        EXPECT_DOUBLE_EQ (ticks.effectiveEndTick, c.effectiveEnd) << c.name;
        EXPECT_DOUBLE_EQ (ticks.loopStartTick, c.loopStart) << c.name;
        EXPECT_DOUBLE_EQ (ticks.loopEndTick, c.loopEnd) << c.name;
        EXPECT_DOUBLE_EQ (ticks.cycleLengthTicks, c.loopEnd - c.loopStart) << c.name;
        EXPECT_EQ (region.enabled, c.regionKept) << c.name;
    }

    // With no ticks per quarter, ticks cannot be turned into beats, so the length of 8 must be
    // reset to 0. The table above does not check this field.
    LoopRegion zeroQ{true, 1, 2, 8};
    applyLoopStateForMidi (zeroQ, 0, 1000);
    EXPECT_EQ (zeroQ.fileLengthBeats, 0.0);
}

TEST (LoopState, WrapAndClamp)
{
    // The sum is 24, and 24 - 16 = 8.
    EXPECT_DOUBLE_EQ (wrapInto (-13.25 + 37.25, 16), 8.0);
    // A negative position wraps to the end of the cycle, where std::fmod alone would give -1.
    EXPECT_DOUBLE_EQ (wrapInto (-1.0, 16), 15.0);
    // A zero length gives 0; a plain std::fmod would give NaN.
    EXPECT_DOUBLE_EQ (wrapInto (5.0, 0.0), 0.0);
    // The end itself is not part of the cycle, so a position past it lands just below 3840.
    EXPECT_DOUBLE_EQ (clampIntoCycle (5000, 960, 3840), 3840 - 0.0001);
    EXPECT_DOUBLE_EQ (clampIntoCycle (10, 960, 3840), 960);
    // In an empty cycle the start wins, so the result is 0 and not slightly below it.
    EXPECT_DOUBLE_EQ (clampIntoCycle (-4, 0, 0), 0);
}

//==============================================================================
TEST (ApplicationProbe, NeverBlocksAndHasATimeLimit)
{
    // A stand-in that hangs, started without a shell: its arguments arrive literally.
    const auto script = scratch().getChildFile ("slow-pgrep");
    const auto record = scratch().getChildFile ("slow-pgrep-args");
    // Writes each argument on its own line, then exec replaces the shell with sleep, so the child
    // being timed is the sleep itself. The explicit "\n" matters: JUCE writes "\r\n" by default,
    // which would break the interpreter line.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.getFullPathName() + "'\nexec sleep 30\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    // A check that blocked would come back with the child already timed out; the
    // limit is long enough that returning at once always finds it still running.
    ApplicationProbe probe ({script.getFullPathName(), "-x", "Tessaro; touch pwned"}, 2000);
    probe.check();
    EXPECT_FALSE (probe.waitUntilIdle (0)) << "check must return at once";

    // 10 seconds is well over the probe's 2 second limit and well under the 30 second sleep, so
    // becoming idle here must come from the limit.
    ASSERT_TRUE (probe.waitUntilIdle (10000));
    EXPECT_EQ (probe.getLastResult(), "timeout");
    // The semicolon arrives inside one argument. A shell would have split the text there and run
    // touch, which the next check would notice.
    EXPECT_EQ (record.loadFileAsString(), "-x\nTessaro; touch pwned\n");
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    // A long limit: the failed start of a missing program must end the run by itself,
    // and forking a large process on a busy machine can take a while.
    ApplicationProbe missing ({scratch().getChildFile ("no-such-program").getFullPathName()}, 10000);
    missing.check();
    // Waits longer than the probe's own limit, so a run that did time out would still finish and
    // be caught by the result check below.
    ASSERT_TRUE (missing.waitUntilIdle (30000));
    EXPECT_NE (missing.getLastResult(), "timeout");

    const auto quick = scratch().getChildFile ("quick-pgrep");
    ASSERT_TRUE (quick.replaceWithText ("#!/bin/sh\necho 4242\n", false, false, "\n"));
    ASSERT_TRUE (quick.setExecutePermission (true));
    ApplicationProbe found ({quick.getFullPathName()}, 10000);
    found.check();
    ASSERT_TRUE (found.waitUntilIdle (30000));
    // echo ends its output with a newline; the result comes back without it.
    EXPECT_EQ (found.getLastResult(), "4242");
}
