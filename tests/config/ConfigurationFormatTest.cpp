/*
 * Checks how the settings record is read from JSON and written back, without going through the
 * settings file. Reading is forgiving: wrong types, absent keys and numbers out of range end in a
 * default or a limit, not in a failure. Writing fixes the order of keys, leaves out optional
 * settings that are not set, and rounds or limits some values. The round trip joins both
 * directions through real JSON text. The expectations are thus the file format itself, and
 * changing one changes how existing settings files are understood.
 */
#include "ConfigurationTestHelpers.h"

#include <cmath>
#include <functional>
#include <limits>

using ConfigTestHelpers::keysOf;
using Configuration = ConfigurationManager::Configuration;

namespace
{
// Supplies a fresh manager for each test, plus a short way to turn JSON text into a settings
// record.
class ConfigurationFormatTest : public ConfigTestHelpers::ConfigFileTest
{
protected:
    Configuration read (const juce::String& json)
    {
        // JSON::parse() accepts an object or an array at the root and gives void for anything
        // else. The fallback lets a bare value such as 12 reach the reader, which must cope with
        // that too.
        const auto parsed = juce::JSON::parse (json);
        return manager->configurationFromVar (parsed.isVoid() ? juce::JSON::fromString (json) : parsed);
    }

    void SetUp() override
    {
        ConfigFileTest::SetUp();
        // Created after the base class has prepared its surroundings, and destroyed before they
        // are taken down again.
        manager = std::make_unique<ConfigurationManager>();
    }

    void TearDown() override
    {
        manager.reset();
        ConfigFileTest::TearDown();
    }

    /** One JSON text read into a record, and what must hold of it. */
    struct ReadCase
    {
        const char* json;
        std::function<void (const Configuration&)> check;
    };

    void checkReadings (std::initializer_list<ReadCase> cases)
    {
        for (auto& c : cases)
        {
            // Prints the JSON text with a failure, because all the cases share the same loop.
            SCOPED_TRACE (c.json);
            c.check (read (c.json));
        }
    }

    std::unique_ptr<ConfigurationManager> manager;
};

// The root keys of a default configuration in the order they are written. The comparison covers
// the order, so moving a key fails as surely as dropping one. Optional keys are added where a test
// sets them.
const juce::StringArray defaultRootKeys{"configVersion",
                                        "lastAppVersion",
                                        "layout",
                                        "flexible_collections",
                                        "logging",
                                        "audio",
                                        "drumMapping",
                                        "multitrackSplitter",
                                        "midiStack",
                                        "keyShift",
                                        "vivarOra",
                                        "synthPresets",
                                        "showEmptyFolders",
                                        "showSubfolderCounts",
                                        "largeLibraryTipShown",
                                        "speedControl",
                                        "autoPlayEnabled",
                                        "playbackQuantization",
                                        "dawSyncEnabled",
                                        "stopPlaybackOnDrag",
                                        "autoFollowDAWTransport",
                                        "loopPlaybackEnabled",
                                        "stopPlaybackOnFocusLost",
                                        "backgroundScanEnabled",
                                        "backgroundScanFolderIndex",
                                        "backgroundScanComplete",
                                        "galaxyMigrationVersion",
                                        "galaxyViewActive",
                                        "galaxyViewMode",
                                        "galaxyZoomLevel",
                                        "galaxyPanX",
                                        "galaxyPanY",
                                        "galaxyCategoryColors",
                                        "galaxyDrumSubColors"};
} // namespace

