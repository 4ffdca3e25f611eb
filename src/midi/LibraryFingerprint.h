#pragma once

#include <cstdint>
#include <vector>

/** A file's melodic, rhythmic and harmonic fingerprint as the library stores it.

    The analysis computes it and the library database stores and compares it; the
    database exposes it as SqliteDatabase::MidiFingerprint.
*/
struct LibraryFingerprint
{
    int32_t fileId = 0;
    int32_t version = 1;
    std::vector<int8_t> melodyIntervals;
    std::vector<float> rhythmOnsets;
    std::vector<int8_t> chordDegrees;
    uint8_t chordCount = 0;
    uint8_t articulationScore = 128;
};
