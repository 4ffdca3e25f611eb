/*
 * Pins down how presets behave in the MIDI input adapter: the built-in tables, the cleaning of
 * user preset names, the JSON files that hold user presets, and the pad lights sent back to the
 * controller. Several tests compare the live mapping table with builtInPreset, so BuiltInTables
 * fixes that yardstick first. The adapter tracks two ids: the active id says what was chosen, the
 * base id which built-in table it descends from, and the base decides whether pads are lit. Where
 * a load, create or rewrite is refused, the tests look for state or files left as they were.
 */
#include "ControllerTestSupport.h"

using namespace ControllerTest;

class MidiInputAdapterPresets : public ::testing::Test, protected Adapter
{
};

TEST_F (MidiInputAdapterPresets, BuiltInTables)
{
    // The two cells are opposite corners of the 4 by 4 grid, so together they show which way the
    // rows run: generic climbs from 36 to 36 + 3 * 4 + 3 = 51, while the APC table falls from 56
    // to 56 - 3 * 8 + 3 = 35. Tables of 16 entries have no key for column 2.
    const struct
    {
        const char* id;
        size_t entries;
        Key cell00, cell33;
        std::optional<Key> column2;
    } cases[] = {
        {"generic", 20, note (36), note (51), note (54)},
        {"apc_mini_mk2", 20, note (56), note (35), note (114)},
        {"launchpad", 20, note (81, 1), note (54, 1), button (69, 1)},
        {"quneo", 16, note (48, 1), note (39, 1), std::nullopt},
        {"mpd218", 16, note (36, 10), note (51, 10), std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto table = MidiInputAdapter::builtInPreset (c.id);
        EXPECT_EQ (table.size(), c.entries) << c.id;
        EXPECT_EQ (table.at (c.cell00), (Mapping{Action::Cell, 0, 0})) << c.id;
        EXPECT_EQ (table.at (c.cell33), (Mapping{Action::Cell, 3, 3})) << c.id;
        if (c.column2)
        {
            // Row -1 marks a mapping that addresses a whole column and not a cell.
            EXPECT_EQ (table.at (*c.column2), (Mapping{Action::Column, -1, 2})) << c.id;
        }
    }

    // An unknown id gets the generic table, yet both ids keep the unknown text, so comparing ids
    // does not tell that the fallback was used.
    adapter->resetToPreset ("something else");
    EXPECT_EQ (adapter->copyMappings(), MidiInputAdapter::builtInPreset ("generic"));
    EXPECT_EQ (adapter->getActivePresetId(), "something else");
    EXPECT_EQ (adapter->getBasePresetId(), "something else");

    adapter->resetToPreset ("user:Nowhere");
    EXPECT_EQ (adapter->getActivePresetId(), "something else") << "a user preset without a file changes nothing";
}

TEST_F (MidiInputAdapterPresets, NamesAreSanitisedAndReservedOnesRefused)
{
    // Letters (also beyond ASCII), digits, inner spaces, hyphens and underscores survive; dots,
    // separators and brackets are dropped. Trimming has to act on what is left: " (x) " loses its
    // brackets, becomes " x " and ends as "x".
    const struct
    {
        const char* in;
        const char* out;
    } names[] = {
        {"  My Set  ", "My Set"},
        {"live/set:2", "liveset2"},
        {"../../.config/evil", "configevil"},
        {"...", ""},
        {"**", ""},
        {"Generic (C1)", "Generic C1"},
        {" (x) ", "x"},
        {"Ümlaut-Set_1", "Ümlaut-Set_1"},
        {"\xd0\x91\xd0\xb0\xd1\x81", "\xd0\x91\xd0\xb0\xd1\x81"}, // Cyrillic
    };
    // Both columns are decoded as UTF-8 explicitly, because juce::String's plain char constructor
    // is meant for ASCII and would garble the umlaut and the Cyrillic.
    for (const auto& n : names)
        EXPECT_EQ (MidiInputAdapter::sanitizePresetName (juce::String::fromUTF8 (n.in)), juce::String::fromUTF8 (n.out)) << n.in;

    EXPECT_EQ (MidiInputAdapter::sanitizePresetName (juce::String::repeatedString ("a", 70)).length(), 64);
    EXPECT_TRUE (MidiInputAdapter::isReservedPresetName ("  LAUNCHPAD "));
    // The display name "Generic (C1)" is reserved in its sanitised form, so a caller holding raw
    // input has to sanitise it before asking; the raw form is not recognised.
    EXPECT_TRUE (MidiInputAdapter::isReservedPresetName ("generic c1"));
    EXPECT_FALSE (MidiInputAdapter::isReservedPresetName ("Generic (C1)"));
    EXPECT_FALSE (adapter->createEmptyUserPreset ("mpd218"));
    // Nothing is left of this name after sanitising, and an empty name is refused just like a
    // reserved one.
    EXPECT_FALSE (adapter->createEmptyUserPreset ("../.."));
}

TEST_F (MidiInputAdapterPresets, UserPresetsStayInTheirFolder)
{
    const auto folder = MidiInputAdapter::getPresetsFolder();
    adapter->resetToPreset ("quneo");
    // These would lead out of the folder if joined to it as they are. Sanitising turns them into
    // plain names, for example "a/../../b" into "ab", and saving still succeeds.
    for (const auto* name : {"../escape", "/tmp/abs", "..\\win", "a/../../b"})
    {
        ASSERT_TRUE (adapter->saveAsUserPreset (name)) << name;
        // The lookup takes the same raw name and cleans it the same way as the save, which is why
        // both arrive at one file.
        const auto file = MidiInputAdapter::getUserPresetFile (name);
        EXPECT_EQ (file.getParentDirectory(), folder) << name;
        EXPECT_TRUE (file.existsAsFile()) << name;
    }
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("escape.json").exists());
    EXPECT_EQ (MidiInputAdapter::getUserPresetNames(), juce::StringArray ({"ab", "escape", "tmpabs", "win"}));
    // A name that sanitises to nothing yields an empty File, not a nameless ".json" in the folder.
    EXPECT_EQ (MidiInputAdapter::getUserPresetFile ("..."), juce::File());
}

