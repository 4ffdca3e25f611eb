#pragma once

#include <cstdint>
#include <vector>

/** What a search for similar files compares of two files' fingerprints. */
enum SimilarityMode
{
    Combined = 0,
    Melody = 1,
    Rhythm = 2,
    Chords = 3,
    Arpeggios = 4
};

/** How alike two fingerprints' parts are, from 0 (nothing shared) to 1. */
namespace FingerprintSimilarity
{
float compareMelodyIntervals (const std::vector<int8_t>& a, const std::vector<int8_t>& b);
float compareChordDegrees (const std::vector<int8_t>& a, const std::vector<int8_t>& b);
float compareRhythmOnsets (const std::vector<float>& a, const std::vector<float>& b);
} // namespace FingerprintSimilarity
