#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

/** The lines and the font that a text takes in a box when fitted word by word. */
struct FittedWords
{
    juce::StringArray lines;
    juce::Font font;
};

/** Fits a short text in a narrow box without ever breaking a word across lines: the
    text's own line breaks stay, words are laid out greedily within them, and the font
    shrinks (down to 8 px) until the lines fit the box, each line squeezed to at most
    75 % of its width, the longest word included. */
inline FittedWords fitWords (const juce::String& text, juce::Rectangle<int> area, juce::Font font, int maximumLines)
{
    constexpr float squeeze = 0.75f;
    const auto paragraphs = juce::StringArray::fromLines (text);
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

        // A single word wider than the box would be cut short ("Variati..."): it shrinks the font too.
        const bool fits = lines.size() <= maximumLines && (float) lines.size() * font.getHeight() <= (float) area.getHeight() &&
                          std::all_of (lines.begin(), lines.end(), [&] (const juce::String& l) { return font.getStringWidthFloat (l) * squeeze <= width; });
        if (fits || font.getHeight() <= 8.0f)
            break;
        font.setHeight (juce::jmax (8.0f, font.getHeight() - 1.0f));
    }
    return {lines, font};
}

/** Draws a text fitted by fitWords, the lines centred vertically in the box and placed
    across it by the justification's horizontal part. */
inline void drawWordFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                juce::Font font, int maximumLines,
                                juce::Justification justification = juce::Justification::centred)
{
    if (text.trim().isEmpty() || area.isEmpty())
        return;

    const auto fitted = fitWords (text, area, font, maximumLines);
    g.setFont (fitted.font);
    const auto lineHeight = juce::roundToInt (fitted.font.getHeight());
    const auto across = juce::Justification (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    auto top = area.getCentreY() - lineHeight * fitted.lines.size() / 2;
    for (const auto& line : fitted.lines)
    {
        g.drawFittedText (line, {area.getX(), top, area.getWidth(), lineHeight}, across, 1, 0.75f);
        top += lineHeight;
    }
}
