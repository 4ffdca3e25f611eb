#pragma once

#include "IpcProtocol.h"
#include "SpscQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class TessaroConnectorPluginAudioProcessor;

/** The plug-in's end of the application/plug-in protocol: a loopback TCP client of
    the application's link server. Callbacks run on the message thread; every frame
    goes out through one sender thread, so frames from the message thread and the
    audio thread never interleave and the audio thread never touches the socket.
*/
class IPCManager : public juce::InterprocessConnection
{
public:
    using MessageType = IpcProtocol::MessageType;

    /** Seconds on a monotonic clock; tests replace it. */
    using Clock = std::function<double()>;

    explicit IPCManager (TessaroConnectorPluginAudioProcessor& owner);
    ~IPCManager() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    /** Queues one message from the message thread; dropped while not connected. */
    void sendMessage (MessageType type, const void* data, size_t size);

    /** The same for the audio thread: no allocation, no lock. */
    void sendMessageFromAudioThread (MessageType type, const void* data, size_t size) noexcept;

    /** SWAP_DONE with the packed 12-byte payload (audio thread). */
    void sendSwapDone (juce::uint32 swapId, double oldTick) noexcept;

    /** SWAP_FAILED_NO_HOST_POSITION with the swap, the reason, whether the old set plays on
        and, for a refused file, why it was refused (audio thread). */
    void sendSwapFailed (juce::uint32 swapId, IpcProtocol::SwapFailure reason, bool stillPlaying,
                         IpcProtocol::FileRefusal refusal = IpcProtocol::FileRefusal::outsideFolder) noexcept;

    /** FILE_REFUSED: a PLAY not followed because the latest file was refused, why, and
        whether what played before plays on (audio thread). */
    void sendFileRefused (IpcProtocol::FileRefusal reason, bool stillPlaying) noexcept;

    /** Connects to the application on the loopback address; true when connected. */
    bool connectToApplication();

    double now() const { return clock(); }
    void setClock (Clock newClock) { clock = std::move (newClock); }

    std::atomic<bool> isConnected{false};
    std::atomic<bool> autoReconnect{true};
    int reconnectAttempts = 0;
    double lastReconnectAttemptSeconds = 0.0;
    double reconnectDelaySeconds = 1.0;
    double lastAppHeartbeatSeconds = 0.0;

private:
    struct Outgoing
    {
        juce::uint8 type = 0;
        juce::uint16 size = 0;
        juce::uint8 payload[192] = {};
    };

    class Sender : public juce::Thread
    {
    public:
        explicit Sender (IPCManager& o)
            : juce::Thread ("Tessaro IPC sender"), owner (o) {}
        void run() override;

    private:
        IPCManager& owner;
    };

    static Outgoing makeOutgoing (MessageType type, const void* data, size_t size) noexcept;
    void handleTextCommand (const juce::String& text);
    void handleConnectionHeartbeat();
    void handleFileReady (const juce::String& text);
    void handleLoopRegion (const juce::uint8* payload, size_t size);
    void writeOutgoing (const Outgoing& message);
    void drainOutgoing();

    TessaroConnectorPluginAudioProcessor& processor;
    Clock clock;
    SpscQueue<Outgoing, 64> fromMessageThread;
    SpscQueue<Outgoing, 256> fromAudioThread;
    Sender sender{*this};

    friend class Sender;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IPCManager)
};
