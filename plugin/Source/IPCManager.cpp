/*
 * Turns frames from the application into calls on the processor, and queues the plug-in's answers
 * for a sender thread to write. Incoming frames pass length and version checks in messageReceived,
 * which then branches on the type byte; text commands branch once more on their wording. Outgoing
 * messages are copied into fixed-size slots of one of two queues, one per producing thread, and
 * drainOutgoing empties both. The isConnected flag ties the two sides together: it gates queueing
 * and writing and sets how often the sender polls.
 */
#include "IPCManager.h"

#include "ConnectorPaths.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
// Drops characters outside 32 to 126 instead of replacing them, so "Café 1.mid" becomes "Caf
// 1.mid".
juce::String printableAscii (const juce::String& text)
{
    juce::String result;
    for (auto c : text)
        if (c >= 32 && c <= 126)
            result << juce::String::charToString (c);
    return result;
}

// A path without a slash comes back whole; one that ends in a slash gives an empty name.
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

} // namespace

IPCManager::IPCManager (TessaroConnectorPluginAudioProcessor& owner)
    : juce::InterprocessConnection (true), processor (owner)
{
    clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
    // Started last, once the clock is set and the members its loop reads through owner exist.
    sender.startThread();
}

IPCManager::~IPCManager()
{
    // Cleared before disconnect(), so that a connectionLost() that follows finds it false already
    // and does not call stopPlayback() on the processor. The sender also drops whatever is still
    // queued.
    isConnected = false;
    // Closing the socket first ends a write the application is not reading, so the
    // sender can be waited for however long that takes, never killed.
    sender.signalThreadShouldExit();
    disconnect();
    sender.stopThread (-1);
}

bool IPCManager::connectToApplication()
{
    // Waits up to connectTimeoutMs for the socket. On success the base class reports through
    // connectionMade(), where the handshake is sent.
    return connectToSocket (IpcProtocol::loopbackAddress, ConnectorPaths::getApplicationPort(), IpcProtocol::connectTimeoutMs);
}

void IPCManager::connectionMade()
{
    // Has to be set before the handshake below, because sendMessage() drops everything while it is
    // false.
    isConnected = true;
    reconnectAttempts = 0;
    reconnectDelaySeconds = 1.0;
    // Starts the heartbeat time afresh, so a value left from an earlier connection does not count
    // against this one.
    lastAppHeartbeatSeconds = now();

    TESSARO_PLUGIN_LOG_INFO (processor.getLogTag() + "Connection established with Tessaro app");
    TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "IPCManager: Connection established with standalone app");

    juce::PluginHostType host;
    auto hostName = juce::String (host.getHostDescription());
    if (hostName.isEmpty())
        hostName = "Unknown";
    IpcProtocol::HandshakePayload handshake;
    handshake.pluginId = processor.getInstanceId();
    handshake.capabilities = IpcProtocol::CAP_ARM_SWAP | IpcProtocol::CAP_SWAP_LAUNCH_MASK | IpcProtocol::CAP_SWAP_ID;
    handshake.dawName = hostName;
    const auto payload = handshake.encode();

    // The bytes are copied into the queue, so the local payload may go out of scope at once. They
    // must fit the 192 bytes of an Outgoing slot.
    sendMessage (MessageType::HANDSHAKE, payload.getData(), payload.getSize());
}

void IPCManager::connectionLost()
{
    // Reads the old state and clears it in one step, so playback is stopped only when a live
    // connection ended, not after a repeated call or during destruction.
    const bool wasConnected = isConnected.exchange (false);
    TESSARO_PLUGIN_LOG_INFO (processor.getLogTag() + "Connection lost with Tessaro app");

    if (wasConnected)
    {
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Stopping playback due to connection loss");
        processor.stopPlayback();
    }

    if (autoReconnect)
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Reconnection enabled - will retry when app is available");
}

