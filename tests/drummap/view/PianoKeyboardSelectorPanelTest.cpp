/*
 * Feeds synthetic presses to a note picker and compares its key geometry, hit testing and
 * callbacks with fixed values. The first constructor argument picks the layout: true shows notes 0
 * to 127 in three rows, false a single row of notes 35 to 81. keyBounds turns a note into a
 * rectangle and findNote turns a point back into a note, with -1 for the "-" box and noKey for a
 * gap, so a test can aim a press at a key through its bounds.
 */
#include <gtest/gtest.h>

#include "drummap/view/PianoKeyboardSelectorPanel.h"

namespace
{
// Calls mouseDown directly, so no mouse-up follows. The panel is both the event's component and
// its originator, hence `at` is in the panel's own coordinates.
void press (PianoKeyboardSelectorPanel& picker, juce::Point<int> at)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event (source, at.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &picker, &picker,
                                  juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1, false);
    picker.mouseDown (event);
}

juce::Array<MappingRow> rowsWithTargets (std::initializer_list<int> targets)
{
    juce::Array<MappingRow> rows;
    for (int t : targets)
    {
        MappingRow r;
        // rows.size() is read before the add, so the source notes run 36, 37, 38 in the order of
        // the targets.
        r.sourceNote = 36 + rows.size();
        r.targetNote = t;
        rows.add (r);
    }
    return rows;
}
} // namespace

