#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

/**
    The wire format between the application and every connector plug-in
    instance. Both sides include this header and nothing else of each other,
    so it depends on juce_core only and holds no state.

    A frame on the TCP stream is: uint32 magic, uint32 byte count, then one
    message (a 16-byte IpcHeader and its payload). All numbers are
    little-endian, floating-point values are float64.
*/
namespace IpcProtocol
{
//==============================================================================
// Transport and liveness

constexpr const char* loopbackAddress = "127.0.0.1";
constexpr int defaultPort = 12345;

/** Only tests set it, to keep their servers and plug-ins off the real port. */
constexpr const char* testPortVariable = "TESSARO_TEST_IPC_PORT";
constexpr int connectTimeoutMs = 2000;

/** JUCE's InterprocessConnection default magic number, so both framings agree. */
constexpr uint32_t frameMagic = 0xf2b49e2cu;
constexpr size_t frameHeaderSize = 8;

/** No valid message comes near this; a larger announced frame ends the connection. */
constexpr uint32_t maxFrameBytes = 1024u * 1024u;

constexpr uint8_t protocolVersion = 1;
constexpr size_t headerSize = 16;

constexpr int appHeartbeatIntervalMs = 3000;
constexpr double appStaleLimitSeconds = 20.0;
constexpr int pluginHeartbeatIntervalMs = 250;
constexpr double pluginTimeoutSeconds = 10.0;
constexpr int reconnectInitialDelayMs = 1000;
constexpr int reconnectMaxDelayMs = 30000;

//==============================================================================
// Message types

enum class MessageType : uint8_t
{
    HANDSHAKE = 1,
    HANDSHAKE_ACK = 2,
    DAW_INFO = 3,
    TEXT_COMMAND = 6,
    VERSION_WARNING = 7,
    PLAY = 10,
    STOP = 11,
    PAUSE = 12,
    SYNC_MODE = 13,
    LOOP_REGION = 14,
    ARM_SWAP_AT_NEXT_BAR = 15,
    SWAP_DONE = 16,
    SWAP_FAILED_NO_HOST_POSITION = 17,
    FILE_REFUSED = 18 // plug-in to application; peers that predate it ignore it
};

//==============================================================================
// Capability bits announced in the handshake

constexpr uint32_t CAP_ARM_SWAP = 1u << 0;
constexpr uint32_t CAP_SWAP_LAUNCH_MASK = 1u << 1;
constexpr uint32_t CAP_SWAP_ID = 1u << 2;

//==============================================================================
// Texts

constexpr const char* handshakeAckText = "Tessaro App v1.0.5";
constexpr const char* heartbeatText = "HEARTBEAT";
constexpr const char* pluginHeartbeatText = "PLUGIN_HEARTBEAT";
constexpr const char* fileReadyPrefix = "FILE_READY:";
constexpr const char* seekPrefix = "SEEK:";
constexpr const char* forceSyncText = "FORCE_SYNC";
constexpr char fileReadySeparator = '|';

constexpr size_t maxDawNameBytes = 64;

/** A plug-in sends a UUID; far longer ids come from no plug-in and only fill the log. */
constexpr size_t maxPluginIdBytes = 256;

/** The largest message a handshake can be: header, ID and its NUL, capabilities, the
    name's length and the name. Before its handshake a peer may send nothing larger. */
constexpr size_t maxHandshakeMessageBytes = headerSize + maxPluginIdBytes + 1 + 4 + 2 + maxDawNameBytes;

/** Quantisation byte of SYNC_MODE. */
enum class SyncMode : uint8_t
{
    Immediate = 0,
    Beat = 1,
    Bar = 2
};

/** The one rule for the SYNC_MODE byte, used for every send: immediate without DAW sync,
    else "beat" 1, "bar" 2 and any other setting immediate. */
inline SyncMode syncModeFor (bool dawSyncEnabled, const juce::String& quantisationSetting)
{
    if (! dawSyncEnabled)
        return SyncMode::Immediate;
    if (quantisationSetting == "beat")
        return SyncMode::Beat;
    if (quantisationSetting == "bar")
        return SyncMode::Bar;
    return SyncMode::Immediate;
}

//==============================================================================
// Little-endian byte helpers

inline void putU16 (uint8_t* d, uint16_t v)
{
    d[0] = (uint8_t) (v & 0xff);
    d[1] = (uint8_t) (v >> 8);
}

inline void putU32 (uint8_t* d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[i] = (uint8_t) (v >> (8 * i));
}

inline void putF64 (uint8_t* d, double v)
{
    uint64_t bits;
    std::memcpy (&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        d[i] = (uint8_t) (bits >> (8 * i));
}

inline uint16_t getU16 (const uint8_t* d)
{
    return (uint16_t) (d[0] | (d[1] << 8));
}

inline uint32_t getU32 (const uint8_t* d)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | d[i];
    return v;
}

inline double getF64 (const uint8_t* d)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | d[i];
    double v;
    std::memcpy (&v, &bits, 8);
    return v;
}

