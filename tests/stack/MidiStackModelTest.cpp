/*
 * Checks the rules by which the grid model changes, saves and loads. Cells enter through setCell
 * and leave through clearCell, which take channel and instrument from the row's maps and decide
 * whether the set counts as changed. toJson and fromJson carry a set through text, cleaning values
 * on the way in, while makeSnapshot and restoreSnapshot do the same in memory. State 3 marks a
 * suggestion, which is shown in the grid but is neither saved nor counted as a change.
 */
#include "stack/MidiStackModel.h"

#include <gtest/gtest.h>

namespace
{
MidiStack::Cell loadedCell (int state = 1)
{
    MidiStack::Cell c;
    c.state = state;
    c.filePath = "/music/a.mid";
    c.dbId = 7;
    // Differs from the channel of each row in the default map (10, 1, 2, 3), so a test can tell
    // whether the row's channel replaced it.
    c.assignedChannel = 5;
    c.tempo = 98;
    c.key = "Am";
    c.type = "bass";
    c.bars = 4;
    return c;
}

juce::var parse (const juce::String& json)
{
    // Text that is not valid JSON gives a void value and no error, so a slip in a test's text
    // shows up as a refused load.
    return juce::JSON::parse (json);
}
} // namespace

TEST (MidiStackModel, NewModelCarriesTheRowMapsIntoEveryCell)
{
    MidiStackModel m;
    EXPECT_EQ (m.grid[0][2].assignedChannel, 10);
    EXPECT_EQ (m.grid[0][2].systemSynthInstrument, -2);
    EXPECT_EQ (m.grid[3][1].assignedChannel, 3);
    EXPECT_EQ (m.grid[3][1].systemSynthInstrument, 0);
    EXPECT_EQ (m.setName, "Untitled Set");
    EXPECT_FALSE (m.dirty);
}

TEST (MidiStackModel, SetAndClearFollowTheDirtyRules)
{
    MidiStackModel m;
    m.setCell (1, 0, loadedCell());
    // Row 1 plays on channel 1, which overrides the 5 that loadedCell carries.
    EXPECT_EQ (m.grid[1][0].assignedChannel, 1);
    EXPECT_TRUE (m.dirty);

    m.dirty = false;
    m.setCell (1, 1, loadedCell (3));
    EXPECT_FALSE (m.dirty);
    m.clearCell (1, 1); // a suggestion
    m.clearCell (2, 2); // an empty cell
    EXPECT_FALSE (m.dirty);

    m.setCell (2, 3, loadedCell (2));
    // Reset because filling the cell counts as a change itself; what follows then measures
    // clearCell alone.
    m.dirty = false;
    m.clearCell (2, 3);
    EXPECT_TRUE (m.dirty);
    EXPECT_EQ (m.grid[2][3].state, 0);
    EXPECT_EQ (m.grid[2][3].dbId, -1);
    // Clearing does not blank everything: the cell goes back to its row's channel and instrument,
    // ready for the next clip.
    EXPECT_EQ (m.grid[2][3].assignedChannel, 2);
    EXPECT_EQ (m.grid[2][3].systemSynthInstrument, 89);
}

TEST (MidiStackModel, RowLabelsAndNames)
{
    // Tabs and line breaks are removed, not turned into spaces. Labels are then held to 16
    // characters, and a blank one falls back to the row's own name, or to Unknown for a row
    // outside 0 to 3.
    EXPECT_EQ (MidiStackModel::sanitizeRowLabel ("  Sub\tBass\r\nLine  ", 1), "SubBassLine");
    EXPECT_EQ (MidiStackModel::sanitizeRowLabel ("abcdefghijklmnopqrst", 0), "abcdefghijklmnop");
    EXPECT_EQ (MidiStackModel::sanitizeRowLabel (" \t  ", 3), "Melody");
    EXPECT_EQ (MidiStackModel::sanitizeRowLabel ({}, 7), "Unknown");
    EXPECT_EQ (MidiStackModel::rowName (-1), "Unknown");
    EXPECT_EQ (MidiStackModel::rowName (4), "Unknown");
    EXPECT_EQ (MidiStackModel::columnName (2), "Breakdown");
}

