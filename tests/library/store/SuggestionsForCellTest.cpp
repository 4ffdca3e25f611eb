/*
 * Checks that findSuggestionsForCell still ranks by closeness in tempo and key when one or two ids
 * are excluded, and that excluded files stay out.
 */
#include "library/LibraryTestSupport.h"

using namespace LibraryTest;

// The ranking parameters follow the exclusion list in the statement; they must still bind.
TEST (SqliteDatabaseSuggestions, ExclusionsKeepTheTempoAndKeyRanking)
{
    Library lib;
    auto add = [&] (const juce::String& name, int tempo, const juce::String& key) {
        auto r = makeRecord ("/music/Main/" + name, lib.folderId, "bass");
        r.tempo = tempo;
        r.key = key;
        return lib.db->addFile (r);
    };
    // Added first, so near.mid leading the results can't come from insertion order.
    const int far = add ("far.mid", 170, "D major");
    const int near = add ("near.mid", 121, "C major");
    const int excluded = add ("excluded.mid", 120, "C major");
    lib.add ("chords.mid", "chord");

    for (const auto& exclusions : {std::vector<int>{excluded}, std::vector<int>{excluded, 999}})
    {
        const auto found = lib.db->findSuggestionsForCell ("bass", 120, "C major", -1, 50, exclusions);
        ASSERT_EQ (found.size(), 2u);
        EXPECT_EQ (found[0].id, near);
        EXPECT_EQ (found[1].id, far);
    }
    // With nothing excluded, the exact match at tempo 120 beats near.mid at 121.
    EXPECT_EQ (lib.db->findSuggestionsForCell ("bass", 120, "C major", -1, 50, {}).front().id, excluded);
}
