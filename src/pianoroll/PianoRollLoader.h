#pragma once

#include "playback/OutputTransforms.h"
#include "thumbnails/ThumbnailGenerator.h"

#include <atomic>
#include <map>
#include <optional>

class SqliteDatabase;

/** Reads one file's notes for the piano roll, on the piano roll's loader thread: the
    file padded to its last bar, its note rectangles for the note area and a picture to
    show until they are drawn. Writes nothing: the library's stored thumbnails belong
    to the thumbnail service.

    Usage (loader thread):
        auto result = PianoRollLoader::load ({path, db, gutter, width, height}, cancelFlag);
*/
namespace PianoRollLoader
{
struct Request
{
    juce::String path;
    SqliteDatabase* database = nullptr; // the bar length to pad to; may be null
    int gutterWidth = 0;
    int width = 0, height = 0;   // the content box; 0 for the default note area
    bool classedAsDrums = false; // the library's class, for the notes the octaves spare
};

struct Result
{
    juce::Image image;
    std::vector<ThumbnailPixelNote> notes;
    int lowestPitch = 48, highestPitch = 84;
    double totalTicks = 8.0;
    int ticksPerQuarter = 960;
    int referenceWidth = 0;
    OutputTransforms::DrumScope drums = OutputTransforms::DrumScope::None;
    juce::String unreadText; // why nothing was read ("File offline" when no file is at the path); empty when read
};

/** Nothing when the flag was set before or after the work. */
std::optional<Result> load (const Request& request, const std::atomic<bool>& cancel);

/** The notes as the playback drum mapping plays them: each drum note of the scope whose
    entry (OutputTransforms::findDrumEntry: its own, else with folding its pitch class's)
    has targets becomes one copy per target within 0-127, in the map's order; every other
    note, and one whose entry lists no target, stays. */
std::vector<ThumbnailPixelNote> expandDrumMap (const std::vector<ThumbnailPixelNote>& notes,
                                               const std::map<int, std::vector<int>>& map, bool octaveEquivalence,
                                               OutputTransforms::DrumScope scope);
} // namespace PianoRollLoader
