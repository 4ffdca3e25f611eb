/*
 * Builds numbered lists and checks row lookups and which chunks of 500 rows are held as a visible
 * window moves. A chunk index is the row divided by 500, and a lookup must give the same file with
 * or without its chunk loaded.
 */
#include "table/ChunkedFileList.h"

#include <gtest/gtest.h>

namespace
{
juce::Array<MidiFileInfo> makeFiles (int n)
{
    juce::Array<MidiFileInfo> files;
    files.ensureStorageAllocated (n);

    for (int i = 0; i < n; ++i)
    {
        MidiFileInfo info;
        info.fileName = "f" + juce::String (i);
        files.add (info);
    }

    return files;
}
} // namespace

TEST (ChunkedFileList, LookupsAndTheShortLastChunk)
{
    ChunkedFileList list;
    list.setFullList (makeFiles (3001));

    EXPECT_EQ (list.getFileInfo (-1), nullptr);
    EXPECT_EQ (list.getFileInfo (3001), nullptr);
    EXPECT_EQ (list.getFileInfo (3000)->fileName, "f3000"); // from the whole list

    // Rows 0 to 2999 fill chunks 0 to 5, so chunk 6 holds row 3000 alone and chunk 7 would start
    // at row 3500.
    list.loadChunk (6);
    list.loadChunk (7); // starts beyond the list
    EXPECT_EQ (list.getChunkSize (6), 1);
    EXPECT_FALSE (list.isChunkLoaded (7));
    EXPECT_EQ (list.getFileInfo (3000)->fileName, "f3000");
}

TEST (ChunkedFileList, WindowLoadsNeighboursAndKeepsAtMostFive)
{
    ChunkedFileList list;
    list.setFullList (makeFiles (100000));

    list.updateVisibleRange (0, 20);
    EXPECT_EQ (list.getLoadedChunks(), (std::vector<int>{0, 1}));

    list.updateVisibleRange (499, 520);
    EXPECT_FALSE (list.isChunkLoaded (-1));

    list.clearLoadedChunks();
    list.updateVisibleRange (500, 520);
    EXPECT_EQ (list.getLoadedChunks(), (std::vector<int>{0, 1, 2}));

    // Steps of 37 put the window at shifting offsets, some across a boundary: rows 481 to 500
    // touch chunks 0 and 1.
    for (int first = 0; first < 100000 - 20; first += 37)
    {
        list.updateVisibleRange (first, first + 19);
        const auto loaded = list.getLoadedChunks();
        ASSERT_LE (loaded.size(), 5u) << first;
        EXPECT_TRUE (list.isChunkLoaded (first / 500)) << first;
        ASSERT_NE (list.getFileInfo (first), nullptr);
        EXPECT_EQ (list.getFileInfo (first)->fileName, "f" + juce::String (first));
    }

    // The last chunk asks for no next one.
    list.clearLoadedChunks();
    list.updateVisibleRange (99990, 99999);
    EXPECT_EQ (list.getLoadedChunks(), (std::vector<int>{198, 199}));
}
