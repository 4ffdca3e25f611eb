/*
 * Gathers a set of files around one reference row. build() settles the key, draws the drums, then
 * asks findSimilarByKeyAndClassification() for each of the three pitched groups. A growing list of
 * excluded ids runs through these steps, so their order decides which group may claim a file
 * first.
 */
#include "RandomSetBuilder.h"

#include "config/LogManager.h"

#include <algorithm>
#include <random>

juce::String RandomSetBuilder::Result::describe() const
{
    return "Random set of " + juce::String ((int) files.size()) + " files (1 reference, " + juce::String (drums) + " drums, " + juce::String (bass) + " bass, " + juce::String (chords) + " chords, " + juce::String (melodies) + " melodies) - Key: " + key;
}

juce::String RandomSetBuilder::cleanKey (const juce::String& key)
{
    // "F# minor (x)" becomes "F# minor"; a key without a bracket is returned untouched, not even
    // trimmed.
    return key.contains ("(") ? key.upToFirstOccurrenceOf ("(", false, false).trim() : key;
}

juce::String RandomSetBuilder::rootOf (const juce::String& key)
{
    const auto root = key.upToFirstOccurrenceOf (" ", false, false);
    // Three or more characters are cut to two, so "F#m" gives "F#"; shorter roots such as "C" stay
    // whole.
    return root.length() >= 3 ? root.substring (0, 2) : root;
}

juce::String RandomSetBuilder::alternativeRoot (const juce::String& root)
{
    static const char* const pairs[][2] = {{"C#", "Db"}, {"D#", "Eb"}, {"F#", "Gb"}, {"G#", "Ab"}, {"A#", "Bb"}};

    // Matches are exact and case-sensitive. A natural root, or one with its mode attached such as
    // "Am", is in no pair and gives an empty string.
    for (const auto& pair : pairs)
    {
        if (root == pair[0])
            return pair[1];
        if (root == pair[1])
            return pair[0];
    }

    return {};
}

std::vector<MidiFileRecord> RandomSetBuilder::findSimilarByKeyAndClassification (SqliteDatabase& database, int referenceId,
                                                                                 const juce::String& key,
                                                                                 const juce::String& type, int count,
                                                                                 const std::vector<int>& excludeIds)
{
    auto candidates = database.getFilesByKeyAndClassification (key, alternativeRoot (rootOf (key)), type,
                                                               candidatesPerType, excludeIds);
    // A count of zero or less must leave here, as the cast to size_t below would turn a negative
    // one into a huge number.
    if (candidates.empty() || count <= 0)
        return {};

    const auto wanted = std::min ((size_t) count, candidates.size());
    const auto reference = database.getFingerprint (referenceId);

    // One of the two sequences is enough to rank by; only a reference lacking both goes to the
    // shuffle.
    if (reference != nullptr && (! reference->melodyIntervals.empty() || ! reference->rhythmOnsets.empty()))
    {
        for (auto& candidate : candidates)
        {
            const auto print = database.getFingerprint (candidate.id);
            // Melody 0.5 and rhythm 0.75 give 0.3 + 0.3 = 0.6. A candidate without a fingerprint
            // gets 0 but stays in the list.
            candidate.similarityScore =
                print == nullptr ? 0.0f
                                 : 0.6f * FingerprintSimilarity::compareMelodyIntervals (reference->melodyIntervals, print->melodyIntervals) + 0.4f * FingerprintSimilarity::compareRhythmOnsets (reference->rhythmOnsets, print->rhythmOnsets);
        }

        // std::sort is not stable, so candidates with equal scores may come out in any order.
        std::sort (candidates.begin(), candidates.end(),
                   [] (const MidiFileRecord& a, const MidiFileRecord& b) { return a.similarityScore > b.similarityScore; });
    }
    else
    {
        // This branch sets no similarityScore. A random device that cannot be opened throws, which
        // build() catches.
        std::random_device device ("/dev/urandom");
        std::mt19937 generator (device());
        std::shuffle (candidates.begin(), candidates.end(), generator);
    }

    // wanted never exceeds the number of candidates, so this only cuts and never pads with blank
    // records.
    candidates.resize (wanted);
    return candidates;
}

RandomSetBuilder::Result RandomSetBuilder::build (SqliteDatabase& database, int referenceId)
{
    Result result;

    try
    {
        const auto reference = database.getFileById (referenceId);
        // found is still false here, which is how a caller tells an unknown id from a set.
        if (reference == nullptr)
            return result;

        // The reference is excluded from the start so that no group can pick it again.
        std::vector<int> exclude{referenceId};
        result.scores[referenceId] = 1.0f;
        result.files.push_back (*reference);

        // A drum reference does not lend its own key; the set is built on a drawn one.
        auto key = reference->midiClassification.containsIgnoreCase ("drums") ? database.getRandomKeyWeighted()
                                                                              : reference->key;
        // Covers a pitched reference without a key, and gives an empty draw one more try.
        if (key.isEmpty())
            key = database.getRandomKeyWeighted();
        result.key = cleanKey (key);

        const auto drums = database.getRandomDrums (filesPerGroup, exclude);
        for (const auto& drum : drums)
        {
            result.files.push_back (drum);
            exclude.push_back (drum.id);
        }
        result.drums = (int) drums.size();

        // Both arrays are read with the same index, so their order must match, and the loop bound
        // must follow their length.
        int* const counts[] = {&result.bass, &result.chords, &result.melodies};
        const char* const types[] = {"bass", "chord", "melody"};
        for (int t = 0; t < 3; ++t)
        {
            // The call runs once, before the first pass, so ids added in the body affect only the
            // next type's search.
            for (auto& record : findSimilarByKeyAndClassification (database, referenceId, result.key, types[t], filesPerGroup, exclude))
            {
                exclude.push_back (record.id);
                // Only positive scores are stored: an id missing from scores means no similarity
                // was found or measured.
                if (record.similarityScore > 0.0f)
                    result.scores.emplace (record.id, record.similarityScore);
                // Comes after the id and score are read, since the record is given up here.
                result.files.push_back (std::move (record));
                ++*counts[t];
            }
        }

        // Tallies the drums already chosen; the selection itself does not change.
        std::vector<int> drumFolders;
        for (const auto& folder : database.getAllWatchedFolders())
            if (folder.isDrum)
                drumFolders.push_back (folder.id);
        for (const auto& drum : drums)
            if (std::find (drumFolders.begin(), drumFolders.end(), drum.watchedFolderId) != drumFolders.end())
                ++result.drumsFromDrumFolders;

        LogManager::info ("Random Set: source=" + reference->fileName + " key=" + result.key + " drums=" + juce::String (result.drums) + " (" + juce::String (result.drumsFromDrumFolders) + " from drum folders)" + " bass=" + juce::String (result.bass) + " chords=" + juce::String (result.chords) + " melodies=" + juce::String (result.melodies));
        result.found = true;
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Random Set: failed: " + juce::String (e.what()));
        // Drops whatever was gathered before the failure, so a caller never receives half a set.
        result = {};
    }

    return result;
}
