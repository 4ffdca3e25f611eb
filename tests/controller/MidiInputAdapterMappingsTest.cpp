/*
 * Checks how mappings are read from JSON, looked up, saved and recovered when the file is
 * unusable. Some tests hand entries straight to the parser; others put something at the mappings
 * path, call make() for a fresh adapter and then loadMappingsFile(), as at a start. Unusable
 * content must end in the generic preset, with the bad file kept beside the path under a new name.
 * The saving tests check that a written file reads back the same and that a failed save leaves the
 * old one alone.
 */
#include "ControllerTestSupport.h"

#include <sys/stat.h>

using namespace ControllerTest;

namespace
{
juce::var entry (const juce::String& kind, int number, int channel, const juce::String& action, int row, int col,
                 const juce::String& direction = {})
{
    // DynamicObject is reference counted, and the var returned below takes the reference that
    // keeps it alive.
    auto* o = new juce::DynamicObject();
    o->setProperty ("kind", kind);
    o->setProperty ("noteOrCc", number);
    o->setProperty ("channel", channel);
    // Left out when empty, so the reader meets a missing property and not an empty string.
    if (direction.isNotEmpty())
        o->setProperty ("direction", direction);
    o->setProperty ("action", action);
    o->setProperty ("row", row);
    o->setProperty ("col", col);
    return juce::var (o);
}

// Expects success even if entries are skipped: a bad entry costs only itself, while a value that
// is no array makes the reader return false.
MidiInputAdapter::MappingTable parse (const juce::Array<juce::var>& entries)
{
    MidiInputAdapter::MappingTable table;
    EXPECT_TRUE (MidiInputAdapter::parseMappingsArray (entries, table));
    return table;
}

juce::File writeMappingsFile (const juce::String& text)
{
    const auto file = MidiInputAdapter::getMappingsFile();
    file.getParentDirectory().createDirectory();
    // replaceWithText can change line ends, but text without line breaks is written as it stands,
    // which the size check on kept files relies on.
    file.replaceWithText (text);
    return file;
}
} // namespace

class MidiInputAdapterMappings : public ::testing::Test, protected Adapter
{
};

TEST_F (MidiInputAdapterMappings, ReaderAcceptsWhatTheActionUsesAndSkipsTheRest)
{
    LibraryTest::LogCapture log;
    // Of the 13 entries 4 remain: note 37, note 38, CC 21 down, and note 40 on channel 1, which
    // two entries compete for.
    const auto table = parse ({
        entry ("note", 36, 0, "cell", 4, 0),                    // row out of range: skipped silently
        entry ("note", 37, 0, "column", 7, 2),                  // column keeps any row
        entry ("note", 38, 0, "prev_file", 2, 3),               // browser actions lose row and column
        entry ("note", 128, 0, "stop", 0, 0),                   // number out of range
        entry ("note", 39, 17, "stop", 0, 0),                   // channel out of range
        entry ("cc_direction", 21, 0, "next_file", 0, 0, "Up"), // case matters
        entry ("cc_direction", 21, 0, "next_file", 0, 0, "down"),
        entry ("cc_button", 22, 3, "row_keyfit", 1, 0),
        entry ("cc_button", 22, 3, "dance", 1, 0),
        entry ("pad", 22, 3, "stop", 1, 0),
        entry ("note", 40, 1, "row_mute", 1, 0),
        entry ("note", 40, 1, "row_solo", 2, 0), // the later of two equal keys wins
        juce::var ("not an object"),
    });

    EXPECT_EQ (table.size(), 4u);
    EXPECT_EQ (table.at (note (37)), (Mapping{Action::Column, 7, 2}));
    EXPECT_EQ (table.at (note (38)), (Mapping{Action::PrevFile, -1, -1}));
    EXPECT_EQ (table.at (turn (21, Key::Down)), (Mapping{Action::NextFile, -1, -1}));
    EXPECT_EQ (table.at (note (40, 1)), (Mapping{Action::RowSolo, 2, 0}));
    // The entry with "Up" is logged as having no direction at all, since only the lower-case
    // spelling is recognised.
    EXPECT_EQ (log.count ("[MidiAdapter] cc_direction mapping missing direction"), 1);
    EXPECT_EQ (log.count ("[MidiAdapter] Dropping legacy row_keyfit mapping"), 1);
    EXPECT_EQ (log.count ("[MidiAdapter] Skipping unknown action: dance"), 1);
    EXPECT_EQ (log.count ("[MidiAdapter] Skipping mapping with unknown kind: pad"), 1);

    // A refused value must leave the caller's table as it was, so the copy starts with 4 entries
    // and has to keep them.
    MidiInputAdapter::MappingTable untouched = table;
    EXPECT_FALSE (MidiInputAdapter::parseMappingsArray (juce::var ("x"), untouched));
    EXPECT_EQ (untouched.size(), 4u);
}

