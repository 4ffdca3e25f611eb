/*
 * Accepts connections on the loopback address and keeps each one until it has sent a whole
 * handshake, then passes the socket and the message to the owner. One thread does all of this
 * around a single poll, which covers a wake pipe, the listener and the waiting peers. A new peer
 * goes through admit and greet at once and joins the waiting list only if its handshake is still
 * incomplete. Peers that are late, malformed or in excess are closed. List entries are first
 * marked with socket -1 and erased once per round, so indices and references hold while the list
 * is walked.
 */
#include "link/PluginLinkListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

using namespace IpcProtocol;

namespace
{
// All deadlines and rest times in the listener are on this clock.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** A burst of peers is taken in rounds this large, so the waiting ones are read between. */
constexpr int acceptsPerRound = 256;

/** The pause after a poll that failed for want of resources. */
constexpr int pollRetryPauseMs = 10;
} // namespace

PluginLinkListener::PluginLinkListener (Owner o, Limits l)
    : juce::Thread ("Plugin link server"), owner (std::move (o)), limits (l)
{
    // Both ends are non-blocking: wake must not hang on a full pipe, and the draining loop in run
    // ends when nothing is left to read. If the pipe cannot be made, listen refuses to start.
    if (::pipe2 (wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        wakePipe[0] = wakePipe[1] = -1;
}

PluginLinkListener::~PluginLinkListener()
{
    // The flag is set before the wake, so the thread finds it when poll returns. The list, the
    // listener and the pipe are released only after the thread has ended, since it uses all three
    // without a lock.
    signalThreadShouldExit();
    wake();
    stopThread (-1);

    for (auto& peer : waiting)
        ::close (peer.socket);
    listener.close();
    for (auto fd : wakePipe)
        if (fd >= 0)
            ::close (fd);
}

bool PluginLinkListener::listen (int port)
{
    // Without the pipe a thread waiting in poll without a timeout could not be told to stop.
    if (wakePipe[0] < 0 || ! listener.createListener (port, loopbackAddress))
        return false;

    // Accepts never wait: the thread waits in poll for the listener and the peers alike.
    const auto handle = listener.getRawSocketHandle();
    ::fcntl (handle, F_SETFL, ::fcntl (handle, F_GETFL) | O_NONBLOCK);
    startThread();
    return true;
}

void PluginLinkListener::wake()
{
    if (wakePipe[1] >= 0)
    {
        const char byte = 0;
        // The result can be ignored: if the pipe is full, unread bytes are already there to end
        // the poll.
        [[maybe_unused]] const auto n = ::write (wakePipe[1], &byte, 1);
    }
}

// Gives the reason for the log, or an empty string when the handshake is accepted. If the two
// lengths disagree, parsed is left untouched.
juce::String PluginLinkListener::whyHandshakeIsRefused (const IpcHeader& header, const uint8_t* payload, size_t payloadSize,
                                                        HandshakeParseResult& parsed)
{
    if (header.payloadLength != payloadSize)
        return "header dataSize " + juce::String (header.payloadLength) + " != framed payload " + juce::String ((juce::uint64) payloadSize);

    parsed = parseHandshake (payload, payloadSize);
    switch (parsed.error)
    {
    case HandshakeError::missingNul:
        return "missing NUL terminator in pluginId";
    case HandshakeError::zeroDawNameLength:
        return "dawNameLen field present but zero";
    case HandshakeError::dawNameTooLong:
        return "dawNameLen " + juce::String ((int) parsed.dawNameLength) + " exceeds 64-byte cap";
    case HandshakeError::dawNameBeyondPayload:
        return "dawNameLen " + juce::String ((int) parsed.dawNameLength) + " exceeds remaining " + juce::String ((int) parsed.remainingBytes) + " bytes";
    case HandshakeError::emptyPluginId:
        return "empty pluginId";
    case HandshakeError::pluginIdTooLong:
        return "pluginId longer than " + juce::String ((int) maxPluginIdBytes) + " bytes";
    case HandshakeError::pluginIdNotPrintable:
        return "pluginId holds a control character";
    case HandshakeError::none:
        break;
    }
    return {};
}

//==============================================================================
void PluginLinkListener::run()
{
    // Kept outside the loop so its memory is reused from round to round.
    std::vector<pollfd> polled;

    while (! threadShouldExit())
    {
        const auto now = nowMs();
        const bool resting = now < restUntilMs;
        // A negative value stands for no deadline. While resting, the end of the rest counts as
        // one, so the listener is polled again in time even if no peer is waiting.
        double nextDeadline = resting ? restUntilMs : -1.0;
        for (auto& peer : waiting)
            if (peer.socket >= 0)
                nextDeadline = nextDeadline < 0.0 ? peer.deadlineMs : std::min (nextDeadline, peer.deadlineMs);

        polled.clear();
        // The places are fixed: 0 is the pipe, 1 the listener, and peer i is at i + 2. The list
        // must not grow or shrink until the results have been read.
        polled.push_back ({wakePipe[0], POLLIN, 0});
        // poll skips an entry with a negative descriptor, which leaves the listener out during a
        // rest while the other places stay the same.
        polled.push_back ({resting ? -1 : listener.getRawSocketHandle(), POLLIN, 0});
        for (auto& peer : waiting)
            polled.push_back ({peer.socket, POLLIN, 0});

        // Rounded up, because 0.4 ms cut down to 0 would make poll return again and again until
        // the deadline. A deadline already past gives 0, and no deadline gives -1, an endless
        // wait.
        const int timeout = nextDeadline < 0.0 ? -1 : (int) std::ceil (std::max (0.0, nextDeadline - now));
        if (::poll (polled.data(), (nfds_t) polled.size(), timeout) < 0)
        {
            // Out of memory for the poll, say: the listener must not go deaf for good.
            if (errno != EINTR)
                wait (pollRetryPauseMs);
            continue;
        }
        if (threadShouldExit())
            break;

        if (polled[0].revents != 0)
        {
            char drain[64];
            // Bytes left in the pipe would make every following poll return at once.
            while (::read (wakePipe[0], drain, sizeof (drain)) > 0)
            {
            }
        }

        // The waiting peers first: what they sent is judged before newer peers need room.
        for (size_t i = 0; i < waiting.size(); ++i)
            if (waiting[i].socket >= 0 && polled[i + 2].revents != 0 && greet (waiting[i]) == Greeting::done)
                waiting[i].socket = -1;

        // Read afresh, since greeting the peers took time. The deadlines come after the greeting,
        // so a handshake that has already arrived is still taken.
        const auto later = nowMs();
        for (auto& peer : waiting)
            if (peer.socket >= 0 && later >= peer.deadlineMs)
            {
                const bool begun = peer.frameStartedMs >= 0.0;
                close (peer, begun ? "AppIPCServer: Dropping connection - a frame begun before the handshake did not arrive whole within " + juce::String (limits.frameMs) + " ms"
                                   : "AppIPCServer: Dropping connection - no handshake within " + juce::String ((int) (peer.deadlineMs - peer.acceptedMs)) + " ms of connecting");
                peer.socket = -1;
            }

        // Erased before new peers are accepted, so that they find an up-to-date list.
        waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [] (const Waiting& p) { return p.socket < 0; }), waiting.end());
        waitingCount = countWaiting (nullptr);

        if (! resting && polled[1].revents != 0)
            acceptWaitingPeers();
    }
}

