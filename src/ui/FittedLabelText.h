#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a short label in a narrow box without ever breaking a word across lines: the
    label's own line breaks stay, words are laid out greedily within them, and the font shrinks (down to 8 px) until the lines fit the
    box, each line squeezed to at most 75 % of its width. */
inline void drawWordFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                juce::Font font, int maximumLines)
{
    constexpr float squeeze = 0.75f;
    const auto paragraphs = juce::StringArray::fromLines (text);
    if (text.trim().isEmpty() || area.isEmpty())
        return;

    const auto width = (float) area.getWidth();
    juce::StringArray lines;

    for (;;)
    {
        lines.clear();
        for (const auto& paragraph : paragraphs) // a line break in the label always stays
        {
            juce::String line;
            for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", {}))
            {
                const auto candidate = line.isEmpty() ? word : line + " " + word;
                if (line.isNotEmpty() && font.getStringWidthFloat (candidate) * squeeze > width)
                {
                    lines.add (line);
                    line = word;
                }
                else
                {
                    line = candidate;
                }
            }
            lines.add (line);
        }

        const bool fits = lines.size() <= maximumLines && (float) lines.size() * font.getHeight() <= (float) area.getHeight();
        if (fits || font.getHeight() <= 8.0f)
            break;
        font.setHeight (juce::jmax (8.0f, font.getHeight() - 1.0f));
    }

    g.setFont (font);
    const auto lineHeight = juce::roundToInt (font.getHeight());
    auto top = area.getCentreY() - lineHeight * lines.size() / 2;
    for (const auto& line : lines)
    {
        g.drawFittedText (line, {area.getX(), top, area.getWidth(), lineHeight}, juce::Justification::centred, 1, squeeze);
        top += lineHeight;
    }
}
