#include "ui/FittedLabelText.h"

#include <gtest/gtest.h>

TEST (FittedLabelText, EveryWordShowsWholeInTheToolButtonsTextColumn)
{
    const juce::Font bold (12.0f, juce::Font::bold);
    // The text column beside a tool button's icon at the narrow widths the panel gives it.
    for (const int width : {43, 36, 30})
        for (const juce::String label : {"Generate\nVariations", "Drum Map\nEditor", "Split\nMIDI"})
        {
            SCOPED_TRACE (label.replace ("\n", " ") + " in " + juce::String (width));
            const auto fitted = fitWords (label, {0, 0, width, 40}, bold, 3);
            EXPECT_EQ (fitted.lines.joinIntoString (" "), label.replace ("\n", " "));
            for (const auto& line : fitted.lines)
                EXPECT_LE (fitted.font.getStringWidthFloat (line) * 0.75f, (float) width) << line;
        }

    // Room enough: the font stays as given.
    EXPECT_FLOAT_EQ (fitWords ("Generate\nVariations", {0, 0, 120, 40}, bold, 3).font.getHeight(), 12.0f);
}
