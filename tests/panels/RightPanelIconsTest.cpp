/*
 * Checks the panel's drawn icons, the tinting of a picture and the lookup that lets a file replace
 * a drawing. The helpers opaquePixels and ink reduce an image to a count and a colour, so the
 * tests judge pictures without stored reference images. Most tests work in memory; the last one
 * writes to a scratch folder and changes the process's working directory, which it puts back
 * before it examines what was loaded.
 */
#include "panels/RightPanelIcons.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Only an alpha above 200 counts, so the faint edge pixels of a smoothed line stay out of the
// figure.
int opaquePixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 200 ? 1 : 0;
    return count;
}

/** The colour of the most opaque pixel: the icon's ink. */
juce::Colour ink (const juce::Image& image)
{
    // Starts fully transparent, so an empty picture gives transparent black. The strict comparison
    // keeps the first of several equally opaque pixels.
    juce::Colour best;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}
} // namespace

TEST (RightPanelIcons, EveryIconIsDrawnOnATransparentGround)
{
    const auto names = RightPanelIcons::names();
    for (auto* expected : {"zoom_button.png", "drum_white.png", "drum_grey.png", "drum_orange.png",
                           "vivarora_button.png", "vivarora_grey.png", "vivarora_orange.png", "plugin_button.png",
                           "knob_button.png", "synth_button.png", "drumkit_button.png", "sync_button.png",
                           "variations_button.png", "multitracksplitter_button.png", "keyfilter_button.png"})
        EXPECT_TRUE (names.contains (expected)) << expected;

    juce::StringArray seen;
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto image = RightPanelIcons::draw (name, 48);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 48);
        EXPECT_EQ (image.getHeight(), 48);
        // The bottom left corner: the last row of a 48 pixel picture is 47.
        EXPECT_EQ (image.getPixelAt (0, 47).getAlpha(), 0);
        // Enough ink to read at 28 pixels, but an outline, not a filled square.
        const int ink = opaquePixels (image);
        // In whole numbers 2304 / 20 is 115 and 2304 / 2 is 1152, so 116 to 1151 opaque pixels
        // pass.
        EXPECT_GT (ink, 48 * 48 / 20);
        EXPECT_LT (ink, 48 * 48 / 2);

        // No two icons are the same picture, colour variants apart.
        juce::MemoryOutputStream bytes;
        juce::PNGImageFormat().writeImageToStream (RightPanelIcons::draw (name, 16), bytes);
        // Equal pixels encode to equal bytes, so comparing the texts compares the pictures.
        seen.add (bytes.getMemoryBlock().toBase64Encoding());
    }
    // Case has to count here: base64 texts that differ only in case are different pictures.
    seen.removeDuplicates (false);
    EXPECT_EQ (seen.size(), names.size());

    EXPECT_FALSE (RightPanelIcons::draw ("unknown.png").isValid());
    EXPECT_FALSE (RightPanelIcons::draw ("zoom_button.png", 0).isValid());
}

TEST (RightPanelIcons, StateVariantsDifferOnlyInColour)
{
    const struct
    {
        const char* name;
        juce::uint32 colour;
    } cases[] = {{"drum_white.png", 0xffffffff}, {"drum_grey.png", 0xff8c8c8c}, {"drum_orange.png", 0xffffa500}, {"vivarora_button.png", 0xffffffff}, {"vivarora_grey.png", 0xff8c8c8c}, {"vivarora_orange.png", 0xffffa500}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ink (RightPanelIcons::draw (c.name)).getARGB(), c.colour);
    }
    const auto white = RightPanelIcons::draw ("drum_white.png"), grey = RightPanelIcons::draw ("drum_grey.png");
    // Every third pixel of the default 64 by 64 drawing, 22 by 22 samples. Equal alpha at each
    // means the same shape under another colour.
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 64; x += 3)
            EXPECT_EQ (white.getPixelAt (x, y).getAlpha(), grey.getPixelAt (x, y).getAlpha());
}