TEST (PianoKeyboardSelectorPanel, KeysLieWhereTheLayoutPutsThem)
{
    // White keys are 32 wide from x = 5, and a black key, 22 wide, straddles the line between two
    // of them: note 1 starts at 37 - 11 = 26. A full row holds four octaves, so note 127 is white
    // key 18, counted from 0, of the row starting at 96: 5 + 18 x 32 = 581. In the one-row layout
    // the "-" box takes the first place, which puts note 35 at 37.
    PianoKeyboardSelectorPanel full (true, 36, 0, nullptr, true), gm (false, 36, 0, nullptr, true);
    const struct
    {
        PianoKeyboardSelectorPanel& picker;
        int note;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {full, 0, {5, 45, 32, 100}},
        {full, 1, {26, 45, 22, 65}},
        {full, 48, {5, 185, 32, 100}},
        {full, 127, {581, 325, 32, 100}},
        {gm, 35, {37, 20, 32, 100}},
        {gm, 37, {90, 20, 22, 65}},
        {gm, 81, {901, 20, 32, 100}},
        {gm, 34, {}},
        {full, 128, {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.picker.keyBounds (c.note), c.bounds) << c.note;
        if (! c.bounds.isEmpty())
        {
            // The bottom edge lies outside the rectangle, hence the step inwards. For a white key
            // this point is below the black keys: note 81 is hit although 80 covers its upper left
            // part.
            EXPECT_EQ (c.picker.findNote (c.bounds.getBottomLeft().translated (2, -2)), c.note) << c.note;
        }
    }
    // The widest row is the single one: note 81 ends at 901 + 32 = 933, and the margin of 5
    // follows.
    EXPECT_EQ (PianoKeyboardSelectorPanel::preferredWidth, 938);
    EXPECT_EQ (PianoKeyboardSelectorPanel::preferredHeight (true, true), 508);
    EXPECT_EQ (PianoKeyboardSelectorPanel::preferredHeight (false, true), 163);
}

TEST (PianoKeyboardSelectorPanel, HitTestTellsKeysTheMinusBoxAndGaps)
{
    PianoKeyboardSelectorPanel full (true, 36, 0, nullptr, true), gm (false, 36, 0, nullptr, true);
    const struct
    {
        PianoKeyboardSelectorPanel& picker;
        juce::Point<int> at;
        int note;
    } cases[] = {
        {full, {620, 350}, -1},                               // the "-" box
        {gm, {20, 50}, -1},                                   // the "-" box
        {full, {30, 50}, 1},                                  // black key over white
        {full, {30, 120}, 0},                                 // the white key below it
        {full, {10, 15}, PianoKeyboardSelectorPanel::noKey},  // caption
        {full, {10, 160}, PianoKeyboardSelectorPanel::noKey}, // between rows
        {full, {910, 60}, PianoKeyboardSelectorPanel::noKey}, // right of row 1
        {gm, {20, 140}, PianoKeyboardSelectorPanel::noKey},   // below the box
        {gm, {200, 140}, PianoKeyboardSelectorPanel::noKey},  // below the keys
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.picker.findNote (c.at), c.note) << c.at.toString();
}

TEST (PianoKeyboardSelectorPanel, PressesAuditionAndReportAndAGapChangesNothing)
{
    // Declared first: the panel's destructor stops the sounding note through the callbacks.
    juce::StringArray calls;
    PianoKeyboardSelectorPanel picker (false, 36, 2, nullptr, false);
    picker.onNoteSelected = [&] (int note, int row) { calls.add ("select " + juce::String (note) + "@" + juce::String (row)); };
    picker.onNotePreview = [&] (int note) { calls.add ("play " + juce::String (note)); };
    picker.onNotePreviewStop = [&] (int note) { calls.add ("stop " + juce::String (note)); };

    const auto centre = [&] (int note) { return picker.keyBounds (note).getCentre().withY (110); };
    press (picker, centre (36));
    press (picker, centre (38));
    press (picker, centre (38));
    press (picker, {200, 140}); // below the keys: no stop, no choice
    press (picker, {20, 50});   // the "-" box: unmapped
    // Pressing 38 again replays it without a stop first, and the gap leaves it sounding. Its stop
    // comes with the "-" press, which plays nothing itself.
    EXPECT_EQ (calls.joinIntoString ("|"),
               "play 36|select 36@2|stop 36|play 38|select 38@2|play 38|select 38@2|stop 38|select -1@2");
}

TEST (PianoKeyboardSelectorPanel, ClosingStopsTheSoundingNote)
{
    juce::Array<int> stopped;
    {
        PianoKeyboardSelectorPanel picker (true, -1, 0, nullptr, true);
        // Only the stop handler is set, so the press also runs without handlers for preview and
        // selection.
        picker.onNotePreviewStop = [&] (int note) { stopped.add (note); };
        press (picker, picker.keyBounds (40).getCentre());
    }
    EXPECT_EQ (stopped, juce::Array<int> ({40}));
}

TEST (PianoKeyboardSelectorPanel, ArrowsMoveToNeighbouringRowsAndChoicesFollow)
{
    const auto rows = rowsWithTargets ({38, -1, 42});
    PianoKeyboardSelectorPanel picker (true, 38, 0, &rows, false);
    EXPECT_FALSE (picker.getPreviousRowButton().isVisible());
    EXPECT_EQ (picker.getNextRowButton().getButtonText(), "- ->");

    juce::Array<int> chosenRows;
    picker.onNoteSelected = [&] (int, int row) { chosenRows.add (row); };
    press (picker, picker.keyBounds (40).getCentre().withY (120));
    // The argument is a step, not a row number: two calls with 1 lead from row 0 to row 2.
    picker.navigateToRow (1);
    EXPECT_EQ (picker.getCurrentNote(), -1);
    // The label is read from the rows: the handler above does not write the choice of 40 back, so
    // row 0 still shows 38, which is D1.
    EXPECT_EQ (picker.getPreviousRowButton().getButtonText(), "<- D1");
    EXPECT_EQ (picker.getNextRowButton().getButtonText(), "F#1 ->");
    picker.navigateToRow (1);
    EXPECT_FALSE (picker.getNextRowButton().isVisible());
    picker.navigateToRow (1); // past the last row: stays
    EXPECT_EQ (picker.getRowIndex(), 2);
    press (picker, picker.keyBounds (44).getCentre());
    // A choice carries the row shown at the time of the press, not the row the panel was opened
    // with.
    EXPECT_EQ (chosenRows, juce::Array<int> ({0, 2}));

    PianoKeyboardSelectorPanel alone (true, 38, 0, nullptr, false);
    EXPECT_FALSE (alone.getPreviousRowButton().isVisible() || alone.getNextRowButton().isVisible());
}
