#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

/** Decides, tick by tick, when the user is idle enough for background work and
    which watched folder the idle rescan checks next. It owns no timer and no
    scanner: the clock and the user's activity are handed in, so its decisions
    can be driven by a test as well as by the integrator's 100 ms timer. */
class IdleRescanScheduler
{
public:
    /** The user's activity as the desktop and playback report it. */
    struct Activity
    {
        int clicks = 0; // mouse-button click counter
        int wheels = 0; // mouse-wheel move counter
        bool playing = false;
    };

    using Clock = std::function<double()>; // seconds, monotonic
    using ActivitySource = std::function<Activity()>;

    IdleRescanScheduler (Clock clock, ActivitySource activity);

    /** What keeps idle work back for now. */
    struct Busy
    {
        bool scanning = false;  // the scanner runs, or a foreground scan is open
        bool heavyWork = false; // galaxy database jobs or a layout computation
    };

    /** One tick: notes activity; true when idle work may take a step now (3 s
        without activity and 3 s since the last idle step). */
    bool idleWorkAllowed (const Busy& busy);

    /** Records that an idle step was taken now. */
    void idleStepTaken() { lastIdleStep = clock(); }

    /** True once the user has been active since the program started. */
    bool hasSeenActivity() const noexcept { return activitySinceIdle; }

    double idleSeconds() const;

    enum class Action
    {
        none,
        checkFolder, // schedule a check of folder
        skipOffline, // nothing at its path: skipped for this run, save the checkpoint
        runComplete  // the last folder was passed: log once, save the checkpoint
    };

    struct Decision
    {
        Action action = Action::none;
        WatchedFolder folder;
        int index = 0;
        int folderCount = 0;
    };

    /** The rescan step of an idle tick (after idleWorkAllowed said yes): 30 s idle
        and 10 s since the last folder, no collection warm-up or extraction pending. */
    Decision rescanStep (bool collectionScanPending, bool extractionRunning, bool heavyWork,
                         const std::vector<WatchedFolder>& enabledFolders);

    /** A folder's check ended (changes applied, or none): on to the next folder. */
    void finishCycle();

    // The checkpoint kept in the configuration across runs.
    bool enabled = true;
    int folderIndex = 0;
    bool complete = false;

private:
    Clock clock;
    ActivitySource activity;
    Activity lastSeen;
    double lastActivityTime = -1.0;
    double lastIdleStep = 0.0;
    double lastFolderCheck = 0.0;
    bool activitySinceIdle = false;
};
