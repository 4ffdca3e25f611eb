/*
 * Checks what one paint of the stack shows: a cell's key text, the sounding cells with their
 * playhead, and the chord-fit pills with their tooltips. The tests write straight into the
 * coordinator of the fixture and into its model, then ask static functions of MidiStackPaintFrame,
 * so no clip is loaded and no merge is played. Label, frame and anchor row are worked out from
 * that state at the moment of the call, which is why a test can change one field and simply ask
 * again.
 */
#include "StackTestSupport.h"
#include "stack/MidiStackPaintFrame.h"

using namespace StackTest;
using Tone = MidiStackPaintFrame::KeyTone;

namespace
{
// The state can be given apart from the key, so that a case can show that a key alone does not
// earn a label.
MidiStack::Cell loadedWithKey (const juce::String& key, int state = 1)
{
    MidiStack::Cell cell;
    cell.state = state;
    cell.filePath = "/srv/clip.mid";
    cell.key = key;
    return cell;
}
} // namespace

class MidiStackPaintFrameTest : public ::testing::Test, protected Stack
{
};

TEST_F (MidiStackPaintFrameTest, KeyLabels)
{
    // The wrapper is needed because juce::String expects plain ASCII from an ordinary char
    // pointer.
    const auto arrow = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"));
    struct Case
    {
        const char* name;
        int row;
        MidiStack::Cell cell;
        bool shiftOn;
        juce::String algorithm;
        int targetRoot;
        juce::String scale;
        juce::String text;
        Tone tone;
        bool changes;
    };
    // Roots count semitones up from C, so target 2 is D and 7 is G. "D minor" transposed to root 7
    // in dorian reads "D minor", arrow, "G dorian". Transposing it to root 2 in minor lands on the
    // key it has, so the arrow goes and changesKey is false, yet the tone stays shifted. Quantize
    // shows the arrow even from C major to C major.
    const Case cases[] = {
        {"drums show the key muted, whatever the shift", 0, loadedWithKey ("A minor"), true, "quantize", 2, "major", "A minor", Tone::muted, false},
        {"no key: nothing", 1, loadedWithKey (""), true, "quantize", 2, "major", "", Tone::plain, false},
        {"state 2: nothing", 1, loadedWithKey ("A minor", 2), false, "transpose", 0, "major", "", Tone::plain, false},
        {"shift off: the key", 1, loadedWithKey ("A minor"), false, "transpose", 2, "major", "A minor", Tone::plain, false},
        {"unreadable key", 2, loadedWithKey ("xyz"), true, "transpose", 2, "major", "xyz", Tone::unusable, false},
        {"quantize always shows the target", 2, loadedWithKey ("C major"), true, "quantize", 0, "major", "C major" + arrow + "C maj", Tone::shifted, true},
        {"transpose to the same root", 3, loadedWithKey ("D minor"), true, "transpose", 2, "minor", "D minor", Tone::shifted, false},
        {"transpose elsewhere, other scale", 3, loadedWithKey ("D minor"), true, "transpose", 7, "dorian", "D minor" + arrow + "G dorian", Tone::shifted, true},
    };

    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.name);
        coordinator->globalKeyShift.enabled = t.shiftOn;
        coordinator->globalKeyShift.algorithm = t.algorithm;
        coordinator->globalKeyShift.targetRoot = t.targetRoot;
        coordinator->globalKeyShift.scale = t.scale;
        const auto label = MidiStackPaintFrame::keyLabelFor (*coordinator, t.row, t.cell);
        EXPECT_EQ (label.text, t.text);
        // With an empty text nothing is drawn, so tone and changesKey are left unchecked and their
        // values in those rows carry no meaning.
        if (label.text.isNotEmpty())
        {
            EXPECT_EQ (label.tone, t.tone);
            EXPECT_EQ (label.changesKey, t.changes);
        }
    }
}