TEST (MidiStackModel, SetNamesCannotLeaveTheSetsFolder)
{
    // Separators go first and the outer dots and spaces after: "../../evil" becomes "....evil",
    // then "evil". When nothing is left, as with "..", the default name steps in, so a name is not
    // empty.
    const struct
    {
        const char* given;
        const char* expected;
    } cases[] = {
        {"../../evil", "evil"},
        {"..", "Untitled Set"},
        {"a/b\\c", "abc"},
        {"  .hidden. ", "hidden"},
        {"Groove\nSet", "GrooveSet"},
        {"", "Untitled Set"},
        {"My Set 2", "My Set 2"},
    };
    for (auto& c : cases)
        EXPECT_EQ (MidiStackModel::sanitizeSetName (c.given), c.expected) << c.given;

    // The limit counts bytes, not characters: this letter takes two bytes in UTF-8, so 300 of them
    // make 600. A cut at 200 characters would still leave 400 bytes.
    EXPECT_LE (MidiStackModel::sanitizeSetName (juce::String::repeatedString ("\xc3\xa9", 300)).getNumBytesAsUTF8(), 200);
}

TEST (MidiStackModel, FoldersLieInTheApplicationData)
{
    const auto stacks = MidiStackModel::getStacksDirectory();
    EXPECT_EQ (stacks.getFileName(), "midi_stacks");
    // Removed first, since a folder left from earlier use would hide whether the getter creates
    // one. Asking for the stacks folder must not make it, unlike the files folder below.
    stacks.deleteRecursively();
    (void) MidiStackModel::getStacksDirectory();
    EXPECT_FALSE (stacks.exists());

    const auto files = MidiStackModel::getFilesDirectory();
    EXPECT_EQ (files.getFileName(), "MidiStackFiles");
    EXPECT_TRUE (files.isDirectory());
    EXPECT_EQ (files.getParentDirectory(), stacks.getParentDirectory());
}

TEST (MidiStackModel, JsonRoundTripWritesSuggestionsAsEmptyAndAnchorAsMinusOne)
{
    MidiStackModel m;
    m.setCell (1, 2, loadedCell());
    m.setCell (3, 0, loadedCell (3));
    m.rowLabels[2] = "Keys";
    m.rowSoloed[1] = true;
    m.activeVariation[1] = 2;
    m.masterTempo = 93.5;
    m.setName = "Night";
    m.keyFitAnchorRow = 2;

    const auto json = m.toJson();
    // The anchor row was set to 2, yet -1 is written: it is not kept with the set.
    EXPECT_EQ ((int) json["keyFitAnchorRow"], -1);
    EXPECT_EQ ((int) json["grid"][3][0]["state"], 0);
    EXPECT_EQ (json["grid"][3][0]["filePath"].toString(), "");

    MidiStackModel back;
    // Goes through text and back, as a saved set would, so values must survive printing and
    // parsing and not just a copy of the object.
    ASSERT_TRUE (back.fromJson (juce::JSON::parse (juce::JSON::toString (json))));
    EXPECT_EQ (back.grid[1][2].filePath, "/music/a.mid");
    EXPECT_EQ (back.grid[1][2].dbId, 7);
    EXPECT_EQ (back.grid[1][2].key, "Am");
    EXPECT_EQ (back.grid[1][2].bars, 4);
    EXPECT_EQ (back.grid[3][0].state, 0);
    EXPECT_EQ (back.rowLabels[2], "Keys");
    EXPECT_TRUE (back.rowSoloed[1]);
    EXPECT_EQ (back.activeVariation[1], 2);
    EXPECT_DOUBLE_EQ (back.masterTempo, 93.5);
    EXPECT_EQ (back.setName, "Night");
    EXPECT_EQ (back.keyFitAnchorRow, -1);
}

TEST (MidiStackModel, FromJsonRefusesWhatItCannotRead)
{
    MidiStackModel m;
    m.setCell (0, 0, loadedCell());
    // An array, an object without a version and an unknown version. Each must be turned down
    // before anything is changed, so the loaded cell and the set name stay as they were.
    for (auto text : {"[1, 2]", "{\"setName\": \"x\"}", "{\"schemaVersion\": 2}"})
    {
        EXPECT_FALSE (m.fromJson (parse (text))) << text;
        EXPECT_EQ (m.grid[0][0].filePath, "/music/a.mid");
        EXPECT_EQ (m.setName, "Untitled Set");
    }
}