// What the reader makes of partial, misplaced and mistyped input. The version is looked up under
// "configVersion" first, and "version" counts only when that is absent: 2 and 1 together give 1.
TEST_F (ConfigurationFormatTest, ReadingRules)
{
    checkReadings ({
        {"{}",
         [] (const Configuration& c) {
             // An empty object yields the full defaults, including the six synth presets.
             EXPECT_EQ (c.configVersion, 1);
             EXPECT_EQ (c.synthPresets.size(), 6);
         }},
        {"[1, 2]",
         [] (const Configuration& c) {
             // An array has no keys, so it reads like an empty object and does not fail.
             EXPECT_EQ (c.configVersion, 1);
             EXPECT_EQ (c.sortColumn, 4);
         }},
        {"12", [] (const Configuration& c) { EXPECT_EQ (c.configVersion, 1); }},
        {R"({"version": 2})", [] (const Configuration& c) { EXPECT_EQ (c.configVersion, 2); }},
        {R"({"version": 2, "configVersion": 1})", [] (const Configuration& c) { EXPECT_EQ (c.configVersion, 1); }},
        {R"({"configVersion": "3"})", [] (const Configuration& c) { EXPECT_EQ (c.configVersion, 3); }},
        {R"({"layout": {"sortAscending": null, "sortColumn": "7"}})",
         [] (const Configuration& c) {
             // Values are converted, not checked for type: null becomes false and the text "7"
             // becomes the number 7.
             EXPECT_FALSE (c.sortAscending);
             EXPECT_EQ (c.sortColumn, 7);
         }},
        {R"({"layout": [], "audio": 5})",
         [] (const Configuration& c) {
             // A group of the wrong type is treated as absent, and all its settings take their
             // defaults.
             EXPECT_EQ (c.windowBounds, (WindowBounds{100, 100, 1200, 800}));
             EXPECT_EQ (c.bufferSize, 512);
         }},
        {R"({"layout": {"windowBounds": {"width": 900}, "smartCollectionEditorWindowBounds": {"x": 5}}})",
         [] (const Configuration& c) {
             // Defaults fill in field by field, from the setting concerned: a lone width of 900
             // keeps 100, 100 and 800 of the main window, while the editor window falls back to
             // 800 by 600.
             EXPECT_EQ (c.windowBounds, (WindowBounds{100, 100, 900, 800}));
             EXPECT_EQ (c.smartCollectionEditorWindowBounds, (WindowBounds{5, 100, 800, 600}));
         }},
        {R"({"layout": {"windowBounds": "big"}})",
         [] (const Configuration& c) { EXPECT_EQ (c.windowBounds, (WindowBounds{100, 100, 1200, 800})); }},
        {R"({"drumMapping": {"windowBounds": {"x": 10}}})",
         [] (const Configuration& c) { EXPECT_EQ (c.drumMappingWindowBounds, (WindowBounds{10, 0, 0, 0})); }},
        {R"({"audio": {"drumMappingEnabled": true, "activeDrumMappingFile": "kit.csv",
                         "drumMappingWindowBounds": {"x": 3, "height": 9}}})",
         [] (const Configuration& c) {
             // Without a "drumMapping" group these settings are taken from "audio". Bounds given
             // there are filled up with zeros: x = 3 and height = 9 give 3, 0, 0, 9.
             EXPECT_TRUE (c.drumMappingEnabled);
             EXPECT_EQ (c.activeDrumMappingFile, "kit.csv");
             EXPECT_EQ (c.drumMappingWindowBounds, (WindowBounds{3, 0, 0, 9}));
         }},
        {R"({"drumMapping": [], "audio": {"drumMappingEnabled": true, "activeDrumMappingFile": "kit.csv"}})",
         [] (const Configuration& c) {
             // Once the "drumMapping" key exists, even with an unusable value, "audio" is no
             // longer consulted and the defaults apply. Otherwise old values could override newer
             // ones.
             EXPECT_FALSE (c.drumMappingEnabled);
             EXPECT_TRUE (c.activeDrumMappingFile.isEmpty());
         }},
        {R"({"drumMapping": {"enabled": false}, "audio": {"drumMappingEnabled": true}})",
         [] (const Configuration& c) { EXPECT_FALSE (c.drumMappingEnabled); }},
        {R"({"audio": {"systemSynthChannelInstruments": [200, -5, 33]}})",
         [] (const Configuration& c) {
             // The record holds 16 channels whatever the file says: 200 is limited to 127, -5 to
             // 0, and the channels not listed become 0.
             ASSERT_EQ (c.systemSynthChannelInstruments.size(), 16);
             EXPECT_EQ (c.systemSynthChannelInstruments[0], 127);
             EXPECT_EQ (c.systemSynthChannelInstruments[1], 0);
             EXPECT_EQ (c.systemSynthChannelInstruments[2], 33);
             EXPECT_EQ (c.systemSynthChannelInstruments[15], 0);
         }},
        {R"({"audio": {"systemSynthChannelInstruments": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]}})",
         [] (const Configuration& c) {
             // Of twenty entries the first sixteen are kept, so the last channel has 16 and the
             // values 17 to 20 are dropped.
             ASSERT_EQ (c.systemSynthChannelInstruments.size(), 16);
             EXPECT_EQ (c.systemSynthChannelInstruments[15], 16);
         }},
        {R"({"audio": {"systemSynthChannelInstruments": "piano"}})",
         [] (const Configuration& c) { EXPECT_EQ (c.systemSynthChannelInstruments.size(), 16); }},
        {R"({"audio": {"rightPanelPreviewChannel": 0}})",
         [] (const Configuration& c) { EXPECT_EQ (c.rightPanelPreviewChannel, 1); }},
        {R"({"audio": {"rightPanelPreviewChannel": 99}})",
         [] (const Configuration& c) { EXPECT_EQ (c.rightPanelPreviewChannel, 16); }},
        {R"({"speedControl": {"multiplier": 4.5, "masterTempoBPM": 300.5}})",
         [] (const Configuration& c) {
             // Speed and tempo are not limited like most other numbers: a value outside the range
             // is discarded for the default, so 4.5 gives 1.0 and not 4.0.
             EXPECT_EQ (c.speedMultiplier, 1.0);
             EXPECT_EQ (c.masterTempoBPM, 120.0);
         }},
        {R"({"speedControl": {"multiplier": 4.0, "masterTempoBPM": 300.0}})",
         [] (const Configuration& c) {
             // The upper ends, 4.0 and 300, still belong to the range.
             EXPECT_EQ (c.speedMultiplier, 4.0);
             EXPECT_EQ (c.masterTempoBPM, 300.0);
         }},
        {R"({"speedControl": {"multiplier": 0.25, "masterTempoBPM": 20}})",
         [] (const Configuration& c) {
             // Small values are taken too: 0.25 and 20 come through unchanged.
             EXPECT_EQ (c.speedMultiplier, 0.25);
             EXPECT_EQ (c.masterTempoBPM, 20.0);
         }},
        {R"({"galaxyZoomLevel": 80, "galaxyPanX": -12, "galaxyPanY": 3.5})",
         [] (const Configuration& c) {
             // Zoom and pan are moved to the nearest limit: 80 becomes 50 and -12 becomes -10,
             // while 3.5 is within range and stays.
             EXPECT_EQ (c.galaxyZoomLevel, 50.0f);
             EXPECT_EQ (c.galaxyPanX, -10.0f);
             EXPECT_EQ (c.galaxyPanY, 3.5f);
         }},
        {R"({"galaxyZoomLevel": 0.1, "galaxyPanX": 1e39, "galaxyPanY": -1e39})",
         [] (const Configuration& c) {
             // 1e39 is larger than a float can hold. Such a value gives the default, here 0, and
             // not the limit of the pan range; the ordinary 0.1 is raised to the lowest zoom, 0.5.
             EXPECT_EQ (c.galaxyZoomLevel, 0.5f);
             EXPECT_EQ (c.galaxyPanX, 0.0f);
             EXPECT_EQ (c.galaxyPanY, 0.0f);
         }},
        {R"({"galaxyZoomLevel": 1e39})", [] (const Configuration& c) { EXPECT_EQ (c.galaxyZoomLevel, 1.0f); }},
        {R"({"layout": {"columnOrder": [], "columnWidths": [120, "80"]}})",
         [] (const Configuration& c) {
             // An empty list is a valid value and stays empty. Numbers written as text are
             // converted inside lists as well.
             EXPECT_TRUE (c.columnOrder.isEmpty());
             EXPECT_EQ (c.columnWidths, juce::Array<int> ({120, 80}));
         }},
        {R"({"layout": {"columnOrder": "Name", "expandedFolderPaths": ["/a", 7]}})",
         [] (const Configuration& c) {
             // A text where a list belongs gives an empty list, not a list with that text in it.
             // Inside a real list the number 7 is taken as "7".
             EXPECT_TRUE (c.columnOrder.isEmpty());
             EXPECT_EQ (c.expandedFolderPaths, juce::StringArray ({"/a", "7"}));
         }},
        {R"({"flexible_collections": 7, "genres": {"a": 1}, "columnFilters": "x"})",
         [] (const Configuration& c) {
             // These three are stored as they come, whatever their type. Code that uses them has
             // to check the type itself, as the writer does for genres and the collections.
             EXPECT_EQ ((int) c.flexibleCollections, 7);
             EXPECT_TRUE (c.genres.isObject());
             EXPECT_EQ (c.columnFilters.toString(), "x");
         }},
        {R"({"galaxyCategoryColors": "red", "galaxyDrumSubColors": {"Kick": "000000"}})",
         [] (const Configuration& c) {
             // A value that is not an object leaves the default colours in place, whereas an
             // object replaces them as a whole: with one colour given, "Kick" is the only key left
             // and nothing is merged in.
             EXPECT_EQ (c.galaxyCategoryColors["Drums"].toString(), "E74C3C");
             EXPECT_EQ (keysOf (c.galaxyDrumSubColors), juce::StringArray ({"Kick"}));
         }},
        {R"({"logging": {"level": "info"}, "vivarOra": {"loopProgression": false}})",
         [] (const Configuration& c) {
             // The level keeps its spelling and is not changed to upper case. "loopProgression" in
             // the file has no effect, so the record keeps true.
             EXPECT_EQ (c.logLevel, "info");
             EXPECT_TRUE (c.loopProgression);
         }},
        {R"({"generationsFolder": "/music/gen", "dismissedUpdateVersion": "2.1", "unknown": {"deep": 1}})",
         [] (const Configuration& c) {
             // Unknown keys are passed over and do not disturb the settings next to them.
             EXPECT_EQ (c.generationsFolder, "/music/gen");
             EXPECT_EQ (c.dismissedUpdateVersion, "2.1");
         }},
    });
}

