/*
 * Pins the rules by which a file's metadata passes or fails the column filters. Two helpers are
 * tested first: one turns a root name into a number from 0 to 11, the other brings key texts to
 * one short form. A table of cases then sends one file and one state at a time through
 * passesAllColumnFilters, and a last check combines two filters. Small builders keep the cases to
 * one line, leaving unnamed filters inactive.
 */
#include <gtest/gtest.h>

#include "panels/ColumnFilterEngine.h"

namespace
{
// The defaults describe a file with no type, no genre, no rating and a single track, so a case
// names only what it tests.
MidiFileInfo file (const juce::String& key, int tempo, double bars, const juce::String& types = {},
                   const juce::String& genre = {}, int rating = 0, int tracks = 1)
{
    MidiFileInfo f;
    f.key = key;
    f.tempo = tempo;
    f.duration = bars;
    f.midiClassification = types;
    f.genre = genre;
    f.rating = rating;
    f.trackCount = tracks;
    return f;
}

KeyFilterState keys (std::set<int> roots, int mode)
{
    return {std::move (roots), mode};
}
} // namespace

TEST (ColumnFilterEngine, RootNamesAndKeyNormalisation)
{
    // Letter case is ignored and accidentals wrap round the octave: Cb is 0 - 1, hence 11, and B#
    // is 11 + 1, hence 0. Text that is no note name, including the German H, gives -1.
    const std::pair<const char*, int> roots[] = {{"C", 0}, {"c#", 1}, {"DB", 1}, {"Bb", 10}, {"E#", 5}, {"B#", 0}, {"Cb", 11}, {"Fb", 4}, {"H", -1}, {"", -1}, {"(", -1}};
    for (const auto& [name, root] : roots)
        EXPECT_EQ (ColumnFilterEngine::keyNameToRoot (name), root) << name;

    // Minor becomes a trailing "m" and major is dropped. The spelling of the accidental is kept,
    // so Bb does not turn into A#.
    const std::pair<const char*, const char*> keys[] = {
        {"C# minor", "C#m"}, {"Bb major", "Bb"}, {"am", "Am"}, {"F", "F"}, {" eb min ", "Ebm"}, {"", ""}};
    for (const auto& [text, normalised] : keys)
        EXPECT_EQ (ColumnFilterEngine::normalizeKeySignature (text), normalised) << text;
}

