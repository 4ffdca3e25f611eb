// How long a well-behaved plug-in waits for the answer to its handshake while four local
// threads flood the link server, each on a connection they close at once. Prints the
// flood's connections a second and the answer times (min/median/max).
//
//   PluginLinkFlood [--port N] [--seconds S] [--rate R] [--mode junk|handshake]
//
// --mode     junk (default): malformed frames; handshake: a valid handshake each

// --port N   floods the server listening on N (the application started with
//            TESSARO_TEST_IPC_PORT=N); without it, a server in this process
// --seconds  how long the flood lasts (default 10)
// --rate R   connections a second of all four threads together (default: as many as
//            they manage)

#include "link/AppIPCServer.h"
#include "link/IpcProtocol.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    return {static_cast<const char*> (block.getData()), block.getSize()};
}

std::string framed (IpcProtocol::MessageType type, const std::string& payload)
{
    return bytesOf (IpcProtocol::buildFrame (IpcProtocol::buildMessage (type, payload.data(), payload.size(), 0.0)));
}

std::string frameHeader (uint32_t announced)
{
    uint8_t h[IpcProtocol::frameHeaderSize];
    IpcProtocol::putU32 (h, IpcProtocol::frameMagic);
    IpcProtocol::putU32 (h + 4, announced);
    return {reinterpret_cast<const char*> (h), sizeof (h)};
}

std::string handshakePayload (const std::string& id)
{
    IpcProtocol::HandshakePayload p;
    p.pluginId = id;
    p.capabilities = 7;
    p.dawName = "FloodBench";
    return bytesOf (p.encode());
}

/** What a local process that is no plug-in sends before it hangs up. */
std::vector<std::string> junkKinds()
{
    std::string noise;
    for (int i = 0; i < 64; ++i)
        noise.push_back ((char) ((i * 97 + 13) & 0xff));

    std::string emptyId (1, '\0');
    return {
        noise,
        frameHeader (0),
        framed (IpcProtocol::MessageType::HANDSHAKE, emptyId),
        framed (IpcProtocol::MessageType::HANDSHAKE, handshakePayload (std::string (300, 'i'))),
        framed (IpcProtocol::MessageType::TEXT_COMMAND, IpcProtocol::pluginHeartbeatText),
        frameHeader (0xfffffff0u),
        frameHeader (8) + std::string (8, '\x01'),
        frameHeader (40),
    };
}

/** A connected socket, or -1 when the connection was not made within the time. */
int connectTo (int port, int timeoutMs)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    ::inet_pton (AF_INET, IpcProtocol::loopbackAddress, &address.sin_addr);

    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof (error);
        if (errno != EINPROGRESS || ::poll (&p, 1, timeoutMs) != 1 || ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        {
            ::close (fd);
            return -1;
        }
    }

    return fd;
}

void sendAll (int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        pollfd p{fd, POLLOUT, 0};
        if (::poll (&p, 1, 1000) != 1)
            return;
        const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += (size_t) n;
    }
}

/** Connects, hands shake as the connector does and waits for the answer. The time from
    the start of the connect to the answer, or a negative value when none came. */
double handshakeOnce (int port, const std::string& id, int timeoutMs)
{
    const auto start = Clock::now();
    const int fd = connectTo (port, IpcProtocol::connectTimeoutMs);
    if (fd < 0)
        return -1.0;

    sendAll (fd, framed (IpcProtocol::MessageType::HANDSHAKE, handshakePayload (id)));

    std::string in;
    double answeredAfter = -1.0;
    while (answeredAfter < 0.0)
    {
        const int left = timeoutMs - (int) msSince (start);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll (&p, 1, left) != 1)
            break;
        char chunk[4096];
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
        if (n <= 0)
            break;
        in.append (chunk, (size_t) n);
        while (in.size() >= IpcProtocol::frameHeaderSize)
        {
            const auto size = IpcProtocol::getU32 (reinterpret_cast<const uint8_t*> (in.data()) + 4);
            if (in.size() < IpcProtocol::frameHeaderSize + size)
                break;
            if (size > 1 && (uint8_t) in[IpcProtocol::frameHeaderSize + 1] == (uint8_t) IpcProtocol::MessageType::HANDSHAKE_ACK)
                answeredAfter = msSince (start);
            in.erase (0, IpcProtocol::frameHeaderSize + size);
        }
    }

    ::close (fd);
    return answeredAfter;
}

