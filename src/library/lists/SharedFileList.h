#pragma once

#include "MidiFileInfo.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <utility>

/** A list of entries that the window's views hold at once (the scope's rows, the centre
    panel's list, the results table's): made once and shared, never copied into each, as a
    copy of a long list costs the window a stop and its memory.

    Message thread only. A holder changes an entry in place only by setting its fields (a
    rating, notes, an octave), so that every view shows the edit at once and each holder
    may apply the same edit again without harm. A list changed any other way (rows added,
    removed or put in another order, a bulk change) is made anew: the others keep theirs.
*/
using SharedFileList = std::shared_ptr<juce::Array<MidiFileInfo>>;

/** A list of its own holding these entries. */
inline SharedFileList makeSharedFileList (juce::Array<MidiFileInfo> files = {})
{
    return std::make_shared<juce::Array<MidiFileInfo>> (std::move (files));
}
