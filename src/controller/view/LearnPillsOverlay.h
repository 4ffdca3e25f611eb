#pragma once

#include "controller/MidiInputAdapter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/**
    The band over the results table while controller learn mode is on: a short header
    and four pills (previous, next, random file, play/stop). A click on a pill learns
    its action from the next control touched; each pill shows its bound control, that
    it is unbound, or that it waits.
*/
class LearnPillsOverlay : public juce::Component, private juce::Timer
{
public:
    struct Pill
    {
        MidiInputAdapter::ActionType action;
        juce::String label;
        juce::String icon;
        juce::String badge;
        juce::Rectangle<float> bounds;
    };

    /** isBlockedByWindow: whether the window hides the pills (galaxy shown, MIDI controls open). */
    LearnPillsOverlay (MidiInputAdapter& adapter, std::function<bool()> isBlockedByWindow);
    ~LearnPillsOverlay() override;

    void updateVisibility();
    void refreshBadges();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const Pill& getPill (int index) const { return pills[(size_t) index]; }
    int getActivePill() const { return activePill; }

    static constexpr int overlayHeight = 130;

private:
    void timerCallback() override { repaint(); }
    void paintPill (juce::Graphics&, const Pill&, bool learning, float a, float b) const;

    std::array<Pill, 4> pills;
    int activePill = -1;
    MidiInputAdapter& adapter;
    std::function<bool()> isBlockedByWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnPillsOverlay)
};
