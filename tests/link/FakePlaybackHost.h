/*
 * Stands in for the playback engine by answering each query from a public field and recording the
 * calls made on it. A test assigns fields such as loaded or muted, runs the code under test, then
 * reads the counters and vectors. Transport calls touch only a counter and state, so position
 * stays where the test put it.
 */
#pragma once

#include "link/PluginPlaybackHost.h"

#include <vector>

/** The engine, output and thumbnails as the link server and progress sources see them. */
class FakePlaybackHost : public PluginPlaybackHost
{
public:
    OutputMode getOutputMode() const override { return mode; }
    void setTempo (double bpm) override { tempo = bpm; }
    double getTempo() const override { return tempo; }
    void play() override
    {
        /* Counted even when already playing, so a repeated start shows up in a test. */
        ++plays;
        state = PlayState::Playing;
    }
    void stop() override
    {
        ++stops;
        state = PlayState::Stopped;
    }
    void pause() override
    {
        ++pauses;
        state = PlayState::Paused;
    }
    PlayState getPlayState() const override { return state; }
    bool hasLoadedSequence() const override { return loaded; }
    double getPositionSeconds() const override { return position; }
    double getDurationSeconds() const override { return duration; }
    /* A seek is only logged: getPositionSeconds keeps returning position until the test assigns
       it. */
    void setPositionSeconds (double seconds) override { positionsSet.push_back (seconds); }
    double getOriginalTempo() const override { return originalTempo; }
    bool isUsingLinkTempo() const override { return usingLink; }
    bool shouldWaitForDawSync() const override { return waitForDaw; }
    void notifyPositionForPlugin (double progress) override { positions.push_back (progress); }
    uint16_t getMutedChannelMask() const override { return muted; }
    uint16_t getSoloedChannelMask() const override { return soloed; }
    double getSpeedMultiplier() const override { return speed; }

    OutputMode mode = OutputMode::Plugin;
    double tempo = 120.0;
    double originalTempo = 120.0;
    int plays = 0, stops = 0, pauses = 0;
    PlayState state = PlayState::Stopped;
    bool loaded = true;
    double position = 0.0, duration = 0.0;
    bool usingLink = false, waitForDaw = false;
    std::vector<double> positions, positionsSet;
    uint16_t muted = 0, soloed = 0;
    double speed = 1.0;
};
