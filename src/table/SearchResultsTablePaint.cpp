// Row backgrounds and the painted cells of the results table.

#include "FileIndexSorter.h"
#include "FirstPaintReport.h"
#include "SearchResultsTable.h"
#include "StarRatingComponent.h"
#include "midi/MidiClassification.h"
#include "ui/FittedLabelText.h"

namespace
{
constexpr juce::uint32 selectedRowColour = 0xff1e2830;
constexpr juce::uint32 referenceRowColour = 0xff2a2520;
constexpr juce::uint32 selectedTextColour = 0xffeb9800;

// Asks first whether the colour is set, because findColour asserts and returns black for an id the
// look and feel does not know.
juce::Colour lookAndFeelColour (const juce::Component& c, int colourId, juce::Colour fallback)
{
    auto& lf = c.getLookAndFeel();
    return lf.isColourSpecified (colourId) ? lf.findColour (colourId) : fallback;
}

juce::String formatDate (juce::int64 millis)
{
    // Zero or less means no date is known and shows a dash. Otherwise the milliseconds are shown
    // as local time.
    return millis > 0 ? juce::Time (millis).formatted ("%Y-%m-%d %H:%M") : juce::String ("-");
}
} // namespace

void SearchResultsTable::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height,
                                             bool rowIsSelected)
{
    const auto base = lookAndFeelColour (*this, juce::ListBox::backgroundColourId, juce::Colours::black);
    juce::Colour fill = base;

    // The order sets what wins: selection first, then the random set's colours, then the stripes.
    // In random set mode there are no stripes, and a row without a matching type keeps the base
    // colour.
    if (rowIsSelected)
    {
        fill = juce::Colour (selectedRowColour);
    }
    else if (randomSetMode)
    {
        if (rowNumber == randomSetReferenceRow)
            fill = juce::Colour (referenceRowColour);
        else if (const auto* info = getFileInfoForRow (rowNumber))
            if (const auto* type = MidiClassification::getHighestPriorityType (info->midiClassification))
                fill = juce::Colour (type->rowColour);
    }
    else if (rowNumber % 2 != 0)
    {
        // Odd rows get 3 percent of the text colour mixed in, so the stripe shows on light and
        // dark backgrounds alike.
        const auto text = lookAndFeelColour (*this, juce::ListBox::textColourId, juce::Colours::white);
        fill = base.interpolatedWith (text, 0.03f);
    }

    g.setColour (fill);
    g.fillRect (0, 0, width, height);
}

void SearchResultsTable::paintRatingStars (juce::Graphics& g, int width, int height, int rating) const
{
    const int x0 = 6, y0 = 4;
    // The sizes are held at zero or more, as a column can be narrower than its margins. For 112 by
    // 28, w is 100 and h is 20, a slot is 20 wide, the inner box is 16 by 16 and the outer radius
    // is 4.8.
    const int w = juce::jmax (0, width - 12), h = juce::jmax (0, height - 8);
    const int slot = w / 5;
    const int innerW = juce::jmax (0, slot - 4), innerH = juce::jmax (0, h - 4);
    const float outer = 0.3f * (float) juce::jmin (innerW, innerH);

    for (int i = 0; i < 5; ++i)
    {
        // In that example the centres fall at x = 16, 36, 56, 76 and 96. cellClicked divides the
        // full column width by five instead, so changes to these margins must keep each star
        // inside its own fifth.
        const float cx = (float) (x0 + i * slot + 2) + (float) innerW / 2.0f;
        const float cy = (float) (y0 + 2) + (float) innerH / 2.0f;
        const auto star = StarRatingComponent::makeStar (cx, cy, outer, 0.4f * outer);

        // A rating of 3 fills the stars at 0, 1 and 2 and outlines the other two; 0 outlines all
        // five.
        if (i < rating)
        {
            g.setColour (juce::Colours::gold);
            g.fillPath (star);
        }
        else
        {
            g.setColour (juce::Colours::darkgrey);
            g.strokePath (star, juce::PathStrokeType (1.0f));
        }
    }
}