//==============================================================================
/** 16 bytes in front of every message. */
struct IpcHeader
{
    uint8_t version = protocolVersion;
    MessageType type = MessageType::TEXT_COMMAND;
    uint32_t payloadLength = 0;
    double sendTimeSeconds = 0.0;

    void writeTo (uint8_t* d) const
    {
        d[0] = version;
        d[1] = (uint8_t) type;
        d[2] = d[3] = 0;
        putU32 (d + 4, payloadLength);
        putF64 (d + 8, sendTimeSeconds);
    }

    /** False when fewer than 16 bytes are given. */
    static bool readFrom (const void* data, size_t size, IpcHeader& out)
    {
        if (size < headerSize)
            return false;

        auto* d = static_cast<const uint8_t*> (data);
        out.version = d[0];
        out.type = (MessageType) d[1];
        out.payloadLength = getU32 (d + 4);
        out.sendTimeSeconds = getF64 (d + 8);
        return true;
    }
};

/** Header plus payload: the bytes of one message (what one frame carries). */
inline juce::MemoryBlock buildMessage (MessageType type, const void* payload, size_t payloadSize, double sendTimeSeconds)
{
    juce::MemoryBlock block (headerSize + payloadSize, true);
    IpcHeader header;
    header.type = type;
    header.payloadLength = (uint32_t) payloadSize;
    header.sendTimeSeconds = sendTimeSeconds;
    header.writeTo (static_cast<uint8_t*> (block.getData()));

    if (payloadSize > 0 && payload != nullptr)
        std::memcpy (static_cast<uint8_t*> (block.getData()) + headerSize, payload, payloadSize);

    return block;
}

/** Magic, byte count and message in one buffer, so a frame goes to the socket in one write. */
inline juce::MemoryBlock buildFrame (const juce::MemoryBlock& message)
{
    juce::MemoryBlock frame (frameHeaderSize + message.getSize(), true);
    auto* d = static_cast<uint8_t*> (frame.getData());
    putU32 (d, frameMagic);
    putU32 (d + 4, (uint32_t) message.getSize());
    if (message.getSize() > 0)
        std::memcpy (d + frameHeaderSize, message.getData(), message.getSize());
    return frame;
}

/** Seconds of the high-resolution counter, the sender time of every header. */
inline double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

//==============================================================================
/** Variable length: NUL-terminated ID, optional capabilities, optional DAW name. */
struct HandshakePayload
{
    juce::String pluginId;
    uint32_t capabilities = 0;
    juce::String dawName;

    /** The sender's form: the name is cut to 64 bytes without splitting a character. */
    juce::MemoryBlock encode() const
    {
        juce::MemoryOutputStream out;
        out.write (pluginId.toRawUTF8(), pluginId.getNumBytesAsUTF8());
        out.writeByte (0);
        uint8_t caps[4];
        putU32 (caps, capabilities);
        out.write (caps, 4);

        auto name = truncateUtf8 (dawName, maxDawNameBytes);
        if (name.isNotEmpty())
        {
            uint8_t len[2];
            putU16 (len, (uint16_t) name.getNumBytesAsUTF8());
            out.write (len, 2);
            out.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
        }
        return out.getMemoryBlock();
    }

