/*
 * Turns a ColumnFilterState into a row of chips and keeps the painted pills lined up with their
 * child buttons. updateFromState drives it: it drops the old chips, asks chipText for a label per
 * active kind, makes a remove button for each, then triggers layout and painting. Pills and labels
 * are drawn in paint while the buttons are child components placed in resized, so both walk the
 * chips with the same offsets and the same textWidth. Clicks change nothing here: they go out
 * through onRemoveFilter and onClearAll, and the chips change at the next updateFromState.
 */
#include "ColumnFilterChipsBar.h"

#include <cmath>

namespace
{
const char* const sharpNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

juce::String barsText (double bars)
{
    // Whole values lose their decimals: 4.0 gives "4", while 2.5 gives "2.5".
    return bars == std::floor (bars) ? juce::String ((juce::int64) bars) : juce::String (bars, 1);
}

/** White while hovered or held, dim otherwise. */
struct HoverTextColour : juce::Button::Listener
{
    // The listener interface demands this override; clicks are handled through onClick instead.
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button* b) override
    {
        b->setColour (juce::TextButton::textColourOffId, b->getState() == juce::Button::buttonNormal
                                                             ? juce::Colour (ColumnFilterChipsBar::dimTextColour)
                                                             : juce::Colours::white);
    }
};

// Holds no data, so one instance serves every button passed to styleSmallButton.
HoverTextColour hoverTextColour;
} // namespace

ColumnFilterChipsBar::ColumnFilterChipsBar()
{
    activeFiltersLabel.setText ("Active filters:", juce::dontSendNotification);
    activeFiltersLabel.setFont (chipFont());
    activeFiltersLabel.setColour (juce::Label::textColourId, juce::Colour (dimTextColour));
    addAndMakeVisible (activeFiltersLabel);

    styleSmallButton (clearAllButton);
    // The callback is looked up at click time, so it can be assigned after construction; while it
    // is unset a click does nothing.
    clearAllButton.onClick = [this] {
        if (onClearAll)
            onClearAll();
    };
    addAndMakeVisible (clearAllButton);
}

ColumnFilterChipsBar::~ColumnFilterChipsBar()
{
    clearAllButton.removeListener (&hoverTextColour);
}

// The off text colour set here is only the resting one: hoverTextColour overwrites it whenever the
// button state changes.
void ColumnFilterChipsBar::styleSmallButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (dimTextColour));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.addListener (&hoverTextColour);
}

int ColumnFilterChipsBar::textWidth (const juce::String& text)
{
    // Rounded up so that a fraction of a pixel is not lost: 40.2 becomes 41.
    return (int) std::ceil (chipFont().getStringWidthFloat (text));
}

juce::String ColumnFilterChipsBar::chipText (int kind, const ColumnFilterState& state)
{
    juce::StringArray items;

    switch (kind)
    {
    case keyChip:
    {
        // Roots index sharpNames, so values outside 0 to 11 are skipped instead of reading past
        // the table.
        for (int root : state.key.roots)
            if (root >= 0 && root < 12)
                items.add (sharpNames[root]);

        // One suffix covers the whole list: root 9 with Minor reads "A (min)".
        const auto mode = state.key.mode == KeyFilterState::Major   ? " (maj)"
                          : state.key.mode == KeyFilterState::Minor ? " (min)"
                                                                    : " (maj+min)";
        return items.joinIntoString (", ") + mode;
    }
    case tempoChip:
    {
        const auto& t = state.tempo;
        switch (t.type)
        {
        case TempoFilterState::Range:
            return juce::String (t.min) + "-" + juce::String (t.max) + " BPM";
        case TempoFilterState::Exact:
            return juce::String (t.exact) + " BPM";
        case TempoFilterState::Above:
            return ">= " + juce::String (t.min) + " BPM";
        default:
            return "<= " + juce::String (t.max) + " BPM";
        }
    }
    case durationChip:
    {
        const auto& d = state.duration;
        switch (d.type)
        {
        case DurationFilterState::Range:
            return barsText (d.minBars) + "-" + barsText (d.maxBars) + " bars";
        case DurationFilterState::Above:
            return ">= " + barsText (d.minBars) + " bars";
        default:
            return "<= " + barsText (d.maxBars) + " bars";
        }
    }
    case genreChip:
        for (const auto& g : state.genre.genres)
            items.add (g);
        return items.joinIntoString (", ");
    case typeChip:
        for (const auto& t : state.type.types)
            items.add (t.substring (0, 1).toUpperCase() + t.substring (1));
        return items.joinIntoString (", ");
    case ratingChip:
        for (int r : state.rating.ratings)
            items.add (r == 0 ? juce::String ("Unrated") : r == 1 ? juce::String ("1 star")
                                                                  : juce::String (r) + " stars");
        return items.joinIntoString (", ");
    default:
        return {};
    }
}

