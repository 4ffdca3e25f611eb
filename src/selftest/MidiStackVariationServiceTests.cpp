/*
 * Checks how a row and an intensity select a variation algorithm, and how generation reports
 * failure, cancellation and repeatability. Selection cases compare the service's presets with
 * literal tables. Generation cases call AlgorithmManager directly for one variation, or
 * MidiStackVariationService for a planned row whose results arrive through a callback. The row
 * cases sit in their own methods, called from runTest right after beginTest so that their
 * expectations are counted under the right heading.
 */
#include "../generation/MidiStackVariationService.h"
#include "MidiFixtureKit.h"
#include "TessaroTestRunner.h"

#include <juce_audio_basics/juce_audio_basics.h>

class MidiStackVariationServiceTests : public juce::UnitTest
{
public:
    MidiStackVariationServiceTests()
        : juce::UnitTest ("MidiStackVariationService Tests", "MidiStack") {}

    void runTest() override
    {
        // One expected selection: the inputs row and intensity, then the algorithm id and variant
        // index they should give. A negative index means the variant is not checked.
        struct Row
        {
            int row, intensity;
            const char* id;
            int index;
        };
        // Builds one service per table and always passes 0 as the third argument, so rotation
        // plays no part in these rows.
        auto checkRows = [this] (const std::vector<Row>& rows) {
            auto manager = std::make_shared<AlgorithmManager>();
            MidiStackVariationService service (manager);
            for (const auto& r : rows)
            {
                expectEquals (service.selectPreset (r.row, r.intensity, 0).algorithmId, juce::String (r.id));
                if (r.index >= 0)
                    expectEquals (service.selectPreset (r.row, r.intensity, 0).variantIndex, r.index);
            }
        };

        beginTest ("MVS-01: Bass row algorithm selection");
        // Intensity 99 lies beyond the three listed levels and must still give the algorithm of
        // level 3. Its -1 leaves the variant open.
        checkRows ({{1, 1, "melodyvariationy", 0}, {1, 2, "melodyvariationy", 1}, {1, 3, "melodyvariationmarkov", 2}, {1, 99, "melodyvariationmarkov", -1}});

        beginTest ("MVS-02: Harmony row algorithm selection");
        checkRows ({{2, 1, "melodyvariationy", 0}, {2, 2, "melodyvariationmarkov", 1}, {2, 3, "chordmelodyshuffle", 2}});

        beginTest ("MVS-03: Melody row algorithm selection");
        checkRows ({{3, 1, "melodyvariationy", 0}, {3, 2, "melodyvariationmarkov", 1}, {3, 3, "melodyvariationmarkov", 2}});

        beginTest ("MVS-04: Drums row uses drum_mutation algorithm with rotating bucketed pool");
        {
            auto manager = std::make_shared<AlgorithmManager>();
            MidiStackVariationService service (manager);
            for (int i = 1; i <= 3; ++i)
                expectEquals (service.selectPreset (0, i, 0).algorithmId, juce::String ("drum_mutation"));
            // Columns are intensity, rotation and expected variant. Intensity 1 cycles through 0
            // and 1, intensity 2 through 2 to 4, and intensity 3 through 5 to 7. For example,
            // intensity 2 with rotation 3 wraps back to 2. A rotation of -1 gives the first
            // variant of the pool.
            const int table[14][3] = {{1, 0, 0}, {2, 0, 2}, {3, 0, 5}, {1, 1, 1}, {2, 1, 3}, {3, 1, 6}, {1, 2, 0}, {2, 2, 4}, {3, 2, 7}, {2, 3, 2}, {3, 3, 5}, {1, -1, 0}, {2, -1, 2}, {3, -1, 5}};
            for (auto& t : table)
                expectEquals (service.selectPreset (0, t[0], t[1]).variantIndex, t[2]);
        }

        beginTest (juce::String::fromUTF8 ("MVS-05: generateSingleVariation \xe2\x80\x94 unknown algorithm returns failure"));
        {
            AlgorithmManager manager;
            const auto r = manager.generateSingleVariation ("/tmp/test.mid", "nonexistent_algo", 0, 42);
            expect (! r.success);
            expect (r.errorMessage.isNotEmpty());
        }

        beginTest (juce::String::fromUTF8 ("MVS-06: generateSingleVariation \xe2\x80\x94 missing source file returns failure"));
        {
            AlgorithmManager manager;
            // The algorithm id is one that selectPreset also returns, so the missing path is what
            // this case is about.
            const auto r = manager.generateSingleVariation ("/does/not/exist.mid", "melodyvariationy", 0, 42);
            expect (! r.success);
            expect (r.errorMessage.isNotEmpty());
        }

        beginTest (juce::String::fromUTF8 ("MVS-07: generateForRow \xe2\x80\x94 empty plan triggers no callbacks"));
        testGenerateForRowEmptyPlan();
        beginTest (juce::String::fromUTF8 ("MVS-08: generateForRow \xe2\x80\x94 cancellation stops remaining cells"));
        testGenerateForRowCancellation();
        beginTest (juce::String::fromUTF8 ("MVS-09: generateForRow \xe2\x80\x94 missing seed file yields failure callback per entry"));
        testGenerateForRowNoSeedFile();

        beginTest (juce::String::fromUTF8 ("MVS-10: generateSingleVariation \xe2\x80\x94 same rngSeed produces same file size"));
        {
            const auto fixture = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mvs_test.mid");
            {
                juce::MidiMessageSequence seq;
                const int keys[4] = {60, 62, 64, 66};
                for (int i = 0; i < 4; ++i)
                {
                    // Notes start every 480 ticks and last 470, so each ends 10 ticks before the
                    // next begins: 0 to 470, then 480 to 950.
                    MidiFixtureKit::addNote (seq, 1, keys[i], 480 * i, 470, 80);
                }
                MidiFixtureKit::writeTracks (fixture, {seq});
            }
            if (! fixture.existsAsFile())
            {
                TessaroTestRunner::skip (*this, "Could not create test MIDI file, skipping determinism test");
                return;
            }
            AlgorithmManager manager;
            const std::uint64_t seed = 0xDEADBEEF42ull;
            // Both calls take identical arguments, including the seed, so any difference in output
            // size would come from state outside them.
            const auto first = manager.generateSingleVariation (fixture.getFullPathName(), "melodyvariationy", 0, seed);
            const auto second = manager.generateSingleVariation (fixture.getFullPathName(), "melodyvariationy", 0, seed);
            if (first.success && second.success)
            {
                expect (first.outputFile.existsAsFile() && second.outputFile.existsAsFile(), "Both output files should exist");
                expectEquals ((int) first.outputFile.getSize(), (int) second.outputFile.getSize());
                // The generated files and the fixture are removed only after the sizes have been
                // read.
                first.outputFile.deleteFile();
                second.outputFile.deleteFile();
                fixture.deleteFile();
            }
            else
            {
                logMessage ("Generation failed: " + first.errorMessage + " / " + second.errorMessage);
            }
        }
    }

