/*
 * Keeps a file's loop region as seconds and as fractions of its length, in memory by file id and
 * in the persistent store by path. Edits go to both, refreshFromStore copies a stored region back
 * into memory, and syncToEngine passes the memory entry to the engine. The store is given only the
 * fractions, so the seconds are worked out again from tempo and length.
 */
#include "FileLoopRegions.h"

#include "PlaybackEngine.h"

#include <cmath>

void FileLoopRegions::storeForFile (int fileId, const juce::String& selectedPath, double startSeconds,
                                    double endSeconds, bool clear, float startNormalized, float endNormalized)
{
    if (fileId < 0)
        return;

    if (startSeconds < endSeconds && ! clear && startNormalized < endNormalized)
    {
        Region r;
        r.startSeconds = juce::jmax (startSeconds, 0.0);
        r.endSeconds = juce::jmax (endSeconds, r.startSeconds);
        r.startNormalized = juce::jlimit (0.0f, 1.0f, startNormalized);
        // The end can't fall below the clamped start: 0.25 to 1.3 becomes 0.25 to 1.0, and 1.2 to
        // 1.5 becomes 1.0 to 1.0.
        r.endNormalized = endNormalized < r.startNormalized ? r.startNormalized : juce::jmin (endNormalized, 1.0f);
        regions[fileId] = r;
        if (selectedPath.isNotEmpty())
            store.setRegion (selectedPath, r.startNormalized, r.endNormalized);
        return;
    }
    clearForFile (fileId, selectedPath);
}

void FileLoopRegions::clearForFile (int fileId, const juce::String& selectedPath)
{
    regions.erase (fileId);
    if (selectedPath.isNotEmpty() && store.getRegion (selectedPath).has_value())
        store.removeRegion (selectedPath);
}

void FileLoopRegions::refreshFromStore (int fileId, const juce::String& path, int tempoBpm, double durationBars)
{
    if (fileId < 0)
        return;
    if (auto stored = store.getRegion (path))
    {
        // With tempo or length unknown both times become 0 while the fractions stay, and
        // syncToEngine can use those once the engine has a duration.
        const double length = tempoBpm >= 1 && durationBars > 0.0 ? lengthSeconds (tempoBpm, durationBars) : 0.0;
        regions[fileId] = {stored->start * length, stored->end * length, stored->start, stored->end};
    }
    else
    {
        regions.erase (fileId);
    }
}

std::optional<FileLoopRegions::Region> FileLoopRegions::get (int fileId) const
{
    auto found = regions.find (fileId);
    if (found == regions.end())
        return std::nullopt;
    return found->second;
}

void FileLoopRegions::syncToEngine (PlaybackEngine* engine, bool localOutput, int fileId, const juce::String& path,
                                    bool force) const
{
    if (engine == nullptr || fileId < 0 || path.isEmpty() || ! localOutput)
        return;
    // Unless forced, leaves the loop alone while the engine holds another file.
    if (! force && engine->currentFilePath.isNotEmpty() && engine->currentFilePath != path)
        return;

    if (auto r = get (fileId))
    {
        const double duration = engine->duration.load();
        // The fractions are places on the picture, whose time follows the file's tempo map.
        if (duration > 0.0)
            engine->setLoopRegion (engine->positionAtFraction (r->startNormalized), engine->positionAtFraction (r->endNormalized));
        else
            engine->setLoopRegion (r->startSeconds, r->endSeconds);
    }
    else
    {
        engine->clearLoopRegion();
    }
}

double FileLoopRegions::lengthSeconds (double tempoBpm, double durationBars)
{
    if (tempoBpm <= 0.0 || durationBars <= 0.0)
        return 0.0;
    // Counts four quarters to a bar: 8 bars at 120 BPM are 0.5 * 8 * 4 = 16 seconds.
    return 60.0 / tempoBpm * durationBars * 4.0;
}

float FileLoopRegions::snapToQuarterNotes (float x, double tempoBpm, double durationBars)
{
    if (durationBars <= 0.0 || tempoBpm <= 0.0)
        return x;
    const double quarters = durationBars * 4.0;
    // Four bars make 16 steps, so 0.30 becomes 4.8, rounds to 5 and returns 0.3125.
    return (float) juce::jlimit (0.0, 1.0, std::round (x * quarters) / quarters);
}
