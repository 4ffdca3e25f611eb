#pragma once

#include "link/IProgressSource.h"

#include "link/PluginPlaybackHost.h"

class AppIPCServer;

/** The length in seconds that plug-in progress refers to: the engine's playback
    length, unless the file's note content is more than half a second shorter (a long
    silent tail), then the content length. parsedFile may be null: the file is read. */
double resolvePluginProgressDurationSeconds (const juce::String& filePath, const juce::MidiFile* parsedFile,
                                             const PluginPlaybackHost* engine, const char* label);

/**
    Turns the plug-ins' irregular position reports into a steady progress:
    filters stale reports after a seek, detects loop wraps, interpolates with
    the wall clock and never runs backwards except on a reset.
*/
class PluginProgressSource : public IProgressSource
{
public:
    /** Seeks go through the server; without one the progress stays 0. */
    explicit PluginProgressSource (AppIPCServer* server, std::function<void (double)> seekSender = {});

    float calculateProgress() override;
    void start (const juce::String& path, double duration) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void seek (float normalisedPosition) override;
    void setLoopRegion (float start, float end, bool enabled) override;
    void updatePosition (float normalisedPosition) override;
    void notifyHotSwap (double newDurationSeconds) override;
    bool isActive() const override { return active && ! isPaused; }
    PlaybackMode getMode() const override { return PlaybackMode::Plugin; }
    juce::String getDebugInfo() const override;

private:
    AppIPCServer* ipcServer;
    std::function<void (double)> sendSeek;
    float previousRawPosition = 0.0f;
    bool isPaused = false;
    juce::int64 lastUpdateMs = 0;
    float lastPosition = 0.0f;
    float smoothedPosition = 0.0f;
    bool snapToNext = false;
    bool hasPosition = false;
    float maxProgress = 0.0f;
    juce::int64 seekDiagTimeMs = 0;
    float seekDiagTarget = 0.0f;
    int seekDiagRemaining = 0;
    bool seekPending = false;
    float seekTarget = 0.0f;
    juce::int64 seekTimeMs = 0;
    float loopStart = 0.0f;
    float loopEnd = 1.0f;
    bool loopEnabled = false;

    static juce::int64 lastBackwardsLogMs;
};
