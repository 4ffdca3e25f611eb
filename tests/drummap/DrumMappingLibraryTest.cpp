/*
 * Runs DrumMappingLibrary on real files inside a scratch folder: copying factory presets, listing,
 * loading, saving, renaming, duplicating and importing. The fixture gives each test its own
 * library folder and preset bundle, so no test sees the files of another. Many checks look at the
 * disk as well as the return value, since a refused operation must also leave the existing files
 * as they were. One test reads the presets from the checkout instead of the fixture's bundle.
 */
#include <gtest/gtest.h>

#include "TestCheckout.h"
#include "TestHelpers.h"
#include "drummap/DrumMappingFormat.h"
#include "drummap/DrumMappingLibrary.h"
#include "drummap/DrumMappingPresets.h"

namespace
{
// The default source gives a row that can be saved; a source above 127 gives one that save() must
// refuse.
juce::Array<MappingRow> oneRow (int source = 36)
{
    MappingRow r;
    r.sourceNote = source;
    r.targetNote = 38;
    return {r};
}
} // namespace

// The order of the members matters. They are initialised from top to bottom, folder and bundle are
// built from scratch, and library takes both of them.
class DrumMappingLibraryTest : public ::testing::Test
{
protected:
    TestHelpers::ScratchFolder scratch;
    juce::File folder = scratch / "drum_mappings";
    juce::File bundle = scratch / "Presets";
    DrumMappingLibrary library{folder, bundle};
};

TEST_F (DrumMappingLibraryTest, FactoryPresetsAreCopiedOnFirstUseOnly)
{
    bundle.createDirectory();
    bundle.getChildFile ("GM.csv").replaceWithText ("36,C1,Kick,36,C1,Kick,\n");
    bundle.getChildFile ("notes.txt").replaceWithText ("x");

    // Called for its side effect: the first call copies the CSV files of the bundle into the
    // presets folder and leaves other files behind.
    library.getFolder();
    EXPECT_TRUE (library.getPresetsFolder().getChildFile ("GM.csv").existsAsFile());
    EXPECT_FALSE (library.getPresetsFolder().getChildFile ("notes.txt").exists());

    // A preset the user deleted must stay deleted, although the bundle still holds it.
    library.getPresetsFolder().getChildFile ("GM.csv").deleteFile();
    library.getFolder();
    EXPECT_FALSE (library.getPresetsFolder().getChildFile ("GM.csv").exists());
}

TEST_F (DrumMappingLibraryTest, ShippedPresetsAreGeneralMidiKitsThatEachNotePlaysItself)
{
    // Reads the presets of the checkout but copies them into the scratch folder, so the checkout
    // itself is not written to.
    DrumMappingLibrary shipped{folder, TestCheckout::file ("resources/Presets")};
    shipped.getFolder();
    const auto presets = DrumMappingPresets::list (shipped.getPresetsFolder());

    juce::StringArray names;
    for (const auto& preset : presets)
        names.add (preset.getFileNameWithoutExtension());
    EXPECT_EQ (names.joinIntoString ("|"), "Compact Kit|General MIDI Standard Kit");

    const struct
    {
        const char* name;
        std::vector<int> notes;
    } kits[] = {
        {"General MIDI Standard Kit", {}}, // filled below: every note 35-81
        {"Compact Kit", {36, 37, 38, 41, 42, 44, 45, 46, 48, 49, 51, 53}},
    };
    for (const auto& kit : kits)
    {
        SCOPED_TRACE (kit.name);
        auto notes = kit.notes;
        // An empty list stands for the full range, 47 notes from 35 to 81.
        if (notes.empty())
            for (int n = 35; n <= 81; ++n)
                notes.push_back (n);

        const auto file = shipped.getPresetsFolder().getChildFile (juce::String (kit.name) + ".csv");
        juce::Array<MappingRow> rows;
        juce::StringArray errors;
        ASSERT_TRUE (DrumMappingParser::readFile (file, rows, &errors).wasOk());
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
        EXPECT_FALSE (DrumMappingParser::validateRows (rows).hasErrors);
        // Both ways of reading must agree on the number of rows. The kit keeps one row per note,
        // so a note listed twice in the file would make it shorter.
        EXPECT_EQ (DrumMappingPresets::kit (file).size(), rows.size());

        // Has to stop the test on a mismatch, because the loop below uses the row index for notes
        // as well.
        ASSERT_EQ (rows.size(), (int) notes.size());
        for (int i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows.getReference (i);
            EXPECT_EQ (row.sourceNote, notes[(size_t) i]);
            EXPECT_EQ (row.targetNote, row.sourceNote);
            EXPECT_EQ (row.sourceInstrument, DrumMappingFormat::instrumentName (row.sourceNote)) << row.sourceNote;
            EXPECT_EQ (row.targetInstrument, row.sourceInstrument) << row.sourceNote;
        }
        // As the editor writes it: its name columns say the notes the number columns hold.
        const auto text = file.loadFileAsString();
        // Looks at the raw text because the parser does not check the pitch name columns: a wrong
        // C1 would pass all the row checks above.
        EXPECT_TRUE (text.contains ("\r\n36,C1,Bass Drum 1,36,C1,Bass Drum 1,\r\n"));
        EXPECT_TRUE (text.endsWith ("\r\n"));
    }
}

