#pragma once

#include "generation/MidiStackVariationService.h"
#include "stack/MidiStackModel.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class MidiStackCoordinator;

/**
    Fills a stack row with generated variations of its own clips, and generates one such
    cell again with a new seed (a re-roll). Each run works on a worker thread on copies
    and posts every finished cell back to the message thread, where it is loaded only
    while its run is still the row's current one: a new run or re-roll of the row, a
    clear of the row, a new or loaded set, an undo and the owner's end all cancel it.

    Generated files are written to the shared temporary variations folder; a cell keeps
    its own copy in "MidiStackFiles", so a saved set still finds it after the temporary
    folder is emptied. Message thread only, except the workers.
*/
class MidiStackRowVariations
{
public:
    /** How a generated cell was made, so that it can be made again with the next seed. */
    struct RerollInfo
    {
        juce::String sourcePath;
        juce::String algorithmId;
        int variantIndex = -1;
        std::uint64_t seed = 0;
    };

    using RowGenerator = std::function<void (const MidiStackVariationService::RowTask&, std::shared_ptr<std::atomic<bool>>,
                                             std::function<void (const MidiStackVariationService::CellResult&)>)>;
    using SingleGenerator = std::function<AlgorithmManager::SingleVariantResult (const RerollInfo&)>;

    explicit MidiStackRowVariations (MidiStackCoordinator& coordinator);
    ~MidiStackRowVariations();

    //==============================================================================
    // Runs

    /** Which cells a run fills from which: a full row regenerates the other three from
        the seed column (0 when none was picked); otherwise empty cells right of a clip. */
    static std::vector<SeedPlanEntry> plan (const MidiStackModel& model, int row, int seedColumn);

    /** True when a run would replace every cell of the row (the user is asked first). */
    static bool rowIsFull (const MidiStackModel& model, int row);

    /** Starts a run for the row; false when the plan is empty (nothing generated, no undo). */
    bool start (int row);

    /** Generates the cell again with its stored algorithm and the next seed; false when it was not generated. */
    bool reroll (int row, int column);

    bool canReroll (int row, int column) const;

    /** Drops whatever a running job of the row would still deliver. */
    void cancelRow (int row);
    void cancelAll();

    /** The cell no longer holds what was generated (removed, replaced, cleared). */
    void forget (int row, int column);
    void forgetAll();
    /** A cell moved (copy false: the two cells were exchanged) or copied inside the grid:
        how it was made goes with it, so a re-roll of it still knows its source. */
    void carry (int fromRow, int fromColumn, int toRow, int toColumn, bool copy);

    //==============================================================================
    // Undo (the coordinator's snapshot hooks)

    void backupForUndo();
    void restoreAfterUndo();

    //==============================================================================
    /** Keeps a generated file in "MidiStackFiles"; the copy's path, or empty when it cannot be kept. */
    static juce::String keepInStackFiles (const juce::File& generated);

    /** A cell's row picked with "Create Row Variations..."; -1 when none. */
    std::array<int, 4> seedColumnForRow{-1, -1, -1, -1};

    /** Called after each delivered cell (the drawer repaints). */
    std::function<void()> onCellDelivered;

    /** Tests replace the generators; by default the variation service and algorithm registry. */
    RowGenerator generateRow;
    SingleGenerator generateSingle;

private:
    void deliver (int row, int column, const juce::File& file, const RerollInfo& info);
    std::shared_ptr<std::atomic<bool>> renewRowFlag (int row);

    MidiStackCoordinator& coordinator;
    std::shared_ptr<AlgorithmManager> algorithmManager;
    std::shared_ptr<MidiStackVariationService> variationService;
    std::array<std::shared_ptr<std::atomic<bool>>, 4> rowCancelFlags;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::array<int, 4> runCounter{};
    std::map<std::pair<int, int>, RerollInfo> rerollInfos;
    std::unique_ptr<std::map<std::pair<int, int>, RerollInfo>> rerollInfosUndoBackup;
};