TEST_F (MidiInputAdapterPresets, SaveLoadCreateAndList)
{
    adapter->resetToPreset ("apc_mini_mk2");
    ASSERT_TRUE (adapter->saveAsUserPreset ("Live"));
    // Saving also switches to the new preset; the "user:" prefix keeps its id apart from the
    // built-in ones.
    EXPECT_EQ (adapter->getActivePresetId(), "user:Live");

    const auto file = MidiInputAdapter::getUserPresetFile ("Live");
    const auto json = juce::JSON::parse (file);
    EXPECT_EQ (json["presetName"].toString(), "Live");
    // The base stays the built-in id although the active id is now "user:Live", so the choice of
    // lights survives a save and a load.
    EXPECT_EQ (json["basedOn"].toString(), "apc_mini_mk2");
    EXPECT_EQ (json["mappings"].size(), 20);
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // Moves away first, so the table and base checked below must come from the file and not from
    // what was still in memory.
    adapter->resetToPreset ("generic");
    ASSERT_TRUE (adapter->loadUserPreset ("Live"));
    EXPECT_EQ (adapter->copyMappings(), MidiInputAdapter::builtInPreset ("apc_mini_mk2"));
    EXPECT_EQ (adapter->getBasePresetId(), "apc_mini_mk2");

    // On a file system that ignores case, "LIVE" and "Live" would be the same file.
    EXPECT_FALSE (adapter->createEmptyUserPreset ("LIVE")) << "names are unique ignoring case";
    ASSERT_TRUE (adapter->createEmptyUserPreset ("Empty"));
    EXPECT_TRUE (adapter->copyMappings().empty());
    // The base was apc_mini_mk2 just before, so creating an empty preset resets it as well as the
    // table.
    EXPECT_EQ (adapter->getBasePresetId(), "generic");

    // A file loads if "mappings" is an array, even an empty one; "basedOn" may be absent. The
    // loadable case comes first, so the four refused files after it would show up below if one of
    // them changed the active id.
    const struct
    {
        const char* name;
        juce::String text;
        bool loads;
    } files[] = {
        {"NoBase", R"({"mappings": []})", true},
        {"Object", R"({"mappings": {}})", false},
        {"Missing", R"({"basedOn": "generic"})", false},
        {"Broken", R"({"mappings": [)", false},
        {"Deep", R"({"mappings": )" + juce::String::repeatedString ("[", 200000), false}, // parsed, it would exhaust the stack
    };
    for (const auto& f : files)
    {
        MidiInputAdapter::getPresetsFolder().getChildFile (juce::String (f.name) + ".json").replaceWithText (f.text);
        EXPECT_EQ (adapter->loadUserPreset (f.name), f.loads) << f.name;
    }
    EXPECT_EQ (adapter->getActivePresetId(), "user:NoBase");
    EXPECT_EQ (adapter->getBasePresetId(), "generic");

    MidiInputAdapter::getPresetsFolder().getChildFile ("Live.json.tmp").replaceWithText ("{}");
    MidiInputAdapter::getPresetsFolder().getChildFile ("(Live).json").replaceWithText ("{}");
    // Listing goes by file name and does not look inside, so broken files appear too.
    // "Live.json.tmp" has the wrong ending, and "(Live)" is not in sanitised form: looking it up
    // would lead to Live.json instead.
    EXPECT_EQ (MidiInputAdapter::getUserPresetNames(), juce::StringArray ({"Broken", "Deep", "Empty", "Live", "Missing", "NoBase", "Object"}));

    // Changes the name stored inside the JSON; the file itself stays where it is.
    MidiInputAdapter::updatePresetJsonName (file, "Renamed");
    EXPECT_EQ (juce::JSON::parse (file)["presetName"].toString(), "Renamed");
}

