/*
 * Runs RowSeedPlanner over tables of four filled or empty columns and compares the returned plan
 * with the expected steps, including their order. The two predicates are checked first, then a
 * table of cases drives computePlan.
 */
#include "../generation/RowSeedPlanner.h"

#include <juce_core/juce_core.h>

class RowSeedPlannerTests : public juce::UnitTest
{
public:
    RowSeedPlannerTests()
        : juce::UnitTest ("RowSeedPlanner Tests", "MidiStack") {}

    void runTest() override
    {
        beginTest (juce::String::fromUTF8 ("RSP-01: isAllEmpty / isAllFull"));
        expect (RowSeedPlanner::isAllEmpty ({false, false, false, false}), {});
        expect (! RowSeedPlanner::isAllEmpty ({true, false, false, false}), {});
        expect (RowSeedPlanner::isAllFull ({true, true, true, true}), {});
        expect (! RowSeedPlanner::isAllFull ({true, true, false, true}), {});

        // A true flag marks a filled column. Each plan entry reads target column, seed column,
        // intensity, with columns counted from 0.
        struct Case
        {
            const char* title;
            std::array<bool, 4> flags;
            std::vector<std::array<int, 3>> plan;
        };
        // An empty column takes the nearest filled column to its left as seed, and the intensity
        // is the distance between them. In RSP-03 columns 0 and 2 are filled: column 1 gives {1,
        // 0, 1} and column 3 gives {3, 2, 1}. Columns without a filled one to their left get no
        // entry.
        const Case cases[] = {
            {"RSP-02: A\u25cfB\u25cbC\u25cbD\u25cb \u2014 full cascade from A", {true, false, false, false}, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}},
            {"RSP-03: A\u25cfB\u25cbC\u25cfD\u25cb \u2014 segment-local seeds", {true, false, true, false}, {{1, 0, 1}, {3, 2, 1}}},
            {"RSP-04: A\u25cbB\u25cbC\u25cbD\u25cf \u2014 rightward-only yields empty plan", {false, false, false, true}, {}},
            {"RSP-05: A\u25cbB\u25cfC\u25cbD\u25cb \u2014 A skipped, C/D fill from B", {false, true, false, false}, {{2, 1, 1}, {3, 1, 2}}},
            {"RSP-06: A\u25cbB\u25cbC\u25cfD\u25cb \u2014 A/B skipped, D fills from C", {false, false, true, false}, {{3, 2, 1}}},
            {"RSP-07: All empty \u2014 computePlan returns empty", {false, false, false, false}, {}},
            {"RSP-08: All full \u2014 computePlan returns empty", {true, true, true, true}, {}},
            {"RSP-09: A\u25cfB\u25cfC\u25cbD\u25cb \u2014 two adjacent seeds, C/D use nearest left", {true, true, false, false}, {{2, 1, 1}, {3, 1, 2}}},
        };

        for (const auto& c : cases)
        {
            beginTest (juce::CharPointer_UTF8 (c.title));
            const auto plan = RowSeedPlanner::computePlan (c.flags);
            expectEquals ((int) plan.size(), (int) c.plan.size());
            // A length mismatch is already recorded; going on could index past the end of the
            // shorter list.
            if (plan.size() != c.plan.size())
                continue;
            for (size_t i = 0; i < plan.size(); ++i)
            {
                expectEquals (plan[i].targetColumn, c.plan[i][0]);
                expectEquals (plan[i].seedColumn, c.plan[i][1]);
                expectEquals (plan[i].intensity, c.plan[i][2]);
            }
        }
    }
};

static RowSeedPlannerTests rowSeedPlannerTests;
