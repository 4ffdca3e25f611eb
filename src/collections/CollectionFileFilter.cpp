/*
 * Picks the files that belong to a named entry of the collections list, from a plain array or from
 * a compact list. In both cases an EntryRule first works out what the name asks for, then
 * rowsWhere runs a test on the rows, gathers the numbers of those that pass and makes the "Recent"
 * cut. The array path asks EntryRule::belongs about each row, while the compact path chooses one
 * test up front and reads single fields. Both walk the entry names in the same order, and a change
 * to one has to be made in the other, or an entry would hold different files by list type.
 */
#include "CollectionFileFilter.h"

#include "CollectionKeyMatching.h"
#include "midi/GenreManager.h"

#include <algorithm>

namespace CollectionTempoRanges
{
// The vector is built on the first call and never changed after it, so the pointers that find()
// hands out into it stay valid for callers to keep.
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
    // 30 * 24 * 60 * 60 * 1000 = 2,592,000,000, which is more than a 32-bit int can hold, hence
    // the 64-bit literal.
    constexpr juce::int64 thirtyDaysMs = 2592000000LL;
    // A time of 0 or less never counts as recent, whatever the clock says. The window's far end is
    // inclusive, and a time later than nowMs passes too.
    return lastPlayedMs > 0 && lastPlayedMs >= nowMs - thirtyDaysMs;
}

namespace
{
/** Typed drums and nothing else: a song whose drum part sits among other parts has a key. */
bool isDrumsAlone (const juce::String& classification)
{
    // Splits at ';' and ignores case, blanks and empty pieces: "Drums; drums;" passes,
    // "drums;bass" does not.
    juce::StringArray pieces;
    pieces.addTokens (classification.toLowerCase(), ";", "");
    pieces.trim();
    pieces.removeEmptyStrings();
    // The isEmpty test is needed because all_of is true for an empty range; without it a file with
    // no classification would count as drums.
    return ! pieces.isEmpty() && std::all_of (pieces.begin(), pieces.end(), [] (const juce::String& p) { return p == "drums"; });
}

// A file needs a matching key and must not look like drums. A melodic word in the file name
// overrules a drum word and a drums-only classification, but not the drum folders, which are
// tested for every file that gets that far.
bool inKeyEntry (const MidiFileInfo& file, const juce::String& keyText, const std::vector<juce::String>& drumFolders)
{
    if (! CollectionKeyMatching::matchesKeyRoot (file.key, keyText))
        return false;

    if (const auto name = file.fileName.toLowerCase(); ! CollectionWords::hasMelodicWordInLowered (name))
    {
        if (CollectionWords::hasDrumWordInLowered (name))
            return false;
        if (isDrumsAlone (file.midiClassification))
            return false;
    }

    // The added "/" ends the match at a folder boundary: folder "Loops/Drums" covers
    // "Loops/Drums/a.mid" but not "Loops/Drums2/a.mid".
    for (const auto& folder : drumFolders)
        if (file.filePath.startsWith (folder + "/"))
            return false;
    return true;
}

// Compares whole pieces, not parts of them, so a file whose only piece is "Hard Rock" is not in
// genre "Rock". Case is ignored.
bool inGenre (const juce::String& fileGenres, const juce::String& genre)
{
    for (const auto& piece : GenreUtils::splitGenres (fileGenres))
        if (piece.equalsIgnoreCase (genre))
            return true;
    return false;
}

/** What an entry name asks of a file, the name read once. */
struct EntryRule
{
    // The initialisers run in the order the members are declared, so genreEntry must stay declared
    // before recentEntry, which reads it. A genre that is itself called "Recent" is thereby
    // treated as a genre, without the 30-day test or the cut to 50. keyText drops the four
    // characters of "Key ", so "Key C#" gives "C#"; it means something only when keyEntry is set.
    EntryRule (const juce::String& collectionName, const std::vector<FlexibleCollection>& flexibleCollections, const juce::StringArray& genreNames)
        : name (collectionName), tempoRange (CollectionTempoRanges::find (collectionName)), keyEntry (collectionName.startsWith ("Key ")),
          keyText (collectionName.substring (4).trim()), genreEntry (genreNames.contains (collectionName)), recentEntry (collectionName == "Recent" && ! genreEntry)
    {
        for (const auto& c : flexibleCollections)
            if (c.name == collectionName)
            {
                // Points into the caller's vector, which must outlive the rule and stay unchanged
                // meanwhile. The first collection of that name wins.
                flexible = &c;
                break;
            }
    }

