/*
 * Drives a channel card without a window: sets its state, then reads back the gutter buttons, the
 * bounds of its children and the selection. The card works out buttons and layout from its file
 * path, icons, play state and channels, so each test changes those and looks at the outcome.
 * Callbacks are replaced by small recorders.
 */
#include "splitter/view/ChannelCardComponent.h"

#include <gtest/gtest.h>

namespace
{
// Has no file path, so a card made from it starts with its buttons disabled.
ChannelInfo bassPart()
{
    ChannelInfo part;
    part.channel = 2;
    part.name = "Bass";
    part.lowestNote = 36;
    part.highestNote = 43;
    part.extractedChannel = 2;
    return part;
}

// Flattens each button to id, label and tooltip, plus a mark when disabled, so one comparison
// covers presence, order, text and state.
juce::StringArray gutterLine (const ChannelCardComponent& card)
{
    juce::StringArray line;
    for (const auto& b : card.gutter.getButtons())
        line.add (b.config.id + " " + b.config.label + " " + b.config.tooltip + (b.config.enabled ? "" : " (off)"));
    return line;
}
} // namespace

TEST (ChannelCardComponent, TheGutterOffersItsIconButtonsOnlyForAWrittenFile)
{
    ChannelCardComponent card (0, bassPart());
    EXPECT_EQ (gutterLine (card), (juce::StringArray{"drag : Drag to DAW (off)", "play > Play (off)"}))
        << "no icons: no zoom and no variations button";

    // The picture does not matter, only that there is one: the zoom and variations buttons appear
    // once their icons are valid.
    card.zoomIcon = juce::Image (juce::Image::ARGB, 8, 8, true);
    card.variationsIcon = juce::Image (juce::Image::ARGB, 8, 8, true);
    card.setFilePath ("/tmp/part.mid");
    card.setPlaying (true);
    // An active loop turns the drag button into drag_loop, just as playing turns play into stop.
    card.setLoopRegion (0.25f, 0.75f, true);
    EXPECT_EQ (gutterLine (card), (juce::StringArray{"zoom Zoom View detailed piano roll", "drag_loop : Drag loop to DAW",
                                                     "variations Variations Generate variations from this channel",
                                                     "stop || Stop"}));

    juce::StringArray fired;
    card.onZoomClicked = [&] { fired.add ("zoom"); };
    card.onVariationsClicked = [&] { fired.add ("variations"); };
    card.onPlayClicked = [&] { fired.add ("play"); };
    card.onDragRequested = [&] { fired.add ("drag"); };
    // Drag buttons have no click handler, and calling an empty std::function throws, hence the
    // choice.
    for (const auto& b : card.gutter.getButtons())
        b.config.onClick ? b.config.onClick() : b.config.onDragStart();
    // The button now reads Stop but still fires the play callback, so the owner has to toggle.
    EXPECT_EQ (fired, (juce::StringArray{"zoom", "drag", "variations", "play"}));
}

TEST (ChannelCardComponent, LaysOutItsRowsAndShowsARemapBadgeOnlyForAnotherChannel)
{
    ChannelCardComponent card (0, bassPart());
    // A margin of 6 leaves 168 pixels across: 136 for the thumbnail plus 32 for the gutter. In the
    // bottom row 46 + 4 + 94 + 4 + 20 fills the same width.
    card.setBounds (0, 0, 180, 188);
    EXPECT_EQ (card.thumbnail.getBounds(), juce::Rectangle<int> (6, 6, 136, 128));
    EXPECT_EQ (card.gutter.getBounds(), juce::Rectangle<int> (142, 6, 32, 128));
    EXPECT_EQ (card.nameLabel.getBounds(), juce::Rectangle<int> (6, 138, 168, 20));
    EXPECT_EQ (card.selectToggle.getBounds(), juce::Rectangle<int> (154, 158, 20, 16));
    EXPECT_EQ (card.sendToStackButton.getBounds(), juce::Rectangle<int> (56, 158, 94, 20));
    EXPECT_EQ (card.rangeLabel.getBounds(), juce::Rectangle<int> (6, 158, 46, 16));
    EXPECT_EQ (card.nameLabel.getText(), "Ch 2: Bass");

    // A badge needs a remap from 1 to 16, a known source channel and a difference between them; 0
    // means unset on either side, and 17 is no MIDI channel.
    const struct
    {
        int remap, source;
        bool badge;
    } cases[] = {{5, 2, true}, {2, 2, false}, {5, 0, false}, {0, 2, false}, {17, 2, false}};
    for (const auto& c : cases)
    {
        card.remapChannel = c.remap;
        card.sourceChannel = c.source;
        // The fields are set directly, so the layout has to be run again by hand. The badge takes
        // its room from the name label.
        card.resized();
        EXPECT_EQ (! card.getBadgeArea().isEmpty(), c.badge) << c.remap << " from " << c.source;
        EXPECT_EQ (card.nameLabel.getWidth() < 168, c.badge) << c.remap << " from " << c.source;
    }

    ChannelCardComponent narrow (1, bassPart());
    // Eight pixels are less than the two margins of 6, so widths must stop at zero and not turn
    // negative.
    narrow.setBounds (0, 0, 8, 8); // everything at zero width, nothing fails
    EXPECT_EQ (narrow.nameLabel.getWidth(), 0);
}

TEST (ChannelCardComponent, AClickThatMovesFourPixelsOrLessTogglesTheSelection)
{
    ChannelCardComponent card (0, bassPart());
    card.setBounds (0, 0, 180, 188);
    int toggles = 0;
    card.onSelectionToggled = [&] { ++toggles; };
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The mouse-up carries the press position too, and the dragged flag stays false, so the
    // movement shows only in the distance between the two points.
    auto click = [&] (juce::Point<float> from, juce::Point<float> to) {
        const auto now = juce::Time::getCurrentTime();
        card.mouseDown (juce::MouseEvent (source, from, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &card,
                                          &card, now, from, now, 1, false));
        card.mouseUp (juce::MouseEvent (source, to, {}, 1.0f, 0, 0, 0, 0, &card, &card, now, from, now, 1, false));
    };
    // Three across and three down is about 4.24 pixels in a straight line and still counts as a
    // click, so the limit is not held against the exact distance.
    click ({90, 150}, {93, 153});
    EXPECT_EQ (toggles, 1);
    EXPECT_TRUE (card.isSelected());
    EXPECT_TRUE (card.selectToggle.getToggleState());
    // Six pixels is a drag: neither the callback nor the selection may change.
    click ({90, 150}, {96, 150});
    EXPECT_EQ (toggles, 1);
    EXPECT_TRUE (card.isSelected());
}
