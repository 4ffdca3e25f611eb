/*
 * Checks when idle work may run and which folder an idle rescan turns to, without any real
 * waiting. Driver feeds the scheduler a clock and an activity snapshot that the tests change by
 * hand, and a change takes effect at the next call into the scheduler. One test covers the quiet
 * period of 3 s, the other walks a folder list to its end through rescanStep().
 */
#include "library/maintenance/IdleRescanScheduler.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
struct Driver
{
    double now = 1000.0;
    IdleRescanScheduler::Activity activity;
    // Both lambdas read the members above through this, so a Driver must not be copied or moved.
    IdleRescanScheduler scheduler{[this] { return now; }, [this] { return activity; }};

    bool tick (IdleRescanScheduler::Busy busy = {}) { return scheduler.idleWorkAllowed (busy); }

    void click()
    {
        // The tick follows at once, so the click is noted at the current time and not at the time
        // of some later tick.
        ++activity.clicks;
        tick();
    }
};

WatchedFolder folderAt (const juce::File& f)
{
    WatchedFolder w;
    w.folderPath = f.getFullPathName();
    w.displayName = f.getFileName();
    return w;
}
} // namespace

TEST (IdleRescanScheduler, IdleWorkWaitsForThreeQuietSecondsAndStopsForActivity)
{
    Driver d;
    EXPECT_FALSE (d.tick()); // first sight starts the idle clock
    d.now += 2.9;
    EXPECT_FALSE (d.tick());
    // 2.9 s were too short and 3.0 s are enough: the limit itself already counts as idle.
    d.now += 0.1;
    EXPECT_TRUE (d.tick());
    EXPECT_FALSE (d.scheduler.hasSeenActivity());

    d.scheduler.idleStepTaken();
    d.now += 1.0;
    EXPECT_FALSE (d.tick()); // one step per 3 s

    d.click();
    EXPECT_TRUE (d.scheduler.hasSeenActivity());
    d.now += 3.0;
    EXPECT_TRUE (d.tick());
    EXPECT_FALSE (d.tick ({true, false}));
    EXPECT_FALSE (d.tick ({false, true}));

    d.activity.playing = true; // every tick of playback is activity
    d.now += 60.0;
    EXPECT_FALSE (d.tick());
    EXPECT_EQ (d.scheduler.idleSeconds(), 0.0);
}

TEST (IdleRescanScheduler, FoldersAreCheckedOneByOneOfflineOnesSkippedAndTheRunEndsOnce)
{
    TestHelpers::ScratchFolder scratch;
    // Only A is created below, so B stands for a folder that is offline.
    const auto a = scratch / "A", b = scratch / "B";
    a.createDirectory();
    const std::vector<WatchedFolder> folders{folderAt (a), folderAt (b)};

    Driver d;
    d.tick();
    d.now += 29.0;
    EXPECT_EQ (d.scheduler.rescanStep (false, false, false, folders).action, IdleRescanScheduler::Action::none);
    // The 30 s of idle time are now reached, so the two refusals that follow come from the flags
    // alone.
    d.now += 1.0;
    EXPECT_EQ (d.scheduler.rescanStep (true, false, false, folders).action, IdleRescanScheduler::Action::none);
    EXPECT_EQ (d.scheduler.rescanStep (false, true, false, folders).action, IdleRescanScheduler::Action::none);

    auto decision = d.scheduler.rescanStep (false, false, false, folders);
    ASSERT_EQ (decision.action, IdleRescanScheduler::Action::checkFolder);
    EXPECT_EQ (decision.folder.folderPath, a.getFullPathName());
    d.scheduler.finishCycle();

    // After finishCycle() the next folder has to wait 10 s: refused at 9, taken at 10.
    d.now += 9.0;
    EXPECT_EQ (d.scheduler.rescanStep (false, false, false, folders).action, IdleRescanScheduler::Action::none);
    d.now += 1.0;
    EXPECT_EQ (d.scheduler.rescanStep (false, false, false, folders).action, IdleRescanScheduler::Action::skipOffline);
    EXPECT_EQ (d.scheduler.folderIndex, 2);

    d.now += 10.0;
    EXPECT_EQ (d.scheduler.rescanStep (false, false, false, folders).action, IdleRescanScheduler::Action::runComplete);
    EXPECT_TRUE (d.scheduler.complete);
    d.now += 10.0;
    EXPECT_EQ (d.scheduler.rescanStep (false, false, false, folders).action, IdleRescanScheduler::Action::none);

    // a folder enabled later is checked at the next eligible tick
    auto more = folders;
    // The list grows to 3 entries while the index stands at 2, so the new one is next although the
    // run was complete.
    more.push_back (folderAt (a));
    EXPECT_EQ (d.scheduler.rescanStep (false, false, false, more).action, IdleRescanScheduler::Action::checkFolder);

    d.scheduler.enabled = false;
    EXPECT_EQ (d.scheduler.rescanStep (false, false, false, more).action, IdleRescanScheduler::Action::none);
}
