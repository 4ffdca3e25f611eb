#include "CollectionFileFilter.h"

#include "CollectionKeyMatching.h"
#include "midi/GenreManager.h"

#include <algorithm>

namespace CollectionTempoRanges
{
const std::vector<Range>& get()
{
    // One rule for counting and listing: both bounds inclusive, so a file on a shared
    // bound is in both entries; the fast range ends at 999.
    static const std::vector<Range> ranges{
        {"Slow BPM (60-100)", "Slow tempo tracks", 60, 100},
        {"Medium BPM (100-140)", "Medium tempo tracks", 100, 140},
        {"High BPM (140+)", "Fast tempo tracks", 140, 999},
    };
    return ranges;
}

const Range* find (const juce::String& name)
{
    for (const auto& range : get())
        if (name == range.name)
            return &range;
    return nullptr;
}
} // namespace CollectionTempoRanges

bool isRecentlyPlayed (juce::int64 lastPlayedMs, juce::int64 nowMs)
{
    constexpr juce::int64 thirtyDaysMs = 2592000000LL;
    return lastPlayedMs > 0 && lastPlayedMs >= nowMs - thirtyDaysMs;
}

namespace
{
/** Typed drums and nothing else: a song whose drum part sits among other parts has a key. */
bool isDrumsAlone (const juce::String& classification)
{
    juce::StringArray pieces;
    pieces.addTokens (classification.toLowerCase(), ";", "");
    pieces.trim();
    pieces.removeEmptyStrings();
    return ! pieces.isEmpty() && std::all_of (pieces.begin(), pieces.end(), [] (const juce::String& p) { return p == "drums"; });
}

bool inKeyEntry (const MidiFileInfo& file, const juce::String& keyText, const std::vector<juce::String>& drumFolders)
{
    if (! CollectionKeyMatching::matchesKeyRoot (file.key, keyText))
        return false;

    if (! CollectionWords::hasMelodicWord (file.fileName))
    {
        if (CollectionWords::hasDrumWord (file.fileName))
            return false;
        if (isDrumsAlone (file.midiClassification))
            return false;
    }

    for (const auto& folder : drumFolders)
        if (file.filePath.startsWith (folder + "/"))
            return false;
    return true;
}

bool inGenre (const MidiFileInfo& file, const juce::String& genre)
{
    for (const auto& piece : GenreUtils::splitGenres (file.genre))
        if (piece.equalsIgnoreCase (genre))
            return true;
    return false;
}

// Both lists hand out their entries by place; the compact one by value.
const MidiFileInfo& entryAt (const juce::Array<MidiFileInfo>& files, int place)
{
    return files.getReference (place);
}

MidiFileInfo entryAt (const CompactFileList& files, int place)
{
    return files[place];
}

template <typename Files>
std::vector<int> rowsOfAny (const Files& files, const juce::String& collectionName,
                            const std::vector<juce::String>& drumFolders,
                            const std::vector<FlexibleCollection>& flexibleCollections,
                            const juce::StringArray& genreNames)
{
    const FlexibleCollection* collection = nullptr;
    for (const auto& c : flexibleCollections)
    {
        if (c.name == collectionName)
        {
            collection = &c;
            break;
        }
    }

    const auto* tempoRange = CollectionTempoRanges::find (collectionName);
    const bool keyEntry = collectionName.startsWith ("Key ");
    const auto keyText = collectionName.substring (4).trim();
    const bool genreEntry = genreNames.contains (collectionName);
    const bool recentEntry = collectionName == "Recent" && ! genreEntry;
    const auto now = juce::Time::currentTimeMillis();

    auto belongs = [&] (const MidiFileInfo& file) {
        if (collectionName == "All Files")
            return true;
        if (collectionName == "Favorites")
            return file.rating > 0;
        if (collectionName == "Unrated")
            return file.rating == 0;
        if (collectionName == "Uncategorized (no genre)")
            return file.genre.isEmpty();
        if (collectionName == "Uncategorized (no type)")
            return file.midiClassification.trim().isEmpty();
        if (tempoRange != nullptr)
            return file.tempo >= tempoRange->minBpm && file.tempo <= tempoRange->maxBpm;
        if (keyEntry)
            return inKeyEntry (file, keyText, drumFolders);
        if (genreEntry)
            return inGenre (file, collectionName);
        if (collectionName == "Recent")
            return isRecentlyPlayed (file.lastPlayed, now);
        return collection != nullptr && collection->matchesFile (file.filePath, file.fileName, file.instruments, file.midiClassification);
    };

    std::vector<int> rows;
    std::vector<juce::int64> lastPlayed; // of each row kept, for "Recent" only
    for (int i = 0; i < files.size(); ++i)
    {
        const auto& file = entryAt (files, i);
        if (! belongs (file))
            continue;
        rows.push_back (i);
        if (recentEntry)
            lastPlayed.push_back (file.lastPlayed);
    }

    if (recentEntry && rows.size() > 50)
    {
        std::vector<size_t> order (rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return lastPlayed[a] > lastPlayed[b]; });
        std::vector<int> latest;
        for (size_t i = 0; i < 50; ++i)
            latest.push_back (rows[order[i]]);
        rows.swap (latest);
    }
    return rows;
}
} // namespace

juce::Array<MidiFileInfo> filterFilesForCollection (const juce::Array<MidiFileInfo>& files, const juce::String& collectionName,
                                                    const std::vector<juce::String>& drumFolders,
                                                    const std::vector<FlexibleCollection>& flexibleCollections,
                                                    const juce::StringArray& genreNames)
{
    juce::Array<MidiFileInfo> result;
    for (const auto row : rowsOfAny (files, collectionName, drumFolders, flexibleCollections, genreNames))
        result.add (files.getReference (row));
    return result;
}

juce::Array<MidiFileInfo> filterFilesForCollection (const CompactFileList& files, const juce::String& collectionName,
                                                    const std::vector<juce::String>& drumFolders,
                                                    const std::vector<FlexibleCollection>& flexibleCollections,
                                                    const juce::StringArray& genreNames)
{
    return files.entriesAt (rowsOfAny (files, collectionName, drumFolders, flexibleCollections, genreNames));
}

std::vector<int> collectionRows (const CompactFileList& files, const juce::String& collectionName,
                                 const std::vector<juce::String>& drumFolders,
                                 const std::vector<FlexibleCollection>& flexibleCollections,
                                 const juce::StringArray& genreNames)
{
    return rowsOfAny (files, collectionName, drumFolders, flexibleCollections, genreNames);
}
