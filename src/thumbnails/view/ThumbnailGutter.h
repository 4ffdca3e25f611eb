/*
 * Declares a column of buttons that is described by plain configs and keeps its own layout and
 * interaction state. Owners pass configs to setButtons, which builds the internal buttons from
 * them, and input handlers then run the callbacks stored in the matching config. Selection, hover
 * and press are tracked both as an index here and as a flag in the button, so the two have to
 * change together.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The column of square buttons beside a thumbnail canvas. Owners describe the buttons
    and rebuild the list whenever one must look different; the gutter lays them out,
    draws them and turns mouse and keyboard input into each button's callbacks.
*/
class ThumbnailGutter : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::KeyListener,
                        private juce::Timer
{
public:
    // What an owner supplies for one button. Any callback may be left empty; the handlers test
    // each one before calling it.
    struct ButtonConfig
    {
        // Also selects the drawing: some ids have a built-in shape, which is used even if an icon
        // is set.
        juce::String id;
        juce::String label;
        juce::String tooltip;
        juce::Image icon;
        std::function<void()> onClick;
        // Setting this stops mouse presses from running onClick; Space and Return still run it.
        std::function<void()> onDragStart;
        std::function<void()> onDoubleClick;
        std::function<void()> onRightClick;
        bool enabled = true;
        bool active = false;
        juce::Image activeIcon;
    };

    // A config together with the state derived from it. setButtons creates these afresh, so flags
    // set on an old button are lost.
    struct Button
    {
        ButtonConfig config;
        juce::Rectangle<int> bounds;
        juce::Image activeImage;
        bool hovered = false;
        bool selected = false;
        bool pressed = false;
    };

    static constexpr juce::uint32 backgroundColour = 0xff1e1e1e;
    static constexpr juce::uint32 orange = 0xffffa500;
    static constexpr int dragThresholdPixels = 6;
    // Longest gap between two presses of a double click, inclusive.
    static constexpr juce::uint32 doubleClickMs = 299;

    /** Buttons of size x size pixels. */
    explicit ThumbnailGutter (int buttonSize);
    ~ThumbnailGutter() override;

    //==============================================================================
    void setButtons (const std::vector<ButtonConfig>& configs);
    void setButtonSpacing (int spacing);
    void setBorderColour (juce::Colour colour);

    // The reference shows the live list, whose elements are replaced by the next setButtons call.
    const std::vector<Button>& getButtons() const noexcept { return buttons; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getHoveredIndex() const noexcept { return hoveredIndex; }
    int getPressedIndex() const noexcept { return pressedIndex; }
    bool isPulseTimerRunning() const { return isTimerRunning(); }

    /** The millisecond counter that times double clicks; tests replace it. */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

private:
    void timerCallback() override;
    void layoutButtons();
    int buttonAt (juce::Point<int> position) const;
    void select (int index);
    void paintButton (juce::Graphics& g, const Button& button) const;
    static juce::Image silhouetteOf (const juce::Image& icon);

    std::vector<Button> buttons;
    int buttonWidth;
    int buttonHeight;
    int buttonSpacing = 8;
    int selectedIndex = -1;
    int hoveredIndex = -1;
    // Set by a press and cleared by the release or by the start of a drag; -1 means none.
    int pressedIndex = -1;
    juce::uint32 lastClickTime = 0;
    int lastClickIndex = -1;
    juce::Colour borderColour{0xff505050};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumbnailGutter)
};
