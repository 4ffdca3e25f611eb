#pragma once

#include <cstdint>
#include <vector>

/** A file's melodic, rhythmic and harmonic fingerprint as the library stores it.

    The analysis computes it and the library database stores and compares it; the
    database exposes it as SqliteDatabase::MidiFingerprint.
*/
struct LibraryFingerprint
{
    /** What the analysis writes now. 2: rhythm onsets in beats (1 stored them scaled
        by the tempo); an older stored row is extracted again by the galaxy upkeep. */
    static constexpr int32_t currentVersion = 2;

    int32_t fileId = 0;
    int32_t version = currentVersion;
    std::vector<int8_t> melodyIntervals;
    std::vector<float> rhythmOnsets;
    std::vector<int8_t> chordDegrees;
    uint8_t chordCount = 0;
    uint8_t articulationScore = 128;
};
