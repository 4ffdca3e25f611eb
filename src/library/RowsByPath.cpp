#include "RowsByPath.h"

#include <functional>
#include <string_view>

uint64_t RowsByPath::hashOf (const juce::String& path) noexcept
{
    // Of the UTF-8 bytes: two paths that differ in any byte (a Latin-1 name beside its
    // UTF-8 twin) are two keys.
    return (uint64_t) std::hash<std::string_view>() (std::string_view (path.toRawUTF8(), path.getNumBytesAsUTF8()));
}

void RowsByPath::index (const juce::Array<MidiFileInfo>& rows)
{
    size_t capacity = 16;
    while (capacity < (size_t) rows.size() * 2)
        capacity *= 2;

    slots.assign (capacity, -1);
    tags.assign (capacity, 0);
    mask = capacity - 1;

    for (int row = 0; row < rows.size(); ++row)
    {
        const auto h = hashOf (rows.getReference (row).filePath);
        auto at = (size_t) h & mask;
        while (slots[at] >= 0)
            at = (at + 1) & mask;
        slots[at] = row;
        tags[at] = (uint32_t) (h >> 32);
    }
    indexed = true;
    indexedData = rows.begin();
    indexedSize = rows.size();
}

void RowsByPath::follow (const juce::Array<MidiFileInfo>& rows)
{
    if (! indexed || indexedData != rows.begin() || indexedSize != rows.size())
        index (rows);
}

void RowsByPath::clear() noexcept
{
    // Given back, not kept for the next list: an index of a large list is many megabytes.
    slots = {};
    tags = {};
    mask = 0;
    indexed = false;
    indexedData = nullptr;
    indexedSize = 0;
}

int RowsByPath::find (const juce::Array<MidiFileInfo>& rows, const juce::String& path) const
{
    if (slots.empty())
        return -1;

    const auto h = hashOf (path);
    const auto tag = (uint32_t) (h >> 32);
    for (auto at = (size_t) h & mask; slots[at] >= 0; at = (at + 1) & mask)
    {
        const int row = slots[at];
        if (tags[at] != tag || row >= rows.size())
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

    const auto h = hashOf (path);
    const auto tag = (uint32_t) (h >> 32);
    for (auto at = (size_t) h & mask; slots[at] >= 0; at = (at + 1) & mask)
    {
        const int row = slots[at];
        if (tags[at] != tag || row >= rows.size())
            continue;
        ++compared;
        if (isSamePath (rows.getReference (row).filePath, path))
            found.push_back (row);
    }
    // Probed in the order the rows were added, which is the list's.
    return found;
}