void ColumnFilterChipsBar::updateFromState (const ColumnFilterState& state)
{
    // Detach the buttons while the chips still own them; clear() then deletes them.
    for (auto& chip : chips)
        removeChildComponent (chip.removeButton.get());
    chips.clear();

    // Indexed by Kind, so the entries must stay in the order of that enum.
    const bool active[] = {state.key.isActive(), state.tempo.isActive(), state.duration.isActive(),
                           state.genre.isActive(), state.type.isActive(), state.rating.isActive()};

    for (int kind = keyChip; kind <= ratingChip; ++kind)
    {
        if (! active[kind])
            continue;

        ChipInfo chip;
        chip.kind = kind;
        chip.label = chipText (kind, state);
        chip.removeButton = std::make_unique<juce::TextButton> ("x");
        styleSmallButton (*chip.removeButton);

        // The removal rebuilds the chips and so deletes this button: act on the next turn of
        // the message loop, once the click has left the button.
        chip.removeButton->onClick = [safeThis = juce::Component::SafePointer<ColumnFilterChipsBar> (this), kind] {
            // kind is copied because its chip may be gone by then, and the safe pointer turns null
            // if the bar is deleted before the message arrives.
            juce::MessageManager::callAsync ([safeThis, kind] {
                if (safeThis != nullptr && safeThis->onRemoveFilter)
                    safeThis->onRemoveFilter (kind);
            });
        };
        addAndMakeVisible (*chip.removeButton);
        // The move passes on the unique_ptr, so the button keeps its address when the vector grows
        // and stays valid as a child.
        chips.push_back (std::move (chip));
    }

    setVisible (hasChips());
    // New chips do not change the bar's size, so layout has to be requested; otherwise the new
    // buttons would keep empty bounds.
    resized();
    repaint();
}

void ColumnFilterChipsBar::resized()
{
    const int h = getHeight();
    activeFiltersLabel.setBounds (4, 0, 85, h);

    int x = 90;
    for (auto& chip : chips)
    {
        const int t = textWidth (chip.label);
        // With a label 40 wide at x = 90, the pill spans 90 to 166, the button 148 to 164, and the
        // next chip starts at 172, leaving a gap of 6.
        chip.removeButton->setBounds (x + t + 18, 4, 16, juce::jmax (0, h - 8));
        x += t + 42;
    }

    clearAllButton.setBounds (getWidth() - 60, 0, 56, h);
}

void ColumnFilterChipsBar::paint (juce::Graphics& g)
{
    const int h = getHeight();
    g.fillAll (juce::Colour (0xff1a1a1a));
    g.setColour (juce::Colour (0xff444444));
    g.drawLine (0.0f, 0.5f, (float) getWidth(), 0.5f, 1.0f);

    g.setFont (chipFont());
    // The start and the step must match resized, or the remove buttons drift off their pills.
    int x = 90;
    for (const auto& chip : chips)
    {
        const int t = textWidth (chip.label);
        const juce::Rectangle<float> pill ((float) x, 3.0f, (float) (t + 36), (float) juce::jmax (0, h - 6));
        g.setColour (juce::Colour (0xff3d3d3d));
        g.fillRoundedRectangle (pill, 10.0f);
        g.setColour (juce::Colour (0xff3d85c6));
        g.drawRoundedRectangle (pill, 10.0f, 1.0f);
        g.setColour (juce::Colour (0xffe8e8e8));
        g.drawText (chip.label, x + 8, 3, t + 12, juce::jmax (0, h - 6), juce::Justification::centredLeft, true);
        x += t + 42;
    }
}
