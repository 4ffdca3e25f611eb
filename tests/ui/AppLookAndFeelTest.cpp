/*
 * Checks the application's look by its colours: the installed palette, buttons in their states,
 * and table headers with titles, sort arrows and filter markers. Components are given the look,
 * painted into an image and compared at chosen pixels, mostly with some tolerance because of
 * smoothed edges. Header positions are sums of the column widths set in each test, so a changed
 * width moves the pixels to look at. The last test calls the drawing methods directly with empty
 * sizes.
 */
#include <gtest/gtest.h>

#include "ui/PixelHelpers.h"
#include "ui/AppLookAndFeel.h"

using PixelHelpers::near;

namespace
{
// The button exists for one picture only. It has to be painted while the look is attached, since
// the look is taken off again before the image is returned.
juce::Image paintButton (AppLookAndFeel& laf, const juce::String& text, bool toggled,
                         juce::Colour ownColour = juce::Colour (0xff2a2a2a))
{
    juce::TextButton button (text);
    button.setLookAndFeel (&laf);
    button.setSize (60, 24);
    button.setColour (juce::TextButton::buttonColourId, ownColour);
    button.setToggleState (toggled, juce::dontSendNotification);
    auto image = PixelHelpers::paint (button);
    button.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (AppLookAndFeel, InstallsThePalette)
{
    AppLookAndFeel laf;
    const std::pair<int, juce::uint32> palette[] = {
        {juce::ResizableWindow::backgroundColourId, 0xff232323},
        {juce::Label::textColourId, 0xffe8e8e8},
        {juce::TextButton::buttonColourId, 0xff2a2a2a},
        {juce::TextButton::buttonOnColourId, 0xff3d85c6},
        {juce::TableHeaderComponent::backgroundColourId, 0xff282828},
        {juce::ListBox::outlineColourId, 0xff444444},
        {juce::AlertWindow::backgroundColourId, 0xff252525},
        {juce::AlertWindow::outlineColourId, 0xff444444},
    };

    for (const auto& [id, argb] : palette)
        EXPECT_EQ (laf.findColour (id).getARGB(), argb) << std::hex << id;

    // Not in the palette: the base's dark scheme stays.
    EXPECT_EQ (laf.findColour (juce::TextEditor::backgroundColourId),
               juce::LookAndFeel_V4().findColour (juce::TextEditor::backgroundColourId));
}

TEST (AppLookAndFeel, DrawsButtonsByStateNotByTheirOwnColour)
{
    AppLookAndFeel laf;

    // One row of the table below: fill is the colour expected inside the button, given its text,
    // toggle state and own colour.
    struct Case
    {
        const char* text;
        bool toggled;
        juce::uint32 ownColour;
        juce::uint32 fill;
    };
    const Case cases[] = {
        {"", false, 0xff2a2a2a, 0xff2a2a2a},
        {"", true, 0xff2a2a2a, 0xff3d85c6},  // an ordinary toggled button is blue
        {"", false, 0xff0000ff, 0xff2a2a2a}, // its own opaque colour only means "filled"
        {"", false, 0x00000000, 0x00000000}, // transparent: outline only
        {"+", true, 0xff2a2a2a, 0xff2a2a2a}, // sign buttons ignore the toggle
        {"-", true, 0xff2a2a2a, 0xff2a2a2a},
        {" +", true, 0xff2a2a2a, 0xff3d85c6}, // only the exact sign texts
        {"++", true, 0xff2a2a2a, 0xff3d85c6},
    };

    for (const auto& c : cases)
    {
        const auto image = paintButton (laf, c.text, c.toggled, juce::Colour (c.ownColour));
        // Pixel (6, 6) lies inside the 60 x 24 button, away from its edge and from the sign in the
        // middle, so it shows the fill alone.
        EXPECT_TRUE (near (image.getPixelAt (6, 6), c.fill)) << "'" << c.text << "' toggled " << c.toggled;
        // The outline of the two sign buttons is looked for one pixel further in than that of the
        // others.
        const int outlineX = juce::String (c.text) == "+" || juce::String (c.text) == "-" ? 1 : 0;
        EXPECT_TRUE (near (image.getPixelAt (outlineX, 12), 0xff444444, 40)) << "outline of '" << c.text << "'";
    }
}

TEST (AppLookAndFeel, DrawsTheSignOfASignButton)
{
    AppLookAndFeel laf;
    const auto image = paintButton (laf, "+", false);

    bool foundSign = false;
    // The scan covers 10 pixels either side of the centre at half height, and one pixel in the
    // text colour is enough, so the test does not depend on the exact shape of the sign.
    for (int x = 20; x < 40; ++x)
        foundSign = foundSign || near (image.getPixelAt (x, 12), 0xffe8e8e8, 30);

    EXPECT_TRUE (foundSign);
}

TEST (AppLookAndFeel, DrawsTheTableHeaderWithSortArrowAndFilterMarkers)
{
    AppLookAndFeel laf;
    juce::TableHeaderComponent header;
    header.setLookAndFeel (&laf);
    header.addColumn ("Name", 4, 100);
    header.addColumn ("Key", 6, 100);
    header.addColumn ("Tempo", 7, 100);
    header.setSize (300, 24);
    header.setSortColumnId (4, true);
    // The header has no column 99, so this id must simply have no effect, while 6 marks "Key".
    laf.setFilteredColumns ({6, 99});

    const auto image = PixelHelpers::paint (header);

    EXPECT_TRUE (near (image.getPixelAt (60, 3), 0xff282828));   // background
    EXPECT_TRUE (near (image.getPixelAt (150, 23), 0xff444444)); // bottom line
    EXPECT_TRUE (near (image.getPixelAt (99, 12), 0xff444444));  // separator after "Name"

    // Sorted forwards, not filterable: the arrow sits at W + 6 .. W + 18 with W = 80.
    EXPECT_TRUE (near (image.getPixelAt (92, 14), 0xff3d85c6, 20));
    // The same column near the top edge shows plain background, so the blue below belongs to the
    // arrow and not to a highlighted header cell.
    EXPECT_TRUE (near (image.getPixelAt (92, 3), 0xff282828));

    // Funnels at width - 12: blue for the filtered "Key", grey for "Tempo".
    EXPECT_TRUE (near (image.getPixelAt (100 + 88, 8), 0xff3d85c6, 20));
    EXPECT_TRUE (near (image.getPixelAt (200 + 88, 8), 0xff5a5a5a, 20));

    // Markers change only when the header repaints, and only for filterable ids.
    laf.setFilteredColumns ({});
    // Painting again is what brings the change to light; the first image keeps the old markers.
    const auto after = PixelHelpers::paint (header);
    EXPECT_TRUE (near (after.getPixelAt (100 + 88, 8), 0xff5a5a5a, 20));

    header.setLookAndFeel (nullptr);
}

namespace
{
/** The last column of bright title ink in a header painted with the given columns. */
int titleInkEnd (const juce::Image& image, int fromX, int toX)
{
    int end = -1;
    // Title ink is bright and nearly grey. The blue arrow or funnel fails with a red of 0x3d and
    // the grey funnel with 0x5a, both under 0x90, so neither counts as text. The result is -1 when
    // no ink is found, and toX itself is not searched.
    for (int x = fromX; x < toX; ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 0x90 && std::abs (c.getRed() - c.getBlue()) < 0x20)
                end = x;
    return end;
}
} // namespace

TEST (AppLookAndFeel, NarrowHeaderTitlesStayReadableSortedOrNotAndKeepAGapBeforeTheNext)
{
    AppLookAndFeel laf;
    // Each call builds a new header, so the sorted and the unsorted picture share no state. The
    // columns cover x 0 to 54, 55 to 134 and 135 to 194.
    const auto paint = [&] (bool sortTempo) {
        juce::TableHeaderComponent header;
        header.setLookAndFeel (&laf);
        header.addColumn ("Similarity", 3, 55);
        header.addColumn ("Octave", 4, 80);
        header.addColumn ("Tempo", 7, 60);
        header.setSize (195, 24);
        if (sortTempo)
            header.setSortColumnId (7, true);
        auto image = PixelHelpers::paint (header);
        header.setLookAndFeel (nullptr);
        return image;
    };
    const auto plain = paint (false), sorted = paint (true);

    // "Tempo" sorted, beside its arrow and funnel, spans most of what it spans unsorted (not "Te").
    const int tempoStart = 135 + 4;
    const int unsortedEnd = titleInkEnd (plain, 135, 195), sortedEnd = titleInkEnd (sorted, 135, 195);
    // A missing title would give -1 here and make the comparison below meaningless, so the test
    // stops.
    ASSERT_GT (unsortedEnd, tempoStart);
    // If the unsorted title ends at 175, it spans 36 pixels from 139, and the sorted one has to
    // span at least 24, ending at 163 or later.
    EXPECT_GE (sortedEnd - tempoStart, (unsortedEnd - tempoStart) * 2 / 3) << sortedEnd << " vs " << unsortedEnd;
    const auto titleFont = juce::Font (14.0f).withHorizontalScale (0.9f);
    // The width of each title, narrowed by the squeeze factor, has to fit the room that
    // headerTitleWidth leaves in a sorted column. Only "Similarity" is passed as not filterable.
    for (const auto& [title, width, filterable] : {std::tuple ("Tempo", 60, true), std::tuple ("Key", 60, true),
                                                   std::tuple ("Similarity", 55, false), std::tuple ("Parts", 60, true)})
        EXPECT_LE (titleFont.getStringWidthFloat (title) * AppLookAndFeel::headerTitleSqueeze,
                   (float) AppLookAndFeel::headerTitleWidth (width, true, filterable))
            << title << " fits whole, sorted, at its first width";
    // This puts the limit at 195 - 18 - 8 = 169, left of both markers.
    EXPECT_LT (sortedEnd, 195 - 18 - 8) << "clear of the arrow and the funnel";

    // "Similarity" ends a gap before its column does, so it never runs into "Octave".
    EXPECT_LE (titleInkEnd (plain, 0, 55), 55 - 4);
}

TEST (AppLookAndFeel, ZeroSizedComponentsDrawWithoutError)
{
    AppLookAndFeel laf;
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);

    // Neither the header nor the button is ever given a size, so both are 0 x 0. The column is
    // drawn as sorted and the button as a sign button, so the arrow and the sign meet the empty
    // area too; getting to the end is the whole test.
    juce::TableHeaderComponent header;
    laf.drawTableHeaderBackground (g, header);
    laf.drawTableHeaderColumn (g, header, "Genre", 19, 0, 0, false, false, juce::TableHeaderComponent::sortedBackwards);

    juce::TextButton button ("+");
    laf.drawButtonBackground (g, button, juce::Colours::grey, false, false);
    SUCCEED();
}
