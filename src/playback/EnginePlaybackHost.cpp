/*
 * Presents the playback engine, audio output and configuration through the PluginPlaybackHost
 * interface. Most calls pass straight to the engine, and the class keeps no playback state of its
 * own, so an answer reflects the engine at the moment of the call. The output and the
 * configuration may be null, while the engine must be there. What is decided here is the output
 * mode when there is no output, the translation of the play state and whether to wait for the DAW.
 */
#include "EnginePlaybackHost.h"

#include "AudioOutputManager.h"
#include "PlaybackEngine.h"
#include "config/ConfigurationManager.h"

EnginePlaybackHost::EnginePlaybackHost (PlaybackEngine& e, AudioOutputManager* o, ConfigurationManager* c)
    : engine (e), output (o), config (c)
{
}

// The modes are cast by number, so both enums must give a mode the same value.
PluginPlaybackHost::OutputMode EnginePlaybackHost::getOutputMode() const
{
    // No output at all counts as the plug-in route, as it does for the engine.
    return output != nullptr ? (OutputMode) (int) output->getOutputMode() : OutputMode::Plugin;
}

void EnginePlaybackHost::setTempo (double bpm)
{
    engine.setTempo (bpm);
}
double EnginePlaybackHost::getTempo() const
{
    return engine.getTempo();
}
void EnginePlaybackHost::play()
{
    engine.play();
}
void EnginePlaybackHost::stop()
{
    engine.stop();
}
void EnginePlaybackHost::pause()
{
    engine.pause();
}

PluginPlaybackHost::PlayState EnginePlaybackHost::getPlayState() const
{
    // Translated by name, so the two enums may number their states differently; an unknown state
    // counts as stopped.
    switch (engine.getPlayState())
    {
    case PlaybackEngine::Playing:
        return PlayState::Playing;
    case PlaybackEngine::Paused:
        return PlayState::Paused;
    case PlaybackEngine::Stopped:
    default:
        return PlayState::Stopped;
    }
}

bool EnginePlaybackHost::isInModalPlayback() const
{
    return engine.isInModalPlayback();
}
bool EnginePlaybackHost::hasLoadedSequence() const
{
    // Counts events, so a sequence without events is reported as not loaded.
    return engine.sequence.getNumEvents() > 0;
}
double EnginePlaybackHost::getPositionSeconds() const
{
    return engine.getPosition();
}
double EnginePlaybackHost::getDurationSeconds() const
{
    return engine.duration.load();
}
void EnginePlaybackHost::setPositionSeconds (double seconds)
{
    engine.setPosition (seconds);
}
double EnginePlaybackHost::fractionAtPosition (double seconds) const
{
    return engine.fractionAtPosition (seconds);
}
double EnginePlaybackHost::positionAtFraction (double fraction) const
{
    return engine.positionAtFraction (fraction);
}
double EnginePlaybackHost::getOriginalTempo() const
{
    return engine.fileTempo.load();
}
bool EnginePlaybackHost::isUsingLinkTempo() const
{
    return engine.isUsingLinkTempo();
}

bool EnginePlaybackHost::shouldWaitForDawSync() const
{
    // With no output the mode is Plugin, so the setting alone decides; with no configuration there
    // is no waiting.
    return getOutputMode() == OutputMode::Plugin && config != nullptr && config->getConfiguration().dawSyncEnabled;
}

void EnginePlaybackHost::notifyPositionForPlugin (double progress)
{
    engine.notifyPositionForPlugin (progress);
}

void EnginePlaybackHost::clearPluginPlayback()
{
    // Does nothing until a callback has been set.
    if (onClearPluginPlayback)
        onClearPluginPlayback();
}

uint16_t EnginePlaybackHost::getMutedChannelMask() const
{
    return engine.channelMuteMask.load();
}
uint16_t EnginePlaybackHost::getSoloedChannelMask() const
{
    return engine.channelSoloMask.load();
}
double EnginePlaybackHost::getSpeedMultiplier() const
{
    return engine.getSpeedMultiplier();
}
void EnginePlaybackHost::applyPitchProcessing (juce::MidiFile& file) const
{
    engine.applyPitchProcessing (file);
}
