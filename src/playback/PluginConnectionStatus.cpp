/*
 * Links the plug-in server's connection and transport events to the window and the engine. After
 * install() the server calls in through its hooks; connects, disconnects and DAW stops are posted
 * to the message loop, while a DAW start is handled inside the call, because the server's PLAY
 * follows it. ensureAutoFollowFileLoaded and preloadFileForAutoFollow keep one file armed in the
 * engine, and syncDawStart hands whatever the engine has loaded to the plug-ins. The shared alive
 * flag ties posted calls to the object's lifetime.
 */
#include "PluginConnectionStatus.h"

#include "AudioOutputManager.h"
#include "EnginePlaybackHost.h"
#include "PlaybackEngine.h"
#include "PluginOutputRouter.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "link/PluginProgressSource.h"
#include "link/ProgressCoordinator.h"

#include <juce_events/juce_events.h>

PluginConnectionStatus::PluginConnectionStatus (PlaybackEngine* e, AudioOutputManager* o, AppIPCServer* s,
                                                ProgressCoordinator* p, ConfigurationManager* c,
                                                PluginOutputRouter* r)
    : engine (e), output (o), server (s), progress (p), config (c), router (r)
{
}

PluginConnectionStatus::~PluginConnectionStatus()
{
    // Cleared first: posted calls hold their own reference to the flag, so they can still read it
    // after this object is gone.
    alive->store (false);
    // Only an object that installed its hooks clears them; otherwise it would wipe hooks that
    // someone else had set.
    if (installed && server != nullptr)
    {
        server->onPluginHandshake = nullptr;
        server->onPluginDisconnected = nullptr;
        server->onAutoFollowNeedsFile = nullptr;
        server->onAutoFollowBeforeStart = nullptr;
        server->onAutoFollowStarted = nullptr;
        server->onAutoFollowStopped = nullptr;
    }
}

void PluginConnectionStatus::install()
{
    if (server == nullptr)
        return;
    installed = true;
    server->onPluginHandshake = [this] (const juce::String& id) { handleConnected (id); };
    server->onPluginDisconnected = [this] (const juce::String& id) { handleDisconnected (id); };
    server->onAutoFollowNeedsFile = [this] { return ensureAutoFollowFileLoaded(); };
    server->onAutoFollowBeforeStart = [this] { prepareEngineForStart(); };
    server->onAutoFollowStarted = [this] { syncDawStart(); };
    server->onAutoFollowStopped = [this] { syncDawStop(); };
}

void PluginConnectionStatus::post (std::function<void()> fn)
{
    // The flag is copied into the lambda and tested when the call runs, not when it is posted,
    // because fn usually captures this.
    juce::MessageManager::callAsync ([flag = alive, fn = std::move (fn)] {
        if (flag->load())
            fn();
    });
}

//==============================================================================
juce::String PluginConnectionStatus::describeCount (int count)
{
    return juce::String (count) + " connected plugin" + (count == 1 ? "" : "s");
}

int PluginConnectionStatus::readCount() const
{
    return server != nullptr ? server->getConnectedPluginCount() : 0;
}

bool PluginConnectionStatus::autoFollowOn() const
{
    return config != nullptr && config->getConfiguration().autoFollowDAWTransport;
}

bool PluginConnectionStatus::pluginOutput() const
{
    // Without an output manager isLocalOutput gives false, so this counts as plug-in output.
    return ! PluginOutputRouter::isLocalOutput (output);
}

void PluginConnectionStatus::applyFollowAndLoop()
{
    // Dereferences the engine without a test; callers check it for null first.
    PluginOutputRouter::applyFollowAndLoop (*engine, pluginOutput());
}

//==============================================================================
void PluginConnectionStatus::handleConnected (const juce::String&)
{
    // Read at once, so that getConnectionCount() is right before the posted update runs.
    connectionCount = readCount();
    post ([this] {
        updateConnectionStatus();
        sendQuantisation();
        // Arms a file as soon as a plug-in connects, so that the first DAW start finds one already
        // loaded.
        if (autoFollowOn())
            ensureAutoFollowFileLoaded();
    });
}

void PluginConnectionStatus::handleDisconnected (const juce::String&)
{
    // The armed file stays armed, so a plug-in that reconnects can go on with it.
    connectionCount = readCount();
    post ([this] { updateConnectionStatus(); });
}

void PluginConnectionStatus::sendQuantisation()
{
    if (config == nullptr || server == nullptr)
        return;
    // The server's rule: without "Sync to DAW" the plug-ins start at once.
    server->sendDawSyncUpdate (config->getConfiguration().dawSyncEnabled);
}

void PluginConnectionStatus::updateConnectionStatus()
{
    connectionCount = readCount();

    std::vector<Plugin> now;
    if (server != nullptr)
        for (const auto& p : server->getConnectedPlugins())
            now.push_back ({p.pluginId, p.dawName});
    // Compares ids and DAW names in list order, so the same plug-ins in another order count as a
    // change too.
    if (now != listed)
    {
        // Stored before the callback, so that getListedPlugins() already gives the new list inside
        // it.
        listed = now;
        if (onConnectionsChanged)
            onConnectionsChanged (listed);
    }

    // Unlike the list callback, this one runs on each update, even when the list is the same.
    if (onPluginAvailabilityChanged)
    {
        LogManager::debug ("MainComponent: Updating right panel plugin availability");
        onPluginAvailabilityChanged();
    }
    LogManager::debug ("MainComponent: Updated plugin connection status - " + describeCount (connectionCount));
}

