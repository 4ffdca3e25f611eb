#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class AudioOutputManager;
class ConfigurationManager;
class PlaybackEngine;
class ProgressCoordinator;
class SafeLinkManager;

/** Connects the Ableton Link session to the window: restores the saved Link switches,
    and answers the session's peer count, tempo and transport. Link only counts while a
    local output plays; in plug-in output every report is ignored.

    Usage (main window, after the audio output and the progress coordinator):
        link = SafeLinkManager::create (120.0);
        linkHandlers = std::make_unique<LinkSessionHandlers> (link, engine, output, progress, &config);
        linkHandlers->onPeersShown = [this] (bool on, int n) { statusBar->setAbletonLinkStatus (on, n); };
        linkHandlers->onTempoShown = [this] { rightPanel->updateTempoDisplay(); };
        linkHandlers->restoreAndInstall();
    In the destructor, shut the manager down before the members go (a shut-down manager
    delivers nothing). Message thread only.
*/
class LinkSessionHandlers
{
public:
    LinkSessionHandlers (std::shared_ptr<SafeLinkManager> link, PlaybackEngine* engine, AudioOutputManager* output,
                         ProgressCoordinator* progress, ConfigurationManager* config);
    ~LinkSessionHandlers();

    std::function<void (bool enabled, int peers)> onPeersShown;
    std::function<void()> onTempoShown;
    /** The engine follows the session's tempo on its own clock; set this only for
        something that must hear the change at once. */
    std::function<void (double bpm)> onApplyTempo;
    /** The right panel's file id, for the progress of a Link start (0 when unset). */
    std::function<int()> getSelectedFileId;

    /** Local mode from the output, the saved "abletonLinkEnabled" and start/stop switches,
        then the three session callbacks. */
    void restoreAndInstall();

    void handlePeers (juce::uint64 peers);
    void handleTempo (double bpm);
    void handlePlayState (bool isPlaying);

    /** "InternalSynth", "Drumkit", "SystemSynth" or "None" for an output mode. */
    static juce::String localModeName (int outputMode);

private:
    bool localOutput() const;

    std::shared_ptr<SafeLinkManager> link;
    PlaybackEngine* engine;
    AudioOutputManager* output;
    ProgressCoordinator* progress;
    ConfigurationManager* config;
    std::atomic<bool> playStateBusy{false};
};
