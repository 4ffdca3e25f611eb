/*
 * Checks which samples the drum kit loads, which notes then sound, and how velocity and volume
 * scale them. The folder tests write short WAV files to a scratch folder and name it in
 * TESSARO_DRUM_SAMPLES for the length of a scope. Loading is judged by the number of sounds and by
 * the peak of a rendered note. The volume and reload tests reach the kit through an output manager
 * in Drumkit mode, while the others mostly use a kit of their own.
 */
#include "PlaybackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Sets an environment variable for one test and restores it after. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const juce::String& value)
        : name (n)
    {
        // The old value is copied into a string because the pointer from getenv may no longer be
        // valid after setenv.
        if (const char* old = std::getenv (name))
            previous = old, hadValue = true;
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv (name, previous.c_str(), 1);
        else
            unsetenv (name);
    }

    // Not owned: the text must outlive this object, which a string literal does.
    const char* name;
    std::string previous;
    // Tells a variable that was unset from one that was set to an empty text, so the destructor
    // restores either state exactly.
    bool hadValue = false;
};

// Writes one second of a mono 16-bit sine whose peak is the given level, so a test can recognise
// the sample by its loudness.
void writeWav (const juce::File& file, float level)
{
    juce::WavAudioFormat wav;
    // The writer owns the stream. Both are closed when this function returns, so the file is
    // complete before a kit reads it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, 44100);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, level * std::sin (i * 0.1f));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Plays one note on a kit that may be used again and returns the peak over both channels. A result
// of exactly 0 means that no sound answered the note.
float renderNote (DrumkitEngine& kit, int note, float velocity)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (10, note, velocity), 0);
    // Long enough to pass the sounds' 0.1 s attack.
    juce::AudioBuffer<float> buffer (2, 8192);
    // The synthesiser adds to what the buffer holds, and a new AudioBuffer is not zeroed.
    buffer.clear();
    kit.renderNextBlock (buffer, midi, 0, 8192);
    // Channel 0 addresses all channels, and false cuts the notes without a tail, so the next call
    // does not pick up the rest of this one.
    kit.allNotesOff (0, false);
    return buffer.getMagnitude (0, 8192);
}

TEST (DrumkitEngine, EmbeddedSamplesCoverTheElevenNotes)
{
    DrumkitEngine kit;
    kit.setPlaybackSampleRate (44100.0);
    ASSERT_EQ (kit.loadSamplesFromBinaryData(), 11);

    for (const auto& entry : DrumkitEngine::getSampleTable())
        EXPECT_GT (renderNote (kit, entry.note, 1.0f), 0.05f) << entry.fileName;

    EXPECT_EQ (renderNote (kit, 40, 1.0f), 0.0f); // electric snare: not in the kit
    // The peak follows velocity linearly. Velocity travels as a 7-bit value, so 0.5 becomes 63 or
    // 64 of 127, which is within 0.004 of a half and inside the tolerance.
    EXPECT_NEAR (renderNote (kit, 36, 0.5f) / renderNote (kit, 36, 1.0f), 0.5f, 0.01f);
}

TEST (DrumkitEngine, SampleFolderRules)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "drums";
    folder.createDirectory();

    {
        // A set but empty variable, and one naming a file, are ignored.
        ScopedEnvironment empty ("TESSARO_DRUM_SAMPLES", "");
        EXPECT_NE (DrumkitEngine::findSampleFolder(), folder);
    }
    {
        const auto file = scratch / "not-a-folder";
        file.replaceWithText ("x");
        ScopedEnvironment notAFolder ("TESSARO_DRUM_SAMPLES", file.getFullPathName());
        EXPECT_NE (DrumkitEngine::findSampleFolder(), file);
    }

    ScopedEnvironment env ("TESSARO_DRUM_SAMPLES", folder.getFullPathName());
    EXPECT_EQ (DrumkitEngine::findSampleFolder(), folder);

    DrumkitEngine kit;
    // An empty folder: the embedded set.
    EXPECT_EQ (kit.loadSamples (folder), 11);

    // Some of the files: only those, no fallback.
    writeWav (folder.getChildFile ("C1_BassDrum1.wav"), 0.3f);
    writeWav (folder.getChildFile ("D1_AcousticSnare.wav"), 0.3f);
    // The same kit held the 11 embedded sounds a moment ago. A count of 2 and not 13 shows that
    // loading replaces the old set.
    EXPECT_EQ (kit.loadSamples (folder), 2);
    EXPECT_EQ (kit.getNumSounds(), 2);
    auto* first = dynamic_cast<juce::SamplerSound*> (kit.getSound (0).get());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), juce::String ("C1_BassDrum1"));
    // The peak matches the level written by writeWav, so the sound comes from the folder's file
    // and not from the embedded sample.
    EXPECT_NEAR (renderNote (kit, 36, 1.0f), 0.3f, 0.02f);
    EXPECT_EQ (renderNote (kit, 42, 1.0f), 0.0f);
}

TEST (DrumkitEngine, VolumeScalesTheRenderedBlock)
{
    using namespace PlaybackTestSupport;
    RecordingOutput output;
    output.initialiseOffline (sampleRate, blockSize);
    output.setOutputMode (AudioOutputManager::Drumkit);

    // Each call renders the same hit for 0.05 s, which ends inside the sounds' attack. The peak is
    // therefore not the sample's full level, but both runs stop at the same point, so their ratio
    // still shows the volume.
    auto peakAtVolume = [&output] (float volume) {
        output.getDrumkit()->setVolume (volume);
        juce::MidiMessageSequence s;
        s.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 127), 0.0);
        output.routeMidiToDrumkit (s, 120.0, 480, 0.0, 1.0, false);
        float peak = 0.0f;
        output.render (0.05, nullptr, [&peak] (const juce::AudioBuffer<float>& b, juce::int64) {
            peak = std::max (peak, b.getMagnitude (0, b.getNumSamples()));
        });
        // Ends the hit without a tail, so the second measurement starts from silence.
        output.getDrumkit()->allNotesOff (0, false);
        return peak;
    };

    const float full = peakAtVolume (1.0f);
    // Also makes sure that the division below has a usable divisor.
    EXPECT_GT (full, 0.1f);
    EXPECT_NEAR (peakAtVolume (0.5f) / full, 0.5f, 0.01f);
}
} // namespace

namespace
{
TEST (DrumkitEngine, EverySwitchToTheKitReloadsTheSampleFolder)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "kit";
    folder.createDirectory();
    writeWav (folder.getChildFile ("C1_BassDrum1.wav"), 0.3f);
    // Stays in force to the end of the test, so both switches to the kit see the same folder.
    ScopedEnvironment env ("TESSARO_DRUM_SAMPLES", folder.getFullPathName());

    AudioOutputManager output;
    output.initialiseOffline (44100.0, 512);
    output.setOutputMode (AudioOutputManager::Drumkit);
    ASSERT_NE (output.getDrumkit(), nullptr);
    EXPECT_EQ (output.getDrumkit()->getNumSounds(), 1);

    // No file left: the next switch falls back to the embedded set.
    folder.getChildFile ("C1_BassDrum1.wav").deleteFile();
    // Leaving the mode first makes the next call a real switch back to the kit.
    output.setOutputMode (AudioOutputManager::InternalSynth);
    output.setOutputMode (AudioOutputManager::Drumkit);
    EXPECT_EQ (output.getDrumkit()->getNumSounds(), 11);
}
} // namespace
