/*
 * Turns watched-folder ids into drag descriptions and back, and works out the id order that a drop
 * leads to. The row list may contain rows with a negative id, so a drop position counted over all
 * rows is first converted into one among the folders.
 */
#include "library/folders/FolderReorder.h"

#include <algorithm>

namespace FolderReorder
{
namespace
{
    const juce::String prefix ("WatchedFolder:");
}

juce::String descriptionFor (int folderId)
{
    return folderId < 0 ? juce::String() : prefix + juce::String (folderId);
}

bool isFolderDescription (const juce::String& description)
{
    return description.startsWith (prefix);
}

int idFromDescription (const juce::String& description)
{
    if (! isFolderDescription (description))
        return -1;
    const int id = description.fromFirstOccurrenceOf (":", false, false).getIntValue();
    return id < 0 ? -1 : id;
}

std::optional<std::vector<int>> orderAfterDrop (const std::vector<int>& rowIds, int draggedId, int insertIndex)
{
    if (draggedId < 0)
        return std::nullopt;

    std::vector<int> order;
    for (int id : rowIds)
        if (id >= 0)
            order.push_back (id);

    const auto found = std::find (order.begin(), order.end(), draggedId);
    if (found == order.end())
        return std::nullopt;
    const int from = (int) std::distance (order.begin(), found);

    // With rows {-1, 5, 7, 9}, dropping 5 at index 3 has two folders before it, so target is 2.
    int target = 0;
    if (insertIndex > 0)
    {
        const int rowsBefore = std::min (insertIndex, (int) rowIds.size());
        target = (int) std::count_if (rowIds.begin(), rowIds.begin() + rowsBefore, [] (int id) { return id >= 0; });
        target = std::min (target, (int) order.size());
    }
    // Taking the dragged id out moves later ids down by one. In that example target becomes 1 and
    // the result is {7, 5, 9}.
    if (target > from)
        --target;
    if (target == from)
        return std::nullopt;

    auto result = order;
    result.erase (result.begin() + from);
    result.insert (result.begin() + target, draggedId);
    if (result == order)
        return std::nullopt;
    return result;
}
} // namespace FolderReorder
