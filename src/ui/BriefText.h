#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A short text its owner paints for a second after an action (a toast). Keep it as a
    member of the owner: the hiding step checks the owner is still there before it
    touches this. A second text within the second is hidden by the first one's step. */
class BriefText
{
public:
    void show (juce::Component& owner, const juce::String& newText, int milliseconds = 1000)
    {
        text = newText;
        visible = true;
        owner.repaint();
        juce::Timer::callAfterDelay (milliseconds, [this, safe = juce::Component::SafePointer<juce::Component> (&owner)] {
            if (safe == nullptr)
                return;
            visible = false;
            safe->repaint();
        });
    }

    /** Draws the text while it shows: a dark rounded box with a drop shadow in the
        middle of the area. */
    void paintCentred (juce::Graphics& g, juce::Rectangle<int> area) const
    {
        if (! visible)
            return;

        const auto box = area.withSizeKeepingCentre (300, 90).toFloat();
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.fillRoundedRectangle (box.translated (4.0f, 4.0f), 16.0f);
        g.setColour (juce::Colour (0xff1a1a1a));
        g.fillRoundedRectangle (box, 16.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        g.drawRoundedRectangle (box, 16.0f, 2.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (38.0f, juce::Font::bold));
        g.drawFittedText (text, box.toNearestInt(), juce::Justification::centred, 1);
    }

    bool isVisible() const { return visible; }
    const juce::String& getText() const { return text; }

private:
    bool visible = false;
    juce::String text;
};
