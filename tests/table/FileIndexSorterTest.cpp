/*
 * Checks that an array of file indices ends up in one total order, whichever column and direction
 * it is sorted by. The tests build records in memory and sort indices through a lookup that hands
 * back a record pointer or null. They then compare the result with a written-out order, or walk
 * neighbouring rows and ask the comparator about each pair. Equal records must run by rising file
 * index in both directions, which is what makes the pairwise checks exact. The later tests hold
 * the split path, takeKeys followed by sortKeys, to the order that sort gives.
 */
#include "table/FileIndexSorter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The names count up from file0 in the order of the ratings, so a record's position shows in its
// name while the rating is the value under test.
std::vector<MidiFileInfo> records (std::initializer_list<int> ratings)
{
    std::vector<MidiFileInfo> out;
    int i = 0;

    for (int r : ratings)
    {
        MidiFileInfo info;
        info.rating = r;
        info.fileName = "file" + juce::String (i++);
        out.push_back (info);
    }

    return out;
}

// Starts from the indices 0 to n-1 and sorts them in place. The lookup returns null for the index
// in missing; the default of -1 matches no index, so then each record is found.
juce::Array<int> sortedIndices (const std::vector<MidiFileInfo>& files, int column, bool forwards, int missing = -1,
                                const std::unordered_map<int, float>* scores = nullptr)
{
    juce::Array<int> indices;
    for (int i = 0; i < (int) files.size(); ++i)
        indices.add (i);

    FileIndexSorter (column, forwards, scores).sort (indices, [&] (int i) {
        return i == missing ? nullptr : &files[(size_t) i];
    });
    return indices;
}

std::vector<int> ratingsOf (const std::vector<MidiFileInfo>& files, const juce::Array<int>& indices)
{
    std::vector<int> out;
    for (int i : indices)
        out.push_back (files[(size_t) i].rating);
    return out;
}
} // namespace

TEST (FileIndexSorter, UnratedFollowRatedAscendingAndPrecedeThemDescending)
{
    const auto files = records ({0, 3, 5, 0, 1, 2});
    // Zero counts as larger than 5, so the two unrated records end an ascending list and begin a
    // descending one. Ratings cannot tell the two zeros apart, so the order between them is left
    // to the tests that compare indices.
    EXPECT_EQ (ratingsOf (files, sortedIndices (files, 5, true)), (std::vector<int>{1, 2, 3, 5, 0, 0}));
    EXPECT_EQ (ratingsOf (files, sortedIndices (files, 5, false)), (std::vector<int>{0, 0, 5, 3, 2, 1}));
}

TEST (FileIndexSorter, MissingRecordsGoLastInBothDirections)
{
    const auto files = records ({4, 2, 3, 1});

    for (bool forwards : {true, false})
    {
        // Index 2 holds rating 3, which would come third of four ascending and second descending.
        // Only the null record can put it last both ways.
        const auto order = sortedIndices (files, 5, forwards, 2);
        EXPECT_EQ (order.getLast(), 2) << forwards;
    }
}

TEST (FileIndexSorter, UnorderedLengthsAndTiesGiveOneTotalOrder)
{
    // NaN lengths used to make the comparator inconsistent (undefined behaviour in std::sort).
    std::vector<MidiFileInfo> files (200);
    // NaN goes to 67 of the 200 records (0, 3, up to 198), and the rest share the seven values 0
    // to 6, so the list has many ties besides its unordered lengths.
    for (size_t i = 0; i < files.size(); ++i)
        files[i].duration = i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : (double) (i % 7);

    for (bool forwards : {true, false})
    {
        const auto order = sortedIndices (files, 12, forwards);
        ASSERT_EQ (order.size(), 200);
        const FileIndexSorter sorter (12, forwards, nullptr);

        for (int k = 1; k < order.size(); ++k)
        {
            int d = sorter.compareRecords (files[(size_t) order[k - 1]], files[(size_t) order[k]]);
            // compareRecords knows nothing of the direction, so its sign is turned for a
            // descending sort. The tie-break by index is not turned: equal records rise by index
            // either way.
            d = forwards ? d : -d;
            EXPECT_TRUE (d < 0 || (d == 0 && order[k - 1] < order[k])) << k;
        }
    }
}

TEST (FileIndexSorter, ColumnsCompareTheirFields)
{
    std::vector<MidiFileInfo> files (3);
    files[0].fileName = "beta";
    files[1].fileName = "Alpha";
    files[2].fileName = "gamma";
    files[0].tempo = 120;
    files[1].tempo = 90;
    files[2].tempo = 140;
    files[0].id = 1;
    files[1].id = 2;
    files[2].id = 3;
    files[0].midiClassification = "drums";
    files[1].midiClassification = "bass";
    files[2].midiClassification = "";

    EXPECT_EQ (sortedIndices (files, 4, true), juce::Array<int> ({1, 0, 2}));
    EXPECT_EQ (sortedIndices (files, 7, false), juce::Array<int> ({2, 0, 1}));

    const std::unordered_map<int, float> scores{{1, 0.5f}, {3, 0.9f}};
    // The scores are keyed by record id, not by index: id 3 with 0.9 is index 2. Id 2 has no score
    // and ranks below 0.5, so index 1 comes last in descending order.
    EXPECT_EQ (sortedIndices (files, 18, false, -1, &scores), juce::Array<int> ({2, 0, 1}));

    // Type orders by the shown text: "-" < "Bass" < "Drums".
    EXPECT_EQ (sortedIndices (files, 20, true), juce::Array<int> ({2, 1, 0}));
    EXPECT_EQ (FileIndexSorter::getTypeDisplayText (files[2]), "-");
}