//==============================================================================
bool PluginConnectionStatus::ensureAutoFollowFileLoaded()
{
    if (! autoFollowOn())
        return false;

    // An armed file wins over the selection. It is loaded again only if the engine has meanwhile
    // taken another file or holds no events.
    if (armedPath.isNotEmpty())
    {
        if (engine != nullptr && engine->sequence.getNumEvents() > 0 && engine->currentFilePath == armedPath)
            return true;
        return preloadFileForAutoFollow (armedPath);
    }

    const auto selected = getSelectedFilePath ? getSelectedFilePath() : juce::String();
    if (selected.isNotEmpty())
        return preloadFileForAutoFollow (selected);

    // Logged once, then kept quiet until a file has been armed, since the server may ask again and
    // again.
    if (! noFileLogged)
    {
        LogManager::info ("Auto-follow: No file selected for DAW control");
        noFileLogged = true;
    }
    return false;
}

bool PluginConnectionStatus::preloadFileForAutoFollow (const juce::String& path)
{
    if (! autoFollowOn() || engine == nullptr || path.isEmpty())
        return false;

    // Done before the path is checked, so the engine has its follow and loop settings even if the
    // load then fails.
    applyFollowAndLoop();

    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
    {
        LogManager::info ("Auto-follow: File not found for preload: " + path);
        return false;
    }
    if (! engine->loadFileFromPath (path))
    {
        LogManager::info ("Auto-follow: Failed to preload file: " + path);
        return false;
    }
    // Set only after a successful load; a failed one leaves the previously armed path in place.
    armedPath = path;
    noFileLogged = false;
    LogManager::info ("Auto-follow: Armed file for DAW control -> " + path);
    return true;
}

//==============================================================================
// The server starts the engine right after this returns: the engine must already follow
// the plug-ins then, or it refuses to play on the plug-in output.
void PluginConnectionStatus::prepareEngineForStart()
{
    if (engine != nullptr)
        applyFollowAndLoop();
}

// Called by the server between the engine's start and its PLAY to the plug-ins, so the
// file reaches them before the PLAY and one DAW start is one start (no STOP first: the
// plug-ins only just heard the DAW start).
void PluginConnectionStatus::syncDawStart()
{
    if (engine == nullptr || engine->sequence.getNumEvents() == 0 || engine->currentFilePath.isEmpty())
    {
        LogManager::info ("Auto-follow UI sync skipped: no file loaded");
        return;
    }
    // A copy, so the callbacks below cannot change the path halfway through if they make the
    // engine load another file.
    const auto path = engine->currentFilePath;

    if (onDawStarted)
        onDawStarted (path);

    if (progress != nullptr)
    {
        // A short-lived adapter on the stack, needed only while the duration is worked out.
        EnginePlaybackHost host (*engine, output, config);
        progress->switchToPluginMode (getSelectedFileId ? getSelectedFileId() : 0, path,
                                      resolvePluginProgressDurationSeconds (path, nullptr, &host, "auto-follow"));
    }
    if (onPluginPlayingFile)
        onPluginPlayingFile (path, engine->duration.load());

    // The window is up to date by now; without plug-ins there is nothing to send. A count of at
    // least one also proves that server is not null, which the sends below rely on.
    if (readCount() < 1)
        return;

    if (! juce::File (path).existsAsFile())
    {
        LogManager::info ("Auto-follow: MIDI file missing when attempting to send to plugins: " + path);
        return;
    }
    const auto file = PluginOutputRouter::readFile (path);
    if (! file)
    {
        LogManager::info ("Auto-follow: Failed to load MIDI file for plugin send: " + path);
        return;
    }
    // The same notes the router hands over for this file.
    if (router != nullptr)
        server->sendMidiFileToAllPlugins (path, router->pluginCopy (path, *file, engine->getTransposition()), true);
    else
        server->sendMidiFileToAllPlugins (path, *file);
    // The loop region and the seek to its start refer to the file just sent, so they come after
    // it, and still before the server's PLAY.
    if (router != nullptr)
    {
        router->syncLoopRegion (path);
        router->primeAtLoopStart (path);
    }
}

void PluginConnectionStatus::syncDawStop()
{
    // Posted, unlike the start: nothing the server does next has to wait for these updates.
    post ([this] {
        LogManager::info ("Auto-follow: Syncing UI for DAW stop");
        if (onDawStopped)
            onDawStopped();
        if (progress != nullptr)
            progress->stopPlayback();
        if (onPluginPlaybackCleared)
            onPluginPlaybackCleared();
        // The engine tells the plug-ins of its own stops, and the server has just stopped
        // it if it played: a STOP from here as well would make one DAW stop two.
        if (readCount() >= 1 && (engine == nullptr || ! engine->stopReachesPlugins()))
            server->sendStopCommand();
    });
}
