/*
 * Plays the peer of the plug-in: a background thread accepts a connection, cuts its byte stream
 * into frames and stores them, while the test thread sends frames and polls for what has arrived.
 * A test calls start(), hands the port from getPort() to the plug-in, acts, and then checks with
 * waitFor() and framesOfType(). clientLock covers replacing, closing and writing to the client
 * socket; framesLock covers the list of received frames. The helpers after the server place a fake
 * host on its timeline, turn note lists into MIDI files and back, and follow a log by offset.
 */
#pragma once

// Shared pieces of the connector plug-in tests: a protocol server written from the
// wire format alone (it shares no code with the application's server or the
// plug-in's client), MIDI fixtures and log polling.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include "link/IpcProtocol.h"
#include "selftest/MidiFixtureKit.h"

#include <cstring>
#include <functional>
#include <vector>

namespace connector_test
{
constexpr juce::uint32 frameMagic = 0xf2b49e2c;

struct Frame
{
    // payloadLength is the length the sender wrote into the header, while payload holds the bytes
    // that really followed it, so a test can compare the two.
    juce::uint8 version = 0, type = 0;
    juce::uint32 payloadLength = 0;
    std::vector<juce::uint8> payload;
    // Taken from the local high-resolution counter once the whole body has been read, not from the
    // time stamp inside the frame.
    double receivedAtMs = 0.0;

    juce::String text() const { return juce::String::fromUTF8 ((const char*) payload.data(), (int) payload.size()); }
};

inline double readDouble (const juce::uint8* p)
{
    // Goes through an integer and memcpy because p may point anywhere in a payload and need not be
    // aligned for a double.
    juce::uint64 bits = juce::ByteOrder::littleEndianInt64 (p);
    double value;
    std::memcpy (&value, &bits, 8);
    return value;
}

inline void putDouble (std::vector<juce::uint8>& out, double value)
{
    juce::uint64 bits;
    std::memcpy (&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back ((juce::uint8) (bits >> (8 * i)));
}

inline void putUint32 (std::vector<juce::uint8>& out, juce::uint32 value)
{
    // Shifting gives the low byte first whatever the byte order of the machine: 21 becomes 15 00
    // 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        out.push_back ((juce::uint8) (value >> (8 * i)));
}

/** Listens on an ephemeral loopback port, accepts one client at a time, records
    every frame it receives and sends frames on request.
*/
class ProtocolServer : private juce::Thread
{
public:
    ProtocolServer()
        : juce::Thread ("test protocol server") {}
    // The thread uses the members below, so it has to end before they are destroyed.
    ~ProtocolServer() override { stop(); }

    bool start()
    {
        // Port 0 lets the system pick a free port, so getPort() is of use only after this has
        // succeeded.
        if (! listener.createListener (0, "127.0.0.1"))
            return false;
        startThread();
        return true;
    }

    void stop()
    {
        // The order matters: the exit flag comes first, then closing both sockets wakes a thread
        // that waits in accept or read, and only then is it joined. The join has no time-out, so a
        // thread left blocked would hang the test.
        signalThreadShouldExit();
        listener.close();
        {
            const juce::ScopedLock sl (clientLock);
            if (client != nullptr)
                client->close();
        }
        stopThread (-1);
    }

    int getPort() const { return listener.getBoundPort(); }

    /** Sends a heartbeat while a client is connected, as often as the application
        does; without one the plug-in drops a connection that was quiet for ten seconds,
        which a test on a busy machine can be. */
    void keepAlive (bool shouldSend) { sendingHeartbeats = shouldSend; }

    // Wire layout, little-endian: magic (4 bytes), body size (4), then the body with version,
    // type, two zero bytes, payload length (4), time in seconds as a double (8) and the payload.
    // The body size counts the 16 header bytes after it, so a payload of 5 bytes gives 21 and a
    // frame of 29 bytes in all.
    void send (juce::uint8 type, const std::vector<juce::uint8>& payload = {})
    {
        std::vector<juce::uint8> frame;
        putUint32 (frame, frameMagic);
        putUint32 (frame, (juce::uint32) (16 + payload.size()));
        frame.push_back (1);
        frame.push_back (type);
        frame.push_back (0);
        frame.push_back (0);
        putUint32 (frame, (juce::uint32) payload.size());
        putDouble (frame, juce::Time::getMillisecondCounterHiRes() / 1000.0);
        frame.insert (frame.end(), payload.begin(), payload.end());
        sendRaw (frame);
    }

    // Writes the bytes as they are, so a test can also send malformed frames. The lock keeps a
    // heartbeat from the server thread from landing inside a frame sent by the test.
    void sendRaw (const std::vector<juce::uint8>& bytes)
    {
        const juce::ScopedLock sl (clientLock);
        if (client != nullptr)
            client->write (bytes.data(), (int) bytes.size());
    }

    void sendText (const juce::String& text)
    {
        const auto* raw = text.toRawUTF8();
        // The payload is the UTF-8 text without its terminating zero.
        send (6, std::vector<juce::uint8> (raw, raw + std::strlen (raw)));
    }

    void dropClient()
    {
        // Closes the socket but keeps the object, because readFrames() still holds a plain pointer
        // to it. The server thread then sees the closed connection and goes back to accepting.
        const juce::ScopedLock sl (clientLock);
        if (client != nullptr)
            client->close();
    }

    // Returns a copy, so callers can search it without holding the lock. The list is not cleared
    // between connections: frames from before a reconnect stay in front.
    std::vector<Frame> frames() const
    {
        const juce::ScopedLock sl (framesLock);
        return received;
    }

    std::vector<Frame> framesOfType (juce::uint8 type) const
    {
        std::vector<Frame> result;
        for (auto& f : frames())
            if (f.type == type)
                result.push_back (f);
        return result;
    }

    int connectionCount() const { return connections.load(); }

    /** Polls until the predicate holds; false after the time-out. */
    bool waitFor (std::function<bool()> predicate, int timeoutMs = 10000) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        // The predicate is tested before the clock, so a condition that already holds succeeds
        // even with a time-out of 0. It runs on the calling thread with no lock held.
        while (! predicate())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (5);
        }
        return true;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            // Blocks until a client connects; closing the listener in stop() makes it return null,
            // which ends the thread.
            std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());
            if (accepted == nullptr)
                return;