    static juce::String truncateUtf8 (const juce::String& text, size_t maxBytes)
    {
        if (text.getNumBytesAsUTF8() <= maxBytes)
            return text;

        auto* raw = text.toRawUTF8();
        size_t end = maxBytes;
        // Step back over continuation bytes so no character is split.
        while (end > 0 && (((uint8_t) raw[end]) & 0xc0) == 0x80)
            --end;
        return juce::String::fromUTF8 (raw, (int) end);
    }
};

enum class HandshakeError
{
    none,
    missingNul,
    zeroDawNameLength,
    dawNameTooLong,
    dawNameBeyondPayload,
    emptyPluginId,
    pluginIdTooLong,
    pluginIdNotPrintable
};

struct HandshakeParseResult
{
    HandshakeError error = HandshakeError::none;
    HandshakePayload payload;
    /** The announced DAW name length and the bytes left, for the rejection text. */
    size_t dawNameLength = 0;
    size_t remainingBytes = 0;
};

/** Every control character but the line breaks, which the receiver turns into spaces. */
inline juce::String controlCharacters()
{
    juce::String chars;
    for (juce::juce_wchar c = 0; c < 0x20; ++c)
        if (c != '\r' && c != '\n')
            chars += juce::String::charToString (c);
    return chars + juce::String::charToString (0x7f);
}

/** The receiver's checks, in order; line breaks in ID and name become spaces. */
inline HandshakeParseResult parseHandshake (const void* data, size_t size)
{
    HandshakeParseResult result;
    auto* d = static_cast<const uint8_t*> (data);
    auto* nul = size > 0 ? static_cast<const uint8_t*> (std::memchr (d, 0, size)) : nullptr;

    if (nul == nullptr)
    {
        result.error = HandshakeError::missingNul;
        return result;
    }

    auto idLength = (size_t) (nul - d);

    if (idLength > maxPluginIdBytes)
    {
        result.error = HandshakeError::pluginIdTooLong;
        return result;
    }

    size_t pos = idLength + 1;
    auto remaining = size - pos;

    if (remaining >= 4)
    {
        result.payload.capabilities = getU32 (d + pos);
        pos += 4;
        remaining -= 4;
    }

    if (remaining >= 2)
    {
        auto nameLength = (size_t) getU16 (d + pos);
        pos += 2;
        remaining -= 2;
        result.dawNameLength = nameLength;
        result.remainingBytes = remaining;

        if (nameLength == 0)
            result.error = HandshakeError::zeroDawNameLength;
        else if (nameLength > maxDawNameBytes)
            result.error = HandshakeError::dawNameTooLong;
        else if (nameLength > remaining)
            result.error = HandshakeError::dawNameBeyondPayload;

        if (result.error != HandshakeError::none)
            return result;

        result.payload.dawName = juce::String::fromUTF8 (reinterpret_cast<const char*> (d + pos), (int) nameLength);
    }

    auto lineBreaksToSpaces = [] (const juce::String& s) { return s.replaceCharacters ("\r\n", "  "); };
    result.payload.pluginId = lineBreaksToSpaces (juce::String::fromUTF8 (reinterpret_cast<const char*> (d), (int) idLength));
    result.payload.dawName = lineBreaksToSpaces (result.payload.dawName);

    if (result.payload.pluginId.isEmpty())
        result.error = HandshakeError::emptyPluginId;
    else if (result.payload.pluginId.containsAnyOf (controlCharacters()))
        result.error = HandshakeError::pluginIdNotPrintable;

    return result;
}

//==============================================================================
/** Exactly 80 bytes: the host transport and the plug-in's playback. */
struct DawInfoPayload
{
    static constexpr size_t size = 80;

    double tempoBpm = 120.0;
    bool isPlaying = false;
    char positionText[32] = {};
    char keyText[8] = {};
    double positionSeconds = 0.0;
    double progress = 0.0;
    bool transportMoving = false;

