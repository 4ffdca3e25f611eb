/*
 * Shows the audio settings as a scrolling panel and keeps it in step with the engine.
 * setupComponents builds the controls and connects them; a choice in a selector goes through
 * handleApply to the controller, while toggles and sliders call their setters directly. State
 * comes back through change messages from the configuration and device managers and through a
 * one-second timer. The Link controls exist when a link manager was passed in, so the layout,
 * painting and timer code test for it. resized computes the section rectangles that ContentHolder
 * later paints.
 */
#include "AudioSettingsComponent.h"

#include "ui/FittedLabelText.h"
#include "ui/TessaroMessageDialog.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "link/SafeLinkManager.h"
#include "playback/AudioOutputManager.h"

namespace
{
const juce::Colour background (0xff2a2a2a);
const juce::Colour sectionFrame (0xff555555);
const juce::Colour heading (0xffd3d3d3);
// updateStatus picks one of these three from the wording of the status text; the green one also
// marks Link as enabled.
const juce::Colour good (0xff90ee90);
const juce::Colour bad (0xffff0000);
const juce::Colour warning (0xffffa500);
const juce::Colour grey (0xff808080);

template <typename Widget>
Widget& addTo (juce::Component& parent, std::unique_ptr<Widget>& holder, std::unique_ptr<Widget> widget)
{
    // The holder owns the widget, since a parent component does not take ownership of a child
    // added by reference. The returned reference lets the caller attach a handler in the same
    // statement and is valid while the holder keeps the widget.
    holder = std::move (widget);
    parent.addAndMakeVisible (*holder);
    return *holder;
}

std::unique_ptr<juce::Label> makeLabel (const juce::String& name, const juce::String& text)
{
    return std::make_unique<juce::Label> (name, text);
}

// Clearing a selector that had a selection runs its handler once, later: the settings
// are applied again with the refilled list.
void fillSelector (juce::ComboBox& selector, const std::vector<AudioSettingsController::Choice>& choices, int selected)
{
    selector.clear (juce::sendNotificationAsync);

    for (const auto& choice : choices)
        selector.addItem (choice.text, choice.id);

    // The selection is restored silently, so refilling a list does not itself count as a new
    // choice by the user.
    selector.setSelectedId (selected, juce::dontSendNotification);
}

std::unique_ptr<juce::Slider> makeVolumeSlider()
{
    auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider->setRange (0.0, 1.0, 0.01);
    return slider;
}
} // namespace

/** The scrolling content: every control but Reset and Close, and the section frames. */
class AudioSettingsComponent::ContentHolder : public juce::Component
{
public:
    // The panel owns this holder, so the reference outlives it. Painting reads the panel's section
    // rectangles and its link manager through it.
    explicit ContentHolder (AudioSettingsComponent& p)
        : panel (p) {}

    void paint (juce::Graphics& g) override
    {
        g.fillAll (background);
        g.setColour (sectionFrame);

        const bool withLink = panel.linkManager != nullptr;
        // A null title draws a frame without a heading. Without a link manager, the Link entry
        // gets an empty rectangle, which the loop skips.
        const std::pair<juce::Rectangle<int>, const char*> sections[] = {
            {panel.deviceSectionArea, nullptr},
            {panel.testSectionArea, "Test Audio"},
            {withLink ? panel.linkSectionArea : juce::Rectangle<int>(), "Ableton Link Synchronization (Internal Synth)"},
            {panel.pluginSectionArea, "Tessaro Plugin loves your DAW: Playback Start Control & Quantization"},
            {panel.playbackSectionArea, "Playback Behavior"},
        };

        for (const auto& [area, title] : sections)
        {
            // Also true before the first layout and when the panel is so narrow that resized sets
            // the section width to 0.
            if (area.isEmpty())
                continue;

            // The colour is set again for each frame because drawing the previous title changed it
            // to the heading colour.
            g.setColour (sectionFrame);
            g.drawRect (area, 1);

            if (title != nullptr)
            {
                const juce::Rectangle<int> titleArea (area.getX() + 10, area.getY() + 5, area.getWidth() - 20, 25);
                g.setColour (heading);
                drawWordFittedText (g, title, titleArea, sectionTitleFont(), 2, juce::Justification::centredLeft);
            }
        }
    }

private:
    AudioSettingsComponent& panel;
};