// Hand-edited numbers never leave a setting's range, whatever their JSON type.
TEST_F (ConfigurationFormatTest, NumbersAreHeldToTheirSettingsRange)
{
    checkReadings ({
        {R"({"audio": {"bufferSize": "1e300", "sampleRate": 1e400, "synthMasterVolume": 1.5,
                       "drumKitMasterVolume": -0.2, "systemSynthMasterVolume": 1e39}})",
         [] (const Configuration& c) {
             // Given as text, yet held to the same upper limit as a number would be.
             EXPECT_EQ (c.bufferSize, 65536);
             EXPECT_EQ (c.sampleRate, 44100.0) << "not finite: the default";
             // Volumes lie between 0 and 1: 1.5 is lowered to 1 and -0.2 raised to 0.
             EXPECT_EQ (c.synthMasterVolume, 1.0f);
             EXPECT_EQ (c.drumKitMasterVolume, 0.0f);
             EXPECT_EQ (c.systemSynthMasterVolume, 1.0f) << "beyond single precision: the default";
         }},
        {R"({"audio": {"bufferSize": -64, "sampleRate": 2e6, "systemSynthInstrumentSelection": 0}})",
         [] (const Configuration& c) {
             // The other ends: -64 becomes 0, 2e6 becomes 768000, and the instrument selection
             // starts at 1.
             EXPECT_EQ (c.bufferSize, 0);
             EXPECT_EQ (c.sampleRate, 768000.0);
             EXPECT_EQ (c.systemSynthInstrumentSelection, 1);
         }},
        {R"({"audio": {"systemSynthInstrumentSelection": 500, "rightPanelPreviewChannel": -1e300}})",
         [] (const Configuration& c) {
             // The limit has to be applied while the value is still a double. Converting -1e300 to
             // an int first is undefined in C++, and the result could land anywhere.
             EXPECT_EQ (c.systemSynthInstrumentSelection, 130);
             EXPECT_EQ (c.rightPanelPreviewChannel, 1);
         }},
        {R"({"layout": {"leftPanelWidthRatio": 2, "rightPanelWidthRatio": -1, "columnWidths": [-5, 1e12, "90"],
                        "smartCollectionEditorWindowBounds": {"y": -1e9, "height": 1e9}}})",
         [] (const Configuration& c) {
             EXPECT_EQ (c.leftPanelWidthRatio, 1.0f);
             EXPECT_EQ (c.rightPanelWidthRatio, 0.0f);
             // Limits apply to every element: -5 becomes 0, 1e12 becomes 32767, and the text "90"
             // passes as 90.
             EXPECT_EQ (c.columnWidths, juce::Array<int> ({0, 32767, 90}));
             // Positions may be negative, down to -32768, as happens with a screen placed above or
             // to the left. The x and width not given keep their defaults.
             EXPECT_EQ (c.smartCollectionEditorWindowBounds, (WindowBounds{100, -32768, 800, 32767}));
         }},
        {R"({"drumMapping": {"leftPanelWidth": 1e12}, "multitrackSplitter": {"leftPanelWidth": -3, "voiceCount": 0}})",
         [] (const Configuration& c) {
             EXPECT_EQ (c.drumMappingLeftPanelWidth, 32767);
             EXPECT_EQ (c.splitterLeftPanelWidth, 0);
             // At least one voice remains, so a count of 0 in the file becomes 1.
             EXPECT_EQ (c.voiceCount, 1);
         }},
        {R"({"keyShift": {"rootNote": 14}, "backgroundScanFolderIndex": -3, "galaxyMigrationVersion": 1e300})",
         [] (const Configuration& c) {
             EXPECT_EQ (c.keyShiftRootNote, 14) << "kept as given; its users take D from it";
             EXPECT_EQ (c.backgroundScanFolderIndex, 0);
             // This setting has no range of its own, so the limits of int itself apply, and the
             // lowest int for the version below.
             EXPECT_EQ (c.galaxyMigrationVersion, std::numeric_limits<int>::max());
         }},
        {R"({"keyShift": {"rootNote": -1}, "configVersion": -1e300, "aiTimeLimitSeconds": -1e300})",
         [] (const Configuration& c) {
             EXPECT_EQ (c.keyShiftRootNote, -1);
             EXPECT_EQ (c.configVersion, std::numeric_limits<int>::min());
             // The time limit has a lower bound of 10, so even an extreme negative number ends
             // there.
             EXPECT_EQ (c.aiTimeLimitSeconds, 10);
         }},
    });
}

