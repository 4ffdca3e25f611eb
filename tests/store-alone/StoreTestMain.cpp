#include "TestProcess.h"

#include <juce_events/juce_events.h>

// The store's tests against the store alone, in the scratch home the whole suite's main
// gives its tests, with no room above the store linked.
int main (int argc, char** argv)
{
    const auto scratch = TestProcess::enterScratch ("tessaro-store-tests");
    if (scratch.empty())
        return 2;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append (new TestProcess::FreshProcessState());
        result = RUN_ALL_TESTS();
    }
    ScratchEnvironment::remove (scratch);
    return result;
}
