#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "config/ConfigurationManager.h"
#include "platform/ScratchEnvironment.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

// How a test program starts its process, for each test program's main.
namespace TestProcess
{
/** Each test starts as a process of its own would: ctest runs them so, and a run of the
    whole program in one process must not hand one test's settings to the next. */
struct FreshProcessState : ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override { ConfigurationManager::forgetProcessStateForTesting(); }
};

/** The scratch home the program then runs in, also its working folder; empty (and
    said why) when it could not be made or entered. */
inline std::string enterScratch (const char* prefix)
{
    // A peer that goes away (a helper process, a socket) must give a write error the
    // test can see, not end the whole test process.
    std::signal (SIGPIPE, SIG_IGN);
    // Before anything else: no test may see the real home folder or locale.
    ScratchEnvironment::useUtf8Locale();
    const auto scratch = ScratchEnvironment::enter (prefix);
    if (scratch.empty())
    {
        std::fprintf (stderr, "cannot create a scratch home folder\n");
        return {};
    }

    // A path that slips out relative (juce::File reads "~name" as one) lands in the
    // scratch folder, never in the checkout the tests were started from.
    if (::chdir (scratch.c_str()) != 0)
    {
        std::fprintf (stderr, "cannot enter the scratch folder\n");
        return {};
    }
    return scratch;
}

/** Every test, with JUCE running, each begun as in a process of its own; atEnd runs
    after the last while JUCE still runs. The tests' result. */
inline int runAll (int argc, char** argv, const std::function<void()>& atEnd = {})
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new FreshProcessState());
    const int result = RUN_ALL_TESTS();
    if (atEnd)
        atEnd();
    return result;
}
} // namespace TestProcess
