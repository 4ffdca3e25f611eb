// Feeds the controller input adapter 10,000 MIDI messages per second for 10 s from a
// thread of its own, as the MIDI driver would, while the message loop runs, and
// reports how long each accepted trigger took to reach its action on the message
// thread. The stream mixes pads (notes), buttons (controllers 0/127) and two endless
// encoders through the built-in "launchpad" preset with two encoder mappings added;
// every message that the trigger rules accept must arrive. Latency is wall-clock time
// from handing the message over to its action running, so a loaded machine shows in it.
//
// Two runs, one after the other in the same process: bare dispatch (log at INFO, no
// lines), the anchor; then dispatch while the message thread writes the debug log at
// the application's default level, 40 lines a second, as the application does. The
// last line is the second run's.
//
//   ControllerLatency [seconds]     (default: 10 per run)

#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "controller/MidiInputAdapter.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "platform/AtomicFileWriter.h"
#include "stack/MidiStackCoordinator.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int messagesPerSecond = 10000;
constexpr int blockSize = 100; // messages per 10 ms
constexpr int padNotes[] = {81, 82, 83, 84, 71, 72, 73, 74, 61, 62, 63, 64, 51, 52, 53, 54};
constexpr int buttons[] = {89, 79, 69, 59};
constexpr int encoderUp = 10, encoderDown = 11;
constexpr int logLinesPerSecond = 40;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** The launchpad table with an encoder on controller 10 (up: next file) and 11 (down: previous). */
void writeMappings()
{
    auto entries = MidiInputAdapter::mappingsToJsonArray (MidiInputAdapter::builtInPreset ("launchpad"));
    MidiInputAdapter::MappingTable encoders;
    encoders[{MidiInputAdapter::MappingKey::CcDirection, encoderUp, 1, MidiInputAdapter::MappingKey::Up}] = {MidiInputAdapter::ActionType::NextFile, -1, -1};
    encoders[{MidiInputAdapter::MappingKey::CcDirection, encoderDown, 1, MidiInputAdapter::MappingKey::Down}] = {MidiInputAdapter::ActionType::PrevFile, -1, -1};
    entries.addArray (MidiInputAdapter::mappingsToJsonArray (encoders));

    auto* root = new juce::DynamicObject();
    root->setProperty ("preset", "launchpad");
    root->setProperty ("mappings", entries);
    const auto file = MidiInputAdapter::getMappingsFile();
    file.getParentDirectory().createDirectory();
    if (const auto written = AtomicFileWriter::writeText (file, juce::JSON::toString (juce::var (root))); written.failed())
        std::fprintf (stderr, "%s\n", written.getErrorMessage().toRawUTF8());
}

/** Writes debug lines from the message thread while it runs, as the application's
    panels and services do at the default level. */
class MessageThreadLogging : private juce::Timer
{
public:
    MessageThreadLogging() { startTimer (1000 / logLinesPerSecond); }
    ~MessageThreadLogging() override { stopTimer(); }

    long lines = 0;

private:
    void timerCallback() override
    {
        LogManager::debug ("MainComponent: housekeeping tick " + juce::String (++lines) + " (controller benchmark)");
    }
};

struct RunResult
{
    double p99 = 0.0, worst = 0.0;
    long messages = 0, accepted = 0, lost = 0, logLines = 0;
};

juce::String describe (const char* what, const RunResult& r)
{
    return juce::String::formatted ("%s p99 %.2f ms, max %.2f ms over %ld messages, %ld lost", what, r.p99, r.worst, r.messages, r.lost);
}

/** Message i of the stream and whether the trigger rules fire an action for it. */
std::pair<juce::MidiMessage, bool> messageAt (long i, std::vector<bool>& touched)
{
    const long block = i / blockSize;
    const int slot = (int) (i % blockSize);
    if (slot < 4)
    {
        // Two pads per block, each of the 16 pads every 80 ms: well beyond the debounce.
        const int note = padNotes[(block * 2 + slot / 2) % 16];
        if (slot % 2 == 0)
            return {juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), true};
        return {juce::MidiMessage::noteOff (1, note), false};
    }
    if (slot == 4 && (block % 5 == 0 || block % 5 == 2))
    {
        const int button = buttons[(block / 5) % 4];
        const bool press = block % 5 == 0;
        const bool first = ! touched[(size_t) button];
        touched[(size_t) button] = true;
        // The very first message of a controller never triggers.
        return {juce::MidiMessage::controllerEvent (1, button, press ? 127 : 0), press && ! first};
    }
    const int encoder = slot % 2 == 0 ? encoderUp : encoderDown;
    const bool first = ! touched[(size_t) encoder];
    touched[(size_t) encoder] = true;
    return {juce::MidiMessage::controllerEvent (1, encoder, encoder == encoderUp ? 1 : 127), ! first};
}

