/*
 * Checks the built-in synthesizer's presets, release, pitch and master volume. Presets come either
 * from a configuration filled by the test or from the built-in list. Sound is judged by the peak
 * of successive renders on one synthesizer, whose notes carry on from one call to the next. The
 * pitch test instead reads the frequencies from the sounding voice.
 */
#include "PlaybackTestSupport.h"
#include "config/ConfigurationManager.h"

#include <gtest/gtest.h>

namespace
{
using PlaybackTestSupport::sampleRate;

// Only the envelope values under test vary. The returned var shares ownership of the object, so
// nothing has to delete it.
juce::var presetObject (float sustain, float decay, float release)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", "Test");
    o->setProperty ("oscillatorType", 0);
    o->setProperty ("attack", 0.001);
    o->setProperty ("decay", decay);
    o->setProperty ("sustain", sustain);
    o->setProperty ("release", release);
    o->setProperty ("masterVolume", 1.0);
    return juce::var (o);
}

/** A synthesizer whose presets come from a configuration holding the given ones. */
struct ConfiguredSynth
{
    // The configuration is filled before the synthesizer is built, so the presets are there for
    // the selection made at start-up.
    explicit ConfiguredSynth (std::initializer_list<juce::var> presets)
    {
        config.getConfiguration().synthPresets = juce::Array<juce::var> (presets);
        synth = std::make_unique<InternalSynthesizer> (&config);
        synth->prepareToPlay (sampleRate, 512);
    }

    // Declared before the synthesizer, so it is destroyed after it; the synthesizer was given a
    // pointer to it.
    ConfigurationManager config;
    std::unique_ptr<InternalSynthesizer> synth;
};

// Renders the given time as a single block. Without MIDI it simply lets the sounding notes
// continue, so repeated calls follow one note through its life.
float renderPeak (InternalSynthesizer& synth, double seconds, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, (int) (seconds * sampleRate));
    buffer.clear();
    synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

// A voice stays active through its release, so this turns false only when the last tail has ended.
bool anyVoiceActive (InternalSynthesizer& synth)
{
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (synth.getVoice (i)->isVoiceActive())
            return true;
    return false;
}

TEST (InternalSynthesizer, ReleaseEndsWhateverTheSustainLevel)
{
    // The preset is passed twice because start-up selects index 1; with one entry the built-in
    // defaults would stay in use.
    for (float sustain : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE (sustain);
        // A long decay keeps the level high when the note is released.
        ConfiguredSynth s ({presetObject (sustain, 5.0f, 0.1f), presetObject (sustain, 5.0f, 0.1f)});
        juce::MidiBuffer on;
        on.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        EXPECT_GT (renderPeak (*s.synth, 0.2, on), 0.1f);

        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        EXPECT_GT (renderPeak (*s.synth, 0.05, off), 0.01f); // still fading out half-way
        // Together with the 0.05 s above this makes 0.11 s since the note-off, just past the 0.1 s
        // release.
        renderPeak (*s.synth, 0.06);
        EXPECT_FALSE (anyVoiceActive (*s.synth));
        // Exactly zero: an ended voice adds nothing, not even a faint rest.
        EXPECT_EQ (renderPeak (*s.synth, 0.05), 0.0f);
    }
}

TEST (InternalSynthesizer, PresetsComeFromTheConfiguration)
{
    ConfiguredSynth s ({presetObject (0.5f, 0.1f, 0.1f)});
    EXPECT_EQ (s.synth->getConfigurablePresetNames(), juce::StringArray ("Test"));
    // Index 1 does not exist: the start-up selection fails and keeps the defaults.
    EXPECT_EQ (s.synth->getCurrentPresetName(), "Piano");

    InternalSynthesizer builtIn;
    EXPECT_EQ (builtIn.getConfigurablePresetNames(),
               juce::StringArray ({"Bass", "Piano", "Synth Lead", "Pad", "Strings", "Bell"}));
    EXPECT_EQ (builtIn.getNumVoices(), 32);
    builtIn.setCurrentPreset (InternalSynthesizer::Bell); // type 6 applies entry 0 but is named Bell
    EXPECT_EQ (builtIn.getCurrentPresetName(), "Bell");
    builtIn.setCurrentPreset (InternalSynthesizer::Organ); // type 4 is the list's fifth entry
    EXPECT_EQ (builtIn.getCurrentPresetName(), "Strings");
    // An index past the last type is ignored, so the earlier choice stays.
    builtIn.setCurrentPreset (7);
    EXPECT_EQ (builtIn.getCurrentPreset(), (int) InternalSynthesizer::Organ);
}

TEST (InternalSynthesizer, PianoPitchAndSubOscillator)
{
    InternalSynthesizer synth;
    synth.prepareToPlay (sampleRate, 512);
    synth.noteOn (1, 60, 0.8f);

    // One note was started, so the first active voice is the one playing it.
    const SynthVoice* voice = nullptr;
    for (int i = 0; i < synth.getNumVoices() && voice == nullptr; ++i)
        if (synth.getVoice (i)->isVoiceActive())
            voice = dynamic_cast<SynthVoice*> (synth.getVoice (i));

    ASSERT_NE (voice, nullptr);
    // The piano sounds an octave above the note played: note 60 gives about 523.25 Hz. The main
    // oscillator is expected 0.3 % sharp of that, and the one read by getSubFrequency at twice
    // that pitch, about 1046.5 Hz.
    const double c5 = 440.0 * std::pow (2.0, 3.0 / 12.0); // note 60 + 12
    EXPECT_NEAR (voice->getFrequency(), c5 * (1.0 + 0.003f), 1.0e-3);
    EXPECT_NEAR (voice->getSubFrequency(), c5 * 2.0, 1.0e-3);

    // Wheel value 0 is the lowest position, with 8192 in the middle. The sounding voice follows at
    // once, without a render: 1046.5 Hz falls to about 932.3 Hz.
    synth.handlePitchWheel (1, 0); // two semitones down, exactly
    EXPECT_NEAR (voice->getSubFrequency(), c5 * 2.0 * std::pow (2.0, -2.0 / 12.0), 1.0e-3);
}

TEST (InternalSynthesizer, MasterVolumeIsLimitedAndScalesTheOutput)
{
    InternalSynthesizer synth;
    synth.prepareToPlay (sampleRate, 512);
    synth.setMasterVolume (1.5f);
    EXPECT_EQ (synth.getMasterVolume(), 1.0f);

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    const float full = renderPeak (synth, 0.05, on);

    synth.setMasterVolume (0.25f);
    // Sends the same note-on again, so both peaks cover the first 0.05 s of a note and differ only
    // by the volume.
    const float quarter = renderPeak (synth, 0.05, on);
    EXPECT_NEAR (quarter / full, 0.25f, 0.02f);

    synth.setMasterVolume (-1.0f);
    EXPECT_EQ (synth.getMasterVolume(), 0.0f);
}
} // namespace
