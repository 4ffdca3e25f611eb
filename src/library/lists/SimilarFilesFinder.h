#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <vector>

/** The library files most like one file, ranked by fingerprint similarity.

    A file the scanner left without a fingerprint gets one computed from its MIDI file
    and stored before the search, so a repeated request reads no file.
*/
class SimilarFilesFinder
{
public:
    static constexpr int maxSimilarFiles = 199;

    struct Result
    {
        bool found = false;                    // false: no such file, or the library failed
        std::vector<MidiFileRecord> files;     // the source first, then the similar files
        std::unordered_map<int, float> scores; // id to similarity; the source 1.0
        bool fingerprintGenerated = false;
    };

    static Result findSimilar (SqliteDatabase& database, int fileId, SimilarityMode mode);

    /** Computes and stores the file's fingerprint from its MIDI file; false when the
        file cannot be read or the fingerprint not stored. */
    static bool storeFingerprintFromFile (SqliteDatabase& database, const MidiFileRecord& record);

    /** True while no file of the library has a fingerprint (also when they cannot be
        counted). A small library fingerprinted in full is not lacking. */
    static bool libraryLacksFingerprints (SqliteDatabase& database);
};
