#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <set>

/** The application's dark theme: palette, button drawing, alert boxes, text editors
    and the results table's header with sort arrows and filter markers.
*/
class AppLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AppLookAndFeel();
    ~AppLookAndFeel() override;

    //==============================================================================
    // Column filters

    /** Replaces the set of result-table column ids whose filter is active. Does not
        repaint: the caller repaints the table header.
    */
    void setFilteredColumns (const std::set<int>& columnIds);
    const std::set<int>& getFilteredColumns() const noexcept { return filteredColumns; }

    /** The result-table columns that can carry a filter marker. */
    static bool isFilterableColumn (int columnId) noexcept;

    //==============================================================================
    // Drawing

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    /** How far a header title may run (from x = 4), and how much narrower than its
        font draws it a title may be squeezed to fit before it is cut. */
    static int headerTitleWidth (int width, bool sorted, bool filterable);
    static constexpr float headerTitleSqueeze = 0.7f;

    //==============================================================================
    // Theme colours

    static constexpr juce::uint32 buttonRestColour = 0xff2a2a2a;
    static constexpr juce::uint32 buttonHoverColour = 0xff454545;
    static constexpr juce::uint32 accentColour = 0xff3d85c6;
    static constexpr juce::uint32 outlineColour = 0xff444444;
    static constexpr juce::uint32 textColour = 0xffe8e8e8;
    static constexpr juce::uint32 headerColour = 0xff282828;
    static constexpr juce::uint32 idleFilterColour = 0xff5a5a5a;

private:
    static bool isSignButton (const juce::Button&);

    std::set<int> filteredColumns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppLookAndFeel)
};
