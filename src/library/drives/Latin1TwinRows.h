#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <vector>

/** A Latin-1 name ("caf\xE9.mid") is listed under its Latin-1 reading ("café.mid")
    until a UTF-8 twin of that reading appears beside it; from then on the listing
    names it by its bytes and the twin takes the reading. A row stored under the
    reading stays with the file it was made from: when it holds the Latin-1 file (by
    its content hash when it has one, else by its size and time), it follows that file
    to its new name, and the twin gets a row of its own. When the twin goes, the
    listing names the Latin-1 file by its reading again: its own row takes the reading,
    and the twin's row goes as gone, its fields kept for the twin's return.

    Every walk that compares its files with the library's rows asks this first.
*/
namespace Latin1TwinRows
{
struct Outcome
{
    int moved = 0;                    // rows that took the name their file is listed by
    std::vector<MidiFileRecord> gone; // the rows of deleted UTF-8 twins, as they were before they went
};

/** Moves the rows of listed Latin-1 files that are stored under their reading, or
    under their name beside a twin that is gone; a scan's summary counts the twins' rows
    that went with the rows its walk removed. */
Outcome keepRowsWithTheirFiles (SqliteDatabase& database, const juce::Array<juce::File>& listed);
} // namespace Latin1TwinRows
