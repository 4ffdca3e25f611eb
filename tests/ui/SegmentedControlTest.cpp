/*
 * Checks a row of selectable segments: its geometry and hit testing, which clicks select or are
 * refused, the tooltip of the hovered segment, and the painted colours. The tests share a fixture
 * of four segments whose callback appends to a list, so a test can tell a change of selection from
 * a notification. Mouse handlers are called directly, with x positions worked out from the
 * fixture's width of 303.
 */
#include <gtest/gtest.h>

#include "ui/PixelHelpers.h"
#include "ui/SegmentedControl.h"

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

/** Records what reaches the framework's logger. */
struct CapturingLogger : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    // The framework keeps only a plain pointer to the logger, so it is cleared here; otherwise
    // later messages would go to a destroyed object.
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

struct Fixture
{
    Fixture()
    {
        control.setSegmentLabels ({"Synth", "Drums", "System", "Plug-in"});
        control.setSize (303, 30); // four segments of 73.5 px with 3 px gaps
        // The callback holds this object's address, so a Fixture has to stay where it was built.
        control.onSegmentSelected = [this] (int i) { selected.push_back (i); };
    }

    SegmentedControl control;
    std::vector<int> selected;
};
} // namespace

TEST (SegmentedControl, LaysOutSegmentsWithGapsAndHitsHalfOpenRectangles)
{
    Fixture f;
    // Segments start 73.5 + 3 = 76.5 px apart.
    EXPECT_EQ (f.control.getSegmentBounds (1), juce::Rectangle<float> (76.5f, 0.0f, 73.5f, 30.0f));

    struct Case
    {
        int x;
        int y;
        int index;
    };
    // Segment 0 ends at 73.5, so x 73 hits and 74 falls in the gap. Segment 3 runs from 229.5 to
    // 303, so 302 hits and 303 does not. The bottom edge is excluded too: y 29 hits, 30 misses.
    const Case cases[] = {{0, 0, 0}, {73, 29, 0}, {74, 5, -1}, {75, 5, -1}, {77, 5, 1}, {302, 5, 3}, {303, 5, -1}, {10, 30, -1}, {-1, 5, -1}};

    for (const auto& c : cases)
        EXPECT_EQ (f.control.getSegmentAtPosition ({c.x, c.y}), c.index) << c.x << "," << c.y;

    // With three segments the fourth is neither laid out nor hit.
    f.control.setSegmentLabels ({"A", "B", "C"});
    f.control.setSize (303, 30);
    // The size has not changed, so setSize alone does not trigger resized. With three segments
    // each is (303 - 6) / 3 = 99 px wide, and the last, from 204 to 303, takes x 300.
    f.control.resized();
    EXPECT_EQ (f.control.getNumSegments(), 3);
    EXPECT_EQ (f.control.getSegmentAtPosition ({300, 5}), 2);
    EXPECT_TRUE (f.control.getSegmentBounds (3).isEmpty());
}

TEST (SegmentedControl, ClicksSelectEnabledSegmentsOnly)
{
    Fixture f;
    CapturingLogger log;
    f.control.setSegmentEnabled (2, false);
    std::vector<int> refused;
    f.control.onDisabledSegmentClicked = [&] (int index) { refused.push_back (index); };

    f.control.mouseDown (mouseAt (f.control, 10, 10)); // already selected
    f.control.mouseDown (mouseAt (f.control, 75, 10)); // in the gap
    EXPECT_TRUE (f.selected.empty());

    // x 160 lies in segment 2, which spans 153 to 226.5. Each refused click logs a line and calls
    // back, repeats included, while the selection stays at 0.
    f.control.mouseDown (mouseAt (f.control, 160, 10)); // disabled
    f.control.mouseDown (mouseAt (f.control, 160, 10));
    EXPECT_TRUE (f.selected.empty());
    EXPECT_EQ (f.control.getSelectedSegment(), 0);
    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_EQ (log.lines[0], "SegmentedControl::mouseDown - Segment 2 is disabled, ignoring click");
    EXPECT_EQ (refused, (std::vector<int>{2, 2})) << "its owner hears of each, to say why";

    f.control.mouseDown (mouseAt (f.control, 250, 10));
    EXPECT_EQ (f.selected, std::vector<int>{3});
    EXPECT_EQ (f.control.getSelectedSegment(), 3);
}

TEST (SegmentedControl, SetSelectedSegmentNeverCallsBack)
{
    Fixture f;
    f.control.setSegmentEnabled (1, false);

    // -1, 4 and 7 lie outside 0 to 3, and 0 is selected already, so segment 0 stays selected
    // throughout.
    for (int bad : {-1, 4, 7, 0})
    {
        f.control.setSelectedSegment (bad);
        EXPECT_EQ (f.control.getSelectedSegment(), 0) << bad;
    }

    f.control.setSelectedSegment (1); // allowed even though disabled
    EXPECT_EQ (f.control.getSelectedSegment(), 1);
    EXPECT_TRUE (f.selected.empty());
}

TEST (SegmentedControl, TooltipFollowsTheHoveredSegment)
{
    Fixture f;
    f.control.setSegmentTooltip (1, "Drum kit");
    f.control.setSegmentTooltip (3, ""); // removing what is not there changes nothing

    EXPECT_EQ (f.control.getTooltip(), juce::String());
    f.control.mouseMove (mouseAt (f.control, 80, 10));
    EXPECT_EQ (f.control.getHoveredSegment(), 1);
    EXPECT_EQ (f.control.getTooltip(), "Drum kit");

    // Segment 3 has no tooltip, so the text of segment 1 must not linger.
    f.control.mouseMove (mouseAt (f.control, 250, 10));
    EXPECT_EQ (f.control.getTooltip(), juce::String());

    f.control.mouseExit (mouseAt (f.control, 0, 0));
    EXPECT_EQ (f.control.getHoveredSegment(), -1);

    f.control.setSegmentTooltip (1, "");
    f.control.mouseMove (mouseAt (f.control, 80, 10));
    EXPECT_EQ (f.control.getTooltip(), juce::String());
}

TEST (SegmentedControl, PaintsEachStateWithItsGradient)
{
    Fixture f;
    f.control.setSegmentEnabled (2, false);
    // Empty labels keep text out of the sampled pixels. They are set after segment 2 is disabled,
    // which also requires that state to outlast new labels.
    f.control.setSegmentLabels ({"", "", "", ""});
    f.control.setSize (303, 30);
    f.control.resized();

    // x 30, 110 and 190 fall in segments 0, 1 and 2. The samples lie slightly inside the edges,
    // where a gradient has already moved off its end colour, hence tolerances wider than the
    // default 3.
    const auto image = PixelHelpers::paint (f.control);

    // Near the top edge of each body: selected blue, idle dark grey, disabled grey.
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (30, 2), 0xff4a7aaa, 6));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (110, 2), 0xff2a2a2a, 6));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (190, 2), 0xff3a3a3a, 6));
    // Near the bottom: the gradients' second colours.
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (30, 27), 0xff3a6a9a, 8));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (110, 27), 0xff1a1a1a, 8));
}
