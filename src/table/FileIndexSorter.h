#pragma once

#include "library/lists/MidiFileInfo.h"

#include <functional>
#include <unordered_map>
#include <vector>

/** Orders the rows of the results table by one column. A total order: rows whose record
    is missing come after every row with a record in both directions, values that do not
    order (a NaN length) count as equal, and rows that compare equal keep their file-index
    order, so std::sort always sees a strict weak ordering.
*/
class FileIndexSorter
{
public:
    using RecordLookup = std::function<const MidiFileInfo*(int fileIndex)>;

    FileIndexSorter (int sortColumnId, bool sortForwards, const std::unordered_map<int, float>* similarityScores);

    /** Negative when a comes first by the column, positive when b does, 0 when equal.
        Text compares lower-cased, as sort() orders it. */
    int compareRecords (const MidiFileInfo& a, const MidiFileInfo& b) const;

    /** The same in the sort's direction: what sort() orders by before the file index. */
    int compareInOrder (const MidiFileInfo& a, const MidiFileInfo& b) const;

    /** True when the order reads nothing of a record but its name and id. */
    bool comparesOnlyNameAndId() const noexcept;

    /** Sorts the file indices in place. Each record is looked up once. */
    void sort (juce::Array<int>& fileIndices, const RecordLookup& lookup) const;

    /** What a sort orders the rows by, read from their records on the thread that owns
        them, so that sortKeys can run on any other: a text the column compares (lower-
        cased by sortKeys), or a number. */
    struct Keys
    {
        struct Entry
        {
            int fileIndex = 0;
            bool hasRecord = false;
            juce::String text;
            double number = 0.0;
        };
        std::vector<Entry> entries;
        bool byText = false;
        /** Room for the order sortKeys gives, taken by takeKeys: the order outlives the
            sort, and made on a worker it would keep that worker's heap at the size of
            all the sort's scratch after the sort has freed it. */
        juce::Array<int> order;
    };
    Keys takeKeys (const juce::Array<int>& fileIndices, const RecordLookup& lookup) const;

    /** The file indices in the order sort() gives them; any thread. From sortInPartsFrom
        keys it sorts in up to maxSortParts parts side by side and merges them. */
    juce::Array<int> sortKeys (Keys keys) const;
    static constexpr int sortInPartsFrom = 100000;
    static constexpr size_t maxSortParts = 4;

    /** The Type column's shown text of a record ("Drums, Bass, Song"); "-" when it has none. */
    static juce::String getTypeDisplayText (const MidiFileInfo& info);

private:
    int columnId;
    bool forwards;
    const std::unordered_map<int, float>* scores;
};
