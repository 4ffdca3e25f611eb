/*
 * Generates variations of a row's clips on detached threads and puts them into cells on the
 * message thread. start plans the row and launches one job for all its targets, while reroll
 * launches one for a single cell. Both post results through callAsync to deliver, which keeps the
 * file, loads it and records how it was made; a later reroll reads that record. A cancel flag per
 * row drops the results of superseded runs, and aliveFlag drops those arriving after destruction.
 */
#include "stack/MidiStackRowVariations.h"
#include "midi/MidiFileUtils.h"

#include "config/LogManager.h"
#include "platform/AtomicFileWriter.h"
#include "stack/MidiStackCoordinator.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <thread>

namespace
{
bool occupied (const MidiStackModel& model, int row, int column)
{
    return ! model.grid[(size_t) row][(size_t) column].isEmpty();
}

// Comparing sizes first can spare both reads. A file that cannot be read counts as different,
// which makes keepInStackFiles try another name.
bool sameBytes (const juce::File& a, const juce::File& b)
{
    if (a.getSize() != b.getSize())
        return false;
    juce::MemoryBlock x, y;
    return readMidiFileBytes (a, x, MidiFileBytes::asStored).wasOk() && readMidiFileBytes (b, y, MidiFileBytes::asStored).wasOk() && x == y;
}

/** Runs the job on a thread of its own that nobody waits for; a thread that cannot start runs nothing. */
void runDetached (std::function<void()> job)
{
    // std::thread throws std::system_error when no thread can be started. Nothing joins a started
    // one, so a job must own or share what it uses.
    try
    {
        std::thread (std::move (job)).detach();
    }
    catch (const std::system_error&)
    {
        LogManager::info ("MidiStack: could not start a variation worker");
    }
}
} // namespace

MidiStackRowVariations::MidiStackRowVariations (MidiStackCoordinator& c)
    : coordinator (c),
      algorithmManager (std::make_shared<AlgorithmManager>()),
      variationService (std::make_shared<MidiStackVariationService> (algorithmManager))
{
    // renewRowFlag writes to the row's current flag before replacing it, so one must exist from
    // the start.
    for (auto& flag : rowCancelFlags)
        flag = std::make_shared<std::atomic<bool>> (false);

    // The jobs hold their own shares, so the services outlive this object while they run.
    generateRow = [service = variationService] (const auto& task, auto cancel, auto onCell) { service->generateForRow (task, std::move (cancel), std::move (onCell)); };
    generateSingle = [manager = algorithmManager] (const RerollInfo& info) {
        return manager->generateSingleVariation (info.sourcePath, info.algorithmId, info.variantIndex, info.seed);
    };
}

MidiStackRowVariations::~MidiStackRowVariations()
{
    // Posted callbacks read this flag through their own share before touching self. They run on
    // the message thread, so destruction has to happen there too; elsewhere a callback could
    // already be past its check.
    aliveFlag->store (false);
    cancelAll();
}

//==============================================================================
bool MidiStackRowVariations::rowIsFull (const MidiStackModel& model, int row)
{
    for (int c = 0; c < 4; ++c)
        if (! occupied (model, row, c))
            return false;
    return true;
}

// A full row is regenerated around one seed, column 0 unless a valid one is given. Seed 1 makes
// columns 0, 2 and 3 the targets, with intensities 1, 2 and 3. A row with a gap goes to
// RowSeedPlanner instead.
std::vector<SeedPlanEntry> MidiStackRowVariations::plan (const MidiStackModel& model, int row, int seedColumn)
{
    if (row < 0 || row > 3)
        return {};

    if (rowIsFull (model, row))
    {
        const int seed = seedColumn >= 0 && seedColumn < 4 ? seedColumn : 0;
        std::vector<SeedPlanEntry> entries;
        int intensity = 1;
        for (int c = 0; c < 4; ++c)
            if (c != seed)
                entries.push_back ({c, seed, intensity++});
        return entries;
    }

    std::array<bool, 4> taken{};
    for (int c = 0; c < 4; ++c)
        taken[(size_t) c] = occupied (model, row, c);
    return RowSeedPlanner::computePlan (taken);
}

// The old flag stays raised for the jobs sharing it, and the next run gets a new one. Lowering the
// same flag again would let a superseded job deliver.
std::shared_ptr<std::atomic<bool>> MidiStackRowVariations::renewRowFlag (int row)
{
    rowCancelFlags[(size_t) row]->store (true);
    rowCancelFlags[(size_t) row] = std::make_shared<std::atomic<bool>> (false);
    return rowCancelFlags[(size_t) row];
}

