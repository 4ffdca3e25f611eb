/*
 * Builds and reads the link's binary messages by hand and carries them over a TCP socket. A
 * message is a 16-byte header and a payload, and travels in a frame of 8 bytes: a fixed marker and
 * the body's length. The free functions assemble these strings, RawClient sends them, and its
 * poll() cuts incoming bytes back into messages. A test therefore connects, sends, and calls
 * poll() until what it expects appears in the received list.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A connector plug-in's end of the link, written from the wire format alone and sharing
// no code with the server, so a fault in the shared protocol header cannot hide on both
// sides.
namespace RawPluginWire
{
struct WireMessage
{
    int type = 0;
    std::string payload;
};

// Lowest byte first, by shifting, so the result does not depend on the host's byte order: 0x0102
// in 2 bytes becomes 02 01.
inline void putLe (std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
}

inline uint64_t getLe (const std::string& in, size_t at, int bytes)
{
    uint64_t v = 0;
    // Goes from the highest byte down. The cast to uint8_t stops a negative char from filling the
    // upper bits with ones.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | (uint8_t) in[at + (size_t) i];
    return v;
}

inline double getDouble (const std::string& in, size_t at)
{
    auto bits = getLe (in, at, 8);
    double d;
    std::memcpy (&d, &bits, 8);
    return d;
}

inline void putDouble (std::string& out, double d)
{
    uint64_t bits;
    std::memcpy (&bits, &d, 8);
    putLe (out, bits, 8);
}

// Header: version byte 1, type, two zero bytes, 4 bytes of payload length, 8 bytes of double. A
// non-negative announcedLength replaces the true length, so a test can send a header that lies.
inline std::string message (int type, const std::string& payload, int64_t announcedLength = -1)
{
    std::string m;
    m.push_back (1);
    m.push_back ((char) type);
    m.push_back (0);
    m.push_back (0);
    putLe (m, announcedLength >= 0 ? (uint64_t) announcedLength : payload.size(), 4);
    putDouble (m, 0.0);
    return m + payload;
}

inline std::string frame (const std::string& body, uint32_t announced)
{
    std::string f;
    putLe (f, 0xf2b49e2cu, 4);
    putLe (f, announced, 4);
    return f + body;
}

// The id ends with a zero byte. A negative caps stops there, giving a handshake without the later
// fields.
inline std::string handshake (const std::string& id, int caps = 7, const std::string& daw = "TestDAW")
{
    std::string p = id;
    p.push_back (0);
    if (caps < 0)
        return p;
    putLe (p, (uint32_t) caps, 4);
    putLe (p, daw.size(), 2);
    return p + daw;
}

inline std::string dawInfo (double tempo, bool isPlaying, double progress, bool moving)
{
    // Tempo is at 0, the playing flag at 8, progress at 64 and the moving flag at 72; the rest
    // stays zero. Each replace swaps 8 bytes for 8, so the size remains 80.
    std::string p (80, '\0');
    std::string t;
    putDouble (t, tempo);
    p.replace (0, 8, t);
    p[8] = isPlaying ? 1 : 0;
    std::string pr;
    putDouble (pr, progress);
    p.replace (64, 8, pr);
    p[72] = moving ? 1 : 0;
    return p;
}

class RawClient
{
public:
    /** A negative port makes the socket only; connectTo connects it later. */
    explicit RawClient (int port, const char* address = "127.0.0.1")
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        if (port >= 0)
            connectTo (port, address);
    }

    void connectTo (int port, const char* address = "127.0.0.1")
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, address, &addr.sin_addr);
        connected = ::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
    }

    ~RawClient()
    {
        if (fd >= 0)
            ::close (fd);
    }

    void close()
    {
        ::close (fd);
        // Keeps the destructor from closing a descriptor number that may by then belong to another
        // socket.
        fd = -1;
    }

    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    void sendRaw (const std::string& bytes) { ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send (int type, const std::string& payload, int64_t announcedLength = -1)
    {
        auto body = message (type, payload, announcedLength);
        sendRaw (frame (body, (uint32_t) body.size()));
    }

    /** Reads what has arrived without blocking; false once the server closed the socket. */
    bool poll()
    {
        char chunk[4096];
        for (;;)
        {
            auto n = ::recv (fd, chunk, sizeof (chunk), MSG_DONTWAIT);
            // A server that closes with our bytes unread resets the connection instead.
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                closedByPeer = true;
            if (n <= 0)
                break;
            buffer.append (chunk, (size_t) n);
        }
        // One read may hold several frames or part of one; an unfinished frame waits in the buffer
        // for the next poll.
        while (buffer.size() >= 8)
        {
            auto size = (size_t) getLe (buffer, 4, 4);
            if (buffer.size() < 8 + size)
                break;
            auto body = buffer.substr (8, size);
            buffer.erase (0, 8 + size);
            received.push_back ({(uint8_t) body[1], body.substr (16)});
        }
        // Reached after parsing, so messages that arrived before the close are in the list even
        // when this returns false.
        return ! closedByPeer;
    }

    int count (int type) const
    {
        int n = 0;
        for (auto& m : received)
            n += m.type == type;
        return n;
    }

    std::vector<WireMessage> received;
    bool connected = false;
    bool closedByPeer = false;

private:
    int fd = -1;
    std::string buffer;
};

enum Wire
{
    HANDSHAKE = 1,
    ACK = 2,
    DAW_INFO = 3,
    TEXT = 6,
    PLAY = 10,
    STOP = 11,
    SYNC_MODE = 13,
    LOOP_REGION = 14,
    ARM_SWAP = 15,
    SWAP_DONE = 16,
    FILE_REFUSED = 18
};
} // namespace RawPluginWire
