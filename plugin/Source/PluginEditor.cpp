/*
 * Shows the processor's connection, file and playback state in a small window by polling. The
 * constructor builds the labels and starts a timer; each tick runs the two update methods and then
 * refreshes the activity lamp. Connection, file name and lamp are compared with the values last
 * shown, so their labels change only when the state does, while the playback text is set on every
 * tick.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"

namespace
{
const juce::Colour lightGreen (0xff90ee90);
const juce::Colour orange (0xffffa500);
const juce::Colour darkGrey (0xff555555);
} // namespace

TessaroVST3Editor::TessaroVST3Editor (TessaroConnectorPluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    // Shared set-up for the five labels. They are members of the editor, so addAndMakeVisible only
    // attaches them and takes no ownership.
    auto setUp = [this] (juce::Label& label, const juce::String& text, juce::Font font, juce::Justification justification) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (justification);
        addAndMakeVisible (label);
    };

    setUp (titleLabel, "Tessaro Connector Plugin", juce::Font (16.0f, juce::Font::bold), juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    setUp (statusLabel, "Status: Checking...", juce::Font (12.0f), juce::Justification::centredLeft);
    setUp (playbackLabel, "Playback: Stopped", juce::Font (12.0f), juce::Justification::centredLeft);
    playbackLabel.setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    setUp (fileLabel, "File: None", juce::Font (12.0f), juce::Justification::centredLeft);
    fileLabel.setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    setUp (activityIndicator, {}, juce::Font (12.0f), juce::Justification::centred);
    activityIndicator.setColour (juce::Label::backgroundColourId, darkGrey);

    // Setting the size calls resized, which places the labels.
    setSize (300, 130);
    // A 33 ms interval gives about 30 updates a second. The direct calls below fill the labels
    // without waiting for the first tick.
    startTimer (33);
    updateConnectionStatus();
    updateCurrentFile();
}

TessaroVST3Editor::~TessaroVST3Editor()
{
    // The Timer base outlives the label members during destruction, so the timer is stopped here
    // while they still exist.
    stopTimer();
}

void TessaroVST3Editor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // fillAll without a colour paints with the current fill, so the gradient has to be set first.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2a2a), 0.0f, 0.0f,
                                             juce::Colour (0xff1a1a1a), 0.0f, bounds.getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colour (0xff4a4a4a));
    g.drawRect (getLocalBounds(), 1);
}

void TessaroVST3Editor::resized()
{
    // At 300 by 130 the inner area is 110 high; the title, gap and three rows take 89, which
    // leaves 21 for the 16-pixel lamp at the bottom right.
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (5);
    statusLabel.setBounds (area.removeFromTop (20));
    fileLabel.setBounds (area.removeFromTop (20));
    playbackLabel.setBounds (area.removeFromTop (20));
    activityIndicator.setBounds (area.removeFromBottom (16).removeFromRight (16));
}

void TessaroVST3Editor::timerCallback()
{
    updateConnectionStatus();
    updateCurrentFile();

    // Both times come from the same high-resolution counter. The lamp stays lit for 0.1 s after
    // the last note or controller event, about three ticks, so a single short event is still
    // visible.
    const bool active = juce::Time::getMillisecondCounterHiRes() / 1000.0 - processor.lastMidiOutputSeconds.load() < 0.1;
    if (active != shownActivity)
    {
        shownActivity = active;
        activityIndicator.setColour (juce::Label::backgroundColourId, active ? lightGreen : darkGrey);
    }
}

void TessaroVST3Editor::updateConnectionStatus()
{
    const auto* ipc = processor.getIpcManager();
    const bool connected = ipc != nullptr && ipc->isConnected.load();
    if (connected == shownConnectionState)
        return;

    shownConnectionState = connected;
    statusLabel.setText (connected ? "Status: Connected to Tessaro App" : "Status: Not connected", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, connected ? lightGreen : orange);
}

void TessaroVST3Editor::updateCurrentFile()
{
    const auto name = processor.getCurrentFileName();
    if (name != shownFileName)
    {
        shownFileName = name;
        fileLabel.setText (name.isNotEmpty() ? "File: " + name : juce::String ("File: None"), juce::dontSendNotification);
    }

    // A paused file takes the other branch and reads as stopped.
    if (processor.playState.load() == TessaroConnectorPluginAudioProcessor::playing)
    {
        // The share is of the whole effective file, not of the loop: tick 1920 of 7680 shows
        // 25.0%. Without tracks or a positive end it stays at 0, which avoids a division by zero.
        const double end = processor.effectiveEndTick.load();
        const double percent = (processor.getCurrentTrackCount() > 0 && end > 0.0)
                                   ? juce::jlimit (0.0, 1.0, processor.displayTickPosition.load() / end) * 100.0
                                   : 0.0;
        playbackLabel.setText ("Playback: Playing (" + juce::String (percent, 1) + "%)", juce::dontSendNotification);
    }
    else
    {
        playbackLabel.setText ("Playback: Stopped", juce::dontSendNotification);
    }
}
