#pragma once

#include "link/IpcProtocol.h"
#include "link/PluginPlaybackHost.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConfigurationManager;
class PluginLinkListener;
class ProgressCoordinator;

/**
    The application's end of the link to the connector plug-ins: listens on the
    loopback address, keeps one PluginConnection per plug-in instance, performs
    the handshake, keeps connections alive, follows the DAW transport and sends
    files and commands to the handshaken plug-ins.

    Everything but the listener's thread and the socket-reading threads runs on the
    message thread. The listener judges each new peer by its first frame and hands on
    only a valid handshake; those threads only append connections, delete the ones
    whose handshake was refused, and post received frames.
*/
class AppIPCServer : private juce::Timer
{
public:
    using MessageType = IpcProtocol::MessageType;

    AppIPCServer();
    ~AppIPCServer() override;

    //==============================================================================
    // Hooks (all optional, called on the message thread)

    std::function<void (const juce::String& pluginId)> onPluginHandshake;
    std::function<void (const juce::String& pluginId)> onPluginDisconnected;
    std::function<bool()> onAutoFollowNeedsFile;
    std::function<void()> onAutoFollowBeforeStart;
    std::function<void()> onAutoFollowStarted;
    std::function<void()> onAutoFollowStopped;
    std::function<bool()> onModalAutoFollowStart;
    std::function<void()> onModalAutoFollowStop;
    std::function<void (juce::String pluginId, IpcProtocol::SwapFailedPayload failure)> onSwapFailed;
    std::function<void (juce::String pluginId, juce::uint32 swapId, double oldTick)> onSwapDone;
    /** A plug-in did not follow a PLAY because it refused the latest file; when it plays
        nothing, the engine has been stopped already. */
    std::function<void (juce::String pluginId, IpcProtocol::FileRefusedPayload refused)> onFileRefused;
    /** The listening socket opened, or could not be opened (see getListenProblem). */
    std::function<void()> onListeningChanged;
    /** A file could not be handed over to the plug-ins, or could be again (see getHandOverProblem). */
    std::function<void()> onHandOverChanged;

    //==============================================================================
    // Lifecycle

    /** Opens the listening socket on 127.0.0.1 and starts the heartbeat timer. A port
        that cannot be opened (another program holds it) is tried again on every
        heartbeat until it opens; the plug-ins keep reconnecting meanwhile. */
    void start();
    bool isRunning() const noexcept { return running.load(); }

    /** Why the socket is not open, for the status bar; empty while it listens. */
    juce::String getListenProblem() const { return listenProblem; }

    /** Why the last file could not be handed over to the plug-ins; empty once one was. */
    juce::String getHandOverProblem() const { return handOverProblem; }

    /** The port actually listened on (the default, or the one tests chose). */
    int getListeningPort() const noexcept { return listeningPort; }

    void setPlaybackServices (PluginPlaybackHost* host, ProgressCoordinator* progressCoordinator,
                              ConfigurationManager* configManager);

    //==============================================================================
    // Liveness

    void checkAndCleanupStaleConnections();
    void sendHeartbeatNow();

    /** Seconds of a monotonic clock; tests replace it to move time on. */
    void setClockForTesting (std::function<double()> clock);

    //==============================================================================
    // Connections

    class PluginConnection;

    struct ConnectedPluginInfo
    {
        juce::String pluginId;
        juce::String dawName;
    };

    /** Connections in the list, handshaken or not, including closed ones not removed yet,
        and peers whose handshake has not arrived whole yet. */
    int getConnectionCount() const;

    /** Bytes read from the plug-ins that the message thread has not handled yet. */
    size_t getQueuedInputBytes() const;

    /** Far above the plug-ins a user runs. At the cap a new connection takes the place of
        the oldest one that has sent no handshake; when every open one has, it is closed at once. */
    static constexpr int maxConnections = 64;

    /** Before its handshake, a frame begun must arrive whole this soon: a plug-in sends
        its handshake in one piece, a peer that stalls within it is closed. */
    static constexpr int frameTimeLimitMs = 500;

    /** A connection's socket is read no further while this much waits for the message
        thread (one whole frame may come on top). Until its handshake is accepted, nothing
        more is read. */
    static constexpr size_t maxQueuedBytesPerConnection = 64 * 1024;

    /** How long the accept loop rests after a failed accept (no descriptors left). */
    static constexpr int acceptRetryDelayMs = 100;

    /** Failed accepts so far, for tests. */
    int getAcceptFailureCount() const noexcept;

    /** Handshaken connections only, in list order. */
    juce::Array<ConnectedPluginInfo> getConnectedPlugins() const;

    /** Handshaken connections only: an unhandshaken one receives nothing. */
    int getConnectedPluginCount() const;

    bool allPluginsSupportArmSwap() const;

    /** The capability bits a handshaken plug-in announced; none when no connection has that id. */
    std::optional<juce::uint32> getPluginCapabilities (const juce::String& pluginId) const;

    /** The output mode is Internal Synth: nothing but STOP goes to the plug-ins. */
    bool isInternalSynthMode() const;
    double getLastPluginProgress() const;

    /** Sends one message on one connection. */
    void sendMessage (PluginConnection* connection, MessageType type, const void* payload, size_t payloadSize);

    /** Held by callers that walk the connections themselves (the stack engine's swap). */
    juce::CriticalSection& getConnectionLock() noexcept { return connectionLock; }