    // The order of the tests settles names that fit more than one kind: fixed entries come first,
    // then tempo, key, genre, "Recent" and last the flexible collections. A genre called "Key
    // West", for example, is handled as a key entry. A name that fits nothing matches no file.
    bool belongs (const MidiFileInfo& file, const std::vector<juce::String>& drumFolders) const
    {
        if (name == "All Files")
            return true;
        if (name == "Favorites")
            return file.rating > 0;
        if (name == "Unrated")
            return file.rating == 0;
        if (name == "Uncategorized (no genre)")
            return file.genre.isEmpty();
        if (name == "Uncategorized (no type)")
            return file.midiClassification.trim().isEmpty();
        // Both ends count, so a tempo of 100 is in the slow and the medium entry, and one of 1000
        // is in none.
        if (tempoRange != nullptr)
            return file.tempo >= tempoRange->minBpm && file.tempo <= tempoRange->maxBpm;
        if (keyEntry)
            return inKeyEntry (file, keyText, drumFolders);
        if (genreEntry)
            return inGenre (file.genre, name);
        if (name == "Recent")
            return isRecentlyPlayed (file.lastPlayed, now);
        return flexible != nullptr && flexible->matchesFile (file.filePath, file.fileName, file.instruments, file.midiClassification);
    }

    const juce::String name;
    const CollectionTempoRanges::Range* tempoRange;
    const bool keyEntry;
    const juce::String keyText;
    const bool genreEntry, recentEntry;
    const FlexibleCollection* flexible = nullptr;
    // Read once when the rule is made, so that all rows of one pass are measured against the same
    // moment.
    const juce::int64 now = juce::Time::currentTimeMillis();
};

/** The places of the rows that belong, in list order; "Recent" keeps the 50 played last. */
template <typename Belongs, typename LastPlayed>
std::vector<int> rowsWhere (int rowCount, bool recentEntry, Belongs&& belongs, LastPlayed&& lastPlayedAt)
{
    std::vector<int> rows;
    // Runs parallel to rows: lastPlayed[k] is the time of rows[k], so the two must be filled
    // together.
    std::vector<juce::int64> lastPlayed; // of each row kept, for "Recent" only
    for (int i = 0; i < rowCount; ++i)
    {
        if (! belongs (i))
            continue;
        rows.push_back (i);
        if (recentEntry)
            lastPlayed.push_back (lastPlayedAt (i));
    }

    // With 50 rows or fewer the list order stays; above that the result comes out latest first.
    if (recentEntry && rows.size() > 50)
    {
        // Sorts positions rather than the rows, as both vectors are looked up by position. Rows
        // {3, 8, 9} with times {10, 30, 20} give order {1, 2, 0}, that is rows 8, 9, 3. The stable
        // sort leaves files with equal times in list order, so the cut falls the same way each
        // time.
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

std::vector<int> rowsOfAny (const juce::Array<MidiFileInfo>& files, const juce::String& collectionName,
                            const std::vector<juce::String>& drumFolders,
                            const std::vector<FlexibleCollection>& flexibleCollections,
                            const juce::StringArray& genreNames)
{
    const EntryRule rule (collectionName, flexibleCollections, genreNames);
    // getReference reads the entries in place, where the array's operator[] would copy a whole
    // MidiFileInfo for each test.
    return rowsWhere (
        files.size(), rule.recentEntry, [&] (int i) { return rule.belongs (files.getReference (i), drumFolders); },
        [&] (int i) { return files.getReference (i).lastPlayed; });
}

/** A test of one text the rows share, made once for each distinct text. */
class PooledTest
{
public:
    // Keeps a reference to the list, so the list must outlive the test. There is one slot for each
    // pooled text, counted here, so no texts may be added while the test is in use.
    PooledTest (const CompactFileList& list, CompactFileList::Pooled which, std::function<bool (const juce::String&)> textTest)
        : files (list), field (which), test (std::move (textTest)), known ((size_t) list.pooledTextCount(), -1)
    {
    }

    bool operator() (int row)
    {
        const auto number = files.pooledNumber (row, field);
        // -1 means not asked yet, 0 no and 1 yes. The verdict is reused for every row with the
        // same text number, so the test may depend on nothing but the text.
        auto& k = known[number];
        if (k < 0)
            k = test (files.pooledText (number)) ? 1 : 0;
        return k == 1;
    }

private:
    const CompactFileList& files;
    CompactFileList::Pooled field;
    std::function<bool (const juce::String&)> test;
    std::vector<int8_t> known;
};

// The compact list's rows are read as stored: making each entry (its name and path
// strings above all) is most of the cost of a count over a long list. The keyword and
// type collections read names and paths, and take each entry whole.
std::vector<int> rowsOfAny (const CompactFileList& files, const juce::String& collectionName,
                            const std::vector<juce::String>& drumFolders,
                            const std::vector<FlexibleCollection>& flexibleCollections,
                            const juce::StringArray& genreNames)
{
    const EntryRule rule (collectionName, flexibleCollections, genreNames);
    const auto& name = rule.name;
    const auto lastPlayedAt = [&] (int i) { return files.lastPlayedAt (i); };
    // The tests arrive by reference, so a PooledTest is not copied and keeps its verdicts through
    // the whole pass.
    const auto where = [&] (auto&& belongs) { return rowsWhere (files.size(), rule.recentEntry, belongs, lastPlayedAt); };
    using Pooled = CompactFileList::Pooled;

    if (name == "All Files")
        return where ([] (int) { return true; });
    if (name == "Favorites")
        return where ([&] (int i) { return files.ratingAt (i) > 0; });
    if (name == "Unrated")
        return where ([&] (int i) { return files.ratingAt (i) == 0; });
    if (name == "Uncategorized (no genre)")
        return where (PooledTest (files, Pooled::genre, [] (const juce::String& genre) { return genre.isEmpty(); }));
    if (name == "Uncategorized (no type)")
        return where (PooledTest (files, Pooled::midiClassification, [] (const juce::String& type) { return type.trim().isEmpty(); }));
    if (const auto* range = rule.tempoRange)
        return where ([&] (int i) { return files.tempoAt (i) >= range->minBpm && files.tempoAt (i) <= range->maxBpm; });
    if (rule.keyEntry)
    {
        // As inKeyEntry, its tests of shared texts made once each.
        PooledTest keyMatches (files, Pooled::key, [&] (const juce::String& key) { return CollectionKeyMatching::matchesKeyRoot (key, rule.keyText); });
        PooledTest drumsAlone (files, Pooled::midiClassification, [] (const juce::String& type) { return isDrumsAlone (type); });
        // A folder part ends with '/', so a path starts with "<drum folder>/" when its folder part does.
        PooledTest inDrumFolder (files, Pooled::folder, [&] (const juce::String& folder) {
            return std::any_of (drumFolders.begin(), drumFolders.end(), [&] (const juce::String& drums) { return folder.startsWith (drums + "/"); });
        });
        // The pooled key test goes first, so a file name is made only for rows whose key matches.
        // The tests within each row then follow inKeyEntry, with the drum folders last and
        // independent of melodic words.
        return where ([&] (int i) {
            if (! keyMatches (i))
                return false;
            if (const auto name = files.fileNameAt (i).toLowerCase(); ! CollectionWords::hasMelodicWordInLowered (name) && (CollectionWords::hasDrumWordInLowered (name) || drumsAlone (i)))
                return false;
            return ! inDrumFolder (i);
        });
    }
    // The pooled text is a file's whole genre text, so a combination of genres is split once
    // however many rows share it.
    if (rule.genreEntry)
        return where (PooledTest (files, Pooled::genre, [&] (const juce::String& genres) { return inGenre (genres, name); }));
    if (rule.recentEntry)
        return where ([&] (int i) { return isRecentlyPlayed (files.lastPlayedAt (i), rule.now); });
    // Nothing goes by this name, so the answer is empty without a pass over the rows.
    if (rule.flexible == nullptr)
        return {};
    // files[i] builds the full entry, since matchesFile takes the path, name, instruments and
    // classification together.
    return where ([&] (int i) { return rule.belongs (files[i], drumFolders); });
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
    // Only the rows that passed are turned into full entries.
    return files.entriesAt (rowsOfAny (files, collectionName, drumFolders, flexibleCollections, genreNames));
}

// The numbers are places in this list, so they stand for the same files only while its rows stay
// as they are.
std::vector<int> collectionRows (const CompactFileList& files, const juce::String& collectionName,
                                 const std::vector<juce::String>& drumFolders,
                                 const std::vector<FlexibleCollection>& flexibleCollections,
                                 const juce::StringArray& genreNames)
{
    return rowsOfAny (files, collectionName, drumFolders, flexibleCollections, genreNames);
}
