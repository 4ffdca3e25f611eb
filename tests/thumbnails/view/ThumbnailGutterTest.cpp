#include <gtest/gtest.h>

#include "ui/PixelHelpers.h"
#include "ThumbnailViewTestHelpers.h"
#include "thumbnails/view/ThumbnailGutter.h"

#include <map>

using ThumbnailViewTestHelpers::mouseAt;
using ThumbnailViewTestHelpers::render;

namespace
{
/** A 30-px gutter of 28-px buttons whose callbacks count into `calls` by "id:kind". */
struct GutterFixture
{
    GutterFixture()
    {
        gutter.setSize (30, 200);
        gutter.clock = [this] { return now; };
    }

    ThumbnailGutter::ButtonConfig button (const juce::String& id, bool click, bool drag, bool doubleClick,
                                          bool rightClick, bool enabled = true)
    {
        ThumbnailGutter::ButtonConfig config;
        config.id = id;
        config.label = id;
        config.tooltip = "Tip " + id;
        config.enabled = enabled;
        const auto counter = [this, id] (const char* kind) { return [this, id, kind] { ++calls[id + ":" + kind]; }; };
        if (click)
            config.onClick = counter ("click");
        if (drag)
            config.onDragStart = counter ("drag");
        if (doubleClick)
            config.onDoubleClick = counter ("double");
        if (rightClick)
            config.onRightClick = counter ("right");
        return config;
    }

    // Button i covers y = 8 + 36 i .. 8 + 36 i + 27.
    static float centreY (int index) { return 8.0f + 36.0f * (float) index + 14.0f; }

    void press (int index, juce::ModifierKeys mods = {})
    {
        gutter.mouseDown (mouseAt (gutter, 15.0f, centreY (index), mods));
    }
    void dragBy (int index, float dx, float dy)
    {
        const juce::Point<float> down (15.0f, centreY (index));
        gutter.mouseDrag (mouseAt (gutter, down.x + dx, down.y + dy, {}, down));
    }
    void release (int index) { gutter.mouseUp (mouseAt (gutter, 15.0f, centreY (index))); }
    void click (int index)
    {
        press (index);
        release (index);
    }

    int count (const juce::String& key) const
    {
        const auto found = calls.find (key);
        return found == calls.end() ? 0 : found->second;
    }

    ThumbnailGutter gutter{28};
    juce::uint32 now = 10000;
    std::map<juce::String, int> calls;
};
} // namespace

TEST (ThumbnailGutter, LaysButtonsOutInOneCentredColumn)
{
    GutterFixture f;
    f.gutter.setButtons ({f.button ("play", true, false, false, false), f.button ("zoom", true, false, false, false)});
    EXPECT_EQ (f.gutter.getButtons()[0].bounds, juce::Rectangle<int> (1, 8, 28, 28));
    EXPECT_EQ (f.gutter.getButtons()[1].bounds, juce::Rectangle<int> (1, 44, 28, 28));

    f.gutter.setButtonSpacing (2);
    EXPECT_EQ (f.gutter.getButtons()[1].bounds.getY(), 38);

    // Narrower than the buttons: x goes negative and the buttons are cut at both sides.
    f.gutter.setSize (20, 200);
    EXPECT_EQ (f.gutter.getButtons()[0].bounds.getX(), -4);
}

