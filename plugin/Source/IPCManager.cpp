#include "IPCManager.h"

#include "ConnectorPaths.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr size_t headerSize = 16;

double readDouble (const juce::uint8* p)
{
    juce::uint64 bits;
    std::memcpy (&bits, p, 8);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    double value;
    std::memcpy (&value, &bits, 8);
    return value;
}

juce::uint32 readUint32 (const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianInt (p);
}

juce::String printableAscii (const juce::String& text)
{
    juce::String result;
    for (auto c : text)
        if (c >= 32 && c <= 126)
            result << juce::String::charToString (c);
    return result;
}

juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

/** Host descriptions are cut at 64 bytes, never inside a UTF-8 character. */
juce::String cutToBytes (const juce::String& text, size_t maxBytes)
{
    const char* raw = text.toRawUTF8();
    size_t length = std::strlen (raw);
    if (length <= maxBytes)
        return text;
    length = maxBytes;
    while (length > 0 && (static_cast<unsigned char> (raw[length]) & 0xc0) == 0x80)
        --length;
    return juce::String::fromUTF8 (raw, (int) length);
}
} // namespace

IPCManager::IPCManager (TessaroConnectorPluginAudioProcessor& owner)
    : juce::InterprocessConnection (true), processor (owner)
{
    clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
    sender.startThread();
}

IPCManager::~IPCManager()
{
    isConnected = false;
    sender.stopThread (2000);
    disconnect();
}

bool IPCManager::connectToApplication()
{
    return connectToSocket ("127.0.0.1", ConnectorPaths::getApplicationPort(), 2000);
}

void IPCManager::connectionMade()
{
    isConnected = true;
    reconnectAttempts = 0;
    reconnectDelaySeconds = 1.0;
    lastAppHeartbeatSeconds = now();

    TESSARO_PLUGIN_LOG_INFO ("Connection established with Tessaro app");
    TESSARO_PLUGIN_LOG_DEBUG ("IPCManager: Connection established with standalone app");

    juce::PluginHostType host;
    auto hostName = juce::String (host.getHostDescription());
    if (hostName.isEmpty())
        hostName = "Unknown";
    const auto name = cutToBytes (hostName, 64);
    const auto nameBytes = (juce::uint16) std::strlen (name.toRawUTF8());

    juce::MemoryOutputStream payload;
    payload.write (processor.getInstanceId().toRawUTF8(), std::strlen (processor.getInstanceId().toRawUTF8()));
    payload.writeByte (0);
    payload.writeInt (7); // swap at the next bar, with launch mask and swap id
    payload.writeShort ((short) nameBytes);
    payload.write (name.toRawUTF8(), nameBytes);

    sendMessage (HANDSHAKE, payload.getData(), payload.getDataSize());
}

void IPCManager::connectionLost()
{
    const bool wasConnected = isConnected.exchange (false);
    TESSARO_PLUGIN_LOG_INFO ("Connection lost with Tessaro app");

    if (wasConnected)
    {
        TESSARO_PLUGIN_LOG_DEBUG ("Stopping playback due to connection loss");
        processor.stopPlayback();
    }

    if (autoReconnect)
        TESSARO_PLUGIN_LOG_DEBUG ("Reconnection enabled - will retry when app is available");
}

void IPCManager::messageReceived (const juce::MemoryBlock& message)
{
    const auto size = message.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (message.getData());

    if (size <= 15)
    {
        TESSARO_PLUGIN_LOG_DEBUG ("Received malformed message");
        return;
    }

    if (bytes[0] != 1)
    {
        TESSARO_PLUGIN_LOG_DEBUG ("API version mismatch - got " + juce::String ((int) bytes[0]) + ", expected " + "1");
        return;
    }

    const auto* payload = bytes + headerSize;
    const auto payloadSize = size - headerSize;

    switch (bytes[1])
    {
        case TEXT_COMMAND:
        {
            if (payloadSize == 0)
                return;
            const auto* end = static_cast<const juce::uint8*> (std::memchr (payload, 0, payloadSize));
            const auto length = end != nullptr ? (size_t) (end - payload) : payloadSize;
            lastAppHeartbeatSeconds = now();
            handleTextCommand (juce::String::fromUTF8 (reinterpret_cast<const char*> (payload), (int) length));
            break;
        }

        case VERSION_WARNING:
        {
            TESSARO_PLUGIN_LOG_INFO ("Version mismatch warning received from Tessaro app");
            if (size >= 17)
            {
                const auto* end = static_cast<const juce::uint8*> (std::memchr (payload, 0, payloadSize));
                const auto length = end != nullptr ? (size_t) (end - payload) : payloadSize;
                TESSARO_PLUGIN_LOG_INFO ("Version warning: "
                                         + juce::String::fromUTF8 (reinterpret_cast<const char*> (payload), (int) length));
            }
            break;
        }

        case PLAY:
            processor.startPlayback();
            break;

        case STOP:
            processor.stopPlayback();
            break;

        case PAUSE:
            processor.pausePlayback();
            break;

        case SYNC_MODE:
            if (payloadSize == 0 || payload[0] > 2)
                return;
            processor.quantizationMode = payload[0];
            TESSARO_PLUGIN_LOG_DEBUG ("Received quantization update from app: "
                                      + juce::String (payload[0] == 0 ? "Immediate" : (payload[0] == 1 ? "Beat" : "Bar")));
            break;

        case LOOP_REGION:
            handleLoopRegion (payload, payloadSize);
            break;

        case ARM_SWAP_AT_NEXT_BAR:
        {
            const auto expected = size >= 20 ? readUint32 (payload) : 0u;
            const auto mask = size >= 24 ? readUint32 (payload + 4) : 0u;
            const auto id = size >= 28 ? readUint32 (payload + 8) : 0u;
            processor.armSwapAtNextBar (expected, mask, id);
            break;
        }

        default:
            break;
    }
}

