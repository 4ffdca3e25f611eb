#pragma once

#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"
#include "midi/CompactMidiFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

/** The galaxy vector version every writer stores; an older stored version is outdated. */
constexpr int GalaxyFeatureVersion = 2;

/** Computes a file's 58-value galaxy feature vector from its fingerprint, its
    library metadata and, for the full vector, its notes.

    Stateless: every operation is a pure function and safe on any thread.
*/
class GalaxyFeatureExtractor
{
public:
    static constexpr int numFeatures = 58;
    using Features = std::array<float, numFeatures>;

    struct Result
    {
        Features features{};
        float snippetOffset = 0.0f;
        int32_t quality = 1; // 1 read, -1 unreadable
    };

    GalaxyFeatureExtractor() = delete;

    //==============================================================================
    /** The full vector: features 0-33 always, 34-57 and the snippet offset when the file reads. */
    static Result computeFromFile (const juce::File& file,
                                   const SqliteDatabase::MidiFingerprint& fingerprint,
                                   const MidiFileInfo& info);

    /** Reads a MIDI file, also one whose declared chunks are followed by a few stray
        bytes; false when it cannot be opened or parsed. Times stay in ticks. */
    static bool readMidi (const juce::File& file, juce::MidiFile& midi);

    /** The full vector of a file already parsed, its times in seconds: what
        computeFromFile gives for the same file, without reading it again. */
    static Result computeFromParsed (const juce::MidiFile& midiInSeconds,
                                     const SqliteDatabase::MidiFingerprint& fingerprint,
                                     const MidiFileInfo& info);
    static Result computeFromParsed (const CompactMidiFile& midiInSeconds,
                                     const SqliteDatabase::MidiFingerprint& fingerprint,
                                     const MidiFileInfo& info);

    /** The scanner's analysis step that puts each parsed file's full vector in its info. */
    static void addToScanAnalysis (const CompactMidiFile& midiInSeconds, MidiFileInfo& info);

    /** Writes features 0-23. */
    static void computeFingerprintStats (const SqliteDatabase::MidiFingerprint& fingerprint, Features& features);

    /** Writes features 24-33; `info.inDrumFolder` raises the drums flag. */
    static void computeMetadataFeatures (const MidiFileInfo& info,
                                         const SqliteDatabase::MidiFingerprint& fingerprint,
                                         Features& features);

    /** Writes features 34-57 from a file whose timestamps are already in seconds. */
    static void computeExtendedFeatures (const juce::MidiFile& midi, Features& features);
    static void computeExtendedFeatures (const CompactMidiFile& midi, Features& features);

    /** The quick vector: features 0-33 only, as the scan paths store it with quality 0. */
    static Features computeQuickVector (const SqliteDatabase::MidiFingerprint& fingerprint, const MidiFileInfo& info);

    /** Seconds from the start at which the densest 1.5 s of note-ons begins. */
    static float computeSnippetOffset (const juce::MidiFile& midiInSeconds);
    static float computeSnippetOffset (const CompactMidiFile& midiInSeconds);
};
