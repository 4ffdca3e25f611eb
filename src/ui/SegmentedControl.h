#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <map>

/** A horizontal selector of two to four segments, each with a label, an optional
    icon, an optional tooltip and an enabled flag. Exactly one segment is selected.
*/
class SegmentedControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    SegmentedControl();
    ~SegmentedControl() override;

    /** Called with the index of a segment the user has just selected. */
    std::function<void (int)> onSegmentSelected;
    /** Called with the index of a segment not offered that the user has just clicked. */
    std::function<void (int)> onDisabledSegmentClicked;

    //==============================================================================
    // Configuration

    /** Two to four labels; their number is the number of segments shown. */
    void setSegmentLabels (const juce::StringArray& labels);
    void setSegmentImage (int index, const juce::Image& image, float iconScale);
    void setSegmentEnabled (int index, bool enabled);
    void setIconOnly (bool shouldShowIconsOnly);
    void setSegmentTooltip (int index, const juce::String& text);

    /** Shows a selection that changed elsewhere; never calls onSegmentSelected. */
    void setSelectedSegment (int index);

    //==============================================================================
    // State

    int getSelectedSegment() const noexcept { return selectedSegment; }
    int getHoveredSegment() const noexcept { return hoveredSegment; }
    int getNumSegments() const noexcept { return numSegments; }
    bool isSegmentEnabled (int index) const;
    juce::Rectangle<float> getSegmentBounds (int index) const;

    /** The first segment containing the point (right and bottom edges exclusive), or -1. */
    int getSegmentAtPosition (juce::Point<int> position) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

    static constexpr int maxSegments = 4;
    static constexpr float segmentGap = 3.0f;

private:
    void drawSegment (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& label,
                      const juce::Image& image, float iconScale, bool selected, bool enabled, bool hovered);
    bool isValidIndex (int index) const noexcept { return index >= 0 && index < maxSegments; }

    std::array<juce::String, maxSegments> segmentLabels{"Option 1", "Option 2", "Option 3", "Option 4"};
    int selectedSegment = 0;
    int hoveredSegment = -1;
    std::array<bool, maxSegments> segmentEnabled{true, true, true, true};
    int numSegments = 2;
    std::array<juce::Rectangle<float>, maxSegments> segmentBounds;
    std::array<juce::Image, maxSegments> segmentImages;
    std::array<float, maxSegments> segmentIconScales{0.7f, 0.7f, 0.7f, 0.7f};
    std::map<int, juce::String> segmentTooltips;
    bool iconOnly = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
