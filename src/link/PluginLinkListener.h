#pragma once

#include "link/IpcProtocol.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

/**
    The listening socket of the plug-in link and the one thread that takes new peers.

    A plug-in sends its handshake the moment it connects, so a peer is judged by its
    first frame, off the message thread: the thread accepts every waiting connection
    at once (the listen queue never fills behind a flood), reads the first frame of
    each without ever waiting on one peer, and closes at once a peer whose first frame
    is not a whole, valid handshake, or that hangs up (also straight after a valid one),
    stalls within a frame or stays silent past its time. Only a valid handshake is handed on, with its socket; nothing
    else reaches the connections or the message thread.
*/
class PluginLinkListener : private juce::Thread
{
public:
    struct Limits
    {
        /** Peers handed on and peers waiting here, together. */
        int maxOpen = 64;
        /** From the accept to the whole handshake. */
        int handshakeMs = 3000;
        /** From a frame's first byte to its last. */
        int frameMs = 500;
        /** The pause after a failed accept (no descriptors left). */
        int acceptRetryDelayMs = 100;
    };

    /** Callbacks, set before listen and called on this object's thread. */
    struct Owner
    {
        /** The open connections handed on so far; maxOpen or more when no other may join. */
        std::function<int()> countOpenConnections;
        /** A peer whose first frame is a valid handshake: the socket is the owner's now.
            Peers are numbered from 1 in the order they were accepted, which is not always
            the order their handshakes complete in. */
        std::function<void (int socket, int acceptedAs, juce::MemoryBlock handshakeMessage)> handOver;
        /** Lines about one connection each (a flood writes many); debug ones separately. */
        std::function<void (const juce::String&)> info, debug;
        /** The handshake time limit for a peer accepted now. */
        std::function<int()> handshakeMs;
    };

    PluginLinkListener (Owner owner, Limits limits);
    ~PluginLinkListener() override;

    /** Opens the socket on the loopback address (port 0: any free one) and starts taking
        peers. False when it cannot be opened. */
    bool listen (int port);
    int getBoundPort() const { return listener.getBoundPort(); }

    /** Peers accepted whose handshake has not arrived whole yet. Any thread. */
    int getWaitingCount() const noexcept { return waitingCount.load(); }
    int getAcceptFailureCount() const noexcept { return acceptFailures.load(); }

    /** Why a handshake is refused, as the log says it after "Plugin handshake rejected - ";
        empty when it is accepted, and then parsed holds it. */
    static juce::String whyHandshakeIsRefused (const IpcProtocol::IpcHeader& header, const uint8_t* payload,
                                               size_t payloadSize, IpcProtocol::HandshakeParseResult& parsed);

private:
    struct Waiting
    {
        int socket = -1;
        int acceptedAs = 0;
        double acceptedMs = 0.0;
        double deadlineMs = 0.0;
        double frameStartedMs = -1.0; // none begun
        uint32_t announced = 0;       // the frame's size, once its header is in
        std::vector<uint8_t> bytes;   // the frame so far, its header included
    };

    enum class Greeting
    {
        waiting,
        done // handed on or closed
    };

    void run() override;
    void acceptWaitingPeers();
    void admit (int socket);
    Greeting greet (Waiting& peer);
    Greeting close (Waiting& peer, const juce::String& why);
    int countWaiting (const Waiting* except) const;
    void closeOneWaiting (const Waiting* except);
    void wake();

    Owner owner;
    const Limits limits;
    juce::StreamingSocket listener;
    int wakePipe[2] = {-1, -1};
    std::vector<Waiting> waiting;
    std::atomic<int> waitingCount{0};
    std::atomic<int> acceptFailures{0};
    int acceptedCount = 0;
    double restUntilMs = 0.0;
    bool refusalLogged = false;

    JUCE_DECLARE_NON_COPYABLE (PluginLinkListener)
};
