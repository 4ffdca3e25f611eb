/*
 * Tests the layers that pick and run algorithms: a manager that runs them by id, a planner for
 * rows of four cells, and a service that fills such a row. Fill flags go through computePlan()
 * into a RowTask, and generateForRow() then works through the plan and reports each cell to a
 * callback. Failures are expected to come back as results carrying an error message, not as
 * exceptions. Seeds make runs repeatable, so equal seeds must give equal content.
 */
#include "GenerationTestSupport.h"
#include "generation/AlgorithmManager.h"
#include "generation/MidiStackVariationService.h"
#include "generation/RowSeedPlanner.h"
#include "generation/DrumMutationAlgorithm.h"

#include <cstdlib>

using namespace GenerationTestSupport;

namespace
{
struct ThrowingAlgorithm : BaseAlgorithm
{
    // Chooses what is thrown: a plain int when true, a std::runtime_error otherwise. The int does
    // not derive from std::exception, so a handler for that type alone would let it through.
    bool foreign = false;
    juce::String getName() const override { return "thrower"; }
    juce::String getDisplayName() const override { return "Thrower"; }
    juce::String getFileTag() const override { return "Thrower"; }
    juce::String getInfoText() const override { return "throws"; }
    int getExpectedVariantCount() const override { return 1; }
    std::vector<Result> process (const juce::File&, const juce::File&, const Parameters&) override
    {
        if (foreign)
            throw 42;
        throw std::runtime_error ("boom");
    }
};

// GoogleTest builds a new fixture for every test, so an algorithm registered in one test is not
// there in the next.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv ("TESSARO_AI_PATH");
        manager.resultPauseMs = 0;
    }
    AlgorithmManager manager;
};
} // namespace

TEST_F (Registry, ListsTheEightAlgorithmsInIdOrderWithoutTheHelper)
{
    const auto list = manager.getAvailableAlgorithms();
    juce::StringArray names;
    for (auto& info : list)
        names.add (info.name);
    // The order follows the ids, which need not equal the names: basic_rnn stands between
    // drum_mutation and melodyvariationmarkov, where its name would not put it. The index checks
    // below rely on this order.
    EXPECT_EQ (names.joinIntoString (","),
               "bassfromchord,chordmelodyshuffle,drum_mutation,basic_rnn,melodyvariationmarkov,melodyvariationy,shrinkexpand,swinghumanize");
    EXPECT_TRUE (list[6].requiresParameters);
    EXPECT_EQ (list[0].expectedVariantCount, 8);

    EXPECT_EQ (manager.getAlgorithmFileTag ("NonExistentAlgorithm"), "UnknownAlgorithm");
    // File tags resolve for these ids even though neither drums_ai nor trio_ai appears in the list
    // above.
    EXPECT_EQ (manager.getAlgorithmFileTag ("drums_ai"), "AIDrums");
    EXPECT_EQ (manager.getAlgorithmFileTag ("trio_ai"), "AITrio");
    EXPECT_EQ (manager.getAlgorithmFileTag ("melody_ai"), "AIBasicMelody");
    EXPECT_TRUE (manager.getTempFolder().isDirectory());
    EXPECT_EQ (manager.getTempFolder().getFileName(), "tessaro_variations");
}

TEST_F (Registry, GenerateVariationsReportsFailuresPerVariant)
{
    // An unknown algorithm gives an empty list, as there is no variant count to go by. A known one
    // with a missing source gives one failed result for each variant it would have made.
    EXPECT_TRUE (manager.generateVariations ("/no/such.mid", "NoSuchAlgorithm", {}).empty());
    const auto results = manager.generateVariations ("/no/such.mid", "swinghumanize", {});
    ASSERT_EQ (results.size(), 3u);
    for (auto& r : results)
    {
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.algorithmId, "swinghumanize");
    }
}

TEST_F (Registry, SingleAndAllVariationsWithSeeds)
{
    const auto src = corpusFile ("002.mid").getFullPathName();

    // Three results have the indices 0 to 2, so 3 is the first one past the end.
    auto single = manager.generateSingleVariation (src, "swinghumanize", 3, 11);
    EXPECT_FALSE (single.success);
    EXPECT_EQ (single.errorMessage, "Variant index 3 out of range (got 3 results)");
    single = manager.generateSingleVariation (src, "swinghumanize", -1, 11);
    EXPECT_EQ (single.errorMessage, "Variant index -1 out of range (got 3 results)");
    single = manager.generateSingleVariation (corpusFile ("").getFullPathName(), "swinghumanize", 0, 11);
    EXPECT_TRUE (single.errorMessage.startsWith ("Source file not found: "));
    EXPECT_EQ (manager.generateSingleVariation (src, "x", 0, 1).errorMessage, "Unknown algorithm: x");

    // The same source, variant and seed must give the same bytes, yet each call writes a file of
    // its own, so the second does not overwrite the first.
    const auto a = manager.generateSingleVariation (src, "melodyvariationy", 1, 77);
    const auto b = manager.generateSingleVariation (src, "melodyvariationy", 1, 77);
    ASSERT_TRUE (a.success && b.success);
    EXPECT_NE (a.outputFile, b.outputFile);
    juce::MemoryBlock ma, mb;
    a.outputFile.loadFileAsData (ma);
    b.outputFile.loadFileAsData (mb);
    EXPECT_TRUE (ma == mb);

    // A seed of 0 asks the manager to pick one. The result reports the seed actually used, which
    // is never 0 here.
    const auto all = manager.generateAllVariations (src, "drum_mutation", 0);
    EXPECT_TRUE (all.success);
    EXPECT_NE (all.seed, 0u);
    EXPECT_EQ (all.results.size(), 8u);
    EXPECT_EQ (manager.generateAllVariations ("/no/such.mid", "drum_mutation", 5).errorMessage, "Source file not found: /no/such.mid");
}

