/*
 * Turns the playback engine's position into the progress a display shows, and a seek place back
 * into seconds, for two sources. Both go through axisFraction and axisPosition, so drawing and
 * seeking follow the same time axis. The internal synth source also keeps its own clock, a start
 * time less the paused time, which feeds the elapsed time, the pulse position and the debug text.
 * Its calculateProgress has a side effect: it notices tempo jumps and advances the pulse, so the
 * pulse moves only as often as it is called. The Link source keeps no clock and takes its tempo
 * from the link manager.
 */
#include "link/LocalProgressSources.h"

#include "config/LogManager.h"
#include "link/SafeLinkManager.h"

#include <cmath>

// Both statics are shared by all instances and serve only to thin out the log lines written by
// getElapsedTime.
int InternalSynthProgressSource::lastLoggedOctave = 0;
double InternalSynthProgressSource::lastOctaveLogTime = 0.0;

namespace
{
// The cast cuts toward zero, so 2.75 gives 0.75, while a negative input would give a negative
// result.
double fractionalPart (double t)
{
    return t - (double) (juce::int64) t;
}

/** Seconds of playback as a place on the file's time axis, where the thumbnails draw
    what sounds then: by the engine's tempo map while it knows its length, else in
    proportion to the length the source was started with. */
double axisFraction (const PluginPlaybackHost& engine, double seconds, double startedLength)
{
    // axisPosition must choose by the same condition; otherwise a seek and the drawing would use
    // different maps.
    if (engine.getDurationSeconds() > 0.0)
        return engine.fractionAtPosition (seconds);
    // With 30 s of a 120 s file this gives 0.25. The result is not limited here, so a position
    // past the length gives more than 1.
    return startedLength > 0.0 ? seconds / startedLength : 0.0;
}

/** The seconds of playback at a place on the time axis (a seek). */
double axisPosition (const PluginPlaybackHost& engine, double fraction, double startedLength)
{
    if (engine.getDurationSeconds() > 0.0)
        return engine.positionAtFraction (fraction);
    return startedLength * fraction;
}
} // namespace

//==============================================================================
float InternalSynthProgressSource::calculateProgress()
{
    // A length of zero means nothing has been started with a usable duration, and it would also be
    // the divisor in the fallback of axisFraction.
    if (! active || playbackEngine == nullptr || durationSeconds <= 0.0)
        return 0.0f;

    // Two pulses a second: 250 ms after the start the phase is 0.5, and at 750 ms the value 1.5
    // wraps to 0.5 again.
    if (pulsating)
        pulsePhase = fractionalPart (2.0 * (double) (ProgressClock::wallMs() - pulseStartMs) / 1000.0);

    if (linkInUse())
    {
        auto tempo = playbackEngine->getTempo();
        // The comparison is with the tempo of the previous call, so a slow drift such as 120.0,
        // 120.8, 121.6 starts no pulse, but 120 to 122 does. A lastTempo of 0 means no earlier
        // tempo is known. A running pulse is not restarted by further changes; it lasts until
        // start, a loop boundary or an octave change during play clears it.
        if (lastTempo > 0.0 && std::abs (tempo - lastTempo) > 1.0 && ! pulsating)
        {
            pulsating = true;
            pulseStartMs = ProgressClock::wallMs();
            pulsePhase = 0.0;
        }
        lastTempo = tempo;
    }

    // The limit holds the result at 1 when the engine reports a position beyond the end.
    return juce::jlimit (0.0f, 1.0f, (float) axisFraction (*playbackEngine, playbackEngine->getPositionSeconds(), durationSeconds));
}

// Works from this source's own clock, not from the engine's position, and does not limit the
// result to 0..1.
float InternalSynthProgressSource::getPulsatePosition() const
{
    if (durationSeconds <= 0.0)
        return 0.0f;
    return playbackEngine != nullptr ? (float) axisFraction (*playbackEngine, getElapsedTime(), durationSeconds)
                                     : (float) (getElapsedTime() / durationSeconds);
}

float InternalSynthProgressSource::getPulsateAlpha() const
{
    if (! pulsating)
        return 0.0f;
    // Shifts the sine from -1..1 to 0..1: phase 0 gives 0.5, phase 0.25 gives 1 and phase 0.75
    // gives 0.
    return (std::sin (2.0f * juce::MathConstants<float>::pi * (float) pulsePhase) + 1.0f) * 0.5f;
}

