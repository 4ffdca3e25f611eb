// The engine under an Ableton Link session, isolated from the network.

#include "PlaybackTestSupport.h"
#include "RecordingSynthUnit.h"
#include "library/store/SqliteDatabase.h"
#include "link/SafeLinkManager.h"
#include "platform/NetworkIsolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace PlaybackTestSupport;

// Follows one session tempo through the engine: taken over from Link, scaled by the speed, changed
// from the engine's side, picked up by the audio blocks and kept once Link is off. The file itself
// is at 120, so a value of 100 or 140 can only have come from the session.
TEST (PlaybackLink, TheSessionTempoRulesTheEngine)
{
    // Returns false when the isolated network could not be set up, in which case the test is
    // skipped. An ASSERT that fails in here leaves the lambda, not the test function.
    const bool ran = NetworkIsolation::runIsolated ([] {
        TestHelpers::ScratchFolder scratch;
        RecordingOutput output;
        PlaybackEngine engine;
        connectOffline (output, engine);
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "l.mid", regularNotes (60, 16)).getFullPathName()));

        auto link = SafeLinkManager::create (100.0);
        link->setLocalAudioMode (SafeLinkManager::LocalMode::InternalSynth);
        link->enable (true);
        engine.setLinkManager (link);
        EXPECT_TRUE (engine.isUsingLinkTempo());
        EXPECT_NEAR (engine.getTempo(), 100.0, 1.0e-6);

        // Under Link the master tempo is ignored; the speed still applies.
        engine.setSpeedMultiplier (1.5);
        engine.setMasterTempo (true, 90.0);
        // 100 times 1.5 is 150; had the master tempo of 90 been used, it would be 135.
        EXPECT_NEAR (engine.getEffectiveTempo(), 150.0, 1.0e-6);
        // Speed and master tempo go back to neutral so that the checks below see the bare session
        // tempo.
        engine.setSpeedMultiplier (1.0);
        engine.setMasterTempo (false, 90.0);

        // A tempo set goes to the session; the engine follows on its next update.
        // Link's own thread may still be finishing the enable, which briefly shows the
        // session's old tempo, so wait for the session to settle.
        engine.setTempo (140.0);
        // Waits up to 10 s, in steps of 20 ms, and goes on as soon as the tempo is right.
        for (int tries = 0; tries < 500 && std::abs (link->getTempo() - 140.0) > 1.0e-6; ++tries)
            juce::Thread::sleep (20);
        EXPECT_NEAR (link->getTempo(), 140.0, 1.0e-6);
        // No block has been rendered yet, so the engine's own field still holds the file's tempo
        // although the session is already at 140.
        EXPECT_NEAR (engine.tempo.load(), 120.0, 1.0e-6);
        engine.play();
        // Link publishes the new session state to the audio side on its own thread.
        for (int block = 0; block < 100 && std::abs (engine.tempo.load() - 140.0) > 1.0e-6; ++block)
        {
            // Rendering takes hardly any real time, so the sleep after it is what gives Link's
            // thread a chance to publish the new state.
            output.render (0.1, &engine);
            if (std::abs (engine.tempo.load() - 140.0) > 1.0e-6)
                juce::Thread::sleep (20);
        }
        EXPECT_NEAR (engine.tempo.load(), 140.0, 1.0e-6);

        engine.stop();
        link->enable (false);
        EXPECT_FALSE (engine.isUsingLinkTempo());
        // Leaving the session keeps its last tempo; the engine does not fall back to the file's
        // 120.
        EXPECT_NEAR (engine.getTempo(), 140.0, 1.0e-6);
        engine.setAudioOutputManager (nullptr);
        link->shutdown();
    });

    // Stands outside the lambda because GTEST_SKIP returns from the function it is in, and here
    // that has to be the test itself.
    if (! ran)
        GTEST_SKIP() << "no isolated network namespace here; Link stays off";
}
TEST (PlaybackLink, LocalStartAndStopReachTheSessionWithItsTempo)
{
    const bool ran = NetworkIsolation::runIsolated ([] {
        TestHelpers::ScratchFolder scratch;
        RecordingOutput output;
        PlaybackEngine engine;
        connectOffline (output, engine);
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "s.mid", regularNotes (60, 16)).getFullPathName()));

        auto link = SafeLinkManager::create (120.0);
        link->setLocalAudioMode (SafeLinkManager::LocalMode::InternalSynth);
        link->enable (true);
        engine.setLinkManager (link);
        // Set on the session directly, so the engine has not been told about 133 and must ask for
        // it when it starts.
        link->setTempo (133.0);
        for (int tries = 0; tries < 500 && std::abs (link->getTempo() - 133.0) > 1.0e-6; ++tries)
            juce::Thread::sleep (20);
        // An ASSERT, since the checks on the start mean nothing if the session has not settled.
        ASSERT_NEAR (link->getTempo(), 133.0, 1.0e-6);

        // No audio block has run yet: the start itself takes the session's tempo.
        engine.play();
        EXPECT_TRUE (link->getState().isPlaying) << "peers hear the local start";
        // Unlike the test above, nothing is rendered before this check. If the start left the
        // tempo to the first audio block, the field would still read 120.
        EXPECT_NEAR (engine.tempo.load(), 133.0, 1.0e-6);

        engine.stop();
        EXPECT_FALSE (link->getState().isPlaying) << "peers hear the local stop";

        engine.setAudioOutputManager (nullptr);
        link->shutdown();
    });

    if (! ran)
        GTEST_SKIP() << "no isolated network namespace here; Link stays off";
}
// Were 95 taken as the file's tempo, playback would be scaled by 100/95, the real 120 would come
// out at about 126.3 BPM, and four beats would last 1.9 s instead of 2.4 s.
TEST (PlaybackLink, AFileTheLibraryHoldsAtAnotherTempoPlaysOnTheSessionsBeats)
{
    // A 120 BPM file the library holds at 95: under a session at 100 its beats fall on
    // the session's, 0.6 s apart, whatever the library says.
    const bool ran = NetworkIsolation::runIsolated ([] {
        TestHelpers::ScratchFolder scratch;
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (scratch / "library.db"));
        WatchedFolder folder;
        folder.folderPath = scratch.get().getFullPathName();
        // The folder goes in first because the file record needs its id.
        const int folderId = db.addWatchedFolder (folder);
        const auto file = writeMidiFile (scratch / "Loop_95bpm.mid", regularNotes (60, 16));
        MidiFileRecord record;
        record.filePath = file.getFullPathName();
        record.fileName = record.relativePath = file.getFileName();
        record.watchedFolderId = folderId;
        record.tempo = 95;
        record.duration = 4.0;
        ASSERT_GT (db.addFile (record), 0);

        RecordingOutput output;
        PlaybackEngine engine;
        connectOffline (output, engine);
        // Set before the file is loaded, so that the differing tempo in the library is there to be
        // found during the load.
        engine.database = &db;
        auto link = SafeLinkManager::create (100.0);
        link->setLocalAudioMode (SafeLinkManager::LocalMode::InternalSynth);
        link->enable (true);
        engine.setLinkManager (link);
        for (int tries = 0; tries < 500 && std::abs (link->getTempo() - 100.0) > 1.0e-6; ++tries)
            juce::Thread::sleep (20);
        ASSERT_NEAR (link->getTempo(), 100.0, 1.0e-6);

        ASSERT_TRUE (engine.loadFileFromPath (file.getFullPathName()));
        // The file's own tempo event wins over the library's 95.
        EXPECT_NEAR (engine.fileTempo.load(), 120.0, 1.0e-6);
        engine.play();
        // At 0.6 s a beat, 3.5 s hold six onsets, one more than the check needs.
        output.render (3.5, &engine);
        engine.stop();

        const auto& onsets = output.synth()->onsets;
        ASSERT_GE (onsets.size(), 5u);
        // Measured between two onsets, so the moment at which the first beat falls does not
        // matter.
        EXPECT_NEAR ((double) (onsets[4] - onsets[0]) / sampleRate, 4 * 0.6, 2.0 * blockSeconds);
        EXPECT_NEAR (engine.getHeardTempo(), 100.0, 1.0e-6);

        // The engine merely borrows the database and the output; both pointers are cleared while
        // the objects still exist.
        engine.database = nullptr;
        engine.setAudioOutputManager (nullptr);
        link->shutdown();
    });

    if (! ran)
        GTEST_SKIP() << "no isolated network namespace here; Link stays off";
}
TEST (PlaybackLink, TheSpeedHoldsOnEveryLocalOutput)
{
    // Session at 120, speed 2: a beat every quarter second on the drum kit and the System
    // Synth too, which follow the session's tempo as they play.
    const bool ran = NetworkIsolation::runIsolated ([] {
        TestHelpers::ScratchFolder scratch;
        const auto file = writeMidiFile (scratch / "beats.mid", regularNotes (36, 16));
        // One session serves both passes, while output, provider and engine are built anew for
        // each, so no recorded onset carries over.
        auto link = SafeLinkManager::create (120.0);
        link->setLocalAudioMode (SafeLinkManager::LocalMode::Drumkit);
        link->enable (true);

        for (const auto mode : {AudioOutputManager::Drumkit, AudioOutputManager::SystemSynth})
        {
            SCOPED_TRACE (AudioOutputManager::getOutputModeName (mode));
            RecordingOutput output;
            auto provider = std::make_shared<RecordingSynthUnit::Provider>();
            // As in any set-up with a recording system synth, the provider comes before the mode
            // that uses it.
            output.setSystemSynthProvider (provider);
            PlaybackEngine engine;
            connectOffline (output, engine);
            output.setOutputMode (mode);
            engine.setLinkManager (link);
            engine.setSpeedMultiplier (2.0);
            ASSERT_TRUE (engine.loadFileFromPath (file.getFullPathName()));
            // Sixteen beats at 240 BPM: the length already includes the speed, and would be 8 s
            // without it.
            EXPECT_NEAR (engine.duration.load(), 4.0, 1.0e-6);
            engine.play();
            output.render (3.0, &engine);
            engine.stop();

            std::vector<double> onsets;
            // The two recorders differ in precision, exact samples for the kit and whole blocks
            // for the system synth, hence the tolerance of two blocks below.
            if (mode == AudioOutputManager::Drumkit)
                for (auto sample : output.kit()->onsets)
                    onsets.push_back ((double) sample / sampleRate);
            else
                for (const auto& m : provider->last->messages)
                    if ((m.status & 0xf0) == 0x90 && m.data2 > 0)
                        onsets.push_back (m.block * blockSeconds);
            // 3 s at four beats a second give about twelve onsets; nine are enough to span eight
            // beats.
            ASSERT_GE (onsets.size(), 9u);
            // Eight beats take 2 s at double speed. If the output followed the session's tempo and
            // dropped the speed, they would take 4 s.
            EXPECT_NEAR (onsets[8] - onsets[0], 8 * 0.25, 2.0 * blockSeconds);
            engine.setAudioOutputManager (nullptr);
        }
        // Shut down after the loop, when no engine is using the session any more.
        link->shutdown();
    });

    if (! ran)
        GTEST_SKIP() << "no isolated network namespace here; Link stays off";
}
} // namespace
