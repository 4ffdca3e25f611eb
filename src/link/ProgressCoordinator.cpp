/*
 * Owns the progress source of the current playback mode, polls it from a timer and passes a copy
 * of the result to the listeners. switchTo replaces the source in a fixed order: store the file
 * and duration, retire the old source, create and start the new one, then announce the mode.
 * Seeks, loop changes and hot swaps go to the source and are mirrored in progress, which
 * progressLock guards; listeners are called after the lock is released. While a plug-in waits for
 * the host transport, progress carries a pulse until a position report ends the wait.
 */
#include "link/ProgressCoordinator.h"

#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "link/LocalProgressSources.h"
#include "link/PluginProgressSource.h"

#include <algorithm>
#include <cmath>

namespace
{
std::function<juce::int64()> wallClockOverride;
std::function<double()> monotonicOverride;

// Relies on the numeric values of PlaybackMode, so reordering that enum changes which modes count
// as local.
bool isLocalMode (PlaybackMode m)
{
    auto v = (int) m;
    return v >= 2 && v <= 4;
}
} // namespace

juce::int64 ProgressClock::wallMs()
{
    return wallClockOverride ? wallClockOverride() : juce::Time::currentTimeMillis();
}

double ProgressClock::monotonicSeconds()
{
    return monotonicOverride ? monotonicOverride() : juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

// Replaces both clocks for the whole process; passing empty functions brings the real ones back.
void ProgressClock::setForTesting (std::function<juce::int64()> wall, std::function<double()> monotonic)
{
    wallClockOverride = std::move (wall);
    monotonicOverride = std::move (monotonic);
}

//==============================================================================
ProgressCoordinator::ProgressCoordinator()
{
    // Runs from construction on, about 60 times a second; timerCallback returns early while the
    // mode is None.
    startTimer (16);
}

ProgressCoordinator::~ProgressCoordinator()
{
    // The timer goes first, so that no tick runs while the listeners and the source are being
    // taken down.
    stopTimer();
    listeners.clear();
    activeSource.reset();
}

// Stores the pointer without owning it. It is used for sources that switchTo creates later; the
// current source is not rebuilt.
void ProgressCoordinator::setPlaybackEngine (PluginPlaybackHost* engine)
{
    playbackEngine = engine;
    if (engine != nullptr)
        LogManager::debug ("[PROGRESS_COORDINATOR] Registered as PlaybackListener");
}

void ProgressCoordinator::addListener (Listener* listener)
{
    // Null and a second registration are ignored, so a listener is called once per round and one
    // removeListener is enough.
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void ProgressCoordinator::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void ProgressCoordinator::callListeners (const std::function<void (Listener&)>& fn)
{
    // A listener may remove itself (or another) during the call.
    auto snapshot = listeners;
    // Only addresses are compared, so a listener that was removed and deleted during the round is
    // skipped without being touched. One added during the round is first called in the next.
    for (auto* l : snapshot)
        if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
            fn (*l);
}

ProgressCoordinator::ProgressData ProgressCoordinator::getCurrentProgress() const
{
    const juce::ScopedReadLock sl (progressLock);
    return progress;
}

//==============================================================================
void ProgressCoordinator::switchToPluginMode (int fileId, const juce::String& path, double duration)
{
    switchTo (PlaybackMode::Plugin, fileId, path, duration);
}

void ProgressCoordinator::switchToInternalSynthMode (int fileId, const juce::String& path, double duration)
{
    switchTo (PlaybackMode::InternalSynth, fileId, path, duration);
}

void ProgressCoordinator::switchToDrumkitMode (int fileId, const juce::String& path, double duration)
{
    switchTo (PlaybackMode::Drumkit, fileId, path, duration);
}

void ProgressCoordinator::switchToLinkMode (int fileId, const juce::String& path, double duration)
{
    switchTo (PlaybackMode::Link, fileId, path, duration);
}

void ProgressCoordinator::switchTo (PlaybackMode newMode, int fileId, const juce::String& path, double duration)
{
    // Refuses a switch requested from inside another one, which would replace activeSource while
    // the outer call is still using it.
    if (isTransitioning)
    {
        if (newMode != PlaybackMode::Plugin)
            LogManager::debug ("[PROGRESS_COORDINATOR] Already transitioning, ignoring request");
        return;
    }
    isTransitioning.exchange (true);

    {
        const juce::ScopedWriteLock sl (progressLock);
        // Saved before the mode is overwritten, because cleanupPreviousMode needs to know what was
        // playing. The loop fields are left as they are, so a loop region survives the switch.
        previousMode = progress.mode;
        progress.fileId = fileId;
        progress.filePath = path;
        progress.durationSeconds = duration;
        progress.progress = 0.0f;
        progress.isPulsating = false;
        progress.lastUpdateMs = ProgressClock::wallMs();
        if (newMode == PlaybackMode::Plugin)
            progress.mode = PlaybackMode::Plugin;
    }

    // The plug-in will not move until the host does, so a pulse is shown instead. A
    // dawSyncWaitStartMs above 0 marks the wait, and -1 means that no position has arrived during
    // it.
    if (newMode == PlaybackMode::Plugin && playbackEngine != nullptr && playbackEngine->shouldWaitForDawSync())
    {
        const juce::ScopedWriteLock sl (progressLock);
        progress.isPulsating = true;
        progress.pulsatePosition = 0.0f;
        progress.pulsateAlpha = 1.0f;
        dawSyncWaitStartMs = ProgressClock::wallMs();
        lastPluginPositionDuringWait = -1.0f;
    }

    // Has to be set before the cleanup, which compares it with previousMode to decide whether the
    // old source is stopped.
    targetMode = newMode;
    cleanupPreviousMode();

    switch (newMode)
    {
    case PlaybackMode::Plugin:
        activeSource = std::make_unique<PluginProgressSource> (ipcServer);
        break;
    case PlaybackMode::Link:
        activeSource = std::make_unique<LinkProgressSource> (linkManager, playbackEngine);
        break;
    case PlaybackMode::InternalSynth:
    case PlaybackMode::Drumkit:
    case PlaybackMode::None:
    default:
        activeSource = std::make_unique<InternalSynthProgressSource> (playbackEngine);
        break;
    }

    // Reads the path and duration back from progress, so the block that stores them has to run
    // earlier.
    initializeNewMode (newMode);

    {
        const juce::ScopedWriteLock sl (progressLock);
        progress.mode = newMode;
    }

    // isTransitioning is still set here, so a listener that asks for another switch from this
    // callback is refused, and timer ticks are skipped.
    callListeners ([newMode] (Listener& l) { l.playbackStateChanged (newMode); });
    isTransitioning = false;
}

// The old source is destroyed in either case; only its stop() depends on the two modes.
void ProgressCoordinator::cleanupPreviousMode()
{
    if (activeSource == nullptr)
        return;

    LogManager::debug ("[PROGRESS_COORDINATOR] Cleaning up previous mode: " + juce::String ((int) previousMode));
    // A switch between local outputs keeps the engine playing.
    if (! (isLocalMode (previousMode) && isLocalMode (targetMode)))
        activeSource->stop();
    activeSource.reset();
}

void ProgressCoordinator::initializeNewMode (PlaybackMode mode)
{
    if (activeSource == nullptr)
    {
        LogManager::debug ("[PROGRESS_COORDINATOR] ERROR: No active source to initialize for mode: " + juce::String ((int) mode));
        return;
    }

    ProgressData copy = getCurrentProgress();
    activeSource->start (copy.filePath, copy.durationSeconds);
    // Has to follow start, which resets the plug-in source's region to 0-1.
    if (mode == PlaybackMode::Plugin)
        activeSource->setLoopRegion (copy.loopStart, copy.loopEnd, copy.loopEnabled);

    // Files on another volume are read more slowly; draw them at half the rate.
    targetFrameRate = mode == PlaybackMode::InternalSynth && AppPaths::isExternalVolumePath (copy.filePath) ? 30 : 60;
    // Integer division gives 16 ms for 60 frames and 33 ms for 30; the running timer takes the new
    // interval.
    startTimer (1000 / targetFrameRate);
}

// Unlike a switch between local modes, this stops the source whatever the mode. The loop region,
// file id and duration stay in progress, and the timer keeps running at its normal rate.
void ProgressCoordinator::stopPlayback()
{
    if (activeSource != nullptr)
    {
        activeSource->stop();
        activeSource.reset();
    }

    {
        const juce::ScopedWriteLock sl (progressLock);
        progress.mode = PlaybackMode::None;
        progress.progress = progress.pulsatePosition = progress.pulsateAlpha = 0.0f;
        progress.isPulsating = false;
        progress.filePath = {};
        progress.lastUpdateMs = ProgressClock::wallMs();
    }

    targetFrameRate = 60;
    startTimer (16);
    callListeners ([] (Listener& l) { l.playbackStateChanged (PlaybackMode::None); });
}

//==============================================================================
void ProgressCoordinator::timerCallback()
{
    if (isTransitioning)
        return;

    {
        const juce::ScopedReadLock sl (progressLock);
        if (progress.mode == PlaybackMode::None)
            return;
    }

    if (dawSyncWaitStartMs > 0)
    {
        const juce::ScopedWriteLock sl (progressLock);
        if (progress.isPulsating)
        {
            auto t = (double) (ProgressClock::wallMs() - dawSyncWaitStartMs) / 1000.0;
            // The fraction of the current second drives one full pulse per second: alpha is 0.5 at
            // 0 s, 1 at 0.25 s and 0 at 0.75 s.
            auto f = t - (double) (juce::int64) t;
            progress.pulsateAlpha = (float) ((std::sin (2.0 * juce::MathConstants<double>::pi * f) + 1.0) * 0.5);
        }
    }

    // A paused plug-in source is not active, so the last progress stays as it is, yet the
    // listeners are still called below.
    if (activeSource != nullptr && activeSource->isActive())
    {
        // Calculated before the write lock is taken, so readers are not held up by the source.
        auto p = activeSource->calculateProgress();
        const juce::ScopedWriteLock sl (progressLock);
        progress.progress = p;
        progress.lastUpdateMs = ProgressClock::wallMs();
        if (activeSource->requiresPulsating())
        {
            progress.isPulsating = true;
            progress.pulsatePosition = activeSource->getPulsatePosition();
            progress.pulsateAlpha = activeSource->getPulsateAlpha();
        }
        else if (! progress.isPulsating)
        {
            // Skipped while isPulsating is set, because that would wipe out the alpha just written
            // for the host transport wait.
            progress.pulsateAlpha = 0.0f;
        }
        progress.tempo = activeSource->getCurrentTempo();
    }

    notifyListeners();
}

void ProgressCoordinator::notifyListeners()
{
    auto copy = getCurrentProgress();
    callListeners ([&copy] (Listener& l) { l.progressUpdated (copy); });
}

void ProgressCoordinator::handleSeek (float position)
{
    if (activeSource == nullptr)
        return;

    // The source gets the position as given; only the copy shown to listeners is clamped. Updating
    // that copy here shows the seek at once instead of at the next tick.
    activeSource->seek (position);
    {
        const juce::ScopedWriteLock sl (progressLock);
        progress.progress = juce::jlimit (0.0f, 1.0f, position);
        progress.lastUpdateMs = ProgressClock::wallMs();
    }
    notifyListeners();
}

void ProgressCoordinator::handleOctaveChange (int octave)
{
    {
        // Stored even without a source, so listeners still learn of the change.
        const juce::ScopedWriteLock sl (progressLock);
        progress.octaveShift = octave;
    }
    if (activeSource != nullptr)
        activeSource->handleOctaveChange (octave);
    notifyListeners();
}

void ProgressCoordinator::handlePluginPositionUpdate (float position)
{
    static std::atomic<bool> firstLogged{false};
    if (! firstLogged.exchange (true))
        juce::Logger::writeToLog ("ProgressCoordinator: First plugin position update - " + juce::String (position, 3));

    if (dawSyncWaitStartMs > 0)
    {
        // Reports in the first 200 ms of the wait are remembered but not passed on, so the
        // source's baseline is a later one.
        if (ProgressClock::wallMs() - dawSyncWaitStartMs < 200)
        {
            lastPluginPositionDuringWait = position;
            return;
        }

        // From 200 ms on, a report that is a number ends the wait; its value is not compared with
        // the earlier one. It then goes on to the source below.
        if (! (lastPluginPositionDuringWait >= 0.0f && std::isnan (position)))
        {
            {
                const juce::ScopedWriteLock sl (progressLock);
                progress.isPulsating = false;
                progress.pulsateAlpha = 0.0f;
                dawSyncWaitStartMs = 0;
            }
            LogManager::debug ("[PROGRESS_COORDINATOR] DAW sync cleared - playback started");
        }
        lastPluginPositionDuringWait = position;
    }

    // Both checks matter: switchTo sets the mode to Plugin before it replaces the source, so for a
    // while the mode alone does not tell which kind of source is there.
    if (activeSource != nullptr && getCurrentProgress().mode == PlaybackMode::Plugin && dynamic_cast<PluginProgressSource*> (activeSource.get()) != nullptr)
        activeSource->updatePosition (position);
}

void ProgressCoordinator::handlePluginHotSwap (double newDurationSeconds)
{
    // Held for the whole call, so a reader cannot see the new duration with the old progress.
    const juce::ScopedWriteLock sl (progressLock);
    if (activeSource == nullptr || progress.mode != PlaybackMode::Plugin)
        return;

    auto newProgress = progress.progress;
    if (progress.durationSeconds > 0.0 && newDurationSeconds > 0.0)
    {
        // Keeps the time rather than the fraction, wrapped into the new length: 0.75 of 100 s is
        // 75 s, which in a 60 s file becomes 15 s, or 0.25. If either length is not positive, the
        // old fraction stays.
        auto seconds = std::fmod (progress.durationSeconds * progress.progress, newDurationSeconds);
        // fmod keeps the sign of its first argument, so a negative time is moved up by one length.
        if (seconds < 0.0)
            seconds += newDurationSeconds;
        newProgress = (float) (seconds / newDurationSeconds);
    }

    activeSource->notifyHotSwap (newDurationSeconds);
    progress.durationSeconds = newDurationSeconds;
    progress.progress = juce::jlimit (0.0f, 1.0f, newProgress);
    progress.lastUpdateMs = ProgressClock::wallMs();
}

// The region is stored in any mode, and initializeNewMode hands it to a plug-in source created
// later. An enabled region with equal ends stays enabled here, while the plug-in source treats it
// as off.
void ProgressCoordinator::setLoopRegionDisplay (bool enabled, float start, float end)
{
    ProgressData copy;
    {
        const juce::ScopedWriteLock sl (progressLock);
        progress.loopEnabled = enabled;
        progress.loopStart = juce::jlimit (0.0f, 1.0f, start);
        progress.loopEnd = juce::jlimit (progress.loopStart, 1.0f, end);
        if (! enabled)
        {
            progress.loopStart = 0.0f;
            progress.loopEnd = 1.0f;
        }
        // Copied under the lock so that the source can be called after its release.
        copy = progress;
    }
    if (activeSource != nullptr && copy.mode == PlaybackMode::Plugin)
        activeSource->setLoopRegion (copy.loopStart, copy.loopEnd, copy.loopEnabled);
}

void ProgressCoordinator::loopRestarted()
{
    auto now = ProgressClock::wallMs();
    // Merges restarts reported close together. Ignored calls do not move the window: with calls at
    // 1000, 1300 and 1600 ms, the first and the third pass.
    if (lastLoopRestartMs > 0 && now - lastLoopRestartMs < 500)
        return;
    lastLoopRestartMs = now;

    if (! isLocalMode (getCurrentProgress().mode) || activeSource == nullptr)
        return;

    activeSource->handleLoopBoundary();
    const juce::ScopedWriteLock sl (progressLock);
    // Playback has come round to the loop start, so a pulse still showing is ended.
    if (progress.isPulsating)
    {
        progress.isPulsating = false;
        progress.pulsateAlpha = 0.0f;
    }
}
