#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A card's "send to stack" button: an arrow and a small grid, or a fading confirmation. */
class SendToStackButton : public juce::Button, private juce::Timer
{
public:
    SendToStackButton();
    void showConfirmation (const juce::String& text);

private:
    void paintButton (juce::Graphics& g, bool over, bool down) override;
    void timerCallback() override;

    juce::String confirmationText;
    float confirmationAlpha = 0.0f;
    int holdTicks = 27;
};
