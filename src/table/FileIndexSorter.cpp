/*
 * Orders lists of file indices by one column of their records, and turns a record's type ids into
 * the text shown for them. Two routes lead to the same order: sort() looks the records up and
 * sorts in one call, while takeKeys() copies what the column needs out of the records and
 * sortKeys() later orders those copies without touching a record. Both put rows without a record
 * last, flip only the column's comparison for a backwards sort and let the file index settle ties.
 * The column numbers are spelled out in four switches, in comparesOnlyNameAndId, compareRecords,
 * textKeyOf and takeKeys, which have to agree.
 */
#include "FileIndexSorter.h"

#include "midi/MidiClassification.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

namespace
{
template <typename T>
int compareValues (T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareLengths (double a, double b)
{
    // A NaN orders with nothing; counting it as the largest value keeps the order total.
    const bool nanA = std::isnan (a), nanB = std::isnan (b);

    // Two NaNs tie; a NaN against 90.0 gives 1, so it comes last forwards and first backwards.
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);

    return compareValues (a, b);
}

// Cuts a difference or a string comparison's result, whose size means nothing, down to -1, 0 or 1,
// which can be negated without overflow.
int sign (int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Lower-cased code points in turn: the order sort() gives its lower-cased UTF-8 keys.
// compareIgnoreCase folds to upper case, which puts "_" after the letters instead.
int compareLowered (const juce::String& a, const juce::String& b)
{
    auto s1 = a.getCharPointer();
    auto s2 = b.getCharPointer();
    for (;;)
    {
        const auto c1 = juce::CharacterFunctions::toLowerCase (s1.getAndAdvance());
        const auto c2 = juce::CharacterFunctions::toLowerCase (s2.getAndAdvance());
        // A text that ends first yields 0 here, below any other character, so "ab" comes before
        // "abc".
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        // Both texts ended together; going on would read past their terminators.
        if (c1 == 0)
            return 0;
    }
}
} // namespace

// The score map is held by pointer, not copied, so it has to outlive each call that reads it:
// compareRecords, compareInOrder, sort and takeKeys on column 18.
FileIndexSorter::FileIndexSorter (int sortColumnId, bool sortForwards,
                                  const std::unordered_map<int, float>* similarityScores)
    : columnId (sortColumnId), forwards (sortForwards), scores (similarityScores)
{
}

// The listed columns read some other field. Column 18 falls to the default because its score is
// found by id, and so does an unknown column, which is ordered by name. A new column that reads a
// field of its own must be listed here too.
bool FileIndexSorter::comparesOnlyNameAndId() const noexcept
{
    switch (columnId)
    {
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
    case 20:
        return false;
    default:
        return true;
    }
}

// compareRecords gives only -1, 0 or 1, so negating it swaps the order and leaves a tie at 0 for
// the caller to settle.
int FileIndexSorter::compareInOrder (const MidiFileInfo& a, const MidiFileInfo& b) const
{
    const int d = compareRecords (a, b);
    return forwards ? d : -d;
}

juce::String FileIndexSorter::getTypeDisplayText (const MidiFileInfo& info)
{
    const auto types = SongClassification::getDisplayType (info.midiClassification, info.trackCount,
                                                           info.inDrumFolder, info.duration, info.tempo);

    if (types.isEmpty())
        return "-";

    juce::StringArray names;

    // Ids match without regard to case or surrounding spaces, and an id that no type has adds
    // nothing; if none matches, the result is "-", as for an empty list.
    for (auto token : juce::StringArray::fromTokens (types, ";", {}))
    {
        token = token.trim();

        for (const auto& type : MidiClassification::getAllTypes())
            if (type.id.equalsIgnoreCase (token))
            {
                names.add (type.displayName);
                break;
            }
    }

    return names.isEmpty() ? "-" : names.joinIntoString (", ");
}

int FileIndexSorter::compareRecords (const MidiFileInfo& a, const MidiFileInfo& b) const
{
    // Without a score map, or without an entry for the id, the score counts as 0; takeKeys leaves
    // its number at 0.0 in the same cases.
    auto scoreOf = [this] (const MidiFileInfo& info) {
        if (scores == nullptr)
            return 0.0f;

        const auto it = scores->find (info.id);
        return it == scores->end() ? 0.0f : it->second;
    };

    switch (columnId)
    {
    // 0 means unrated and ranks above any rating: ratings 3, 0, 5 come out as 3, 5, 0 forwards and
    // as 0, 5, 3 backwards.
    case 5:
        if (a.rating != 0 && b.rating != 0)
            return sign (a.rating - b.rating);
        if (a.rating == 0 && b.rating != 0)
            return 1;
        if (a.rating != 0 && b.rating == 0)
            return -1;
        return 0;
    case 6:
        return compareLowered (a.key, b.key);
    case 7:
        return compareValues (a.tempo, b.tempo);
    case 8:
        return compareValues (a.trackCount, b.trackCount);
    case 11:
    case 15:
        return compareValues (a.lastModified, b.lastModified);
    case 12:
        return compareLengths (a.duration, b.duration);
    case 13:
        return compareLowered (a.filePath, b.filePath);
    case 14:
        return compareValues (a.fileSize, b.fileSize);
    case 16:
        return compareValues (a.lastPlayed, b.lastPlayed);
    case 17:
        return compareLowered (a.description, b.description);
    case 18:
        return compareLengths ((double) scoreOf (a), (double) scoreOf (b));
    case 19:
        return compareLowered (a.genre, b.genre);
    case 20:
        return compareLowered (getTypeDisplayText (a), getTypeDisplayText (b));
    default:
        return compareLowered (a.fileName, b.fileName);
    }
}

namespace
{
/** The text a text column compares, lower-cased as UTF-8 bytes: byte order of UTF-8 is
    code-point order, so this orders as compareRecords does, built once per row. */
bool textKeyOf (int columnId, const MidiFileInfo& info, std::string& key)
{
    const juce::String* text = nullptr;
    // Declared outside the switch because text points at it until the key is built at the end.
    juce::String typeText;

    switch (columnId)
    {
    case 6:
        text = &info.key;
        break;
    case 13:
        text = &info.filePath;
        break;
    case 17:
        text = &info.description;
        break;
    case 19:
        text = &info.genre;
        break;
    case 20:
        typeText = FileIndexSorter::getTypeDisplayText (info);
        text = &typeText;
        break;
    // For these columns the key stays untouched, and false sends the caller to the comparison by
    // number. A number column left out of this list would fall to the default and be ordered by
    // file name.
    case 5:
    case 7:
    case 8:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 18:
        return false;
    default:
        text = &info.fileName;
        break;
    }

    key = text->toLowerCase().toStdString();
    return true;
}
} // namespace

void FileIndexSorter::sort (juce::Array<int>& fileIndices, const RecordLookup& lookup) const
{
    struct Entry
    {
        int fileIndex;
        // Kept until the sort is over, so the lookup must return pointers that stay valid while it
        // is called for the other rows.
        const MidiFileInfo* record;
        std::string textKey;
    };

    std::vector<Entry> entries;
    entries.reserve ((size_t) fileIndices.size());
    bool byText = false;

    for (int index : fileIndices)
    {
        Entry entry{index, lookup (index), {}};

        // The answer depends on the column alone, so each row with a record sets the same value.
        // If no row has one, byText stays false and is never consulted.
        if (entry.record != nullptr)
            byText = textKeyOf (columnId, *entry.record, entry.textKey);

        entries.push_back (std::move (entry));
    }

    std::sort (entries.begin(), entries.end(), [this, byText] (const Entry& a, const Entry& b) {
        // Settled before the direction is applied; flipping this result as well would bring the
        // missing records to the top of a backwards sort.
        if (a.record == nullptr || b.record == nullptr)
        {
            if ((a.record == nullptr) != (b.record == nullptr))
                return b.record == nullptr;

            return a.fileIndex < b.fileIndex;
        }

        int d = byText ? sign (a.textKey.compare (b.textKey)) : compareRecords (*a.record, *b.record);

        if (! forwards)
            d = -d;

        // std::sort does not keep the order of equal elements, so the file index decides,
        // ascending in both directions.
        return d != 0 ? d < 0 : a.fileIndex < b.fileIndex;
    });

    for (size_t i = 0; i < entries.size(); ++i)
        fileIndices.set ((int) i, entries[i].fileIndex);
}

// Reads all that sortKeys needs, so the records may change or go once this returns. An index
// without a record still gets an entry, with hasRecord false, and so keeps its place in the list.
FileIndexSorter::Keys FileIndexSorter::takeKeys (const juce::Array<int>& fileIndices, const RecordLookup& lookup) const
{
    Keys keys;
    keys.entries.reserve ((size_t) fileIndices.size());
    keys.order.ensureStorageAllocated (fileIndices.size());
    std::string unused;
    for (int index : fileIndices)
    {
        Keys::Entry entry;
        entry.fileIndex = index;
        if (const auto* record = lookup (index))
        {
            entry.hasRecord = true;
            switch (columnId)
            {
            // Two infinities tie in compareLengths, so unrated rows fall back to the file index
            // just as they do in sort().
            case 5:
                // Unrated after every rating, as compareRecords has it.
                entry.number = record->rating == 0 ? std::numeric_limits<double>::infinity() : (double) record->rating;
                break;
            case 7:
                entry.number = record->tempo;
                break;
            case 8:
                entry.number = record->trackCount;
                break;
            case 11:
            case 15:
                entry.number = (double) record->lastModified;
                break;
            case 12:
                entry.number = record->duration;
                break;
            case 14:
                entry.number = (double) record->fileSize;
                break;
            case 16:
                entry.number = (double) record->lastPlayed;
                break;
            case 18:
                if (scores != nullptr)
                    if (const auto it = scores->find (record->id); it != scores->end())
                        entry.number = (double) it->second;
                break;
            case 6:
                entry.text = record->key;
                break;
            case 13:
                entry.text = record->filePath;
                break;
            case 17:
                entry.text = record->description;
                break;
            case 19:
                entry.text = record->genre;
                break;
            case 20:
                entry.text = getTypeDisplayText (*record);
                break;
            default:
                entry.text = record->fileName;
                break;
            }
        }
        keys.entries.push_back (std::move (entry));
    }
    // A default record serves to ask textKeyOf whether the column is text; the key it builds is
    // thrown away. Asking once here also gives an answer for an empty list.
    MidiFileInfo probe;
    keys.byText = textKeyOf (columnId, probe, unused);
    return keys;
}

namespace
{
/** The text lower-cased; one that holds no capital is shared, not copied. */
juce::String lowerCased (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; juce::CharacterFunctions::toLowerCase (c) != c)
            return text.toLowerCase();
    return text;
}
} // namespace

