/*
 * Checks how a row is filled with generated variations of its clips: what gets planned, where the
 * results are kept, and what happens to a run that is cancelled or loses its owner. A fake
 * generator takes the place of the real one and can be held back, which lets a test act while a
 * run is under way. Results reach the grid some time after start returns, so the tests pump until
 * a cell is filled or the fake has counted a finished row.
 */
#include "StackTestSupport.h"
#include "stack/MidiStackRowVariations.h"

#include <condition_variable>
#include <mutex>

using namespace StackTest;
using Service = MidiStackVariationService;

namespace
{
/** A generator that writes each planned cell's file into a scratch "variations" folder,
    optionally waiting until the test lets it go. */
struct FakeGenerator
{
    juce::File folder;
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    // Atomic because the test reads it while runs on other threads count it up.
    std::atomic<int> finished{0};

    void release()
    {
        // The flag changes under the lock, so a run cannot check it, miss the notification and
        // then wait for good.
        std::lock_guard<std::mutex> lock (mutex);
        hold = false;
        released.notify_all();
    }

    MidiStackRowVariations::RowGenerator rowGenerator()
    {
        // The cancel flag is left unnamed and ignored, so this generator delivers even after a
        // cancel, and dropping the results is up to the class under test. The function holds a
        // pointer to the fake, which must therefore outlive each run.
        return [this] (const Service::RowTask& task, std::shared_ptr<std::atomic<bool>>, std::function<void (const Service::CellResult&)> onCell) {
            {
                std::unique_lock<std::mutex> lock (mutex);
                // Passes at once while hold is false. The lock ends with this block, so several
                // rows can write their files at the same time.
                released.wait (lock, [this] { return ! hold; });
            }
            for (const auto& entry : task.plan)
            {
                Service::CellResult result;
                result.column = entry.targetColumn;
                result.outputFile = clipEndingAt (folder.getChildFile ("variant_r" + juce::String (task.rowType) + "c" + juce::String (entry.targetColumn) + ".mid"), 960.0, 70);
                result.success = true;
                result.algorithmId = "fake";
                onCell (result);
            }
            // Counted after the last result was handed over, so a test that has seen the count
            // knows that nothing more will come from the fake.
            ++finished;
        };
    }
};
} // namespace

class MidiStackRowVariationsTest : public ::testing::Test, protected Stack
{
protected:
    void SetUp() override
    {
        MidiStackModel::getFilesDirectory().deleteRecursively();
        fake.folder = file ("tessaro_variations");
        variations = std::make_unique<MidiStackRowVariations> (*coordinator);
        // Replaced before any run can start.
        variations->generateRow = fake.rowGenerator();
    }

    // Ends the variations while the coordinator they work on and the fake still exist.
    void TearDown() override { variations.reset(); }

    void load (int r, int c) { coordinator->loadFileIntoCell (r, c, clipEndingAt (file ("seed" + juce::String (r) + juce::String (c) + ".mid"), 1920.0).getFullPathName(), -1); }
    MidiStack::Cell& cell (int r, int c) { return coordinator->model.grid[(size_t) r][(size_t) c]; }

    FakeGenerator fake;
    std::unique_ptr<MidiStackRowVariations> variations;
};

TEST_F (MidiStackRowVariationsTest, PlansFillCellsRightOfAClipOrTheWholeFullRow)
{
    struct Case
    {
        const char* name;
        std::array<bool, 4> occupied;
        int seedColumn;
        std::vector<std::array<int, 3>> expected; // target, seed, intensity
    };
    // With free cells, each one to the right of a clip takes the nearest clip on its left, so
    // column 3 is seeded from 2 and not from 0. A clip in column 3 alone has nothing to its right.
    // In a full row the seed is kept and the others are replaced; intensity then counts the
    // targets in order, not their distance, so with seed 2 column 3 gets 3.
    const Case cases[] = {
        {"columns 0 and 2", {true, false, true, false}, -1, {{1, 0, 1}, {3, 2, 1}}},
        {"only column 3", {false, false, false, true}, -1, {}},
        {"nothing", {false, false, false, false}, -1, {}},
        {"full row, no seed picked", {true, true, true, true}, -1, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}},
        {"full row, seed 2", {true, true, true, true}, 2, {{0, 2, 1}, {1, 2, 2}, {3, 2, 3}}},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.name);
        MidiStackModel model;
        for (int c = 0; c < 4; ++c)
            model.grid[1][(size_t) c].state = t.occupied[(size_t) c] ? 1 : 0;
        const auto plan = MidiStackRowVariations::plan (model, 1, t.seedColumn);
        // Must stop the case on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ (plan.size(), t.expected.size());
        for (size_t i = 0; i < plan.size(); ++i)
        {
            EXPECT_EQ (plan[i].targetColumn, t.expected[i][0]);
            EXPECT_EQ (plan[i].seedColumn, t.expected[i][1]);
            EXPECT_EQ (plan[i].intensity, t.expected[i][2]);
        }
    }
}

