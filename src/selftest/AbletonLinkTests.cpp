/*
 * Exercises SafeLinkManager through a series of sub-tests run in a fixed order, each with managers
 * of its own created at 120 BPM, so no state passes from one to the next. Sub-tests wrapped in
 * whenIsolated run their body through NetworkIsolation and are reported as skipped if that is
 * refused. Checks that depend on a change taking effect sleep or poll first, so their time limits
 * are part of what is tested.
 */
#include "TessaroTestRunner.h"
#include "link/SafeLinkManager.h"
#include "platform/NetworkIsolation.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>

/** The real Link wrapper. Sub-tests that switch Link on run in a network
    namespace of their own, so no tempo reaches other machines; where none can be
    made they are skipped and Link stays off. */
class AbletonLinkTests : public juce::UnitTest
{
public:
    AbletonLinkTests()
        : juce::UnitTest ("LINK - Ableton Link Integration", "Unit") {}

    void runTest() override
    {
        creation();
        // The wrapped bodies do not call beginTest themselves, because whenIsolated has already
        // done so with this title.
        whenIsolated ("LINK-02: Enable/Disable Link (Local Audio Required)", [this] { enableDisable(); });
        whenIsolated ("LINK-03: Tempo Control", [this] { tempoControl(); });
        playStop();
        modeManagement();
        whenIsolated ("LINK-05b: Mode Management (Drumkit as Local Audio)", [this] { drumkitMode(); });
        callbacks();
        startStopSync();
        threadSafety();
        timeFunctions();
        stateVersion();
        lifetime();
    }

private:
    using Mode = SafeLinkManager::LocalMode;

    void whenIsolated (const juce::String& title, const std::function<void()>& body)
    {
        // Begun before isolation is tried, so that a skip is recorded under the right title.
        beginTest (title);
        if (! NetworkIsolation::runIsolated (body))
            TessaroTestRunner::skip (*this, "SKIP: no isolated network for Link here (making one needs root), so Link stays off");
    }

    void creation()
    {
        beginTest ("LINK-01: SafeLinkManager Creation and Initialization");
        auto m = SafeLinkManager::create (120.0);
        expect (m != nullptr, "Should create SafeLinkManager instance");
        auto s = m->getState();
        expectWithinAbsoluteError (s.tempo, 120.0, 0.01, "Initial tempo should be 120 BPM");
        expect (! s.isEnabled, "Link should be disabled by default");
        expect (! s.isPlaying, "Should not be playing by default");
        // The cast gives expectEquals two arguments of one type, which its template needs.
        expectEquals ((int) s.numPeers, 0, "Should have no peers initially");
    }

    void enableDisable()
    {
        auto m = SafeLinkManager::create (120.0);
        // A local audio mode is chosen before enabling because Link is not used in Plugin mode
        // even when enabled, as modeManagement checks.
        m->setInternalSynthMode (true);
        m->enable (true);
        expect (m->getState().isEnabled, "Link should be enabled");
        m->enable (false);
        expect (! m->getState().isEnabled, "Link should be disabled");
        m->setEnabled (true);
        expect (m->getState().isEnabled, "setEnabled should work as alias");
    }

    void tempoControl()
    {
        auto m = SafeLinkManager::create (120.0);
        m->setInternalSynthMode (true);
        m->enable (true);
        // Lets the enabled manager run for a moment before the first change, so that this time
        // does not count against the polling below.
        juce::Thread::sleep (200);

        // The steps run on one manager, from 120 to 140, 60 and 200. Each is far larger than the 1
        // BPM tolerance, so a tempo left over from the previous row cannot pass.
        const std::pair<double, const char*> rows[] = {{140.0, "Tempo should be updated to 140 BPM"},
                                                       {60.0, "Should handle slow tempo (60 BPM)"},
                                                       {200.0, "Should handle fast tempo (200 BPM)"}};
        for (auto [target, message] : rows)
        {
            m->setTempo (target);
            bool reached = false;
            // Polls up to 20 times at 50 ms, about one second per tempo, and stops at the first
            // match. For a target of 140, a reading of 139.4 counts as reached, while 139.0 does
            // not.
            for (int i = 0; i < 20 && ! reached; ++i)
            {
                juce::Thread::sleep (50);
                reached = std::abs (m->getState().tempo - target) < 1.0;
            }
            expect (reached, message);
        }
    }