juce::Font AudioSettingsComponent::sectionTitleFont()
{
    return juce::Font (14.0f, juce::Font::bold);
}

AudioSettingsComponent::AudioSettingsComponent (AudioOutputManager* output, ConfigurationManager* config,
                                                SafeLinkManager* link)
    : audioOutputManager (output), configManager (config), linkManager (link), controller (output, config)
{
    LogManager::debug ("AudioSettingsComponent: Constructor started");
    contentHolder = std::make_unique<ContentHolder> (*this);
    // The false tells the viewport not to delete the content, which contentHolder owns. The holder
    // must exist before setupComponents runs, because the controls are added to it.
    viewport.setViewedComponent (contentHolder.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // The controls are created before the listeners and the timer are registered, because those
    // callbacks use the labels and toggles without checking that they exist.
    setupComponents();

    if (configManager != nullptr)
        configManager->addChangeListener (this);

    controller.getDeviceManager().addChangeListener (this);
    startTimer (1000);
    LogManager::debug ("AudioSettingsComponent: Constructor completed");
}

AudioSettingsComponent::~AudioSettingsComponent()
{
    // Callbacks are cut off before the members go away. closeTests still needs the controller and
    // the test buttons, which live until this body has finished.
    stopTimer();
    closeTests();

    if (configManager != nullptr)
        configManager->removeChangeListener (this);

    // A broadcaster keeps plain pointers to its listeners, so a panel that stayed registered would
    // be called after its destruction.
    controller.getDeviceManager().removeChangeListener (this);
}

void AudioSettingsComponent::closeTests()
{
    // The two handlers are switches: called while nothing plays, they would start the test instead
    // of ending it. The checks make this call harmless when repeated, as happens when Close is
    // followed by destruction.
    if (controller.isTestTonePlaying())
        handleTestTone();

    if (controller.isTestSynthPlaying())
        handleTestSynth();
}

//==============================================================================
void AudioSettingsComponent::setupComponents()
{
    auto& content = *contentHolder;

    addTo (content, deviceLabel, makeLabel ("DeviceLabel", "Output Device:"));
    // The rate and buffer lists are refilled first, because handleApply reads the selected ids
    // from them.
    addTo (content, deviceSelector, std::make_unique<juce::ComboBox> ("OutputDevice")).onChange = [this] {
        updateSampleRateList();
        updateBufferSizeList();
        LogManager::info ("AudioSettingsComponent: Device selection changed, auto-applying");
        handleApply();
    };
    addTo (content, sampleRateLabel, makeLabel ("SampleRateLabel", "Sample Rate:"));
    addTo (content, sampleRateSelector, std::make_unique<juce::ComboBox> ("SampleRate")).onChange = [this] {
        LogManager::info ("AudioSettingsComponent: Sample rate selection changed, auto-applying");
        handleApply();
    };
    addTo (content, bufferSizeLabel, makeLabel ("BufferSizeLabel", "Buffer Size:"));
    addTo (content, bufferSizeSelector, std::make_unique<juce::ComboBox> ("BufferSize")).onChange = [this] {
        LogManager::info ("AudioSettingsComponent: Buffer size selection changed, auto-applying");
        handleApply();
    };
    addTo (content, statusLabel, makeLabel ("StatusLabel", "Status:"));
    auto& status = addTo (content, statusValueLabel, makeLabel ("StatusValue", "Initializing..."));
    status.setColour (juce::Label::textColourId, good);
    status.setFont (juce::Font (12.0f));

    addTo (content, testToneButton, std::make_unique<juce::TextButton> ("Test Tone (440Hz)")).onClick = [this] { handleTestTone(); };
    addTo (content, testSynthButton, std::make_unique<juce::TextButton> ("Test Internal Synth")).onClick = [this] { handleTestSynth(); };

    // The slider value goes to the controller on every change, and handleTestTone reads the same
    // slider for the level of the test tone.
    addTo (content, synthVolumeSlider, makeVolumeSlider()).onValueChange = [this] {
        controller.setSynthVolume ((float) synthVolumeSlider->getValue());
    };
    addTo (content, synthVolumeLabel, makeLabel ("VolumeLabel", "Master Volume Internal Synth:"));
    addTo (content, drumKitVolumeSlider, makeVolumeSlider()).onValueChange = [this] {
        controller.setDrumKitVolume ((float) drumKitVolumeSlider->getValue());
    };
    addTo (content, drumKitVolumeLabel, makeLabel ("DrumKitVolumeLabel", "Master Volume DrumKit:"))
        .setJustificationType (juce::Justification::centredLeft);

    // This button and Close are added to the panel itself rather than to the content, so they stay
    // in place while the rest scrolls.
    addTo (*this, resetButton, std::make_unique<juce::TextButton> ("Reset to Default")).onClick = [this] {
        // The reset comes first, so the lists and the status are then read back from the
        // controller in its new state.
        controller.resetToDefault();
        updateDeviceList();
        updateSampleRateList();
        updateBufferSizeList();
        updateStatus();
    };
    addTo (*this, closeButton, std::make_unique<juce::TextButton> ("Close")).onClick = [this] {
        // The tests are stopped here and not left to the destructor, since leaving the modal state
        // need not destroy the panel at once. Without an enclosing DialogWindow, stopping the
        // tests is all this button does.
        closeTests();
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };

    if (linkManager != nullptr)
    {
        const auto state = linkManager->getState();
        auto& enable = addTo (content, linkEnableToggle, std::make_unique<juce::ToggleButton> ("Enable Ableton Link"));
        // The initial state is set silently; with a notification, the click handler would run and
        // save the configuration while the panel is still being built.
        enable.setToggleState (state.isEnabled, juce::dontSendNotification);
        enable.onClick = [this] {
            const bool on = linkEnableToggle->getToggleState();
            linkManager->enable (on);
            LogManager::info (juce::String ("Ableton Link ") + (on ? "enabled" : "disabled"));
            updateStatus();
            if (configManager != nullptr)
            {
                // The value is stored and saved before the callback below runs, so a listener that
                // reads the configuration finds the new state.
                configManager->getConfiguration().abletonLinkEnabled = on;
                configManager->saveConfiguration (configManager->getConfiguration());
            }
            if (onLinkEnabledChanged)
                onLinkEnabledChanged();
        };

        auto& sync = addTo (content, linkStartStopToggle, std::make_unique<juce::ToggleButton> ("Ableton Link Start/Stop Synchronization"));
        // The starting state comes from the link manager, not from the configuration; a click then
        // writes to both.
        sync.setToggleState (linkManager->isStartStopSyncEnabled(), juce::dontSendNotification);
        sync.onClick = [this] {
            const bool on = linkStartStopToggle->getToggleState();
            linkManager->setStartStopSyncEnabled (on);
            LogManager::info (juce::String ("Ableton Link Start/Stop sync ") + (on ? "enabled" : "disabled"));
            if (configManager != nullptr)
            {
                configManager->getConfiguration().abletonLinkStartStopSync = on;
                configManager->saveConfiguration (configManager->getConfiguration());
            }
        };

        addTo (content, linkStatusLabel, makeLabel ("LinkStatus", "Status: Disabled")).setColour (juce::Label::textColourId, grey);
        addTo (content, linkPeersLabel, makeLabel ("LinkPeers", "Connected Partners: 0"));
    }

    auto& beat = addTo (content, beatToggle, std::make_unique<juce::ToggleButton> ("Beat"));
    auto& bar = addTo (content, barToggle, std::make_unique<juce::ToggleButton> ("Bar"));
    // A shared group id makes the two buttons exclude each other. Radio groups work among children
    // of one parent, and both are in the content component.
    beat.setRadioGroupId (1001);
    bar.setRadioGroupId (1001);

    // Builds the handler for both buttons. The captured reference is to the button itself, which
    // its holder owns, so it stays valid after this function has returned.
    auto quantisationClick = [this] (juce::ToggleButton& toggle, const char* value) {
        return [this, &toggle, value] {
            // Turning one button on turns the other off, and that can run the other's handler too.
            // The state check lets just the button that is now on store its value.
            if (configManager == nullptr || ! toggle.getToggleState())
                return;
            controller.setPlaybackQuantization (value);
            if (onQuantizationChanged)
                onQuantizationChanged();
        };
    };
    beat.onClick = quantisationClick (beat, "beat");
    bar.onClick = quantisationClick (bar, "bar");

    // Creates a toggle and ties it to a controller setter passed as a member function pointer, so
    // the three toggles below share one handler. The setter runs before onSettingsChanged, so a
    // listener is told once the value has been handed over.
    auto flagToggle = [this, &content] (std::unique_ptr<juce::ToggleButton>& holder, const char* text,
                                        void (AudioSettingsController::*setter) (bool)) {
        auto& toggle = addTo (content, holder, std::make_unique<juce::ToggleButton> (text));
        toggle.onClick = [this, &toggle, setter] {
            // Without a configuration manager the button still flips on screen, but the setter and
            // the callback are skipped.
            if (configManager == nullptr)
                return;
            (controller.*setter) (toggle.getToggleState());
            if (onSettingsChanged)
                onSettingsChanged();
        };
    };
    flagToggle (dawControlsToggle, "DAW controls Tessaro play/stop", &AudioSettingsController::setAutoFollowDAWTransport);
    flagToggle (loopPlaybackToggle, "Loop playback", &AudioSettingsController::setLoopPlayback);
    flagToggle (stopOnFocusLossToggle, "Stop playback when Tessaro loses focus", &AudioSettingsController::setStopPlaybackOnFocusLost);

    // Set with a later notification, so the handlers store the values once the panel is open.
    synthVolumeSlider->setValue (controller.getInitialSynthVolume(), juce::sendNotificationAsync);
    drumKitVolumeSlider->setValue (controller.getInitialDrumKitVolume(), juce::sendNotificationAsync);

    // Calls the change handler directly to load the toggles from the configuration. Without this,
    // neither Beat nor Bar would be selected until the first configuration change.
    if (configManager != nullptr)
        changeListenerCallback (configManager);

    // The selectors have no selection at this point, so the clearing inside these calls does not
    // trigger an apply.
    updateDeviceList();
    updateSampleRateList();
    updateBufferSizeList();
    updateStatus();
}

//==============================================================================
void AudioSettingsComponent::updateDeviceList()
{
    // The asynchronous notification arrives after this function has refilled the list, so the
    // selector's handler then sees the new entries rather than an empty list.
    deviceSelector->clear (juce::sendNotificationAsync);

    // Ids start at 1, because a ComboBox uses 0 for no selection: the first entry gets 0 + 1 = 1
    // and the second gets 2.
    for (const auto& entry : controller.refreshDeviceList())
        deviceSelector->addItem (entry.name, deviceSelector->getNumItems() + 1);

    // A negative index means no preferred device was found, and the selector is left without a
    // selection. Otherwise the index counts in the order the entries were added.
    const int index = controller.findPreferredDeviceIndex();
    if (index >= 0)
        deviceSelector->setSelectedItemIndex (index, juce::dontSendNotification);
}

void AudioSettingsComponent::updateSampleRateList()
{
    // The choices first: they set what is selected (arguments have no order of evaluation).
    int selected = 0;
    const auto choices = controller.getSampleRateChoices (selected);
    fillSelector (*sampleRateSelector, choices, selected);
}

void AudioSettingsComponent::updateBufferSizeList()
{
    int selected = 0;
    const auto choices = controller.getBufferSizeChoices (selected);
    fillSelector (*bufferSizeSelector, choices, selected);
}

void AudioSettingsComponent::updateStatus()
{
    // The wording decides the colour, and "Active" is tested first, so it wins over an error word
    // in the same text. The search is case-sensitive: "Inactive" does not contain "Active" and
    // would be shown in orange.
    const auto text = controller.getStatusText();
    statusValueLabel->setText (text, juce::dontSendNotification);
    statusValueLabel->setColour (juce::Label::textColourId,
                                 text.contains ("Active")                              ? good
                                 : text.contains ("Error") || text.contains ("Failed") ? bad
                                                                                       : warning);
}

void AudioSettingsComponent::handleApply()
{
    // The device is passed as both index and text. With nothing selected, the index is -1 and the
    // ids are 0. An empty return text means success.
    const auto error = controller.apply (deviceSelector->getSelectedItemIndex(), deviceSelector->getText(),
                                         sampleRateSelector->getSelectedId(), bufferSizeSelector->getSelectedId());

    if (error.isNotEmpty())
        TessaroMessageDialog::show (this, "Audio Configuration Error", "Failed to configure audio device:\n" + error, nullptr);

    // A built-in device's restart may have stopped or restarted the tone.
    testToneButton->setButtonText (controller.isTestTonePlaying() ? "Stop Test Tone" : "Test Tone (440Hz)");

    // This callback and the status update run after a failed apply too, so the display follows
    // whatever state the controller is left in.
    if (onSettingsChanged)
        onSettingsChanged();

    updateStatus();
}

void AudioSettingsComponent::handleTestTone()
{
    if (controller.isTestTonePlaying())
        controller.stopTestTone();
    else
        controller.startTestTone ((float) synthVolumeSlider->getValue());

    // The caption is taken from the controller after the call and not assumed, so a tone that
    // failed to start leaves the button offering to start it.
    testToneButton->setButtonText (controller.isTestTonePlaying() ? "Stop Test Tone" : "Test Tone (440Hz)");
}

void AudioSettingsComponent::handleTestSynth()
{
    if (controller.isTestSynthPlaying())
        controller.stopTestSynth();
    else
        controller.startTestSynth();

    // As with the tone, the caption reflects what the controller reports, not which branch ran.
    testSynthButton->setButtonText (controller.isTestSynthPlaying() ? "Stop Synth Test" : "Test Internal Synth");
}

//==============================================================================
void AudioSettingsComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &controller.getDeviceManager())
    {
        // A device change refreshes the status alone; the selectors keep their entries and
        // selection.
        updateStatus();
        LogManager::debug ("AudioSettingsComponent: Device manager changed");
        return;
    }

    if (configManager == nullptr || source != configManager)
        return;

    // The toggles are set silently, because their handlers would otherwise write back the settings
    // just read. For the quantisation, any text other than "bar" selects Beat, and the radio group
    // switches the other button off.
    const auto& c = configManager->getConfiguration();
    dawControlsToggle->setToggleState (c.autoFollowDAWTransport, juce::dontSendNotification);
    loopPlaybackToggle->setToggleState (c.loopPlaybackEnabled, juce::dontSendNotification);
    stopOnFocusLossToggle->setToggleState (c.stopPlaybackOnFocusLost, juce::dontSendNotification);
    (c.playbackQuantization == "bar" ? barToggle : beatToggle)->setToggleState (true, juce::dontSendNotification);
}

