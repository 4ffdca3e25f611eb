#pragma once

#include "library/lists/MidiFileInfo.h"
#include "library/lists/RowsByPath.h"
#include "library/lists/SharedFileList.h"

#include <functional>
#include <map>
#include <vector>

/** The installed result list of a large table, with copies of the records around the
    visible rows kept in chunks of 500. Lookups prefer a loaded chunk and fall back to the
    whole list. A reader/writer lock separates lookups from loads and evictions.
*/
class ChunkedFileList
{
public:
    static constexpr int chunkSize = 500;
    static constexpr int maxLoadedChunks = 5;

    struct Chunk
    {
        juce::Array<MidiFileInfo> files;
    };

    ChunkedFileList() = default;
    ~ChunkedFileList();

    //==============================================================================
    // The list

    /** Installs a list, shared with whoever handed it in: no chunk loaded, remembered
        visible range 0..0. */
    void setFullList (SharedFileList files);
    /** The same for a list of its own: the entries are copied. */
    void setFullList (const juce::Array<MidiFileInfo>& files) { setFullList (makeSharedFileList (files)); }

    /** Applies the change to every record of the path, in the list and in the loaded
        chunks; the file indices it changed, first to last. The rows are found through an
        index of the list, not by a walk. */
    std::vector<int> editEntries (const juce::String& path, const std::function<void (MidiFileInfo&)>& change);

    /** The records whose path the edits compared, all told. */
    uint64_t pathsCompared() const noexcept { return rowsByPath.pathsCompared(); }

    /** Drops every loaded chunk; the list stays. */
    void clearLoadedChunks();

    int getTotalCount() const noexcept { return totalCount; }
    /** The list as installed. */
    const juce::Array<MidiFileInfo>& getFullList() const noexcept { return *fullList; }

    /** The record of a file index, or null. Valid until its chunk is evicted or the next
        install; use it at once.
    */
    const MidiFileInfo* getFileInfo (int index) const;

    //==============================================================================
    // The window around the visible rows

    /** Loads the chunk unless it is loaded. */
    void loadChunk (int chunkIndex);

    /** Called with the visible row range on every paint: when it changed, loads the chunks
        under it and one on either side, then trims to the chunks nearest its middle.
    */
    void updateVisibleRange (int firstRow, int lastRow);

    /** Trims the loaded chunks to maxLoadedChunks, farthest from the middle row first. */
    void evictLeastUsedChunks (int firstRow, int lastRow);

    bool isChunkLoaded (int chunkIndex) const;
    std::vector<int> getLoadedChunks() const;
    int getChunkSize (int chunkIndex) const;

private:
    void loadIfMissing (int chunkIndex);

    SharedFileList fullList = makeSharedFileList();
    RowsByPath rowsByPath; // of fullList, made by the first edit after an install
    std::map<int, Chunk> chunks;
    mutable juce::ReadWriteLock lock;
    int totalCount = 0;
    int lastFirstVisibleRow = 0, lastLastVisibleRow = 0;

    JUCE_DECLARE_NON_COPYABLE (ChunkedFileList)
};