struct Options
{
    int port = -1;
    double seconds = 10.0;
    double rate = 0.0;
    bool handshakes = false;
};

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name (argv[i]);
        if (name == "--port")
            o.port = std::atoi (argv[i + 1]);
        else if (name == "--seconds")
            o.seconds = std::atof (argv[i + 1]);
        else if (name == "--rate")
            o.rate = std::atof (argv[i + 1]);
        else if (name == "--mode")
            o.handshakes = std::string (argv[i + 1]) == "handshake";
    }
    return o;
}

void printTimes (const char* what, std::vector<double> times, int attempts)
{
    std::sort (times.begin(), times.end());
    std::printf ("%s: %d of %d handshakes answered", what, (int) times.size(), attempts);
    if (! times.empty())
        std::printf (", answer ms min %.1f median %.1f max %.1f", times.front(), times[times.size() / 2], times.back());
    std::printf ("\n");
}

struct Result
{
    int connections = 0;
    double floodMs = 0.0;
    std::vector<double> during;
    int attemptsDuring = 0;
    int within1s = 0;
    double firstAnswerAfterMs = -1.0;
};

Result measure (int port, const Options& options)
{
    const auto junk = junkKinds();
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    constexpr int threads = 4;
    const auto floodStart = Clock::now();

    std::vector<std::thread> flood;
    for (int t = 0; t < threads; ++t)
        flood.emplace_back ([&, t] {
            const double perThreadRate = options.rate / threads;
            for (int i = 0; ! stop.load(); ++i)
            {
                if (perThreadRate > 0.0)
                    std::this_thread::sleep_until (floodStart + std::chrono::duration<double> (i / perThreadRate));
                const int fd = connectTo (port, 1000);
                if (fd < 0)
                    continue;
                if (options.handshakes)
                    sendAll (fd, framed (IpcProtocol::MessageType::HANDSHAKE, handshakePayload ("gone-" + std::to_string (t) + "-" + std::to_string (i))));
                else
                    sendAll (fd, junk[(size_t) (t + i) % junk.size()]);
                ::close (fd);
                ++made;
            }
        });

    Result r;
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    for (int i = 0; msSince (floodStart) < options.seconds * 1000.0; ++i)
    {
        const auto t = handshakeOnce (port, "flood-bench-" + std::to_string (i), 3000);
        ++r.attemptsDuring;
        if (t >= 0.0)
            r.during.push_back (t);
        r.within1s += t >= 0.0 && t <= 1000.0;
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }

    stop = true;
    r.floodMs = msSince (floodStart);
    r.connections = made.load();
    for (auto& t : flood)
        t.join();

    // How soon after the flood a plug-in that retries as the connector does gets in.
    const auto ended = Clock::now();
    for (int i = 0; i < 60 && r.firstAnswerAfterMs < 0.0; ++i)
        if (handshakeOnce (port, "after-flood-" + std::to_string (i), 1000) >= 0.0)
            r.firstAnswerAfterMs = msSince (ended);
    return r;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    juce::MessageManager::getInstance();

    std::unique_ptr<AppIPCServer> server;
    int port = options.port;
    if (port < 0)
    {
        ::setenv (IpcProtocol::testPortVariable, "0", 1);
        server = std::make_unique<AppIPCServer>();
        server->start();
        if (! server->isRunning())
        {
            std::fprintf (stderr, "The link server did not start\n");
            return 1;
        }
        port = server->getListeningPort();
    }

    std::atomic<bool> done{false};
    Result result;
    std::thread driver ([&] {
        result = measure (port, options);
        done = true;
    });

    // This thread is the message thread the server posts its handshakes to.
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    driver.join();

    std::printf ("server: %s on port %d\n", server != nullptr ? "in this process" : "external", port);
    std::printf ("flood: 4 threads, %s, %d connections in %.1f s, %.0f connections a second\n",
                 options.handshakes ? "a valid handshake each" : "malformed frames", result.connections,
                 result.floodMs / 1000.0, result.connections / (result.floodMs / 1000.0));
    printTimes ("during the flood", result.during, result.attemptsDuring);
    std::printf ("answered within 1 s: %d of %d\n", result.within1s, result.attemptsDuring);
    if (result.firstAnswerAfterMs >= 0.0)
        std::printf ("after the flood: first handshake answered %.0f ms after it ended\n", result.firstAnswerAfterMs);
    else
        std::printf ("after the flood: no handshake answered within 60 tries\n");

    server.reset();
    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    return result.within1s == result.attemptsDuring ? 0 : 2;
}
