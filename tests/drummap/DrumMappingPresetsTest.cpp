/*
 * Checks how two preset kits are joined into one mapping, how that mapping is named and which
 * files count as presets. The pairing test builds kits in memory with kitRow() and compares the
 * combined rows as one string from describe(); the other test reads small files from a scratch
 * folder.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "drummap/DrumMappingPresets.h"

namespace
{
MappingRow kitRow (int note, const char* instrument, const char* comment = "")
{
    MappingRow r;
    r.sourceNote = note;
    r.sourceInstrument = instrument;
    r.targetNote = note; // a preset's own target is ignored
    r.targetInstrument = "ignored";
    r.comment = comment;
    return r;
}

// Writes each row as id:source name>target name comment. Empty texts keep their blanks, which is
// why expected strings can end in a space.
juce::String describe (const juce::Array<MappingRow>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (juce::String (r.id) + ":" + juce::String (r.sourceNote) + " " + r.sourceInstrument + ">" + juce::String (r.targetNote) + " " + r.targetInstrument + " " + r.comment);
    return out.joinIntoString ("|");
}
} // namespace

TEST (DrumMappingPresets, KitsArePairedByNoteNumber)
{
    const struct
    {
        juce::Array<MappingRow> source, target;
        const char* rows;
    } cases[] = {
        {{kitRow (38, "Snare", "tight"), kitRow (36, "Kick")}, {kitRow (36, "BD"), kitRow (40, "Rim")}, "1:36 Kick>36 BD |2:38 Snare>-1  tight|3:40 >40 Rim "},
        {{}, {kitRow (42, "Hat")}, "1:42 >42 Hat "},
        {{kitRow (36, "Kick"), kitRow (36, "Kick 2")}, {kitRow (36, "BD"), kitRow (36, "BD 2")}, "1:36 Kick 2>36 BD 2 "},
        {{}, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (DrumMappingPresets::combine (c.source, c.target)), c.rows);
}

TEST (DrumMappingPresets, NamesAndTheSortedPresetList)
{
    EXPECT_EQ (DrumMappingPresets::mappingName ({}, "Studio Kit"), "Empty_to_Studio_Kit");
    EXPECT_EQ (DrumMappingPresets::mappingName ("GM Kit", "My Drums 2"), "GM_Kit_to_My_Drums_2");

    TestHelpers::ScratchFolder scratch;
    // The files in the folder itself are listed, so inner.csv in the subfolder must not appear.
    for (auto name : {"beta.csv", "Alpha.csv", "gamma.CSV", "notes.txt"})
        (scratch / name).replaceWithText ("36,C1,Kick,-1,,,\n");
    (scratch / "sub").createDirectory();
    (scratch / "sub").getChildFile ("inner.csv").replaceWithText ("36,C1,Kick,-1,,,\n");
    juce::StringArray names;
    for (const auto& f : DrumMappingPresets::list (scratch.get()))
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString (","), "Alpha.csv,beta.csv,gamma.CSV");
    EXPECT_EQ (DrumMappingPresets::kit (scratch / "Alpha.csv").size(), 1);
    EXPECT_TRUE (DrumMappingPresets::kit (scratch / "missing.csv").isEmpty());
}