juce::String SearchResultsTable::getCellText (const MidiFileInfo& info, int columnId) const
{
    // Stays empty for a column without a case, such as the rating column, which paintCell draws as
    // stars.
    juce::String text;

    switch (columnId)
    {
    case 4:
        text = info.fileName;
        break;
    case 6:
        text = info.key.isEmpty() ? juce::String ("-") : info.key;
        break;
    case 7:
        text = formatTempo (info.tempo);
        break;
    case 8:
        text = juce::String (info.trackCount);
        break;
    case 9:
        // Rows stored before the column existed show the default until their rescan; a
        // file no scan could read (no key either) has no metre to show.
        if (info.timeSignature.isNotEmpty())
            text = info.timeSignature;
        else
            text = info.key.isEmpty() ? juce::String ("-") : juce::String ("4/4");
        break;
    case 11:
        text = formatDate (info.lastModified);
        break;
    case 12:
        text = formatDurationInBars (info.duration);
        break;
    case 13:
        text = info.filePath;
        break;
    case 16:
        text = formatDate (info.lastPlayed);
        break;
    case 18:
    {
        const auto it = similarityScores.find (info.id);
        // Scores are fractions: 0.874 shows as 87%. A file with no score, or a score of zero,
        // shows a dash, while a tiny positive one such as 0.004 rounds to 0%.
        text = it != similarityScores.end() && it->second > 0.0f
                   ? juce::String ((int) std::nearbyint (it->second * 100.0f)) + "%"
                   : juce::String ("-");
        break;
    }
    case 19:
        text = info.genre.isEmpty() ? juce::String ("-") : info.genre;
        break;
    case 20:
        text = FileIndexSorter::getTypeDisplayText (info);
        // A file read only in part keeps its type and has the note added. Failing that, a file
        // without a key shows the reason it was not read in place of the type, provided the
        // callback is set and gives one.
        if (const auto inPart = readInPartText (info.tracksRead, info.tracksDeclared); inPart.isNotEmpty())
            text << ", " << inPart;
        else if (info.key.isEmpty() && whyFileIsUnread)
            if (const auto why = whyFileIsUnread (info.filePath); why.isNotEmpty())
                text = "not read: " + why;
        break;
    default:
        break;
    }
    return text;
}

void SearchResultsTable::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                                    bool rowIsSelected)
{
    // A row number outside the list draws nothing, so the lookups below are made only for rows
    // that exist.
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return;
    FirstPaintReport::once ("table rows painted");

    g.setColour (rowIsSelected ? juce::Colour (selectedTextColour)
                               : lookAndFeelColour (*this, juce::ListBox::textColourId, juce::Colours::white));
    g.setFont (juce::Font (cellFontHeight));

    const auto* info = getFileInfoForRow (rowNumber);
    // The text rectangle is inset on both sides and never gets a negative size, however narrow the
    // column is dragged.
    const juce::Rectangle<int> textArea (cellTextInset, 2, juce::jmax (0, width - 2 * cellTextInset), juce::jmax (0, height - 4));

    if (columnId == 5)
    {
        // A row without file info leaves its rating cell blank instead of showing five empty
        // stars, which would read as unrated.
        if (info != nullptr)
            paintRatingStars (g, width, height, info->rating);

        return;
    }

    if (info == nullptr)
        return;

    const auto text = getCellText (*info, columnId);

    // A key with its relative ("G (D maj)") and a song's list of parts wrap in their columns
    // instead of losing their ends.
    if (columnId == 6 || columnId == 20)
        drawWordFittedText (g, text, textArea, g.getCurrentFont(), 2, juce::Justification::centredLeft);
    else if (text.isNotEmpty())
        g.drawText (text, textArea, juce::Justification::centredLeft, true);
}