TEST_F (MidiInputAdapterMappings, AnExactChannelWinsOverTheAnyChannelEntry)
{
    writeMappingsFile (R"({"preset": "mine", "mappings": [
        {"kind":"note","noteOrCc":36,"channel":0,"action":"cell","row":0,"col":0},
        {"kind":"note","noteOrCc":36,"channel":5,"action":"cell","row":1,"col":1},
        {"kind":"note","noteOrCc":50,"channel":5,"action":"stop","row":0,"col":0}]})");
    adapter->loadMappingsFile();

    // Turns the returned pointer into an optional copy, so a miss can be tested and a hit compared
    // by value.
    const auto lookup = [&] (const Key& k) {
        const auto* found = adapter->findMapping (k);
        return found == nullptr ? std::optional<Mapping>() : std::optional<Mapping> (*found);
    };
    EXPECT_EQ (lookup (note (36, 5)), (Mapping{Action::Cell, 1, 1}));
    EXPECT_EQ (lookup (note (36, 3)), (Mapping{Action::Cell, 0, 0}));
    // The fallback goes from an exact channel to channel 0 only. Note 50 is stored for channel 5,
    // so channel 3 finds nothing.
    EXPECT_FALSE (lookup (note (50, 3)));
    EXPECT_EQ (lookup (note (50, 5)), (Mapping{Action::Stop, 0, 0}));
}

TEST_F (MidiInputAdapterMappings, TheFileIsWrittenInKeyOrderWithCrlfAndRoundTrips)
{
    adapter->resetToPreset ("launchpad");
    adapter->startLearning (Action::NextFile, -1, -1);
    cc (21, 1); // first touch: nothing
    cc (21, 1); // repeats: an encoder turned up
    settle();
    adapter->saveToFile();
    // The second save has to replace an existing file, which the first did not; neither may leave
    // a temporary file behind.
    adapter->saveToFile();

    const auto file = MidiInputAdapter::getMappingsFile();
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CRLF pair taken out, a line feed that is left over would have been written without
    // its carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);

    const auto json = juce::JSON::parse (text);
    const auto* entries = json["mappings"].getArray();
    ASSERT_NE (entries, nullptr);
    // The preset's 20 entries plus the learnt turn of CC 21. Notes sort before buttons and buttons
    // before turns, so the turn is last, at index 20.
    ASSERT_EQ (entries->size(), 21);
    EXPECT_EQ ((*entries)[0]["kind"].toString(), "note");
    EXPECT_EQ ((*entries)[16]["kind"].toString(), "cc_button");
    EXPECT_FALSE ((*entries)[16].hasProperty ("direction"));
    EXPECT_EQ ((*entries)[20]["kind"].toString(), "cc_direction");
    EXPECT_EQ ((*entries)[20]["direction"].toString(), "up");
    EXPECT_EQ ((*entries)[20]["row"].toString(), "-1");
    EXPECT_EQ (json["preset"].toString(), "launchpad");

    // Taken before make(), because the table lives in the adapter that make() destroys.
    const auto saved = adapter->copyMappings();
    make();
    adapter->loadMappingsFile();
    EXPECT_EQ (adapter->copyMappings(), saved);
    // The learnt control does not change the preset's name: the file still says launchpad, though
    // its table has one entry more.
    EXPECT_EQ (adapter->getActivePresetId(), "launchpad");
    EXPECT_EQ (adapter->getBasePresetId(), "launchpad");
    EXPECT_TRUE (adapter->getStartupProblem().isEmpty());
}

