/*
 * Turns key presses into calls on a command target, which supplies all application state. A press
 * is offered first to the listener keys (space, arrows during playback, G) and only if unclaimed
 * to the general shortcuts, including the letters that choose an audio output. Returning true
 * means the key is used up, and several shortcuts do so even when the panel they need is absent.
 * Within each handler the order of the tests is significant, because one key can match more than
 * one of them.
 */
#include "MainKeyShortcuts.h"

#include "config/LogManager.h"

#include <algorithm>

namespace
{
constexpr int keyboardModifiers = juce::ModifierKeys::allKeyboardModifiers;

// Masks out the mouse button flags that share the same raw value, so a held button cannot spoil an
// exact comparison.
int modifierSet (const juce::KeyPress& key)
{
    return key.getModifiers().getRawFlags() & keyboardModifiers;
}

/** The key code and exactly this modifier set; letters compared without regard to case. */
bool isKey (const juce::KeyPress& key, int keyCode, int modifiers = 0)
{
    // The modifier set must be equal, not merely included: Ctrl+Shift+F does not match 'F' with
    // command, and a plain 'f' matches 'F' with no modifiers.
    return modifierSet (key) == modifiers && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) keyCode);
}

/** The lower-case text character of a letter key typed without Ctrl, else 0. On Linux the
    text character survives Ctrl, so the modifier decides. */
juce::juce_wchar plainLetter (const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() || key.getModifiers().isCtrlDown())
        return 0;
    // Shift and Alt are not filtered out, so Shift+G still yields 'g'.
    return juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
}

// In JUCE this is the Cmd key on macOS and the same flag as Ctrl on Windows and Linux.
constexpr int command = juce::ModifierKeys::commandModifier;

// One row ties a lower-case letter to the mode number passed to setOutputMode; the name is used
// only in the log. Letters must be lower case, because plainLetter returns them that way.
struct OutputLetter
{
    juce::juce_wchar letter;
    int mode;
    const char* name;
};

const OutputLetter outputLetters[] = {
    {'a', 0, "Plugin"},
    {'d', 3, "System Synth"},
    {'f', 2, "Drumkit"},
    {'s', 1, "Internal Synth"},
};
} // namespace

MainKeyShortcuts::MainKeyShortcuts (MainCommandTarget& commandTarget)
    : target (commandTarget)
{
}

bool MainKeyShortcuts::isTextEditorFocused()
{
    // The cast of a null pointer is null, so having no focused component counts as no text editor.
    return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
}

double MainKeyShortcuts::steppedPosition (double position, double length, bool forward)
{
    // Moves by a tenth of the length and stays inside it. With length 200, going forward from 190
    // gives 210, cut to 200; going back from 5 gives -15, raised to 0. The max keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    const double step = length * 0.1;
    return std::clamp (position + (forward ? step : -step), 0.0, std::max (0.0, length));
}

bool MainKeyShortcuts::keyPressed (const juce::KeyPress& key, bool textEditorHasFocus)
{
    return handleListenerKey (key, textEditorHasFocus) || handleComponentKey (key);
}

//==============================================================================
bool MainKeyShortcuts::handleListenerKey (const juce::KeyPress& key, bool textEditorHasFocus)
{
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        // Space is left unclaimed here so that a text editor can receive it and a modal window is
        // not bypassed.
        if (textEditorHasFocus || target.isModalActive() || ! target.hasCenterPanel())
            return false;

        // In the galaxy view space only stops playback and does not start it, but the key is used
        // up either way.
        if (target.isGalaxyViewActive())
        {
            if (target.isPlaying() && target.hasComponentIntegrator())
                target.stopPlaybackFromGalaxy();
            return true;
        }

        // A negative index means nothing is selected; 0 is a valid first file.
        const int fileIndex = target.getFirstSelectedFileIndex();
        if (fileIndex < 0)
            return false;

        target.reportPlayClick (fileIndex);
        return true;
    }

    const bool left = isKey (key, juce::KeyPress::leftKey);
    // Claims the arrows only during playback. Otherwise they go on to handleComponentKey, which
    // uses up an unmodified arrow without seeking.
    if ((left || isKey (key, juce::KeyPress::rightKey)) && target.isPlaying())
    {
        seek (! left);
        return true;
    }

    // Ctrl+G does not toggle the view, since plainLetter gives 0 for it; it remains free for the
    // find-next shortcut below.
    if (plainLetter (key) == 'g' && ! textEditorHasFocus && target.hasCenterPanel())
    {
        target.setGalaxyViewActive (! target.isGalaxyViewActive());
        return true;
    }

    return false;
}