TEST_F (MidiStackRowVariationsTest, AnEmptyPlanStartsNothingAndTakesNoUndo)
{
    load (2, 3);
    // The clip in the last column leaves no target, and the undo step must not be taken for a run
    // that changes nothing.
    EXPECT_FALSE (variations->start (2));
    EXPECT_EQ (coordinator->undoSnapshot, nullptr);
}

TEST_F (MidiStackRowVariationsTest, GeneratedCellsAreKeptInTheStackFilesAndCanBeRerolled)
{
    load (1, 0);
    ASSERT_TRUE (variations->start (1));
    // Column 3 is the last target of the plan, so once it is filled the test goes on to look at
    // the others.
    ASSERT_TRUE (pumpUntil ([this] { return cell (1, 3).state == 1; }));

    // The cell holds its own copy: emptying the temporary folder loses nothing.
    const juce::File kept (cell (1, 2).filePath);
    EXPECT_TRUE (kept.isAChildOf (MidiStackModel::getFilesDirectory()));
    fake.folder.deleteRecursively();
    EXPECT_TRUE (kept.existsAsFile());

    EXPECT_TRUE (variations->canReroll (1, 2));
    EXPECT_FALSE (variations->canReroll (1, 0)); // the seed was not generated

    // One undo takes the whole run back.
    coordinator->undoLastClear();
    EXPECT_TRUE (cell (1, 1).isEmpty());
    EXPECT_TRUE (cell (1, 3).isEmpty());
}

TEST_F (MidiStackRowVariationsTest, HowACellWasMadeGoesWithItWhenItIsMovedOrCopied)
{
    load (1, 0);
    ASSERT_TRUE (variations->start (1));
    ASSERT_TRUE (pumpUntil ([this] { return cell (1, 3).state == 1; }));

    // The rows build on each other: each move starts from what the earlier ones left. The third
    // puts the generated cell at (1, 0) and the seed at (1, 1), and the fourth swaps them back, so
    // there the source can be re-rolled and the target cannot.
    const struct
    {
        const char* name;
        int fromRow, fromColumn, toRow, toColumn;
        bool copy;
        bool fromRerolls, toRerolls;
    } moves[] = {
        {"generated cell onto an empty one", 1, 2, 3, 0, false, false, true},
        {"copy of a generated cell", 1, 3, 0, 0, true, true, true},
        {"generated cell swapped with the seed", 1, 1, 1, 0, false, false, true}, // the seed lands in (1, 1)
        {"seed swapped back", 1, 1, 1, 0, false, true, false},
        {"outside the grid", 1, 3, 4, 0, false, true, true},
    };
    // After each move: whether the source and target cells can be re-rolled.
    for (const auto& m : moves)
    {
        variations->carry (m.fromRow, m.fromColumn, m.toRow, m.toColumn, m.copy);
        EXPECT_EQ (variations->canReroll (m.fromRow, m.fromColumn), m.fromRerolls) << m.name;
        // Row 4 does not exist, so only the source is checked there: a refused move must not lose
        // its record.
        if (m.toRow < 4)
        {
            EXPECT_EQ (variations->canReroll (m.toRow, m.toColumn), m.toRerolls) << m.name;
        }
    }
}

TEST_F (MidiStackRowVariationsTest, ACancelledRunDeliversNothingAndOtherRowsGoOn)
{
    load (0, 0);
    load (2, 0);
    // Set before start, so both runs are still waiting in the generator when row 0 is cancelled.
    fake.hold = true;
    ASSERT_TRUE (variations->start (0));
    ASSERT_TRUE (variations->start (2));
    variations->cancelRow (0);
    fake.release();
    // Waits for both rows, as the cancelled one also runs to its end in the fake.
    ASSERT_TRUE (pumpUntil ([this] { return fake.finished.load() == 2; }));
    ASSERT_TRUE (pumpUntil ([this] { return cell (2, 3).state == 1; }));
    // Gives late results of row 0 time to arrive before its cells are checked.
    settle (100);
    for (int c = 1; c < 4; ++c)
        EXPECT_TRUE (cell (0, c).isEmpty()) << "column " << c;
}

TEST_F (MidiStackRowVariationsTest, ADestroyedOwnerDropsLateResults)
{
    load (3, 0);
    fake.hold = true;
    ASSERT_TRUE (variations->start (3));
    // The run is still held at this point and is released only on the next line, so the destructor
    // must not wait for it to finish.
    variations.reset();
    fake.release();
    ASSERT_TRUE (pumpUntil ([this] { return fake.finished.load() == 1; }));
    settle (100);
    // Column 1 would be the first cell filled from the seed in column 0.
    EXPECT_TRUE (cell (3, 1).isEmpty());
}