    /** Calls the function for every handshaken connection with its capabilities; under the lock. */
    void forEachHandshakenConnection (const std::function<void (PluginConnection&, juce::uint32 capabilities)>& fn);

    //==============================================================================
    // Files and commands

    /** Writes the processed shared copy and announces it. Fails (and logs) when the
        copy cannot be written or its path is not plain printable ASCII. A file whose notes
        already hold the playback transforms (pitchProcessed) is not given them again. */
    juce::Result sendMidiFileToAllPlugins (const juce::String& sourcePath, const juce::MidiFile& file,
                                           bool pitchProcessed = false);
    /** The stack's file as it stands, but its notes of length 0 one tick long, as the
        plug-ins read them (SharedMidiFilePreparer::soundNotesOfLengthZero). */
    juce::Result sendRawMidiFileToAllPlugins (const juce::String& sourceName, const juce::MidiFile& file);
    void sendLoopRegionUpdateNormalized (const juce::String& sourcePath, float start, float end, bool enabled);
    void sendPlayCommand();
    void sendStopCommand();
    void sendSeekCommand (double normalisedPosition);
    void sendDawSyncUpdate (bool syncEnabled);

    /** The folder of the shared files (the per-user temporary folder); an invalid File
        when that folder is refused, and then nothing is handed over. */
    static juce::File getSharedFolder();
    static constexpr const char* sharedMidiFileName = "Tessaro_SharedMIDI.mid";
    static constexpr const char* stackMidiFileName = "Tessaro_StackMIDI.mid";

    //==============================================================================
    // Position reports for the interface

    struct UIUpdateMessage
    {
        enum Kind
        {
            Position = 1,
            Stopped = 2,
            SwapDone = 3
        };

        int kind = 0;
        juce::String pluginId;
        double value1 = 0.0;
        double value2 = 0.0;
    };

    void queueUIUpdate (const UIUpdateMessage& message);
    void processUIUpdates();

private:
    class ConnectionLog;
    friend class PluginConnection;

    void timerCallback() override;
    double now() const;

    /** One attempt to open the listening socket; tells onListeningChanged when the state changed. */
    void tryToListen();
    /** Keeps the hand-over problem in line with a write's outcome; tells onHandOverChanged. */
    void noteHandOver (const juce::Result& written);

    // Called on the message thread with the frames the socket threads posted.
    void connectionLost (int connectionId);
    void messageReceived (int connectionId, const juce::MemoryBlock& message);
    PluginConnection* findConnection (int connectionId) const;
    void removeAndDelete (PluginConnection* connection);
    /** On the listener's thread: a peer whose first frame is a valid handshake, numbered in
        the order of the accepts (an older connection never replaces a newer one). It joins
        the list unless the open ones fill the cap; the socket is closed then. */
    void createConnectionObject (int socket, int acceptedAs, juce::MemoryBlock handshake);
    /** Under connectionLock: the open connections in the list, or maxConnections when the
        list may take no other (closed ones the message thread has not removed yet). Those
        that need nothing more of the message thread are moved to finished, for the caller
        to delete outside the lock. */
    int countOpenConnections (std::vector<std::unique_ptr<PluginConnection>>& finished);
    /** Moves the connections whose handshake was refused and that need nothing more of the
        message thread out of the list, for the caller to delete outside the lock. */
    void takeFinishedStrangers (std::vector<std::unique_ptr<PluginConnection>>& finished);

    void handleHandshake (PluginConnection& connection, const IpcProtocol::IpcHeader& header, const uint8_t* payload,
                          size_t payloadSize);
    void handleTextCommand (PluginConnection& connection, const juce::String& text);
    void handleDAWProjectInfo (PluginConnection& connection, const IpcProtocol::DawInfoPayload& info);
    void handleHostStart (PluginConnection& connection);
    void handleHostStop (PluginConnection& connection);
    bool engineIsPlaying() const;

    void sendToHandshaken (MessageType type, const void* payload, size_t payloadSize);
    void sendText (PluginConnection& connection, const juce::String& text);
    bool loopPlaybackEnabled() const;

    juce::Result announce (const juce::File& file, const juce::String& sourcePath, double bars, const char* logTag);

    std::atomic<bool> running{false};
    // Before the connections: their threads write to it until they are gone.
    std::unique_ptr<ConnectionLog> connectionLog;
    std::unique_ptr<PluginLinkListener> connectionServer;
    std::vector<std::unique_ptr<PluginConnection>> connections;
    juce::CriticalSection connectionLock;
    int listeningPort = 0;
    bool startRequested = false;
    juce::String listenProblem;
    juce::String handOverProblem;

    PluginPlaybackHost* host = nullptr;
    ProgressCoordinator* progressCoordinator = nullptr;
    ConfigurationManager* configManager = nullptr;
    std::function<double()> clock;

    juce::String currentPluginFilePath;
    juce::String cachedFileReadyCommand;
    juce::String cachedFileReadyFilePath;
    juce::String cachedLoopFilePath;
    juce::MemoryBlock cachedLoopPayload;
    bool hasCachedLoop = false;
    double currentFileLengthBeats = 0.0;

    static constexpr int uiUpdateCapacity = 1024;
    juce::AbstractFifo uiUpdateFifo{uiUpdateCapacity};
    std::vector<UIUpdateMessage> uiUpdateSlots;
    juce::CriticalSection uiUpdateLock;

    // Posted frames check this before touching the server.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppIPCServer)
};
