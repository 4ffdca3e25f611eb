/*
 * Drives InternalSynthesizer without an audio device: sections prepare it, change settings or feed
 * it MIDI, render into local buffers and then release it. makePrepared supplies the common
 * starting state of 44100 Hz and blocks of 512 samples, while the sample-rate and configuration
 * sections set up their own instances. Rendered audio is judged only by whether it is loud enough
 * to be sound, not by its shape. One section shares a synthesizer between two background threads
 * and has to wait for both before its locals go out of scope.
 */
#include "config/ConfigurationManager.h"
#include "playback/InternalSynthesizer.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** The real internal synthesizer, rendering only into buffers of its own. */
class InternalSynthTests : public juce::UnitTest
{
public:
    InternalSynthTests()
        : juce::UnitTest ("SYNTH - Internal Synthesizer", "Unit") {}

    void runTest() override
    {
        beginTest ("SYNTH-01: Synthesizer Initialization");
        {
            auto synth = makePrepared();
            expectEquals (synth->getCurrentSampleRate(), 44100.0, "Sample rate should be set correctly");
            expect (synth->getNumVoices() > 0, "Synthesizer should have voices initialized");
            expectEquals (synth->getNumVoices(), 32, "Should have MAX_VOICES initialized");
            synth->releaseResources();
        }

        beginTest ("SYNTH-02: Preset Management");
        {
            auto synth = makePrepared();
            // Presets can be chosen by enumerator or by plain index, and the checks fix how the
            // two relate: Bass is 0 and Piano is 1. Reordering the enumeration would break them.
            synth->setCurrentPreset (InternalSynthesizer::Bass);
            expectEquals (synth->getCurrentPreset(), 0, "Should switch to Bass preset");
            expectEquals (synth->getCurrentPresetName(), juce::String ("Bass"), "Should return correct preset name");
            synth->setCurrentPreset (InternalSynthesizer::Piano);
            expectEquals (synth->getCurrentPreset(), 1, "Should switch to Piano preset");
            synth->setCurrentPreset (2);
            expectEquals (synth->getCurrentPreset(), 2, "Should switch preset by index");

            juce::StringArray names;
            // Collects the names for indices 0 to 7, the same range from which the threaded
            // section below draws its random presets.
            for (int type = 0; type < 8; ++type)
                names.add (InternalSynthesizer::getPresetTypeName (type));

            expect (names.size() > 0, "Should have preset names available");
            expect (names.contains ("Piano"), "Should have Piano preset");
            expect (names.contains ("Bass"), "Should have Bass preset");
            expect (names.contains ("Synth Lead"), "Should have Synth Lead preset");
            synth->releaseResources();
        }

        beginTest ("SYNTH-03: Master Volume Control");
        {
            auto synth = makePrepared();
            synth->setMasterVolume (0.75f);
            expectWithinAbsoluteError (synth->getMasterVolume(), 0.75f, 0.001f, "Master volume should be set correctly");
            synth->setMasterVolume (0.0f);
            expectWithinAbsoluteError (synth->getMasterVolume(), 0.0f, 0.001f, "Should handle minimum volume");
            synth->setMasterVolume (1.0f);
            expectWithinAbsoluteError (synth->getMasterVolume(), 1.0f, 0.001f, "Should handle maximum volume");
            // Out-of-range input is expected to be limited, not rejected with an error: after 1.5
            // the volume may not exceed 1.0, and after -0.5 it may not fall below 0.0. The exact
            // stored value is left open.
            synth->setMasterVolume (1.5f);
            expectLessOrEqual (synth->getMasterVolume(), 1.0f, "Volume should be clamped to maximum");
            synth->setMasterVolume (-0.5f);
            expectGreaterOrEqual (synth->getMasterVolume(), 0.0f, "Volume should be clamped to minimum");
            synth->releaseResources();
        }

        beginTest ("SYNTH-04: MIDI Note Handling");
        {
            auto synth = makePrepared();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            juce::AudioBuffer<float> buffer (2, 512);
            // A new AudioBuffer holds undefined samples. Without this clear, leftover memory could
            // count as sound and let the check pass on a silent synthesizer.
            buffer.clear();
            synth->renderNextBlock (buffer, midi, 0, 512);

            bool sounding = false;
            // One sample above 0.0001 in either channel is enough. The note starts at sample 0, so
            // the sound has the full block, about 11.6 ms at 44100 Hz, to rise above that level.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    sounding = sounding || std::abs (buffer.getSample (ch, i)) > 0.0001f;

            expect (sounding, "Synthesizer should generate audio for MIDI note");

            // The note-on is removed first, otherwise the second render would start the note again
            // along with releasing it. The output of this render is not inspected.
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 0);
            synth->renderNextBlock (buffer, midi, 0, 512);
            synth->allNotesOff (1, true);
            synth->releaseResources();
        }

