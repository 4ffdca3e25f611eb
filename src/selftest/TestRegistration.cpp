/*
 * Holds the fixed list of self-test names and sorts the framework's global test list by it. A
 * test's place is its index in the list, found by comparing names, so the two sets of names have
 * to stay in step. The sort has to run before the tests are run or listed.
 */
#include "TestRegistration.h"

#include <algorithm>

namespace TestRegistration
{
const juce::StringArray& getCatalogueOrder()
{
    // Built on the first call and kept, so the returned reference stays valid. The match is exact
    // and case-sensitive: a test renamed without its entry here moves behind the catalogued ones.
    static const juce::StringArray names{
        "SYNTH - Internal Synthesizer",
        "LINK - Ableton Link Integration",
        "AUDIO - Audio Settings (Simple)",
        "MODE - Playback Mode Switching (Simple)",
        "KEY-DETECT - Enhanced Key Detection",
        "Threading Tests",
        "THUMB - Thumbnail System (Simple)",
        "PLAY - Playback Engine",
        "CONFIG - Configuration Management",
        "LOGMGR - LogManager Tests",
        "PLUGLOG - PluginLogManager Tests",
        "MULTICOLL - Multi-Collection Functionality",
        "MidiChannelUtils",
        "UTIL - MIDI Content Duration",
        "PERF - Performance Requirements",
        "IPC - Plugin Communication",
        "LOGINT - Logging Integration Tests",
        "Simple Stress Test",
        "Test New Features",
        "VariationsModal Tests",
        "PianoRollModal Tests Fixed",
        "AlgorithmManager Tests Fixed",
        "GenerationsManager Tests Fixed",
        "VIVARORA - VivarOra Processor",
        "MIDISTACK-VIVARORA - MidiStack internal VivarOra",
        "DB-CRUD - Database CRUD Operations",
        "GALAXY-DB-01: Legacy schema layout loading",
        "SIMILARITY - MIDI Fingerprint Comparison",
        "DRUM - Drum Mapping",
        "UI - Drag Operation Handler",
        "SYNTH - System Synth Sequence Primer",
        "UTIL - Utility Functions",
        "Search Index Mapping Tests",
        "RS-DRUM - Random Set Drum Folder Integration",
        "RowSeedPlanner Tests",
        "MidiStackVariationService Tests",
        "DrumTrackClassifier",
        "DrumMutationAlgorithm",
        "MidiFingerprint",
    };
    return names;
}

void applyCatalogueOrder()
{
    // A reference to the framework's own array, so the sort changes the order for every later
    // reader.
    auto& tests = juce::UnitTest::getAllTests();
    const auto& order = getCatalogueOrder();

    // The first name gets rank 0 and "Threading Tests" rank 5; an unlisted name gets the list's
    // size, one more than the last index.
    auto rank = [&order] (juce::UnitTest* test) {
        const auto index = order.indexOf (test->getName());
        return index >= 0 ? index : order.size();
    };

    // Stability matters for equal ranks, which all unlisted tests share. It also makes a second
    // call leave the order unchanged.
    std::stable_sort (tests.begin(), tests.end(),
                      [&rank] (juce::UnitTest* a, juce::UnitTest* b) { return rank (a) < rank (b); });
}
} // namespace TestRegistration