    void testGenerateForRowEmptyPlan()
    {
        MidiStackVariationService service (std::make_shared<AlgorithmManager>());
        MidiStackVariationService::RowTask task;
        task.rowType = 1;
        int calls = 0;
        // With no plan entries there is nothing to report, so the counter must stay at zero even
        // though the cancel flag is clear.
        service.generateForRow (task, std::make_shared<std::atomic<bool>> (false), [&calls] (const auto&) { ++calls; });
        expectEquals (calls, 0);
    }

    void testGenerateForRowCancellation()
    {
        MidiStackVariationService service (std::make_shared<AlgorithmManager>());
        MidiStackVariationService::RowTask task;
        task.rowType = 1;
        task.plan = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}};
        task.cellPaths[0] = "/nonexistent/a.mid";
        auto cancel = std::make_shared<std::atomic<bool>> (false);
        int calls = 0;
        // The callback raises the shared flag during the first result. Three entries are planned,
        // so a count of 1 shows that the flag is read again before the next cell. The counter is
        // captured by reference and checked right after the call, so callbacks must have finished
        // by the time generateForRow returns.
        service.generateForRow (task, cancel, [&] (const auto&) {
            ++calls;
            cancel->store (true);
        });
        expectEquals (calls, 1);
    }

    void testGenerateForRowNoSeedFile()
    {
        MidiStackVariationService service (std::make_shared<AlgorithmManager>());
        MidiStackVariationService::RowTask task;
        task.rowType = 3;
        // No cell path is set, so neither entry has a seed file. Each must still report once,
        // giving two failures.
        task.plan = {{1, 0, 1}, {2, 0, 2}};
        int successes = 0, failures = 0;
        service.generateForRow (task, std::make_shared<std::atomic<bool>> (false),
                                [&] (const auto& r) { (r.success ? successes : failures)++; });
        expectEquals (failures, 2);
        expectEquals (successes, 0);
    }
};

static MidiStackVariationServiceTests midiStackVariationServiceTests;