TEST_F (MidiInputAdapterPresets, WhatCannotBeAPresetIsNeitherLoadedNorRewritten)
{
    adapter->resetToPreset ("apc_mini_mk2");
    ASSERT_TRUE (adapter->saveAsUserPreset ("Live"));
    const auto file = MidiInputAdapter::getUserPresetFile ("Live");
    const auto usable = file.loadFileAsString();
    // Frees the path, as each case below puts something of its own there.
    ASSERT_TRUE (file.deleteFile());

    for (const auto& c : TestHelpers::unreadableFiles (MidiInputAdapter::maxMappingsFileBytes, usable))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (file));
        const auto before = TestHelpers::whatStandsAt (file);

        // quneo differs from the saved APC preset in id and table, so a load that got halfway
        // would show in one of the two checks.
        adapter->resetToPreset ("quneo");
        EXPECT_FALSE (adapter->loadUserPreset ("Live"));
        EXPECT_EQ (adapter->getActivePresetId(), "quneo");
        EXPECT_EQ (adapter->copyMappings(), MidiInputAdapter::builtInPreset ("quneo"));

        // Renaming reads and rewrites the file by a route of its own, so it needs the same
        // refusal: what it cannot read must be left standing unchanged.
        MidiInputAdapter::updatePresetJsonName (file, "Renamed");
        EXPECT_EQ (TestHelpers::whatStandsAt (file), before);
        // Removes a folder as well as a file, so the next case starts from a free path whatever
        // this one made.
        file.deleteRecursively();
    }
}