TEST (ThumbnailGutter, DispatchesClicksDragsDoubleAndRightClicks)
{
    GutterFixture f;
    f.gutter.setButtons ({f.button ("play", true, false, true, true),
                          f.button ("drag", true, true, false, false),
                          f.button ("zoom", true, false, false, false, false),
                          f.button ("drum", true, false, false, false)});

    // A plain button clicks at once on the press.
    f.click (0);
    EXPECT_EQ (f.count ("play:click"), 1);

    // 299 ms later the second press is a double click, and a third quick press starts anew.
    f.now += 299;
    f.click (0);
    EXPECT_EQ (f.count ("play:double"), 1);
    EXPECT_EQ (f.count ("play:click"), 1);
    f.now += 10;
    f.click (0);
    EXPECT_EQ (f.count ("play:click"), 2);
    EXPECT_EQ (f.count ("play:double"), 1);

    // 300 ms apart: two clicks.
    f.now += 300;
    f.click (0);
    EXPECT_EQ (f.count ("play:click"), 3);
    EXPECT_EQ (f.count ("play:double"), 1);

    // A button without onDoubleClick: a quick second press is just a click.
    f.click (3);
    f.now += 50;
    f.click (3);
    EXPECT_EQ (f.count ("drum:click"), 2);

    // Right click and Ctrl-click go to onRightClick only.
    f.now += 1000;
    f.press (0, juce::ModifierKeys::rightButtonModifier);
    f.press (0, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (f.count ("play:right"), 2);
    EXPECT_EQ (f.count ("play:click"), 3);

    // Right click on a button without onRightClick acts as a primary press.
    f.press (3, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (f.count ("drum:click"), 3);

    // A drag button never clicks on press; 6 px of movement starts the drag once.
    f.press (1);
    f.dragBy (1, 3.0f, 3.0f);
    EXPECT_EQ (f.count ("drag:drag"), 0);
    f.dragBy (1, 0.0f, 6.0f);
    f.dragBy (1, 0.0f, 12.0f);
    f.release (1);
    EXPECT_EQ (f.count ("drag:drag"), 1);
    EXPECT_EQ (f.count ("drag:click"), 0);

    // A disabled button ignores the press, and a following drag starts nothing.
    f.press (2);
    f.dragBy (2, 0.0f, 20.0f);
    EXPECT_EQ (f.count ("zoom:click"), 0);
    EXPECT_EQ (f.count ("drag:drag"), 1);
    EXPECT_EQ (f.gutter.getPressedIndex(), -1);

    // Between buttons nothing happens.
    f.gutter.mouseDown (mouseAt (f.gutter, 15.0f, 38.0f));
    EXPECT_EQ (f.gutter.getPressedIndex(), -1);
}

TEST (ThumbnailGutter, KeyboardMovesTheSelectionAndClicks)
{
    GutterFixture f;
    f.gutter.setButtons ({f.button ("a", true, false, false, false), f.button ("b", true, true, false, false),
                          f.button ("c", true, false, false, false, false)});
    const juce::KeyPress tab (juce::KeyPress::tabKey);
    const juce::KeyPress shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress space (juce::KeyPress::spaceKey);

    EXPECT_FALSE (f.gutter.keyPressed (space, &f.gutter)) << "no selection";
    EXPECT_TRUE (f.gutter.keyPressed (shiftTab, &f.gutter));
    EXPECT_EQ (f.gutter.getSelectedIndex(), 2) << "Shift+Tab from none selects the last";
    EXPECT_FALSE (f.gutter.keyPressed (space, &f.gutter)) << "disabled";
    EXPECT_TRUE (f.gutter.keyPressed (tab, &f.gutter));
    EXPECT_EQ (f.gutter.getSelectedIndex(), 0) << "wraps";
    EXPECT_TRUE (f.gutter.keyPressed (tab, &f.gutter));
    EXPECT_TRUE (f.gutter.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &f.gutter));
    EXPECT_EQ (f.count ("b:click"), 1) << "Return clicks a drag button too";
    EXPECT_FALSE (f.gutter.keyPressed (juce::KeyPress ('x'), &f.gutter));

    f.gutter.setButtons ({});
    EXPECT_TRUE (f.gutter.keyPressed (tab, &f.gutter));
    EXPECT_EQ (f.gutter.getSelectedIndex(), -1);
}

TEST (ThumbnailGutter, HoverSetsTheTooltipAndActiveButtonsRunThePulseTimer)
{
    GutterFixture f;
    auto active = f.button ("drum", true, false, false, false);
    active.active = true;
    f.gutter.setButtons ({f.button ("play", true, false, false, false), active});
    EXPECT_TRUE (f.gutter.isPulseTimerRunning());

    f.gutter.mouseMove (mouseAt (f.gutter, 15.0f, GutterFixture::centreY (1)));
    EXPECT_EQ (f.gutter.getHoveredIndex(), 1);
    EXPECT_EQ (f.gutter.getTooltip(), "Tip drum");
    f.gutter.mouseExit (mouseAt (f.gutter, 40.0f, 0.0f));
    EXPECT_EQ (f.gutter.getHoveredIndex(), -1);
    EXPECT_TRUE (f.gutter.getTooltip().isEmpty());

    f.gutter.setButtons ({f.button ("play", true, false, false, false)});
    EXPECT_FALSE (f.gutter.isPulseTimerRunning());
}

TEST (ThumbnailGutter, DrawsVectorButtonsIconsAndBorder)
{
    GutterFixture f;
    juce::Image icon (juce::Image::ARGB, 10, 10, true);
    icon.clear ({0, 0, 10, 10}, juce::Colours::blue);
    auto iconButton = f.button ("zoom", true, false, false, false);
    iconButton.icon = icon;
    auto disabledPlay = f.button ("play", true, false, false, false, false);
    f.gutter.setButtons ({f.button ("play", true, false, false, false), f.button ("drag_loop", false, true, false, false),
                          iconButton, f.button ("stop", true, false, false, false), disabledPlay});

    // The generated active image of an icon is its orange silhouette.
    EXPECT_TRUE (PixelHelpers::near (f.gutter.getButtons()[2].activeImage.getPixelAt (5, 5), 0xffffa500));

    const auto pixels = render (f.gutter);
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (0, 100), 0xff505050)) << "border";
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (28, 4), 0xff1e1e1e)) << "background";
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (10, 22), 0xffffffff)) << "play triangle";
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (25, 22), 0xff1e1e1e)) << "right of the triangle";
    // drag_loop: centre (15, 58); the right dots of the top and middle rows are orange.
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (18, 52), 0xffffa500, 40));
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (12, 52), 0xffd3d3d3, 40));
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (18, 64), 0xffd3d3d3, 40));
    // The icon fills the button inset by 4 px.
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (15, 94), 0xff0000ff));
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (15, 82), 0xff1e1e1e));
    // stop: the square from +8.
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (15, 130), 0xffffffff));
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (6, 130), 0xff1e1e1e));
    // A disabled play button is grey.
    EXPECT_TRUE (PixelHelpers::near (pixels.getPixelAt (10, 166), 0xff808080));
}
