/*
 * Serves records of a large list by index, from copied chunks around the visible rows or from the
 * whole list when no chunk covers the index. Installing a list drops the chunks, and each change
 * of the visible range loads the chunks under it and beside it, then evicts the farthest. Edits go
 * to the list and to loaded copies alike, so both sources keep giving the same record.
 */
#include "ChunkedFileList.h"

#include "config/LogManager.h"

#include <algorithm>

namespace
{
constexpr double slowLookupMs = 10.0;

void logIfSlow (double startMs, const char* source, int index)
{
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;

    if (elapsed > slowLookupMs)
        LogManager::info (juce::String ("ChunkedFileList::getFileInfo (") + source + ") took " + juce::String (elapsed, 1) + "ms for index " + juce::String (index));
}
} // namespace

ChunkedFileList::~ChunkedFileList()
{
    const juce::ScopedWriteLock sl (lock);
    chunks.clear();
}

void ChunkedFileList::setFullList (SharedFileList files)
{
    const juce::ScopedWriteLock sl (lock);
    // A null list becomes an empty one, because the other methods dereference fullList without a
    // check.
    fullList = files != nullptr ? std::move (files) : makeSharedFileList();
    rowsByPath.indexInBackground (*fullList);
    totalCount = fullList->size();
    // The chunks hold copies from the previous list and would otherwise answer for the new one.
    chunks.clear();
    lastFirstVisibleRow = lastLastVisibleRow = 0;
}

std::vector<int> ChunkedFileList::editEntries (const juce::String& path, const std::function<void (MidiFileInfo&)>& change)
{
    const juce::ScopedWriteLock sl (lock);
    rowsByPath.follow (*fullList);
    const auto rows = rowsByPath.findAll (*fullList, path);
    for (const int index : rows)
    {
        // The change runs a second time when the row's chunk is loaded, so it must give the same
        // result on both copies. Row 1203 lies in chunk 2 at place 203.
        change (fullList->getReference (index));
        // A loaded chunk holds a copy of the record at its place.
        if (const auto chunk = chunks.find (index / chunkSize); chunk != chunks.end() && index % chunkSize < chunk->second.files.size())
            change (chunk->second.files.getReference (index % chunkSize));
    }
    return rows;
}

void ChunkedFileList::clearLoadedChunks()
{
    const juce::ScopedWriteLock sl (lock);
    chunks.clear();
}

const MidiFileInfo* ChunkedFileList::getFileInfo (int index) const
{
    const auto t0 = juce::Time::getMillisecondCounterHiRes();

    if (index < 0 || index >= totalCount)
        return nullptr;

    {
        const juce::ScopedReadLock sl (lock);
        const auto it = chunks.find (index / chunkSize);

        if (it != chunks.end() && index % chunkSize < it->second.files.size())
        {
            logIfSlow (t0, "from chunk", index);
            return &it->second.files.getReference (index % chunkSize);
        }
    }

    // A miss loads nothing; loading is left to updateVisibleRange.
    if (index >= fullList->size())
        return nullptr;

    logIfSlow (t0, "from full list", index);
    return &fullList->getReference (index);
}

void ChunkedFileList::loadChunk (int chunkIndex)
{
    // With 1203 rows, chunk 2 starts at 1000 and is accepted, chunk 3 would start at 1500 and is
    // refused. An empty list refuses even chunk 0.
    if (chunkIndex < 0 || chunkIndex * chunkSize >= totalCount)
        return;

    const juce::ScopedWriteLock sl (lock);

    // Asked again under the write lock, as another thread may have loaded the chunk since the
    // caller's probe.
    if (chunks.count (chunkIndex) > 0)
        return;

    Chunk chunk;
    // The last chunk may be short: of 1203 rows, chunk 2 gets 203.
    const int end = std::min (totalCount, chunkIndex * chunkSize + chunkSize);
    chunk.files.ensureStorageAllocated (end - chunkIndex * chunkSize);

    for (int i = chunkIndex * chunkSize; i < end; ++i)
        chunk.files.add (i < fullList->size() ? fullList->getReference (i) : MidiFileInfo());

    chunks.emplace (chunkIndex, std::move (chunk));
}

bool ChunkedFileList::isChunkLoaded (int chunkIndex) const
{
    const juce::ScopedReadLock sl (lock);
    return chunks.count (chunkIndex) > 0;
}

std::vector<int> ChunkedFileList::getLoadedChunks() const
{
    const juce::ScopedReadLock sl (lock);
    std::vector<int> loaded;

    for (const auto& entry : chunks)
        loaded.push_back (entry.first);

    return loaded;
}

int ChunkedFileList::getChunkSize (int chunkIndex) const
{
    const juce::ScopedReadLock sl (lock);
    const auto it = chunks.find (chunkIndex);
    return it == chunks.end() ? 0 : it->second.files.size();
}

void ChunkedFileList::loadIfMissing (int chunkIndex)
{
    // The read probe is released before loadChunk takes the write side.
    if (! isChunkLoaded (chunkIndex))
        loadChunk (chunkIndex);
}

void ChunkedFileList::updateVisibleRange (int firstRow, int lastRow)
{
    if (firstRow == lastFirstVisibleRow && lastRow == lastLastVisibleRow)
        return;

    lastFirstVisibleRow = firstRow;
    lastLastVisibleRow = lastRow;

    // Rows 990 to 1020 need chunks 1 and 2; the two checks below add chunk 0 and, if the list goes
    // beyond row 1499, chunk 3.
    for (int c = firstRow / chunkSize; c <= lastRow / chunkSize; ++c)
        loadIfMissing (c);

    if (firstRow >= chunkSize)
        loadIfMissing (firstRow / chunkSize - 1);

    if ((lastRow / chunkSize + 1) * chunkSize < totalCount)
        loadIfMissing (lastRow / chunkSize + 1);

    evictLeastUsedChunks (firstRow, lastRow);
}

void ChunkedFileList::evictLeastUsedChunks (int firstRow, int lastRow)
{
    const juce::ScopedWriteLock sl (lock);

    if ((int) chunks.size() <= maxLoadedChunks)
        return;

    // The chunk of the middle row: for rows 1200 to 1240 this is 2440 / 1000 = 2.
    const int centre = (firstRow + lastRow) / (2 * chunkSize);
    std::vector<std::pair<int, int>> byDistance;

    for (const auto& entry : chunks)
        byDistance.emplace_back (entry.first, std::abs (entry.first - centre));

    // Farthest first, and on a tie the lower chunk number first, since the sort keeps the map's
    // order. With chunks 0 to 5 loaded and centre 3, chunk 0 is the one dropped.
    std::stable_sort (byDistance.begin(), byDistance.end(),
                      [] (const auto& a, const auto& b) { return a.second > b.second; });

    const auto excess = chunks.size() - (size_t) maxLoadedChunks;

    for (size_t i = 0; i < excess; ++i)
        chunks.erase (byDistance[i].first);
}
