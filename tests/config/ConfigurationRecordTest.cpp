/*
 * Pins down the default settings record in three steps: the bare record with its member defaults,
 * the record the manager fills in, and the synth presets that go into it. The generic parts are
 * juce::var trees, so the tests read them by key and use keysOf to compare property names together
 * with their order. Nothing here writes a settings file; the checks work on values in memory and
 * on JSON text built from them. One test fixes how copies behave, because a copied record still
 * points at the same objects inside.
 */
#include "ConfigurationTestHelpers.h"

#include "config/SynthPresets.h"

using ConfigTestHelpers::keysOf;

namespace
{
// Adds nothing to its base; it gives these tests a suite name of their own and keeps the folder
// clean-up.
class ConfigurationRecordTest : public ConfigTestHelpers::ConfigFileTest
{
};
} // namespace

TEST_F (ConfigurationRecordTest, DefaultConstructedRecord)
{
    // Built without a manager, so these values come from the record alone. The next test shows
    // what createDefaultConfiguration adds on top.
    const ConfigurationManager::Configuration c;
    EXPECT_EQ (c.configVersion, 1);
    EXPECT_TRUE (c.lastAppVersion.isEmpty());
    EXPECT_EQ (c.logLevel, "DEBUG");
    EXPECT_EQ (c.sortColumn, 4);
    EXPECT_TRUE (c.sortAscending);
    // The extra parentheses are needed: the macro would otherwise split its arguments at the
    // commas inside the braces.
    EXPECT_EQ (c.windowBounds, (WindowBounds{100, 100, 1200, 800}));
    EXPECT_EQ (c.smartCollectionEditorWindowBounds, (WindowBounds{100, 100, 800, 600}));
    EXPECT_EQ (c.drumMappingWindowBounds, (WindowBounds{}));
    EXPECT_EQ (c.sampleRate, 44100.0);
    EXPECT_EQ (c.bufferSize, 512);
    EXPECT_EQ (c.systemSynthMasterVolume, 1.0f);
    EXPECT_EQ (c.systemSynthInstrumentSelection, 1);
    EXPECT_TRUE (c.systemSynthChannelInstruments.isEmpty());
    EXPECT_TRUE (c.loopPlaybackEnabled);
    EXPECT_FALSE (c.stopPlaybackOnFocusLost);
    EXPECT_TRUE (c.loopProgression);
    EXPECT_EQ (c.voiceDirection, "BottomUp");
    EXPECT_EQ (c.keyShiftAlgorithm, "quantize");
    EXPECT_EQ (c.playbackQuantization, "beat");
    EXPECT_EQ (c.galaxyViewMode, "galaxy");
    EXPECT_EQ (c.masterTempoBPM, 120.0);

    // Void means that no value was set, which is not the same as an empty object or array.
    // Pointers let the loop look at the members themselves without copying them.
    for (auto* v : {&c.flexibleCollections, &c.genres, &c.synthPresets, &c.columnFilters, &c.galaxyCategoryColors,
                    &c.galaxyDrumSubColors})
        EXPECT_TRUE (v->isVoid());
}

TEST_F (ConfigurationRecordTest, DefaultConfiguration)
{
    ConfigurationManager manager;
    const auto c = manager.createDefaultConfiguration();

    EXPECT_EQ (c.configVersion, 1);
    EXPECT_EQ (c.logLevel, "DEBUG");
    EXPECT_TRUE (c.columnOrder.isEmpty());
    // The bare record leaves this array empty, while the manager fills it with sixteen zeros. The
    // size is checked first because a loop over an empty array would pass without testing
    // anything.
    ASSERT_EQ (c.systemSynthChannelInstruments.size(), 16);
    for (auto program : c.systemSynthChannelInstruments)
        EXPECT_EQ (program, 0);

    // StringArray equality compares position by position, so a reordered collection fails here
    // just as a missing one does.
    EXPECT_EQ (keysOf (c.flexibleCollections),
               juce::StringArray ({"bass", "drums", "melody", "chord", "pad", "arpeggios", "plucks"}));

    const auto bass = c.flexibleCollections["bass"];
    EXPECT_EQ (keysOf (bass), juce::StringArray ({"name", "icon", "enabled", "use_search_terms",
                                                  "ai_classification_types", "exclude_drums", "search_terms"}));
    EXPECT_EQ (bass["search_terms"].size(), 5);
    EXPECT_EQ (bass["ai_classification_types"][0].toString(), "bass");

    const auto drums = c.flexibleCollections["drums"];
    EXPECT_EQ (drums["name"].toString(), "Drums & Percussion");
    // Asks for the property itself, because reading a missing key gives a void value that converts
    // to false and would look like a stored false.
    EXPECT_FALSE (drums.getDynamicObject()->hasProperty ("exclude_drums"));

    // The arpeggio icon keeps the two characters earlier versions stored.
    const auto icon = c.flexibleCollections["arpeggios"]["icon"].toString();
    // Each value is a character of its own. A length of 1 would mean that the pair had been read
    // as one UTF-8 sequence.
    EXPECT_EQ (icon.length(), 2);
    EXPECT_EQ (icon[0], (juce::juce_wchar) 0xc2);
    EXPECT_EQ (icon[1], (juce::juce_wchar) 0xa7);
    EXPECT_EQ (c.flexibleCollections["plucks"]["icon"].toString(), "!");

    EXPECT_EQ (c.synthPresets.size(), 6);
    EXPECT_EQ (keysOf (c.galaxyCategoryColors), juce::StringArray ({"Drums", "Bass", "Melody", "Chords", "Pad",
                                                                    "Arpeggios", "Plucks", "Song", "Other"}));
    EXPECT_EQ (c.galaxyCategoryColors["Other"].toString(), "7E96AA");
    EXPECT_EQ (keysOf (c.galaxyDrumSubColors),
               juce::StringArray ({"Kick", "Snare", "HiHat", "Clap", "Perc", "Drum Loop"}));
    EXPECT_EQ (c.galaxyDrumSubColors["Drum Loop"].toString(), "B8956A");
}

