#pragma once

#include "ColumnFilterState.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>

/** A strip with one rounded chip per active column filter, each with an "x" that
    removes it, and "Clear all". It only shows and forwards: the centre panel owns
    the state and hands it back through updateFromState after every change.
*/
class ColumnFilterChipsBar : public juce::Component
{
public:
    enum Kind
    {
        keyChip = 0,
        tempoChip,
        durationChip,
        genreChip,
        typeChip,
        ratingChip
    };

    struct ChipInfo
    {
        int kind = 0;
        juce::String label;
        std::unique_ptr<juce::TextButton> removeButton;
    };

    ColumnFilterChipsBar();
    ~ColumnFilterChipsBar() override;

    std::function<void (int kind)> onRemoveFilter;
    std::function<void()> onClearAll;

    /** Rebuilds every chip from the state; shows the bar only while it has chips. */
    void updateFromState (const ColumnFilterState& state);
    bool hasChips() const noexcept { return ! chips.empty(); }
    const std::vector<ChipInfo>& getChips() const noexcept { return chips; }

    /** The chip text of one kind, for an active filter of that kind. */
    static juce::String chipText (int kind, const ColumnFilterState& state);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label activeFiltersLabel;
    juce::TextButton clearAllButton{"Clear all"};

    static constexpr juce::uint32 dimTextColour = 0xff8a8a8a;

private:
    static juce::Font chipFont() { return juce::Font (11.0f); }
    static int textWidth (const juce::String& text);
    static void styleSmallButton (juce::TextButton& button);

    std::vector<ChipInfo> chips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColumnFilterChipsBar)
};