TEST_F (MidiStackPaintFrameTest, OnePaintReadsTheProgressOnceAndFindsTheSoundingCells)
{
    auto& c = *coordinator;
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
        {
            // All sixteen cells are filled alike, so only liveColumns can make one sound and
            // another not.
            c.model.grid[(size_t) r][(size_t) col] = loadedWithKey ("C major");
            c.model.grid[(size_t) r][(size_t) col].snappedLengthTicks = 1920.0;
        }

    c.playing = true;
    c.activeScope = MidiStackCoordinator::PlaybackScope::LiveCells;
    // Indexed by row, holding the column that plays there, or -1 for a silent row: here cells (0,
    // 1) and (2, 2).
    c.liveColumns = {1, -1, 2, -1};
    c.loopStartMs = 0.0;
    c.loopEndMs = 4000.0;
    c.loopLengthTicks = 3840.0;
    int reads = 0;
    // The clock counts its reads. A second read during one paint could return a later time and
    // give cells of the same frame different positions.
    c.setClockForTesting ([&reads] {
        ++reads;
        return 1000.0; // a quarter of the loop
    });

    const auto frame = MidiStackPaintFrame::capture (c);
    EXPECT_EQ (reads, 1);
    EXPECT_FLOAT_EQ (frame.progress, 0.25f);
    EXPECT_TRUE (frame.at (0, 1).sounding);
    EXPECT_TRUE (frame.at (2, 2).sounding);
    EXPECT_FALSE (frame.at (0, 0).sounding);
    EXPECT_FALSE (frame.at (1, 1).sounding);
    // A one-bar cell in a two-bar loop: a quarter of the loop is half of the cell.
    EXPECT_FLOAT_EQ (frame.at (0, 1).playheadPhase, 0.5f);
    // -1 marks a cell without a playhead, since 0 is a valid phase at the start of a clip.
    EXPECT_FLOAT_EQ (frame.at (0, 0).playheadPhase, -1.0f);

    // The flag was set by hand with no playback behind it, so it is taken back by hand too.
    c.playing = false;
}

TEST_F (MidiStackPaintFrameTest, ChordFitPillsFollowTheHarmonyThenTheMelody)
{
    using Pill = MidiStackPaintFrame::Pill;
    auto& c = *coordinator;
    EXPECT_EQ (MidiStackPaintFrame::pillAnchorRow (c), -1); // chord fit off
    c.vivarOraEnabled = true;
    EXPECT_EQ (MidiStackPaintFrame::pillAnchorRow (c), -1); // nothing to follow

    c.model.grid[3][1] = loadedWithKey ("C major");
    // While nothing plays, a row's active column picks the cell that counts, so (3, 1) becomes
    // visible as an anchor only through this line or a column of 1.
    c.model.activeVariation[3] = 1;
    EXPECT_EQ (MidiStackPaintFrame::pillAnchorRow (c), 3);
    c.model.grid[2][0] = loadedWithKey ("C major");
    EXPECT_EQ (MidiStackPaintFrame::pillAnchorRow (c), 2);

    // A column playing as a column decides which Harmony cell counts.
    c.playing = true;
    c.activeScope = MidiStackCoordinator::PlaybackScope::Column;
    // Column 1 has no Harmony cell, since that one sits at (2, 0), so the anchor falls back to the
    // Melody cell at (3, 1).
    c.activeColumn = 1;
    EXPECT_EQ (MidiStackPaintFrame::pillAnchorRow (c), 3);
    c.playing = false;

    // Indexed by row: Drums, Bass, Harmony, Melody. Harmony is either the anchor or bypassed; it
    // does not follow a Melody anchor.
    const std::array<Pill, 4> withHarmony{Pill::bypass, Pill::followsAnchor, Pill::anchor, Pill::followsAnchor};
    const std::array<Pill, 4> withMelody{Pill::bypass, Pill::followsAnchor, Pill::bypass, Pill::anchor};
    for (int row = 0; row < 4; ++row)
    {
        EXPECT_EQ (MidiStackPaintFrame::pillFor (row, 2), withHarmony[(size_t) row]) << row;
        EXPECT_EQ (MidiStackPaintFrame::pillFor (row, 3), withMelody[(size_t) row]) << row;
        EXPECT_EQ (MidiStackPaintFrame::pillFor (row, -1), Pill::bypass) << row;
    }

    // What each pill's tooltip says: with a Harmony anchor, a Melody anchor, none.
    const char* const drums = "Drums bypass Chord Fit - percussion notes are never remapped.";
    const char* const none = "No anchor found - Chord Fit bypassed for this row.";
    const char* const anchor = "Anchor - this row's chord progression drives remapping of Bass and Melody.";
    const char* const harmony = "Harmony always bypasses Chord Fit - it can only act as anchor, never as a fitted row.";
    const char* const fitted = "Fitted - notes mapped to the nearest chord tone from the anchor progression.";
    const struct
    {
        int anchorRow;
        std::array<const char*, 4> tips;
    } tooltips[] = {{2, {drums, fitted, anchor, fitted}}, {3, {drums, fitted, harmony, anchor}}, {-1, {drums, none, none, none}}};
    for (const auto& t : tooltips)
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ (MidiStackPaintFrame::pillTooltip (row, t.anchorRow), t.tips[(size_t) row]) << t.anchorRow << " " << row;
}
