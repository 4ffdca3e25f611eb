/*
 * Checks the drum mapping CSV format from text to rows and back again. Most tests build rows with
 * row() and pass them to DrumMappingParser, which parses, validates and builds the playback map,
 * or to DrumMappingFormat, which writes, names and sorts. The round trip tests join the two: what
 * the format writes, the parser must read back with the same notes and texts. The tests share no
 * state, and those that need a file on disk make their own scratch folder.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "drummap/DrumMappingFormat.h"

namespace
{
// Leaves id unset, because the parser and sortRows() are expected to number the rows themselves.
// The texts default to empty, so a test names just the columns it is about.
MappingRow row (int source, int target, const juce::String& sourceInst = {}, const juce::String& targetInst = {},
                const juce::String& comment = {})
{
    MappingRow r;
    r.sourceNote = source;
    r.targetNote = target;
    r.sourceInstrument = sourceInst;
    r.targetInstrument = targetInst;
    r.comment = comment;
    return r;
}
} // namespace

TEST (DrumMappingParserText, LinesAreReadSkippedAndNumberedAsTheFileHasThem)
{
    struct Case
    {
        const char* text;
        int rows;
        // nullptr stands for a text that must parse without any error.
        const char* firstError;
    };
    const Case cases[] = {
        {"", 0, nullptr},
        {"# Just a comment\n# Another comment", 0, nullptr},
        {"   # indented comment\n   \n36,C1,Kick,36,C1,Kick,", 1, nullptr},
        {"# a\n\n# b\n36,C1,Kick,38,D1,Snare\n", 0, "Line 4: Expected 7 columns, got 6"},
        {"#\n#\n#\n#\n#\n\n128,x,y,1,x,y,", 0, "Line 7: Invalid source note 128 (valid range: 0-127)"},
        {"-3,x,y,1,x,y,", 0, "Line 1: Invalid source note -3 (valid range: 0-127)"},
        {"# crlf\r\n36,C1,Kick,36,C1,Kick,\r\n38,D1,Snare,38,D1,Snare,\r\n", 2, nullptr},
        {"# lone cr\r36,C1,Kick,36,C1,Kick,\r38,D1,Snare,38,D1,Snare,", 2, nullptr},
    };
    for (const auto& c : cases)
    {
        juce::StringArray errors;
        const auto rows = DrumMappingParser::parseCSV (c.text, &errors);
        EXPECT_EQ (rows.size(), c.rows) << c.text;
        // Reading index 0 of an empty juce::StringArray gives an empty string, so one comparison
        // covers both the error cases and the clean ones.
        EXPECT_EQ (errors[0], juce::String (c.firstError == nullptr ? "" : c.firstError)) << c.text;
    }
}

TEST (DrumMappingParserText, FieldsAreTrimmedAndTargetsOutsideTheRangeMeanUnmapped)
{
    // The two note columns follow different rules. A source outside 0-127 costs the whole row, as
    // the cases above show, while a target of 200 or -7 keeps the row and turns into -1. Text
    // without leading digits reads as 0, which is a valid source, so "abc" and the empty field
    // both become note 0. Digits in front of other text count: "12abc" gives 12. The parser must
    // also accept nullptr when the caller wants no error list.
    const auto rows = DrumMappingParser::parseCSV ("abc,x, Bass Drum 1 ,200,x,t,kick, soft\n"
                                                   ",x,y,-7,x,y,\n"
                                                   "40,x,y,-1,x,y,\n"
                                                   "41,x,y,12abc,x,y,\n",
                                                   nullptr);
    ASSERT_EQ (rows.size(), 4);
    EXPECT_EQ (rows[0].sourceNote, 0);
    EXPECT_EQ (rows[0].sourceInstrument, "Bass Drum 1");
    EXPECT_EQ (rows[0].comment, "kick"); // the part after the comma is an eighth field
    EXPECT_EQ (rows[0].targetNote, -1);
    EXPECT_EQ (rows[1].sourceNote, 0);
    EXPECT_EQ (rows[1].targetNote, -1);
    EXPECT_EQ (rows[2].targetNote, -1);
    EXPECT_EQ (rows[3].targetNote, 12);
    // Ids start at 1 and follow the row order, so the fourth row has id 4.
    EXPECT_EQ (rows[3].id, 4);
}

TEST (DrumMappingParserText, PlaybackMapKeepsDistinctTargetsInRowOrder)
{
    // The second 36 to 38 adds nothing, and 42 stays behind 38 because it came later in the rows.
    // Source 40 has no target and must get no entry at all, not an empty list, which is why the
    // map holds a single key.
    const auto map = DrumMappingParser::toPlaybackMap ({row (36, 38), row (36, 42), row (36, 38), row (40, -1)});
    ASSERT_EQ (map.size(), 1u);
    EXPECT_EQ (map.at (36), (std::vector<int>{38, 42}));
}

TEST (DrumMappingValidation, CountsOneToManyManyToOneAndInvalidSources)
{
    struct Case
    {
        juce::Array<MappingRow> rows;
        const char* summary;
        const char* firstMessage;
        bool errors;
    };
    // An unmapped row counts as a target of its own here: 36 with targets 38 and -1 is reported as
    // 1:n. The n:1 message names the shared target, not the sources. In the last case the invalid
    // source 130 still counts as a second source for 36, so one error and one warning come out,
    // with the error first in the list.
    const Case cases[] = {
        {{}, "Valid", "", false},
        {{row (36, 38), row (36, 42)}, "0 errors, 1 warnings", "Note 36 maps to 2 targets (1:n)", false},
        {{row (36, 38), row (36, -1)}, "0 errors, 1 warnings", "Note 36 maps to 2 targets (1:n)", false},
        {{row (38, 38), row (40, 38)}, "0 errors, 1 warnings", "Note 38: 2 sources map to it (n:1)", false},
        {{row (36, 36), row (130, 36)}, "1 errors, 1 warnings", "Row 2: Invalid source note 130", true},
    };
    for (const auto& c : cases)
    {
        const auto result = DrumMappingParser::validateRows (c.rows);
        EXPECT_EQ (result.summary, c.summary);
        EXPECT_EQ (result.messages[0], c.firstMessage);
        EXPECT_EQ (result.hasErrors, c.errors);
    }
}

TEST (DrumMappingNames, PitchNames)
{
    // The octave is note / 12 - 2, so 36 gives 3 - 2 = 1 and the name C1, while 35 is still B0 and
    // 0 is C-2. Numbers outside 0-127 have no pitch name and come back as plain digits.
    const std::pair<int, const char*> notes[] = {{36, "C1"}, {38, "D1"}, {42, "F#1"}, {46, "A#1"}, {49, "C#2"}, {35, "B0"}, {81, "A4"}, {0, "C-2"}, {23, "B-1"}, {127, "G8"}, {128, "128"}, {-1, "-1"}};
    for (const auto& [note, name] : notes)
        EXPECT_EQ (DrumMappingFormat::noteName (note), name) << note;
}

TEST (DrumMappingFile, WrittenRowsReadBackTheSameWithCrLfAndComments)
{
    TestHelpers::ScratchFolder scratch;
    const juce::Array<MappingRow> rows{row (36, 38, "Bass Drum 1", "Acoustic Snare"), row (44, -1, "Pedal Hi-Hat"),
                                       row (30, 30, {}, {}, "low")};
    const auto file = scratch / "kit.csv";
    // juce::Time counts months from 0, so month 0 with day 31 is the 31 Jan expected in the
    // header.
    ASSERT_TRUE (DrumMappingFormat::write (file, rows, juce::Time (2025, 0, 31, 17, 5)).wasOk());

    // Loaded as bytes so that the checks see exactly the line endings that were written.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("# Tessaro Drum Mapping v1.0\r\n# Created: 31 Jan 2025\r\n"));
    // The empty line before the first row separates the header from the data. An unmapped target
    // writes -1 in both its number and its name column, and the row for note 30, which has no
    // instruments, repeats the number as its name. The empty comment still needs its comma, or the
    // row would have six columns.
    EXPECT_TRUE (text.contains ("\r\n\r\n36,C1,Bass Drum 1,38,D1,Acoustic Snare,\r\n44,G#1,Pedal Hi-Hat,-1,-1,,\r\n30,30,,30,30,,low\r\n"));
    // With every CRLF pair taken out, no single CR or LF may be left over.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

    const auto back = DrumMappingParser::parseCSV (text, nullptr);
    ASSERT_EQ (back.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
    {
        // The rows from row() carry no number, so the id is compared with the position and not
        // with the original.
        EXPECT_EQ (back[i].id, i + 1);
        EXPECT_EQ (back[i].sourceNote, rows[i].sourceNote);
        EXPECT_EQ (back[i].targetNote, rows[i].targetNote);
        EXPECT_EQ (back[i].sourceInstrument, rows[i].sourceInstrument);
        EXPECT_EQ (back[i].targetInstrument, rows[i].targetInstrument);
        EXPECT_EQ (back[i].comment, rows[i].comment);
    }
}

TEST (DrumMappingFile, TextsWithCommasOrLineBreaksKeepTheirRow)
{
    // Columns are split at plain commas and rows at line breaks, so either character inside a text
    // would shift the columns or cut the row in two. The writer swaps a comma for a semicolon and
    // a line break for a space. These texts therefore change on the way, but the row survives, and
    // the target still reading 38 shows that no column moved.
    const auto text = DrumMappingFormat::toText ({row (36, 38, "Kick, soft", "Snare\nlong", "a\r\nb")}, juce::Time());
    const auto back = DrumMappingParser::parseCSV (text, nullptr);
    ASSERT_EQ (back.size(), 1);
    EXPECT_EQ (back[0].sourceInstrument, "Kick; soft");
    EXPECT_EQ (back[0].targetInstrument, "Snare long");
    EXPECT_EQ (back[0].targetNote, 38);
}

TEST (DrumMappingFile, AnotherCsvReaderSeesSevenColumnsPerRow)
{
    // The reader is looked up at this fixed path, and the test is skipped on machines that do not
    // have it there.
    const auto python = juce::File ("/usr/bin/python3");
    if (! python.existsAsFile())
        GTEST_SKIP() << "python3 is not installed";

    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "kit.csv";
    ASSERT_TRUE (DrumMappingFormat::write (file, {row (36, 38, "Bass Drum 1", "Acoustic Snare", "x, y"), row (44, -1)},
                                           juce::Time::getCurrentTime())
                     .wasOk());
    juce::ChildProcess reader;
    // Prints column count, source and target for each data row, leaving out blank lines and those
    // starting with #. The first row, 36 to 38, thus becomes 7:36:38. Its comment "x, y" would add
    // an eighth column if the comma were written as it is.
    const juce::String script = "import csv,sys\n"
                                "rows=[r for r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8')) if r and not r[0].startswith('#')]\n"
                                "print(';'.join('%d:%s:%s' % (len(r), r[0], r[3]) for r in rows))\n";
    ASSERT_TRUE (reader.start (juce::StringArray{python.getFullPathName(), "-c", script, file.getFullPathName()}));
    EXPECT_EQ (reader.readAllProcessOutput().trim(), "7:36:38;7:44:-1");
}

TEST (DrumMappingFile, TypedNamesBecomeFileNames)
{
    // Outer blanks are trimmed, characters that file systems reserve become underscores, and .csv
    // is added unless the name already ends in it in any letter case. A blank name stays empty
    // instead of turning into ".csv", so callers can tell that nothing was typed.
    const std::pair<const char*, const char*> cases[] = {
        {"b", "b.csv"}, {"x/y*z", "x_y_z.csv"}, {" kit.CSV ", "kit.CSV"}, {"a<b>c:d\"e\\f|g?h", "a_b_c_d_e_f_g_h.csv"}, {"  ", ""}};
    for (const auto& [typed, name] : cases)
        EXPECT_EQ (DrumMappingFormat::toFileName (typed), name) << typed;
}

TEST (DrumMappingFormat, SortingByTextPutsEmptyFirstIgnoresCaseAndRenumbers)
{
    juce::Array<MappingRow> rows;
    for (auto [name, target] : {std::pair ("snare", 38), std::pair ("", -1), std::pair ("Kick", 36), std::pair ("", 40)})
    {
        MappingRow r;
        // The same wrong id on each row, so that a sort which forgets to renumber shows up.
        r.id = 9;
        r.sourceInstrument = name;
        r.targetNote = target;
        rows.add (r);
    }
    // Describes the rows as they are at the time of the call, each as id, name and target: id 3,
    // Kick and 36 give "3Kick36". An empty name is shown as an underscore.
    const auto order = [&rows] {
        juce::StringArray out;
        for (const auto& r : rows)
            out.add (juce::String (r.id) + (r.sourceInstrument.isEmpty() ? juce::String ("_") : r.sourceInstrument) + juce::String (r.targetNote));
        return out.joinIntoString (" ");
    };
    DrumMappingFormat::sortRows (rows, DrumMappingFormat::SortKey::sourceInstrument, true);
    EXPECT_EQ (order(), "1_-1 2_40 3Kick36 4snare38");
    // Only the names are reversed. The two rows with an empty name are equal, so they keep their
    // order, -1 before 40, which a plain reversal of the ascending list would swap.
    DrumMappingFormat::sortRows (rows, DrumMappingFormat::SortKey::sourceInstrument, false);
    EXPECT_EQ (order(), "1snare38 2Kick36 3_-1 4_40");
    DrumMappingFormat::sortRows (rows, DrumMappingFormat::SortKey::targetNote, true);
    EXPECT_EQ (order(), "1_-1 2Kick36 3snare38 4_40");
    DrumMappingFormat::sortRows (rows, DrumMappingFormat::SortKey::none, true); // keeps the order, renumbers
    EXPECT_EQ (order(), "1_-1 2Kick36 3snare38 4_40");
}