double InternalSynthProgressSource::getCurrentTempo() const
{
    return playbackEngine != nullptr ? playbackEngine->getTempo() : 120.0;
}

// The flags alone are not enough: a source that was started while its engine is not yet playing
// still reports false.
bool InternalSynthProgressSource::isActive() const
{
    return active && ! isPaused && playbackEngine != nullptr && playbackEngine->getPlayState() == PluginPlaybackHost::PlayState::Playing;
}

double InternalSynthProgressSource::getElapsedTime() const
{
    if (! active)
        return 0.0;

    auto now = ProgressClock::monotonicSeconds();
    auto elapsed = now - startTimeSeconds - totalPausedSeconds;
    // Taking off the running pause cancels now out of the sum, which freezes the value. Started at
    // 10, paused at 14 and read at 20, it gives 10 - 6 = 4 s, and the same at every later reading
    // until the resume.
    if (isPaused && pauseStartSeconds > 0.0)
        elapsed -= now - pauseStartSeconds;

    // Logs when the octave differs from the last one logged or when 2 s have passed, as this
    // method may be called for every redraw. Octave 0, the state after start, is not logged.
    if (currentOctave != 0 && (currentOctave != lastLoggedOctave || now - lastOctaveLogTime > 2.0))
    {
        LogManager::debug ("[INTERNAL_SYNTH_PROGRESS] Elapsed time (octave " + juce::String (currentOctave) + "): " + juce::String (elapsed, 2) + "s" + " (seek offset: " + juce::String (0.0, 2) + "s)");
        lastOctaveLogTime = now;
        lastLoggedOctave = currentOctave;
    }
    return juce::jmax (0.0, elapsed);
}

// Resets the clock and the pulse but does not set the engine playing. referenceTempo is left as it
// was.
void InternalSynthProgressSource::start (const juce::String& path, double duration)
{
    filePath = path;
    durationSeconds = duration;
    active = true;
    isPaused = false;
    startTimeSeconds = ProgressClock::monotonicSeconds();
    currentOctave = 0;
    pauseStartSeconds = totalPausedSeconds = 0.0;
    pulsating = false;
    pulsePhase = 0.0;
    pulseStartMs = ProgressClock::wallMs();
    // Taking the tempo now lets the first calculateProgress compare against the tempo at the
    // start. Without Link the 0 switches that comparison off until a tempo has been read.
    lastTempo = linkInUse() ? playbackEngine->getTempo() : 0.0;
}

// Stops the engine too, although start does not start it. The path and duration stay, but the
// elapsed time reads 0 once active is false.
void InternalSynthProgressSource::stop()
{
    active = false;
    isPaused = false;
    if (playbackEngine != nullptr)
        playbackEngine->stop();
}

void InternalSynthProgressSource::pause()
{
    // A second pause must not move pauseStartSeconds, or the pause time already gone by would
    // count as playing time.
    if (isPaused)
        return;
    LogManager::debug ("[INTERNAL_SYNTH_PROGRESS] Pausing");
    isPaused = true;
    pauseStartSeconds = ProgressClock::monotonicSeconds();
    if (playbackEngine != nullptr)
        playbackEngine->pause();
}

void InternalSynthProgressSource::resume()
{
    if (! isPaused)
        return;
    LogManager::debug ("[INTERNAL_SYNTH_PROGRESS] Resuming");
    // Has to come before pauseStartSeconds is cleared, since the length of this pause is measured
    // from it.
    totalPausedSeconds += ProgressClock::monotonicSeconds() - pauseStartSeconds;
    isPaused = false;
    pauseStartSeconds = 0.0;
    // Only a paused engine is set going again; one that was stopped in the meantime stays stopped.
    if (playbackEngine != nullptr && playbackEngine->getPlayState() == PluginPlaybackHost::PlayState::Paused)
        playbackEngine->play();
}