//==============================================================================
bool MainKeyShortcuts::handleComponentKey (const juce::KeyPress& key)
{
    LogManager::debug ("=== Keyboard Shortcut Pressed: " + key.getTextDescription() + " ===");

    // Must come before the other Escape test. A learn in progress is cancelled before the mode
    // itself is left, and with the mode off or a modal window open, Escape falls through to
    // clearing the search.
    if (isKey (key, juce::KeyPress::escapeKey) && ! target.isModalActive() && target.isControllerLearnModeOn())
    {
        if (target.isControllerLearning())
            target.cancelControllerLearn();
        else
            target.leaveControllerLearnMode();
        return true;
    }

    if (isKey (key, ',', command))
    {
        LogManager::debug ("CMD+, detected - opening Audio Settings");
        target.showAudioSettings();
        return true;
    }

    // Ctrl+Q is the platform's quit key; it leaves through the close button's path.
    if (isKey (key, 'Q', command))
    {
        target.quitApplication();
        return true;
    }

    if (isKey (key, juce::KeyPress::F10Key))
    {
        LogManager::debug ("F10 detected - MIDI Panic triggered");
        target.panic();
        return true;
    }

    // Can stand before the Ctrl+F test because a letter typed with Ctrl arrives as 0: plain F
    // picks an output, Ctrl+F reaches the search field.
    if (const auto letter = plainLetter (key); letter != 0 && handleOutputLetter (letter))
        return true;

    if (isKey (key, 'F', command))
    {
        if (target.hasCenterPanel())
            target.focusSearchField();
        return true;
    }

    if (isKey (key, juce::KeyPress::escapeKey))
    {
        if (target.hasCenterPanel())
            target.clearSearch();
        return true;
    }

    if (isKey (key, '1', command) || isKey (key, '2', command))
    {
        if (target.hasLeftPanel() && target.isLeftPanelVisible())
        {
            // The flag selects the tab: false for key 1, true for key 2.
            target.showLeftPanelTab (key.getKeyCode() == '2');
            target.focusLeftPanel();
        }
        return true;
    }

    if (isKey (key, '3', command))
    {
        if (target.hasCenterPanel())
            target.focusCenterPanel();
        return true;
    }

    if (isKey (key, 'R') || isKey (key, 'T'))
    {
        if (target.hasRightPanel())
        {
            if (isKey (key, 'R'))
                target.startQuickRatingMode();
            else
                target.startQuickTagMode();
        }
        return true;
    }

    if (isKey (key, 'G', command))
    {
        if (target.hasCenterPanel())
            target.findNext();
        return true;
    }

    // Digits 1 to 9 without modifiers all show the same tab as command+2; 0 is not included.
    if (modifierSet (key) == 0 && key.getKeyCode() >= '1' && key.getKeyCode() <= '9')
    {
        if (target.hasLeftPanel())
            target.showLeftPanelTab (true);
        return true;
    }

    // Command+C without Shift does not match, so it is left for ordinary copying.
    if (isKey (key, 'C', command | juce::ModifierKeys::shiftModifier) || isKey (key, 'K', command))
    {
        if (target.hasThumbnailIntegrator())
            target.clearAllThumbnails();
        return true;
    }

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // Arrows with a modifier are handed back, so other handlers can give them a meaning.
        if (modifierSet (key) != 0)
            return false;
        if (target.isPlaying())
            seek (code == juce::KeyPress::rightKey);
        return true;
    }

    return false;
}

//==============================================================================
bool MainKeyShortcuts::handleOutputLetter (juce::juce_wchar letter)
{
    for (const auto& output : outputLetters)
    {
        if (output.letter != letter)
            continue;

        // The letter is still used up when there is no output manager to switch.
        if (! target.hasAudioOutputManager())
            return true;

        const auto tag = "Shortcut " + juce::String::charToString (output.letter).toUpperCase() + ": ";

        // Only mode 0 depends on a connected plugin. With none, pressing A explains the situation
        // and keeps the current output, while D goes straight to setOutputMode (3).
        if (output.mode == 0 && target.getConnectedPluginCount() < 1)
        {
            LogManager::debug (tag + "Plugin not available");
            target.explainUnavailableOutput (output.mode);
            return true;
        }

        LogManager::debug (tag + "Switching to " + output.name + " mode");
        if (target.hasRightPanel())
            LogManager::debug (tag + "Calling rightPanel->updateAudioModeSelection()");
        target.setOutputMode (output.mode);
        return true;
    }
    return false;
}

void MainKeyShortcuts::seek (bool forward)
{
    const double length = target.getPlaybackLengthSeconds();
    const double position = steppedPosition (target.getPlaybackPositionSeconds(), length, forward);
    // Passes the position both in seconds and as a fraction. From 50 of 200 seconds, forward gives
    // 70 and 0.35; a length of zero gives the fraction 0 instead of a division by zero.
    target.seekPlayback (position, length > 0.0 ? position / length : 0.0);
}
