/*
 * Declares the object that mode switches, seeks, loop events and a private frame timer all act on.
 * They share one progress record and one active source, while listeners and the wired engine,
 * server and link manager are held as plain pointers that others own. Readers get the record by
 * value, so a snapshot stays as it was when taken.
 */
#pragma once

#include "link/IProgressSource.h"
#include "link/PluginPlaybackHost.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

// Only pointers to these two are held, so the header does without their definitions.
class AppIPCServer;
class SafeLinkManager;

/**
    Publishes how far the current playback has got, whichever output plays it:
    owns one progress source for the current mode, pulls from it on a frame
    timer and hands a copy of the record to its listeners. Message thread only.
*/
class ProgressCoordinator : private juce::Timer
{
public:
    // The defaults describe the idle state: mode None, no file, and a disabled loop that spans 0
    // to 1.
    struct ProgressData
    {
        int fileId = 0;
        float progress = 0.0f;
        float pulsatePosition = 0.0f;
        float pulsateAlpha = 0.0f;
        bool isPulsating = false;
        double tempo = 120.0;
        int octaveShift = 0;
        juce::String filePath;
        double durationSeconds = 0.0;
        float loopStart = 0.0f;
        float loopEnd = 1.0f;
        bool loopEnabled = false;
        PlaybackMode mode = PlaybackMode::None;
        juce::int64 lastUpdateMs = 0;
    };

    // Both callbacks are pure virtual, so a listener implements both. The coordinator keeps raw
    // pointers: a listener must be removed before it is destroyed.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void progressUpdated (const ProgressData& data) = 0;
        virtual void playbackStateChanged (PlaybackMode mode) = 0;
    };

    ProgressCoordinator();
    ~ProgressCoordinator() override;

    //==============================================================================
    // Wiring

    /** The engine also tells the coordinator of loop restarts (loopRestarted). */
    void setPlaybackEngine (PluginPlaybackHost* engine);
    // The server is not owned; it must outlive its use here or be replaced by a null pointer
    // first.
    void setIPCServer (AppIPCServer* server) { ipcServer = server; }
    void setLinkManager (SafeLinkManager* manager) { linkManager = manager; }
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    // Mode switches

    void switchToPluginMode (int fileId, const juce::String& filePath, double durationSeconds);
    void switchToInternalSynthMode (int fileId, const juce::String& filePath, double durationSeconds);
    void switchToDrumkitMode (int fileId, const juce::String& filePath, double durationSeconds);
    void switchToLinkMode (int fileId, const juce::String& filePath, double durationSeconds);
    void stopPlayback();

    //==============================================================================
    // Progress events

    void handleSeek (float normalisedPosition);
    void handleOctaveChange (int octave);
    void handlePluginPositionUpdate (float normalisedPosition);
    void handlePluginHotSwap (double newDurationSeconds);
    void setLoopRegionDisplay (bool enabled, float start, float end);
    void loopRestarted();

    ProgressData getCurrentProgress() const;
    // JUCE reports 0 here while the timer is stopped.
    int getTimerIntervalMs() const { return getTimerInterval(); }

    /** One frame, as the timer runs it; tests drive time through ProgressClock. */
    void tickForTesting() { timerCallback(); }

private:
    // Private, like the Timer base itself, so outside code can neither start the timer nor run a
    // frame except through tickForTesting.
    void timerCallback() override;
    void switchTo (PlaybackMode newMode, int fileId, const juce::String& filePath, double durationSeconds);
    void cleanupPreviousMode();
    void initializeNewMode (PlaybackMode mode);
    void notifyListeners();
    void callListeners (const std::function<void (Listener&)>& fn);

    ProgressData progress;
    // Mutable so that a const reader such as getCurrentProgress can still take the lock.
    mutable juce::ReadWriteLock progressLock;
    // Assigning a new source destroys the old one, so no pointer to a source may be kept across a
    // mode switch.
    std::unique_ptr<IProgressSource> activeSource;
    std::vector<Listener*> listeners;
    PluginPlaybackHost* playbackEngine = nullptr;
    AppIPCServer* ipcServer = nullptr;
    SafeLinkManager* linkManager = nullptr;
    int targetFrameRate = 60;
    std::atomic<bool> isTransitioning{false};
    PlaybackMode previousMode = PlaybackMode::None;
    PlaybackMode targetMode = PlaybackMode::None;
    juce::int64 lastLoopRestartMs = 0;
    juce::int64 dawSyncWaitStartMs = 0;
    // Starts below 0, so it cannot equal a real first position of 0.0.
    float lastPluginPositionDuringWait = -1.0f;
};