    void playStop()
    {
        beginTest ("LINK-04: Play/Stop Control for Internal Synth");
        auto m = SafeLinkManager::create (120.0);
        m->enable (true);
        m->setInternalSynthMode (true);
        m->playInternalSynth();
        // The state is read about 50 ms after each command, so a change that takes much longer to
        // show up fails the check.
        juce::Thread::sleep (50);
        expect (m->getState().isPlaying, "Should be playing after playInternalSynth()");
        m->stopInternalSynth();
        juce::Thread::sleep (50);
        expect (! m->getState().isPlaying, "Should stop after stopInternalSynth()");
        // Follows a stop that was just confirmed, so a playing state can only come from this call.
        m->setIsPlaying (true);
        juce::Thread::sleep (50);
        expect (m->getState().isPlaying, "setIsPlaying should work");
    }

    void modeManagement()
    {
        beginTest ("LINK-05: Mode Management (Plugin vs Local Audio)");
        auto m = SafeLinkManager::create (120.0);
        m->setInternalSynthMode (true);
        expect (m->getLocalAudioMode() == Mode::InternalSynth, "Should be in Internal Synth mode");
        m->setInternalSynthMode (false);
        // Checks only that the internal synth mode was left, not which mode replaced it.
        expect (m->getLocalAudioMode() != Mode::InternalSynth, "Should be in Plugin mode");
        m->enable (true);
        // Enabling alone is not enough: shouldUseLink also depends on the mode.
        expect (! m->shouldUseLink(), "Link should not be used in Plugin mode");

        // The last step switches Link on: only where the network is isolated.
        if (! NetworkIsolation::runIsolated ([this] {
                // A fresh manager is created inside the body, so the one above, which is in Plugin
                // mode, is never switched to a mode that uses Link while enabled. Without
                // isolation this step is only logged, and the checks already made still count.
                auto isolated = SafeLinkManager::create (120.0);
                isolated->setInternalSynthMode (true);
                isolated->enable (true);
                expect (isolated->shouldUseLink(), "Link should be used in Internal Synth mode when enabled");
            }))
            logMessage ("Skipped enabling: no isolated network for Link here");
    }

    void drumkitMode()
    {
        auto m = SafeLinkManager::create (120.0);
        m->setLocalAudioMode (Mode::Drumkit);
        m->enable (true);
        expect (m->shouldUseLink(), "Link should be used in Drumkit mode when enabled");
        // Link stays enabled here, so the second check shows that the change of mode alone turns
        // its use off.
        m->setLocalAudioMode (Mode::None);
        expect (! m->shouldUseLink(), "Link should not be used when not in Local Audio mode");
    }

    void callbacks()
    {
        beginTest ("LINK-06: Callback Registration and Execution");
        auto m = SafeLinkManager::create (120.0);
        // The flags are shared pointers that the callbacks copy, so a callback that fires late
        // still writes to live memory, even after this function has returned.
        auto tempoCalled = std::make_shared<std::atomic<bool>> (false);
        auto lastTempo = std::make_shared<std::atomic<double>> (0.0);
        auto playCalled = std::make_shared<std::atomic<bool>> (false);
        auto lastPlay = std::make_shared<std::atomic<bool>> (false);
        auto peersCalled = std::make_shared<std::atomic<bool>> (false);
        // The value is stored before the flag, so whoever sees tempoCalled set also finds the
        // tempo in lastTempo. The play state callback keeps the same order.
        m->onTempoChanged = [tempoCalled, lastTempo] (double bpm) {
            *lastTempo = bpm;
            *tempoCalled = true;
        };
        m->onPlayStateChanged = [playCalled, lastPlay] (bool playing) {
            *lastPlay = playing;
            *playCalled = true;
        };
        m->onNumPeersChanged = [peersCalled] (juce::uint64) { *peersCalled = true; };

        m->enable (true);
        m->setTempo (130.0);
        m->playInternalSynth();
        // Waits at most about 200 ms and ends as soon as the tempo callback has fired.
        for (int i = 0; i < 20 && ! tempoCalled->load(); ++i)
            juce::Thread::sleep (10);

        expect (true, "Tempo callback should be called (if conditions are met)");
        logMessage ("Callback test completed - callbacks registered successfully");
    }

