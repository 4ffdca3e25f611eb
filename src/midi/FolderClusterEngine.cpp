/*
 * Groups folder names into candidate genres, weighted by how many files each folder holds. Each
 * name is split into words, and single words and neighbouring pairs are reduced to a key by
 * normalize and then resolveAlias. Counts, spellings and a display label gather under that key.
 * Keys with enough files become clusters, are matched against the known genres through the same
 * two steps, and come back largest first.
 */
#include "FolderClusterEngine.h"

#include <algorithm>
#include <set>

namespace
{
// Entries must be lower case, because isStopword lowers a word before looking it up.
const std::set<juce::String>& stopwords()
{
    static const std::set<juce::String> words{
        "vol", "volume", "pack", "packs", "midi", "midis", "files", "file", "samples", "loops", "collection",
        "archive", "kit", "set", "section", "part", "wav", "mp3", "audio", "sound", "sounds", "sample", "loop",
        "song", "songs", "music", "sf2", "soundfont", "soundfonts", "karaoke", "render", "export", "stems",
        "bounce", "tracks", "instruments", "noten", "sheets", "the", "and", "for", "with", "from", "gm", "one",
        "bonus", "premium", "demo", "version", "update", "download", "ultimate", "ultra", "essential", "magic",
        "huge", "full", "complete", "bundle", "remix", "remixes", "extended", "mixed", "new", "free", "best",
        "intro", "outro", "bridge", "verse", "chorus", "beats", "grooves", "patterns", "fills", "hits", "oneshot",
        "melodies", "melody", "variation", "variations", "lead", "chords", "chord", "riff", "riffs", "lick",
        "licks", "piano", "bass", "strings", "brass", "horn", "flute", "keys", "organ", "violin", "guitar",
        "drums", "drum", "percussion", "cymbal", "snare", "kick", "superior", "drummer", "toontrack", "ezdrummer",
        "addictive", "vol1", "vol2", "vol3", "vol4", "vol5", "content", "data", "output", "input", "misc",
        "other", "various", "untitled", "default", "temp", "backup", "copy", "old"};
    return words;
}

const std::map<juce::String, juce::String>& aliases()
{
    // Keys must be in the form normalize returns. The lookup is done once, so a target must not
    // itself be a key.
    static const std::map<juce::String, juce::String> table{
        {"dnb", "drumandbass"}, {"drumnbass", "drumandbass"}, {"rnb", "rb"}, {"r&b", "rb"}, {"randb", "rb"}, {"rap", "hiphop"}, {"edm", "electronicdancemusic"}};
    return table;
}

bool isAsciiDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

struct Accumulator
{
    juce::String label;
    // Largest count of one folder that offered this key; the label comes from that folder.
    int bestFolderCount = 0;
    // Normalised spellings before aliasing, so drumnbass is kept here under the key drumandbass.
    juce::StringArray variants;
    int fileCount = 0;
};

// Control characters are dropped and do not count towards the 64 kept; the trim comes last and may
// shorten the result further.
juce::String makeLabel (const juce::String& text)
{
    juce::String label;

    for (auto c : text)
    {
        if (label.length() >= 64)
            break;

        if (c >= 32)
            label += juce::String::charToString (c);
    }

    return label.trim();
}
} // namespace

juce::String FolderClusterEngine::normalize (const juce::String& text)
{
    return text.toLowerCase().removeCharacters ("- _").trim();
}

bool FolderClusterEngine::isStopword (const juce::String& word)
{
    const auto w = word.toLowerCase().trim();

    // Also guarantees that the first two characters exist for the digit test below.
    if (w.length() < 3)
        return true;

    if (w.containsOnly ("0123456789"))
        return true;

    // Catches decades and tempos such as 90s or 120bpm.
    if (isAsciiDigit (w[0]) && isAsciiDigit (w[1]))
        return true;

    return stopwords().count (w) > 0;
}

juce::String FolderClusterEngine::resolveAlias (const juce::String& normalised)
{
    const auto it = aliases().find (normalised);
    return it != aliases().end() ? it->second : normalised;
}

std::vector<FolderClusterEngine::Cluster> FolderClusterEngine::clusterFolderNames (
    const std::map<juce::String, int>& folderCounts, const std::vector<GenreDefinition>& genres)
{
    std::map<juce::String, Accumulator> accumulators;

    for (const auto& entry : folderCounts)
    {
        const auto& folderName = entry.first;
        const int count = entry.second;
        juce::StringArray words;
        words.addTokens (folderName, " !(),-.[]_", "");
        // Without the empty tokens, "Deep - House" gives two neighbouring words and so still forms
        // a pair.
        words.removeEmptyStrings (false);

        std::set<juce::String> counted;

        auto offer = [&] (const juce::String& candidate) {
            const auto normalised = normalize (candidate);

            if (normalised.isEmpty())
                return;

            const auto key = resolveAlias (normalised);
            auto& acc = accumulators[key];

            // A folder counts once per key: "HipHop Hip Hop" with 30 files reaches hiphop as a
            // word and as a pair, yet adds 30. Different keys each get the full count, so cluster
            // totals overlap and must not be summed.
            if (counted.insert (key).second)
                acc.fileCount += count;

            if (! acc.variants.contains (normalised))
                acc.variants.add (normalised);

            // The comparison is strict, so on a tie the earlier folder in map order keeps its
            // label.
            if (count > acc.bestFolderCount)
            {
                acc.label = makeLabel (candidate);
                acc.bestFolderCount = count;
            }
        };

        for (const auto& word : words)
        {
            bool hasLetter = false, hasDigit = false;

            for (auto c : word)
            {
                hasLetter = hasLetter || juce::CharacterFunctions::isLetter (c);
                hasDigit = hasDigit || isAsciiDigit (c);
            }

            // Words mixing letters and digits, such as TR808, are not offered alone but can still
            // be half of a pair.
            if (word.length() >= 4 && ! (hasLetter && hasDigit) && ! isStopword (word))
                offer (word);
        }

        // Pairs catch names whose words fail alone: both halves of "Hip Hop" are under four
        // letters, but together they give hiphop. One stopword in a pair is accepted, two are not.
        for (int i = 0; i + 1 < words.size(); ++i)
        {
            const auto& a = words[i];
            const auto& b = words[i + 1];

            if (isStopword (a) && isStopword (b))
                continue;

            if (a.length() < 3 || b.length() < 3)
                continue;

            offer (a + " " + b);
        }
    }

    std::vector<Cluster> clusters;

    for (const auto& [key, acc] : accumulators)
    {
        // The threshold applies to the sum over folders, so folders of 12 and 9 files pass
        // together with 21.
        if (acc.fileCount < 20)
            continue;

        Cluster cluster;
        cluster.label = acc.label;
        cluster.variants = acc.variants;
        cluster.fileCount = acc.fileCount;

        // Genres are tried in the order given and the first match names the cluster, so order
        // decides when two share a keyword.
        for (const auto& genre : genres)
        {
            for (const auto& keyword : genre.keywords)
            {
                const auto normalised = normalize (keyword);

                if (resolveAlias (normalised) == key || cluster.variants.contains (normalised))
                {
                    cluster.matchesExistingGenre = true;
                    cluster.existingGenreName = genre.name;
                    break;
                }
            }

            if (cluster.matchesExistingGenre)
                break;
        }

        clusters.push_back (std::move (cluster));
    }

    // Being stable, the sort leaves clusters with equal counts in key order, which keeps the
    // result the same from run to run.
    std::stable_sort (clusters.begin(), clusters.end(),
                      [] (const Cluster& a, const Cluster& b) { return a.fileCount > b.fileCount; });
    return clusters;
}
