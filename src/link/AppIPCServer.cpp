#include "link/AppIPCServer.h"

#include "link/PluginLinkListener.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "link/ProgressCoordinator.h"
#include "link/SharedMidiFilePreparer.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cmath>

using namespace IpcProtocol;

namespace
{
int portToListenOn()
{
    if (auto* text = std::getenv (testPortVariable))
        return juce::String (text).getIntValue();
    return defaultPort;
}

/** A plug-in sends its handshake the moment it connects. A peer whose handshake has not
    arrived whole this long after the accept is closed, so idle peers cannot hold the
    places the plug-ins need. Only tests shorten it, through the environment, as they
    move the port. */
int handshakeTimeLimitMs()
{
    constexpr int defaultLimitMs = 3000;
    if (auto* text = std::getenv ("TESSARO_TEST_HANDSHAKE_MS"))
        return juce::jlimit (1, defaultLimitMs, juce::String (text).getIntValue());
    return defaultLimitMs;
}

juce::String localDateTime()
{
    return juce::Time::getCurrentTime().toString (true, true, true, true);
}
} // namespace

//==============================================================================
/** The lines each connection writes (made, lost, dropped, refused): a local process that
    opens thousands of connections a second must not fill the disk with them. At most
    burst lines per window are written; the rest are counted, and the count is written
    once the window is over. Any thread. */
class AppIPCServer::ConnectionLog
{
public:
    void info (const juce::String& text) { write (text, false); }

    void debug (const juce::String& text)
    {
        if (LogManager::isDebugEnabled())
            write (text, true);
    }

    /** Writes the count of a window that is over; the heartbeat calls it. */
    void flush()
    {
        const juce::ScopedLock sl (lock);
        startNewWindowIfDue();
    }

    static constexpr int burst = 10;
    static constexpr double windowMs = 5000.0;

private:
    void write (const juce::String& text, bool atDebug)
    {
        const juce::ScopedLock sl (lock);
        startNewWindowIfDue();
        if (written >= burst)
        {
            ++left;
            return;
        }
        ++written;
        if (atDebug)
            LogManager::debug (text);
        else
            LogManager::info (text);
    }

    void startNewWindowIfDue()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - windowStart < windowMs)
            return;
        if (left > 0)
            LogManager::info ("AppIPCServer: " + juce::String (left) + " more connection lines left out in " + juce::String ((now - windowStart) / 1000.0, 1) + " s");
        windowStart = now;
        written = 0;
        left = 0;
    }

    juce::CriticalSection lock;
    double windowStart = -windowMs;
    int written = 0;
    int left = 0;
};

//==============================================================================
/** One peer whose first frame was a valid handshake: a reader thread that turns its
    frames into posted messages, the handshake first. */
class AppIPCServer::PluginConnection : private juce::Thread
{
public:
    PluginConnection (AppIPCServer& owner, int socketHandle, juce::MemoryBlock handshakeMessage, int connectionId, double createdAt)
        : juce::Thread ("Plugin connection"), id (connectionId), lastHeartbeatSeconds (createdAt), createdSeconds (createdAt),
          socket (socketHandle), handshake (std::move (handshakeMessage)), server (owner), alive (owner.alive)
    {
    }

    ~PluginConnection() override
    {
        // The socket is shut down and every wait wakes or times out, so both threads end soon.
        disconnect();
        sender.stop();
        stopThread (-1);
        ::close (socket);
    }

    void startReading()
    {
        ::fcntl (socket, F_SETFL, ::fcntl (socket, F_GETFL) & ~O_NONBLOCK);
        sender.startThread();
        startThread();
        readerStarted = true;
    }

    /** Its handshake refused (or the peer gone before it was handled), its reader ended
        and the message thread never to touch it again: it may be deleted at once. A gone
        peer's handshake still waiting for the message thread is called off here, so a flood
        of peers that hang up cannot hold places while that thread is busy. Under the
        connection lock. */
    bool takeIfFinishedStranger()
    {
        if (! readerStarted || connected.load() || handshaken.load() || isThreadRunning())
            return false;
        auto state = queue->handshake.load();
        return state == InputQueue::none || (state == InputQueue::pending && queue->handshake.compare_exchange_strong (state, InputQueue::calledOff));
    }

    bool hasHandshaken() const noexcept { return handshaken.load(); }

    void disconnect()
    {
        connected = false;
        ::shutdown (socket, SHUT_RDWR);
        queue->taken.signal();
        sender.wake();
    }

    bool isConnected() const noexcept { return connected.load(); }

    int getSocket() const noexcept { return socket; }

    /** Called on the message thread once a handshake was accepted: from then on the peer
        may send any message. */
    void markHandshaken() noexcept { handshaken = true; }

    /** Bytes read from the socket that the message thread has not handled yet. */
    size_t queuedBytes() const noexcept { return queue->bytes.load(); }

    /** Sends a whole frame without ever waiting for the peer: what its socket cannot take
        now waits, in order, for the connection's sender thread. A peer that leaves more than
        maxUnsentBytesPerConnection unread is not a working plug-in and is dropped, so a
        plug-in that stops reading can never stall the caller (the message thread). Never
        raises SIGPIPE on a closed peer. False once the connection is gone. */
    bool writeFrame (const juce::MemoryBlock& frame)
    {
        const juce::ScopedLock sl (writeLock);
        const auto handle = socket;
        if (! connected)
            return false;

        size_t done = 0;
        if (unsent.empty() && ! senderBusy)
        {
            auto* data = static_cast<const char*> (frame.getData());
            while (done < frame.getSize())
            {
                auto n = ::send (handle, data + done, frame.getSize() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n <= 0)
                {
                    connected = false;
                    return false;
                }
                done += (size_t) n;
            }
            if (done == frame.getSize())
                return true;
        }

        const auto rest = frame.getSize() - done;
        if (unsentBytes + rest > maxUnsentBytesPerConnection)
        {
            LogManager::info ("AppIPCServer: Dropping connection - the plug-in has not read " + juce::String ((juce::int64) (unsentBytes + rest)) + " bytes");
            disconnect();
            return false;
        }

        unsent.emplace_back (static_cast<const char*> (frame.getData()) + done, rest);
        unsentBytes += rest;
        sender.wake();
        return true;
    }

