/*
 * Fills the planned cells of one stack row in plan order and hands the callback a result for each
 * cell it reaches. selectPreset maps row type and intensity to an algorithm, then the path splits:
 * a bass, harmony or melody cell asks AlgorithmManager for a single variation, while a drum cell
 * has generateDrumCell produce the whole set and pick from it. Drum picks within one call share a
 * list of fingerprints, so plan order influences which variants later cells get. A cell that fails
 * does not stop the ones after it.
 */
#include "MidiStackVariationService.h"
#include "MidiToolkit.h"

namespace
{
void logLine (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}
} // namespace

MidiStackVariationService::MidiStackVariationService (std::shared_ptr<AlgorithmManager> manager)
    : algorithmManager (std::move (manager))
{
}

// The multiplier is odd, so different columns give different products modulo 2^64 and never share
// a seed within one task. Column 0 gets the task seed unchanged.
std::uint64_t MidiStackVariationService::cellSeed (std::uint64_t taskSeed, int targetColumn)
{
    return taskSeed ^ ((std::uint64_t) (std::int64_t) targetColumn * 0x9E3779B97F4A7C15ull);
}

// Only drum rows use rotation: it steps through the variants belonging to the intensity, which are
// 0-1, 2-4 or 5-7. Intensity 2 with rotation 4 gives 2 + 4 % 3 = 3. These groups must stay in step
// with the buckets in generateDrumCell.
MidiStackVariationService::Preset MidiStackVariationService::selectPreset (int rowType, int intensity, int rotation) const
{
    const int i = juce::jlimit (1, 3, intensity);
    // A negative rotation would give % a negative remainder and so an index below the group.
    const int r = std::max (rotation, 0);
    switch (rowType)
    {
    case 0:
        if (i == 1)
            return {"drum_mutation", r % 2};
        if (i == 2)
            return {"drum_mutation", 2 + r % 3};
        return {"drum_mutation", 5 + r % 3};
    case 1:
        return i == 3 ? Preset{"melodyvariationmarkov", 2} : Preset{"melodyvariationy", i - 1};
    case 2:
        if (i == 1)
            return {"melodyvariationy", 0};
        if (i == 2)
            return {"melodyvariationmarkov", 1};
        return {"chordmelodyshuffle", 2};
    case 3:
        return i == 1 ? Preset{"melodyvariationy", 0} : Preset{"melodyvariationmarkov", i - 1};
    default:
        // The empty algorithmId marks an unknown row type, which generateForRow tests for.
        return {};
    }
}

void MidiStackVariationService::generateForRow (const RowTask& task, std::shared_ptr<std::atomic<bool>> cancelToken,
                                                std::function<void (const CellResult&)> onCell)
{
    // Ends without a single onCell call, unlike a failed cell, which is still reported.
    if (cancelToken == nullptr)
    {
        logLine ("MidiStackVariationService: null cancelToken, aborting");
        return;
    }

    auto report = [&onCell] (const CellResult& r) {
        if (onCell)
            onCell (r);
    };

    std::vector<MidiFingerprint::Fingerprint> accepted;

    for (const auto& entry : task.plan)
    {
        // Tested only between cells: a cell already under way is finished and reported, and those
        // after the stop get no report.
        if (cancelToken->load())
        {
            logLine ("MidiStackVariationService: cancelled before col " + juce::String (entry.targetColumn));
            return;
        }

        CellResult result;
        result.column = entry.targetColumn;
        const auto preset = selectPreset (task.rowType, entry.intensity, task.rotation);
        result.algorithmId = preset.algorithmId;
        result.variantIndex = preset.variantIndex;

        if (preset.algorithmId.isEmpty())
        {
            logLine ("MidiStackVariationService: no algorithm for row " + juce::String (task.rowType) + " intensity " + juce::String (entry.intensity));
            report (result);
            continue;
        }

        // The clamp keeps a column outside 0-3 from indexing past the array; the nearest edge
        // column is used instead.
        const auto& seedPath = task.cellPaths[(size_t) juce::jlimit (0, 3, entry.seedColumn)];
        if (seedPath.isEmpty())
        {
            logLine ("MidiStackVariationService: seed col " + juce::String (entry.seedColumn) + " has no file");
            report (result);
            continue;
        }

        result.seed = cellSeed (task.seed, entry.targetColumn);

        try
        {
            if (task.rowType == 0 && preset.algorithmId == "drum_mutation")
            {
                generateDrumCell (task, entry, preset, result, accepted);
            }
            else
            {
                const auto single = algorithmManager->generateSingleVariation (seedPath, preset.algorithmId, preset.variantIndex, result.seed);
                result.outputFile = single.outputFile;
                result.variantName = single.variantName;
                result.success = single.success;
                result.isNoOp = single.isNoOp;
                logLine ("MidiStackVariationService: col " + juce::String (entry.targetColumn) + " [" + preset.algorithmId + " v" + juce::String (preset.variantIndex) + "] " + (single.success ? juce::String ("ok") : "fail: " + single.errorMessage));
            }
        }
        catch (...)
        {
            // A foreign exception ends only this cell.
            result.success = false;
            // Assignments made before the throw may have set a file, so it is cleared together
            // with success.
            result.outputFile = juce::File();
            logLine ("MidiStackVariationService: col " + juce::String (entry.targetColumn) + " [" + preset.algorithmId + "] fail: exception");
        }
        // Stands outside the try, so an exception thrown by onCell reaches the caller and is not
        // mistaken for a failed cell.
        report (result);
    }
}

