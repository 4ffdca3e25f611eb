#pragma once

#include "playback/KeyShiftSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The key shift selector (340 x 365, in a call-out box at the right panel's key-shift
    button): on or off, the quantize or transpose algorithm, the target key, the scale
    and, for quantize, the handling of notes outside it; for transpose the source key.
    It keeps only its own display: every click that changes a setting reports all of
    them through onChange, and the main window stores and applies them. Message thread.
*/
class KeyShiftSelectorPanel : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit KeyShiftSelectorPanel (const KeyShiftSettings& stored);
    ~KeyShiftSelectorPanel() override;

    std::function<void (const KeyShiftSettings&)> onChange;

    const KeyShiftSettings& getSettings() const noexcept { return settings; }
    void setSourceRoot (int pitchClass);

    //==============================================================================
    // Geometry, for drawing and hit tests alike

    static juce::Rectangle<int> offBounds() { return {16, 40, 50, 28}; }
    static juce::Rectangle<int> quantizeBounds() { return {72, 40, 70, 28}; }
    static juce::Rectangle<int> transposeBounds() { return {148, 40, 70, 28}; }
    static juce::Rectangle<int> sourceBoxBounds() { return {270, 40, 55, 28}; }
    juce::Rectangle<int> keyBounds (int index) const;         // 0-5 upper row, 6-11 lower row
    juce::Rectangle<int> scaleBounds (int index) const;       // 0-8
    juce::Rectangle<int> foreignModeBounds (int index) const; // 0-2
    static juce::Rectangle<int> sourceRowBounds (int row) { return {270, 70 + 22 * row, 55, 22}; }

    static int pitchClassOfKey (int index);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    bool showsSource() const { return settings.enabled && settings.algorithm == "transpose"; }
    bool showsForeignNotes() const { return settings.algorithm != "transpose"; }
    void notifyChange();
    void updateHover (juce::Point<int> p);
    void drawButton (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text, bool selected,
                     bool hovered, bool inactive, float fontSize);

    KeyShiftSettings settings;
    int hoveredKey = -1, hoveredScale = -1, hoveredForeignMode = -1, hoveredSourceItem = -1;
    bool isOffHovered = false, isQuantizeHovered = false, isTransposeHovered = false;
    bool isSourceMenuOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyShiftSelectorPanel)
};
