#include "app/ThrottledSave.h"

#include <gtest/gtest.h>

// The clock is a variable and the interval's end is the timer callback called by hand.
TEST (ThrottledSave, SavesAtOnceThenKeepsOneRequestPerIntervalForItsEnd)
{
    double now = 1000.0;
    int saves = 0;
    ThrottledSave throttle ([&] { ++saves; }, 300, [&] { return now; });

    throttle.request();
    EXPECT_EQ (saves, 1);

    // A burst inside the interval is one kept save, not a save per request and not none.
    now += 100;
    throttle.request();
    throttle.request();
    EXPECT_EQ (saves, 1);
    EXPECT_TRUE (throttle.isPending());

    now += 200;
    throttle.timerCallback();
    EXPECT_EQ (saves, 2);
    EXPECT_FALSE (throttle.isPending());

    // Nothing kept: the end of an interval saves nothing.
    throttle.timerCallback();
    EXPECT_EQ (saves, 2);

    now += 300;
    throttle.request();
    EXPECT_EQ (saves, 3);
    EXPECT_FALSE (throttle.isPending());
}