TEST_F (ConfigurationRecordTest, CopiesShareWholeValuesUntilReassigned)
{
    ConfigurationManager::Configuration source;
    source.genres = juce::var (new juce::DynamicObject());

    // Copying a var that holds an object copies a counted reference, so both records now point at
    // the same DynamicObject and a change through either shows in both.
    auto copy = source;
    copy.genres.getDynamicObject()->setProperty ("House", 1);
    EXPECT_TRUE (source.genres.getDynamicObject()->hasProperty ("House"));

    // Assigning a new var swaps the reference in this record only. Code that wants to change a
    // copy without touching the source has to do this first.
    copy.genres = juce::var (new juce::DynamicObject());
    copy.genres.getDynamicObject()->setProperty ("Techno", 1);
    EXPECT_FALSE (source.genres.getDynamicObject()->hasProperty ("Techno"));
}

TEST_F (ConfigurationRecordTest, DefaultSynthPresets)
{
    const auto presets = ConfigurationManager::createDefaultSynthPresets();
    ASSERT_TRUE (presets.isArray());
    // Stops the test on a wrong size, since the loop and presets[5] below index the array
    // directly.
    ASSERT_EQ (presets.size(), 6);

    const char* names[] = {"Bass", "Piano", "Synth Lead", "Pad", "Strings", "Bell"};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (presets[i]["name"].toString(), names[i]);
        // Only index 1, the piano, is transposed, by 12; the other five stay at 0.
        EXPECT_EQ ((int) presets[i]["transpose"], i == 1 ? 12 : 0);
    }

    EXPECT_EQ (keysOf (presets[0]), juce::StringArray ({"name",
                                                        "oscillatorType",
                                                        "oscillatorLevel",
                                                        "detune",
                                                        "transpose",
                                                        "useSubOscillator",
                                                        "subOscillatorLevel",
                                                        "subOscillatorOctave",
                                                        "attack",
                                                        "decay",
                                                        "sustain",
                                                        "release",
                                                        "filterType",
                                                        "filterCutoff",
                                                        "filterResonance",
                                                        "filterEnvelopeAmount",
                                                        "filterAttack",
                                                        "filterDecay",
                                                        "filterSustain",
                                                        "filterRelease",
                                                        "useChorus",
                                                        "chorusDepth",
                                                        "chorusRate",
                                                        "masterVolume"}));

    // Floats are stored to four places, so single-precision noise never reaches the file.
    const auto text = juce::JSON::toString (presets);
    // The comma pins the end of the number. The float 0.85f widened to double is about
    // 0.8500000238, which would not match this text.
    EXPECT_TRUE (text.contains ("\"oscillatorLevel\": 0.85,"));
    EXPECT_TRUE (text.contains ("\"detune\": 0.005,"));
    EXPECT_TRUE (text.contains ("\"attack\": 1.5,"));
    EXPECT_FALSE (text.contains ("0000000"));

    const auto bell = presets[5];
    EXPECT_EQ ((int) bell["filterType"], 2);
    EXPECT_EQ ((double) bell["subOscillatorOctave"], 4.0);
    // Exact comparison works because the stored double was rounded: 0.001f widened unrounded is
    // about 0.00100000005 and would differ from 0.001.
    EXPECT_EQ ((double) bell["attack"], 0.001);
    EXPECT_EQ ((double) bell["masterVolume"], 0.75);
    EXPECT_FALSE ((bool) bell["useChorus"]);

    // These presets are plain structs with float members, not yet rounded for storage, so the
    // checks allow for float precision.
    const auto piano = SynthPresets::createPianoPreset();
    EXPECT_TRUE (piano.useChorus);
    EXPECT_FLOAT_EQ (piano.chorusDepth, 0.08f);
    EXPECT_FLOAT_EQ (piano.filterCutoff, 12000.0f);
    EXPECT_FLOAT_EQ (SynthPresets::createPadPreset().release, 2.0f);
}
