#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "platform/QuitSignalWatcher.h"

#include <csignal>

// The quit runs once on the message thread and says which signal asked for it, so the
// application can write why it ends.
TEST (QuitSignalWatcher, TurnsTerminationSignalsIntoOneQuitOnTheMessageThread)
{
    const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
    for (const auto& [signal, name] : signals)
    {
        juce::StringArray quits;
        bool onMessageThread = false;
        {
            QuitSignalWatcher watcher (
                [&] (const juce::String& signalName) {
                    quits.add (signalName);
                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                });

            std::raise (signal);
            std::raise (signal == SIGTERM ? SIGHUP : SIGTERM); // a later one changes nothing
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ! quits.isEmpty(); })) << name;
            TestHelpers::pumpUntil ([] { return false; }, 250);
        }

        EXPECT_EQ (quits, juce::StringArray (name));
        EXPECT_TRUE (onMessageThread);
    }
    EXPECT_EQ (QuitSignalWatcher::signalName (SIGUSR2), "signal " + juce::String (SIGUSR2));
}