    const int id;
    juce::String pluginId;
    juce::String dawName;
    juce::uint32 capabilities = 0;
    double lastHeartbeatSeconds;
    double createdSeconds;
    bool lastRawTransportPlaying = false;
    double rawTransportChangeSeconds = 0.0;
    bool debouncedTransportPlaying = false;
    double lastSuppressLogSeconds = 0.0;
    double lastReportedProgress = 0.0;
    double lastProgressReportSeconds = 0.0;
    bool autoFollowActive = false;

    bool updateTransportPlaying (bool rawPlaying, double nowSeconds)
    {
        if (rawPlaying != lastRawTransportPlaying)
        {
            lastRawTransportPlaying = rawPlaying;
            rawTransportChangeSeconds = nowSeconds;
        }

        if (rawPlaying)
        {
            if (! debouncedTransportPlaying)
            {
                LogManager::debug ("AppIPCServer: DAW transport debounced PLAY for plugin " + pluginId);
                debouncedTransportPlaying = true;
            }
            return true;
        }

        if (! debouncedTransportPlaying)
            return false;

        auto dt = nowSeconds - rawTransportChangeSeconds;
        if (dt < 0.25)
        {
            if (nowSeconds - lastSuppressLogSeconds > 1.0)
            {
                LogManager::debug ("AppIPCServer: Suppressing transient DAW STOP (debounce) for plugin " + pluginId + " | dt=" + juce::String (dt, 3));
                lastSuppressLogSeconds = nowSeconds;
            }
            return true;
        }

        debouncedTransportPlaying = false;
        LogManager::debug ("AppIPCServer: DAW transport debounced STOP for plugin " + pluginId);
        return false;
    }

private:
    void run() override
    {
        // Logged here, not posted: a flood of peers must not fill the message queue.
        server.connectionLog->info ("AppIPCServer: Plugin connection established");

        // The listener found the handshake valid; the message thread may still refuse it
        // (a newer connection of the same plug-in is open), and then the peer goes.
        postFrame (std::move (handshake), true);
        if (waitForRoom() && ! handshaken.load())
            server.connectionLog->info ("AppIPCServer: Dropping connection - its handshake was refused");

        while (! threadShouldExit() && connected && handshaken.load() && waitForRoom())
        {
            uint8_t frameHeader[frameHeaderSize];
            if (! readExactly (frameHeader, frameHeaderSize) || getU32 (frameHeader) != frameMagic)
                break;

            auto size = getU32 (frameHeader + 4);
            // A frame no valid message reaches: the peer is broken.
            if (size > maxFrameBytes)
            {
                server.connectionLog->info ("AppIPCServer: Dropping connection - frame of " + juce::String (size) + " bytes exceeds limit");
                break;
            }

            juce::MemoryBlock message (size, false);
            if (size > 0 && ! readExactly (message.getData(), size))
                break;
            postFrame (std::move (message), false);
        }

        connected = false;
        ::shutdown (socket, SHUT_RDWR);
        // A peer whose handshake was refused needs nothing of the message thread: the accept
        // thread or the heartbeat deletes it. Waiting handshake first: once none waits,
        // whether one was accepted is settled.
        if (queue->handshake.load() != InputQueue::none || handshaken.load())
            post ([] (AppIPCServer& s, int connectionId) { s.connectionLost (connectionId); });
    }

    void postFrame (juce::MemoryBlock message, bool isHandshake)
    {
        const auto size = message.getSize();
        queue->bytes += size;
        if (isHandshake)
            queue->handshake = InputQueue::pending;
        auto shared = std::make_shared<juce::MemoryBlock> (std::move (message));
        post ([shared, q = queue, size, isHandshake] (AppIPCServer& s, int connectionId) {
            auto pending = InputQueue::pending;
            if (! isHandshake || q->handshake.compare_exchange_strong (pending, InputQueue::handling))
                s.messageReceived (connectionId, *shared);
            if (isHandshake)
                q->handshake = InputQueue::none;
            q->bytes -= size;
            q->taken.signal();
        });
    }

    /** Back-pressure: the next frame is read only once the message thread has taken the
        queue down to its bound, so a peer that floods waits in its own socket buffers.
        Until its handshake is accepted nothing more is read at all. False when the
        connection ends while waiting. */
    bool waitForRoom()
    {
        for (;;)
        {
            const size_t bound = handshaken.load() ? maxQueuedBytesPerConnection : 0;
            if (queue->bytes.load() <= bound)
                return true;
            if (threadShouldExit() || ! connected)
                return false;
            queue->taken.wait (100);
        }
    }