// A line is logged for every key shift or VivarOra group that is read, built from the values after
// reading.
TEST_F (ConfigurationFormatTest, GroupLogLines)
{
    // Must exist before the first read, or the earliest lines would be lost.
    ConfigTestHelpers::CapturingLogger logger;

    read (R"({"keyShift": {"rootNote": 14, "scaleType": "minor", "algorithm": "quantize", "enabled": true}})");
    read (R"({"vivarOra": {"mappingMode": "nearest", "referenceFile": "", "enabled": false}})");
    read (R"({"vivarOra": {"referenceFile": "/refs/a.mid", "enabled": true}})");
    read (R"({"keyShift": {"rootNote": -1}})");
    read (R"({"keyShift": [], "vivarOra": null})");

    // Five reads give four lines, since the last one has no usable group. Root notes are named
    // modulo 12: 14 gives 2, which is D, and -1 wraps to 11, which is B. The last line shows the
    // defaults filling in for keys that were not given, and an empty reference file is shown as
    // "(none)".
    EXPECT_EQ (logger.getLines(), juce::StringArray ({"KeyShift: loaded D minor quantize (enabled)",
                                                      "VivarOra: loaded mode=nearest, refFile=(none) (disabled)",
                                                      "VivarOra: loaded mode=nearest, refFile=/refs/a.mid (enabled)",
                                                      "KeyShift: loaded B major quantize (disabled)"}));
}

