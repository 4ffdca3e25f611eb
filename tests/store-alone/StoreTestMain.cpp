#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "config/ConfigurationManager.h"
#include "platform/ScratchEnvironment.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

// The store's tests against the store alone: the same scratch home and fresh settings
// per test as the whole suite's main, with no room above the store linked.
namespace
{
struct FreshProcessState : ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override { ConfigurationManager::forgetProcessStateForTesting(); }
};
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    ScratchEnvironment::useUtf8Locale();
    const auto scratch = ScratchEnvironment::enter ("tessaro-store-tests");
    if (scratch.empty() || ::chdir (scratch.c_str()) != 0)
    {
        std::fprintf (stderr, "cannot enter a scratch home folder\n");
        return 2;
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append (new FreshProcessState());
        result = RUN_ALL_TESTS();
    }
    ScratchEnvironment::remove (scratch);
    return result;
}