void AudioSettingsComponent::timerCallback()
{
    updateStatus();

    // After construction the Link labels are updated here and nowhere else, so they can lag up to
    // about a second behind a click on the toggle.
    if (linkManager == nullptr || linkStatusLabel == nullptr)
        return;

    const auto state = linkManager->getState();
    linkStatusLabel->setText (state.isEnabled ? "Status: Enabled" : "Status: Disabled", juce::dontSendNotification);
    linkStatusLabel->setColour (juce::Label::textColourId, state.isEnabled ? good : grey);
    // While Link is disabled the count is shown as 0, whatever number the state holds.
    linkPeersLabel->setText ("Connected Partners: " + juce::String (state.isEnabled ? state.numPeers : 0), juce::dontSendNotification);
}

//==============================================================================
void AudioSettingsComponent::paint (juce::Graphics& g)
{
    // Fills the strip behind Reset and Close, which the scrolling content does not cover.
    g.fillAll (background);
}

void AudioSettingsComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // The button strip takes 55 pixels, or the whole height of a lower panel, so the viewport's
    // height does not become negative.
    const int b = juce::jmin (H, 55);
    viewport.setBounds (0, 0, W, H - b);

    // The scroll bar's width is set aside whether or not the bar is showing. Sections keep 10
    // pixels on both sides: a width of 500 gives 480, and below 21 the width becomes 0, so no
    // frames are painted.
    const int D = viewport.getWidth() - viewport.getScrollBarThickness();
    const int S = D < 21 ? 0 : D - 20;
    const int Dp = juce::jmax (D, 40);
    const bool withLink = linkManager != nullptr;
    // The plugin section starts 8 pixels below the Link section (326 + 140 + 8 = 474), or takes
    // its place at 326 when there is none.
    const int m = withLink ? 474 : 326;
    // The last section ends at m + 72 + 102 = m + 174, which sets the content height: 648 with
    // Link. A taller viewport stretches the content so that its background fills the view.
    contentHolder->setSize (juce::jmax (D, 0), juce::jmax (m + 174, H - b));

    deviceSectionArea = {10, 10, S, 160};
    // Rows are 30 high with a gap of 8, so the labels sit at 18, 56, 94 and 132. The selectors
    // below repeat these numbers and must move with them.
    int y = 18;
    for (auto* label : {deviceLabel.get(), sampleRateLabel.get(), bufferSizeLabel.get(), statusLabel.get()})
    {
        label->setBounds (20, y, 120, 30);
        y += 38;
    }
    deviceSelector->setBounds (148, 18, Dp - 168, 30);
    sampleRateSelector->setBounds (148, 56, 150, 30);
    bufferSizeSelector->setBounds (148, 94, 150, 30);
    statusValueLabel->setBounds (148, 132, Dp - 168, 30);

    testSectionArea = {10, 178, S, 140};
    // Centres two 150-pixel buttons with a gap of 8 and 20 on both sides, 348 in all. At a width
    // of 500, h is 76, so the buttons run from 96 to 404 and leave 96 on the right.
    const int h = (Dp - 348) / 2;
    testToneButton->setBounds (h + 20, 204, 150, 30);
    testSynthButton->setBounds (h + 178, 204, 150, 30);
    // The same centring for a 180-pixel label, a gap of 8 and a 200-pixel slider, 428 with
    // margins. At 500 the label starts at 56 and the slider ends at 444.
    const int l = (Dp - 428) / 2;
    synthVolumeLabel->setBounds (l + 20, 242, 180, 30);
    synthVolumeSlider->setBounds (l + 208, 242, 200, 30);
    drumKitVolumeLabel->setBounds (l + 20, 280, 180, 30);
    drumKitVolumeSlider->setBounds (l + 208, 280, 200, 30);

    if (withLink)
    {
        linkEnableToggle->setBounds (30, 352, 200, 30);
        linkStartStopToggle->setBounds (30, 390, 300, 30);
        // The status label takes half the inner width, up to 160. The peers label starts 8 pixels
        // after it and ends 30 before the right edge: at 500 it runs from 198 to 470. The minimum
        // of 40 in Dp keeps r from being negative.
        const int r = juce::jmin ((Dp - 40) / 2, 160);
        linkStatusLabel->setBounds (30, 428, r, 30);
        linkPeersLabel->setBounds (r + 38, 428, Dp - r - 68, 30);
        linkSectionArea = {10, 326, S, 140};
    }

    pluginSectionArea = {10, m, S, 64};
    dawControlsToggle->setBounds (30, m + 26, 240, 30);
    beatToggle->setBounds (278, m + 26, 80, 30);
    barToggle->setBounds (366, m + 26, 80, 30);

    // Starts 8 pixels below the plugin section, which is 64 high. The section heights used here
    // also make up the 174 in the content height above.
    playbackSectionArea = {10, m + 72, S, 102};
    loopPlaybackToggle->setBounds (30, m + 98, Dp - 60, 30);
    stopOnFocusLossToggle->setBounds (30, m + 136, Dp - 60, 30);

    // The two 120-pixel buttons and the gap of 10 make 250, centred across the panel. They are
    // also centred in the bottom strip: a height of 600 puts them at 545 + 12 = 557.
    const int x = (W - 250) / 2;
    const int by = H - b + (b - 30) / 2;
    resetButton->setBounds (x, by, 120, 30);
    closeButton->setBounds (x + 130, by, 120, 30);
}