TEST_F (DrumMappingLibraryTest, ListFiltersByNameIgnoringCase)
{
    // The filter may match anywhere in the name, and .CSV counts as a mapping while .txt does not.
    // The files are empty, so listing cannot depend on their content.
    for (auto name : {"my_kit.csv", "Kit2.CSV", "drums.csv", "kit.txt"})
        library.getFolder().getChildFile (name).replaceWithText ("");
    juce::StringArray names;
    for (const auto& f : library.list ("KIT"))
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString (" "), "Kit2.CSV my_kit.csv");
    EXPECT_EQ (library.list().size(), 3);
}

TEST_F (DrumMappingLibraryTest, NamesFromTheConfigurationStayInTheFolder)
{
    // This file really exists at the place "../outside.csv" leads to, so a load that fails does so
    // because of the name and not because the file is missing.
    folder.getSiblingFile ("outside.csv").replaceWithText ("36,C1,Kick,36,C1,Kick,\n");
    juce::Array<MappingRow> rows;
    for (auto name : {"../outside.csv", "..", "sub/x.csv", ""})
    {
        // An empty juce::File is the answer for a name that has a folder part or is blank; load()
        // and save() must then fail too.
        EXPECT_EQ (library.fileFor (name), juce::File()) << name;
        EXPECT_FALSE (library.load (name, rows)) << name;
        EXPECT_TRUE (library.save (name, oneRow()).failed()) << name;
    }
    EXPECT_TRUE (rows.isEmpty());
}

TEST_F (DrumMappingLibraryTest, SaveRefusesInvalidRowsAndWritesNothing)
{
    ASSERT_TRUE (library.save ("kit.csv", oneRow()).wasOk());
    const auto before = library.fileFor ("kit.csv").loadFileAsString();
    // Source 130 is out of range. The rows have to be refused before the file is opened for
    // writing, or the good mapping saved above would be lost.
    EXPECT_TRUE (library.save ("kit.csv", oneRow (130)).failed());
    EXPECT_EQ (library.fileFor ("kit.csv").loadFileAsString(), before);
}