TEST_F (MidiInputAdapterPresets, PadLightsMirrorTheStack)
{
    plugApc();
    adapter->resetToPreset ("apc_mini_mk2");
    ASSERT_TRUE (adapter->hasLedOutput());
    auto& sent = devices->recording->messages;

    coordinator->loadFileIntoCell (1, 0, StackTest::clipEndingAt (file ("bass.mid"), 1800).getFullPathName(), -1);
    coordinator->loadFileIntoCell (0, 0, StackTest::clipEndingAt (file ("drums.mid"), 1800).getFullPathName(), -1);
    // Searches from the newest message back, since a pad may be sent several times after a clear.
    // The result is channel and velocity, or -1 for both if the note was not sent at all.
    const auto lightOf = [&] (int note) {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->getNoteNumber() == note)
                return std::make_pair (it->getChannel(), (int) it->getVelocity());
        return std::make_pair (-1, -1);
    };

    sent.clear();
    adapter->updateLEDs();
    // One message per entry of the table. Empty cells are sent with velocity 0 and not skipped,
    // which turns off a pad that was lit before.
    EXPECT_EQ (sent.size(), 20u);
    EXPECT_EQ (lightOf (48), std::make_pair (7, 9)) << "Bass cell holding a clip";
    EXPECT_EQ (lightOf (56), std::make_pair (7, 5)) << "Drums cell holding a clip";
    EXPECT_EQ (lightOf (57), std::make_pair (7, 0)) << "an empty cell is off";

    // Muting and soloing from the controller while stopped relights the pads at once.
    sent.clear();
    adapter->dispatchAction (Action::RowMute, 0, -1);
    // No updateLEDs call comes in between: the action itself relights. Dimming moves the light
    // from channel 7 to channel 1 and leaves the velocity at 5.
    EXPECT_EQ (lightOf (56), std::make_pair (1, 5));
    adapter->dispatchAction (Action::RowSolo, 1, -1);
    EXPECT_EQ (lightOf (48), std::make_pair (7, 9)) << "the soloed row stays lit";
    adapter->dispatchAction (Action::RowMute, 0, -1);
    EXPECT_EQ (lightOf (56), std::make_pair (1, 5)) << "unmuted but another row soloed: still dimmed";

    // Written straight into the model, so this sends no lights; updateLEDs below picks the change
    // up.
    coordinator->model.rowSoloed = {};
    coordinator->playColumnImmediate (0, 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return coordinator->playing; }));
    sent.clear();
    adapter->updateLEDs();
    EXPECT_EQ (lightOf (48), std::make_pair (8, 3)) << "playing";
    EXPECT_EQ (lightOf (112), std::make_pair (8, 3)) << "column key of the playing column";
    EXPECT_EQ (lightOf (113), std::make_pair (7, 0));

    sent.clear();
    adapter->resetToPreset ("generic");
    EXPECT_FALSE (adapter->hasLedOutput());
    // An update sent 20 messages, leaving the preset sends 148, so more than the mapped pads are
    // darkened. They go out although hasLedOutput is false afterwards, so the darkening has to
    // come before the output is let go.
    ASSERT_EQ (sent.size(), 148u);
    EXPECT_EQ (lightOf (110), std::make_pair (7, 0));
}

TEST_F (MidiInputAdapterPresets, OnlyAnApcBasedPresetLightsPads)
{
    plugApc();
    // Has to be in place before the preset is chosen, since that is when the output is looked up
    // by name.
    devices->outputs.set (0, {"apc MINI mk2 control", "apc-out"});
    adapter->resetToPreset ("apc_mini_mk2");
    ASSERT_TRUE (adapter->hasLedOutput()) << "the name is matched ignoring case";
    ASSERT_TRUE (adapter->saveAsUserPreset ("Apc Copy"));
    adapter->resetToPreset ("generic");
    ASSERT_TRUE (adapter->loadUserPreset ("Apc Copy"));
    EXPECT_TRUE (adapter->hasLedOutput()) << "a user preset based on the APC lights its pads";

    ASSERT_TRUE (adapter->createEmptyUserPreset ("Plain"));
    EXPECT_FALSE (adapter->hasLedOutput());
    // Leaving the APC preset may itself have sent lights, so the record is emptied before checking
    // that an update without an output sends nothing.
    devices->recording->messages.clear();
    adapter->updateLEDs();
    EXPECT_TRUE (devices->recording->messages.empty());
}
