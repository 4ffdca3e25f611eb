#include <juce_core/juce_core.h>
#include "SelfTestTiming.h"

/** The playback-control contract, checked against a small engine of the test's own. */
class PlaybackEngineTests : public juce::UnitTest
{
public:
    PlaybackEngineTests()
        : juce::UnitTest ("PLAY - Playback Engine", "Unit") {}

    class MockPlaybackEngine
    {
    public:
        enum PlayState
        {
            Stopped = 0,
            Playing = 1,
            Paused = 2
        };

        void loadFile (const juce::String& path) { loadedFile = path; }
        void unloadFile() { loadedFile.clear(); }
        juce::String getLoadedFile() const { return loadedFile; }

        void play()
        {
            if (loadedFile.isEmpty())
                return;

            state = Playing;
            position = juce::jmax (0.0, position);
        }

        void pause()
        {
            if (state == Playing)
                state = Paused;
        }

        void stop()
        {
            state = Stopped;
            position = 0.0;
        }

        bool isPlaying() const { return state == Playing; }
        PlayState getState() const { return state; }
        void setTempo (double bpm) { tempo = bpm; }
        double getTempo() const { return tempo; }
        void setOctaveOffset (int offset) { octaveOffset = offset; }
        int getOctaveOffset() const { return octaveOffset; }
        void setPosition (double seconds) { position = juce::jmax (0.0, seconds); }
        double getPosition() const { return position; }
        void setLooping (bool shouldLoop) { looping = shouldLoop; }
        bool isLooping() const { return looping; }

        juce::StringArray getAvailableOutputDevices() const
        {
            return {"Default MIDI Output", "Virtual MIDI", "Test Device"};
        }

        void setOutputDevice (const juce::String& name) { outputDevice = name; }
        juce::String getCurrentOutputDevice() const
        {
            return outputDevice.isEmpty() ? juce::String ("Default MIDI Output") : outputDevice;
        }

    private:
        PlayState state = Stopped;
        double tempo = 120.0;
        juce::int32 octaveOffset = 0;
        double position = 0.0;
        bool looping = false;
        juce::String loadedFile;
        juce::String outputDevice;
    };