void PluginLinkListener::acceptWaitingPeers()
{
    // Peers left over after a full round stay queued, and the next poll reports the listener again
    // immediately.
    for (int i = 0; i < acceptsPerRound && ! threadShouldExit(); ++i)
    {
        const int socket = ::accept4 (listener.getRawSocketHandle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0)
        {
            admit (socket);
            continue;
        }

        // These errors do not mean the queue is empty, so the next peer is tried; the attempt
        // still counts toward the round.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
        {
            // Out of descriptors (or another accept error): the peer stays queued, so trying
            // again at once would only spin.
            ++acceptFailures;
            // run leaves the listener out of the poll until this time.
            restUntilMs = nowMs() + limits.acceptRetryDelayMs;
        }
        break;
    }
    waitingCount = countWaiting (nullptr);
}

void PluginLinkListener::admit (int socket)
{
    Waiting peer;
    peer.socket = socket;
    peer.acceptedAs = ++acceptedCount;
    peer.acceptedMs = nowMs();
    // The owner's function, if set, is asked for each peer and so may give a different time from
    // one to the next.
    peer.deadlineMs = peer.acceptedMs + (owner.handshakeMs ? owner.handshakeMs() : limits.handshakeMs);

    // Most peers have sent all they will by now: judged at once, they never need a place.
    if (greet (peer) == Greeting::done)
        return;

    // Handed-over connections alone decide whether a newcomer is refused; waiting ones can be
    // pushed out below.
    const int open = owner.countOpenConnections();
    if (open >= limits.maxOpen)
    {
        // Far more connections than plug-ins a user runs come from no DAW.
        if (! refusalLogged)
            owner.info ("AppIPCServer: Refusing connections - " + juce::String (open) + " are open");
        // One log line covers a whole series of refusals; the next peer that finds room resets it.
        refusalLogged = true;
        ::close (socket);
        return;
    }
    refusalLogged = false;

    // With a limit of 10, 7 open and 3 waiting, one waiting peer is closed before this one is
    // added, so the total stays at 10.
    if (open + countWaiting (nullptr) >= limits.maxOpen)
        closeOneWaiting (nullptr);
    waiting.push_back (std::move (peer));
}

int PluginLinkListener::countWaiting (const Waiting* except) const
{
    // Marked entries are not counted. The exception is matched by address, so a peer that is not
    // in the list, as when admit greets it, excludes nothing.
    return (int) std::count_if (waiting.begin(), waiting.end(), [except] (const Waiting& p) { return p.socket >= 0 && &p != except; });
}

