/*
 * Checks how the adapter binds a pressed or turned control to a target. A typical test starts
 * learning, feeds MIDI messages through the Adapter helpers, lets settle() run the posted capture
 * and then reads the table, badge, saved file or listener counts. The fixture starts each test
 * from the generic preset, and answerConflicts() supplies the reply when a control is already
 * taken.
 */
#include "ControllerTestSupport.h"

using namespace ControllerTest;

class MidiInputAdapterLearn : public ::testing::Test, protected Adapter
{
protected:
    void SetUp() override
    {
        adapter->resetToPreset ("generic");
        adapter->addLearnListener (
            this, [this] { ++completions; }, [this] { ++modeChanges; });
    }

    /** Answers the conflict question with the given reply and records what was asked. */
    void answerConflicts (bool replace)
    {
        // The reply is given inside the call, so the question is stored first and answered before
        // the callback returns.
        adapter->onLearnConflict = [this, replace] (Key k, Mapping t, Key ek, Mapping et, std::function<void (bool)> reply) {
            asked.push_back ({k, t, ek, et});
            reply (replace);
        };
    }

    struct Question
    {
        Key key;
        Mapping target;
        Key existingKey;
        Mapping existingTarget;
    };
    std::vector<Question> asked;
    int completions = 0, modeChanges = 0;
};

TEST_F (MidiInputAdapterLearn, AFreePadIsBoundSavedAndTheListenersTold)
{
    answerConflicts (true);
    adapter->startLearning (Action::Cell, 1, 2);
    hit (70);
    settle();

    const auto table = adapter->copyMappings();
    EXPECT_EQ (table.at (note (70, 1)), (Mapping{Action::Cell, 1, 2}));
    EXPECT_EQ (table.count (note (42)), 0u) << "the target's old control is gone";
    EXPECT_TRUE (asked.empty());
    EXPECT_EQ (completions, 1);
    EXPECT_TRUE (adapter->areMappingsModified());
    EXPECT_TRUE (MidiInputAdapter::getMappingsFile().loadFileAsString().contains ("\"noteOrCc\": 70"));
    // Note 70 is 5 x 12 + 10, which gives A#, and the octave is 5 - 2 = 3; by the same count note
    // 60 would read C3.
    EXPECT_EQ (adapter->getBadgeForTarget (Action::Cell, 1, 2), "A#3 ch1");
}

TEST_F (MidiInputAdapterLearn, ConflictsAreAskedAboutAndHonoured)
{
    // Both replies start from a fresh generic table, so the second pass does not build on the
    // first.
    for (bool replace : {false, true})
    {
        adapter->resetToPreset ("generic");
        asked.clear();
        answerConflicts (replace);
        adapter->startLearning (Action::Cell, 1, 2);
        hit (36, 4); // generic: note 36 on any channel is Cell 0,0
        settle();

        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].existingKey, note (36, 0)) << "the stored any-channel key is reported";
        EXPECT_EQ (asked[0].existingTarget, (Mapping{Action::Cell, 0, 0}));

        const auto table = adapter->copyMappings();
        if (replace)
        {
            EXPECT_EQ (table.at (note (36, 4)), (Mapping{Action::Cell, 1, 2}));
            EXPECT_EQ (table.count (note (36, 0)), 0u);
            EXPECT_EQ (adapter->getBadgeForTarget (Action::Cell, 0, 0), "");
        }
        else
        {
            // A refusal must also leave the target's former control in place, so the whole table
            // is compared and not just note 36.
            EXPECT_EQ (table, MidiInputAdapter::builtInPreset ("generic"));
        }
        now += 1000;
    }
    // One completion per pass: a refused question ends the learning just as an accepted one does.
    EXPECT_EQ (completions, 2);
}