/** One run of the stream through a fresh adapter and message loop. */
RunResult measure (long messageCount, bool withLogging)
{
    juce::MessageManager::getInstance();
    RunResult result;
    result.messages = messageCount;

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("controller-latency", {});
    scratch.createDirectory();
    {
        SqliteDatabase database;
        if (! database.openDatabase (scratch.getChildFile ("library.db")))
        {
            std::fprintf (stderr, "could not open a scratch library\n");
            std::exit (2);
        }
        AppIPCServer server;
        auto coordinator = std::make_unique<MidiStackCoordinator> (server, database);
        writeMappings();

        struct NoPorts : ControllerPorts
        {
            juce::Array<juce::MidiDeviceInfo> availableInputs() override { return {}; }
            juce::Array<juce::MidiDeviceInfo> availableOutputs() override { return {}; }
            void openInput (const juce::String&, juce::MidiInputCallback&) override {}
            void closeInput (const juce::String&, juce::MidiInputCallback&) override {}
            std::unique_ptr<PadLightOutput> openOutput (const juce::String&) override { return nullptr; }
        };
        // The trigger rules read the stream's own schedule, so a feeder that falls behind on a
        // busy machine and catches up in a burst meets the same debounce decisions.
        std::atomic<juce::int64> scheduledMs{0};
        auto owned = std::make_unique<MidiInputAdapter> (*coordinator, std::make_unique<NoPorts>(), [&scheduledMs] { return scheduledMs.load(); });
        auto& adapter = *owned;
        coordinator->inputAdapter = std::move (owned);
        adapter.loadMappingsFile();

        // Sent times of the messages that should fire, in order; actions arrive in the same order.
        std::mutex queueLock;
        std::deque<double> expected;
        std::vector<double> latencies;
        long fired = 0;
        const auto arrived = [&] {
            const auto at = nowMs();
            const std::lock_guard<std::mutex> guard (queueLock);
            if (expected.empty())
                return;
            latencies.push_back (at - expected.front());
            expected.pop_front();
            ++fired;
        };
        coordinator->onControllerTrigger = [&] (int, int) { arrived(); };
        adapter.onBrowserAction = [&] (MidiInputAdapter::ActionType) { arrived(); };

        latencies.reserve ((size_t) messageCount);
        long expectedTotal = 0;
        std::thread feeder ([&] {
            std::vector<bool> touched (128, false);
            const double start = nowMs();
            for (long i = 0; i < messageCount; ++i)
            {
                const double due = start + (double) i * 1000.0 / messagesPerSecond;
                while (nowMs() < due)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));

                scheduledMs = (juce::int64) i * 1000 / messagesPerSecond;
                auto [message, fires] = messageAt (i, touched);
                if (fires)
                {
                    const std::lock_guard<std::mutex> guard (queueLock);
                    expected.push_back (nowMs());
                    ++expectedTotal;
                }
                adapter.handleIncomingMidiMessage (nullptr, message);
            }
            // Whatever is still posted arrives well within this, or counts as lost.
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        {
            std::unique_ptr<MessageThreadLogging> logging (withLogging ? new MessageThreadLogging() : nullptr);

            // The application's own loop: it blocks until a message comes.
            juce::MessageManager::getInstance()->runDispatchLoop();
            feeder.join();
            result.logLines = logging != nullptr ? logging->lines : 0;
        }

        std::sort (latencies.begin(), latencies.end());
        result.p99 = latencies.empty() ? 0.0 : latencies[(size_t) (0.99 * (double) (latencies.size() - 1))];
        result.worst = latencies.empty() ? 0.0 : latencies.back();
        result.accepted = expectedTotal;
        result.lost = expectedTotal - fired;

        coordinator->onControllerTrigger = nullptr;
        coordinator.reset();
    }
    scratch.deleteRecursively();
    // Its loop cannot be run again once stopped: the next run starts a new one.
    juce::MessageManager::deleteInstance();
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 10;
    const long perRun = (long) messagesPerSecond * seconds;

    // The debug log as the application starts it (in the benchmark's scratch home).
    const auto logFile = LogManager::getDefaultLogFile();
    logFile.getParentDirectory().createDirectory();
    LogManager::initialise (logFile, "Tessaro Debug Log");
    auto* log = LogManager::getInstance();

    log->setLogLevel (LogManager::INFO);
    const auto bare = measure (perRun, false);
    std::printf ("%s (log at INFO, no lines)\n", describe ("bare dispatch", bare).toRawUTF8());

    log->setLogLevel (LogManager::DEBUG);
    const auto logged = measure (perRun, true);
    LogFileWriter::flush();
    std::printf ("debug log at DEBUG: %ld lines from the message thread, %lld dropped\n", logged.logLines, (long long) LogFileWriter::getDroppedLineCount());
    std::printf ("accepted triggers %ld of %ld messages\n", logged.accepted, logged.messages);
    std::printf ("%s\n", describe ("controller dispatch", logged).toRawUTF8());

    LogManager::shutdown();
    return 0;
}