    void writeTo (uint8_t* d) const
    {
        std::memset (d, 0, size);
        putF64 (d, tempoBpm);
        d[8] = isPlaying ? 1 : 0;
        std::memcpy (d + 9, positionText, 31);
        std::memcpy (d + 41, keyText, 7);
        putF64 (d + 56, positionSeconds);
        putF64 (d + 64, progress);
        d[72] = transportMoving ? 1 : 0;
    }

    static DawInfoPayload readFrom (const uint8_t* d)
    {
        DawInfoPayload p;
        p.tempoBpm = getF64 (d);
        p.isPlaying = d[8] != 0;
        std::memcpy (p.positionText, d + 9, 31);
        std::memcpy (p.keyText, d + 41, 7);
        p.positionSeconds = getF64 (d + 56);
        p.progress = getF64 (d + 64);
        p.transportMoving = d[72] != 0;
        return p;
    }
};

/** 26 bytes: the loop region in quarter-note beats. */
struct LoopRegionPayload
{
    static constexpr size_t size = 26;

    uint8_t version = 1;
    bool enabled = false;
    double startBeats = 0.0;
    double endBeats = 0.0;
    double fileLengthBeats = 0.0;

    void writeTo (uint8_t* d) const
    {
        d[0] = version;
        d[1] = enabled ? 1 : 0;
        putF64 (d + 2, startBeats);
        putF64 (d + 10, endBeats);
        putF64 (d + 18, fileLengthBeats);
    }

    static LoopRegionPayload readFrom (const uint8_t* d)
    {
        LoopRegionPayload p;
        p.version = d[0];
        p.enabled = d[1] != 0;
        p.startBeats = getF64 (d + 2);
        p.endBeats = getF64 (d + 10);
        p.fileLengthBeats = getF64 (d + 18);
        return p;
    }

    /** What the receiver accepts: finite, non-negative bounds and a positive file length. */
    bool isValid() const
    {
        return std::isfinite (startBeats) && std::isfinite (endBeats) && startBeats >= 0.0 && endBeats >= 0.0 && std::isfinite (fileLengthBeats) && fileLengthBeats > 0.0;
    }
};

/** 12 bytes: a swap at the next bar line. */
struct ArmSwapPayload
{
    static constexpr size_t size = 12;

    uint32_t expectedTicks = 0;
    uint32_t launchMask = 0;
    uint32_t swapId = 0;

    void writeTo (uint8_t* d) const
    {
        putU32 (d, expectedTicks);
        putU32 (d + 4, launchMask);
        putU32 (d + 8, swapId);
    }

    /** Fields missing from a short payload read as 0. */
    static ArmSwapPayload readFrom (const uint8_t* d, size_t available)
    {
        ArmSwapPayload p;
        if (available >= 4)
            p.expectedTicks = getU32 (d);
        if (available >= 8)
            p.launchMask = getU32 (d + 4);
        if (available >= 12)
            p.swapId = getU32 (d + 8);
        return p;
    }

    /** The sender fills launch mask and swap id only for a plug-in that announced them. */
    static ArmSwapPayload forCapabilities (uint32_t capabilities, double expectedTicks, uint32_t launchMask, uint32_t swapId)
    {
        ArmSwapPayload p;
        p.expectedTicks = expectedTicks > 0.0 ? (uint32_t) expectedTicks : 0u;
        p.launchMask = (capabilities & CAP_SWAP_LAUNCH_MASK) != 0 ? launchMask : 0u;
        p.swapId = (capabilities & CAP_SWAP_ID) != 0 ? swapId : 0u;
        return p;
    }
};

/** 12 bytes, packed: the swap that was carried out and where. */
struct SwapDonePayload
{
    static constexpr size_t size = 12;

    uint32_t swapId = 0;
    double oldTick = 0.0;

    void writeTo (uint8_t* d) const
    {
        putU32 (d, swapId);
        putF64 (d + 4, oldTick);
    }

