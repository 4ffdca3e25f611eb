#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AppIPCServer;
class AudioOutputManager;
class ConfigurationManager;
class PlaybackEngine;
class PluginOutputRouter;
class ProgressCoordinator;

/** Keeps the window told about connected plug-ins, sends a new plug-in the playback
    quantisation, and lets the application follow the DAW's transport: a file is armed
    in the engine (loaded, not started) so that a DAW start can start it.

    Usage (main window, once the link server, engine and router exist):
        status = std::make_unique<PluginConnectionStatus> (engine, output, server, progress, config, router);
        status->onConnectionsChanged = [this] (auto& list) { statusBar->pluginConnections = ...; updateLabels(); updateLayout(); };
        status->onPluginAvailabilityChanged = [this] { rightPanel->updatePluginAvailability(); };
        status->getSelectedFile = ...;  status->onDawStarted = ...;  status->onDawStopped = ...;
        status->install();   // takes the server's six connection and auto-follow hooks
    Message thread only; posted calls are dropped once this object is gone.
*/
class PluginConnectionStatus
{
public:
    struct Plugin
    {
        juce::String pluginId;
        juce::String dawName;
        bool operator== (const Plugin& o) const { return pluginId == o.pluginId && dawName == o.dawName; }
    };

    PluginConnectionStatus (PlaybackEngine* engine, AudioOutputManager* output, AppIPCServer* server,
                            ProgressCoordinator* progress, ConfigurationManager* config, PluginOutputRouter* router);
    /** Takes its hooks back from the server, so the server never calls into a dead object. */
    ~PluginConnectionStatus();

    /** Sets the server's connect, disconnect and four auto-follow hooks to this object. */
    void install();

    //==============================================================================
    // What the window provides (each optional)

    /** The status bar's list changed (called only when it differs from the last one). */
    std::function<void (const std::vector<Plugin>&)> onConnectionsChanged;
    std::function<void()> onPluginAvailabilityChanged;
    /** The right panel's file: id (0 without a panel) and path (empty without a file). */
    std::function<int()> getSelectedFileId;
    std::function<juce::String()> getSelectedFilePath;
    /** The DAW started the armed file: the panel shows playing, the table marks the row. */
    std::function<void (const juce::String& path)> onDawStarted;
    /** The DAW stopped: the panel shows stopped. */
    std::function<void()> onDawStopped;
    /** Thumbnails: the plug-ins play this file / stopped. */
    std::function<void (const juce::String& path, double seconds)> onPluginPlayingFile;
    std::function<void()> onPluginPlaybackCleared;

    //==============================================================================
    // Operations

    void updateConnectionStatus();
    bool ensureAutoFollowFileLoaded();
    bool preloadFileForAutoFollow (const juce::String& path);

    // The six hooks, public so tests can drive them without a DAW.
    void handleConnected (const juce::String& pluginId);
    void handleDisconnected (const juce::String& pluginId);
    void prepareEngineForStart();
    void syncDawStart();
    void syncDawStop();

    int getConnectionCount() const noexcept { return connectionCount; }
    const std::vector<Plugin>& getListedPlugins() const noexcept { return listed; }
    const juce::String& getArmedPath() const noexcept { return armedPath; }

    /** The log text for a connection count ("1 connected plugin", "0 connected plugins"). */
    static juce::String describeCount (int count);

private:
    bool autoFollowOn() const;
    bool pluginOutput() const;
    void applyFollowAndLoop();
    void post (std::function<void()> fn);
    void sendQuantisation();
    int readCount() const;

    PlaybackEngine* engine;
    AudioOutputManager* output;
    AppIPCServer* server;
    ProgressCoordinator* progress;
    ConfigurationManager* config;
    PluginOutputRouter* router;

    int connectionCount = 0;
    std::vector<Plugin> listed;
    juce::String armedPath;
    bool noFileLogged = false;
    bool installed = false;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
