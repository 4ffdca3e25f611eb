/*
 * Exchanges JSON messages through files in a temporary folder, playing both the application and
 * the plug-in side in one process. The cases run in order and share that folder: the first empties
 * it, the next writes a message which the third reads back, and the cleanup case looks at what the
 * earlier ones left behind. writeJson produces the messages and nowMs stamps them. A timed burst
 * of writes follows, and the whole scratch tree is removed at the end.
 */
#include <juce_core/juce_core.h>
#include "SelfTestTiming.h"

/** A file-based message exchange in a scratch folder and its write speed; the
    real plug-in link (TCP) is not touched. */
class PluginCommunicationTestsFixed : public juce::UnitTest
{
public:
    PluginCommunicationTestsFixed()
        : juce::UnitTest ("IPC - Plugin Communication", "Integration") {}

    void runTest() override
    {
        auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroTests");
        auto ipc = root.getChildFile ("ipc");
        if (! root.isDirectory())
            root.createDirectory();
        if (! ipc.isDirectory())
            ipc.createDirectory();

        beginTest ("IPC-01: IPC Directory Setup");
        expect (ipc.exists(), "IPC directory should exist");
        expect (ipc.isDirectory(), "Should be a directory");
        // Leftovers of an interrupted run are dropped here, because the next check wants exactly
        // zero files and the reading case parses each .json file it finds.
        ipc.deleteRecursively();
        ipc.createDirectory();
        expectEquals (ipc.findChildFiles (juce::File::findFiles, false, "*").size(), 0, "IPC directory should be empty");

        beginTest ("IPC-02: Message File Creation");
        auto message = ipc.getChildFile ("app_to_plugin_001.json");
        writeJson (message, {{"type", "midi_data"}, {"timestamp", nowMs()}, {"data", "test_midi_content"}});
        expect (message.existsAsFile(), "Message file should be created");
        expect (message.getSize() > 0, "Message file should have content");
        logMessage ("Created message: " + message.getFileName());

        beginTest ("IPC-03: Message Reading");
        auto files = ipc.findChildFiles (juce::File::findFiles, false, "*.json");
        expect (files.size() > 0, "Should find message files");
        for (auto& f : files)
        {
            auto parsed = juce::JSON::parse (f.loadFileAsString());
            auto* object = parsed.getDynamicObject();
            expect (object != nullptr, "Should parse as JSON object");
            // A failed expect records the failure and carries on, so the pointer still needs its
            // own test before it is used.
            if (object != nullptr)
            {
                expect (object->hasProperty ("type"), "Should have type property");
                expect (object->hasProperty ("timestamp"), "Should have timestamp");
                logMessage ("Read message type: " + (object->hasProperty ("type") ? object->getProperty ("type").toString() : "unknown"));
            }
        }

        beginTest ("IPC-04: Plugin Detection Simulation");
        auto heartbeat = ipc.getChildFile ("plugin_heartbeat.txt");
        heartbeat.replaceWithText (juce::String (nowMs()));
        if (heartbeat.existsAsFile())
        {
            // Milliseconds since 1970 do not fit in 32 bits, so the text is read back as a 64-bit
            // value. A stamp of 1000 read at 1012 gives an age of 12.
            auto age = nowMs() - heartbeat.loadFileAsString().getLargeIntValue();
            expect (age < 5000, "Heartbeat should be recent");
            logMessage ("Plugin heartbeat age: " + juce::String (age) + "ms");
        }

        beginTest ("IPC-05: Bidirectional Communication");
        auto request = ipc.getChildFile ("request_" + juce::String (nowMs()) + ".json");
        auto response = ipc.getChildFile ("response_req_001.json");
        writeJson (request, {{"type", "get_status"}, {"id", "req_001"}});
        writeJson (response, {{"type", "status_response"}, {"id", "req_001"}, {"status", "ready"}, {"host", "TestDAW"}});
        expect (request.existsAsFile() && response.existsAsFile(), "Both request and response files should exist");
        // If the response cannot be parsed, getProperty falls back to the empty default and the
        // comparison below fails instead of crashing.
        auto status = juce::JSON::parse (response.loadFileAsString()).getProperty ("status", {}).toString();
        expect (status == "ready", "Plugin should report ready status");

        beginTest ("IPC-06: Message Cleanup");
        int attempted = 0, deleted = 0;
        for (auto& f : ipc.findChildFiles (juce::File::findFiles, false, "*"))
        {
            // The match is on the name, so request_<time>.json qualifies while
            // response_req_001.json, the heartbeat and the first message stay. With the files
            // written above, attempted ends at 1. The counts are logged, not asserted.
            if (! f.getFileName().contains ("request"))
                continue;
            ++attempted;
            if (f.existsAsFile() && f.hasWriteAccess() && f.deleteFile())
                ++deleted;
        }
        logMessage ("Attempted to clean " + juce::String (attempted) + " messages, deleted " + juce::String (deleted));

        beginTest ("IPC-07: Performance - Message Throughput");
        // Created directly before the loop so that the earlier cases do not count towards the
        // limit.
        const SelfTestTiming timing;
        for (int i = 0; i < 100; ++i)
            writeJson (ipc.getChildFile ("perf_msg_" + juce::String (i) + ".json"),
                       {{"type", "test"}, {"index", i}, {"data", "performance_test_data"}});
        const auto elapsed = timing.wallMs();
        expect (timing.within (1000.0), "Should send 100 messages in under 1 second");
        logMessage ("Sent 100 messages in " + timing.describe());
        // 100 messages times 1000 ms per second gives the 100000; an elapsed time of 250 ms is
        // reported as 400 msgs/sec.
        logMessage ("Throughput: " + juce::String (100000.0 / elapsed) + " msgs/sec");

        beginTest ("Cleanup");
        juce::Thread::sleep (100);
        // This removes root and not just ipc, so anything else stored under TessaroTests goes too.
        // A failed removal is logged without failing the test.
        if (root.exists() && ! root.deleteRecursively())
            logMessage ("Warning: Could not fully clean up test directory");
    }

private:
    static juce::int64 nowMs() { return juce::Time::currentTimeMillis(); }

    static void writeJson (const juce::File& file, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // DynamicObject is reference counted: the temporary var in the last statement takes
        // ownership and frees it once the text is made, so it must not be deleted here.
        auto* object = new juce::DynamicObject();
        for (auto& [name, value] : properties)
            object->setProperty (name, value);
        file.replaceWithText (juce::JSON::toString (juce::var (object)));
    }
};

// Constructing the object adds it to JUCE's static list of unit tests, which is how a runner finds
// it.
static PluginCommunicationTestsFixed pluginCommunicationTestsFixed;