TEST_F (MidiInputAdapterMappings, StartUpReadingFollowsThePresetNamedInTheFile)
{
    LibraryTest::LogCapture log;
    // An empty mappings list falls back to generic even if another built-in preset is named. A
    // list with a valid entry is used as it is, and a missing preset name then gives an empty id.
    const struct
    {
        const char* text;
        const char* active;
        size_t entries;
        const char* line;
    } cases[] = {
        {R"({"preset": "launchpad", "mappings": []})", "generic", 20, "[MidiAdapter] No valid mappings in file, using generic"},
        {R"({"preset": "mpd218", "mappings": [{"kind":"note","noteOrCc":60,"channel":0,"action":"stop","row":0,"col":0}]})",
         "mpd218", 1, "[MidiAdapter] Loaded 1 mappings from file (preset: mpd218)"},
        {R"({"mappings": [{"kind":"note","noteOrCc":60,"channel":0,"action":"stop","row":0,"col":0}]})", "", 1,
         "[MidiAdapter] Loaded 1 mappings from file (preset: )"},
        {R"({"preset": "user:Gone", "mappings": [], "devicePresets": {"dev": "user:gone", "other": "quneo"}})", "generic", 20,
         "[MidiAdapter] User preset missing/corrupt, falling back to generic: Gone"},
    };
    // The log is not cleared between cases; a count of 1 still works because the four expected
    // lines all differ.
    for (const auto& c : cases)
    {
        writeMappingsFile (c.text);
        make();
        adapter->loadMappingsFile();
        EXPECT_EQ (adapter->getActivePresetId(), c.active) << c.text;
        EXPECT_EQ (adapter->copyMappings().size(), c.entries) << c.text;
        EXPECT_EQ (log.count (c.line), 1) << c.text;
        EXPECT_TRUE (MidiInputAdapter::getMappingsFile().existsAsFile()) << "a usable file stays where it is";
    }
}

TEST_F (MidiInputAdapterMappings, AHostileFileIsKeptAsideAndTheDefaultsLoad)
{
    // Brackets nested 200000 deep could exhaust the stack of a parser that recurses for each
    // level, so this has to be refused without following them down.
    const auto deep = juce::String::repeatedString ("[", 200000);
    juce::MemoryOutputStream hugeArray;
    hugeArray << R"({"preset": "generic", "mappings": [)";
    // Each of the 12000 entries is valid and they all share one key, so a reader without a limit
    // would accept the list and end with a single stop mapping.
    for (int i = 0; i < 12000; ++i)
        hugeArray << (i ? "," : "") << R"({"kind":"note","noteOrCc":1,"channel":0,"action":"stop","row":0,"col":0})";
    hugeArray << "]}";
    // Well-formed JSON whose only excess is a name of 5 x 1024 x 1024 = 5242880 characters.
    const auto tooLarge = R"({"preset": "generic", "deviceName": ")" + juce::String::repeatedString ("x", 5 * 1024 * 1024) + "\"}";

    const juce::String contents[] = {
        "{not json",
        R"(["an", "array"])",
        R"("just text")",
        R"({"preset": 5, "mappings": []})",
        R"({"preset": "generic", "mappings": {"kind": "note"}})",
        R"({"preset": "generic", "devicePresets": ["a"], "mappings": []})",
        R"({"deviceName": {"nested": true}, "mappings": []})",
        R"({"mappings": )" + deep,
        hugeArray.toString(),
        tooLarge,
    };

    for (const auto& text : contents)
    {
        const auto file = writeMappingsFile (text);
        make();
        adapter->loadMappingsFile();
        // Some texts run to megabytes, so failure messages show just the first 60 characters.
        const auto label = text.substring (0, 60);

        EXPECT_EQ (adapter->getActivePresetId(), "generic") << label;
        EXPECT_EQ (adapter->copyMappings(), MidiInputAdapter::builtInPreset ("generic")) << label;
        EXPECT_TRUE (adapter->getStartupProblem().contains ("kept as midi_mappings.json.corrupt-")) << label;
        EXPECT_FALSE (file.exists()) << label;

        const auto aside = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "midi_mappings.json.corrupt-*");
        ASSERT_EQ (aside.size(), 1) << label;
        // Equal byte counts show that the file was not cut short, even where the reader gave up
        // early.
        EXPECT_EQ (aside[0].getSize(), (juce::int64) text.getNumBytesAsUTF8()) << "kept whole: " << label;
        // The next pass expects exactly one kept file, so this one has to go first.
        aside[0].deleteFile();
    }
}