// Picks the first variant that succeeded, changes something and differs enough from the seed, from
// a file already at the target and from earlier picks of this row. If none qualifies, it settles
// for the first that merely succeeded.
void MidiStackVariationService::generateDrumCell (const RowTask& task, const SeedPlanEntry& entry, const Preset& preset,
                                                  CellResult& result, std::vector<MidiFingerprint::Fingerprint>& accepted)
{
    const auto& seedPath = task.cellPaths[(size_t) juce::jlimit (0, 3, entry.seedColumn)];
    const auto all = algorithmManager->generateAllVariations (seedPath, preset.algorithmId, result.seed);

    const int intensity = juce::jlimit (1, 3, entry.intensity);
    const std::pair<int, int> buckets[3] = {{0, 2}, {2, 5}, {5, 8}};
    std::vector<std::pair<int, int>> order{buckets[intensity - 1]};
    // The cell's own bucket leads and the rest follow in the order 2, 3, 1. Intensity 3 therefore
    // tries 5-7, then 2-4, then 0-1.
    for (auto b : {buckets[1], buckets[2], buckets[0]})
        if (b != buckets[intensity - 1])
            order.push_back (b);

    const auto seedFp = MidiFingerprint::compute (seedPath);
    bool hasTarget = false;
    MidiFingerprint::Fingerprint targetFp;
    const auto& targetPath = task.cellPaths[(size_t) juce::jlimit (0, 3, entry.targetColumn)];
    if (targetPath.isNotEmpty() && targetPath != seedPath && juce::File (targetPath).existsAsFile())
    {
        targetFp = MidiFingerprint::compute (targetPath);
        hasTarget = true;
    }

    const int r = std::max (task.rotation, 0);
    int firstSuccess = -1;
    int chosen = -1;
    MidiFingerprint::Fingerprint chosenFp;
    for (auto [lo, hi] : order)
    {
        const int n = hi - lo;
        for (int i = 0; i < n && chosen < 0; ++i)
        {
            // Starts at the rotation's offset and wraps within the bucket: 2-4 with rotation 4 is
            // tried as 3, 4, 2. The first try equals the index from selectPreset.
            const int k = lo + ((i + r) % n);
            // The buckets assume eight results; with a shorter list the indexes it lacks are
            // passed over.
            if (k >= (int) all.results.size() || ! all.results[(size_t) k].success)
                continue;
            // Noted before the no-op and similarity tests, so the fallback can be a variant that
            // those tests reject.
            if (firstSuccess < 0)
                firstSuccess = k;
            if (all.results[(size_t) k].isNoOp)
                continue;
            auto fp = MidiFingerprint::compute (all.results[(size_t) k].outputFile.getFullPathName());
            if (MidiFingerprint::weightedJaccard (fp, seedFp) >= 0.92)
                continue;
            if (hasTarget && MidiFingerprint::weightedJaccard (fp, targetFp) >= 0.92)
                continue;
            bool similar = false;
            for (auto& a : accepted)
                similar = similar || MidiFingerprint::weightedJaccard (fp, a) >= 0.92;
            if (similar)
                continue;
            chosen = k;
            chosenFp = fp;
        }
        if (chosen >= 0)
            break;
    }

    bool exhausted = false;
    if (chosen < 0)
    {
        if (firstSuccess < 0)
        {
            logLine ("MidiStackVariationService: col " + juce::String (entry.targetColumn) + " [" + preset.algorithmId + "] no valid variant (" + all.errorMessage + ")");
            result.success = false;
            result.outputFile = juce::File();
            return;
        }
        // A fallback is not added to accepted, so later cells are not compared with it.
        chosen = firstSuccess;
        exhausted = true;
    }
    else
    {
        accepted.push_back (chosenFp);
    }

    const auto& picked = all.results[(size_t) chosen];
    result.success = picked.success;
    result.outputFile = picked.outputFile;
    result.isNoOp = picked.isNoOp;
    result.variantName = picked.variantName;
    // Replaces the preset's index, as the scan may have moved on to another variant or bucket.
    result.variantIndex = chosen;

    logLine ("MidiStackVariationService: col " + juce::String (entry.targetColumn) + " [" + preset.algorithmId + " v" + juce::String (chosen) + " " + picked.variantName + (picked.isNoOp ? " (no-op)" : "") + (exhausted ? " (bucket exhausted)" : "") + "] ok");
}
