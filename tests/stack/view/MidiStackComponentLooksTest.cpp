/*
 * Paints single buttons offscreen through the drawer's look-and-feel classes and measures the
 * result by colour. Icons are plain red squares, so the red pixels give the icon's rectangle and
 * the pixels in the text colour give the text's. The tests compare those rectangles with the
 * expected slots, gaps and centres, leaving a few pixels of room for glyph shapes.
 */
#include "stack/view/MidiStackComponent.h"
#include "ui/PixelHelpers.h"

#include <gtest/gtest.h>

namespace
{
juce::Image redSquare (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    image.clear (image.getBounds(), juce::Colours::red);
    return image;
}

/** The smallest rectangle holding every pixel that passes the test. */
juce::Rectangle<int> pixelsWhere (const juce::Image& image, std::function<bool (juce::Colour)> wanted)
{
    // Stays empty when no pixel passes. A single stray match stretches the result, so the test
    // must fit one part of the picture only.
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (wanted (image.getPixelAt (x, y)))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({x, y, 1, 1});
    return area;
}

bool isIconRed (juce::Colour c)
{
    // The low green limit keeps text out: white has green 255 and the amber 0xffe0a040 has 160.
    return c.getRed() > 200 && c.getGreen() < 40 && c.getBlue() < 40;
}

bool isTextOf (juce::Colour c, juce::Colour text)
{
    // Blended glyph edges fall outside the tolerance of 6, so the measured text can be slightly
    // narrower than what is drawn.
    return PixelHelpers::near (c, text.getARGB(), 6);
}

juce::Image paintButton (juce::LookAndFeel& look, int width, const juce::String& text)
{
    juce::TextButton button (text);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setLookAndFeel (&look);
    button.setSize (width, 20);
    auto image = PixelHelpers::paint (button);
    // The button only borrows the look, which belongs to the caller, so it is detached while both
    // are alive.
    button.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (MidiStackComponentLooks, IconButtonsCentreTheIconAndTextAsOneGroup)
{
    const auto amber = juce::Colour (0xffe0a040);

    // The MIDI-Controller button's icon fills its slot (enlarged), the text follows a 4-pixel gap.
    MidiStackComponent::MidiButtonLAF midi;
    midi.icon = redSquare (4);
    auto image = paintButton (midi, 128, "MIDI-Controller");
    const auto icon = pixelsWhere (image, isIconRed);
    const auto text = pixelsWhere (image, [] (juce::Colour c) { return isTextOf (c, juce::Colours::white); });
    EXPECT_EQ (icon.getHeight(), 20);
    // The 20-pixel icon is centred in the 26-pixel slot, so the slot starts 3 pixels left of it
    // and the text at least 27 pixels right of the icon's edge.
    EXPECT_GE (text.getX(), icon.getX() + 26 + 4 - 3) << "the slot is 26 wide, the gap 4";
    EXPECT_NEAR (icon.getX() - 3 + (text.getRight() - icon.getX() + 3) / 2.0, 64.0, 4.0) << "the group is centred";

    // The key-shift badge never enlarges its icon: it sits in the 16 x 16 box at y 2.
    MidiStackComponent::KeyShiftButtonLAF keyShift;
    keyShift.icon = redSquare (4);
    image = paintButton (keyShift, 160, "Key Shift: D minor");
    const auto small = pixelsWhere (image, isIconRed);
    EXPECT_EQ (small.getWidth(), 4);
    // The box runs from y 2 to 18, so its middle is 10.
    EXPECT_EQ (small.getCentreY(), 10);
    EXPECT_GT (pixelsWhere (image, [&] (juce::Colour c) { return isTextOf (c, amber); }).getX(), small.getRight()) << "amber text after the icon";

    // Without an icon the text alone is centred.
    keyShift.icon = {};
    image = paintButton (keyShift, 160, "Key Shift: D minor");
    const auto alone = pixelsWhere (image, [&] (juce::Colour c) { return isTextOf (c, amber); });
    EXPECT_NEAR (alone.getCentreX(), 80, 3);
}

TEST (MidiStackComponentLooks, TheChordFitButtonShowsTheSwitchNotItsOwnState)
{
    for (const bool active : {false, true})
    {
        SCOPED_TRACE (active ? "on" : "off");
        // The button itself is never toggled; only the look's flag changes between the two passes.
        MidiStackComponent::VivarOraButtonLAF look;
        look.active = active;
        look.icon = redSquare (16);
        const auto image = paintButton (look, 80, {});
        const auto colour = juce::Colour (active ? 0xffe0a040 : 0xff888888);
        EXPECT_FALSE (pixelsWhere (image, [&] (juce::Colour c) { return isTextOf (c, colour); }).isEmpty()) << "\"Chord Fit\" in its colour";

        // The icon over black at its opacity.
        const auto icon = pixelsWhere (image, [] (juce::Colour c) { return c.getRed() > 60 && c.getGreen() < 20 && c.getBlue() < 20; });
        ASSERT_FALSE (icon.isEmpty());
        EXPECT_NEAR (image.getPixelAt (icon.getCentreX(), icon.getCentreY()).getRed(), (active ? 0.85f : 0.4f) * 255.0f, 4.0f);
    }
}