        beginTest ("SYNTH-05: Multiple Voice Polyphony");
        {
            auto synth = makePrepared();
            juce::MidiBuffer midi;
            // Twelve neighbouring notes, 60 to 71, start one sample apart at positions 0 to 11.
            // That is well under the 32 voices checked in the first section, so every note can
            // have a voice of its own.
            for (int i = 0; i < 12; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 80), i);

            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            synth->renderNextBlock (buffer, midi, 0, 512);

            // Absolute values are added up because positive and negative half-waves would
            // otherwise cancel each other and make loud audio look silent.
            double sum = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    sum += std::abs (buffer.getSample (ch, i));

            expect (sum > 0.01, "Should generate audio for multiple notes");
            synth->allNotesOff (1, false);
            synth->releaseResources();
        }

        beginTest ("SYNTH-06: Sample Rate Changes");
        {
            // One instance goes through all five rates, so this also checks that preparing works
            // again after releaseResources and that no earlier rate sticks.
            InternalSynthesizer synth;
            for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0})
            {
                synth.prepareToPlay (rate, 512);
                expectEquals (synth.getCurrentSampleRate(), rate, "Should handle sample rate: " + juce::String (rate));
                synth.releaseResources();
            }
        }

        beginTest ("SYNTH-07: Thread Safety");
        {
            auto synth = makePrepared();
            std::atomic<bool> stop{false};
            std::atomic<int> changes{0};
            juce::WaitableEvent presetDone, renderDone;

            // Both background lambdas capture the locals of this block by reference, so the block
            // must not end before each thread has signalled that its loop is over.
            juce::Thread::launch ([&] {
                while (! stop.load())
                {
                    synth->setCurrentPreset (juce::Random::getSystemRandom().nextInt (8));
                    ++changes;
                    juce::Thread::sleep (1);
                }
                presetDone.signal();
            });

            juce::Thread::launch ([&] {
                // The MIDI and audio buffers belong to this thread alone. The synthesizer and the
                // stop flag are what it shares with the preset thread.
                juce::MidiBuffer midi;
                juce::AudioBuffer<float> buffer (2, 128);

                while (! stop.load())
                {
                    midi.clear();
                    buffer.clear();

                    // About half the blocks start a note between 40 and 79. No note-off is ever
                    // sent, so held notes can pile up while presets change underneath them.
                    if (juce::Random::getSystemRandom().nextBool())
                        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + juce::Random::getSystemRandom().nextInt (40),
                                                                  (juce::uint8) 80),
                                       0);

                    synth->renderNextBlock (buffer, midi, 0, 128);
                    juce::Thread::yield();
                }
                renderDone.signal();
            });

            juce::Thread::sleep (100);
            stop.store (true);
            juce::Thread::sleep (50);
            // These waits have no time limit, so a render or preset call that never returns would
            // hang here. A signal given before the wait starts is not lost, because the event
            // stays set until a wait consumes it.
            presetDone.wait();
            renderDone.wait();

            // The section passes if at least one preset change took place and both threads came to
            // an end. Nothing is claimed about the audio they produced.
            expect (changes.load() > 0, "Preset changes should have occurred");
            logMessage ("Thread safety test completed with " + juce::String (changes.load()) + " preset changes");
            synth->releaseResources();
        }

        beginTest ("SYNTH-08: Preset Configuration with ConfigurationManager");
        {
            auto config = std::make_unique<ConfigurationManager>();
            auto synth = std::make_unique<InternalSynthesizer> (config.get());
            synth->prepareToPlay (44100.0, 512);

            expect (synth->getConfigurablePresetNames().size() > 0, "Should have configurable presets available");
            synth->setCurrentPreset (0);
            expect (synth->getCurrentPresetName().isNotEmpty(), "Should have a valid preset name");

            synth->releaseResources();
            // The synthesizer was given a plain pointer to the configuration, so it is destroyed
            // first and never outlives the object it points to.
            synth.reset();
            config.reset();
        }
    }

private:
    // The caller owns the result and should render at most 512 samples per call, the block size
    // announced here. The sections that use it render 512 or 128.
    static std::unique_ptr<InternalSynthesizer> makePrepared()
    {
        auto synth = std::make_unique<InternalSynthesizer>();
        synth->prepareToPlay (44100.0, 512);
        return synth;
    }
};

static InternalSynthTests internalSynthTests;
