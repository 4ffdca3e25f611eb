#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The output whose progress is shown. */
enum class PlaybackMode
{
    None = 0,
    Plugin = 1,
    InternalSynth = 2,
    Drumkit = 3,
    Link = 5
};

/** The two clocks of the progress display; tests replace them. */
namespace ProgressClock
{
/** Wall-clock milliseconds since the Unix epoch. */
juce::int64 wallMs();
/** Seconds of the monotonic high-resolution counter. */
double monotonicSeconds();
void setForTesting (std::function<juce::int64()> wall, std::function<double()> monotonic);
} // namespace ProgressClock

/** One way of measuring playback progress, owned by the ProgressCoordinator. */
class IProgressSource
{
public:
    virtual ~IProgressSource() = default;

    virtual float calculateProgress() = 0;
    virtual bool requiresPulsating() const { return false; }
    virtual float getPulsatePosition() const { return 0.0f; }
    virtual float getPulsateAlpha() const { return 0.0f; }
    virtual double getCurrentTempo() const { return 120.0; }
    virtual void start (const juce::String& filePath, double durationSeconds) = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek (float normalisedPosition) = 0;
    virtual void handleOctaveChange (int) {}
    virtual void handleLoopBoundary() {}
    virtual void setLoopRegion (float, float, bool) {}
    virtual void updatePosition (float) {}
    virtual void notifyHotSwap (double) {}
    virtual bool isActive() const = 0;
    virtual PlaybackMode getMode() const = 0;
    virtual juce::String getDebugInfo() const { return {}; }

protected:
    juce::String filePath;
    double durationSeconds = 0.0;
    bool active = false;
};
