#pragma once

#include "MidiFileInfo.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** Finds the row of a path in a list of entries without walking the list.

    The index holds row numbers only; a lookup checks the row it lands on against the
    list it is handed, so a path that changed since the index was made is not found
    under its old name. Rows added, removed or put in another order need index() again.
*/
class RowsByPath
{
public:
    //==============================================================================
    /** Indexes every row of the list, in its order. */
    void index (const juce::Array<MidiFileInfo>& rows);

    /** Forgets the rows: isIndexed() is false until index() is called again. */
    void clear() noexcept;

    bool isIndexed() const noexcept { return indexed; }

    /** Indexes the list unless it is the one indexed (the same storage, the same size):
        for a list replaced as a whole. A list changed in place needs clear() first. An
        index made in the background for the list is taken when it is ready. */
    void follow (const juce::Array<MidiFileInfo>& rows);

    /** Makes the index of a long list on a thread of its own, from a copy of its paths
        (their texts are shared, not copied), so that the first edit after the list was
        shown does not make it; follow() takes it. clear() drops it. */
    void indexInBackground (const juce::Array<MidiFileInfo>& rows);

    /** Below this many rows a list is indexed when first needed. */
    static constexpr int backgroundFrom = 20000;

    //==============================================================================
    /** The first row of the list (the one indexed) whose path is this one, byte for
        byte, as a walk from the top finds it; -1 when none is. */
    int find (const juce::Array<MidiFileInfo>& rows, const juce::String& path) const;

    /** Every row of the path, first to last. */
    std::vector<int> findAll (const juce::Array<MidiFileInfo>& rows, const juce::String& path) const;

    /** The rows whose path a lookup compared with the one it looked for, all told. */
    uint64_t pathsCompared() const noexcept { return compared; }

private:
    static uint64_t hashOf (const juce::String& path) noexcept;

    struct Table
    {
        std::vector<int32_t> slots;
        size_t mask = 0;
    };
    static Table emptyTable (int rowCount);
    template <typename PathAt>
    static void fill (Table& table, int rowCount, PathAt&& pathAt);

    struct Made
    {
        std::mutex lock;
        bool done = false;
        Table table;
    };
    std::shared_ptr<Made> pending; // the worker's, for the list at pendingData
    const MidiFileInfo* pendingData = nullptr;
    int pendingSize = 0;

    // Open addressing with linear probing: the rows of one path sit in the probe order
    // they were added in, which is the list's, so the first match is the first row.
    // Four bytes a slot, the path compared at each: each long list the window holds keeps one.
    std::vector<int32_t> slots; // row number, or -1
    size_t mask = 0;
    bool indexed = false;
    const MidiFileInfo* indexedData = nullptr;
    int indexedSize = 0;
    mutable uint64_t compared = 0;
};
