/*
 * Declares a timer-driven view that remembers what it last displayed and redraws labels from the
 * processor's current state. It holds the processor by reference, so the processor must outlive
 * the window.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/* A forward declaration is enough for the reference member; the source file includes the full
   class. */
class TessaroConnectorPluginAudioProcessor;

/** The plug-in's status window: connection, file, playback and a MIDI activity lamp.
    It only reads the processor's state.
*/
class TessaroVST3Editor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit TessaroVST3Editor (TessaroConnectorPluginAudioProcessor& processor);
    ~TessaroVST3Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void updateConnectionStatus();
    void updateCurrentFile();

    const juce::Label& getStatusLabel() const noexcept { return statusLabel; }
    const juce::Label& getPlaybackLabel() const noexcept { return playbackLabel; }
    const juce::Label& getFileLabel() const noexcept { return fileLabel; }
    const juce::Label& getActivityIndicator() const noexcept { return activityIndicator; }

private:
    TessaroConnectorPluginAudioProcessor& processor;
    juce::Label titleLabel, statusLabel, playbackLabel, fileLabel, activityIndicator;
    /* This and the two shown values below are what updates compare against; change them together
       with their label. */
    bool shownConnectionState = false;
    juce::String shownFileName;
    bool shownActivity = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaroVST3Editor)
};