void IPCManager::handleConnectionHeartbeat()
{
    static int heartbeatReceiveCount = 0;
    if (++heartbeatReceiveCount % 50 == 0)
        TESSARO_PLUGIN_LOG_DEBUG ("Heartbeat #" + juce::String (heartbeatReceiveCount) + " received at "
                                  + juce::String (lastAppHeartbeatSeconds, 3));
}

void IPCManager::handleTextCommand (const juce::String& text)
{
    if (text == "HEARTBEAT")
    {
        handleConnectionHeartbeat();
    }
    else if (text.startsWith ("FILE_READY:"))
    {
        handleFileReady (text.substring (11));
    }
    else if (text.startsWith ("SEEK:"))
    {
        const auto rest = text.substring (5).trimStart();
        const double value = rest.getDoubleValue();
        TESSARO_PLUGIN_LOG_DEBUG ("Received SEEK command - position: " + juce::String (value, 6));
        const double clamped = std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : 0.0;
        processor.seekToPosition (clamped);
        TESSARO_PLUGIN_LOG_DEBUG ("Forwarded seek to processor - normalized position: " + juce::String (clamped, 6));
    }
    else if (text == "FORCE_SYNC")
    {
        processor.forceSync();
        TESSARO_PLUGIN_LOG_DEBUG ("Received FORCE_SYNC - reset seekOffsetBeats");
    }
}

IPCManager::FileReadyFields IPCManager::parseFileReady (const juce::String& afterPrefix)
{
    FileReadyFields fields;
    const auto cleaned = printableAscii (afterPrefix).trimEnd();
    auto parts = juce::StringArray::fromTokens (cleaned, "|", {});
    fields.fieldCount = parts.size();

    if (parts.size() < 2)
    {
        fields.legacy = true;
        fields.path = cleaned;
        fields.source = cleaned;
        return fields;
    }

    fields.path = parts[0].trimEnd();
    fields.source = parts[1].trimEnd();
    if (parts.size() >= 3)
        fields.bars = parts[2].trim().getDoubleValue();

    if (parts.size() >= 4)
    {
        const auto flag = parts[3].trim().toLowerCase();
        fields.loop = flag == "true" || flag.getIntValue() != 0;
    }
    return fields;
}

void IPCManager::handleFileReady (const juce::String& afterPrefix)
{
    const auto fields = parseFileReady (afterPrefix);

    if (fields.legacy)
        TESSARO_PLUGIN_LOG_DEBUG ("IPC: FILE_READY legacy payload with no delimiter");
    else if (fields.fieldCount < 4)
        TESSARO_PLUGIN_LOG_DEBUG ("IPC: FILE_READY loop flag missing; defaulting to true, parts="
                                  + juce::String (fields.fieldCount));

    processor.queuedLoopPlaybackEnabled = fields.loop;
    if (fields.bars > 0.0)
        processor.appBars = fields.bars;
    else
        TESSARO_PLUGIN_LOG_INFO ("IPC: No loop duration in message (bars = 0)");

    TESSARO_PLUGIN_LOG_INFO ("IPC: FILE_READY " + fileNameOf (fields.source.isNotEmpty() ? fields.source : fields.path)
                             + " | bars=" + juce::String (fields.bars, 2) + " | loop=" + (fields.loop ? "on" : "off"));

    const juce::File file (juce::File::isAbsolutePath (fields.path) ? fields.path : juce::String());
    if (fields.path.isEmpty() || ! juce::File::isAbsolutePath (fields.path) || ! file.existsAsFile())
    {
        TESSARO_PLUGIN_LOG_DEBUG ("Temp MIDI file not found: " + fields.path);
        return;
    }

    // Only the application's own hand-over folder, and only a regular MIDI file there.
    if (! ConnectorPaths::isAcceptableReceivedFile (file))
    {
        TESSARO_PLUGIN_LOG_INFO ("IPC: FILE_READY refused - not a MIDI file in the application's temporary folder: "
                                 + fields.path);
        return;
    }

    juce::Thread::sleep (10);
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        TESSARO_PLUGIN_LOG_DEBUG ("Failed to open file stream for: " + fields.path);
        return;
    }

    juce::MidiFile midi;
    if (! midi.readFrom (stream))
    {
        TESSARO_PLUGIN_LOG_DEBUG ("Failed to parse MIDI file from: " + fields.path);
        return;
    }

    const auto displayName = printableAscii (fileNameOf (fields.source)).trimEnd();
    processor.setReceivedMidiFile (fields.path, midi, displayName, fields.source);
}