TEST (ColumnFilterEngine, EvaluationTable)
{
    struct Case
    {
        const char* what;
        MidiFileInfo file;
        ColumnFilterState state;
        bool passes;
    };

    // Starts from a default state and applies one change, so a failing case points to a single
    // filter kind.
    auto with = [] (auto change) {
        ColumnFilterState s;
        change (s);
        return s;
    };
    auto key = [&] (std::set<int> roots, int mode) { return with ([=] (auto& s) { s.key = keys (roots, mode); }); };
    // Types are 0 range, 1 exact, 2 above and 3 below. Range bounds are inclusive and a max of 0
    // leaves the top open, so 300 BPM passes 140 to 0. A file with 0 BPM fails even where the
    // range starts at 0.
    auto tempo = [&] (int type, int min, int max, int exact) {
        return with ([=] (auto& s) { s.tempo = {type, min, max, exact}; });
    };
    // The numbering differs from tempo because there is no exact type: here 1 is above and 2 is
    // below.
    auto bars = [&] (int type, double min, double max) {
        return with ([=] (auto& s) { s.duration = {type, min, max}; });
    };
    // A file's types are split at semicolons and compared with case. The trailing semicolon in
    // "drums;" yields an empty piece, which the empty choice matches. For "song" the track count
    // matters: the same three types pass with 4 tracks and fail with 2.
    auto types = [&] (std::set<juce::String> t) { return with ([=] (auto& s) { s.type.types = t; }); };
    // Genre pieces are trimmed before comparing, but their case still counts.
    auto genres = [&] (std::set<juce::String> g) { return with ([=] (auto& s) { s.genre.genres = g; }); };
    auto ratings = [&] (std::set<int> r) { return with ([=] (auto& s) { s.rating.ratings = r; }); };

    // Mode 2 takes minor keys. The mode applies to the main key alone: "C major (A minor)" passes
    // for root 9 in mode 1 through its bracketed part, although that part is minor. A bracket at
    // the very start has no main key before it, and "(C)" fails.
    const Case cases[] = {
        {"no filter", file ({}, 0, 0), {}, true},
        {"G# minor", file ("G# minor", 120, 4), key ({8}, 2), true},
        {"Ab minor", file ("Ab minor", 120, 4), key ({8}, 2), true},
        {"G# major vs minor", file ("G# major", 120, 4), key ({8}, 2), false},
        {"secondary part ignores mode", file ("A minor (C major)", 120, 4), key ({0}, 1), true},
        {"secondary major", file ("C major (A minor)", 120, 4), key ({9}, 1), true},
        {"bracket at index 0", file ("(C)", 120, 4), key ({0}, 0), false},
        {"no key", file ("", 120, 4), key ({0}, 0), false},
        {"enharmonic E# is F", file ("E# major", 120, 4), key ({5}, 0), true},
        {"exact 120", file ("C", 120, 4), tempo (1, 0, 0, 120), true},
        {"exact 121", file ("C", 121, 4), tempo (1, 0, 0, 120), false},
        {"bpm 0 fails", file ("C", 0, 4), tempo (0, 0, 200, 0), false},
        {"range open top", file ("C", 300, 4), tempo (0, 140, 0, 0), true},
        {"range inclusive", file ("C", 140, 4), tempo (0, 90, 140, 0), true},
        {"range above max", file ("C", 141, 4), tempo (0, 90, 140, 0), false},
        {"above", file ("C", 129, 4), tempo (2, 130, 0, 0), false},
        {"below", file ("C", 90, 4), tempo (3, 0, 90, 0), true},
        {"bars 4 in 4..", file ("C", 1, 4.0), bars (0, 4.0, 0.0), true},
        {"bars 200 in 4..", file ("C", 1, 200.0), bars (0, 4.0, 0.0), true},
        {"bars 3.9 in 4..", file ("C", 1, 3.9), bars (0, 4.0, 0.0), false},
        {"bars 0 fails", file ("C", 1, 0.0), bars (2, 0.0, 8.0), false},
        {"bars below", file ("C", 1, 8.0), bars (2, 0.0, 8.0), true},
        {"bars above", file ("C", 1, 7.5), bars (1, 8.0, 0.0), false},
        {"type piece", file ("", 0, 0, "bass; drums"), types ({"drums"}), true},
        {"empty piece", file ("", 0, 0, "drums;"), types ({""}), true},
        {"no type, empty key", file ("", 0, 0, ""), types ({""}), true},
        {"no type", file ("", 0, 0, ""), types ({"drums"}), false},
        {"song by tracks", file ("", 120, 64, "drums;bass;chord", {}, 0, 4), types ({"song"}), true},
        {"two tracks no song", file ("", 120, 64, "drums;bass;chord", {}, 0, 2), types ({"song"}), false},
        {"case-sensitive type", file ("", 0, 0, "Drums"), types ({"drums"}), false},
        {"genre", file ("", 0, 0, {}, " House ; Techno"), genres ({"Techno"}), true},
        {"genre case", file ("", 0, 0, {}, "house"), genres ({"House"}), false},
        {"no genre", file ("", 0, 0, {}, " ; "), genres ({"House"}), false},
        {"unrated", file ("", 0, 0, {}, {}, 0), ratings ({0}), true},
        {"rated vs unrated", file ("", 0, 0, {}, {}, 3), ratings ({0}), false},
        {"rating", file ("", 0, 0, {}, {}, 3), ratings ({1, 3}), true},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ColumnFilterEngine::passesAllColumnFilters (c.file, c.state), c.passes) << c.what;

    // Every active filter must pass.
    auto both = key ({0}, 0);
    // The second file below still matches the key, so its failure comes from the tempo alone.
    both.tempo = {TempoFilterState::Exact, 0, 0, 120};
    EXPECT_TRUE (ColumnFilterEngine::passesAllColumnFilters (file ("C major", 120, 4), both));
    EXPECT_FALSE (ColumnFilterEngine::passesAllColumnFilters (file ("C major", 100, 4), both));
}