// Of the sorter itself this reads only the direction; the rest comes from the keys, so neither the
// records nor the score map are touched.
juce::Array<int> FileIndexSorter::sortKeys (Keys keys) const
{
    // Sorted in place, each text lower-cased where it has capitals: the scratch of a sort on
    // a worker stays in that worker's heap once freed, so it is kept to the keys themselves.
    auto& entries = keys.entries;
    const bool byText = keys.byText;

    const auto before = [this, byText] (const Keys::Entry& a, const Keys::Entry& b) {
        // As in sort(), a missing record is dealt with before the direction, which keeps it last
        // both ways.
        if (! a.hasRecord || ! b.hasRecord)
        {
            if (a.hasRecord != b.hasRecord)
                return a.hasRecord;
            return a.fileIndex < b.fileIndex;
        }

        // By the UTF-8 bytes, as the lower-cased text of sort() compares.
        int d = byText ? sign (std::strcmp (a.text.toRawUTF8(), b.text.toRawUTF8())) : compareLengths (a.number, b.number);
        if (! forwards)
            d = -d;
        return d != 0 ? d < 0 : a.fileIndex < b.fileIndex;
    };

    // A long list in parts side by side, then merged: the order is total (the file index
    // breaks every tie), so the parts give the order one sort gives.
    const size_t parts = entries.size() >= (size_t) sortInPartsFrom ? juce::jlimit<size_t> (1, maxSortParts, std::thread::hardware_concurrency()) : 1;
    // Rounded up so that the parts cover the whole list, with the last one cut short by bound():
    // 100001 entries in 4 parts give a step of 25001 and bounds 0, 25001, 50002, 75003 and 100001.
    // A reported hardware concurrency of 0 is raised to 1 part.
    const size_t step = (entries.size() + parts - 1) / parts;
    const auto bound = [&] (size_t part) { return entries.begin() + (std::ptrdiff_t) std::min (entries.size(), part * step); };
    // Each part lower-cases its own texts first, where they have capitals.
    const auto sortPart = [&] (size_t part) {
        // Has to be done before this part is sorted, since the comparison takes the texts as they
        // are. The parts do not overlap, so no two threads write the same entry.
        if (byText)
            for (auto at = bound (part); at != bound (part + 1); ++at)
                at->text = lowerCased (at->text);
        std::sort (bound (part), bound (part + 1), before);
    };
    // The helpers use this call's locals by reference, so they must be joined before it returns.
    // Part 0 runs on the calling thread, and with one part no thread is started.
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part)
        helpers.emplace_back (sortPart, part);
    sortPart (0);
    for (auto& helper : helpers)
        helper.join();
    // Neighbouring runs are merged in pairs of doubling width, after all parts are sorted. With 3
    // parts, the first round merges 0 with 1 and leaves 2 alone; the second merges that pair with
    // 2.
    for (size_t width = 1; width < parts; width *= 2)
        for (size_t part = 0; part + width < parts; part += 2 * width)
            std::inplace_merge (bound (part), bound (part + width), bound (std::min (parts, part + 2 * width)), before);

    // clearQuick keeps the storage, so the room taken by takeKeys is used and the next line
    // allocates only if it is too small.
    auto order = std::move (keys.order);
    order.clearQuick();
    order.ensureStorageAllocated ((int) entries.size());
    for (const auto& entry : entries)
        order.add (entry.fileIndex);
    return order;
}
