/*
 * Sends key presses to MainKeyShortcuts over a FakeCommandTarget and checks, for each press,
 * whether the key was consumed and which commands were called. Most presses are rows in a table
 * that runCases works through, with a fresh target and shortcuts object for each row, so no state
 * passes from one row to the next. The Escape test keeps one target instead, because there each
 * press depends on the state the press before it left. A last test checks the arithmetic behind
 * the arrow keys directly, then once through a key press.
 */
#include "FakeCommandTarget.h"
#include "app/MainKeyShortcuts.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The modifiers are plain ints so that rows can combine them with |, as in cmd | shift, and still
// pass the result to juce::ModifierKeys.
constexpr int none = 0;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
// On Windows and Linux JUCE gives the Command and Ctrl modifiers the same bit, while on macOS they
// differ. Rows therefore name the one they mean.
constexpr int cmd = juce::ModifierKeys::commandModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

// Without a text argument the press carries only its key code. The rows "without its text" use
// this to show that a Command shortcut is found by code alone.
juce::KeyPress key (int code, int modifiers = none, juce::juce_wchar text = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (modifiers), text);
}

/** A printable key as the window delivers it: Shift gives the upper case. */
juce::KeyPress typed (char c, int modifiers = none)
{
    // The key code is upper case with or without Shift, and only the text character follows the
    // Shift state. typed ('f') gives code 'F' with text 'f', and typed ('f', shift) gives code 'F'
    // with text 'F'.
    const auto upper = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c);
    return key ((int) upper, modifiers, (modifiers & shift) != 0 ? upper : (juce::juce_wchar) c);
}

using Setup = std::function<void (FakeCommandTarget&)>;

// One press and its full outcome. The calls must match exactly and in order, so an empty list
// means that no command may run.
struct Case
{
    const char* name;
    juce::KeyPress press;
    Setup setup;
    bool textEditorFocus;
    // The expected return value of keyPressed. True together with empty calls means the key is
    // swallowed without effect, and false means it goes on to whoever handles it next.
    bool consumed;
    juce::StringArray calls;
};

// Halfway through a file of length 100, so a step of a tenth lands on 60 or 40. Rows that need
// another position call this first and then overwrite the position, since the other order would
// lose their value.
void playing (FakeCommandTarget& t)
{
    t.playing = true;
    t.length = 100.0;
    t.position = 50.0;
}

void runCases (const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        FakeCommandTarget target;
        // A row with {} as its setup holds an empty std::function, and calling that would throw,
        // so the row then runs on the target's defaults.
        if (c.setup)
            c.setup (target);
        // Built after the setup has run and declared after the target, so the shortcuts object is
        // destroyed before the target it works on.
        MainKeyShortcuts shortcuts (target);
        EXPECT_EQ (shortcuts.keyPressed (c.press, c.textEditorFocus), c.consumed) << c.name;
        EXPECT_EQ (target.calls, c.calls) << c.name;
    }
}
} // namespace

// A seek is recorded as the new position and its fraction of the length: from 50 of 100, right
// gives 60.000 and 0.600. From 95 the step would reach 105 and is held at 100. Arrows are consumed
// even when nothing plays, but with Shift or Ctrl they go on.
TEST (MainKeyShortcuts, PlaybackKeys)
{
    // In the galaxy view Space only stops playback. The idle row has row 3 selected and still
    // expects no call, so the selection must not start playing there, yet the key is consumed.
    runCases ({
        {"space plays the first selected row", key (' ', none, ' '), [] (auto& t) { t.selectedFileIndex = 7; }, false, true, {"reportPlayClick(7)"}},
        {"space with shift too", key (' ', shift, ' '), [] (auto& t) { t.selectedFileIndex = 0; }, false, true, {"reportPlayClick(0)"}},
        {"space without a selection goes on", key (' ', none, ' '), {}, false, false, {}},
        {"space in a text field goes on", key (' ', none, ' '), [] (auto& t) { t.selectedFileIndex = 2; }, true, false, {}},
        {"space under a modal goes on", key (' ', none, ' '), [] (auto& t) { t.selectedFileIndex = 2; t.modal = true; }, false, false, {}},
        {"space without a centre panel goes on", key (' ', none, ' '), [] (auto& t) { t.selectedFileIndex = 2; t.centerPanel = false; }, false, false, {}},
        {"space in the galaxy stops playback", key (' ', none, ' '), [] (auto& t) { t.galaxy = true; playing (t); }, false, true, {"stopPlaybackFromGalaxy"}},
        {"space in the galaxy while idle is swallowed", key (' ', none, ' '), [] (auto& t) { t.galaxy = true; t.selectedFileIndex = 3; }, false, true, {}},
        {"space in the galaxy without an integrator", key (' ', none, ' '), [] (auto& t) { t.galaxy = true; playing (t); t.integrator = false; }, false, true, {}},
        {"right arrow steps a tenth forward", key (juce::KeyPress::rightKey), playing, false, true, {"seek(60.000,0.600)"}},
        {"left arrow steps a tenth back", key (juce::KeyPress::leftKey), playing, false, true, {"seek(40.000,0.400)"}},
        {"right arrow at 95 % stops at the end", key (juce::KeyPress::rightKey), [] (auto& t) { playing (t); t.position = 95.0; }, false, true, {"seek(100.000,1.000)"}},
        {"left arrow at 5 % stops at the start", key (juce::KeyPress::leftKey), [] (auto& t) { playing (t); t.position = 5.0; }, false, true, {"seek(0.000,0.000)"}},
        {"arrows while nothing plays are swallowed", key (juce::KeyPress::rightKey), {}, false, true, {}},
        {"arrow with shift goes on", key (juce::KeyPress::rightKey, shift), playing, false, false, {}},
        {"arrow with ctrl goes on", key (juce::KeyPress::leftKey, ctrl), playing, false, false, {}},
        {"F10 panics", key (juce::KeyPress::F10Key), {}, false, true, {"panic"}},
        {"F10 with shift is not panic", key (juce::KeyPress::F10Key, shift), {}, false, false, {}},
    });
}

