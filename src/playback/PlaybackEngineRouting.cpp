// Moving a loaded or running playback between the outputs.

#include "PlaybackEngine.h"

#include "AudioOutputManager.h"
#include "PluginCommandSender.h"
#include "config/LogManager.h"
#include "link/SafeLinkManager.h"

/** The plug-in start, 200 ms after the local stop has settled. */
class PlaybackEngine::DelayedPluginPlay : public juce::Timer
{
public:
    // The path and transposition are copied, so nothing the stop does during the wait can change
    // what gets started.
    DelayedPluginPlay (PlaybackEngine& e, const juce::String& p, int t)
        : engine (e), path (p), transposition (t) {}

    ~DelayedPluginPlay() override { stopTimer(); }

    void timerCallback() override
    {
        // A juce::Timer repeats until it is stopped; stopping it first makes this a one-shot, even
        // if the calls below run a message loop.
        stopTimer();

        // Owned here from now on: whatever the calls below start cannot delete this
        // object while it runs, and it goes when the call returns.
        std::unique_ptr<juce::Timer> self;
        // Ownership moves only while this object is still the pending one. The move also empties
        // pendingPluginPlay, so hasPendingPluginPlay() is already false while the start below
        // runs.
        if (engine.pendingPluginPlay.get() == this)
            self = std::move (engine.pendingPluginPlay);

        // Puts back the transposition kept at the switch, before the start, whatever the stop did
        // to the engine's own value.
        engine.setTransposition (transposition);
        engine.setLoop (true);

        // The handler takes the whole start when it is set; otherwise the engine loads the file
        // itself and plays only if the load worked.
        if (engine.onPlayRequested)
            engine.onPlayRequested (path);
        else if (engine.loadFileFromPath (path))
            engine.play();
    }

private:
    PlaybackEngine& engine;
    const juce::String path;
    const int transposition;
};

// Needs a sequence with events. An index of -1, the value before any file is chosen, passes, and
// so does -2.
bool PlaybackEngine::canReroute() const
{
    return sequence.getNumEvents() > 0 && currentFileIndex >= -2;
}

void PlaybackEngine::startPositionTimer()
{
    startTimer (33);
}

void PlaybackEngine::clearPluginDisplays (const juce::String& logLine)
{
    // Reaches only those playback listeners that also implement PluginPlaybackDisplay; the line is
    // logged once for each of them.
    callListeners ([&logLine] (PlaybackListener& l) {
        if (auto* display = dynamic_cast<PluginPlaybackDisplay*> (&l))
        {
            LogManager::debug (logLine);
            display->clearPluginPlayback();
        }
    });
}

void PlaybackEngine::clearPluginPlaybackInThumbnails()
{
    clearPluginDisplays ("[PLAYBACK_ENGINE] Clearing plugin playback state in ThumbnailIntegrator (mode switch)");
}

void PlaybackEngine::rerouteMidiToInternalSynth()
{
    // The output mode must already be the internal synthesizer, unlike the two reroutes below,
    // which pass their own mode on.
    if (! canReroute() || audioOutputManager == nullptr || audioOutputManager->getOutputMode() != AudioOutputManager::InternalSynth)
        return;

    setLoop (getEffectiveLoop());
    LogManager::info (juce::String ("[MODE_SWITCH] Looping state during switch: ") + (loopEnabled.load() ? "ENABLED" : "DISABLED"));

    // The plug-ins are stopped before the local start, so that both do not sound together.
    if (ipcServer != nullptr)
        ipcServer->sendStopCommand();

    clearPluginDisplays ("[PLAYBACK_ENGINE] Clearing plugin playback state in ThumbnailIntegrator");

    auto link = enabledLink();

    if (link != nullptr)
    {
        const double linkTempo = link->getTempo();
        LogManager::debug ("[MODE_SWITCH] Switching to Internal Synth with Link enabled. Link tempo: " + juce::String (linkTempo, 1) + " BPM, Previous tempo: " + juce::String (tempo.load(), 1) + " BPM, Original file tempo: " + juce::String (fileTempo.load(), 1) + " BPM");
        tempo.store (linkTempo);
    }
    else
    {
        LogManager::debug ("[MODE_SWITCH] Switching to Internal Synth without Link. Using tempo: " + juce::String (tempo.load(), 1) + " BPM");
    }

    // The internal synthesizer starts the file again from its beginning.
    audioOutputManager->clearMidiBuffer();
    // Starting at 0 has to match the state set below: position and pausedPosition go to 0 and the
    // start time becomes now.
    routeToMode (AudioOutputManager::InternalSynth, 0.0);

    if (routeState == 0)
        LogManager::debug ("[MODE_SWITCH] Plugin->Synth - MIDI will be re-sent at loop boundary");

    routeState = 1;
    playState = Playing;
    playStartTime = now();
    position = pausedPosition = 0.0;
    playbackStartTempo = tempo.load();

    if (link != nullptr)
    {
        linkStartBeat = link->getBeatAtTime (link->getCurrentTimeInSeconds(), link->getQuantum());
        LogManager::debug ("[TEMPO_SYNC] Internal Synth restart - Start beat: " + juce::String (linkStartBeat, 2) + ", Playback start tempo: " + juce::String (playbackStartTempo, 1) + ", Original file tempo: " + juce::String (fileTempo.load(), 1));
    }

    startPositionTimer();
    notifyPlaybackStarted();
}

void PlaybackEngine::rerouteMidiToPlugin()
{
    // Recorded before the check, so even a switch without a playable file marks the plug-in route
    // for rerouteMidiToInternalSynth.
    routeState = 0;

    if (! canReroute())
        return;

    // Copied before the stop, which may change the engine's members.
    const auto path = currentFilePath;
    const int keptTransposition = transposition;
    setLoop (true);

    if (onStopRequested)
        onStopRequested();
    else
        stop();

    // Replacing a pending start destroys it: only the last switch plays.
    auto delayed = std::make_unique<DelayedPluginPlay> (*this, path, keptTransposition);
    // Timer callbacks come on the message thread, so this one cannot fire before the pointer below
    // is stored.
    delayed->startTimer (200);
    pendingPluginPlay = std::move (delayed);
}

void PlaybackEngine::continueOnLocalOutput (int mode)
{
    // From the position of the last tick; the new output's own clock starts here.
    routeToMode (mode, position);

    // A running playback keeps its start time. Otherwise the start is dated back by the position:
    // at 12.5 s it lies 12.5 s before now, so the elapsed time reads 12.5 at once.
    if (playState != Playing)
    {
        playState = Playing;
        playStartTime = now() - position;
        startPositionTimer();
    }
}

void PlaybackEngine::rerouteMidiToSystemSynth()
{
    if (! canReroute() || audioOutputManager == nullptr)
        return;

    setLoop (getEffectiveLoop());
    continueOnLocalOutput (AudioOutputManager::SystemSynth);
}

void PlaybackEngine::rerouteMidiToDrumkit()
{
    if (! canReroute() || audioOutputManager == nullptr)
        return;

    setLoop (getEffectiveLoop());
    LogManager::info (juce::String ("[MODE_SWITCH_DRUMKIT] Looping state during switch to Drumkit: ") + (loopEnabled.load() ? "ENABLED" : "DISABLED"));
    continueOnLocalOutput (AudioOutputManager::Drumkit);
    LogManager::info (juce::String ("[MODE_SWITCH_DRUMKIT] Looping state after rerouting: ") + (loopEnabled.load() ? "ENABLED" : "DISABLED"));
}