TEST_F (MidiInputAdapterLearn, AnEncoderReplacesTheButtonOfTheSameController)
{
    answerConflicts (true);
    adapter->resetToPreset ("launchpad"); // CC 89 on channel 1 is the button of column 0
    adapter->startLearning (Action::NextFile, -1, -1);
    // A direction needs two values to compare: 0 only sets the starting point, then 10 is higher
    // and is read as Up.
    cc (89, 0);  // first touch: nothing to learn yet
    cc (89, 10); // turned up
    settle();

    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].key, turn (89, Key::Up, 1));
    EXPECT_EQ (asked[0].existingKey, button (89, 1));
    EXPECT_EQ (asked[0].existingTarget, (Mapping{Action::Column, -1, 0}));

    const auto table = adapter->copyMappings();
    EXPECT_EQ (table.at (turn (89, Key::Up, 1)), (Mapping{Action::NextFile, -1, -1}));
    EXPECT_EQ (table.count (button (89, 1)), 0u);
    EXPECT_EQ (adapter->getBadgeForTarget (Action::NextFile, -1, -1), "CC89 left ch1");
}

TEST_F (MidiInputAdapterLearn, LearningTheControlATargetAlreadyHasAsksNothing)
{
    // With a refusal set up, a needless question would show twice: in asked, and as a binding that
    // is missing from the table.
    answerConflicts (false);
    adapter->startLearning (Action::Cell, 0, 0);
    hit (36); // generic: already Cell 0,0 on any channel
    settle();
    EXPECT_TRUE (asked.empty());
    EXPECT_EQ (adapter->copyMappings().at (note (36, 1)), (Mapping{Action::Cell, 0, 0}));
    EXPECT_EQ (completions, 1);
}

TEST_F (MidiInputAdapterLearn, OnlyTheFirstOfTwoPadsIsCaptured)
{
    adapter->startLearning (Action::Stop, -1, -1);
    std::vector<std::pair<int, int>> triggered;
    coordinator->onControllerTrigger = [&] (int r, int c) { triggered.push_back ({r, c}); };
    // Both presses arrive before settle(), so the capture of note 80 is posted but has not run
    // when note 37 comes in. Learning therefore has to stop listening at the first press, not when
    // the binding is written.
    hit (80);
    hit (37); // generic: Cell 0,1, dispatched normally
    settle();
    EXPECT_EQ (adapter->copyMappings().at (note (80, 1)), (Mapping{Action::Stop, -1, -1}));
    EXPECT_EQ (triggered, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F (MidiInputAdapterLearn, ACaptureOvertakenByACancelIsDropped)
{
    adapter->startLearning (Action::Stop, -1, -1);
    hit (80);
    adapter->cancelLearning(); // before the posted capture runs
    // The capture posted by the press gets its turn here and must notice that the learning it
    // belongs to has ended.
    settle();
    EXPECT_EQ (adapter->copyMappings().count (note (80, 1)), 0u);
    EXPECT_EQ (completions, 1) << "only the cancel tells the listeners";
}

TEST_F (MidiInputAdapterLearn, LearnModeTellsListenersAndLeavingItDropsAWaitingTarget)
{
    adapter->setLearnModeEnabled (true);
    adapter->startLearning (Action::Cell, 0, 0);
    EXPECT_TRUE (adapter->getLearnState().learning);
    adapter->setLearnModeEnabled (false);
    const auto state = adapter->getLearnState();
    EXPECT_FALSE (state.learning);
    EXPECT_FALSE (state.learnModeEnabled);
    // Two mode changes, on and off, and one completion for the dropped Cell 0,0 target. The counts
    // are read without settle(), so the listeners have to be called directly.
    EXPECT_EQ (modeChanges, 2);
    EXPECT_EQ (completions, 1);

    adapter->removeLearnListener (this);
    adapter->setLearnModeEnabled (true);
    EXPECT_EQ (modeChanges, 2);
}

TEST_F (MidiInputAdapterLearn, LearningIntoAUserPresetRewritesIt)
{
    ASSERT_TRUE (adapter->saveAsUserPreset ("Stage"));
    adapter->startLearning (Action::Stop, -1, -1);
    hit (90);
    settle();
    // With a user preset active the binding goes into that preset's own file, so nothing counts as
    // modified. Under the built-in generic preset the same kind of change sets the flag.
    EXPECT_FALSE (adapter->areMappingsModified());
    const auto preset = juce::JSON::parse (MidiInputAdapter::getUserPresetFile ("Stage"));
    EXPECT_TRUE (juce::JSON::toString (preset).contains ("\"noteOrCc\": 90"));
}
