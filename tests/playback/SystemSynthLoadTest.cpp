// Choosing System Synth in the running application: the SoundFont loads on a worker.

#include "TestHelpers.h"
#include "playback/AudioOutputManager.h"
#include "playback/RecordingSynthUnit.h"

#include <gtest/gtest.h>

namespace
{
/** Recording units that are handed out only once the test opens the latch: a SoundFont
    that takes its time to load. */
class LatchedProvider : public SystemSynthUnit::Provider
{
public:
    /** Counts its own end, so that a test sees a finished load being dropped. */
    struct Unit : RecordingSynthUnit
    {
        explicit Unit (std::atomic<int>& counter)
            : gone (counter) {}
        ~Unit() override { ++gone; }
        std::atomic<int>& gone;
    };

    bool isPresent() override { return true; }
    std::unique_ptr<SystemSynthUnit> createUnit() override
    {
        ++asked;
        latch.wait (20000);
        ++created;
        return std::make_unique<Unit> (gone);
    }

    juce::WaitableEvent latch{true};
    std::atomic<int> asked{0}, created{0}, gone{0};
};

bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 10000 && ! condition(); ++i)
        juce::Thread::sleep (1);
    return condition();
}

/** The application's output with a device manager (and so background loading), its
    System Synth coming from the latched provider. */
class SystemSynthLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        output.setSystemSynthProvider (provider);
        output.initialise();
        output.prepareToPlay (512, 44100.0); // a format to prepare for, with or without a sound card
    }

    std::shared_ptr<LatchedProvider> provider = std::make_shared<LatchedProvider>();
    AudioOutputManager output;
};
} // namespace

TEST_F (SystemSynthLoad, SwitchReturnsAtOnceAndThePreviousOutputPlaysUntilReady)
{
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c)
            : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (changes);
    output.addChangeListener (&counter);

    output.setOutputMode (AudioOutputManager::SystemSynth);
    ASSERT_TRUE (waitFor ([&] { return provider->asked.load() == 1; }));
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::InternalSynth);
    EXPECT_TRUE (output.isSystemSynthLoading());
    EXPECT_EQ (output.getSystemSynth(), nullptr);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return changes == 1; })) << "the loading is announced";

    // Choosing again while it loads neither blocks nor starts a second load.
    output.setOutputMode (AudioOutputManager::SystemSynth);
    EXPECT_TRUE (output.isSystemSynthLoading());

    provider->latch.signal();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return output.getOutputMode() == AudioOutputManager::SystemSynth; }, 10000));
    EXPECT_FALSE (output.isSystemSynthLoading());
    ASSERT_NE (output.getSystemSynth(), nullptr);
    EXPECT_TRUE (output.getSystemSynth()->isUnitInitialised());
    EXPECT_EQ (provider->created.load(), 1);
    output.removeChangeListener (&counter);
}

TEST_F (SystemSynthLoad, AnotherChoiceWhileLoadingWins)
{
    output.setOutputMode (AudioOutputManager::SystemSynth);
    output.setOutputMode (AudioOutputManager::InternalSynth); // changed their mind
    EXPECT_FALSE (output.isSystemSynthLoading());

    // The first load finishes after a second request: only the second one switches.
    output.setOutputMode (AudioOutputManager::SystemSynth);
    provider->latch.signal();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return output.getOutputMode() == AudioOutputManager::SystemSynth; }, 10000));
    // The first load's synthesizer is dropped, whichever load ended first.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return provider->gone.load() == 1; }, 10000));
    EXPECT_EQ (provider->created.load(), 2);
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::SystemSynth);
    EXPECT_FALSE (output.isSystemSynthLoading());

    // Cancelled for good: the output stays where the user left it.
    output.setOutputMode (AudioOutputManager::InternalSynth);
    provider->latch.reset();
    output.setOutputMode (AudioOutputManager::SystemSynth);
    output.setOutputMode (AudioOutputManager::InternalSynth);
    provider->latch.signal();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return provider->gone.load() == 2; }, 10000));
    EXPECT_EQ (provider->created.load(), 3);
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::InternalSynth);
}