void IPCManager::messageReceived (const juce::MemoryBlock& message)
{
    const auto size = message.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (message.getData());

    // Sixteen bytes is the shortest frame let through, which also covers the version and type
    // bytes read below.
    if (size <= 15)
    {
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Received malformed message");
        return;
    }

    if (bytes[0] != 1)
    {
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "API version mismatch - got " + juce::String ((int) bytes[0]) + ", expected " + "1");
        return;
    }

    const auto* payload = bytes + IpcProtocol::headerSize;
    // Unsigned arithmetic: a frame shorter than the header would wrap to a huge payload size, so
    // short frames must be turned away before this.
    const auto payloadSize = size - IpcProtocol::headerSize;

    switch ((MessageType) bytes[1])
    {
    case MessageType::TEXT_COMMAND:
    {
        if (payloadSize == 0)
            return;
        // The text ends at the first zero byte or, without one, at the end of the payload. Ten
        // bytes with a zero at index 4 give a length of 4, so the sender need not terminate its
        // text.
        const auto* end = static_cast<const juce::uint8*> (std::memchr (payload, 0, payloadSize));
        const auto length = end != nullptr ? (size_t) (end - payload) : payloadSize;
        // Any non-empty text command counts as a sign of life, not just the heartbeat text. Other
        // message types do not touch this time.
        lastAppHeartbeatSeconds = now();
        handleTextCommand (juce::String::fromUTF8 (reinterpret_cast<const char*> (payload), (int) length));
        break;
    }

    case MessageType::VERSION_WARNING:
    {
        TESSARO_PLUGIN_LOG_INFO (processor.getLogTag() + "Version mismatch warning received from Tessaro app");
        if (size >= 17)
        {
            const auto* end = static_cast<const juce::uint8*> (std::memchr (payload, 0, payloadSize));
            const auto length = end != nullptr ? (size_t) (end - payload) : payloadSize;
            TESSARO_PLUGIN_LOG_INFO (processor.getLogTag() + "Version warning: " + juce::String::fromUTF8 (reinterpret_cast<const char*> (payload), (int) length));
        }
        break;
    }

    case MessageType::PLAY:
        processor.startPlayback();
        break;

    case MessageType::STOP:
        processor.stopPlayback();
        break;

    case MessageType::PAUSE:
        processor.pausePlayback();
        break;

    case MessageType::SYNC_MODE:
        // Only 0, 1 and 2 are modes; an empty payload or a value such as 3 leaves the current mode
        // as it was.
        if (payloadSize == 0 || payload[0] > 2)
            return;
        processor.quantizationMode = payload[0];
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Received quantization update from app: " + juce::String (payload[0] == 0 ? "Immediate" : (payload[0] == 1 ? "Beat" : "Bar")));
        break;

    case MessageType::LOOP_REGION:
        handleLoopRegion (payload, payloadSize);
        break;

    case MessageType::ARM_SWAP_AT_NEXT_BAR:
    {
        const auto arm = IpcProtocol::ArmSwapPayload::readFrom (payload, payloadSize);
        processor.armSwapAtNextBar (arm.expectedTicks, arm.launchMask, arm.swapId);
        break;
    }

    default:
        break;
    }
}

void IPCManager::handleConnectionHeartbeat()
{
    // A function static, so the count runs on across reconnections and is shared by all instances
    // in the process. One heartbeat in 50 is logged.
    static int heartbeatReceiveCount = 0;
    if (++heartbeatReceiveCount % 50 == 0)
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Heartbeat #" + juce::String (heartbeatReceiveCount) + " received at " + juce::String (lastAppHeartbeatSeconds, 3));
}

void IPCManager::handleTextCommand (const juce::String& text)
{
    // The tests run in order and the first match wins; text that matches none of them is ignored.
    if (text == IpcProtocol::heartbeatText)
    {
        handleConnectionHeartbeat();
    }
    else if (text.startsWith (IpcProtocol::fileReadyPrefix))
    {
        handleFileReady (text);
    }
    else if (double value = 0.0; IpcProtocol::parseSeekCommand (text, value))
    {
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Received SEEK command - position: " + juce::String (value, 6));
        // Finiteness is tested before clamping: 1.7 becomes 1.0 and -0.2 becomes 0.0, but infinity
        // and NaN go to 0.0, the start.
        const double clamped = std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : 0.0;
        processor.seekToPosition (clamped);
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Forwarded seek to processor - normalized position: " + juce::String (clamped, 6));
    }
    else if (text == IpcProtocol::forceSyncText)
    {
        processor.forceSync();
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Received FORCE_SYNC - reset seekOffsetBeats");
    }
}