    bool readExactly (void* dest, size_t size)
    {
        size_t done = 0;
        while (done < size)
        {
            if (threadShouldExit())
                return false;
            // A plain blocking read: disconnect() shuts the socket down to wake it.
            auto n = ::recv (socket, static_cast<char*> (dest) + done, size - done, 0);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    template <typename Fn>
    void post (Fn fn)
    {
        auto* s = &server;
        auto flag = alive;
        auto connectionId = id;
        juce::MessageManager::callAsync ([s, flag, connectionId, fn] {
            if (flag->load())
                fn (*s, connectionId);
        });
    }

    /** Shared with the posted frames, which may outlive the connection. */
    struct InputQueue
    {
        std::atomic<size_t> bytes{0};
        juce::WaitableEvent taken;
        // Whether a whole handshake waits for the message thread, or is being handled there.
        enum HandshakeState
        {
            none,
            pending,
            handling,
            calledOff // the peer went first; the message thread skips it
        };
        std::atomic<HandshakeState> handshake{none};
    };

    const int socket;
    juce::MemoryBlock handshake; // the first frame, posted by the reader
    AppIPCServer& server;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> connected{true};
    std::atomic<bool> handshaken{false};
    std::atomic<bool> readerStarted{false}; // set by the accept thread once both threads run
    std::shared_ptr<InputQueue> queue = std::make_shared<InputQueue>();

    /** Writes what the peer's socket could not take at once, with blocking sends, off the
        message thread; disconnect() shuts the socket down to wake a send. */
    class Sender : public juce::Thread
    {
    public:
        explicit Sender (PluginConnection& c)
            : juce::Thread ("Plugin connection sender"), connection (c) {}

        void wake() { pending.signal(); }

        void stop()
        {
            signalThreadShouldExit();
            wake();
            stopThread (-1);
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                juce::MemoryBlock next;
                {
                    const juce::ScopedLock sl (connection.writeLock);
                    if (! connection.unsent.empty() && connection.connected)
                    {
                        next = std::move (connection.unsent.front());
                        connection.unsent.pop_front();
                        connection.senderBusy = true;
                    }
                }

                if (next.isEmpty())
                {
                    pending.wait (100);
                    continue;
                }

                const bool sent = sendAll (next);
                const juce::ScopedLock sl (connection.writeLock);
                connection.unsentBytes -= next.getSize();
                connection.senderBusy = false;
                if (! sent)
                    connection.connected = false;
            }
        }

        bool sendAll (const juce::MemoryBlock& block)
        {
            auto* data = static_cast<const char*> (block.getData());
            size_t done = 0;
            while (done < block.getSize())
            {
                auto n = ::send (connection.socket, data + done, block.getSize() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                done += (size_t) n;
            }
            return true;
        }

        PluginConnection& connection;
        juce::WaitableEvent pending;
    };

    static constexpr size_t maxUnsentBytesPerConnection = 1024 * 1024;

    juce::CriticalSection writeLock;
    std::deque<juce::MemoryBlock> unsent; // in order; guarded by writeLock
    size_t unsentBytes = 0;               // guarded by writeLock
    bool senderBusy = false;              // a popped block is being sent; guarded by writeLock
    Sender sender{*this};
};

//==============================================================================
AppIPCServer::AppIPCServer()
    : connectionLog (std::make_unique<ConnectionLog>()), uiUpdateSlots (uiUpdateCapacity) {}

AppIPCServer::~AppIPCServer()
{
    alive->store (false);
    stopTimer();
    connectionServer.reset();

    const juce::ScopedLock sl (connectionLock);
    while (! connections.empty())
        connections.pop_back();
    running = false;
}

void AppIPCServer::start()
{
    if (startRequested)
        return;

    startRequested = true;
    tryToListen();
    startTimer (appHeartbeatIntervalMs);
}

void AppIPCServer::tryToListen()
{
    auto started = juce::Time::getMillisecondCounterHiRes();

    PluginLinkListener::Owner owner;
    owner.countOpenConnections = [this] {
        // Declared before the lock, so the ones that ended are deleted outside it.
        std::vector<std::unique_ptr<PluginConnection>> finished;
        const juce::ScopedLock sl (connectionLock);
        return countOpenConnections (finished);
    };
    owner.handOver = [this] (int socket, int acceptedAs, juce::MemoryBlock handshake) {
        createConnectionObject (socket, acceptedAs, std::move (handshake));
    };
    owner.info = [this] (const juce::String& line) { connectionLog->info (line); };
    owner.debug = [this] (const juce::String& line) { connectionLog->debug (line); };
    owner.handshakeMs = handshakeTimeLimitMs;

    PluginLinkListener::Limits limits;
    limits.maxOpen = maxConnections;
    limits.frameMs = frameTimeLimitMs;
    limits.acceptRetryDelayMs = acceptRetryDelayMs;
    auto server = std::make_unique<PluginLinkListener> (std::move (owner), limits);

    const auto port = portToListenOn();
    LogManager::debug ("AppIPCServer: Starting to listen on port " + juce::String (port) + "...");

    if (! server->listen (port))
    {
        // Logged and shown once per problem; the heartbeat tries again.
        const auto problem = "port " + juce::String (port) + " is in use";
        if (problem != listenProblem)
        {
            listenProblem = problem;
            LogManager::info ("ERROR: Plugin connection server failed to start: " + problem + ", retrying every " +
                              juce::String (appHeartbeatIntervalMs / 1000) + " s");
            if (onListeningChanged)
                onListeningChanged();
        }
        return;
    }

    connectionServer = std::move (server);
    listeningPort = connectionServer->getBoundPort();
    running = true;
    LogManager::debug ("AppIPCServer: Socket listening started in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + "ms");
    LogManager::info ("Plugin connection server started successfully on port " + juce::String (listeningPort));

    if (listenProblem.isNotEmpty())
    {
        listenProblem = {};
        if (onListeningChanged)
            onListeningChanged();
    }
}

void AppIPCServer::noteHandOver (const juce::Result& written)
{
    const auto problem = written.failed() ? written.getErrorMessage() : juce::String();
    if (problem == handOverProblem)
        return;
    handOverProblem = problem;
    if (onHandOverChanged)
        onHandOverChanged();
}

void AppIPCServer::setPlaybackServices (PluginPlaybackHost* h, ProgressCoordinator* coordinator, ConfigurationManager* config)
{
    host = h;
    progressCoordinator = coordinator;
    configManager = config;
}

void AppIPCServer::setClockForTesting (std::function<double()> c)
{
    clock = std::move (c);
}

double AppIPCServer::now() const
{
    return clock ? clock() : nowSeconds();
}

//==============================================================================
void AppIPCServer::createConnectionObject (int socket, int acceptedAs, juce::MemoryBlock handshake)
{
    std::vector<std::unique_ptr<PluginConnection>> finished;
    {
        const juce::ScopedLock sl (connectionLock);
        if (countOpenConnections (finished) >= maxConnections)
        {
            // Closed at once: far more connections than plug-ins a user runs come from no DAW.
            connectionLog->info ("AppIPCServer: Refusing a connection - " + juce::String (maxConnections) + " are open");
            ::close (socket);
            return;
        }

        auto connection = std::make_unique<PluginConnection> (*this, socket, std::move (handshake), acceptedAs, now());
        connections.push_back (std::move (connection));
        connectionLog->debug ("AppIPCServer: New connection added to list. Total connections: " + juce::String ((int) connections.size()));
        connections.back()->startReading();
    }
    // Their threads have ended: deleting them only joins, outside the lock.
    finished.clear();
}

void AppIPCServer::takeFinishedStrangers (std::vector<std::unique_ptr<PluginConnection>>& finished)
{
    const juce::ScopedLock sl (connectionLock);
    for (auto it = connections.begin(); it != connections.end();)
    {
        if ((*it)->takeIfFinishedStranger())
        {
            finished.push_back (std::move (*it));
            it = connections.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

int AppIPCServer::countOpenConnections (std::vector<std::unique_ptr<PluginConnection>>& finished)
{
    // A peer that has hung up frees its place now, whatever it waits for: its reader may
    // sit behind a handshake or frames the message thread has not taken yet.
    std::vector<pollfd> polled;
    std::vector<PluginConnection*> polledConnections;
    for (auto& c : connections)
        if (c->isConnected())
        {
            polled.push_back ({c->getSocket(), POLLRDHUP, 0});
            polledConnections.push_back (c.get());
        }
    if (! polled.empty() && ::poll (polled.data(), (nfds_t) polled.size(), 0) > 0)
        for (size_t i = 0; i < polled.size(); ++i)
            if ((polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                polledConnections[i]->disconnect();

    // A peer that has gone frees its place now, not once the message thread gets to it.
    takeFinishedStrangers (finished);

    // Closed plug-ins leave the list only once the message thread has seen them go; a
    // stalled message thread must not let them pile up without end.
    if ((int) connections.size() >= 2 * maxConnections)
        return maxConnections;

    int open = 0;
    for (auto& c : connections)
        open += c->isConnected();
    return open;
}

AppIPCServer::PluginConnection* AppIPCServer::findConnection (int connectionId) const
{
    const juce::ScopedLock sl (connectionLock);
    for (auto& c : connections)
        if (c->id == connectionId)
            return c.get();
    return nullptr;
}

void AppIPCServer::removeAndDelete (PluginConnection* connection)
{
    const juce::ScopedLock sl (connectionLock);
    for (auto it = connections.begin(); it != connections.end(); ++it)
    {
        if (it->get() == connection)
        {
            connections.erase (it);
            return;
        }
    }
}

void AppIPCServer::connectionLost (int connectionId)
{
    juce::String id;
    {
        // Under the lock: the accept thread deletes connections that never shook hands.
        const juce::ScopedLock sl (connectionLock);
        auto* c = findConnection (connectionId);
        if (c == nullptr)
            return;

        // A peer that never shook hands was no plug-in: nobody is told, it just goes.
        if (! c->hasHandshaken())
        {
            connectionLog->info ("AppIPCServer: Connection closed without a handshake");
            removeAndDelete (c);
            return;
        }
        id = c->pluginId;
    }

    connectionLog->info ("Plugin connection lost: " + id);
    LogManager::debug ("AppIPCServer: Plugin connection lost (ID: " + id + ") at " + localDateTime());

    if (onPluginDisconnected)
        onPluginDisconnected (id);

    // The reader thread has ended, so deleting the connection here only joins it.
    if (auto* still = findConnection (connectionId))
        removeAndDelete (still);
}

void AppIPCServer::messageReceived (int connectionId, const juce::MemoryBlock& message)
{
    auto* connection = findConnection (connectionId);
    if (connection == nullptr)
        return;

    IpcHeader header;
    if (! IpcHeader::readFrom (message.getData(), message.getSize(), header) || header.version != protocolVersion)
        return;

    auto* payload = static_cast<const uint8_t*> (message.getData()) + headerSize;
    auto payloadSize = message.getSize() - headerSize;

    switch (header.type)
    {
    case MessageType::HANDSHAKE:
        handleHandshake (*connection, header, payload, payloadSize);
        break;

    case MessageType::DAW_INFO:
        if (payloadSize >= DawInfoPayload::size)
            handleDAWProjectInfo (*connection, DawInfoPayload::readFrom (payload));
        break;

    case MessageType::TEXT_COMMAND:
        handleTextCommand (*connection, juce::String::fromUTF8 (reinterpret_cast<const char*> (payload), (int) payloadSize));
        break;

    case MessageType::SWAP_DONE:
    {
        auto done = SwapDonePayload::readFrom (payload, payloadSize);
        LogManager::info ("[MidiStack] SWAP_DONE from plugin " + connection->pluginId + " | swapId=" + juce::String (done.swapId) + " oldTick=" + juce::String (done.oldTick, 1));
        queueUIUpdate ({UIUpdateMessage::SwapDone, connection->pluginId, (double) done.swapId, done.oldTick});
        break;
    }

    case MessageType::SWAP_FAILED_NO_HOST_POSITION:
    {
        const auto failure = SwapFailedPayload::readFrom (payload, payloadSize);
        LogManager::info ("[MidiStack] SWAP_FAILED_NO_HOST_POSITION from plugin " + connection->pluginId + " | swapId=" + juce::String (failure.swapId) + " reason=" + describeSwapFailure (failure.reason, failure.refusal));
        if (onSwapFailed)
            onSwapFailed (connection->pluginId, failure);
        break;
    }

    case MessageType::FILE_REFUSED:
    {
        // A peer that never handshook is no plug-in to heed.
        if (connection->pluginId.isEmpty())
            break;
        const auto refused = FileRefusedPayload::readFrom (payload, payloadSize);
        LogManager::info ("AppIPCServer: FILE_REFUSED from plugin " + connection->pluginId + " | reason=" + describeFileRefusal (refused.reason) + (refused.playing ? " | plays on" : " | plays nothing"));
        // The DAW is silent: the engine must not go on showing the file as playing there.
        if (! refused.playing && engineIsPlaying() && host->getOutputMode() == PluginPlaybackHost::OutputMode::Plugin)
        {
            host->stop();
            queueUIUpdate ({UIUpdateMessage::Stopped, connection->pluginId, 0.0, 0.0});
        }
        if (onFileRefused)
            onFileRefused (connection->pluginId, refused);
        break;
    }

    case MessageType::HANDSHAKE_ACK:
    case MessageType::VERSION_WARNING:
    case MessageType::PLAY:
    case MessageType::STOP:
    case MessageType::PAUSE:
    case MessageType::SYNC_MODE:
    case MessageType::LOOP_REGION:
    case MessageType::ARM_SWAP_AT_NEXT_BAR:
    default:
        break;
    }
}

void AppIPCServer::handleHandshake (PluginConnection& connection, const IpcHeader& header, const uint8_t* payload,
                                    size_t payloadSize)
{
    const juce::String prefix ("AppIPCServer: Plugin handshake rejected - ");

    // A peer that hung up after its handshake is no plug-in to answer.
    if (! connection.isConnected() && ! connection.hasHandshaken())
        return;

    // The first handshake was checked before it came here; a repeated one was not.
    HandshakeParseResult parsed;
    if (const auto why = PluginLinkListener::whyHandshakeIsRefused (header, payload, payloadSize, parsed); why.isNotEmpty())
    {
        connectionLog->info (prefix + why);
        return;
    }

    const auto& id = parsed.payload.pluginId;
    {
        const juce::ScopedLock sl (connectionLock);
        // A plug-in instance that reconnected replaces its old connection. Handshakes
        // reach this thread in the order their readers post them, which is not always
        // the order the connections were made: an older one never replaces a newer.
        for (auto& other : connections)
        {
            if (other.get() == &connection || other->pluginId != id)
                continue;

            if (other->id > connection.id)
            {
                connectionLog->info (prefix + "a newer connection of " + id + " is open");
                return;
            }

            removeAndDelete (other.get());
            break;
        }
        connection.capabilities = parsed.payload.capabilities;
        connection.dawName = parsed.payload.dawName;
        connection.pluginId = id;
        connection.markHandshaken();
        // Liveness now counts from the handshake.
        connection.lastHeartbeatSeconds = now();
    }

    LogManager::info ("AppIPCServer: Plugin handshake completed - ID: " + id + " caps=0x" + juce::String::toHexString ((int) connection.capabilities) + " daw=\"" + connection.dawName + "\" at " + localDateTime());

    const juce::String ack (handshakeAckText);
    sendMessage (&connection, MessageType::HANDSHAKE_ACK, ack.toRawUTF8(), ack.getNumBytesAsUTF8());

    {
        const juce::ScopedLock sl (connectionLock);
        // Only state that belongs to the current file is re-sent.
        if (cachedFileReadyCommand.isNotEmpty() && cachedFileReadyFilePath == currentPluginFilePath)
            sendText (connection, cachedFileReadyCommand);

        if (hasCachedLoop && cachedLoopFilePath == currentPluginFilePath)
            sendMessage (&connection, MessageType::LOOP_REGION, cachedLoopPayload.getData(), cachedLoopPayload.getSize());
    }

    if (configManager != nullptr)
        sendDawSyncUpdate (configManager->getConfiguration().dawSyncEnabled);

    if (onPluginHandshake)
        onPluginHandshake (id);
}

void AppIPCServer::handleTextCommand (PluginConnection& connection, const juce::String& text)
{
    // Text from a connection that never handshook is no sign of a plug-in.
    if (connection.pluginId.isEmpty())
        return;

    connection.lastHeartbeatSeconds = now();

    if (text == pluginHeartbeatText)
    {
        static std::atomic<int> received{0};
        auto count = ++received;
        if (count % 50 == 0)
            LogManager::debug ("AppIPCServer: Plugin heartbeat #" + juce::String (count) + " received from " + connection.pluginId);
    }
}

//==============================================================================
bool AppIPCServer::engineIsPlaying() const
{
    return host != nullptr && host->getPlayState() == PluginPlaybackHost::PlayState::Playing;
}

void AppIPCServer::handleDAWProjectInfo (PluginConnection& connection, const DawInfoPayload& info)
{
    if (host == nullptr || host->getOutputMode() != PluginPlaybackHost::OutputMode::Plugin || ! (info.tempoBpm > 0.0))
        return;

    host->setTempo (info.tempoBpm);

    auto t = now();
    if (connection.updateTransportPlaying (info.transportMoving, t))
        handleHostStart (connection);
    else if (connection.autoFollowActive)
        handleHostStop (connection);

    if (info.isPlaying)
    {
        if (info.progress >= 0.0)
        {
            if (std::abs (info.progress - connection.lastReportedProgress) > 0.001 || t - connection.lastProgressReportSeconds > 0.05 || info.progress < connection.lastReportedProgress)
            {
                queueUIUpdate ({UIUpdateMessage::Position, connection.pluginId, info.positionSeconds, info.progress});
                connection.lastReportedProgress = info.progress;
                connection.lastProgressReportSeconds = t;
            }
        }
    }
    else
    {
        queueUIUpdate ({UIUpdateMessage::Stopped, connection.pluginId, 0.0, 0.0});
        host->clearPluginPlayback();
    }
}

void AppIPCServer::handleHostStart (PluginConnection& connection)
{
    if (configManager == nullptr)
    {
        connection.autoFollowActive = true;
        return;
    }

    const auto& config = configManager->getConfiguration();
    const bool autoFollow = config.autoFollowDAWTransport;
    const bool sync = config.dawSyncEnabled;

    if (! connection.autoFollowActive)
    {
        if (! autoFollow && sync)
            LogManager::info ("Auto-follow: DAW started but auto-follow disabled in settings");
        else if (autoFollow && ! sync)
            LogManager::info ("Auto-follow: DAW started but 'Sync to DAW' master toggle is OFF");
    }

    const bool due = autoFollow && sync && ! connection.autoFollowActive && ! engineIsPlaying() && ! host->isInModalPlayback();

    if (due)
    {
        // The window sends the file in onAutoFollowStarted: it must reach the plug-ins before PLAY.
        auto startAndReport = [this] (const char* startedLine) {
            host->play();
            if (onAutoFollowStarted)
                onAutoFollowStarted();
            sendPlayCommand();
            if (engineIsPlaying())
                LogManager::info (startedLine);
            else
                LogManager::info ("Auto-follow: PlaybackEngine did not start (mode=" + juce::String (host->getOutputMode() == PluginPlaybackHost::OutputMode::Drumkit ? "Drumkit" : host->getOutputMode() == PluginPlaybackHost::OutputMode::InternalSynth ? "Internal Synth"
                                                                                                                                                                                                                                                           : "Plugin") +
                                  ", connectedPlugins=" + juce::String (getConnectedPluginCount()) + ")");
        };

        if (onModalAutoFollowStart && onModalAutoFollowStart())
        {
            LogManager::info ("Auto-follow: handled by modal");
            if (onAutoFollowStarted)
                onAutoFollowStarted();
        }
        else
        {
            if (onAutoFollowBeforeStart)
                onAutoFollowBeforeStart();

            if (host->hasLoadedSequence())
            {
                startAndReport ("Auto-follow: Started playback (DAW started)");
            }
            else if (onAutoFollowNeedsFile && onAutoFollowNeedsFile() && host->hasLoadedSequence())
            {
                if (onAutoFollowBeforeStart)
                    onAutoFollowBeforeStart();
                startAndReport ("Auto-follow: Started playback after lazy load (DAW started)");
            }
            else
            {
                LogManager::info ("Auto-follow: DAW started but no file loaded");
            }
        }
    }

    connection.autoFollowActive = true;
}

void AppIPCServer::handleHostStop (PluginConnection& connection)
{
    if (onModalAutoFollowStop)
    {
        onModalAutoFollowStop();
        LogManager::info ("Auto-follow stop: handled by modal");
    }
    else if (configManager != nullptr && configManager->getConfiguration().autoFollowDAWTransport && configManager->getConfiguration().dawSyncEnabled)
    {
        if (engineIsPlaying())
        {
            host->stop();
            LogManager::info ("Auto-follow: Stopped playback (DAW stopped)");
        }
        if (onAutoFollowStopped)
            onAutoFollowStopped();
    }
    connection.autoFollowActive = false;
}

//==============================================================================
void AppIPCServer::timerCallback()
{
    if (! running)
        tryToListen();

    connectionLog->flush();
    {
        // Peers that closed before a handshake, when no new connection came to clear them.
        std::vector<std::unique_ptr<PluginConnection>> finished;
        takeFinishedStrangers (finished);
    }

    const juce::ScopedLock sl (connectionLock);
    for (auto& c : connections)
        if (c->pluginId.isNotEmpty())
            sendText (*c, heartbeatText);
    checkAndCleanupStaleConnections();
}

void AppIPCServer::sendHeartbeatNow()
{
    LogManager::info ("AppIPCServer::sendHeartbeatNow() called manually");
    const juce::ScopedLock sl (connectionLock);
    for (auto& c : connections)
        if (c->pluginId.isNotEmpty())
            sendText (*c, heartbeatText);
}

void AppIPCServer::checkAndCleanupStaleConnections()
{
    const juce::ScopedLock sl (connectionLock);
    auto t = now();

    std::vector<PluginConnection*> stale;
    for (auto& c : connections)
    {
        auto age = t - c->lastHeartbeatSeconds;
        if (! (age < appStaleLimitSeconds))
        {
            LogManager::debug ("AppIPCServer: Detected stale connection - Plugin: " + c->pluginId + ", Time since last heartbeat: " + juce::String (age, 3) + "s");
            stale.push_back (c.get());
        }
    }

    for (auto* c : stale)
    {
        auto id = c->pluginId;
        LogManager::debug ("AppIPCServer: Removing stale connection for plugin: " + id);
        if (onPluginDisconnected)
            onPluginDisconnected (id);
        removeAndDelete (c);
        LogManager::debug ("AppIPCServer: Stale connection removed. Remaining connections: " + juce::String ((int) connections.size()));
    }
}

//==============================================================================
void AppIPCServer::sendMessage (PluginConnection* connection, MessageType type, const void* payload, size_t payloadSize)
{
    if (connection == nullptr)
    {
        LogManager::debug ("AppIPCServer::sendMessage: Connection is null");
        return;
    }

    if (type == MessageType::TEXT_COMMAND)
    {
        static std::atomic<int> sent{0};
        auto count = ++sent;
        if (count % 50 == 0)
            LogManager::debug ("AppIPCServer: Sending heartbeat #" + juce::String (count) + " to plugin " + connection->pluginId);
    }

    connection->writeFrame (buildFrame (buildMessage (type, payload, payloadSize, nowSeconds())));

    if (! connection->isConnected())
        LogManager::debug ("AppIPCServer::sendMessage: WARNING - Connection lost after send!");
}

void AppIPCServer::sendText (PluginConnection& connection, const juce::String& text)
{
    sendMessage (&connection, MessageType::TEXT_COMMAND, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void AppIPCServer::sendToHandshaken (MessageType type, const void* payload, size_t payloadSize)
{
    const juce::ScopedLock sl (connectionLock);
    for (auto& c : connections)
        if (c->pluginId.isNotEmpty())
            sendMessage (c.get(), type, payload, payloadSize);
}

void AppIPCServer::forEachHandshakenConnection (const std::function<void (PluginConnection&, juce::uint32)>& fn)
{
    const juce::ScopedLock sl (connectionLock);
    for (auto& c : connections)
        if (c->pluginId.isNotEmpty())
            fn (*c, c->capabilities);
}

size_t AppIPCServer::getQueuedInputBytes() const
{
    const juce::ScopedLock sl (connectionLock);
    size_t total = 0;
    for (auto& c : connections)
        total += c->queuedBytes();
    return total;
}

int AppIPCServer::getConnectionCount() const
{
    const juce::ScopedLock sl (connectionLock);
    return (int) connections.size() + (connectionServer != nullptr ? connectionServer->getWaitingCount() : 0);
}

int AppIPCServer::getAcceptFailureCount() const noexcept
{
    return connectionServer != nullptr ? connectionServer->getAcceptFailureCount() : 0;
}

juce::Array<AppIPCServer::ConnectedPluginInfo> AppIPCServer::getConnectedPlugins() const
{
    const juce::ScopedLock sl (connectionLock);
    juce::Array<ConnectedPluginInfo> result;
    for (auto& c : connections)
        if (c->pluginId.isNotEmpty())
            result.add ({c->pluginId, c->dawName});
    return result;
}

int AppIPCServer::getConnectedPluginCount() const
{
    const juce::ScopedLock sl (connectionLock);
    int count = 0;
    for (auto& c : connections)
        if (c->pluginId.isNotEmpty())
            ++count;
    return count;
}

bool AppIPCServer::allPluginsSupportArmSwap() const
{
    const juce::ScopedLock sl (connectionLock);
    bool any = false;
    for (auto& c : connections)
    {
        if (c->pluginId.isEmpty())
            continue;
        if ((c->capabilities & CAP_ARM_SWAP) == 0)
            return false;
        any = true;
    }
    return any;
}

std::optional<juce::uint32> AppIPCServer::getPluginCapabilities (const juce::String& pluginId) const
{
    const juce::ScopedLock sl (connectionLock);
    std::optional<juce::uint32> found;
    for (auto& c : connections)
        if (c->pluginId.isNotEmpty() && c->pluginId == pluginId)
            found = found.value_or (0) | c->capabilities; // a shared id counts with every announcement
    return found;
}

double AppIPCServer::getLastPluginProgress() const
{
    const juce::ScopedLock sl (connectionLock);
    double latest = 0.0, progress = 0.0;
    for (auto& c : connections)
    {
        if (c->pluginId.isNotEmpty() && c->lastProgressReportSeconds > latest)
        {
            latest = c->lastProgressReportSeconds;
            progress = c->lastReportedProgress;
        }
    }
    return progress;
}

//==============================================================================
bool AppIPCServer::isInternalSynthMode() const
{
    return host != nullptr && host->getOutputMode() == PluginPlaybackHost::OutputMode::InternalSynth;
}

bool AppIPCServer::loopPlaybackEnabled() const
{
    return configManager == nullptr || configManager->getConfiguration().loopPlaybackEnabled;
}

juce::File AppIPCServer::getSharedFolder()
{
    return AppPaths::getUserTempFolder();
}

juce::Result AppIPCServer::announce (const juce::File& file, const juce::String& sourcePath, double bars, const char* logTag)
{
    const bool loop = loopPlaybackEnabled();
    // The plug-in keeps only printable ASCII; the source is only shown, so it is made plain.
    juce::String source;
    for (auto c : sourcePath)
        source += (c >= 32 && c <= 126 && c != fileReadySeparator) ? juce::String::charToString (c) : juce::String ("?");

    auto text = makeFileReadyCommand (file.getFullPathName(), source, bars, loop);
    LogManager::debug (juce::String ("[PLUGIN_IPC] ") + logTag + "FILE_READY loopPlaybackEnabled=" + (loop ? "true" : "false") + " bars=" + juce::String (bars, 3) + " plugins=" + juce::String (getConnectedPluginCount()));

    cachedFileReadyCommand = text;
    cachedFileReadyFilePath = currentPluginFilePath;
    currentFileLengthBeats = juce::jmax (0.0, bars * 4.0);

    for (auto& c : connections)
        if (c->pluginId.isNotEmpty())
            sendText (*c, text);
    return juce::Result::ok();
}

static juce::Result writeSharedFile (const char* fileName, const juce::MidiFile& midi, juce::File& target)
{
    // A refused per-user folder (a planted link, someone else's) leaves no place the
    // plug-ins may read from: never the root or a shared folder instead.
    const auto folder = AppIPCServer::getSharedFolder();
    if (folder == juce::File() || ! folder.isDirectory())
        return juce::Result::fail ("plug-in hand-over unavailable: " + AppPaths::getUserTempFolderLocation().getFullPathName() + " is not a private folder of this user");

    target = folder.getChildFile (fileName);

    // Both sides carry the path as plain ASCII; any other path would arrive broken.
    if (! isPrintableAscii (target.getFullPathName()) || target.getFullPathName().containsChar (fileReadySeparator))
        return juce::Result::fail ("temporary path is not plain ASCII: " + target.getFullPathName());

    juce::MemoryOutputStream out;
    if (! writeMidiTo (midi, out))
        return juce::Result::fail ("failed to write temp MIDI");
    return AtomicFileWriter::writeBlock (target, out.getMemoryBlock());
}

juce::Result AppIPCServer::sendMidiFileToAllPlugins (const juce::String& sourcePath, const juce::MidiFile& file,
                                                     bool pitchProcessed)
{
    if (isInternalSynthMode())
    {
        LogManager::debug ("AppIPCServer: NOT sending MIDI file to plugins - Internal Synth mode is active");
        return juce::Result::ok();
    }

    const juce::ScopedLock sl (connectionLock);
    if (currentPluginFilePath != sourcePath)
        currentFileLengthBeats = 0.0; // the length now belongs to no announced file
    currentPluginFilePath = sourcePath;

    if (getConnectedPluginCount() == 0)
        return juce::Result::ok();

    auto prepared = SharedMidiFilePreparer::prepare (file, host, sourcePath, pitchProcessed);
    juce::File target;
    auto written = writeSharedFile (sharedMidiFileName, prepared.file, target);
    noteHandOver (written);
    if (written.failed())
    {
        LogManager::info ("AppIPCServer: MIDI file not sent to plugins - " + written.getErrorMessage());
        return written;
    }

    return announce (target, sourcePath, prepared.bars, "");
}

juce::Result AppIPCServer::sendRawMidiFileToAllPlugins (const juce::String& sourceName, const juce::MidiFile& file)
{
    if (isInternalSynthMode())
        return juce::Result::ok();

    const juce::ScopedLock sl (connectionLock);
    if (getConnectedPluginCount() == 0)
    {
        LogManager::info ("AppIPCServer: MidiStack raw MIDI not sent - no connected plugins");
        return juce::Result::ok();
    }

    // The plug-ins read it as they read the shared file.
    auto sounding = file;
    SharedMidiFilePreparer::soundNotesOfLengthZero (sounding);
    juce::File target;
    auto written = writeSharedFile (stackMidiFileName, sounding, target);
    noteHandOver (written);
    if (written.failed())
    {
        LogManager::info ("AppIPCServer: MidiStack raw MIDI not sent - " + written.getErrorMessage());
        return written;
    }

    auto tpq = file.getTimeFormat();
    auto bars = tpq < 1 ? 0.0 : SharedMidiFilePreparer::lastContentTime (file) / tpq * 0.25;
    currentPluginFilePath = sourceName;
    auto result = announce (target, sourceName, bars, "RAW ");
    LogManager::info ("AppIPCServer: Raw MIDI sent (MidiStack) to " + juce::String (getConnectedPluginCount()) + " plugins - " + juce::String (bars, 1) + " bars, file=" + target.getFullPathName());
    return result;
}

void AppIPCServer::sendLoopRegionUpdateNormalized (const juce::String& sourcePath, float start, float end, bool enabled)
{
    const juce::ScopedLock sl (connectionLock);
    if (sourcePath.isEmpty())
        return;

    if (currentPluginFilePath.isNotEmpty() && currentPluginFilePath != sourcePath)
    {
        LogManager::debug ("AppIPCServer: Skipping loop update for non-current plugin file: " + sourcePath);
        return;
    }

    auto length = currentFileLengthBeats;
    if (! (length > 0.0))
    {
        LogManager::debug ("AppIPCServer: Skipping loop update - full file beats unknown for " + sourcePath);
        return;
    }

    LoopRegionPayload payload;
    payload.enabled = enabled;
    auto s = juce::jlimit (0.0, 1.0, (double) start);
    if (enabled)
    {
        payload.startBeats = s * length;
        payload.endBeats = juce::jlimit (s, 1.0, (double) end) * length;
    }
    else
    {
        payload.startBeats = 0.0;
        payload.endBeats = length;
    }
    payload.fileLengthBeats = length;

    cachedLoopPayload.setSize (LoopRegionPayload::size);
    payload.writeTo (static_cast<uint8_t*> (cachedLoopPayload.getData()));
    cachedLoopFilePath = sourcePath;
    hasCachedLoop = true;

    sendToHandshaken (MessageType::LOOP_REGION, cachedLoopPayload.getData(), cachedLoopPayload.getSize());
    LogManager::debug ("AppIPCServer: Sent loop region update for " + juce::File (sourcePath).getFileName() + " | enabled=" + (enabled ? "true" : "false") + " | beats=" + juce::String (payload.startBeats, 3) + "-" + juce::String (payload.endBeats, 3) + " / " + juce::String (length, 3));
}

void AppIPCServer::sendPlayCommand()
{
    if (isInternalSynthMode())
    {
        LogManager::debug ("AppIPCServer: NOT sending PLAY command - Internal Synth mode is active");
        return;
    }
    const juce::ScopedLock sl (connectionLock);
    LogManager::debug ("[IPC_PLAY] Sending PLAY command to " + juce::String (getConnectedPluginCount()) + " plugin(s)");
    sendToHandshaken (MessageType::PLAY, nullptr, 0);
}

void AppIPCServer::sendStopCommand()
{
    sendToHandshaken (MessageType::STOP, nullptr, 0);
}

void AppIPCServer::sendSeekCommand (double position)
{
    if (isInternalSynthMode())
    {
        LogManager::debug ("AppIPCServer: NOT sending SEEK command - Internal Synth mode is active");
        return;
    }
    const juce::ScopedLock sl (connectionLock);
    LogManager::debug ("AppIPCServer: Sending SEEK command to all connected plugins - position: " + juce::String (position, 3));
    auto text = makeSeekCommand (position);
    for (auto& c : connections)
    {
        if (c->pluginId.isNotEmpty())
        {
            sendText (*c, text);
            LogManager::debug ("AppIPCServer: Sent SEEK command to plugin: " + c->pluginId);
        }
    }
}

void AppIPCServer::sendDawSyncUpdate (bool syncEnabled)
{
    auto quantisation = configManager != nullptr ? configManager->getConfiguration().playbackQuantization : juce::String();
    auto mode = (uint8_t) syncModeFor (syncEnabled && configManager != nullptr, quantisation);
    sendToHandshaken (MessageType::SYNC_MODE, &mode, 1);
    LogManager::debug ("AppIPCServer: Sent DAW sync update - mode=" + juce::String ((int) mode));
}

//==============================================================================
void AppIPCServer::queueUIUpdate (const UIUpdateMessage& message)
{
    int start1, size1, start2, size2;
    uiUpdateFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return;

    {
        const juce::ScopedLock sl (uiUpdateLock);
        uiUpdateSlots[(size_t) (size1 > 0 ? start1 : start2)] = message;
    }
    uiUpdateFifo.finishedWrite (1);
}

void AppIPCServer::processUIUpdates()
{
    int start1, size1, start2, size2;
    uiUpdateFifo.prepareToRead (uiUpdateFifo.getNumReady(), start1, size1, start2, size2);

    auto deliver = [this] (const UIUpdateMessage& m) {
        switch (m.kind)
        {
        case UIUpdateMessage::Position:
            if (host != nullptr && host->getOutputMode() != PluginPlaybackHost::OutputMode::InternalSynth)
            {
                host->notifyPositionForPlugin (m.value2);
                if (progressCoordinator != nullptr)
                    progressCoordinator->handlePluginPositionUpdate ((float) m.value2);
            }
            break;
        case UIUpdateMessage::Stopped:
            if (host != nullptr)
                host->notifyPositionForPlugin (0.0);
            break;
        case UIUpdateMessage::SwapDone:
            if (onSwapDone)
                onSwapDone (m.pluginId, (juce::uint32) m.value1, m.value2);
            break;
        default:
            break;
        }
    };

    for (int i = 0; i < size1; ++i)
        deliver (uiUpdateSlots[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        deliver (uiUpdateSlots[(size_t) (start2 + i)]);

    uiUpdateFifo.finishedRead (size1 + size2);
}