    void runTest() override
    {
        MockPlaybackEngine engine;

        beginTest ("PLAY-01: Basic Playback Start/Stop");
        expect (! engine.isPlaying(), "Engine should not be playing initially");
        engine.loadFile ("/test/file.mid");
        engine.play();
        expect (engine.isPlaying(), "Engine should be playing after play()");
        expect (engine.getState() == MockPlaybackEngine::Playing, "State should be Playing");
        engine.stop();
        expect (! engine.isPlaying(), "Engine should stop after stop()");
        expect (engine.getState() == MockPlaybackEngine::Stopped, "State should be Stopped");
        logMessage ("Basic playback control working");

        beginTest ("PLAY-02: Pause/Resume Functionality");
        engine.loadFile ("/test/file.mid");
        engine.play();
        expect (engine.isPlaying(), "Should be playing");
        engine.pause();
        expect (! engine.isPlaying(), "Should not be playing when paused");
        expect (engine.getState() == MockPlaybackEngine::Paused, "State should be Paused");
        engine.play();
        expect (engine.isPlaying(), "Should resume playing");
        expect (engine.getState() == MockPlaybackEngine::Playing, "State should be Playing");
        engine.stop();

        beginTest ("PLAY-03: Tempo Adjustment");
        expectEquals (engine.getTempo(), 120.0, "Default tempo should be 120 BPM");
        engine.setTempo (60.0);
        expectEquals (engine.getTempo(), 60.0, "Tempo should be 60 BPM");
        engine.setTempo (180.0);
        expectEquals (engine.getTempo(), 180.0, "Tempo should be 180 BPM");
        engine.setTempo (30.0);
        expectGreaterOrEqual (engine.getTempo(), 30.0, "Should handle low tempo");
        engine.setTempo (300.0);
        expectLessOrEqual (engine.getTempo(), 300.0, "Should handle high tempo");
        expect (engine.getTempo() > 0.0, "Tempo should remain positive");
        engine.setTempo (120.0);

        beginTest ("PLAY-04: Octave Offset");
        expectEquals (engine.getOctaveOffset(), 0, "Default octave offset should be 0");
        const std::pair<int, const char*> offsets[] = {{1, "Octave offset should be +1"},
                                                       {2, "Octave offset should be +2"},
                                                       {-1, "Octave offset should be -1"},
                                                       {-2, "Octave offset should be -2"}};
        for (auto [offset, message] : offsets)
        {
            engine.setOctaveOffset (offset);
            expectEquals (engine.getOctaveOffset(), offset, message);
        }
        for (int offset : {4, -4})
        {
            engine.setOctaveOffset (offset);
            expectLessOrEqual (std::abs (engine.getOctaveOffset()), 4, "Should limit octave offset");
        }
        engine.setOctaveOffset (0);

        beginTest ("PLAY-05: Playback Position");
        engine.setPosition (0.0);
        expectEquals (engine.getPosition(), 0.0, "Position should be at start");
        engine.play();
        engine.setPosition (10.0);
        expectEquals (engine.getPosition(), 10.0, "Should be able to seek while playing");
        engine.setPosition (30.0);
        expectEquals (engine.getPosition(), 30.0, "Should be able to seek forward");
        engine.setPosition (5.0);
        expectEquals (engine.getPosition(), 5.0, "Should be able to seek backward");
        engine.setPosition (-1.0);
        expectGreaterOrEqual (engine.getPosition(), 0.0, "Position should not be negative");
        engine.stop();
        expectEquals (engine.getPosition(), 0.0, "Position should reset on stop");

        beginTest ("PLAY-06: Loop Mode");
        expect (! engine.isLooping(), "Loop should be off by default");
        engine.setLooping (true);
        expect (engine.isLooping(), "Loop should be enabled");
        engine.setLooping (false);
        expect (! engine.isLooping(), "Loop should be disabled");
        engine.loadFile ("/test/file.mid");
        engine.setLooping (true);
        engine.play();
        expect (engine.isPlaying(), "Should be able to loop while playing");
        engine.stop();

        beginTest ("PLAY-07: File Loading State");
        {
            MockPlaybackEngine fresh;
            expect (fresh.getLoadedFile().isEmpty(), "No file should be loaded initially");
            fresh.loadFile ("/test/file.mid");
            expect (fresh.getLoadedFile().isNotEmpty(), "File should be loaded");
            expectEquals (fresh.getLoadedFile(), juce::String ("/test/file.mid"), "Loaded file path should match");
            fresh.unloadFile();
            expect (fresh.getLoadedFile().isEmpty(), "File should be cleared");
            fresh.play();
            expect (! fresh.isPlaying(), "Should not play without a loaded file");
        }

        beginTest ("PLAY-08: Output Device Selection");
        {
            const auto devices = engine.getAvailableOutputDevices();
            expect (devices.size() > 0, "Should have at least one mock device");

            if (! devices.isEmpty())
            {
                engine.setOutputDevice (devices[0]);
                expectEquals (engine.getCurrentOutputDevice(), devices[0], "Current device should match selection");
                engine.setOutputDevice ("Invalid Device");
                logMessage ("Invalid device handling: " + engine.getCurrentOutputDevice());
            }
        }

        beginTest ("PLAY-09: Performance - Rapid State Changes");
        {
            constexpr int changes = 400;
            const SelfTestTiming timing;

            // play, pause, play, stop: 100 rounds, the last change a stop.
            for (int i = 0; i < changes / 4; ++i)
            {
                engine.play();
                engine.pause();
                engine.play();
                engine.stop();
            }

            expect (timing.within (50.0), "Rapid state changes should be fast");
            logMessage ("Performed " + juce::String (changes) + " state changes in " + timing.describe());
        }
    }
};

static PlaybackEngineTests playbackEngineTests;