namespace
{
/** Names around the letters: "_" lies between upper and lower case, so folding to upper
    case would order it after the letters that lower case puts it before. */
std::vector<MidiFileInfo> namedFiles()
{
    // Indices 1 and 10 are both "abc" and must fall back to the index, while "Zed" and "zed"
    // differ by case alone.
    const char* names[] = {"a_b", "abc", "ABD", "a[1]", "Zed", "zed", "_x", "Émile", "emile", "b", "abc"};
    std::vector<MidiFileInfo> files;
    for (int i = 0; i < (int) std::size (names); ++i)
    {
        MidiFileInfo info;
        info.id = i + 1;
        // The literals hold UTF-8 with an accented letter, so they are wrapped to be decoded as
        // such; the plain char pointer constructor of juce::String is meant for ASCII.
        info.fileName = juce::CharPointer_UTF8 (names[i]);
        info.filePath = "/music/" + info.fileName;
        info.key = i % 2 == 0 ? "a_minor" : "Abc";
        info.genre = info.description = info.fileName;
        // The cycles of 4, 3 and 5 values are shorter than the eleven names, so the numeric
        // columns have ties as well.
        info.rating = i % 4;
        info.tempo = 100 + (i % 3);
        info.duration = i % 5;
        files.push_back (info);
    }
    return files;
}
} // namespace

TEST (FileIndexSorter, ComparingTwoRecordsAgreesWithTheSortInEveryColumn)
{
    const auto files = namedFiles();
    for (int column : {4, 5, 6, 7, 12, 13, 17, 19, 20})
        for (bool forwards : {true, false})
        {
            SCOPED_TRACE (juce::String (column) + (forwards ? " forwards" : " backwards"));
            const FileIndexSorter sorter (column, forwards, nullptr);
            const auto order = sortedIndices (files, column, forwards);
            for (int r = 1; r < order.size(); ++r)
            {
                // compareInOrder has the sort direction built in, so the result is not negated
                // here as it must be after compareRecords.
                const int d = sorter.compareInOrder (files[(size_t) order[r - 1]], files[(size_t) order[r]]);
                EXPECT_TRUE (d < 0 || (d == 0 && order[r - 1] < order[r])) << files[(size_t) order[r - 1]].fileName << " before " << files[(size_t) order[r]].fileName;
            }
        }
}

namespace
{
/** The keys sorted as a worker sorts them give sort()'s order, by each column both ways. */
void expectKeysSortAsTheSortDoes (const juce::Array<int>& indices, const FileIndexSorter::RecordLookup& lookup, std::initializer_list<int> columns)
{
    for (int column : columns)
        for (bool forwards : {true, false})
        {
            SCOPED_TRACE (juce::String (column) + (forwards ? " forwards" : " backwards"));
            const FileIndexSorter sorter (column, forwards, nullptr);
            // sort works in place, so it gets a copy and takeKeys still sees the indices in their
            // unsorted order.
            auto expected = indices;
            sorter.sort (expected, lookup);
            EXPECT_EQ (sorter.sortKeys (sorter.takeKeys (indices, lookup)), expected);
        }
}
} // namespace

TEST (FileIndexSorter, KeysSortedOnAWorkerGiveTheSortsOrderInEveryColumn)
{
    // A missing record, names with and without capitals, and two equal names.
    const auto files = namedFiles();
    const int missing = 3;
    const auto lookup = [&] (int i) { return i == missing ? nullptr : &files[(size_t) i]; };
    juce::Array<int> indices;
    // Filled from the highest index down, against the tie-break. A sort that left equal records in
    // the order they arrived would fail here.
    for (int i = (int) files.size(); --i >= 0;)
        indices.add (i);

    expectKeysSortAsTheSortDoes (indices, lookup, {4, 5, 6, 7, 12, 13, 17, 19, 20});
}

// From sortInPartsFrom keys the worker sorts parts side by side and merges them: the order
// is the one sort() gives, ties broken by the file index across the parts' seams, with a
// missing record in every part.
TEST (FileIndexSorter, ALongListSortedInPartsGivesTheSortsOrder)
{
    // The limit itself already counts as long, and this list is 1001 above it.
    const int count = FileIndexSorter::sortInPartsFrom + 1001;
    std::vector<MidiFileInfo> files ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        // A name can hold 997 different numbers and the list is longer than that, so names repeat
        // and the index has to settle ties.
        files[(size_t) i].fileName = (i % 3 == 0 ? "Take " : "take ") + juce::String ((i * 7919) % 997) + ".mid";
        files[(size_t) i].tempo = 60 + (i * 13) % 90;
    }
    // Null for 11, 25024, 50037 and so on, as far as the list reaches.
    const auto lookup = [&] (int i) { return i % 25013 == 11 ? nullptr : &files[(size_t) i]; };
    juce::Array<int> indices;
    for (int i = count; --i >= 0;)
        indices.add (i);

    expectKeysSortAsTheSortDoes (indices, lookup, {4, 7});
}
