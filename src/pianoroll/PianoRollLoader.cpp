/*
 * Loads one file into a self-contained Result: read, pad to the stored bar length, then extract
 * the notes and a preview picture. The cancel flag is looked at on entry and again before each
 * result is handed back, not between the steps, so a cancelled load may still finish its work
 * before dropping it. expandDrumMap is a separate pass over the notes that leaves its input
 * unchanged.
 */
#include "PianoRollLoader.h"

#include "library/drives/AwayPlaces.h"
#include "library/store/SqliteDatabase.h"
#include "midi/MidiFileUtils.h"
#include "platform/FileNameBytes.h"

namespace PianoRollLoader
{
std::optional<Result> load (const Request& request, const std::atomic<bool>& cancel)
{
    if (cancel.load())
        return std::nullopt;

    Result result;
    if (request.path.isEmpty())
    {
        // The inverted range stands for no notes; PianoRollGeometry::pitchWindow answers it with
        // its default window. unreadText stays empty, as nothing failed.
        result.lowestPitch = 127;
        result.highestPitch = 0;
        result.totalTicks = 0.0;
        return cancel.load() ? std::nullopt : std::optional<Result> (result);
    }

    juce::MidiFile midi;
    // The away check comes first and short-circuits, so a path it holds is not opened.
    if (AwayPlaces::holds (request.path) || ! loadMidiFileRobust (juce::File (request.path), midi))
    {
        // A row kept while its drive or folder is away has no file to read: another drive's is not its own.
        result.unreadText = AwayPlaces::isRowsFile (request.path) ? "The file could not be read" : "File offline";
        return cancel.load() ? std::nullopt : std::optional<Result> (result);
    }

    result.drums = OutputTransforms::drumScopeOf (midi, request.classedAsDrums);

    // Padding needs a recorded length above 0; without one the file keeps its own end. A record
    // without a tempo counts as 120.
    if (request.database != nullptr)
        if (auto record = request.database->getFileByPath (request.path); record != nullptr && record->duration > 0.0)
            midi = padMidiToBarBoundary (midi, record->duration, record->tempo > 0 ? record->tempo : 120);

    int noteW = 988 - request.gutterWidth, noteH = 468;
    if (request.width > 0 && request.height > 0)
    {
        // The 12 pixels match what PianoRollGeometry::innerArea takes off the width. A 950-pixel
        // box with a gutter of 50 leaves 888 for the notes.
        noteW = request.width - 12 - request.gutterWidth;
        noteH = std::max (request.height, 232) - 32;
    }
    result.referenceWidth = std::max (noteW, 400);

    ThumbnailGenerator generator;
    if (generator.extractFromMidiFile (midi))
    {
        // The picture has a larger minimum size than the note layout, so its pixels do not line up
        // with the notes' coordinates, which follow referenceWidth.
        result.image = generator.createThumbnailImage (std::max (noteW, 1200), std::max (noteH, 600), -1);
        result.notes = generator.getOptimizedNotesForThumbnail (result.referenceWidth, noteH);
    }
    // Without notes the Result defaults stay: pitches 48 to 84 and 8 ticks.
    if (! result.notes.empty())
    {
        result.lowestPitch = generator.getLowestNote();
        result.highestPitch = generator.getHighestNote();
        if (result.lowestPitch > result.highestPitch)
        {
            result.lowestPitch = 48;
            result.highestPitch = 84;
        }
        result.totalTicks = generator.getTotalLengthTicks();
    }
    result.ticksPerQuarter = midi.getTimeFormat();

    if (cancel.load())
        return std::nullopt;
    return result;
}

std::vector<ThumbnailPixelNote> expandDrumMap (const std::vector<ThumbnailPixelNote>& notes,
                                               const std::map<int, std::vector<int>>& map, bool octaveEquivalence,
                                               OutputTransforms::DrumScope scope)
{
    if (map.empty())
        return notes;
    std::vector<ThumbnailPixelNote> expanded;
    expanded.reserve (notes.size());
    for (const auto& note : notes)
    {
        // map.end() doubles as "no entry", for notes outside the drum scope as well.
        const auto it = OutputTransforms::isDrumNote (scope, note.channel)
                            ? OutputTransforms::findDrumEntry (map, note.noteNumber, octaveEquivalence)
                            : map.end();
        if (it == map.end() || it->second.empty())
        {
            expanded.push_back (note);
            continue;
        }
        // Targets out of range are dropped: 36 mapped to 35 and 200 becomes one note at 35, and a
        // note whose targets are all out of range disappears.
        for (int target : it->second)
            if (target >= 0 && target <= 127)
            {
                auto copy = note;
                copy.noteNumber = target;
                expanded.push_back (copy);
            }
    }
    return expanded;
}
} // namespace PianoRollLoader
