/*
 * Answers the Link session's reports by steering the engine, the progress and the window's hooks.
 * restoreAndInstall hands the saved state to the manager and then points its three callbacks at
 * the handle methods. Each of those drops the report when localOutput says no; a play state is
 * also compared with the engine's, so that only a real change starts or stops playback. Apart from
 * the shared manager, the collaborators are plain pointers that must outlive this object, and each
 * may be null.
 */
#include "LinkSessionHandlers.h"

#include "AudioOutputManager.h"
#include "PlaybackEngine.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "link/ProgressCoordinator.h"
#include "link/SafeLinkManager.h"

LinkSessionHandlers::LinkSessionHandlers (std::shared_ptr<SafeLinkManager> l, PlaybackEngine* e,
                                          AudioOutputManager* o, ProgressCoordinator* p, ConfigurationManager* c)
    : link (std::move (l)), engine (e), output (o), progress (p), config (c)
{
}

LinkSessionHandlers::~LinkSessionHandlers()
{
    // The callbacks capture this, and another owner may keep the shared manager alive longer, so
    // they are cleared here.
    if (link != nullptr)
    {
        link->onNumPeersChanged = nullptr;
        link->onTempoChanged = nullptr;
        link->onPlayStateChanged = nullptr;
    }
}

juce::String LinkSessionHandlers::localModeName (int mode)
{
    return mode == 1 ? "InternalSynth" : mode == 2 ? "Drumkit"
                                     : mode == 3   ? "SystemSynth"
                                                   : "None";
}

bool LinkSessionHandlers::localOutput() const
{
    if (output == nullptr)
        return true;
    const int mode = output->getOutputMode();
    return mode >= 1 && mode <= 3;
}

void LinkSessionHandlers::restoreAndInstall()
{
    if (link == nullptr)
        return;

    if (progress != nullptr)
    {
        progress->setLinkManager (link.get());
        LogManager::debug ("MainComponent: LinkManager wired to ProgressCoordinator");
    }

    if (output != nullptr)
    {
        const int mode = output->getOutputMode();
        // The cast is made only for modes 1 to 3; any other number becomes None. This has to come
        // before enable below, which depends on the mode.
        link->setLocalAudioMode (mode >= 1 && mode <= 3 ? (SafeLinkManager::LocalMode) mode : SafeLinkManager::LocalMode::None);
        LogManager::debug ("MainComponent: Initial Link Local mode: " + localModeName (mode));
    }

    if (config != nullptr)
    {
        const auto& c = config->getConfiguration();
        if (c.abletonLinkEnabled)
        {
            link->enable (true); // the manager refuses outside a local mode
            LogManager::debug ("MainComponent: Restored Ableton Link enabled state from config");
        }
        link->setStartStopSyncEnabled (c.abletonLinkStartStopSync);
        LogManager::debug (juce::String ("MainComponent: Restored Ableton Link Start/Stop sync from config: ") + (c.abletonLinkStartStopSync ? "enabled" : "disabled"));
    }

    link->onNumPeersChanged = [this] (juce::uint64 n) { handlePeers (n); };
    link->onTempoChanged = [this] (double bpm) { handleTempo (bpm); };
    link->onPlayStateChanged = [this] (bool playing) { handlePlayState (playing); };
}

void LinkSessionHandlers::handlePeers (juce::uint64 peers)
{
    if (! localOutput())
        return;
    LogManager::debug ("MainComponent: Link peers changed to " + juce::String (peers));
    if (onPeersShown)
        onPeersShown (link != nullptr && link->isEnabled(), (int) peers);
}

void LinkSessionHandlers::handleTempo (double bpm)
{
    if (! localOutput())
        return;
    LogManager::debug ("MainComponent: Link tempo changed to " + juce::String (bpm) + " BPM");
    // The tempo is handed on only while the engine plays and Link is enabled; the display below is
    // refreshed in either case.
    if (engine != nullptr && engine->getPlayState() == PlaybackEngine::Playing && link != nullptr && link->isEnabled() && onApplyTempo)
        onApplyTempo (bpm);
    if (onTempoShown)
        onTempoShown();
}

void LinkSessionHandlers::handlePlayState (bool isPlaying)
{
    bool expected = false;
    // Starting or stopping the engine may itself cause a play state report; one that arrives while
    // another is being handled is dropped here instead of running the transport twice.
    if (! playStateBusy.compare_exchange_strong (expected, true))
        return;

    // Clears the flag on every return path below; without it one early return would block all
    // later reports.
    struct Release
    {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{playStateBusy};

    if (! localOutput())
        return;

    // Every engine state other than Playing counts as not playing, so a stop report then changes
    // nothing.
    const bool playingNow = engine != nullptr && engine->getPlayState() == PlaybackEngine::Playing;
    if (isPlaying == playingNow)
        return;

    LogManager::debug (juce::String ("MainComponent: Link play state changed to ") + (isPlaying ? "playing" : "stopped"));
    if (link == nullptr || ! link->isStartStopSyncEnabled() || engine == nullptr)
        return;

    if (isPlaying)
    {
        LogManager::debug ("MainComponent: Starting playback from Link");
        // Progress is switched only when the sequence has events, and before the engine starts;
        // play is called either way.
        if (progress != nullptr && engine->sequence.getNumEvents() > 0)
            progress->switchToLinkMode (getSelectedFileId ? getSelectedFileId() : 0, engine->currentFilePath, engine->duration.load());
        engine->play();
    }
    else
    {
        LogManager::debug ("MainComponent: Stopping playback from Link");
        engine->stop();
        if (progress != nullptr)
            progress->stopPlayback();
    }
}
