#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The clickable grid of internal-synthesizer preset names shown by the right panel.
    A click selects a preset by its index in the preset list. More than twelve presets
    scroll vertically.
*/
class PresetGrid : public juce::Component
{
public:
    struct PresetButton
    {
        juce::String name;
        juce::Rectangle<float> bounds;
    };

    PresetGrid() = default;
    ~PresetGrid() override;

    /** Replaces the buttons, one per name, in order. */
    void setPresets (const juce::StringArray& names);

    /** Marks a preset selected without calling onPresetSelected. */
    void setSelectedIndex (int index);
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getHoveredIndex() const noexcept { return hoveredIndex; }
    bool isScrolling() const noexcept { return useViewport; }
    const std::vector<PresetButton>& getButtons() const noexcept { return buttons; }

    std::function<void (int)> onPresetSelected;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** The scrolled content: draws the buttons and hands its mouse events to the grid. */
    class Content : public juce::Component
    {
    public:
        explicit Content (PresetGrid& g)
            : grid (g) {}
        void paint (juce::Graphics& g) override { grid.paintButtons (g); }
        void mouseMove (const juce::MouseEvent& e) override { grid.mouseMove (e.getEventRelativeTo (&grid)); }
        void mouseExit (const juce::MouseEvent& e) override { grid.mouseExit (e.getEventRelativeTo (&grid)); }
        void mouseDown (const juce::MouseEvent& e) override { grid.mouseDown (e.getEventRelativeTo (&grid)); }

    private:
        PresetGrid& grid;
    };

    int buttonAt (juce::Point<int> position) const;
    void paintButtons (juce::Graphics& g);
    void drawPresetButton (juce::Graphics& g, const PresetButton& button, bool selected, bool hovered);

    std::vector<PresetButton> buttons;
    int selectedIndex = -1;
    int hoveredIndex = -1;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<Content> content;
    bool useViewport = false;
};