// The same letter means different things with and without Command: plain g toggles the galaxy
// view, Command g finds the next match. The output letters must not switch the output when Command
// is held. The row with cmd | shift and a has plug-ins present, so only the modifiers can be what
// holds the switch back.
TEST (MainKeyShortcuts, OutputLettersAndTheirCtrlTwins)
{
    runCases ({
        {"d system synth", typed ('d'), {}, false, true, {"setOutputMode(3)"}},
        {"f drum kit", typed ('f'), {}, false, true, {"setOutputMode(2)"}},
        {"shift f drum kit too", typed ('f', shift), {}, false, true, {"setOutputMode(2)"}},
        {"s internal synth", typed ('s'), {}, false, true, {"setOutputMode(1)"}},
        {"a with a plug-in", typed ('a'), [] (auto& t) { t.pluginCount = 1; }, false, true, {"setOutputMode(0)"}},
        {"a without a plug-in keeps the output and says why", typed ('a'), {}, false, true, {"explainUnavailableOutput(0)"}},
        {"letters without an output are swallowed", typed ('d'), [] (auto& t) { t.audioOutput = false; }, false, true, {}},
        // Ctrl is Command here and keeps its text character: these are the Command rows.
        {"ctrl f focuses search", typed ('f', cmd), {}, false, true, {"focusSearchField"}},
        {"ctrl f without its text", key ('F', cmd), {}, false, true, {"focusSearchField"}},
        {"ctrl s is no output switch", typed ('s', cmd), {}, false, false, {}},
        {"ctrl d is no output switch", typed ('d', ctrl), {}, false, false, {}},
        {"ctrl shift a is no output switch", typed ('a', cmd | shift), [] (auto& t) { t.pluginCount = 2; }, false, false, {}},
        {"g toggles the galaxy", typed ('g'), {}, false, true, {"setGalaxyViewActive(true)"}},
        {"G toggles it back", typed ('g', shift), [] (auto& t) { t.galaxy = true; }, false, true, {"setGalaxyViewActive(false)"}},
        {"g in a text field goes on", typed ('g'), {}, true, false, {}},
        {"ctrl g finds the next match", typed ('g', cmd), {}, false, true, {"findNext"}},
        {"ctrl g without a centre panel is swallowed", typed ('g', cmd), [] (auto& t) { t.centerPanel = false; }, false, true, {}},
    });
}