// Ends in exactly one report to the processor: refuseReceivedFile() with a reason, or
// setReceivedMidiFile() once the file has been found, read and parsed.
void IPCManager::handleFileReady (const juce::String& text)
{
    IpcProtocol::FileReadyCommand fields;
    IpcProtocol::parseFileReadyCommand (text, fields);
    // Without a delimiter the text carries a single path, which then serves as the source name
    // too.
    if (fields.legacyNoDelimiter)
        fields.source = fields.filePath;

    if (fields.legacyNoDelimiter)
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "IPC: FILE_READY legacy payload with no delimiter");
    else if (fields.loopFlagMissing)
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "IPC: FILE_READY loop flag missing; defaulting to true, parts=" + juce::String (fields.fieldCount));

    // Loop flag and bar count are handed over before the file is looked at, so they do not depend
    // on the outcome of the checks below.
    processor.queuedLoopPlaybackEnabled = fields.loop;
    // Zero, negative or NaN bars fail this test and keep the earlier appBars.
    if (fields.bars > 0.0)
        processor.appBars = fields.bars;
    else
        TESSARO_PLUGIN_LOG_INFO (processor.getLogTag() + "IPC: No loop duration in message (bars = 0)");

    TESSARO_PLUGIN_LOG_INFO (processor.getLogTag() + "IPC: FILE_READY " + fileNameOf (fields.source.isNotEmpty() ? fields.source : fields.filePath) + " | bars=" + juce::String (fields.bars, 2) + " | loop=" + (fields.loop ? "on" : "off"));

    // A file not taken, whatever the reason, is told to the processor: a swap armed for it
    // must fail rather than be reported done.
    const juce::File file (juce::File::isAbsolutePath (fields.filePath) ? fields.filePath : juce::String());
    // A relative path was never turned into a real juce::File above; it stands as an empty one and
    // is refused here as not found.
    if (fields.filePath.isEmpty() || ! juce::File::isAbsolutePath (fields.filePath) || ! file.existsAsFile())
    {
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Temp MIDI file not found: " + fields.filePath);
        processor.refuseReceivedFile (IpcProtocol::FileRefusal::notFound);
        return;
    }

    // Only the application's own hand-over folder, and only a regular MIDI file there,
    // read whole from the descriptor that was checked.
    juce::Thread::sleep (10);
    juce::MemoryBlock bytes;
    if (! ConnectorPaths::readAcceptableReceivedFile (file, bytes))
    {
        TESSARO_PLUGIN_LOG_INFO (processor.getLogTag() + "IPC: FILE_READY refused - not a MIDI file in the application's temporary folder (" + ConnectorPaths::getUserTempFolder().getFullPathName() + "): " + fields.filePath);
        processor.refuseReceivedFile (IpcProtocol::FileRefusal::outsideFolder);
        return;
    }

    // Reads straight from bytes without a copy, so bytes must outlive the stream.
    juce::MemoryInputStream stream (bytes, false);
    juce::MidiFile midi;
    if (! midi.readFrom (stream))
    {
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Failed to parse MIDI file from: " + fields.filePath);
        processor.refuseReceivedFile (IpcProtocol::FileRefusal::notMidi);
        return;
    }

    // Trimming comes after the filter, because removed characters can leave a space at the end:
    // "Groove 日本" turns into "Groove " and then "Groove". The unfiltered source is passed along
    // separately.
    const auto displayName = printableAscii (fileNameOf (fields.source)).trimEnd();
    processor.setReceivedMidiFile (fields.filePath, midi, displayName, fields.source);
}

void IPCManager::handleLoopRegion (const juce::uint8* payload, size_t size)
{
    if (size == 0)
        return;

    // A field beyond the end of a short payload reads as 0.
    juce::uint8 padded[IpcProtocol::LoopRegionPayload::size] = {};
    // Copies at most the size of the padded buffer, so a longer payload cannot overrun it and its
    // extra bytes are ignored.
    std::memcpy (padded, payload, juce::jmin (size, sizeof (padded)));
    const auto region = IpcProtocol::LoopRegionPayload::readFrom (padded);

    // Checked before isValid(), since the other fields are only given a meaning for version 1.
    if (region.version != 1)
    {
        // Shown as a signed byte, so 255 is logged as -1.
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "IPC: Ignoring loop region update with unsupported payload version " + juce::String ((int) (juce::int8) region.version));
        return;
    }

    if (! region.isValid())
    {
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "IPC: Ignoring invalid loop region update");
        return;
    }

    processor.applyLoopRegionUpdate (region.enabled, region.startBeats, region.endBeats, region.fileLengthBeats);
}

//==============================================================================
IPCManager::Outgoing IPCManager::makeOutgoing (MessageType type, const void* data, size_t size) noexcept
{
    Outgoing message;
    message.type = (juce::uint8) type;
    // Capped at the payload array, so 300 bytes become 192 and the narrowing to 16 bits loses
    // nothing.
    message.size = (juce::uint16) juce::jmin (size, sizeof (message.payload));
    // With null data the size is kept and the payload stays zeroed, so size 8 sends eight zero
    // bytes.
    if (data != nullptr && message.size > 0)
        std::memcpy (message.payload, data, message.size);
    return message;
}

