/*
 * Checks what is read out of a source MIDI file for the mapping view: the notes in use, a
 * suggested octave shift and a step picture for each note. Most tests build MIDI data in memory
 * with drumHits() and compare the result of DrumSourceAnalysis::of(), while ofFile() is tried on
 * paths that hold no MIDI. The summary tests then cover the texts built from mapping rows, the
 * shift and the validation result.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "drummap/DrumSourceAnalysis.h"
#include "midi/MidiTestFiles.h"

namespace
{
using MidiTestFiles::drumHits;

// A step holds the velocity of its hit, and 0 means that nothing was played there.
std::vector<int> stepsHit (const DrumSourceAnalysis::Steps& steps)
{
    std::vector<int> hit;
    for (int i = 0; i < DrumSourceAnalysis::numSteps; ++i)
        if (steps[(size_t) i] > 0)
            hit.push_back (i);
    return hit;
}
} // namespace

TEST (DrumSourceAnalysis, OctaveShiftFollowsTheMedianOnceSeventyPercentSitHigh)
{
    const struct
    {
        std::vector<int> notes;
        int shift, median;
    } cases[] = {
        {{72, 74, 76}, 24, 74},
        {{36, 38, 42, 60, 62, 64, 66}, 0, -1},              // 4 of 7 high: not enough
        {{36, 38, 42, 60, 62, 64, 66, 67, 69, 71}, 12, 64}, // exactly 7 of 10, upper middle
        {{48, 50, 52, 55, 57, 59}, 0, -1},                  // nothing at 60 or above
        {{60, 60, 60}, 12, 60},
        {{127, 127}, 84, 127},
        {{}, 0, -1},
    };
    for (const auto& c : cases)
    {
        // Starts at a value no case expects, so an output that is left unwritten is noticed.
        int median = 0;
        EXPECT_EQ (DrumSourceAnalysis::detectOctaveShift (c.notes, &median), c.shift) << c.notes.size();
        EXPECT_EQ (median, c.median) << c.notes.size();
    }
}

TEST (DrumSourceAnalysis, UsedNotesMoveDownOnlyWhenTheShiftApplies)
{
    // Five of the six sounding notes are at 60 or above and the median is 72, which gives a shift
    // of 24. Note 20 would land at -4 and is held at 0. The last hit has velocity 0, which in MIDI
    // is a note-off.
    const auto midi = drumHits ({{72, 0}, {74, 480}, {76, 960}, {60, 1440}, {66, 1920}, {20, 2400}, {74, 2880, 0}});
    const auto shifted = DrumSourceAnalysis::of (midi, true);
    EXPECT_EQ (shifted.octaveShift, 24);
    EXPECT_EQ (shifted.usedNotes, (std::set<int>{0, 36, 42, 48, 50, 52}));

    const auto plain = DrumSourceAnalysis::of (midi, false);
    EXPECT_EQ (plain.octaveShift, 24); // detected and kept although not applied
    EXPECT_EQ (plain.usedNotes, (std::set<int>{20, 60, 66, 72, 74, 76}));
}

TEST (DrumSourceAnalysis, StepsSpanFirstToLastHitAndKeepTheLoudest)
{
    // The span from tick 0 to 1440 is shared by all notes, so the first hit of 38 lands on step 10
    // and not on 0. With 32 steps, tick 480 gives 10.67 and goes to step 10, 960 gives 21.33 and
    // goes to 21, and the last hit would give 32 and is held at 31. Tick 490 gives 10.89, the same
    // step as 480, and its louder 110 replaces 90.
    const auto analysis = DrumSourceAnalysis::of (drumHits ({{36, 0}, {36, 480}, {36, 960}, {36, 1440}, {38, 480, 90}, {38, 490, 110}, {38, 1440}}), false);
    ASSERT_EQ (analysis.steps.size(), 2u);
    EXPECT_EQ (stepsHit (analysis.steps.at (36)), (std::vector<int>{0, 10, 21, 31}));
    EXPECT_EQ (stepsHit (analysis.steps.at (38)), (std::vector<int>{10, 31}));
    EXPECT_EQ (analysis.steps.at (38)[10], 110);

    // With all hits on one tick the span is zero and no position can be worked out, so there are
    // no steps, but the notes still count as used.
    const auto together = DrumSourceAnalysis::of (drumHits ({{36, 240}, {38, 240}}), false);
    EXPECT_TRUE (together.steps.empty());
    EXPECT_EQ (together.usedNotes, (std::set<int>{36, 38}));
}

TEST (DrumSourceAnalysis, AnUnreadableSourceGivesNothing)
{
    TestHelpers::ScratchFolder scratch;
    const auto text = scratch / "notes.mid";
    text.replaceWithText ("not a midi file");
    // Wrong content, a missing file and a folder must all give the same empty result.
    for (const auto& file : {text, scratch / "missing.mid", scratch.get()})
    {
        const auto analysis = DrumSourceAnalysis::ofFile (file, true);
        EXPECT_EQ (analysis.octaveShift, 0);
        EXPECT_TRUE (analysis.usedNotes.empty());
        EXPECT_TRUE (analysis.steps.empty());
    }
    // A readable file as the counter-check: the empty results above come from the input and not
    // from a reader that finds nothing.
    const auto real = MidiTestFiles::writePitches (scratch / "real.mid", {36, 42});
    EXPECT_EQ (DrumSourceAnalysis::ofFile (real, true).usedNotes, (std::set<int>{36, 42}));
}

TEST (DrumMappingSummary, StatisticsCountMappedRowsAndNameAnAppliedShift)
{
    juce::Array<MappingRow> rows;
    for (int target : {38, -1, 40})
    {
        MappingRow r;
        r.sourceNote = 36;
        r.targetNote = target;
        rows.add (r);
    }
    // A target of -1 counts as unmapped. The shift is named in octaves, 24 / 12 = 2, and only when
    // it is not zero and is also applied.
    EXPECT_EQ (DrumMappingSummary::statistics ({}, 0, true), "0 mapped, 0 unmapped");
    EXPECT_EQ (DrumMappingSummary::statistics (rows, 0, true), "2 mapped, 1 unmapped");
    EXPECT_EQ (DrumMappingSummary::statistics (rows, 24, true), "2 mapped, 1 unmapped | Shifted: -2 oct");
    EXPECT_EQ (DrumMappingSummary::statistics (rows, 24, false), "2 mapped, 1 unmapped");
}

TEST (DrumMappingSummary, TooltipListsFindingsOrExplainsValid)
{
    EXPECT_TRUE (DrumMappingSummary::validationTooltip ({}).startsWith ("All mappings are valid:\n"));
    // Built by hand, so the tooltip is tested without running the validation.
    DrumMappingParser::ValidationResult warned;
    warned.warningCount = 1;
    warned.messages.add ("Note 36 maps to 2 targets (1:n)");
    // The bullet is not ASCII, so the text has to be handed to juce::String explicitly as UTF-8.
    EXPECT_EQ (DrumMappingSummary::validationTooltip (warned),
               juce::String (juce::CharPointer_UTF8 ("Validation Issues:\n\n\xe2\x80\xa2 Note 36 maps to 2 targets (1:n)\n")));
}

#include "BandSongFixture.h"

TEST (DrumSourceAnalysis, ASongWithADrumChannelIsReadOnThatChannel)
{
    // Piano and bass share notes with the kit (the bass plays 36 and 38); they are no drums.
    const struct
    {
        const char* name;
        juce::MidiFile midi;
        std::set<int> notes;
    } cases[] = {
        {"one track", BandSong::oneTrack(), {36, 38, 42}},
        {"named tracks", BandSong::namedTracks(), {36, 38, 42}},
        {"loop on channel 1", BandSong::drumLoopOnChannel1(), {36, 38, 42, 46}},
    };
    // The shift is asked for but must come out as 0, and the step pictures must cover exactly the
    // used notes, so a note from another instrument would show up in either set.
    for (const auto& c : cases)
    {
        const auto analysis = DrumSourceAnalysis::of (c.midi, true);
        EXPECT_EQ (analysis.usedNotes, c.notes) << c.name;
        EXPECT_EQ (analysis.octaveShift, 0) << c.name;
        std::set<int> pictured;
        for (const auto& [note, steps] : analysis.steps)
            pictured.insert (note);
        EXPECT_EQ (pictured, c.notes) << c.name;
    }
}
