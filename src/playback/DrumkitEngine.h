#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/** The sample player behind the Drumkit output: sixteen sampler voices and one sound
    per drum sample, loaded from a sample folder or from the embedded fallback set.
*/
class DrumkitEngine : public juce::Synthesiser
{
public:
    DrumkitEngine();
    ~DrumkitEngine() override;

    //==============================================================================
    // Samples

    /** One drum sound: the General MIDI note it answers, its file in the sample folder
        and the name of its embedded copy. */
    struct SampleEntry
    {
        int note;
        const char* fileName;
        const char* embeddedName;
    };

    /** The eleven kit sounds, in loading order. */
    static const std::array<SampleEntry, 11>& getSampleTable();

    /** The first existing folder of: $TESSARO_DRUM_SAMPLES (when set and not empty), the
        shipped resources' "samples/drums", "samples/drums" beside the application;
        the shipped one when none exists. */
    static juce::File findSampleFolder();

    /** Replaces every sound by the samples of the folder; falls back to the embedded set
        when no file could be loaded. Returns the number of sounds loaded. Message thread. */
    int loadSamples (const juce::File& folder);

    /** Loads the embedded samples. Returns the number loaded. */
    int loadSamplesFromBinaryData();

    //==============================================================================
    // Playback settings

    /** Sets the playback rate; cheap when unchanged, so it may be called every block. */
    void setPlaybackSampleRate (double rate);

    std::atomic<bool> prepared{false};

    void setVolume (float v) { volume.store (juce::jlimit (0.0f, 1.0f, v)); }
    float getVolume() const noexcept { return volume.load(); }

private:
    bool addSampleSound (juce::AudioFormatReader& reader, const juce::String& name, int note);

    juce::AudioFormatManager formatManager;
    std::atomic<float> volume{0.5f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumkitEngine)
};