void IPCManager::sendMessage (MessageType type, const void* data, size_t size)
{
    if (! isConnected.load())
        return;

    fromMessageThread.push (makeOutgoing (type, data, size));
    // Wakes the sender from its wait, so these messages do not sit out the polling interval.
    sender.notify();
}

void IPCManager::sendMessageFromAudioThread (MessageType type, const void* data, size_t size) noexcept
{
    if (! isConnected.load())
        return;

    // A position report that the next one replaces leaves the queue's second half to the
    // answers to swaps and refused files, should the host run blocks faster than the
    // sender writes them (an offline render, a busy machine).
    if (type == MessageType::DAW_INFO && fromAudioThread.size() >= fromAudioThread.getCapacity() / 2)
        return;

    // By this point a position report has found the queue less than half full; other types come
    // here whatever the fill level.
    fromAudioThread.push (makeOutgoing (type, data, size)); // the sender polls; no wake-up call from here
}

void IPCManager::sendSwapDone (juce::uint32 swapIdentifier, double oldTick) noexcept
{
    IpcProtocol::SwapDonePayload done;
    done.swapId = swapIdentifier;
    done.oldTick = oldTick;
    // A stack buffer of fixed size keeps this free of allocation; its bytes are copied into the
    // queue before the function returns.
    juce::uint8 payload[IpcProtocol::SwapDonePayload::size];
    done.writeTo (payload);
    sendMessageFromAudioThread (MessageType::SWAP_DONE, payload, sizeof (payload));
}

void IPCManager::sendSwapFailed (juce::uint32 swapIdentifier, IpcProtocol::SwapFailure reason, bool stillPlaying,
                                 IpcProtocol::FileRefusal refusal) noexcept
{
    IpcProtocol::SwapFailedPayload failed;
    failed.swapId = swapIdentifier;
    failed.reason = reason;
    failed.playing = stillPlaying;
    // Written whatever the reason is, so callers with no refused file send the default value from
    // the declaration.
    failed.refusal = refusal;
    juce::uint8 payload[IpcProtocol::SwapFailedPayload::size];
    failed.writeTo (payload);
    sendMessageFromAudioThread (MessageType::SWAP_FAILED_NO_HOST_POSITION, payload, sizeof (payload));
}

void IPCManager::sendFileRefused (IpcProtocol::FileRefusal reason, bool stillPlaying) noexcept
{
    IpcProtocol::FileRefusedPayload refused;
    refused.reason = reason;
    refused.playing = stillPlaying;
    juce::uint8 payload[IpcProtocol::FileRefusedPayload::size];
    refused.writeTo (payload);
    // Shares the audio-thread queue with the swap answers, so these leave in the order they were
    // queued.
    sendMessageFromAudioThread (MessageType::FILE_REFUSED, payload, sizeof (payload));
}

void IPCManager::writeOutgoing (const Outgoing& message)
{
    // Tested again because the connection may have ended since the message was queued. Leftovers
    // are then popped and dropped, not kept for the next connection.
    if (! isConnected.load())
        return;

    // Built here and not when queued, so the time passed in is that of writing, and the work of
    // making the frame stays off the audio thread.
    const auto frame = IpcProtocol::buildMessage ((MessageType) message.type, message.payload, message.size, IpcProtocol::nowSeconds());
    // The base class must be named, as this class's own sendMessage() hides the one that writes to
    // the socket. Failures of position reports and text commands are not logged.
    if (! juce::InterprocessConnection::sendMessage (frame) && (MessageType) message.type != MessageType::DAW_INFO && (MessageType) message.type != MessageType::TEXT_COMMAND)
        TESSARO_PLUGIN_LOG_DEBUG (processor.getLogTag() + "Failed to send message type " + juce::String ((int) message.type));
}

void IPCManager::drainOutgoing()
{
    Outgoing message;
    // Messages from the message thread go first in each drain. Order holds within a queue but not
    // between the two.
    while (fromMessageThread.pop (message))
        writeOutgoing (message);
    while (fromAudioThread.pop (message))
        writeOutgoing (message);
}

void IPCManager::Sender::run()
{
    while (! threadShouldExit())
    {
        // The only place both queues are emptied, so each has a single reader. The exit flag is
        // looked at between drains, which is why a blocked write has to be ended by closing the
        // socket.
        owner.drainOutgoing();
        // Audio-thread messages are polled for; while disconnected nothing is queued.
        wait (owner.isConnected.load() ? 2 : 50);
    }
}