void InternalSynthProgressSource::seek (float position)
{
    if (durationSeconds <= 0.0)
        return;

    // target is a place in the file and goes to the engine as it is; base is the matching reading
    // of this source's clock and may differ under Link.
    auto target = playbackEngine != nullptr ? axisPosition (*playbackEngine, position, durationSeconds) : durationSeconds * position;
    auto base = target;
    if (linkInUse())
    {
        auto t = playbackEngine->getTempo();
        auto o = playbackEngine->getOriginalTempo();
        // For a target of 60 s in a file of 120 BPM played at 100 BPM, base is 60 * 120 / 100 = 72
        // s. A tempo of 0 on either side leaves base equal to target and avoids the division.
        if (t > 0.0 && o > 0.0)
            base = target * o / t; // wall time the file needs to reach the target at the Link tempo
    }

    // Putting the start base seconds into the past makes the clock read base straight after a seek
    // during play; earlier pauses are thereby already accounted for and must be dropped.
    startTimeSeconds = ProgressClock::monotonicSeconds() - base;
    totalPausedSeconds = 0.0;

    if (playbackEngine != nullptr)
    {
        // getDebugInfo stretches the file length by this tempo against the current one.
        if (linkInUse())
            referenceTempo = playbackEngine->getTempo();
        playbackEngine->setPositionSeconds (target);
    }
}

// Leaves the clock as it is: the elapsed time is only logged, and play goes on from the same
// place.
void InternalSynthProgressSource::handleOctaveChange (int octave)
{
    currentOctave = octave;
    if (playbackEngine != nullptr && playbackEngine->getPlayState() == PluginPlaybackHost::PlayState::Playing)
    {
        auto p = calculateProgress();
        auto elapsed = ProgressClock::monotonicSeconds() - startTimeSeconds - totalPausedSeconds;
        LogManager::debug ("[OCTAVE_CHANGE] octave=" + juce::String (octave) + " progress=" + juce::String (p * 100.0f, 1) + "%" + " elapsed=" + juce::String (elapsed, 2) + "s" + " restoring=" + juce::String (elapsed, 2) + "s");
        // Cleared after calculateProgress, because that call can itself begin a pulse. It has also
        // stored the current tempo, so the same change does not start another one.
        pulsating = false;
    }
}

// Begins a new pass at 0 s. It also sets the source active and not paused, whatever its state was
// before.
void InternalSynthProgressSource::handleLoopBoundary()
{
    pulsating = false;
    startTimeSeconds = ProgressClock::monotonicSeconds();
    totalPausedSeconds = 0.0;
    auto tempo = playbackEngine != nullptr ? playbackEngine->getTempo() : 120.0;
    // Storing the current tempo keeps a change that falls on the boundary from starting a pulse in
    // the new pass.
    referenceTempo = lastTempo = tempo;
    active = true;
    isPaused = false;
}

juce::String InternalSynthProgressSource::getDebugInfo() const
{
    auto elapsed = getElapsedTime();
    auto d = durationSeconds;
    juce::String tempoText;
    if (linkInUse() && referenceTempo > 0.0)
    {
        auto t = playbackEngine->getTempo();
        if (t > 0.0)
        {
            // A 200 s file with a reference of 120 BPM lasts 120 / 100 * 200 = 240 s at 100 BPM.
            // The progress printed below is the clock against this length, not the place on the
            // time axis.
            d = referenceTempo / t * durationSeconds;
            tempoText = " Tempo: " + juce::String (t, 1) + "/" + juce::String (referenceTempo, 1) + " BPM";
        }
    }
    return "Internal Synth - Elapsed: " + juce::String (elapsed, 2) + "s/" + juce::String (d, 2) + "s" + " Progress: " + juce::String (d <= 0.0 ? 0.0f : (float) (elapsed / d), 3) + tempoText + " Octave: " + juce::String (currentOctave) + " Active: " + (active ? "Yes" : "No") + (pulsating ? " [PULSATING]" : "");
}

//==============================================================================
bool LinkProgressSource::linkEnabled() const
{
    // Callers rely on the null test here: once this is true they use linkManager without checking
    // it again.
    return linkManager != nullptr && linkManager->isEnabled();
}

bool LinkProgressSource::isActive() const
{
    // Does not look at the engine's play state, so a paused source still counts as active.
    return active && linkEnabled();
}

float LinkProgressSource::getPulsatePosition() const
{
    if (playbackEngine == nullptr || durationSeconds <= 0.0)
        return 0.0f;
    return (float) axisFraction (*playbackEngine, playbackEngine->getPositionSeconds(), durationSeconds);
}