TEST (MidiStackModel, FromJsonClampsAndSanitises)
{
    MidiStackModel m;
    ASSERT_TRUE (m.fromJson (parse (R"({"schemaVersion": 1, "setName": "../../../outside", "masterTempo": 5,
        "channelMap": [0, 17, 5], "systemSynthInstrumentMap": [-2, -1, 200, 40],
        "rowMuted": [true, false, true, false], "rowSoloed": [true, false, false, false],
        "rowLabels": ["abcdefghijklmnopqrstuvwxyz0123", "", "Keys", "Lead"], "activeVariation": [9, -3, 2, 1],
        "keyFitAnchorRow": 2, "midiStackKeyShift": {},
        "grid": [[{"state": 7, "filePath": "/x.mid", "dbId": 3, "assignedChannel": 9}], [{"state": 1, "assignedChannel": 9}, 5]]})")));
    EXPECT_EQ (m.setName, "outside");
    EXPECT_DOUBLE_EQ (m.masterTempo, 20.0);
    // 0 and 17 are pulled to the nearest channel from 1 to 16, and the entry absent from the
    // three-item list keeps the default 3.
    EXPECT_EQ (m.channelMap, (std::array<int, 4>{1, 16, 5, 3}));
    // -2 is a value of its own and passes through, while -1 is raised to 0 and 200 is lowered to
    // 127.
    EXPECT_EQ (m.systemSynthInstrumentMap, (std::array<int, 4>{-2, 0, 127, 40}));
    EXPECT_FALSE (m.rowMuted[0]); // solo wins
    EXPECT_TRUE (m.rowSoloed[0]);
    EXPECT_TRUE (m.rowMuted[2]);
    EXPECT_EQ (m.rowLabels[0], "abcdefghijklmnop");
    EXPECT_EQ (m.rowLabels[1], "Bass");
    EXPECT_EQ (m.activeVariation, (std::array<int, 4>{3, 0, 2, 1}));
    EXPECT_EQ (m.keyFitAnchorRow, -1);
    EXPECT_EQ (m.grid[0][0].state, 3);
    // The file says channel 9, but the cell takes its row's channel from the cleaned map. The same
    // holds for row 1, which gets 16.
    EXPECT_EQ (m.grid[0][0].assignedChannel, 1);
    EXPECT_EQ (m.grid[1][0].assignedChannel, 16);

    ASSERT_TRUE (m.fromJson (parse (R"({"schemaVersion": 1, "masterTempo": 1500})")));
    EXPECT_DOUBLE_EQ (m.masterTempo, 999.0);
}

TEST (MidiStackModel, FromJsonStartsFromAnEmptySet)
{
    // A partial file must not carry the previous set's cells under the new name.
    MidiStackModel m;
    m.setCell (2, 1, loadedCell());
    m.channelMap[3] = 9;
    m.masterTempo = 140.0;
    m.systemSynthInstrumentMap[1] = 35;

    ASSERT_TRUE (m.fromJson (parse (R"({"schemaVersion": 1, "setName": "Partial"})")));
    EXPECT_EQ (m.setName, "Partial");
    EXPECT_EQ (m.grid[2][1].state, 0);
    EXPECT_EQ (m.grid[2][1].filePath, "");
    EXPECT_EQ (m.channelMap[3], 3);
    EXPECT_DOUBLE_EQ (m.masterTempo, 120.0); // a missing tempo is the default, not the 20 BPM floor
    EXPECT_EQ (m.systemSynthInstrumentMap, (std::array<int, 4>{-2, 33, 89, 0}));
    // Loading replaces the set as a whole, so the change flag raised by setCell above is lowered
    // again.
    EXPECT_FALSE (m.dirty);
}

TEST (MidiStackModel, SnapshotHoldsSuggestionsAsEmpty)
{
    MidiStackModel m;
    m.setCell (0, 0, loadedCell());
    m.setCell (0, 1, loadedCell (3));
    m.activeVariation[0] = 1;
    const auto snapshot = m.makeSnapshot();
    EXPECT_EQ (snapshot.grid[0][0].state, 1);
    EXPECT_EQ (snapshot.grid[0][1].state, 0);
    EXPECT_EQ (snapshot.activeVariation[0], 1);

    // Emptying the cell after the snapshot shows that the snapshot holds its own copy. The flag is
    // then lowered so that its rise can be traced to restoreSnapshot, which counts as a change.
    m.clearCell (0, 0);
    m.dirty = false;
    m.restoreSnapshot (snapshot);
    EXPECT_EQ (m.grid[0][0].filePath, "/music/a.mid");
    EXPECT_TRUE (m.dirty);
}