TEST_F (ConfigurationFormatTest, KeyOrderOfRootAndGroups)
{
    auto c = manager->createDefaultConfiguration();
    EXPECT_EQ (keysOf (manager->configurationToVar (c)), defaultRootKeys);

    // Sets the four optional settings checked here, so that their keys appear in the output.
    c.genres = juce::Array<juce::var>{juce::var ("House")};
    c.generationsFolder = "/music/gen";
    c.columnFilters = juce::var (new juce::DynamicObject());
    c.dismissedUpdateVersion = "2.0";
    auto full = defaultRootKeys;
    // Inserted in front of a known neighbour, so the expected list follows the real position:
    // genres between the collections and logging, the generations folder between the presets and
    // "showEmptyFolders".
    full.insert (full.indexOf ("logging"), "genres");
    full.insert (full.indexOf ("showEmptyFolders"), "generationsFolder");
    full.add ("columnFilters");
    full.add ("dismissedUpdateVersion");

    const auto v = manager->configurationToVar (c);
    EXPECT_EQ (keysOf (v), full);

    EXPECT_EQ (
        keysOf (v["layout"]),
        juce::StringArray ({"lastSelectedFolder", "lastBrowsedFolderPath", "columnOrder", "columnWidths", "sortColumn",
                            "sortAscending", "leftPanelCollapsed", "rightPanelCollapsed", "leftPanelWidthRatio",
                            "rightPanelWidthRatio", "expandedFolderPaths", "recentSearchTerms", "windowBounds",
                            "smartCollectionEditorWindowBounds", "lastSmartCollectionId"}));
    EXPECT_EQ (keysOf (v["layout"]["windowBounds"]), juce::StringArray ({"x", "y", "width", "height"}));
    // The drum mapping keys that the reader still accepts under "audio" are not written here, so a
    // saved file holds them in their own group.
    EXPECT_EQ (keysOf (v["audio"]),
               juce::StringArray ({"deviceName", "deviceType", "sampleRate", "bufferSize", "synthMasterVolume",
                                   "drumKitMasterVolume", "systemSynthMasterVolume", "systemSynthChannelInstruments",
                                   "systemSynthInstrumentSelection", "abletonLinkEnabled", "abletonLinkStartStopSync",
                                   "rightPanelPreviewChannel"}));
    EXPECT_EQ (keysOf (v["drumMapping"]),
               juce::StringArray ({"enabled", "activeFile", "sourceGMFilter", "targetGMFilter", "hideUnusedNotes",
                                   "octaveEquivalence", "leftPanelWidth", "windowBounds"}));
    EXPECT_EQ (keysOf (v["multitrackSplitter"]),
               juce::StringArray ({"leftPanelWidth", "voiceCount", "voiceDirection", "drumMapping"}));
    EXPECT_EQ (keysOf (v["midiStack"]), juce::StringArray ({"lastSetPath", "expanded"}));
    EXPECT_EQ (keysOf (v["keyShift"]),
               juce::StringArray ({"enabled", "rootNote", "scaleType", "foreignNotesMode", "algorithm"}));
    // "loopProgression" does not appear, in line with the reader ignoring it.
    EXPECT_EQ (keysOf (v["vivarOra"]), juce::StringArray ({"enabled", "mappingMode", "referenceFile", "recentFiles"}));
    EXPECT_EQ (keysOf (v["speedControl"]), juce::StringArray ({"multiplier", "masterTempoEnabled", "masterTempoBPM"}));
    EXPECT_EQ (keysOf (v["logging"]), juce::StringArray ({"level"}));
}

