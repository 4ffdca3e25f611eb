#pragma once

#include "playback/AudioSettingsController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioOutputManager;
class ConfigurationManager;
class SafeLinkManager;

/** The content of the "Audio Settings" dialog: output device, rate and buffer size,
    status, the two audible tests, the master volumes, Ableton Link, the plug-in start
    quantisation and the playback flags. Every change applies at once and is stored;
    the work is AudioSettingsController's, this only draws and forwards.
*/
class AudioSettingsComponent : public juce::Component, public juce::ChangeListener, private juce::Timer
{
public:
    AudioSettingsComponent (AudioOutputManager* output, ConfigurationManager* config, SafeLinkManager* link);
    ~AudioSettingsComponent() override;

    std::function<void()> onSettingsChanged, onLinkEnabledChanged, onQuantizationChanged;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void updateDeviceList();
    void updateSampleRateList();
    void updateBufferSizeList();
    void updateStatus();
    void handleApply();
    void handleTestTone();
    void handleTestSynth();

    AudioSettingsController& getController() noexcept { return controller; }

    /** A section heading's font before fitting: the longest heading is wider than a
        narrow panel, so headings are fitted word by word (smaller, then on two lines). */
    static juce::Font sectionTitleFont();

private:
    class ContentHolder;

    void timerCallback() override;
    void setupComponents();
    void closeTests();

    AudioOutputManager* audioOutputManager;
    ConfigurationManager* configManager;
    SafeLinkManager* linkManager;
    AudioSettingsController controller;

    juce::Viewport viewport{"AudioSettingsContent"};
    std::unique_ptr<ContentHolder> contentHolder;

    std::unique_ptr<juce::Label> deviceLabel;
    std::unique_ptr<juce::ComboBox> deviceSelector;
    std::unique_ptr<juce::Label> sampleRateLabel;
    std::unique_ptr<juce::ComboBox> sampleRateSelector;
    std::unique_ptr<juce::Label> bufferSizeLabel;
    std::unique_ptr<juce::ComboBox> bufferSizeSelector;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::Label> statusValueLabel;
    std::unique_ptr<juce::TextButton> testToneButton;
    std::unique_ptr<juce::TextButton> testSynthButton;
    std::unique_ptr<juce::Slider> synthVolumeSlider;
    std::unique_ptr<juce::Label> synthVolumeLabel;
    std::unique_ptr<juce::Slider> drumKitVolumeSlider;
    std::unique_ptr<juce::Label> drumKitVolumeLabel;
    std::unique_ptr<juce::TextButton> resetButton;
    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::ToggleButton> linkEnableToggle;
    std::unique_ptr<juce::ToggleButton> linkStartStopToggle;
    std::unique_ptr<juce::Label> linkStatusLabel;
    std::unique_ptr<juce::Label> linkPeersLabel;
    std::unique_ptr<juce::ToggleButton> beatToggle;
    std::unique_ptr<juce::ToggleButton> barToggle;
    std::unique_ptr<juce::ToggleButton> dawControlsToggle;
    std::unique_ptr<juce::ToggleButton> loopPlaybackToggle;
    std::unique_ptr<juce::ToggleButton> stopOnFocusLossToggle;

    juce::Rectangle<int> deviceSectionArea, testSectionArea, linkSectionArea, pluginSectionArea, playbackSectionArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsComponent)
};
