/*
 * Declares two progress sources behind one interface, one for local playback and one for playback
 * under Link. Both hold plain pointers which they test for null and never delete, so the engine
 * and the link manager must outlive them.
 */
#pragma once

#include "link/IProgressSource.h"
#include "link/PluginPlaybackHost.h"

class SafeLinkManager;

/** Local playback (internal synthesizer, drum kit, system synthesizer): the
    engine's position, with a pulse while a Link tempo change is being followed. */
class InternalSynthProgressSource : public IProgressSource
{
public:
    explicit InternalSynthProgressSource (PluginPlaybackHost* engine)
        : playbackEngine (engine) {}

    float calculateProgress() override;
    /* Stays true from a tempo jump until start, a loop boundary or an octave change during play. */
    bool requiresPulsating() const override { return pulsating; }
    float getPulsatePosition() const override;
    float getPulsateAlpha() const override;
    double getCurrentTempo() const override;
    void start (const juce::String& path, double duration) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void seek (float normalisedPosition) override;
    void handleOctaveChange (int octave) override;
    void handleLoopBoundary() override;
    bool isActive() const override;
    PlaybackMode getMode() const override { return PlaybackMode::InternalSynth; }
    juce::String getDebugInfo() const override;

    /* Clock seconds since the start without the pauses, or 0 while not active. */
    double getElapsedTime() const;

private:
    /* True implies that playbackEngine is not null, so code behind this test uses it directly. */
    bool linkInUse() const { return playbackEngine != nullptr && playbackEngine->isUsingLinkTempo(); }

    PluginPlaybackHost* playbackEngine;
    /* This and the two pause fields are on the monotonic clock, while pulseStartMs is on the wall
       clock; the two must not be mixed. */
    double startTimeSeconds = 0.0;
    double pauseStartSeconds = 0.0;
    /* Holds finished pauses only; one still running is taken off in getElapsedTime. */
    double totalPausedSeconds = 0.0;
    bool isPaused = false;
    int currentOctave = 0;
    bool pulsating = false;
    double pulsePhase = 0.0;
    juce::int64 pulseStartMs = 0;
    /* 0 means no tempo has been seen yet. */
    double lastTempo = 0.0;
    /* Set by a seek under Link and at a loop boundary, and read for the debug text. */
    double referenceTempo = 0.0;

    static int lastLoggedOctave;
    static double lastOctaveLogTime;
};

/** Playback started by a Link start: the engine's position against the file length. */
class LinkProgressSource : public IProgressSource
{
public:
    LinkProgressSource (SafeLinkManager* link, PluginPlaybackHost* engine)
        : linkManager (link), playbackEngine (engine) {}

    float calculateProgress() override;
    float getPulsatePosition() const override;
    /* The tempo last stored by start or calculateProgress, not a fresh reading. */
    double getCurrentTempo() const override { return currentTempo; }
    void start (const juce::String& path, double duration) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void seek (float normalisedPosition) override;
    void handleLoopBoundary() override;
    bool isActive() const override;
    PlaybackMode getMode() const override { return PlaybackMode::Link; }
    juce::String getDebugInfo() const override;

private:
    bool linkEnabled() const;

    SafeLinkManager* linkManager;
    PluginPlaybackHost* playbackEngine;
    double currentTempo = 120.0;
    double originalTempo = 120.0;
};
