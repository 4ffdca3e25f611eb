/*
 * Checks a single variation card without its window: when its splitter button works, and how its
 * borders show playback. The first test reads the button's configuration from the card's gutter
 * and calls its click handler directly; the second paints the card into an image and compares
 * single pixels. Both look at the card again after each change of state.
 */
#include "ui/PixelHelpers.h"
#include "variations/view/VariationCard.h"

#include <gtest/gtest.h>

namespace
{
// Gives null when the gutter has no such button. The pointer leads into the gutter's own list, so
// look the button up again after a call that may change the buttons.
const ThumbnailGutter::ButtonConfig* buttonOf (const VariationCard& card, const juce::String& id)
{
    for (const auto& b : card.getGutter().getButtons())
        if (b.config.id == id)
            return &b.config;
    return nullptr;
}
} // namespace

TEST (VariationCard, TheSplitterButtonOpensOnlyFilesWithSeveralNotedTracks)
{
    struct Case
    {
        int notedTracks;
        bool opens;
        const char* tooltip;
    };
    const Case cases[] = {{1, false, "Single-track file (splitting not available)"}, {2, true, "Split multitrack MIDI file"}};
    for (const auto& c : cases)
    {
        // The index 3 is what the splitter callback must hand back, which tells it apart from the
        // -1 of a callback that was not called.
        VariationCard card (3, "song_ShrinkExpand_04.mid", "Shrink/Expand", {});
        EXPECT_EQ (buttonOf (card, "splitter"), nullptr) << "no icon, no button";
        int opened = -1;
        card.onOpenSplitter = [&opened] (int index) { opened = index; };
        card.setSplitter (juce::Image (juce::Image::ARGB, 4, 4, true), c.notedTracks);

        const auto* split = buttonOf (card, "splitter");
        ASSERT_NE (split, nullptr);
        EXPECT_EQ (split->enabled, c.opens);
        EXPECT_EQ (split->tooltip, c.tooltip);
        // The handler is called even for the disabled button: with one noted track it must do
        // nothing, so opened stays -1.
        split->onClick();
        EXPECT_EQ (opened, c.opens ? 3 : -1) << c.notedTracks;
    }
}

TEST (VariationCard, ThePlayingCardHasOrangeBordersRoundItsThumbnailAndGutter)
{
    VariationCard card (0, "song_ShrinkExpand_01.mid", "Shrink/Expand", {});
    // The card needs a size first, because the sample points come from the laid out canvas and
    // gutter.
    card.setBounds (0, 0, 300, 230);
    const auto& canvas = card.getCanvas();
    const auto& gutter = card.getGutter();
    auto borders = [&] {
        const auto image = PixelHelpers::paint (card);
        // Samples the middle of the canvas's top edge and of the gutter's bottom edge. getBottom
        // is one past the last row, hence the minus one.
        return std::make_pair (image.getPixelAt (canvas.getX() + canvas.getWidth() / 2, canvas.getY()),
                               image.getPixelAt (gutter.getX() + gutter.getWidth() / 2, gutter.getBottom() - 1));
    };
    // Playing comes first, so the second pass shows that the orange goes away again.
    for (const bool playing : {true, false})
    {
        card.setPlaying (playing);
        const auto expected = playing ? VariationCard::playingBorder : VariationCard::idleBorder;
        const auto [thumbnail, column] = borders();
        EXPECT_TRUE (PixelHelpers::near (thumbnail, expected)) << (playing ? "playing" : "stopped");
        EXPECT_TRUE (PixelHelpers::near (column, expected)) << (playing ? "playing" : "stopped");
    }
}
