/*
 * Fills a JUCE synthesiser with one-note drum samples. loadSamples drops the current sounds, then
 * reads the files of the sample table from the given folder; if none loads, it turns to the WAV
 * data compiled into the program. Both routes end in addSampleSound, which ties a sample to its
 * single note. The embedded data and the sample table are separate arrays matched by index, so
 * they must keep the same order. A sample that can't be read is skipped, and the returned count
 * tells how many loaded.
 */
#include "DrumkitEngine.h"

#include "DrumSampleData.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"

namespace
{
struct EmbeddedSample
{
    const char* name;
    const char* data;
    int size;
};

// Built once, on first use.
const std::array<EmbeddedSample, 11>& embeddedSamples()
{
    // Entry i here takes its note from entry i of getSampleTable, so adding or moving a line in
    // one means the same change in the other. C++ names can't hold a sharp sign, hence
    // D#1_HandClap beside D1_HandClap_wav.
    static const std::array<EmbeddedSample, 11> table{{
        {"C1_BassDrum1", DrumSampleData::C1_BassDrum1_wav, DrumSampleData::C1_BassDrum1_wavSize},
        {"D1_AcousticSnare", DrumSampleData::D1_AcousticSnare_wav, DrumSampleData::D1_AcousticSnare_wavSize},
        {"D#1_HandClap", DrumSampleData::D1_HandClap_wav, DrumSampleData::D1_HandClap_wavSize},
        {"F#1_ClosedHiHat", DrumSampleData::F1_ClosedHiHat_wav, DrumSampleData::F1_ClosedHiHat_wavSize},
        {"G#1_PedalHiHat", DrumSampleData::G1_PedalHiHat_wav, DrumSampleData::G1_PedalHiHat_wavSize},
        {"A1_LowTom", DrumSampleData::A1_LowTom_wav, DrumSampleData::A1_LowTom_wavSize},
        {"A#1_OpenHiHat", DrumSampleData::A1_OpenHiHat_wav, DrumSampleData::A1_OpenHiHat_wavSize},
        {"C2_HiMidTom", DrumSampleData::C2_HiMidTom_wav, DrumSampleData::C2_HiMidTom_wavSize},
        {"D2_HighTom", DrumSampleData::D2_HighTom_wav, DrumSampleData::D2_HighTom_wavSize},
        {"D#2_RideCymbal1", DrumSampleData::D2_RideCymbal1_wav, DrumSampleData::D2_RideCymbal1_wavSize},
        {"A2_CrashCymbal2", DrumSampleData::A2_CrashCymbal2_wav, DrumSampleData::A2_CrashCymbal2_wavSize},
    }};
    return table;
}
} // namespace

DrumkitEngine::DrumkitEngine()
{
    formatManager.registerBasicFormats();

    for (int i = 0; i < 16; ++i)
        addVoice (new juce::SamplerVoice());
}

DrumkitEngine::~DrumkitEngine()
{
    clearVoices();
    clearSounds();
}

const std::array<DrumkitEngine::SampleEntry, 11>& DrumkitEngine::getSampleTable()
{
    static const std::array<SampleEntry, 11> table{{
        {36, "C1_BassDrum1.wav", "C1_BassDrum1"},
        {38, "D1_AcousticSnare.wav", "D1_AcousticSnare"},
        {39, "D#1_HandClap.wav", "D#1_HandClap"},
        {42, "F#1_ClosedHiHat.wav", "F#1_ClosedHiHat"},
        {44, "G#1_PedalHiHat.wav", "G#1_PedalHiHat"},
        {45, "A1_LowTom.wav", "A1_LowTom"},
        {46, "A#1_OpenHiHat.wav", "A#1_OpenHiHat"},
        {48, "C2_HiMidTom.wav", "C2_HiMidTom"},
        {50, "D2_HighTom.wav", "D2_HighTom"},
        {51, "D#2_RideCymbal1.wav", "D#2_RideCymbal1"},
        {57, "A2_CrashCymbal2.wav", "A2_CrashCymbal2"},
    }};
    return table;
}

