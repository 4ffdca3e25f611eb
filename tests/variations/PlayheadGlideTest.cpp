/*
 * Feeds reported positions to a glide and checks when the shown one jumps and when it moves
 * gradually. A report sets the target, ticks close the gap, and reset makes the next report jump
 * again.
 */
#include "variations/PlayheadGlide.h"

#include <gtest/gtest.h>

TEST (PlayheadGlide, TheFirstReportAndAJumpBackAreShownAtOnce)
{
    const struct
    {
        const char* what;
        double shown, report;
        bool atOnce;
    } cases[] = {
        {"a step forward glides", 0.40, 0.45, false},
        {"a step back within 0.03 glides", 0.40, 0.38, false},
        {"a loop restart is shown at once", 0.90, 0.10, true},
        {"a report past the end is the end", 0.40, 1.70, false},
    };
    for (const auto& c : cases)
    {
        PlayheadGlide glide;
        EXPECT_TRUE (glide.report (c.shown)) << "the first report after a reset: " << c.what;
        EXPECT_EQ (glide.shown(), c.shown);
        // True means the report was shown at once. False leaves the shown position where it was
        // until the next tick.
        EXPECT_EQ (glide.report (c.report), c.atOnce) << c.what;
        EXPECT_EQ (glide.shown(), c.atOnce ? c.report : c.shown) << c.what;
        EXPECT_LE (glide.target(), 1.0) << c.what;
    }
}

TEST (PlayheadGlide, EachTickMovesAFifthOfTheWayAndTheGlideSettles)
{
    PlayheadGlide glide;
    glide.report (0.4);
    glide.report (0.5);
    ASSERT_TRUE (glide.tick());
    // One fifth of the gap: 0.4 + 0.1 / 5 = 0.42, then 0.42 + 0.08 / 5 = 0.436.
    EXPECT_NEAR (glide.shown(), 0.42, 1e-12);
    ASSERT_TRUE (glide.tick());
    EXPECT_NEAR (glide.shown(), 0.436, 1e-12);

    int ticks = 2;
    while (glide.tick())
        ++ticks;
    // 0.1 * 0.8^n falls below 0.0005 after 24 steps.
    EXPECT_EQ (ticks, 24);
    // Exact, because the last step lands on the target.
    EXPECT_EQ (glide.shown(), 0.5);
    EXPECT_FALSE (glide.tick()) << "a settled glide stays settled";

    glide.reset();
    EXPECT_EQ (glide.shown(), 0.0);
    EXPECT_TRUE (glide.report (0.7)) << "after a stop the next report is shown at once";
}