            ++connections;
            {
                const juce::ScopedLock sl (clientLock);
                client = std::move (accepted);
            }
            readFrames();
        }
    }

    void readFrames()
    {
        juce::StreamingSocket* socket = nullptr;
        {
            const juce::ScopedLock sl (clientLock);
            // The plain pointer stays valid without the lock because only this thread replaces
            // client, and it does so after this method has returned.
            socket = client.get();
        }

        auto lastHeartbeat = juce::Time::getMillisecondCounter();
        while (! threadShouldExit())
        {
            if (sendingHeartbeats && juce::Time::getMillisecondCounter() - lastHeartbeat >= (juce::uint32) IpcProtocol::appHeartbeatIntervalMs)
            {
                lastHeartbeat = juce::Time::getMillisecondCounter();
                sendText (IpcProtocol::heartbeatText);
            }

            // The 50 ms limit bounds how late a heartbeat or an exit request is noticed while the
            // client is silent.
            if (socket->waitUntilReady (true, 50) <= 0)
            {
                if (! socket->isConnected())
                    return;
                continue;
            }

            juce::uint8 head[8];
            if (socket->read (head, 8, true) != 8)
                return;

            // There is no search for the next frame start: a wrong magic number ends reading from
            // this connection.
            if (juce::ByteOrder::littleEndianInt (head) != frameMagic)
                return;

            const auto size = juce::ByteOrder::littleEndianInt (head + 4);
            std::vector<juce::uint8> body (size);
            if (size > 0 && socket->read (body.data(), (int) size, true) != (int) size)
                return;

            Frame frame;
            frame.receivedAtMs = juce::Time::getMillisecondCounterHiRes();
            // A body too short for the header is still recorded, with version, type and length
            // left at 0 and no payload.
            if (size >= 16)
            {
                frame.version = body[0];
                frame.type = body[1];
                frame.payloadLength = juce::ByteOrder::littleEndianInt (body.data() + 4);
                frame.payload.assign (body.begin() + 16, body.end());
            }

            const juce::ScopedLock sl (framesLock);
            received.push_back (std::move (frame));
        }
    }

    juce::StreamingSocket listener;
    juce::CriticalSection clientLock, framesLock;
    std::unique_ptr<juce::StreamingSocket> client;
    std::vector<Frame> received;
    std::atomic<int> connections{0};
    std::atomic<bool> sendingHeartbeats{false};
};

/** A host at 120 BPM in 4/4, placed at a quarter-note position. */
class PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    void place (double ppq, bool playing)
    {
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature{4, 4});
        info.setPpqPosition (ppq);
        // Bars are four quarter notes long: position 9.5 gives floor (2.375) * 4 = 8. Because
        // floor rounds down, a position of -1 before the start belongs to the bar at -4.
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setIsPlaying (playing);
    }
    PositionInfo info;
};

/** A note in a fixture file: channel 1-16, ticks at 480 per quarter. */
struct Note
{
    int channel, note;
    double on, off;
    // Zero-based index of the track that takes the note; makeMidiFile() leaves out a note whose
    // index is not below its track count.
    int track = 0;
};

inline juce::MemoryBlock makeMidiFile (const std::vector<Note>& notes, int tracks = 1)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    for (int t = 0; t < tracks; ++t)
    {
        juce::MidiMessageSequence sequence;
        for (const auto& n : notes)
        {
            if (n.track != t)
                continue;
            MidiFixtureKit::addNote (sequence, n.channel, n.note, n.on, n.off - n.on);
        }
        // Sorting has to come before pairing, since a note-on is matched with a note-off later in
        // the sequence.
        sequence.sort();
        sequence.updateMatchedPairs();
        file.addTrack (sequence);
    }

    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

inline juce::MidiFile parseMidi (const juce::MemoryBlock& block)
{
    // The stream reads the block in place, without a copy.
    juce::MemoryInputStream in (block, false);
    juce::MidiFile file;
    file.readFrom (in);
    return file;
}

/** Waits until the log file holds the text after the given offset; returns the offset
    just past the found line, or -1.
*/
inline juce::int64 waitForLogLine (const juce::File& log, const juce::String& text, juce::int64 fromOffset, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() <= end)
    {
        const auto content = log.loadFileAsString();
        // Offsets count characters of the decoded text, not bytes. The start is limited to the
        // current length, so a log that is shorter than the offset is searched from its end.
        const auto found = content.indexOf ((int) juce::jmin<juce::int64> (fromOffset, content.length()), text);
        // Passing this value back as fromOffset continues behind the match: a text of 12
        // characters found at 100 gives 112.
        if (found >= 0)
            return found + text.length();
        juce::Thread::sleep (5);
    }
    return -1;
}
} // namespace connector_test
