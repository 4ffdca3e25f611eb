#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    What the plug-in link server and the progress sources need of the playback
    engine, the audio output and the thumbnails. The application implements it
    over its own objects; tests give a fake. Every call is made on the message
    thread.
*/
class PluginPlaybackHost
{
public:
    /** Same numbering as the audio output manager's mode. */
    enum class OutputMode
    {
        Plugin = 0,
        InternalSynth = 1,
        Drumkit = 2,
        SystemSynth = 3
    };

    enum class PlayState
    {
        Stopped,
        Playing,
        Paused
    };

    virtual ~PluginPlaybackHost() = default;

    //==============================================================================
    // Output

    virtual OutputMode getOutputMode() const = 0;

    //==============================================================================
    // Transport

    virtual void setTempo (double bpm) = 0;
    virtual double getTempo() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() {}
    virtual PlayState getPlayState() const = 0;
    virtual bool isInModalPlayback() const { return false; }

    /** A sequence with at least one event is loaded. */
    virtual bool hasLoadedSequence() const = 0;

    virtual double getPositionSeconds() const { return 0.0; }
    virtual double getDurationSeconds() const { return 0.0; }
    virtual void setPositionSeconds (double) {}
    virtual double getOriginalTempo() const { return 120.0; }

    /** A position in seconds as the fraction of the file's time axis the thumbnails draw
        it at, and back; a host whose file keeps one tempo maps them in proportion. */
    virtual double fractionAtPosition (double seconds) const
    {
        const double length = getDurationSeconds();
        return length > 0.0 ? juce::jlimit (0.0, 1.0, seconds / length) : 0.0;
    }
    virtual double positionAtFraction (double fraction) const { return juce::jlimit (0.0, 1.0, fraction) * getDurationSeconds(); }

    /** The engine has a Link session that exists and is enabled. */
    virtual bool isUsingLinkTempo() const { return false; }

    /** Plug-in output with "dawSyncEnabled" on: the plug-in waits for the host transport. */
    virtual bool shouldWaitForDawSync() const { return false; }

    //==============================================================================
    // Plug-in playback

    virtual void notifyPositionForPlugin (double progress) = 0;

    /** The thumbnails stop drawing the plug-in's position. */
    virtual void clearPluginPlayback() {}

    //==============================================================================
    // What the shared copy for the plug-ins takes from the engine

    /** Bit n = MIDI channel n + 1. */
    virtual uint16_t getMutedChannelMask() const { return 0; }
    virtual uint16_t getSoloedChannelMask() const { return 0; }
    virtual double getSpeedMultiplier() const { return 1.0; }

    /** Chord fit and key shift, when the engine has them on; the file is left alone otherwise. */
    virtual void applyPitchProcessing (juce::MidiFile&) const {}
};