juce::File DrumkitEngine::findSampleFolder()
{
    juce::Array<juce::File> candidates;
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TESSARO_DRUM_SAMPLES", {});

    // A relative path is passed over, as juce::File expects an absolute one.
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment))
        candidates.add (juce::File (fromEnvironment));

    const auto shipped = AppPaths::getResourcesFolder().getChildFile ("samples").getChildFile ("drums");
    candidates.add (shipped);
    candidates.add (AppPaths::getResourcesFolder().getParentDirectory().getChildFile ("samples").getChildFile ("drums"));

    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;

    // This folder may not exist; loadSamples then finds no files in it and uses the embedded set.
    return shipped;
}

void DrumkitEngine::setPlaybackSampleRate (double rate)
{
    // A zero or negative rate leaves the old one in force. A real change silences the notes still
    // sounding.
    if (rate > 0.0 && rate != getSampleRate())
        setCurrentPlaybackSampleRate (rate);
}

bool DrumkitEngine::addSampleSound (juce::AudioFormatReader& reader, const juce::String& name, int note)
{
    juce::BigInteger notes;
    notes.setBit (note);
    // Only this note's bit is set and the note is its own root, so the sample plays at its
    // recorded pitch. Attack and release take 0.1 s each, and at most 60 s is read. SamplerSound
    // copies the audio, so the reader can go once this returns.
    addSound (new juce::SamplerSound (name, reader, notes, note, 0.1, 0.1, 60.0));
    return true;
}

int DrumkitEngine::loadSamples (const juce::File& folder)
{
    clearSounds();

    // Until prepared is set, the rate is put at 44100 Hz; afterwards loading leaves the current
    // rate as it is.
    if (! prepared.load())
        setPlaybackSampleRate (44100.0);

    int loaded = 0;

    for (const auto& entry : getSampleTable())
    {
        const auto file = folder.getChildFile (entry.fileName);

        if (! file.existsAsFile())
            continue;

        // The first format that accepts the file and opens it wins, and the break keeps the same
        // note from getting a second sound.
        for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
        {
            auto* format = formatManager.getKnownFormat (i);

            if (! format->canHandleFile (file))
                continue;

            auto stream = file.createInputStream();

            if (stream == nullptr)
                continue;

            // The format takes over the released stream, and the true has it delete the stream if
            // no reader can be made.
            std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

            if (reader == nullptr)
                continue;

            addSampleSound (*reader, file.getFileNameWithoutExtension(), entry.note);
            ++loaded;
            break;
        }
    }

    // One readable file is enough to skip the embedded set: a folder holding just the bass drum
    // gives a kit of one sound.
    if (loaded == 0)
    {
        LogManager::debug ("[DRUMKIT] No samples loaded from files, trying embedded binary data");
        loaded = loadSamplesFromBinaryData();
    }

    return loaded;
}

// Adds to the sounds present without clearing them; loadSamples has emptied the list by then. The
// streams read the static data in place, without a copy.
int DrumkitEngine::loadSamplesFromBinaryData()
{
    LogManager::debug ("[DRUMKIT] loadSamplesFromBinaryData called - attempting to load from embedded BinaryData");
    const auto& embedded = embeddedSamples();
    LogManager::debug ("[DRUMKIT] BinaryData array initialized with " + juce::String ((int) embedded.size()) + " entries");

    int succeeded = 0, failed = 0;

    for (size_t i = 0; i < embedded.size(); ++i)
    {
        const auto& sample = embedded[i];
        LogManager::debug ("[DRUMKIT] Processing sample: " + juce::String (sample.name) + " (size: " + juce::String (sample.size) + " bytes)");

        // Each registered format tries the stream in turn, rewound between attempts.
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (sample.data, (size_t) sample.size, false)));

        if (reader == nullptr)
        {
            LogManager::debug ("[DRUMKIT] ERROR: Failed to create reader for " + juce::String (sample.name));
            ++failed;
            continue;
        }

        addSampleSound (*reader, sample.name, getSampleTable()[i].note);
        LogManager::debug ("[DRUMKIT] Successfully loaded: " + juce::String (sample.name));
        ++succeeded;
    }

    LogManager::debug ("[DRUMKIT] BinaryData loading complete: " + juce::String (succeeded) + " succeeded, " + juce::String (failed) + " failed");
    return succeeded;
}