TEST_F (Registry, ExceptionsNeverEscape)
{
    auto thrower = std::make_unique<ThrowingAlgorithm>();
    // Ownership moves to the manager on the next line. The raw pointer lets the test switch the
    // kind of exception while the manager keeps the object alive.
    auto* raw = thrower.get();
    manager.registerAlgorithm ("thrower", std::move (thrower));
    const auto src = corpusFile ("001.mid").getFullPathName();

    for (bool foreign : {false, true})
    {
        raw->foreign = foreign;
        std::vector<AlgorithmManager::GenerationResult> list;
        EXPECT_NO_THROW (list = manager.generateVariations (src, "thrower", {}));
        ASSERT_EQ (list.size(), 1u);
        EXPECT_FALSE (list[0].success);

        AlgorithmManager::SingleVariantResult single;
        EXPECT_NO_THROW (single = manager.generateSingleVariation (src, "thrower", 0, 1));
        // The prefix is the same for both kinds of exception. Only the text after it can depend on
        // what was thrown.
        EXPECT_TRUE (single.errorMessage.startsWith ("Exception in algorithm: "));

        AlgorithmManager::AllVariantsResult all;
        EXPECT_NO_THROW (all = manager.generateAllVariations (src, "thrower", 1));
        EXPECT_FALSE (all.success);
    }
    // The loop ends with foreign set to true, so it is reset to reach the runtime_error, whose own
    // text must appear in the message.
    raw->foreign = false;
    EXPECT_EQ (manager.generateSingleVariation (src, "thrower", 0, 1).errorMessage, "Exception in algorithm: boom");
}

// In the pattern x marks a filled cell, and each tuple holds target column, seed column and
// intensity. An empty cell is seeded by the nearest filled cell to its left, and the intensity is
// the distance between them: in x--x column 2 takes seed 0 at intensity 2. Empty cells with
// nothing filled to their left get no entry, so ---x gives an empty plan.
TEST (RowSeedPlanner, AllSixteenRows)
{
    using E = std::vector<std::tuple<int, int, int>>;
    const std::pair<const char*, E> cases[] = {
        {"----", {}},
        {"x---", {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}},
        {"-x--", {{2, 1, 1}, {3, 1, 2}}},
        {"xx--", {{2, 1, 1}, {3, 1, 2}}},
        {"--x-", {{3, 2, 1}}},
        {"x-x-", {{1, 0, 1}, {3, 2, 1}}},
        {"-xx-", {{3, 2, 1}}},
        {"xxx-", {{3, 2, 1}}},
        {"---x", {}},
        {"x--x", {{1, 0, 1}, {2, 0, 2}}},
        {"-x-x", {{2, 1, 1}}},
        {"xx-x", {{2, 1, 1}}},
        {"--xx", {}},
        {"x-xx", {{1, 0, 1}}},
        {"-xxx", {}},
        {"xxxx", {}},
    };
    for (const auto& [pattern, expected] : cases)
    {
        std::array<bool, 4> flags{};
        for (int i = 0; i < 4; ++i)
            flags[(size_t) i] = pattern[i] == 'x';
        E got;
        for (auto& e : RowSeedPlanner::computePlan (flags))
            got.push_back ({e.targetColumn, e.seedColumn, e.intensity});
        EXPECT_EQ (got, expected) << pattern;
    }
    EXPECT_TRUE (RowSeedPlanner::isAllEmpty ({false, false, false, false}));
    EXPECT_FALSE (RowSeedPlanner::isAllEmpty ({false, false, true, false}));
    EXPECT_TRUE (RowSeedPlanner::isAllFull ({true, true, true, true}));
    EXPECT_FALSE (RowSeedPlanner::isAllFull ({true, false, true, true}));
}

