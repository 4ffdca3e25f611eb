#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

/** The rules for dragging watched-folder rows into a new order. */
namespace FolderReorder
{
/** "WatchedFolder:<id>" for a watched folder; empty (not draggable) for an id below 0. */
juce::String descriptionFor (int folderId);

/** True when a drag description names a watched-folder row. */
bool isFolderDescription (const juce::String& description);

/** The id a description names: -1 for a foreign description or a negative id; text
    that is not a number reads as 0.
*/
int idFromDescription (const juce::String& description);

/** The new id order after dropping the dragged folder at insertIndex among the
    top-level rows. rowIds holds one id per row in row order, negative for rows that
    take no part (the generations row). No value when the drop changes nothing or the
    dragged id has no row.
*/
std::optional<std::vector<int>> orderAfterDrop (const std::vector<int>& rowIds, int draggedId, int insertIndex);
} // namespace FolderReorder
