/*
 * Follows the key-shift choices from the stored configuration to the engine. fromConfiguration
 * turns stored values into settings, bringing roots into the octave and replacing unknown texts;
 * startupLogLine words them for the log, and applyTo passes them on. A table covers the reading,
 * and the second test proves by its effect on a C major chord that the stored algorithm reaches
 * the engine. The last one checks the note names for roots on either side of the octave.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "playback/KeyShiftSettings.h"
#include "playback/PlaybackEngine.h"

TEST (KeyShiftSettings, StartUpRestoresWhatWasStored)
{
    const struct
    {
        const char* name;
        bool enabled;
        int root;
        const char *scale, *foreign, *algorithm;
        // The last value in each entry is the source root, which is 0 in every case.
        KeyShiftSettings expected;
        // The root is named after it has been wrapped: 14 becomes 2 and is logged as D, and -1
        // becomes 11 and is logged as B. An empty text means that no line is logged.
        const char* log;
    } cases[] = {
        // The stored algorithm and root survive a restart.
        {"transpose", true, 7, "minor", "filter", "transpose", {true, 7, "minor", "filter", "transpose", 0}, "KeyShift: loaded G minor filter"},
        {"quantize", true, 0, "dorian", "constrain", "quantize", {true, 0, "dorian", "constrain", "quantize", 0}, "KeyShift: loaded C dorian constrain"},
        {"upper case from an older file", true, 2, "Major", "Keep", "Transpose", {true, 2, "major", "keep", "transpose", 0}, "KeyShift: loaded D major keep"},
        {"root above the octave", true, 14, "major", "keep", "quantize", {true, 2, "major", "keep", "quantize", 0}, "KeyShift: loaded D major keep"},
        {"negative root", true, -1, "major", "keep", "quantize", {true, 11, "major", "keep", "quantize", 0}, "KeyShift: loaded B major keep"},
        {"unknown texts fall back", true, 4, "", "shuffle", "warp", {true, 4, "major", "keep", "quantize", 0}, "KeyShift: loaded E major keep"},
        // Off keeps the stored choices for the next time it is switched on, and logs nothing.
        {"off", false, 9, "minor", "filter", "transpose", {false, 9, "minor", "filter", "transpose", 0}, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new configuration for each case, so no value carries over from the one before.
        ConfigurationManager::Configuration stored;
        stored.keyShiftEnabled = c.enabled;
        stored.keyShiftRootNote = c.root;
        stored.keyShiftScaleType = c.scale;
        stored.keyShiftForeignNotesMode = c.foreign;
        stored.keyShiftAlgorithm = c.algorithm;

        const auto restored = KeyShiftSettings::fromConfiguration (stored);
        EXPECT_EQ (restored.enabled, c.expected.enabled);
        EXPECT_EQ (restored.targetRoot, c.expected.targetRoot);
        EXPECT_EQ (restored.scale, c.expected.scale);
        EXPECT_EQ (restored.foreignNotes, c.expected.foreignNotes);
        EXPECT_EQ (restored.algorithm, c.expected.algorithm);
        EXPECT_EQ (restored.sourceRoot, 0);
        EXPECT_EQ (restored.startupLogLine(), c.log);
    }
}

TEST (KeyShiftSettings, TheEngineReceivesTheStoredAlgorithm)
{
    // A transpose from C to G moves every note by the same interval, a fifth up or a
    // fourth down; a forced quantize with "keep" would leave C, E and G where they are.
    ConfigurationManager::Configuration stored;
    // Scale and foreign-notes mode are not set here and keep the configuration's defaults.
    stored.keyShiftEnabled = true;
    stored.keyShiftRootNote = 7;
    stored.keyShiftAlgorithm = "transpose";

    PlaybackEngine engine;
    KeyShiftSettings::fromConfiguration (stored).applyTo (engine);

    juce::MidiMessageSequence s;
    for (int note : {60, 64, 67})
        s.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    const auto shifted = engine.applyKeyShift (s);

    std::vector<int> notes;
    // Only note-ons are compared, since the sequence may hold other events.
    for (const auto* h : shifted)
        if (h->message.isNoteOn())
            notes.push_back (h->message.getNoteNumber());
    // The three notes share one time, so their order in the result is not relied on.
    std::sort (notes.begin(), notes.end());
    // Stops here if a note was dropped or added, because notes[0] is read next.
    ASSERT_EQ (notes.size(), 3u);
    const int shift = notes[0] - 60;
    EXPECT_NE (shift, 0);
    // In C++ the remainder keeps the sign, so 12 is added before the second one. A shift of +7
    // gives 7, and a shift of -5 gives -5 + 12 = 7, so either direction to G is accepted.
    EXPECT_EQ (((shift % 12) + 12) % 12, 7);
    // The chord must keep its shape, as 67, 71, 74 or 55, 59, 62 for example.
    EXPECT_EQ (notes, (std::vector<int>{60 + shift, 64 + shift, 67 + shift}));
}

TEST (KeyShiftSettings, PitchClassNamesAreSharpAndWrap)
{
    // Covers both ends and beyond: 13 wraps to 1, -1 to 11, and -12 lands exactly on 0.
    const std::pair<int, const char*> cases[] = {{0, "C"}, {1, "C#"}, {11, "B"}, {13, "C#"}, {-1, "B"}, {-12, "C"}};
    for (auto [root, name] : cases)
        EXPECT_EQ (KeyShiftSettings::pitchClassName (root), name) << root;
}