void PluginLinkListener::closeOneWaiting (const Waiting* except)
{
    // The oldest that has sent nothing gives its place; else the oldest, whose time is
    // nearest its end. A plug-in sends its handshake whole at once, so it is in neither.
    auto usable = [except] (const Waiting& p) { return p.socket >= 0 && &p != except; };
    // Peers are added at the end and erasing keeps their order, so the first match is the oldest.
    auto victim = std::find_if (waiting.begin(), waiting.end(), [&] (const Waiting& p) { return usable (p) && p.bytes.empty(); });
    if (victim == waiting.end())
        victim = std::find_if (waiting.begin(), waiting.end(), usable);
    if (victim == waiting.end())
        return;

    // Only marked: the caller may be walking the list.
    owner.debug ("AppIPCServer: " + juce::String (limits.maxOpen) + " connections open - closing the oldest one without a handshake");
    ::close (victim->socket);
    // run tests the socket before it greets a peer, so one marked during that walk is passed over.
    victim->socket = -1;
}

// Leaves peer.socket unchanged: the caller must mark the entry or drop it, or the number would be
// used after it was closed.
PluginLinkListener::Greeting PluginLinkListener::close (Waiting& peer, const juce::String& why)
{
    owner.info (why);
    ::close (peer.socket);
    return Greeting::done;
}

// Reads until the peer has nothing more to give or its fate is settled. Done covers both a
// handover and a closing; in either case the socket no longer belongs to the listener.
PluginLinkListener::Greeting PluginLinkListener::greet (Waiting& peer)
{
    for (;;)
    {
        // Exactly what the frame still lacks: nothing of a later frame is taken here.
        const auto inHeader = peer.bytes.size() < frameHeaderSize;
        // announced counts only once the header is complete. It has been checked against the
        // largest handshake by then, so want fits into chunk.
        const auto want = inHeader ? frameHeaderSize - peer.bytes.size() : frameHeaderSize + peer.announced - peer.bytes.size();
        uint8_t chunk[frameHeaderSize + maxHandshakeMessageBytes];
        const auto n = ::recv (peer.socket, chunk, want, MSG_DONTWAIT);

        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Greeting::waiting;
        // want is above 0 here, so a result of 0 means the peer has closed its side.
        if (n <= 0)
            return close (peer, "AppIPCServer: Connection closed without a handshake");

        if (peer.frameStartedMs < 0.0)
        {
            peer.frameStartedMs = nowMs();
            // The frame limit can only shorten the wait. With a deadline of 5000 and a frame limit
            // of 2000, a first byte at 1000 moves it to 3000, while one at 4500 leaves it at 5000.
            peer.deadlineMs = std::min (peer.deadlineMs, peer.frameStartedMs + limits.frameMs);
        }
        peer.bytes.insert (peer.bytes.end(), chunk, chunk + n);

        // Reached once per peer, because the first reads stop exactly at the end of the header and
        // the message is still to come.
        if (peer.bytes.size() == frameHeaderSize)
        {
            if (getU32 (peer.bytes.data()) != frameMagic)
                return close (peer, "AppIPCServer: Dropping connection - its first bytes are no frame of the plug-in link");

            peer.announced = getU32 (peer.bytes.data() + 4);
            if (peer.announced > maxHandshakeMessageBytes)
                return close (peer, "AppIPCServer: Dropping connection - frame of " + juce::String (peer.announced) + " bytes exceeds limit before a handshake");
            // This lower bound also keeps the payload size, announced less headerSize, from
            // wrapping below zero further down.
            if (peer.announced < headerSize)
                return close (peer, "AppIPCServer: Dropping connection - a message other than a handshake before the handshake");
            continue;
        }

        if (peer.bytes.size() < frameHeaderSize + peer.announced)
            continue;

        const auto* message = peer.bytes.data() + frameHeaderSize;
        IpcHeader header;
        IpcHeader::readFrom (message, peer.announced, header);
        if (header.version != protocolVersion || header.type != MessageType::HANDSHAKE)
            return close (peer, "AppIPCServer: Dropping connection - a message other than a handshake before the handshake");

        HandshakeParseResult parsed;
        if (const auto why = whyHandshakeIsRefused (header, message + headerSize, peer.announced - headerSize, parsed); why.isNotEmpty())
            return close (peer, "AppIPCServer: Plugin handshake rejected - " + why);

        // A peer that hung up straight after its handshake would only hold a place.
        pollfd hangUp{peer.socket, POLLRDHUP, 0};
        // A timeout of 0 only looks at the present state and does not hold up the other peers.
        if (::poll (&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return close (peer, "AppIPCServer: Connection closed after its handshake");

        // It joins the open connections, so one still waiting may have to give its place.
        const int open = owner.countOpenConnections();
        // This peer moves from waiting to open, so it is left out of the waiting count. If the
        // open connections alone fill the limit, closing a waiting peer would not make room, and
        // the handover goes ahead.
        if (open < limits.maxOpen && open + countWaiting (&peer) >= limits.maxOpen)
            closeOneWaiting (&peer);
        // The message goes along as a copy without its frame header. After this the entry is
        // marked but its socket is not closed here.
        owner.handOver (peer.socket, peer.acceptedAs, juce::MemoryBlock (message, peer.announced));
        return Greeting::done;
    }
}