TEST (RightPanelIcons, TintKeepsAlphaAndIgnoresTheColoursOwnAlpha)
{
    EXPECT_FALSE (RightPanelIcons::createTintedIcon ({}, juce::Colours::orange).isValid());

    // The image is cleared on creation, so the third pixel, never set, is the fully transparent
    // case.
    juce::Image source (juce::Image::ARGB, 3, 1, true);
    source.setPixelAt (0, 0, juce::Colours::blue);                               // opaque
    source.setPixelAt (1, 0, juce::Colours::blue.withAlpha ((juce::uint8) 128)); // half
    // The tint's own alpha is 0x40. The opaque pixel must still come out as 0xff, since alpha is
    // taken from the source alone.
    const auto tinted = RightPanelIcons::createTintedIcon (source, juce::Colour (0x40ffa500));
    ASSERT_EQ (tinted.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (tinted.getPixelAt (0, 0).getARGB(), 0xffffa500u);
    EXPECT_EQ (tinted.getPixelAt (1, 0).getAlpha(), 128);
    // ARGB images store colours multiplied by alpha, so a half transparent pixel loses a little in
    // rounding: 165 becomes about 83 and reads back near 165.
    EXPECT_NEAR (tinted.getPixelAt (1, 0).getRed(), 255, 2);
    EXPECT_NEAR (tinted.getPixelAt (1, 0).getGreen(), 165, 2);
    EXPECT_EQ (tinted.getPixelAt (2, 0).getAlpha(), 0);

    // A picture without alpha counts as opaque; a single channel is the alpha itself.
    juce::Image rgb (juce::Image::RGB, 1, 1, true);
    EXPECT_EQ (RightPanelIcons::createTintedIcon (rgb, juce::Colours::red).getPixelAt (0, 0).getARGB(), 0xffff0000u);
    juce::Image mask (juce::Image::SingleChannel, 2, 1, true);
    mask.setPixelAt (0, 0, juce::Colours::white.withAlpha ((juce::uint8) 200));
    const auto fromMask = RightPanelIcons::createTintedIcon (mask, juce::Colours::red);
    EXPECT_EQ (fromMask.getPixelAt (0, 0).getAlpha(), 200);
    EXPECT_EQ (fromMask.getPixelAt (1, 0).getAlpha(), 0);
}

TEST (RightPanelIcons, AFileInTheResourcesFolderWinsOverTheDrawing)
{
    TestHelpers::ScratchFolder scratch;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The lookup finds a Resources folder under the working directory.
    scratch.get().setAsCurrentWorkingDirectory();
    const auto resources = scratch.get().getChildFile ("Resources");
    resources.createDirectory();

    // No square drawing measures 5 by 7, so the size alone tells which source was used.
    juce::Image replacement (juce::Image::ARGB, 5, 7, true);
    replacement.setPixelAt (2, 2, juce::Colours::red);
    juce::FileOutputStream out (resources.getChildFile ("zoom_button.png"));
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (replacement, out));
    // The stream is still open when the icon is loaded; unflushed bytes would leave a cut picture
    // on disk.
    out.flush();
    // A folder of an icon's name, or a file that is no picture, falls through to the drawing.
    resources.getChildFile ("drum_grey.png").createDirectory();
    resources.getChildFile ("sync_button.png").replaceWithText ("not a picture");

    const auto zoom = RightPanelIcons::load ("zoom_button.png");
    const auto drum = RightPanelIcons::load ("drum_grey.png");
    const auto sync = RightPanelIcons::load ("sync_button.png");
    previous.setAsCurrentWorkingDirectory();

    EXPECT_EQ (zoom.getWidth(), 5);
    EXPECT_EQ (zoom.getHeight(), 7);
    EXPECT_EQ (drum.getWidth(), 64);
    EXPECT_EQ (sync.getWidth(), 64);
    EXPECT_FALSE (RightPanelIcons::load ("unknown.png").isValid());
}
