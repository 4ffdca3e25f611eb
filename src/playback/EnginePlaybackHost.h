#pragma once

#include "link/PluginPlaybackHost.h"

#include <functional>

class AudioOutputManager;
class ConfigurationManager;
class PlaybackEngine;

/** The playback engine and audio output as the plug-in link server and the progress
    sources see them. The main controller creates one and hands it to
    AppIPCServer::setPlaybackServices; the engine and output must outlive it.
*/
class EnginePlaybackHost : public PluginPlaybackHost
{
public:
    EnginePlaybackHost (PlaybackEngine& engine, AudioOutputManager* output, ConfigurationManager* config);

    OutputMode getOutputMode() const override;

    void setTempo (double bpm) override;
    double getTempo() const override;
    void play() override;
    void stop() override;
    void pause() override;
    PlayState getPlayState() const override;
    bool isInModalPlayback() const override;
    bool hasLoadedSequence() const override;

    double getPositionSeconds() const override;
    double getDurationSeconds() const override;
    void setPositionSeconds (double seconds) override;
    double getOriginalTempo() const override;
    double fractionAtPosition (double seconds) const override;
    double positionAtFraction (double fraction) const override;
    bool isUsingLinkTempo() const override;
    bool shouldWaitForDawSync() const override;

    void notifyPositionForPlugin (double progress) override;
    void clearPluginPlayback() override;

    uint16_t getMutedChannelMask() const override;
    uint16_t getSoloedChannelMask() const override;
    double getSpeedMultiplier() const override;
    void applyPitchProcessing (juce::MidiFile& file) const override;

    /** The thumbnails' part of clearPluginPlayback; set by the main controller. */
    std::function<void()> onClearPluginPlayback;

private:
    PlaybackEngine& engine;
    AudioOutputManager* output;
    ConfigurationManager* config;
};
