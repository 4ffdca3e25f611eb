/*
 * Checks the browsing of files from a MIDI controller without any window: the row an action leads
 * to, the callbacks it triggers and the texts for a control that is already mapped. The static
 * functions run through tables of cases. perform works against lambdas over local variables that
 * play the part of the file table, so the selection one action makes is where the next one starts.
 */
#include <gtest/gtest.h>

#include "playback/ControllerBrowser.h"

using Action = MidiControllerInput::Action;

TEST (ControllerBrowser, TargetRowsOfTheBrowserActions)
{
    const struct
    {
        Action action;
        // A current row of -1 means that nothing is selected. pick is the row drawn at random and
        // matters only for RandomFile.
        int rows, current, pick;
        // No value means that the selection stays as it is, which also covers an empty table.
        std::optional<int> expected;
    } cases[] = {
        {Action::PrevFile, 10, -1, 0, 0},
        {Action::PrevFile, 10, 0, 0, std::nullopt}, // already on the first row
        {Action::PrevFile, 10, 5, 0, 4},
        {Action::NextFile, 10, -1, 0, 0},
        {Action::NextFile, 10, 9, 0, std::nullopt}, // already on the last row
        {Action::NextFile, 10, 3, 0, 4},
        {Action::PrevFile, 0, -1, 0, std::nullopt},
        {Action::NextFile, 0, -1, 0, std::nullopt},
        {Action::RandomFile, 0, -1, 0, std::nullopt},
        {Action::RandomFile, 1, 0, 0, 0}, // the only row, even when selected
        {Action::RandomFile, 2, 1, 1, 0}, // the same row again moves on
        {Action::RandomFile, 5, 4, 4, 0}, // and wraps
        {Action::RandomFile, 5, -1, 3, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ControllerBrowser::targetRow (c.action, c.rows, c.current, c.pick), c.expected)
            << (int) c.action << " rows " << c.rows << " current " << c.current;
}

TEST (ControllerBrowser, ActionsReachTheTableOnlyWhenTheyShould)
{
    int rows = 10, selected = -1;
    bool galaxy = false;
    std::vector<int> selections, played;
    int stops = 0;

    ControllerBrowser browser;
    browser.getRowCount = [&] { return rows; };
    browser.getSelectedRow = [&] { return selected; };
    // Stores the row as well as logging it, so getSelectedRow sees the move: from -1, two steps
    // forward and one back give 0, 1, 0.
    browser.selectRow = [&] (int r) { selections.push_back (selected = r); };
    browser.isGalaxyShown = [&] { return galaxy; };
    // The return value tells whether the row could be played; false makes perform call
    // stopPlayback. The attempt is logged either way.
    browser.playRow = [&] (int r) {
        played.push_back (r);
        return r != 3; // row 3 holds no file
    };
    browser.stopPlayback = [&] { ++stops; };
    // A fixed draw makes the result certain. It hits the selected row 0 below, so the browser has
    // to move on to 1.
    browser.random = [] (int) { return 0; };

    browser.perform (Action::NextFile);
    browser.perform (Action::NextFile);
    browser.perform (Action::PrevFile);
    EXPECT_EQ (selections, (std::vector<int>{0, 1, 0}));

    browser.perform (Action::RandomFile); // draws the selected row 0, takes 1
    EXPECT_EQ (selected, 1);

    browser.perform (Action::PlayStop);
    EXPECT_EQ (played, std::vector<int>{1});
    EXPECT_EQ (stops, 0);

    // Set directly, past selectRow, so no selection is logged.
    selected = 3;
    browser.perform (Action::PlayStop);
    EXPECT_EQ (stops, 1) << "a row without a file falls back to stop";

    galaxy = true;
    // Emptied so that only moves made while the galaxy is shown would appear.
    selections.clear();
    browser.perform (Action::NextFile);
    browser.perform (Action::RandomFile);
    browser.perform (Action::PlayStop);
    EXPECT_TRUE (selections.empty()) << "the galaxy view has no rows to move through";
    EXPECT_EQ (stops, 2) << "with the galaxy shown, play/stop only stops";
}

TEST (ControllerBrowser, LearnConflictQuestion)
{
    using Key = MidiControllerInput::MappingKey;
    using Mapping = MidiControllerInput::Mapping;

    // The first number of a key selects the kind: 0 a note, 1 a controller, 2 a controller with a
    // direction, where the last number is 1 for left and 2 for right. The third is the channel,
    // and 0 leaves it out of the label. Note 60 reads as C3 in this octave numbering; 200 lies
    // outside the MIDI range of 0 to 127 and is shown as a bare number.
    const struct
    {
        Key key;
        const char* label;
    } labels[] = {
        {{0, 60, 0, 0}, "C3"},
        {{0, 61, 4, 0}, "C#3 ch4"},
        {{1, 7, 0, 0}, "CC7"},
        {{2, 21, 2, 2}, "CC21 right ch2"},
        {{2, 21, 0, 1}, "CC21 left"},
        {{0, 200, 0, 0}, "Note 200"},
    };
    for (const auto& l : labels)
        EXPECT_EQ (ControllerBrowser::controlLabel (l.key), l.label);

    // After the action come row and column, printed as stored without a shift. A column action
    // reads only the second of them and a row action only the first, so {Column, 0, 3} gives
    // "Stack column 3".
    const struct
    {
        Mapping mapping;
        const char* text;
    } targets[] = {
        {{Action::Cell, 1, 2}, "Stack cell [1,2]"},
        {{Action::Column, 0, 3}, "Stack column 3"},
        {{Action::RowMute, 2, 0}, "Stack row 2 mute"},
        {{Action::RowSolo, 1, 0}, "Stack row 1 solo"},
        {{Action::ColFill, 0, 1}, "Stack column 1 fill"},
        {{Action::Stop, 0, 0}, "Stack stop"},
        {{Action::PrevFile, 0, 0}, "Prev File"},
        {{Action::NextFile, 0, 0}, "Next File"},
        {{Action::RandomFile, 0, 0}, "Random File"},
        {{Action::PlayStop, 0, 0}, "Play / Stop"},
    };
    for (const auto& t : targets)
        EXPECT_EQ (ControllerBrowser::targetText (t.mapping), t.text);

    // The question joins the two texts tested above: the label of the control and the target it
    // already has.
    EXPECT_EQ (ControllerBrowser::learnConflictMessage ({0, 60, 0, 0}, {Action::Stop, 0, 0}),
               "C3 is already mapped to Stack stop.\n\nReplace the existing mapping?");
}
