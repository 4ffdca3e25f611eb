#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Keeps Ctrl shortcuts out of text fields, in every window of the application.

    The X server keeps the character of Ctrl with a punctuation or digit key (Ctrl+,
    Ctrl+. Ctrl+1 ...) in the key press, and a juce::TextEditor types every printable
    character it is given: the shortcut typed its character and never reached the
    window. One instance hears of every focus change and watches each text field that
    takes the focus; such a chord then skips the field and goes on to its parents, as
    any key the field does not use. The field's own Ctrl keys (copy, paste, undo, word
    moves) reach it unchanged: Ctrl with a letter arrives as a control character.

    Message thread only; the owner outlives the fields' focus changes it hears of.
*/
class TextFieldShortcutKeys : private juce::FocusChangeListener,
                              private juce::KeyListener
{
public:
    TextFieldShortcutKeys();
    ~TextFieldShortcutKeys() override;

    /** True for a key no text field types: Ctrl held with a printable character on a
        key that is not a letter. */
    static bool isShortcutChord (const juce::KeyPress& key);

private:
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    std::vector<juce::Component::SafePointer<juce::TextEditor>> watched;
    bool forwarding = false;

    JUCE_DECLARE_NON_COPYABLE (TextFieldShortcutKeys)
};