TEST (MidiStackVariationService, PresetTable)
{
    MidiStackVariationService service (std::make_shared<AlgorithmManager>());
    auto preset = [&] (int row, int intensity, int rotation) {
        auto p = service.selectPreset (row, intensity, rotation);
        return p.algorithmId + ":" + juce::String (p.variantIndex);
    };
    // Intensities outside 1 to 3 still find a preset: 99 lands on index 2, and 0 in row 3 lands on
    // index 0.
    EXPECT_EQ (preset (1, 99, 0), "melodyvariationmarkov:2");
    EXPECT_EQ (preset (1, 2, 0), "melodyvariationy:1");
    EXPECT_EQ (preset (2, 3, 0), "chordmelodyshuffle:2");
    EXPECT_EQ (preset (2, 2, 0), "melodyvariationmarkov:1");
    EXPECT_EQ (preset (3, 0, 0), "melodyvariationy:0");
    EXPECT_EQ (preset (3, 3, 0), "melodyvariationmarkov:2");
    // An unknown row gives an empty algorithm id and index -1 rather than a default preset.
    EXPECT_EQ (preset (7, 1, 0), ":-1");

    // Rows of this table are rotations and columns are intensities 1 to 3. Rotation 1 at intensity
    // 3 gives variant 6.
    const int expected[3][3] = {{0, 2, 5}, {1, 3, 6}, {0, 4, 7}};
    for (int r = 0; r < 3; ++r)
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ (service.selectPreset (0, i, r).variantIndex, expected[r][i - 1]);
    // Rotation 3 wraps round to 0 and gives 2. A negative rotation also counts as 0: wrapping -1
    // to 2 would give 7 instead of 5.
    EXPECT_EQ (service.selectPreset (0, 2, 3).variantIndex, 2);
    EXPECT_EQ (service.selectPreset (0, 3, -1).variantIndex, 5);
    EXPECT_EQ (MidiStackVariationService::cellSeed (5, 2), 5u ^ (2u * 0x9E3779B97F4A7C15ull));
}

TEST (MidiStackVariationService, CancelMissingSeedAndNullToken)
{
    MidiStackVariationService service (std::make_shared<AlgorithmManager>());
    MidiStackVariationService::RowTask task;
    task.rowType = 1;
    task.plan = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}};
    // All three planned cells take column 0 as their seed, so this is the only path that matters.
    task.cellPaths[0] = "/nonexistent/a.mid";

    auto token = std::make_shared<std::atomic<bool>> (false);
    int calls = 0;
    // The callback sets the token during the first cell, and the remaining two must then not be
    // reported. The missing file does not prevent that first report.
    service.generateForRow (task, token, [&] (const auto&) { ++calls; token->store (true); });
    EXPECT_EQ (calls, 1);

    calls = 0;
    // Without a token nothing runs at all, so a null token does not mean that the work cannot be
    // cancelled.
    service.generateForRow (task, nullptr, [&] (const auto&) { ++calls; });
    EXPECT_EQ (calls, 0);

    task.rowType = 3;
    task.cellPaths[0] = {};
    int failures = 0;
    // An empty seed path still reports every planned cell, each as a failure with seed 0.
    service.generateForRow (task, std::make_shared<std::atomic<bool>> (false), [&] (const auto& r) {
        failures += r.success ? 0 : 1;
        EXPECT_EQ (r.seed, 0u);
    });
    EXPECT_EQ (failures, 3);
}

TEST (MidiStackVariationService, DrumsRowPicksDistinctVariantsDeterministically)
{
    TestHelpers::ScratchFolder dir;
    const auto seed = writeMidi (dir / "beat.mid", {rockGroove (4, true)});
    auto manager = std::make_shared<AlgorithmManager>();
    MidiStackVariationService service (manager);

    MidiStackVariationService::RowTask task;
    task.rowType = 0;
    task.plan = RowSeedPlanner::computePlan ({true, false, false, false});
    task.cellPaths[0] = seed.getFullPathName();
    task.seed = 3 * 0xC2B2AE3D27D4EB4Full;
    task.rotation = 2;

    // Runs the same task with a fresh token each time and keeps the reported cells in order, so
    // two runs can be compared position by position.
    auto runOnce = [&] {
        std::vector<MidiStackVariationService::CellResult> cells;
        service.generateForRow (task, std::make_shared<std::atomic<bool>> (false), [&] (const auto& r) { cells.push_back (r); });
        return cells;
    };
    const auto first = runOnce();
    const auto second = runOnce();
    ASSERT_EQ (first.size(), 3u);
    std::set<int> indices;
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_TRUE (first[i].success);
        EXPECT_EQ (first[i].algorithmId, "drum_mutation");
        EXPECT_EQ (first[i].variantIndex, second[i].variantIndex);
        // A cell's seed depends only on the row seed and its column, so one cell can be reproduced
        // without running the others.
        EXPECT_EQ (first[i].seed, MidiStackVariationService::cellSeed (task.seed, first[i].column));
        EXPECT_EQ (first[i].variantName, juce::String (DrumMutationAlgorithm::kVariantNames[first[i].variantIndex]));
        indices.insert (first[i].variantIndex);
    }
    // The set collapses repeats, so a size of 3 means that no two cells of the row received the
    // same variant.
    EXPECT_EQ (indices.size(), 3u);

    // A missing seed file in the drums row: every cell fails.
    task.cellPaths[0] = (dir / "gone.mid").getFullPathName();
    int failures = 0;
    service.generateForRow (task, std::make_shared<std::atomic<bool>> (false), [&] (const auto& r) { failures += r.success ? 0 : 1; });
    EXPECT_EQ (failures, 3);
}