TEST_F (ConfigurationFormatTest, WritingRules)
{
    // A bare record, not createDefaultConfiguration(): its presets and collections are unset,
    // which is what lets the test see keys being left out.
    Configuration c;
    c.synthMasterVolume = 0.756f;
    c.drumKitMasterVolume = 0.125f;
    c.systemSynthMasterVolume = 0.005f;
    c.systemSynthChannelInstruments = {5, 300, -2};
    c.genres = juce::var (new juce::DynamicObject()); // not an array: left out
    c.flexibleCollections = 7;                        // neither object nor array: left out

    const auto v = manager->configurationToVar (c);
    // Volumes are written with two decimals, with halves going up: 0.756 becomes 0.76, 0.125
    // becomes 0.13 and 0.005 becomes 0.01.
    EXPECT_FLOAT_EQ ((float) (double) v["audio"]["synthMasterVolume"], 0.76f);
    EXPECT_FLOAT_EQ ((float) (double) v["audio"]["drumKitMasterVolume"], 0.13f);
    EXPECT_FLOAT_EQ ((float) (double) v["audio"]["systemSynthMasterVolume"], 0.01f);

    const auto instruments = v["audio"]["systemSynthChannelInstruments"];
    // The writer applies the same rules as the reader: three entries are filled up with zeros to
    // 16, 300 is limited to 127 and -2 to 0.
    ASSERT_EQ (instruments.size(), 16);
    EXPECT_EQ ((int) instruments[0], 5);
    EXPECT_EQ ((int) instruments[1], 127);
    EXPECT_EQ ((int) instruments[2], 0);
    EXPECT_EQ ((int) instruments[15], 0);

    auto* root = v.getDynamicObject();
    // "version" is in the list because it is understood on reading but replaced by "configVersion"
    // on writing.
    for (auto* absent : {"genres", "flexible_collections", "synthPresets", "columnFilters", "generationsFolder",
                         "dismissedUpdateVersion", "version", "loopProgression"})
        EXPECT_FALSE (root->hasProperty (absent)) << absent;

    // The galaxy colours are always written, null when the record holds none.
    EXPECT_TRUE (root->hasProperty ("galaxyCategoryColors"));
    EXPECT_TRUE (v["galaxyCategoryColors"].isVoid());

    // Checks the text itself: the null has to be written out, and the sample rate keeps its ".0",
    // so it is read back as a floating-point number.
    const auto text = juce::JSON::toString (v, false, 15);
    EXPECT_TRUE (text.contains ("\"galaxyCategoryColors\": null,"));
    EXPECT_TRUE (text.contains ("\"sampleRate\": 44100.0,"));
}