bool MidiStackRowVariations::start (int row)
{
    if (row < 0 || row > 3)
        return false;

    // Comes before the plan is known, so even a start that finds nothing to do cancels the row's
    // pending work.
    auto flag = renewRowFlag (row);
    const int run = runCounter[(size_t) row]++;
    const std::uint64_t seedBase = (std::uint64_t) (run + 1) * 0xC2B2AE3D27D4EB4FULL;

    const auto& model = coordinator.model;
    MidiStackVariationService::RowTask task;
    task.rowType = row;
    task.plan = plan (model, row, seedColumnForRow[(size_t) row]);
    task.seed = seedBase;
    task.rotation = run;
    for (int c = 0; c < 4; ++c)
        task.cellPaths[(size_t) c] = model.grid[(size_t) row][(size_t) c].filePath;
    if (task.plan.empty())
        return false;

    // Placed after the empty-plan return, so a start without targets takes no snapshot, and before
    // the job that will replace cells.
    coordinator.pushUndoSnapshot();

    std::map<int, RerollInfo> planned;
    for (const auto& entry : task.plan)
    {
        const int intensity = juce::jlimit (1, 3, entry.intensity);
        RerollInfo info;
        info.sourcePath = task.cellPaths[(size_t) entry.seedColumn];
        info.algorithmId = variationService->selectPreset (row, intensity, 0).algorithmId;
        info.variantIndex = variationService->selectPreset (row, intensity, run).variantIndex;
        // Mixing in the column gives the targets of one run different seeds; for column 0 the seed
        // is seedBase itself.
        info.seed = ((std::uint64_t) entry.targetColumn * 0x9E3779B97F4A7C15ULL) ^ seedBase;
        planned[entry.targetColumn] = info;
    }

    LogManager::info ("MidiStack: starting +Variations for row " + juce::String (row) + " (" + juce::String ((int) task.plan.size()) + " cells)");

    // The inner callback captures the job's locals by reference, so generate must be done calling
    // it when it returns. The posted lambda copies what it needs, as the job may have ended before
    // it runs, and uses self only after checking both flags.
    runDetached ([generate = generateRow, task, flag, alive = aliveFlag, planned, self = this, row] {
        generate (task, flag, [&] (const MidiStackVariationService::CellResult& result) {
            auto info = planned.count (result.column) > 0 ? planned.at (result.column) : RerollInfo{};
            // Reported values win over the planned ones; an empty id, a negative variant or a zero
            // seed leaves the planned value.
            if (result.success)
            {
                if (result.algorithmId.isNotEmpty())
                    info.algorithmId = result.algorithmId;
                if (result.variantIndex >= 0)
                    info.variantIndex = result.variantIndex;
                if (result.seed != 0)
                    info.seed = result.seed;
            }
            const auto file = result.success ? result.outputFile : juce::File();
            juce::MessageManager::callAsync ([self, flag, alive, row, column = result.column, file, info] {
                if (! alive->load() || flag->load())
                    return;
                if (file == juce::File())
                    LogManager::info ("MidiStack: variation failed for row " + juce::String (row) + " col " + juce::String (column));
                else
                    self->deliver (row, column, file, info);
                // Runs after a failure as well, but not for a cancelled result.
                if (self->onCellDelivered)
                    self->onCellDelivered();
            });
        });
    });
    return true;
}

bool MidiStackRowVariations::canReroll (int row, int column) const
{
    const auto found = rerollInfos.find ({row, column});
    return found != rerollInfos.end() && found->second.algorithmId.isNotEmpty() && found->second.sourcePath.isNotEmpty();
}

bool MidiStackRowVariations::reroll (int row, int column)
{
    if (! canReroll (row, column))
        return false;

    // canReroll has shown that the entry exists. The raised seed is stored at once, so a failed
    // re-roll is not repeated with the same seed: 100 becomes 101, then 102.
    auto& stored = rerollInfos[{row, column}];
    ++stored.seed;
    const auto info = stored;
    // Cancels pending work for the whole row, other columns included.
    auto flag = renewRowFlag (row);
    LogManager::info ("MidiStack: re-rolling row " + juce::String (row) + " col " + juce::String (column) + " [" + info.algorithmId + " v" + juce::String (info.variantIndex) + " seed=" + juce::String ((juce::int64) info.seed) + "]");

    runDetached ([generate = generateSingle, info, flag, alive = aliveFlag, self = this, row, column] {
        const auto result = generate (info);
        juce::MessageManager::callAsync ([self, flag, alive, row, column, info, result] {
            if (! alive->load() || flag->load())
                return;
            if (result.success && result.outputFile != juce::File())
                self->deliver (row, column, result.outputFile, info);
            else
                LogManager::info ("MidiStack: re-roll failed for row " + juce::String (row) + " col " + juce::String (column) + ": " + result.errorMessage);
            if (self->onCellDelivered)
                self->onCellDelivered();
        });
    });
    return true;
}