TEST_F (MidiInputAdapterMappings, WhatIsNoRegularFileIsNeverReadAndNeverReplaced)
{
    const auto file = MidiInputAdapter::getMappingsFile();
    const auto folder = file.getParentDirectory();
    // Reading this device never reaches an end, so a loader that followed the link would not
    // return.
    const juce::File endless ("/dev/zero");

    const struct
    {
        const char* name;
        // Creates the obstacle at the mappings path and reports success; not to be confused with
        // the fixture's make(), which builds the adapter.
        std::function<bool()> make;
        bool keptAside; // a folder counts as no file at all and stays where it is
    } cases[] = {
        {"a link to an endless device", [&] { return endless.createSymbolicLink (file, false); }, true},
        {"a pipe nobody writes", [&] { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; }, true},
        {"a folder", [&] { return file.createDirectory().wasOk() && file.getChildFile ("mine.txt").replaceWithText ("keep"); }, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Nothing may have created the folder yet on the first pass, and both the link and the
        // pipe need it to exist.
        folder.createDirectory();
        ASSERT_TRUE (c.make());
        make();
        adapter->loadMappingsFile();

        EXPECT_EQ (adapter->copyMappings(), MidiInputAdapter::builtInPreset ("generic"));
        const auto aside = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "midi_mappings.json.corrupt-*");
        if (c.keptAside)
        {
            EXPECT_TRUE (adapter->getStartupProblem().contains ("kept as midi_mappings.json.corrupt-"));
            ASSERT_EQ (aside.size(), 1);
            EXPECT_FALSE (file.exists());
            struct stat info
            {
            };
            // lstat looks at the link itself; stat would follow it and describe the device
            // instead.
            ASSERT_EQ (::lstat (aside[0].getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISLNK (info.st_mode) || S_ISFIFO (info.st_mode)) << "kept as it stood, not copied";

            // The next save writes a regular file of its own beside what was kept.
            adapter->saveToFile();
            // A size above 0 shows that real content was written to a regular file at the path,
            // not sent through a link to the device.
            EXPECT_FALSE (file.isSymbolicLink());
            EXPECT_GT (file.getSize(), 0);
            aside[0].deleteFile();
        }
        else
        {
            EXPECT_TRUE (aside.isEmpty());
            adapter->saveToFile();
            // loadFileAsString gives an empty string for a missing file, so this fails if the save
            // removed the folder or its content.
            EXPECT_EQ (file.getChildFile ("mine.txt").loadFileAsString(), "keep") << "a save never replaces the folder";
        }
        // Clears the saved file or the folder, so the next case can create its own obstacle at the
        // same path.
        file.deleteRecursively();
    }
}

TEST_F (MidiInputAdapterMappings, AFailedSaveKeepsThePreviousFile)
{
    adapter->resetToPreset ("generic");
    adapter->saveToFile();
    const auto file = MidiInputAdapter::getMappingsFile();
    const auto before = file.loadFileAsString();

    // A different preset makes the outcome visible: had the save gone through, the text would no
    // longer equal the generic one. Resetting must not write the file by itself either.
    adapter->resetToPreset ("quneo");
    {
        // The inner braces confine the limit to the save. A table of mappings needs far more than
        // 64 bytes, so writing it fails partway, and the old file survives only if it is not
        // overwritten in place.
        TestHelpers::FileSizeLimit limit (64);
        adapter->saveToFile();
    }
    EXPECT_EQ (file.loadFileAsString(), before);
}