TEST_F (ConfigurationFormatTest, RoundTripKeepsEverythingButTheDocumentedChanges)
{
    // Starts from the full defaults, then sets values that differ from them or are awkward to
    // store. All lie within the reader's ranges, as others would come back changed.
    auto c = manager->createDefaultConfiguration();
    c.configVersion = 2;
    c.lastAppVersion = "1.2.3";
    c.columnOrder = {"4", "1", "9"};
    c.columnWidths = {200, 80, 60};
    c.sortColumn = 9;
    c.sortAscending = false;
    c.leftPanelWidthRatio = 0.3f;
    // The second path has non-ASCII letters, given as UTF-8 bytes, which must survive being
    // written as JSON text.
    c.expandedFolderPaths = {"/music/a", "/music/\xc3\xa9t\xc3\xa9"};
    c.windowBounds = {10, 20, 1000, 700};
    c.logLevel = "INFO";
    // A device whose name is the text "null" must come back as that text and not as an empty
    // value.
    c.deviceName = "null";
    c.sampleRate = 48000.0;
    // Has no more than two decimals, so the rounding on writing leaves it as it is; 0.756 would
    // come back as 0.76.
    c.synthMasterVolume = 0.8f;
    c.systemSynthChannelInstruments.set (9, 118);
    c.abletonLinkEnabled = true;
    c.drumMappingEnabled = true;
    c.activeDrumMappingFile = "kit.csv";
    c.drumMappingWindowBounds = {1, 2, 3, 4};
    c.voiceCount = 4;
    c.lastSetPath = "/sets/one.json";
    c.rightPanelPreviewChannel = 10;
    c.keyShiftEnabled = true;
    c.keyShiftRootNote = 7;
    c.vivarOraRecentFiles = {"/r/1.mid", "/r/2.mid"};
    c.generationsFolder = "/music/gen";
    c.speedMultiplier = 1.5;
    c.masterTempoBPM = 97.5;
    c.loopPlaybackEnabled = false;
    c.stopPlaybackOnFocusLost = true;
    c.galaxyMigrationVersion = 1;
    c.galaxyZoomLevel = 2.5f;
    c.galaxyPanX = -3.25f;
    c.dismissedUpdateVersion = "9.9";

    // Goes through text and not just through the in-memory value, so that number formatting and
    // escaping are part of the check.
    const auto back =
        manager->configurationFromVar (juce::JSON::parse (juce::JSON::toString (manager->configurationToVar (c))));

    EXPECT_EQ (back.configVersion, 2);
    EXPECT_EQ (back.lastAppVersion, "1.2.3");
    EXPECT_EQ (back.columnOrder, c.columnOrder);
    EXPECT_EQ (back.columnWidths, c.columnWidths);
    EXPECT_EQ (back.sortColumn, 9);
    EXPECT_FALSE (back.sortAscending);
    // Compared exactly: the written text must carry enough digits to give the same float again.
    EXPECT_EQ (back.leftPanelWidthRatio, 0.3f);
    EXPECT_EQ (back.expandedFolderPaths, c.expandedFolderPaths);
    EXPECT_EQ (back.windowBounds, c.windowBounds);
    EXPECT_EQ (back.logLevel, "INFO");
    EXPECT_EQ (back.deviceName, "null");
    EXPECT_EQ (back.sampleRate, 48000.0);
    EXPECT_EQ (back.synthMasterVolume, 0.8f);
    EXPECT_EQ (back.systemSynthChannelInstruments, c.systemSynthChannelInstruments);
    EXPECT_TRUE (back.abletonLinkEnabled);
    EXPECT_TRUE (back.drumMappingEnabled);
    EXPECT_EQ (back.activeDrumMappingFile, "kit.csv");
    EXPECT_EQ (back.drumMappingWindowBounds, c.drumMappingWindowBounds);
    EXPECT_EQ (back.voiceCount, 4);
    EXPECT_EQ (back.lastSetPath, "/sets/one.json");
    EXPECT_EQ (back.rightPanelPreviewChannel, 10);
    EXPECT_TRUE (back.keyShiftEnabled);
    EXPECT_EQ (back.keyShiftRootNote, 7);
    EXPECT_EQ (back.vivarOraRecentFiles, c.vivarOraRecentFiles);
    EXPECT_EQ (back.generationsFolder, "/music/gen");
    EXPECT_EQ (back.speedMultiplier, 1.5);
    EXPECT_EQ (back.masterTempoBPM, 97.5);
    EXPECT_FALSE (back.loopPlaybackEnabled);
    EXPECT_TRUE (back.stopPlaybackOnFocusLost);
    EXPECT_EQ (back.galaxyMigrationVersion, 1);
    EXPECT_EQ (back.galaxyZoomLevel, 2.5f);
    EXPECT_EQ (back.galaxyPanX, -3.25f);
    EXPECT_EQ (back.dismissedUpdateVersion, "9.9");
    // Compares the keys because two vars holding objects are equal only if they refer to the same
    // object, and parsing creates new ones.
    EXPECT_EQ (keysOf (back.flexibleCollections), keysOf (c.flexibleCollections));
    EXPECT_EQ (back.synthPresets.size(), 6);
}

