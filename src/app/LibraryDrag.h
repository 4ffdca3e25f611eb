#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** The pieces of a drag of library files out of the main window that need no drag:
    what the drag carries, the picture under the pointer, and which files another
    application is offered when the drag leaves the window.
*/
namespace LibraryDrag
{
/** The ids to describe the paths with: the given ones when there is one per path,
    else -1 for every path. */
juce::Array<int> idsForPaths (const juce::StringArray& paths, const juce::Array<int>& ids);

/** The line logged when the id count does not match the path count. */
juce::String mismatchLogText (int pathCount, int idCount);

/** An object with "paths" and then "dbIds" (one id per path, in the same order). */
juce::var describe (const juce::StringArray& paths, const juce::Array<int>& ids);

/** "1 MIDI file", "2 MIDI files", ... */
juce::String imageText (int fileCount);

/** 200 x 30, filled 0xff2a2a4a, the count text centred in white. */
juce::Image makeImage (int fileCount);

/** A normalised loop region, start and end as fractions of the file. */
struct Region
{
    float start = 0.0f;
    float end = 1.0f;
};

using RegionLookup = std::function<std::optional<Region> (const juce::String& path)>;
using LoopCutter = std::function<juce::File (const juce::File& source, float start, float end)>;

/** The paths to hand over, in the dragged order: the loop-cut copy of a file with a
    region, the dragged path itself for one without. A file whose cut did not produce a
    regular file is left out and named in failedCuts: the whole file is not what the
    region asked for. Without a lookup no file has a region. */
juce::StringArray offeredPaths (const juce::StringArray& dragged, const RegionLookup& regionFor,
                                const LoopCutter& cut, juce::StringArray& failedCuts);
} // namespace LibraryDrag
