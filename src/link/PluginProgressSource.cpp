/*
 * Turns irregular position reports into a progress value from 0 to 1 that a timer can poll.
 * updatePosition adopts or drops each report and keeps the result in lastPosition;
 * calculateProgress carries that value forward with the wall clock, smooths it and holds it at its
 * highest point in maxProgress. A seek, a loop wrap or a hot swap resets that high point and sets
 * snapToNext, so the next poll takes the stored position unsmoothed. start has to come first,
 * since polling gives 0 until then, and it clears the loop region, so setLoopRegion belongs after
 * it.
 */
#include "link/PluginProgressSource.h"

#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "midi/MidiFileUtils.h"

#include <cmath>

juce::int64 PluginProgressSource::lastBackwardsLogMs = 0;

PluginProgressSource::PluginProgressSource (AppIPCServer* server, std::function<void (double)> seekSender)
    : ipcServer (server), sendSeek (std::move (seekSender))
{
    // The fallback keeps the raw server pointer, so the server has to outlive this object. With
    // neither sender nor server, sendSeek stays empty and seek only moves the local position.
    if (! sendSeek && ipcServer != nullptr)
        sendSeek = [server] (double p) { server->sendSeekCommand (p); };
}

void PluginProgressSource::start (const juce::String& path, double duration)
{
    LogManager::debug ("[PLUGIN_PROGRESS] Starting for file: " + path + ", duration: " + juce::String (duration));
    auto now = ProgressClock::wallMs();
    filePath = path;
    durationSeconds = duration;
    active = true;
    isPaused = false;
    previousRawPosition = -1.0f;
    lastPosition = smoothedPosition = 0.0f;
    lastUpdateMs = now;
    hasPosition = false;
    maxProgress = 0.0f;
    // Opens the 300 ms window in which updatePosition accepts a large step back.
    seekTimeMs = now;
    loopStart = 0.0f;
    loopEnd = 1.0f;
    loopEnabled = false;
}

void PluginProgressSource::stop()
{
    LogManager::debug ("[PLUGIN_PROGRESS] Stopping");
    active = false;
    isPaused = false;
    previousRawPosition = 0.0f;
    lastPosition = smoothedPosition = 0.0f;
    hasPosition = false;
    maxProgress = 0.0f;
    seekPending = false;
}

void PluginProgressSource::pause()
{
    LogManager::debug ("[PLUGIN_PROGRESS] Pausing");
    isPaused = true;
}

void PluginProgressSource::resume()
{
    LogManager::debug ("[PLUGIN_PROGRESS] Resuming");
    isPaused = false;
}

float PluginProgressSource::calculateProgress()
{
    if (! active || ipcServer == nullptr)
        return 0.0f;

    auto a = lastPosition;
    if (hasPosition && durationSeconds > 0.0 && lastUpdateMs > 0 && ! snapToNext)
    {
        // Extrapolates only for the first 100 ms after a report; if reports stop, maxProgress
        // holds the output. At 0.5 in a 10 s file, 50 ms later gives 0.505.
        auto dt = (double) (ProgressClock::wallMs() - lastUpdateMs) / 1000.0;
        if (dt > 0.0 && dt < 0.1)
            a = juce::jlimit (0.0f, 1.0f, (float) (lastPosition + dt / juce::jmax (0.001, durationSeconds)));
    }

    float s;
    if (snapToNext)
    {
        s = lastPosition;
        smoothedPosition = s;
        snapToNext = false;
    }
    else
    {
        // Steps under 0.002 pass unchanged. From 0.500 towards 0.505 this gives 0.2 * 0.500 + 0.8
        // * 0.505 = 0.504.
        s = std::abs (a - smoothedPosition) < 0.002f ? a : 0.2f * smoothedPosition + 0.8f * a;
        smoothedPosition = s;
    }

    maxProgress = juce::jmax (maxProgress, juce::jlimit (0.0f, 1.0f, s));
    return maxProgress;
}

void PluginProgressSource::seek (float position)
{
    LogManager::debug ("[PLUGIN_PROGRESS] Seeking to: " + juce::String (position, 4));
    seekPending = true;
    seekTarget = position;
    seekTimeMs = ProgressClock::wallMs();

    if (sendSeek)
        sendSeek ((double) position);

    // Takes the target over before the plug-in confirms it. Writing maxProgress too is what lets a
    // seek go backwards.
    lastPosition = smoothedPosition = previousRawPosition = maxProgress = position;
    lastUpdateMs = seekTimeMs;
    snapToNext = true;
    hasPosition = true;
    seekDiagTimeMs = seekTimeMs;
    seekDiagTarget = position;
    seekDiagRemaining = 5;
}

void PluginProgressSource::setLoopRegion (float start, float end, bool enabled)
{
    loopStart = juce::jlimit (0.0f, 1.0f, start);
    loopEnd = juce::jlimit (loopStart, 1.0f, end);
    // An empty region counts as off: start 0.6 with end 0.4 is clamped to 0.6-0.6 and becomes the
    // full range.
    loopEnabled = enabled && loopEnd > loopStart;
    if (! loopEnabled)
    {
        loopStart = 0.0f;
        loopEnd = 1.0f;
    }
}