float LinkProgressSource::calculateProgress()
{
    if (! active || ! linkEnabled() || playbackEngine == nullptr || durationSeconds <= 0.0)
        return 0.0f;

    auto p = (float) axisFraction (*playbackEngine, playbackEngine->getPositionSeconds(), durationSeconds);
    auto t = linkManager->getTempo();
    // Small changes are left out to keep the log quiet, which also affects getCurrentTempo: after
    // 120.0 a tempo of 120.4 is still reported as 120.0. The progress itself does not depend on
    // this.
    if (std::abs (t - currentTempo) > 0.5)
    {
        LogManager::debug ("LinkProgressSource: Tempo changed from " + juce::String (currentTempo, 1) + " to " + juce::String (t, 1) + " BPM, progress: " + juce::String (p, 3));
        currentTempo = t;
    }
    return p;
}

void LinkProgressSource::start (const juce::String& path, double duration)
{
    LogManager::debug ("LinkProgressSource: Starting for file: " + path);
    filePath = path;
    durationSeconds = duration;
    active = true;
    // Without an engine the earlier value stays. seek uses it for its log lines only.
    if (playbackEngine != nullptr)
        originalTempo = playbackEngine->getOriginalTempo();
    if (linkEnabled())
    {
        currentTempo = linkManager->getTempo();
        LogManager::debug ("LinkProgressSource: Initial Link tempo: " + juce::String (currentTempo));
    }
}

void LinkProgressSource::stop()
{
    LogManager::debug ("LinkProgressSource: Stopping");
    active = false;
    if (playbackEngine != nullptr)
        playbackEngine->stop();
}

void LinkProgressSource::pause()
{
    LogManager::debug ("LinkProgressSource: Pausing");
    if (playbackEngine != nullptr)
        playbackEngine->pause();
}

void LinkProgressSource::resume()
{
    LogManager::debug ("LinkProgressSource: Resuming");
    if (playbackEngine != nullptr && playbackEngine->getPlayState() == PluginPlaybackHost::PlayState::Paused)
        playbackEngine->play();
}

// Nothing needs resetting, because progress is read from the engine's position each time.
void LinkProgressSource::handleLoopBoundary()
{
    LogManager::debug ("LinkProgressSource: Loop boundary reached");
}

void LinkProgressSource::seek (float position)
{
    LogManager::debug ("[LINK_PROGRESS] Seeking to position: " + juce::String (position, 3));
    if (durationSeconds <= 0.0)
    {
        LogManager::debug ("[LINK_PROGRESS] Seek aborted - no duration");
        return;
    }

    auto target = playbackEngine != nullptr ? axisPosition (*playbackEngine, position, durationSeconds) : durationSeconds * position;
    LogManager::debug ("[LINK_PROGRESS] Target time: " + juce::String (target, 3) + "s of " + juce::String (durationSeconds, 3) + "s total");

    if (linkEnabled())
    {
        auto t = linkManager->getTempo();
        // The fallback keeps the ratio from dividing by zero when the file's tempo is unknown.
        auto o = originalTempo > 0.0 ? originalTempo : 120.0;
        auto ratio = t / o;
        LogManager::debug ("[LINK_PROGRESS] Link tempo: " + juce::String (t, 1) + " BPM, Original: " + juce::String (o, 1) + " BPM, Ratio: " + juce::String (ratio, 3));
        // This adjusted time is logged and not used: at 100 BPM against 120 BPM a target of 60 s
        // is shown as 72 s, while the engine below receives 60 s.
        LogManager::debug ("[LINK_PROGRESS] Adjusted target time for tempo: " + juce::String (target / ratio, 3) + "s");
    }

    if (playbackEngine != nullptr)
    {
        playbackEngine->setPositionSeconds (target);
        LogManager::debug ("[LINK_PROGRESS] Notified playback engine of new position");
    }
}

juce::String LinkProgressSource::getDebugInfo() const
{
    juce::String text = "Link Mode - Tempo: " + juce::String (currentTempo, 1) + " BPM";
    // A plain share of the seconds, without the engine's tempo map, so it can differ from
    // calculateProgress.
    if (playbackEngine != nullptr && durationSeconds > 0.0)
        text += " Progress: " + juce::String ((float) (playbackEngine->getPositionSeconds() / durationSeconds), 3);
    return text + " Active: " + (active ? "Yes" : "No");
}