    /** A short payload reads as swap 0 at tick 0. */
    static SwapDonePayload readFrom (const uint8_t* d, size_t available)
    {
        SwapDonePayload p;
        if (available >= size)
        {
            p.swapId = getU32 (d);
            p.oldTick = getF64 (d + 4);
        }
        return p;
    }
};

/** Why the plug-in did not take the file of the latest FILE_READY. */
enum class FileRefusal : uint8_t
{
    outsideFolder = 0, // not a MIDI file in the folder the plug-in takes files from
    notFound = 1,      // no such file where the plug-in looks
    notMidi = 2        // the file could not be read as MIDI
};

/** For the window: why the DAW did not start the file, as a clause worded as a swap's
    refusal is. */
inline const char* describeFileRefusal (FileRefusal reason)
{
    switch (reason)
    {
    case FileRefusal::notFound:
        return "the plug-in refused the file, which it could not find";
    case FileRefusal::notMidi:
        return "the plug-in refused the file, which it could not read as MIDI";
    case FileRefusal::outsideFolder:
        break;
    }
    return "the plug-in refused the file, which lies outside the folder it takes files from";
}

/** Why an armed swap could not be placed. */
enum class SwapFailure : uint8_t
{
    noHostPosition = 0, // what a plug-in that sends no reason means
    noBarLine = 1,      // no bar line came within two bars of the host's time
    noFile = 2,         // the new file never reached the plug-in
    noTempo = 3,        // the host reports no tempo
    fileRefused = 4     // the plug-in could not take the new file (outside the folder it reads)
};

/** For the window: what went wrong, as a clause; a refused file says why it was refused,
    as a refused launch does. */
inline const char* describeSwapFailure (SwapFailure reason, FileRefusal refusal = FileRefusal::outsideFolder)
{
    switch (reason)
    {
    case SwapFailure::noBarLine:
        return "no bar line came within two bars";
    case SwapFailure::noFile:
        return "the new set never reached the plug-in";
    case SwapFailure::noTempo:
        return "the DAW reports no tempo";
    case SwapFailure::fileRefused:
        switch (refusal)
        {
        case FileRefusal::notFound:
            return "the plug-in refused the new set's file, which it could not find";
        case FileRefusal::notMidi:
            return "the plug-in refused the new set's file, which it could not read as MIDI";
        case FileRefusal::outsideFolder:
            break;
        }
        return "the plug-in refused the new set's file, which lies outside the folder it takes files from";
    case SwapFailure::noHostPosition:
        break;
    }
    return "the DAW reports no position";
}

/** 7 bytes, packed: the swap that could not be placed, why, whether the plug-in plays on
    and, for a refused file, why it was refused. Plug-ins that predate it send no payload,
    or the first 5 or 6 bytes. */
struct SwapFailedPayload
{
    static constexpr size_t size = 7;

    uint32_t swapId = 0;
    SwapFailure reason = SwapFailure::noHostPosition;
    bool playing = true; // the old set plays on
    FileRefusal refusal = FileRefusal::outsideFolder;

    void writeTo (uint8_t* d) const
    {
        putU32 (d, swapId);
        d[4] = (uint8_t) reason;
        d[5] = playing ? 1 : 0;
        d[6] = (uint8_t) refusal;
    }

    /** A short payload reads as swap 0 without a position; an unknown reason as no bar line;
        a missing sixth byte as playing on; a missing or unknown refusal as outside the folder. */
    static SwapFailedPayload readFrom (const uint8_t* d, size_t available)
    {
        SwapFailedPayload p;
        if (available >= 5)
        {
            p.swapId = getU32 (d);
            p.reason = d[4] <= (uint8_t) SwapFailure::fileRefused ? (SwapFailure) d[4] : SwapFailure::noBarLine;
        }
        if (available >= 6)
            p.playing = d[5] != 0;
        if (available >= 7 && d[6] <= (uint8_t) FileRefusal::notMidi)
            p.refusal = (FileRefusal) d[6];
        return p;
    }
};

