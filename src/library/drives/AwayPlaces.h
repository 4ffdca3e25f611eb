#pragma once

#include "OfflineFolderLook.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

/** The one rule of every act on a row's file: whether it may be read, written, renamed
    or deleted now. A row's file is not its own while the row is offline (its folder or
    drive away), while another drive, or one that cannot be told, is mounted at its place,
    while the file there holds other bytes on a drive taken for its own, or once nothing
    is at its path; then no window reads it, writes beside it, renames or
    deletes it, and each says why in the words playback uses.

    The places come from the folder tree's look at the offline folders, kept here, so a
    read asks no file but the row's own. An act that changes a file asks the look again
    first: the one kept may be a few seconds old, and a drive can be swapped between a
    menu and the click. Any thread.
*/
namespace AwayPlaces
{
//==============================================================================
// What the look found

/** Keeps the offline places of the look, in place of those kept before. */
void keep (const OfflineFolderLook::Result& look);

/** The look that refusalOf asks again before an act that changes a file, with the
    watched folders it looks at; null when its owner goes (forgetLook). */
void lookAgainWith (std::shared_ptr<OfflineFolderLook> look, const juce::StringArray& watchedFolders);

/** Asked again no more, if the look is that one. */
void forgetLook (const OfflineFolderLook* look);

/** Whether the path lies at or below an offline place kept from the look. */
bool holds (const juce::String& path);

//==============================================================================
// The rule

/** What is done to the row's file. */
enum class Act
{
    read,   // played, opened, dragged out, put into the stack, copied
    write,  // a file written beside it, from it
    rename, // renamed in its folder
    remove  // deleted, with its row
};

/** Why the act may not be done on the row's file at the path now, in playback's words
    (the caller adds what was not done): the row offline, another drive at its place, one
    not known to be its own, a file of other bytes there, or nothing at its path, except
    for remove, which then takes the row alone. Empty when the act may be done. */
juce::String refusalOf (const juce::String& path, Act act = Act::read);

/** Whether a file is at the path and is the row's own: it may be read. */
bool isRowsFile (const juce::String& path);

/** True, after logging it and telling why (playback's words and the ending, such as
    ": nothing was played"), when the act may not be done on the file at the path now:
    a window asks it at each act on its file. False for an empty path, which names no
    row's file. */
bool refuses (const juce::String& path, Act act, const juce::String& ending, const std::function<void (const juce::String& why)>& tell);
} // namespace AwayPlaces
