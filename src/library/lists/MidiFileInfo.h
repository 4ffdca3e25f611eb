#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <cstring>
#include <vector>

/** One analysed MIDI file as the scanner, the library views and playback hold it.

    A plain value: the analysis fills the file, tempo, key, count and fingerprint
    fields; the user fields (rating, description, octave offset) come from the
    library row of the same path.
*/
struct MidiFileInfo
{
    //==============================================================================
    MidiFileInfo() = default;
    MidiFileInfo (const MidiFileInfo&) = default;
    MidiFileInfo& operator= (const MidiFileInfo&) = default;
    MidiFileInfo (MidiFileInfo&&) noexcept = default;

    /** Exchanges the texts with the source and takes over its fingerprint vectors,
        leaving the source's vectors empty.
    */
    MidiFileInfo& operator= (MidiFileInfo&& other) noexcept;

    //==============================================================================
    int32_t id = 0; // library row id; 0 until stored
    juce::String fileName;
    juce::String filePath; // the identity of a file everywhere
    juce::String key;
    double duration = 0.0; // whole 4/4 bars
    int32_t tempo = 0;
    int32_t noteCount = 0;
    int32_t trackCount = 0;   // distinct (track, channel) pairs with notes
    int64_t lastModified = 0; // ms since 1970; note the order differs from MidiFileRecord
    int64_t fileSize = 0;
    int32_t rating = 0;
    juce::String description;
    int32_t octaveOffset = 0;
    int64_t lastPlayed = 0;
    int32_t playCount = 0;
    juce::String instruments;
    juce::String midiClassification;
    juce::String genre;
    juce::String timeSignature; // the file's first, "3/4"; empty until analysed
    int64_t contentHash = 0;    // of the file's bytes as analysed; 0 when unknown
    // The tracks the scan read of those the header declares, when it could read only
    // the leading ones (a file cut short); both 0 when it read the file whole.
    int32_t tracksRead = 0;
    int32_t tracksDeclared = 0;
    bool inDrumFolder = false;

    // Fingerprint, the same values as LibraryFingerprint.
    std::vector<int8_t> melodyIntervals;
    std::vector<float> rhythmOnsets;
    std::vector<int8_t> chordDegrees;
    uint8_t chordCount = 0;
    uint8_t articulationScore = 128;

    // The galaxy vector the scan computed from the parsed file, stored with its row;
    // empty when the scan computed none.
    std::vector<float> galaxyVector;
    float galaxySnippetOffset = 0.0f;
    int32_t galaxyVectorVersion = 0;
};

/** True when both name the same path. Byte for byte: a library's paths share long
    folder parts, which a character compare decodes again for every row it passes. */
inline bool isSamePath (const juce::String& a, const juce::String& b) noexcept
{
    const char* x = a.toRawUTF8();
    const char* y = b.toRawUTF8();
    if (x == y)
        return true;
    const auto bytes = std::strlen (x);
    return bytes == std::strlen (y) && std::memcmp (x, y, bytes) == 0;
}

/** "read in part (5 of 10 tracks)" for a file whose scan read only its leading tracks;
    empty for a file read whole. */
juce::String readInPartText (int tracksRead, int tracksDeclared);