/** For the window: what the DAW plays after it refused the file, and why; worded as a
    refused swap's notice. */
inline juce::String describeRefusedLaunch (FileRefusal reason, bool playsOn)
{
    const juce::String why (describeFileRefusal (reason));
    if (playsOn)
        return "The DAW did not start the file: " + why + ". What it played before plays on.";
    return "The DAW plays nothing: " + why + "." + (reason == FileRefusal::outsideFolder ? " The README says how to give the DAW that folder." : "");
}

/** 2 bytes: a PLAY the plug-in could not follow because it refused the latest file, why,
    and whether it plays on what it played before. A short payload reads as a file outside
    the folder with nothing playing; an unknown reason as outside the folder. */
struct FileRefusedPayload
{
    static constexpr size_t size = 2;

    FileRefusal reason = FileRefusal::outsideFolder;
    bool playing = false;

    void writeTo (uint8_t* d) const
    {
        d[0] = (uint8_t) reason;
        d[1] = playing ? 1 : 0;
    }

    static FileRefusedPayload readFrom (const uint8_t* d, size_t available)
    {
        FileRefusedPayload p;
        if (available >= 1 && d[0] <= (uint8_t) FileRefusal::notMidi)
            p.reason = (FileRefusal) d[0];
        if (available >= 2)
            p.playing = d[1] != 0;
        return p;
    }
};

//==============================================================================
// Text commands

/** "SEEK:" and the normalised position with six decimals. */
inline juce::String makeSeekCommand (double position)
{
    return juce::String (seekPrefix) + juce::String (position, 6);
}

/** True when every character is printable ASCII (32..126), the only ones FILE_READY carries. */
inline bool isPrintableAscii (const juce::String& text)
{
    for (auto c : text)
        if (c < 32 || c > 126)
            return false;
    return true;
}

/** "FILE_READY:path|source|bars|flag". */
inline juce::String makeFileReadyCommand (const juce::String& filePath, const juce::String& source, double bars, bool loop)
{
    return juce::String (fileReadyPrefix) + filePath + fileReadySeparator + source + fileReadySeparator + juce::String (bars) + fileReadySeparator + (loop ? "1" : "0");
}

/** The plug-in's reading of FILE_READY: printable ASCII only, trailing white space trimmed per field. */
struct FileReadyCommand
{
    juce::String filePath;
    juce::String source;
    double bars = 0.0;
    bool loop = true;
    int fieldCount = 0;
    bool loopFlagMissing = false;
    bool legacyNoDelimiter = false;
};

inline bool parseFileReadyCommand (const juce::String& text, FileReadyCommand& out)
{
    if (! text.startsWith (fileReadyPrefix))
        return false;

    juce::String kept;
    for (auto c : text.substring ((int) std::strlen (fileReadyPrefix)))
        if (c >= 32 && c <= 126)
            kept += juce::String::charToString (c);

    out = {};
    if (! kept.containsChar (fileReadySeparator))
    {
        out.filePath = kept.trimEnd();
        out.fieldCount = 1;
        out.legacyNoDelimiter = true;
        return true;
    }

    auto fields = juce::StringArray::fromTokens (kept, juce::String::charToString (fileReadySeparator), {});
    for (auto& f : fields)
        f = f.trimEnd();

    out.fieldCount = fields.size();
    out.filePath = fields[0];
    out.source = fields[1];
    out.bars = fields.size() > 2 ? fields[2].getDoubleValue() : 0.0;

    if (fields.size() > 3)
    {
        auto flag = fields[3].trim();
        out.loop = flag.equalsIgnoreCase ("true") || flag.getIntValue() != 0;
    }
    else
    {
        out.loopFlagMissing = true;
    }
    return true;
}

/** "SEEK:x" to its position; false for any other text. */
inline bool parseSeekCommand (const juce::String& text, double& position)
{
    if (! text.startsWith (seekPrefix))
        return false;
    position = text.substring ((int) std::strlen (seekPrefix)).getDoubleValue();
    return true;
}
} // namespace IpcProtocol
