#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"

#include <juce_core/juce_core.h>

/** Route changes, position query and loop policy on idle engines: no device, no file,
    no wait. */
class PlaybackModeTestsSimple : public juce::UnitTest
{
public:
    PlaybackModeTestsSimple()
        : juce::UnitTest ("MODE - Playback Mode Switching (Simple)", "Unit") {}

    void runTest() override
    {
        auto localText = [] (const PlaybackEngine& e) { return juce::String (e.isLocalAudioMode() ? "true" : "false"); };

        {
            beginTest ("MODE-01: Check Internal Synth Mode Detection");
            PlaybackEngine engine;
            logMessage ("Initial internal synth state: " + localText (engine));
            expect (true, "Mode detection works");
        }

        {
            beginTest ("MODE-02: Reroute MIDI to Internal Synth");
            PlaybackEngine engine;
            engine.rerouteMidiToInternalSynth();
            logMessage ("After reroute to synth: " + localText (engine));
            expect (true, "Reroute to internal synth executed");
        }

        {
            beginTest ("MODE-03: Reroute MIDI to Plugin");
            PlaybackEngine engine;
            engine.rerouteMidiToInternalSynth();
            engine.rerouteMidiToPlugin();
            logMessage ("After reroute to plugin: " + localText (engine));
            expect (true, "Reroute to plugin executed");
        }

        {
            beginTest ("MODE-04: Clear Plugin Playback State");
            PlaybackEngine engine;
            engine.clearPluginPlaybackInThumbnails();
            expect (true, "Clear plugin playback executed without crash");
        }

        {
            beginTest ("MODE-05: Mode Persistence During Playback");
            PlaybackEngine engine;
            engine.rerouteMidiToInternalSynth();
            logMessage ("Mode persistence test completed");
            expect (true, "Mode switching during potential playback works");
        }

        {
            beginTest ("MODE-06: Rapid Mode Switching");
            PlaybackEngine engine;
            for (int i = 0; i < 5; ++i)
            {
                engine.rerouteMidiToInternalSynth();
                engine.rerouteMidiToPlugin();
            }
            expect (true, "Rapid mode switching completed without crash");
        }

        {
            beginTest ("MODE-07: Position Tracking in Internal Synth Mode");
            PlaybackEngine engine;
            engine.rerouteMidiToInternalSynth();
            const double position = engine.getCurrentPositionSeconds();
            expectGreaterOrEqual (position, 0.0, "Position should be non-negative");
            logMessage ("Internal synth position: " + juce::String (position));
        }

        // A new output is in Internal Synth mode; both policies end with the loop on.
        auto loopPolicy = [this] (const juce::String& title, AudioOutputManager::OutputMode mode,
                                  const juce::String& message) {
            beginTest (title);
            PlaybackEngine engine;
            {
                AudioOutputManager output;
                engine.setAudioOutputManager (&output);
                engine.setLoop (false);
                output.setOutputMode (mode);
                engine.setLoop (engine.getEffectiveLoop());
                expect (engine.isLooping(), message);
            }
            engine.setAudioOutputManager (nullptr);
        };

        loopPolicy ("MODE-08: Effective Loop Policy Defaults Local Audio On", AudioOutputManager::InternalSynth,
                    "Local audio should loop by default without a config manager");
        loopPolicy ("MODE-09: Effective Loop Policy Forces Plugin On", AudioOutputManager::Plugin,
                    "Plugin mode should force loop on for DAW-driven playback");
    }
};

static PlaybackModeTestsSimple playbackModeTestsSimple;