void MidiStackRowVariations::deliver (int row, int column, const juce::File& file, const RerollInfo& info)
{
    // Without a kept file the cell and its record stay as they were.
    const auto kept = keepInStackFiles (file);
    if (kept.isEmpty())
    {
        LogManager::info ("MidiStack: variation for row " + juce::String (row) + " col " + juce::String (column) + " could not be kept: " + file.getFullPathName());
        return;
    }
    coordinator.loadFileIntoCell (row, column, kept, -1);
    rerollInfos[{row, column}] = info;
}

juce::String MidiStackRowVariations::keepInStackFiles (const juce::File& generated)
{
    if (! generated.existsAsFile())
        return {};
    const auto folder = MidiStackModel::getFilesDirectory();
    if (generated.isAChildOf (folder))
        return generated.getFullPathName();

    auto target = folder.getChildFile (generated.getFileName());
    // Stops at a free name or at a file with the same bytes. If "a.mid" holds something else,
    // "a_2.mid" is tried, then "a_3.mid"; a file found there after the loop is a match and is
    // reused without writing.
    for (int n = 2; target.exists() && ! sameBytes (target, generated); ++n)
        target = folder.getChildFile (generated.getFileNameWithoutExtension() + "_" + juce::String (n) + generated.getFileExtension());
    if (target.existsAsFile())
        return target.getFullPathName();

    juce::MemoryBlock bytes;
    if (! folder.isDirectory() || readMidiFileBytes (generated, bytes, MidiFileBytes::asStored).failed() || AtomicFileWriter::writeBlock (target, bytes).failed())
        return {};
    return target.getFullPathName();
}

//==============================================================================
void MidiStackRowVariations::cancelRow (int row)
{
    if (row >= 0 && row < 4)
        renewRowFlag (row);
}

void MidiStackRowVariations::cancelAll()
{
    for (int r = 0; r < 4; ++r)
        renewRowFlag (r);
}

void MidiStackRowVariations::forget (int row, int column)
{
    rerollInfos.erase ({row, column});
}

void MidiStackRowVariations::carry (int fromRow, int fromColumn, int toRow, int toColumn, bool copy)
{
    const std::pair<int, int> from{fromRow, fromColumn}, to{toRow, toColumn};
    const auto inGrid = [] (int v) { return v >= 0 && v < 4; };
    if (from == to || ! inGrid (fromRow) || ! inGrid (fromColumn) || ! inGrid (toRow) || ! inGrid (toColumn))
        return;
    const auto take = [this] (const std::pair<int, int>& key) {
        std::optional<RerollInfo> info;
        if (auto it = rerollInfos.find (key); it != rerollInfos.end())
            info = it->second;
        return info;
    };
    const auto put = [this] (const std::pair<int, int>& key, const std::optional<RerollInfo>& info) {
        if (info)
            rerollInfos[key] = *info;
        else
            rerollInfos.erase (key);
    };
    // Both records are read before either is written, or an exchange would lose the target's. A
    // move swaps them; a copy leaves the source alone and overwrites the target's record, or
    // erases it when the source has none.
    const auto source = take (from), target = take (to);
    put (to, source);
    if (! copy)
        put (from, target);
}

void MidiStackRowVariations::forgetAll()
{
    // Leaves the undo backup alone, so restoreAfterUndo can still bring the records back.
    rerollInfos.clear();
}

void MidiStackRowVariations::backupForUndo()
{
    rerollInfosUndoBackup = std::make_unique<std::map<std::pair<int, int>, RerollInfo>> (rerollInfos);
}

void MidiStackRowVariations::restoreAfterUndo()
{
    if (rerollInfosUndoBackup == nullptr)
        return;
    // The backup is used up here; another call without a new backup changes nothing.
    rerollInfos = std::move (*rerollInfosUndoBackup);
    rerollInfosUndoBackup.reset();
}