// Command with 1 or 2 shows a tab and then moves the focus to it, while a plain digit shows the
// collections tab and leaves the focus alone. They also differ when the left panel is hidden:
// Command 2 is swallowed, but a plain 9 still asks for the tab. Shift matters for r, though f and
// g accept it.
TEST (MainKeyShortcuts, PanelsSearchRatingAndThumbnails)
{
    runCases ({
        {"ctrl 1 folders", key ('1', cmd), {}, false, true, {"showLeftPanelTab(false)", "focusLeftPanel"}},
        {"ctrl 2 collections", key ('2', cmd), {}, false, true, {"showLeftPanelTab(true)", "focusLeftPanel"}},
        {"ctrl 2 with the left panel hidden", key ('2', cmd), [] (auto& t) { t.leftVisible = false; }, false, true, {}},
        {"ctrl 3 centre", key ('3', cmd), {}, false, true, {"focusCenterPanel"}},
        {"digit shows collections", key ('5', none, '5'), {}, false, true, {"showLeftPanelTab(true)"}},
        {"digit 9 while the left panel is hidden", key ('9', none, '9'), [] (auto& t) { t.leftVisible = false; }, false, true, {"showLeftPanelTab(true)"}},
        {"digit without a left panel", key ('1', none, '1'), [] (auto& t) { t.leftPanel = false; }, false, true, {}},
        {"digit 0 is no collection key", key ('0', none, '0'), {}, false, false, {}},
        {"r rates", typed ('r'), {}, false, true, {"startQuickRatingMode"}},
        {"t tags", typed ('t'), {}, false, true, {"startQuickTagMode"}},
        {"r without the right panel", typed ('r'), [] (auto& t) { t.rightPanel = false; }, false, true, {}},
        {"shift r is not the rating key", typed ('r', shift), {}, false, false, {}},
        {"ctrl shift c clears thumbnails", key ('C', cmd | shift), {}, false, true, {"clearAllThumbnails"}},
        {"ctrl k clears thumbnails", key ('K', cmd), {}, false, true, {"clearAllThumbnails"}},
        {"ctrl k without the integrator", key ('K', cmd), [] (auto& t) { t.thumbnailIntegrator = false; }, false, true, {}},
        {"ctrl comma opens audio settings", key (',', cmd), {}, false, true, {"showAudioSettings"}},
        {"alt comma does not", key (',', alt), {}, false, false, {}},
        {"ctrl q quits", typed ('q', cmd), {}, false, true, {"quitApplication"}},
        {"ctrl q without its text quits", key ('Q', cmd), {}, false, true, {"quitApplication"}},
        {"plain q does not quit", typed ('q'), {}, false, false, {}},
        {"unbound key goes on", typed ('x'), {}, false, false, {}},
    });
}

// Each Escape undoes one layer only: the running learn, then learn mode itself, then the search
// text. Joining two steps would shorten the list of calls, and a wrong order would change it.
TEST (MainKeyShortcuts, EscapeLeavesLearnModeStepByStepThenClearsTheSearch)
{
    FakeCommandTarget target;
    target.learnMode = true;
    target.learning = true;
    MainKeyShortcuts shortcuts (target);
    const auto escape = key (juce::KeyPress::escapeKey);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (shortcuts.keyPressed (escape, false));
    EXPECT_EQ (target.calls, juce::StringArray ({"cancelControllerLearn", "leaveControllerLearnMode", "clearSearch"}));

    // A modal dialog owns Escape's learn-mode meaning: learn mode stays on.
    target.calls.clear();
    // The presses above ended both learn states, so they are switched on again here. The shortcuts
    // object already exists at this point, so it has to read the target's state at the time of
    // each press.
    target.learnMode = target.learning = target.modal = true;
    EXPECT_TRUE (shortcuts.keyPressed (escape, false));
    EXPECT_EQ (target.calls, juce::StringArray ("clearSearch"));
    EXPECT_TRUE (target.learnMode);

    // Escape with a modifier is no learn-mode key and no search key.
    target.calls.clear();
    // With the modal flag off and learn mode still on, a plain Escape would have work to do, so
    // only Shift can be the reason the key is refused.
    target.modal = false;
    EXPECT_FALSE (shortcuts.keyPressed (key (juce::KeyPress::escapeKey, shift), false));
    EXPECT_TRUE (target.calls.isEmpty());
}

// The step is a tenth of the length, and the result is kept between 0 and the length. With length
// 20 the step is 2: 10 becomes 12, 19.5 would become 21.5 and is cut to 20, and 0.5 would become
// -1.5 and is raised to 0. A length of zero gives 0 from any position, here from 3.
TEST (MainKeyShortcuts, SteppedPositionStaysInsideTheFile)
{
    EXPECT_DOUBLE_EQ (MainKeyShortcuts::steppedPosition (10.0, 20.0, true), 12.0);
    EXPECT_DOUBLE_EQ (MainKeyShortcuts::steppedPosition (19.5, 20.0, true), 20.0);
    EXPECT_DOUBLE_EQ (MainKeyShortcuts::steppedPosition (0.5, 20.0, false), 0.0);
    EXPECT_DOUBLE_EQ (MainKeyShortcuts::steppedPosition (3.0, 0.0, true), 0.0);

    FakeCommandTarget target;
    target.playing = true;
    MainKeyShortcuts shortcuts (target);
    EXPECT_TRUE (shortcuts.keyPressed (key (juce::KeyPress::rightKey), false));
    EXPECT_EQ (target.calls, juce::StringArray ("seek(0.000,0.000)")); // zero length: fraction 0, no division
}
