/*
 * Runs ActiveDrumMapping on a real CSV in the mappings folder and checks what reaches the playback
 * engine, the mapping table and the status bar. The fixture writes kit.csv and hooks three
 * callbacks that record into its fields. Settings take effect only when apply or handleToggle
 * runs, so the tests change the configuration first and call one of these after it. The last test
 * hands the same text straight to DrumMappingParser to pin its rows, error lines and note map.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "playback/ActiveDrumMapping.h"
#include "playback/PlaybackEngine.h"

namespace
{
// Two lines are bad on purpose, and the error texts name them as 6 and 7, so the comment line and
// the blank line count too. The trailing commas matter: they give the empty seventh column that a
// full row needs, while the last line has only three fields. The good rows map 36 to 38, 36 to 40
// and 42 to 44.
const char* const mappingText = "# Kick splits, hat moves\n"
                                "36,C1,Kick,38,D1,Snare,\n"
                                "36,C1,Kick,40,E1,Snare 2,layered\n"
                                "\n"
                                "42,F#1,Closed Hat,44,G#1,Pedal Hat,\n"
                                "200,?,Broken,38,D1,Snare,\n"
                                "43,G1,Too few\n";
}

class ActiveDrumMappingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DrumMappingParser::mappingsFolder().createDirectory();
        DrumMappingParser::mappingsFolder().getChildFile ("kit.csv").replaceWithText (mappingText);
        // The callbacks store what they are given, so a test can tell a cleared table from one
        // that was never told anything.
        mapping.onTableMapChanged = [this] (const auto& m, bool) { table = m; ++tableUpdates; };
        mapping.onTableMappingEnabled = [this] (bool on) { tableFlag = on; };
        mapping.onStatusChanged = [this] (bool on, const juce::String& name) { status.add ((on ? "on " : "off ") + name); };
    }

    void TearDown() override { DrumMappingParser::mappingsFolder().getChildFile ("kit.csv").deleteFile(); }

    // Changes only the configuration in memory; engine and table keep their old state until the
    // next apply or handleToggle.
    void configure (bool enabled, const juce::String& file, bool octaves = true)
    {
        auto& c = config.getConfiguration();
        c.drumMappingEnabled = enabled;
        c.activeDrumMappingFile = file;
        c.octaveEquivalence = octaves;
    }

    // Declared before the mapping, which holds pointers to both config and engine: members are
    // destroyed in reverse order, so the two outlive it.
    ConfigurationManager config;
    PlaybackEngine engine;
    ActiveDrumMapping mapping{&config, &engine};
    // Starts with a pair that mappingText never yields, so a table that was not updated can pass
    // neither for the expected map nor for an empty one.
    DrumMappingParser::PlaybackMap table{{1, {2}}};
    int tableUpdates = 0;
    bool tableFlag = false;
    juce::StringArray status;
};

TEST_F (ActiveDrumMappingTest, AnEnabledMappingReachesEngineTableAndStatus)
{
    configure (true, "kit.csv", false);
    mapping.apply();

    // Note 36 stands in two rows, so its targets gather under one key in row order: 38, then 40.
    const DrumMappingParser::PlaybackMap expected{{36, {38, 40}}, {42, {44}}};
    EXPECT_EQ (engine.getDrumMapping(), expected);
    EXPECT_FALSE (engine.getDrumMappingOctaveEquivalence()) << "handed on as stored";
    EXPECT_EQ (table, expected);
    EXPECT_EQ (status, juce::StringArray ("on kit.csv"));
}

TEST_F (ActiveDrumMappingTest, EachClearingPathTouchesOnlyWhatItShould)
{
    // Only switching the mapping off empties the table. With the mapping on but no usable file,
    // the engine loses its map while the table keeps the one it showed before. A name with a way
    // out of the folder counts as unusable even though it ends in kit.csv.
    const struct
    {
        const char* name;
        bool enabled;
        const char* file;
        bool tableCleared;
    } cases[] = {
        {"disabled", false, "kit.csv", true},
        {"no active file", true, "", false},
        {"missing file", true, "gone.csv", false},
        {"a name that leaves the folder", true, "../drum_mappings/kit.csv", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from a mapping in force; otherwise an empty engine map afterwards
        // would prove nothing.
        configure (true, "kit.csv");
        mapping.apply();
        ASSERT_FALSE (engine.getDrumMapping().empty());
        // Drops the "on kit.csv" that the first apply has just reported.
        status.clear();

        configure (c.enabled, c.file);
        mapping.apply();
        EXPECT_TRUE (engine.getDrumMapping().empty());
        // The configuration holds true here, so false shows that clearing resets the flag instead
        // of handing on the stored value.
        EXPECT_FALSE (engine.getDrumMappingOctaveEquivalence());
        EXPECT_EQ (table.empty(), c.tableCleared);
        EXPECT_TRUE (status.isEmpty()) << "the status bar is left alone on every clearing path";
    }
}

TEST_F (ActiveDrumMappingTest, WhatCannotBeAMappingFileAppliesNoMapping)
{
    const auto file = DrumMappingParser::mappingsFolder().getChildFile ("kit.csv");
    // Frees the path, so each case can put its own obstacle where the fixture's file stood.
    ASSERT_TRUE (file.deleteFile());
    configure (true, "kit.csv");

    for (const auto& c : TestHelpers::unreadableFiles (DrumMappingParser::maxFileBytes, mappingText))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (file));
        // Taken before apply and compared after it: a file that cannot be read must be left as it
        // was, not repaired or removed.
        const auto before = TestHelpers::whatStandsAt (file);

        mapping.apply();
        EXPECT_TRUE (engine.getDrumMapping().empty());
        EXPECT_TRUE (status.isEmpty()) << "as for a missing file";
        EXPECT_TRUE (DrumMappingParser::loadPlaybackMap ("kit.csv").empty());
        EXPECT_EQ (TestHelpers::whatStandsAt (file), before);
        // Removes a folder as well as a plain file, so the next case finds the path free.
        file.deleteRecursively();
    }
}

TEST_F (ActiveDrumMappingTest, ToggleSetsTheTableFlagAndNamesThePreset)
{
    configure (true, "kit.csv");
    mapping.handleToggle (true);
    EXPECT_TRUE (tableFlag);
    // One toggle gives two equal entries: applying an enabled mapping reports once, as the first
    // test shows, and the toggle adds its own. When it is switched off below, the clearing is
    // silent and a single entry remains.
    EXPECT_EQ (status, juce::StringArray ({"on kit.csv", "on kit.csv"}));

    status.clear();
    configure (false, "");
    mapping.handleToggle (false);
    EXPECT_FALSE (tableFlag);
    EXPECT_TRUE (engine.getDrumMapping().empty());
    EXPECT_EQ (status, juce::StringArray ("off no preset selected"));
}

TEST (DrumMappingParser, RowsErrorsAndTheNoteMap)
{
    juce::StringArray errors;
    const auto rows = DrumMappingParser::parseCSV (mappingText, &errors);

    ASSERT_EQ (rows.size(), 3);
    EXPECT_EQ (rows[1].id, 2);
    EXPECT_EQ (rows[1].sourceInstrument, "Kick");
    EXPECT_EQ (rows[1].targetNote, 40);
    EXPECT_EQ (rows[1].comment, "layered");
    EXPECT_EQ (errors, juce::StringArray ({"Line 6: Invalid source note 200 (valid range: 0-127)", "Line 7: Expected 7 columns, got 3"}));

    juce::Array<MappingRow> extra (rows);
    // The repeated pair 36 to 38 must not be listed twice, and the row with target -1 must leave
    // no entry for note 50.
    extra.add ({4, 36, "Kick", 38, "Snare", "duplicate target"});
    extra.add ({5, 50, "Tom", -1, "", "no target"});
    EXPECT_EQ (DrumMappingParser::toPlaybackMap (extra), (DrumMappingParser::PlaybackMap{{36, {38, 40}}, {42, {44}}}));
    // The literal is cut after the escapes because a hex escape takes in every hex digit that
    // follows, so the 3 of "38" would become part of it.
    EXPECT_EQ (DrumMappingParser::describe (DrumMappingParser::toPlaybackMap (extra)),
               juce::String (juce::CharPointer_UTF8 ("36\xe2\x86\x92"
                                                     "38,40 42\xe2\x86\x92"
                                                     "44")));
    // Empty text is no error, and the error list may be null.
    EXPECT_TRUE (DrumMappingParser::parseCSV ({}, nullptr).isEmpty());
}