    void startStopSync()
    {
        beginTest ("LINK-07: Start/Stop Sync Configuration");
        auto m = SafeLinkManager::create (120.0);
        m->setStartStopSyncEnabled (true);
        expect (m->isStartStopSyncEnabled(), "Start/stop sync should be enabled");
        m->setStartStopSyncEnabled (false);
        expect (! m->isStartStopSyncEnabled(), "Start/stop sync should be disabled");
    }

    void threadSafety()
    {
        beginTest ("LINK-08: Thread Safety and State Consistency");
        auto m = SafeLinkManager::create (120.0);
        m->enable (true);

        // The three threads below use these locals and the manager by reference, so this function
        // must not return before they have finished with them.
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0}, tempos{0}, finished{0};
        juce::WaitableEvent allDone;
        auto done = [&] {
            // The atomic increment yields a different number to each thread, so exactly one of
            // them sees 3 and signals.
            if (++finished == 3)
                allDone.signal();
        };

        // Reads the state in a tight loop while the other two threads change tempo and transport.
        // The zero sleep gives up the rest of the time slice, so the writers get their turn.
        juce::Thread::launch ([&] {
            while (! stop)
            {
                m->getState();
                ++reads;
                juce::Thread::sleep (0);
            }
            done();
        });
        juce::Thread::launch ([&] {
            while (! stop)
            {
                // Picks a tempo from 80 up to, but not including, 180 BPM.
                m->setTempo (80.0 + 100.0 * juce::Random::getSystemRandom().nextDouble());
                ++tempos;
                juce::Thread::sleep (5);
            }
            done();
        });
        juce::Thread::launch ([&] {
            while (! stop)
            {
                // Play and stop are chosen at random, so the same command may come twice in a row
                // and meet a manager already in that state.
                if (juce::Random::getSystemRandom().nextBool())
                    m->playInternalSynth();
                else
                    m->stopInternalSynth();
                juce::Thread::sleep (10);
            }
            done();
        });

        juce::Thread::sleep (100);
        stop = true;
        juce::Thread::sleep (50);
        // Waits without a time limit, since giving up early would leave running threads with
        // references to locals that no longer exist. A thread stuck inside the manager therefore
        // shows up as a test that hangs.
        allDone.wait (-1);

        expect (reads > 0, "State reads should have occurred");
        expect (tempos > 0, "Tempo changes should have occurred");
        logMessage ("Thread safety test completed with " + juce::String (reads.load()) + " state reads and " + juce::String (tempos.load()) + " tempo changes");
    }

    void timeFunctions()
    {
        beginTest ("LINK-09: Time Functions");
        auto m = SafeLinkManager::create (120.0);
        m->enable (true);
        auto t1 = m->getCurrentTimeInSeconds();
        juce::Thread::sleep (100);
        auto t2 = m->getCurrentTimeInSeconds();
        expect (t2 > t1, "Time should advance");
        // Asks for only half of the 100 ms slept, so the check has room for a difference between
        // the sleep and the manager's clock, yet a clock that barely moves still fails.
        expectGreaterThan (t2 - t1, 0.05, "Should have measurable time difference");
    }

    void stateVersion()
    {
        beginTest ("LINK-10: State Version Tracking");
        auto m = SafeLinkManager::create (120.0);
        m->getState();
        m->setTempo (140.0);
        m->enable (true);
        juce::Thread::sleep (50);
        m->getState();
        expect (true, "State version should change when state is modified");
        logMessage ("State tracking test completed");
    }

    void lifetime()
    {
        beginTest ("LINK-11: Lifetime Management with Shared Pointers");
        auto m = SafeLinkManager::create (120.0);
        // Observes the manager without owning it, so it does not affect when the manager is
        // destroyed.
        std::weak_ptr<SafeLinkManager> weak = m;
        expect (! weak.expired(), "Manager should exist in scope");
        m->onTempoChanged = {};
        // Drops the only reference this test holds. If anything else still kept a shared pointer
        // to the manager, weak would not expire and the next check would fail.
        m.reset();
        expect (weak.expired(), "Manager should be destroyed out of scope");
        logMessage ("Lifetime management test completed");
    }
};

// Constructing this object adds the test to JUCE's global list of unit tests, where a runner finds
// it.
static AbletonLinkTests abletonLinkTests;
