#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Keeps a window where it was asked to be. A window manager that puts its frame where
    the window itself was asked for shows the window a title bar lower; that place,
    stored when the window closes, would move it lower again at every opening. For a few
    seconds after the window shows (the frame comes with the manager's answer, and the
    window's own idea of its place later still), the offset is looked for and undone.
    Message thread only; destroy it before the window.
*/
class FramePlacement : private juce::Timer
{
public:
    FramePlacement (juce::Component& window, juce::Rectangle<int> askedFor);
    ~FramePlacement() override;

    /** Where to put the window again once the frame is known. Nothing when the window sits
        where it was asked for, or elsewhere (the user moved it). */
    static std::optional<juce::Rectangle<int>> placementToUndo (juce::Rectangle<int> asked, juce::Rectangle<int> shown,
                                                                juce::BorderSize<int> frame);

private:
    void timerCallback() override;

    juce::Component& window;
    juce::Rectangle<int> asked;
    int looks = 0;
};
