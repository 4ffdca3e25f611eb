#include "RowsByPath.h"

#include <functional>
#include <string_view>
#include <thread>

uint64_t RowsByPath::hashOf (const juce::String& path) noexcept
{
    // Of the UTF-8 bytes: two paths that differ in any byte (a Latin-1 name beside its
    // UTF-8 twin) are two keys.
    return (uint64_t) std::hash<std::string_view>() (std::string_view (path.toRawUTF8(), path.getNumBytesAsUTF8()));
}

RowsByPath::Table RowsByPath::emptyTable (int rowCount)
{
    size_t capacity = 16;
    while (capacity < (size_t) rowCount * 2)
        capacity *= 2;

    Table t;
    t.slots.assign (capacity, -1);
    t.mask = capacity - 1;
    return t;
}

template <typename PathAt>
void RowsByPath::fill (Table& t, int rowCount, PathAt&& pathAt)
{
    for (int row = 0; row < rowCount; ++row)
    {
        const auto h = hashOf (pathAt (row));
        auto at = (size_t) h & t.mask;
        while (t.slots[at] >= 0)
            at = (at + 1) & t.mask;
        t.slots[at] = row;
    }
}

void RowsByPath::index (const juce::Array<MidiFileInfo>& rows)
{
    auto t = emptyTable (rows.size());
    fill (t, rows.size(), [&rows] (int row) -> const juce::String& { return rows.getReference (row).filePath; });
    slots = std::move (t.slots);
    mask = t.mask;
    pending.reset();
    indexed = true;
    indexedData = rows.begin();
    indexedSize = rows.size();
}

void RowsByPath::indexInBackground (const juce::Array<MidiFileInfo>& rows)
{
    clear();
    if (rows.size() < backgroundFrom)
        return;

    std::vector<juce::String> paths;
    paths.reserve ((size_t) rows.size());
    for (const auto& row : rows)
        paths.push_back (row.filePath);

    pending = std::make_shared<Made>();
    pendingData = rows.begin();
    pendingSize = rows.size();
    // The table is allocated here and only filled there: memory a worker allocates stays in
    // its own heap, which a table kept after it ends would hold at its full size in the
    // process for the rest of the run. The worker holds only its copy of the paths and the
    // table; an index dropped meanwhile is thrown away when it ends.
    std::thread ([made = pending, paths = std::move (paths), t = emptyTable (rows.size())]() mutable {
        fill (t, (int) paths.size(), [&paths] (int row) -> const juce::String& { return paths[(size_t) row]; });
        const std::scoped_lock lock (made->lock);
        made->table = std::move (t);
        made->done = true;
    }).detach();
}

void RowsByPath::follow (const juce::Array<MidiFileInfo>& rows)
{
    if (indexed && indexedData == rows.begin() && indexedSize == rows.size())
        return;

    if (pending != nullptr && pendingData == rows.begin() && pendingSize == rows.size())
    {
        const std::scoped_lock lock (pending->lock);
        if (pending->done)
        {
            slots = std::move (pending->table.slots);
            mask = pending->table.mask;
            indexed = true;
            indexedData = rows.begin();
            indexedSize = rows.size();
        }
    }
    pending.reset();
    if (! indexed || indexedData != rows.begin() || indexedSize != rows.size())
        index (rows);
}

void RowsByPath::clear() noexcept
{
    // Given back, not kept for the next list: an index of a large list is many megabytes.
    slots = {};
    mask = 0;
    indexed = false;
    indexedData = nullptr;
    indexedSize = 0;
    pending.reset();
}

int RowsByPath::find (const juce::Array<MidiFileInfo>& rows, const juce::String& path) const
{
    if (slots.empty())
        return -1;

    for (auto at = (size_t) hashOf (path) & mask; slots[at] >= 0; at = (at + 1) & mask)
    {
        const int row = slots[at];
        if (row >= rows.size())
            continue;
        ++compared;
        if (isSamePath (rows.getReference (row).filePath, path))
            return row;
    }
    return -1;
}

std::vector<int> RowsByPath::findAll (const juce::Array<MidiFileInfo>& rows, const juce::String& path) const
{
    std::vector<int> found;
    if (slots.empty())
        return found;

    for (auto at = (size_t) hashOf (path) & mask; slots[at] >= 0; at = (at + 1) & mask)
    {
        const int row = slots[at];
        if (row >= rows.size())
            continue;
        ++compared;
        if (isSamePath (rows.getReference (row).filePath, path))
            found.push_back (row);
    }
    // Probed in the order the rows were added, which is the list's.
    return found;
}
