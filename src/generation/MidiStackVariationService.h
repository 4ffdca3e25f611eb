/*
 * Takes a RowTask describing one row and reports a CellResult per planned cell through a callback,
 * which runs on the thread that called generateForRow. Apart from the shared AlgorithmManager, the
 * service keeps no state between calls.
 */
#pragma once

#include "AlgorithmManager.h"
#include "MidiToolkit.h"
#include "RowSeedPlanner.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** Fills the empty cells of one MIDI stack row with variations of the row's clips. */
class MidiStackVariationService
{
public:
    struct RowTask
    {
        int rowType = 0; // 0 Drums, 1 Bass, 2 Harmony, 3 Melody
        std::vector<SeedPlanEntry> plan;
        // Indexed by column; an empty string means the column has no file to serve as a seed.
        std::array<juce::String, 4> cellPaths;
        std::uint64_t seed = 0;
        int rotation = 0;
    };

    struct CellResult
    {
        int column = 0;
        juce::File outputFile;
        bool success = false;
        bool isNoOp = false;
        juce::String algorithmId;
        // For a drum cell that succeeds, this is the variant picked in the scan, which can differ
        // from the preset's.
        int variantIndex = -1;
        // Stays 0 if the cell ended before a seed was derived, for want of an algorithm or a seed
        // file.
        std::uint64_t seed = 0;
        juce::String variantName;
    };

    struct Preset
    {
        juce::String algorithmId;
        int variantIndex = -1;
    };

    explicit MidiStackVariationService (std::shared_ptr<AlgorithmManager> manager);

    Preset selectPreset (int rowType, int intensity, int rotation) const;

    void generateForRow (const RowTask& task, std::shared_ptr<std::atomic<bool>> cancelToken,
                         std::function<void (const CellResult&)> onCell);

    static std::uint64_t cellSeed (std::uint64_t taskSeed, int targetColumn);

private:
    void generateDrumCell (const RowTask& task, const SeedPlanEntry& entry, const Preset& preset, CellResult& result,
                           std::vector<MidiFingerprint::Fingerprint>& accepted);

    std::shared_ptr<AlgorithmManager> algorithmManager;
};