void IPCManager::handleLoopRegion (const juce::uint8* payload, size_t size)
{
    if (size == 0)
        return;

    juce::uint8 padded[26] = {};
    std::memcpy (padded, payload, juce::jmin (size, sizeof (padded)));

    const auto version = (juce::int8) padded[0];
    if (version != 1)
    {
        TESSARO_PLUGIN_LOG_DEBUG ("IPC: Ignoring loop region update with unsupported payload version "
                                  + juce::String ((int) version));
        return;
    }

    const bool enabled = padded[1] != 0;
    const double startBeats = readDouble (padded + 2);
    const double endBeats = readDouble (padded + 10);
    const double fileLengthBeats = readDouble (padded + 18);

    if (! std::isfinite (startBeats) || ! std::isfinite (endBeats) || startBeats < 0.0 || endBeats < 0.0
        || ! std::isfinite (fileLengthBeats) || fileLengthBeats <= 0.0)
    {
        TESSARO_PLUGIN_LOG_DEBUG ("IPC: Ignoring invalid loop region update");
        return;
    }

    processor.applyLoopRegionUpdate (enabled, startBeats, endBeats, fileLengthBeats);
}

//==============================================================================
void IPCManager::sendMessage (MessageType type, const void* data, size_t size)
{
    if (! isConnected.load())
        return;

    Outgoing message;
    message.type = type;
    message.size = (juce::uint16) juce::jmin (size, sizeof (message.payload));
    if (data != nullptr && message.size > 0)
        std::memcpy (message.payload, data, message.size);
    fromMessageThread.push (message);
    sender.notify();
}

void IPCManager::sendMessageFromAudioThread (MessageType type, const void* data, size_t size) noexcept
{
    if (! isConnected.load())
        return;

    Outgoing message;
    message.type = type;
    message.size = (juce::uint16) juce::jmin (size, sizeof (message.payload));
    if (data != nullptr && message.size > 0)
        std::memcpy (message.payload, data, message.size);
    fromAudioThread.push (message); // the sender polls; no wake-up call from here
}

void IPCManager::sendSwapDone (juce::uint32 swapIdentifier, double oldTick) noexcept
{
    juce::uint8 payload[12];
    const auto id = juce::ByteOrder::swapIfBigEndian (swapIdentifier);
    std::memcpy (payload, &id, 4);
    juce::uint64 bits;
    std::memcpy (&bits, &oldTick, 8);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    std::memcpy (payload + 4, &bits, 8);
    sendMessageFromAudioThread (SWAP_DONE, payload, sizeof (payload));
}

void IPCManager::writeOutgoing (const Outgoing& message)
{
    if (! isConnected.load())
        return;

    juce::MemoryBlock frame (headerSize + message.size, true);
    auto* bytes = static_cast<juce::uint8*> (frame.getData());
    bytes[0] = 1;
    bytes[1] = message.type;
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) message.size);
    std::memcpy (bytes + 4, &length, 4);
    const double sendTime = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    juce::uint64 bits;
    std::memcpy (&bits, &sendTime, 8);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    std::memcpy (bytes + 8, &bits, 8);
    if (message.size > 0)
        std::memcpy (bytes + headerSize, message.payload, message.size);

    if (! juce::InterprocessConnection::sendMessage (frame) && message.type != DAW_INFO && message.type != TEXT_COMMAND)
        TESSARO_PLUGIN_LOG_DEBUG ("Failed to send message type " + juce::String ((int) message.type));
}

void IPCManager::drainOutgoing()
{
    Outgoing message;
    while (fromMessageThread.pop (message))
        writeOutgoing (message);
    while (fromAudioThread.pop (message))
        writeOutgoing (message);
}

void IPCManager::Sender::run()
{
    while (! threadShouldExit())
    {
        owner.drainOutgoing();
        wait (2);
    }
}
