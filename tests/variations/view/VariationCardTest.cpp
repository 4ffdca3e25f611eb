#include "variations/view/VariationCard.h"

#include <gtest/gtest.h>

namespace
{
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
        VariationCard card (3, "song_ShrinkExpand_04.mid", "Shrink/Expand", {});
        EXPECT_EQ (buttonOf (card, "splitter"), nullptr) << "no icon, no button";
        int opened = -1;
        card.onOpenSplitter = [&opened] (int index) { opened = index; };
        card.setSplitter (juce::Image (juce::Image::ARGB, 4, 4, true), c.notedTracks);

        const auto* split = buttonOf (card, "splitter");
        ASSERT_NE (split, nullptr);
        EXPECT_EQ (split->enabled, c.opens);
        EXPECT_EQ (split->tooltip, c.tooltip);
        split->onClick();
        EXPECT_EQ (opened, c.opens ? 3 : -1) << c.notedTracks;
    }
}
