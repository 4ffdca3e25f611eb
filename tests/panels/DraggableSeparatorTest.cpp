/*
 * Tests a separator bar that reports mouse drags to listeners as horizontal steps. The listener
 * used here moves the bar on each report, which shifts the frame that later mouse positions are
 * measured in, so the steps must still add up to the real movement. Painting is tested separately,
 * idle and hovered.
 */
#include <numeric>
#include <gtest/gtest.h>

#include "ui/PixelHelpers.h"
#include "panels/DraggableSeparator.h"

namespace
{
/** Moves the bar by each delta, as the main controller's relayout does. */
struct MovingListener : DraggableSeparator::Listener
{
    void separatorDragged (DraggableSeparator* s, int delta) override
    {
        deltas.push_back (delta);
        s->setTopLeftPosition (s->getX() + delta, s->getY());
    }
    std::vector<int> deltas;
};

/** A mouse event at a point given in the parent's frame. */
juce::MouseEvent at (DraggableSeparator& bar, int parentX, int parentY)
{
    // Uses the bar's position at this moment, so each event has to be built after the previous
    // drag has moved the bar.
    const juce::Point<float> local ((float) (parentX - bar.getX()), (float) (parentY - bar.getY()));
    // The press position passed in is the same point as the current one, so the bar cannot take
    // the drag distance from the event.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &bar, &bar, juce::Time::getCurrentTime(), local, juce::Time::getCurrentTime(), 1, false);
}

struct Fixture
{
    Fixture()
    {
        parent.setSize (600, 400);
        parent.addAndMakeVisible (bar);
        bar.setBounds (100, 0, 4, 400);
        // Added twice, and followed by a null, to show that neither leads to extra reports.
        bar.addListener (&listener);
        bar.addListener (&listener);
        bar.addListener (nullptr);
    }

    int sum() const { return std::accumulate (listener.deltas.begin(), listener.deltas.end(), 0); }

    juce::Component parent;
    DraggableSeparator bar;
    MovingListener listener;
};
} // namespace

TEST (DraggableSeparator, DeltasSumToTheMouseMovementWhileTheBarMoves)
{
    Fixture f;
    // The press is 2 pixels into the bar. At 112 the local x is 12, so the step is 10 and the bar
    // moves to 110; at 122 the local x is 12 again.
    f.bar.mouseDown (at (f.bar, 102, 50));
    for (int x : {112, 122, 132})
        f.bar.mouseDrag (at (f.bar, x, 50));

    EXPECT_EQ (f.listener.deltas, (std::vector<int>{10, 10, 10})); // one listener, once
    EXPECT_EQ (f.bar.getX(), 130);

    // Back to the press point and vertical movement alone.
    f.bar.mouseDrag (at (f.bar, 90, 50));
    f.bar.mouseDrag (at (f.bar, 102, 50));
    f.bar.mouseDrag (at (f.bar, 102, 300));
    EXPECT_EQ (f.sum(), 0);
    EXPECT_EQ (f.listener.deltas.back(), 0);
}

TEST (DraggableSeparator, PressWithoutMovementSendsNothing)
{
    Fixture f;
    f.bar.mouseDown (at (f.bar, 101, 10));
    EXPECT_TRUE (f.listener.deltas.empty());
}

TEST (DraggableSeparator, PaintsALineIdleAndAFillWhileHovered)
{
    DraggableSeparator bar;
    bar.setSize (6, 20);

    auto idle = PixelHelpers::paint (bar);
    // The idle line covers the two middle columns of the 6 pixel width, leaving the edges
    // transparent.
    EXPECT_TRUE (PixelHelpers::near (idle.getPixelAt (2, 10), juce::Colours::darkgrey.getARGB()));
    EXPECT_TRUE (PixelHelpers::near (idle.getPixelAt (3, 10), juce::Colours::darkgrey.getARGB()));
    EXPECT_EQ (idle.getPixelAt (0, 10).getAlpha(), 0);
    EXPECT_EQ (idle.getPixelAt (5, 10).getAlpha(), 0);

    // Calls the handler directly, so no real pointer is needed.
    bar.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &bar, &bar, {}, {}, {}, 1, false));
    auto hovered = PixelHelpers::paint (bar);
    EXPECT_TRUE (PixelHelpers::near (hovered.getPixelAt (0, 10), juce::Colours::lightgrey.getARGB()));
    EXPECT_TRUE (PixelHelpers::near (hovered.getPixelAt (5, 19), juce::Colours::lightgrey.getARGB()));
}