TEST_F (DrumMappingLibraryTest, RenameComparesPathsExactly)
{
    // Needs a file system that tells letter case apart, since c.csv and C.CSV must exist side by
    // side.
    const auto a = library.fileFor ("a.csv");
    a.replaceWithText ("a");
    library.fileFor ("c.csv").replaceWithText ("c");
    library.fileFor ("C.CSV").replaceWithText ("C");

    juce::String name;
    // The typed name goes through the same clean-up as a new one, so "c" means c.csv, which is
    // taken.
    EXPECT_EQ (library.rename (a, "c", name), DrumMappingLibrary::RenameOutcome::targetExists);
    // Another file that differs only in letter case is another file: it stays.
    EXPECT_EQ (library.rename (a, "C.CSV", name), DrumMappingLibrary::RenameOutcome::targetExists);
    EXPECT_EQ (library.fileFor ("C.CSV").loadFileAsString(), "C");
    EXPECT_EQ (library.rename (a, "  ", name), DrumMappingLibrary::RenameOutcome::emptyName);
    EXPECT_EQ (library.rename (a, "x/y*z", name), DrumMappingLibrary::RenameOutcome::renamed);
    // The caller gets the name that was really used, which can differ from the typed one.
    EXPECT_EQ (name, "x_y_z.csv");
    EXPECT_EQ (library.fileFor ("x_y_z.csv").loadFileAsString(), "a");
    // The File object still holds the old path, where nothing stands after the rename.
    EXPECT_EQ (library.rename (a, "b", name), DrumMappingLibrary::RenameOutcome::missing);
}

TEST_F (DrumMappingLibraryTest, DuplicatesImportsAndNewNamesNeverReplaceAFile)
{
    // The contents are plain words and not mapping rows, so duplicating and importing work without
    // parsing the text.
    const auto kit = library.fileFor ("kit.csv");
    kit.replaceWithText ("original");
    juce::StringArray copies;
    for (int i = 0; i < 3; ++i)
        copies.add (library.duplicate (kit).getFileName());
    // Copies get _copy first and then a counter directly behind it, while imports and new mappings
    // get an underscore and a number.
    EXPECT_EQ (copies.joinIntoString (" "), "kit_copy.csv kit_copy1.csv kit_copy2.csv");

    const auto outside = scratch / "kit.csv";
    outside.replaceWithText ("imported");
    juce::File imported;
    EXPECT_TRUE (library.import (outside, imported).wasOk());
    EXPECT_EQ (imported.getFileName(), "kit_1.csv");
    EXPECT_EQ (library.fileFor ("kit_1.csv").loadFileAsString(), "imported");
    EXPECT_EQ (kit.loadFileAsString(), "original");

    // kit.csv and the imported kit_1.csv are both taken by now, so the next free name is
    // kit_2.csv. A name that is free stays without a number.
    EXPECT_EQ (library.saveNew ("kit", oneRow()).getFileName(), "kit_2.csv");
    EXPECT_EQ (library.saveNew ("fresh", oneRow()).getFileName(), "fresh.csv");
    EXPECT_EQ (kit.loadFileAsString(), "original");
}

TEST_F (DrumMappingLibraryTest, WhatCannotBeAMappingIsNeitherReadNorCopied)
{
    const auto file = library.fileFor ("kit.csv");
    // Counts folders as well as files, so that anything left behind by a failed copy is noticed.
    const auto entries = [this] { return library.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories); };

    // Each case puts something unreadable at the path of kit.csv. Reading, duplicating and
    // importing must all refuse it, give back empty results and leave it unchanged.
    for (const auto& c : TestHelpers::unreadableFiles (DrumMappingParser::maxFileBytes, "36,C1,Kick,38,D1,Snare,\n"))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (file));
        const auto before = TestHelpers::whatStandsAt (file);
        const auto entriesBefore = entries();

        juce::Array<MappingRow> rows;
        EXPECT_FALSE (library.load ("kit.csv", rows));
        EXPECT_TRUE (rows.isEmpty());
        EXPECT_TRUE (DrumMappingPresets::kit (file).isEmpty());
        EXPECT_EQ (library.duplicate (file), juce::File());

        juce::File copy;
        const auto imported = library.import (file, copy);
        EXPECT_TRUE (imported.failed());
        EXPECT_EQ (copy, juce::File());
        EXPECT_TRUE (imported.getErrorMessage().startsWith ("kit.csv ")) << "says which file and why: " << imported.getErrorMessage();

        EXPECT_EQ (entries(), entriesBefore) << "no copy made";
        EXPECT_EQ (TestHelpers::whatStandsAt (file), before);
        // Clears the path for the next case, whether a file or a folder stands there.
        file.deleteRecursively();
    }
}
