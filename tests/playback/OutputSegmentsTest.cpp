/*
 * Checks the table behind a four-part output selector: which mode each segment stands for, which
 * segments are offered, and where a selection goes that is not. The functions work on plain
 * values, and the offer from compute is what correctedSelection judges a segment by.
 */
#include "playback/OutputSegments.h"

#include <gtest/gtest.h>

TEST (OutputSegmentsTest, TableConvertsBothWays)
{
    // The last two are swapped: segment 2 is mode 3 and segment 3 is mode 2, so an index cannot be
    // used as a mode.
    const int modes[] = {0, 1, 3, 2};
    for (int segment = 0; segment < 4; ++segment)
    {
        EXPECT_EQ (OutputSegments::segmentToMode (segment), modes[segment]);
        EXPECT_EQ (OutputSegments::modeToSegment (OutputSegments::segmentToMode (segment)), segment);
    }
    EXPECT_EQ (OutputSegments::segmentToMode (4), -1);
    EXPECT_EQ (OutputSegments::segmentToMode (-1), -1);
}

TEST (OutputSegmentsTest, OfferFollowsPluginAndSynthesizerAvailability)
{
    struct Case
    {
        bool manager, plugin, synth;
        std::array<bool, 4> enabled;
    };
    // Without a manager, segment 1 alone is offered, whatever else is there. With one, segment 3
    // joins it, the plug-in adds 0 and the synthesizer adds 2.
    for (const auto& c : {Case{false, true, true, {false, true, false, false}},
                          Case{true, false, false, {false, true, false, true}},
                          Case{true, true, false, {true, true, false, true}},
                          Case{true, false, true, {false, true, true, true}},
                          Case{true, true, true, {true, true, true, true}}})
    {
        const auto offer = OutputSegments::compute (c.manager, c.plugin, c.synth);
        EXPECT_EQ (offer.enabled, c.enabled);
        // Only the plug-in and System Synth segments explain why they are not offered.
        for (int s : {0, 2})
            EXPECT_EQ (offer.tooltips[(size_t) s].isEmpty(), c.enabled[(size_t) s]) << s;
        EXPECT_TRUE (offer.tooltips[1].isEmpty() && offer.tooltips[3].isEmpty());
    }
    EXPECT_TRUE (OutputSegments::compute (true, true, false).tooltips[2].contains ("FluidSynth"));
    EXPECT_TRUE (OutputSegments::compute (true, false, true).tooltips[0].contains ("NOT connected to plugin"));
}

TEST (OutputSegmentsTest, UnofferedSelectionFallsBackToInternalSynth)
{
    const auto none = OutputSegments::compute (true, false, false);
    EXPECT_EQ (OutputSegments::correctedSelection (0, none), 1);
    EXPECT_EQ (OutputSegments::correctedSelection (2, none), 1);
    // Here -1 means that nothing needs correcting, as segment 3 is offered.
    EXPECT_EQ (OutputSegments::correctedSelection (3, none), -1);
    EXPECT_EQ (OutputSegments::correctedSelection (-1, none), 1);
    // With nothing selected, the plug-in segment is taken if offered, otherwise segment 1 as
    // above.
    EXPECT_EQ (OutputSegments::correctedSelection (-1, OutputSegments::compute (true, true, false)), 0);
}
