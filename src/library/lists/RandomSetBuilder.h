#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <vector>

/** A small set of files that go together, built around one reference file: the
    reference, up to five drum files and up to five bass, chord and melody files each in
    the reference's key, those ranked by fingerprint similarity to the reference.
*/
class RandomSetBuilder
{
public:
    static constexpr int filesPerGroup = 5;
    static constexpr int candidatesPerType = 100;

    struct Result
    {
        bool found = false;
        std::vector<MidiFileRecord> files; // reference, drums, bass, chords, melodies
        std::unordered_map<int, float> scores;
        juce::String key;
        int drums = 0, drumsFromDrumFolders = 0, bass = 0, chords = 0, melodies = 0;

        /** The results line: "Random set of n files (1 reference, ...) - Key: key". */
        juce::String describe() const;
    };

    static Result build (SqliteDatabase& database, int referenceId);

    /** Up to count files of the type in the key (or its enharmonic root), not excluded,
        ranked by 0.6 melody and 0.4 rhythm similarity to the reference, best first; a
        random sample when the reference has no usable fingerprint. */
    static std::vector<MidiFileRecord> findSimilarByKeyAndClassification (SqliteDatabase& database, int referenceId,
                                                                          const juce::String& key,
                                                                          const juce::String& type, int count,
                                                                          const std::vector<int>& excludeIds);

    /** The key to build on: its text before any "(", trimmed. */
    static juce::String cleanKey (const juce::String& key);

    /** "F# minor" gives "F#", "Am" stays "Am". */
    static juce::String rootOf (const juce::String& key);

    /** The enharmonic spelling of a sharp or flat root ("C#" and "Db"), else empty. */
    static juce::String alternativeRoot (const juce::String& root);
};