// Settings a user types into the file must survive the next whole-file save.
TEST_F (ConfigurationFormatTest, UpdateAddressAndAiTimeLimitSurviveASave)
{
    auto c = read (R"({"updateBaseUrl": "https://updates.example.org", "aiTimeLimitSeconds": 1200})");
    EXPECT_EQ (c.updateBaseUrl, "https://updates.example.org");
    EXPECT_EQ (c.aiTimeLimitSeconds, 1200);

    // A save writes what the record holds, so a key that is read but not written again would
    // disappear from the user's file at the next save.
    const auto v = manager->configurationToVar (c);
    EXPECT_EQ (v["updateBaseUrl"].toString(), "https://updates.example.org");
    EXPECT_EQ ((int) v["aiTimeLimitSeconds"], 1200);

    // Defaults are not written, and a silly limit is clamped.
    const auto defaults = manager->configurationToVar (Configuration{});
    EXPECT_FALSE (defaults.getDynamicObject()->hasProperty ("updateBaseUrl"));
    EXPECT_FALSE (defaults.getDynamicObject()->hasProperty ("aiTimeLimitSeconds"));
    // 0 is raised to the lowest allowed limit of 10.
    EXPECT_EQ (read (R"({"aiTimeLimitSeconds": 0})").aiTimeLimitSeconds, 10);
}

// The report's chart address is a setting: kept through a save, absent (the local copy) by default.
TEST_F (ConfigurationFormatTest, ReportChartAddressSurvivesASave)
{
    auto c = read (R"({"reportChartLibraryUrl": "file:///opt/charts/chart.umd.min.js"})");
    EXPECT_EQ (c.reportChartLibraryUrl, "file:///opt/charts/chart.umd.min.js");
    EXPECT_EQ (manager->configurationToVar (c)["reportChartLibraryUrl"].toString(), c.reportChartLibraryUrl);

    // Absent reads as empty, and empty is not written, so a file without this key stays without
    // it.
    EXPECT_TRUE (read ("{}").reportChartLibraryUrl.isEmpty());
    EXPECT_FALSE (manager->configurationToVar (Configuration{}).getDynamicObject()->hasProperty ("reportChartLibraryUrl"));
}
