/*
 * Raises each of SIGTERM, SIGHUP and SIGINT twice at a live watcher and expects one quit callback,
 * run on the message thread.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "app/QuitSignalWatcher.h"

#include <csignal>

TEST (QuitSignalWatcher, TurnsTerminationSignalsIntoOneQuitOnTheMessageThread)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
    {
        int quits = 0;
        bool onMessageThread = false;
        {
            QuitSignalWatcher watcher (
                [&] {
                    ++quits;
                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                });

            std::raise (signal);
            std::raise (signal);
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return quits > 0; })) << signal;
            // The condition is never true, so the whole 250 ms are pumped and a second quit has
            // time to show.
            TestHelpers::pumpUntil ([] { return false; }, 250);
        }

        EXPECT_EQ (quits, 1) << signal;
        EXPECT_TRUE (onMessageThread);
    }
}