void PluginProgressSource::updatePosition (float p)
{
    auto now = ProgressClock::wallMs();
    auto sinceSeek = now - seekTimeMs;

    // Within 300 ms of a start or seek the plug-in is believed even when it lies behind.
    if (! seekPending && sinceSeek <= 299 && p < lastPosition - 0.05f)
    {
        LogManager::debug ("[PLUGIN_PROGRESS] Grace reset: " + juce::String (lastPosition, 3) + "->" + juce::String (p, 3));
        lastPosition = smoothedPosition = previousRawPosition = p;
        maxProgress = 0.0f;
        snapToNext = true;
        return;
    }

    if (seekPending)
    {
        auto d = std::abs (p - seekTarget);
        // For the first 150 ms a report far from the target is taken for one sent before the seek.
        // Later it is let through even if it is far off; seekPending then stays set, which makes
        // the last branch below accept it.
        if (sinceSeek <= 149 && d > 0.03f)
        {
            LogManager::debug ("[PLUGIN_PROGRESS] Ignored stale pos: " + juce::String (p, 4) + " (target: " + juce::String (seekTarget, 4) + ")");
            return;
        }
        if (d < 0.02f)
        {
            seekPending = false;
            maxProgress = 0.0f;
            LogManager::debug ("[PLUGIN_PROGRESS] Seek completed: " + juce::String (p, 4));
        }
    }

    // The first report after start or a hot swap is only a baseline, as there is nothing to
    // compare it with for a wrap.
    if (! hasPosition)
    {
        lastUpdateMs = now;
        lastPosition = smoothedPosition = maxProgress = previousRawPosition = p;
        snapToNext = true;
        hasPosition = true;
        return;
    }

    const auto prev = previousRawPosition;
    const auto start = loopEnabled ? loopStart : 0.0f;
    const auto end = loopEnabled ? loopEnd : 1.0f;
    // A loop of 0.2-0.6 gets a margin of 0.04, so a step from 0.57 to 0.21 is a wrap. A drop of
    // more than 0.5 counts wherever it happens.
    const auto margin = juce::jlimit (0.02f, 0.05f, 0.1f * juce::jmax (end - start, 0.0f));
    const bool wrap = p < prev && ((prev >= end - margin && p <= start + margin) || prev - p > 0.5f);

    if (! wrap && p < prev && ! seekPending && now - lastBackwardsLogMs > 1000)
    {
        LogManager::debug ("[PLUGIN_PROGRESS] Backward position (clamped): prev=" + juce::String (prev, 3) + " cur=" + juce::String (p, 3));
        lastBackwardsLogMs = now;
    }

    // Refreshed even when the position is dropped below, so extrapolation restarts from the kept
    // lastPosition.
    lastUpdateMs = now;
    hasPosition = true;

    if (seekDiagRemaining > 0)
    {
        LogManager::debug ("[PLUGIN_PROGRESS] Seek diag: target=" + juce::String (seekDiagTarget, 3) + " got=" + juce::String (p, 3) + " seek=" + (seekPending ? "Y" : "N") + " dt=" + juce::String (seekDiagTimeMs == 0 ? 0 : now - seekDiagTimeMs) + "ms");
        --seekDiagRemaining;
    }

    if (wrap)
    {
        LogManager::debug ("[PLUGIN_PROGRESS] Loop wrap: prev=" + juce::String (prev, 3) + " cur=" + juce::String (p, 3) + " | loop=" + juce::String (start, 3) + "-" + juce::String (end, 3));
        lastPosition = smoothedPosition = maxProgress = p;
        snapToNext = true;
    }
    else if (seekPending || p >= lastPosition - 0.002f)
    {
        // After 0.500 a report of 0.499 is taken and 0.490 is dropped, unless a seek is pending.
        lastPosition = smoothedPosition = p;
    }

    // Kept for dropped reports too, so the next wrap test compares raw values with raw values.
    previousRawPosition = p;
}

// Forgets the position but keeps the loop region and the active state: a fraction of the old
// length is a different time in the new one. The next report becomes the baseline.
void PluginProgressSource::notifyHotSwap (double newDurationSeconds)
{
    LogManager::debug ("[PLUGIN_PROGRESS] Hot-swap notify | newDuration=" + juce::String (newDurationSeconds, 3) + " | prevDuration=" + juce::String (durationSeconds, 3));
    durationSeconds = newDurationSeconds;
    previousRawPosition = -1.0f;
    lastPosition = smoothedPosition = 0.0f;
    maxProgress = 0.0f;
    lastUpdateMs = ProgressClock::wallMs();
    snapToNext = true;
    hasPosition = false;
}

juce::String PluginProgressSource::getDebugInfo() const
{
    return "Plugin Mode - Position: " + juce::String (previousRawPosition, 3) + " Smooth: " + juce::String (smoothedPosition, 3) + " Active: " + (active ? "Yes" : "No");
}

//==============================================================================
double resolvePluginProgressDurationSeconds (const juce::String& filePath, const juce::MidiFile* parsedFile,
                                             const PluginPlaybackHost* engine, const char* label)
{
    const double playback = engine != nullptr ? engine->getDurationSeconds() : 0.0;

    double content = 0.0;
    if (parsedFile != nullptr)
    {
        content = getMidiContentDurationSeconds (*parsedFile);
    }
    else if (filePath.isNotEmpty())
    {
        juce::File file (filePath);
        juce::MidiFile midi;
        if (file.existsAsFile() && loadMidiFileRobust (file, midi))
            content = getMidiContentDurationSeconds (midi);
    }

    // With 180 s of content, a playback length of 184 s gives 180, while 180.4 s stays 180.4.
    // Content of 0 (no file, or one that did not load) leaves the engine's length in force.
    if (content > 0.0 && playback > content + 0.5)
    {
        LogManager::debug ("[PLUGIN_PROGRESS_DURATION] " + juce::String (label != nullptr ? label : "") + " | " + juce::File (filePath).getFileName() + " | playback=" + juce::String (playback, 3) + "s content=" + juce::String (content, 3) + "s -> using content");
        return content;
    }
    return playback > 0.0 ? playback : content;
}
