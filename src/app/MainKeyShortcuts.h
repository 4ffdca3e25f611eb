#pragma once

#include "MainCommandTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window's keyboard shortcuts.

    MainComponent listens to its own keys and forwards both of its key handlers here,
    in the order the framework calls them:

        MainKeyShortcuts shortcuts { *this };   // this implements MainCommandTarget

        bool keyPressed (const juce::KeyPress& k, juce::Component*) override   // juce::KeyListener
        {
            return shortcuts.handleListenerKey (k, MainKeyShortcuts::isTextEditorFocused());
        }
        bool keyPressed (const juce::KeyPress& k) override                     // juce::Component
        {
            return shortcuts.handleComponentKey (k);
        }

    Each returns true when it consumed the key. Command is Ctrl here, and a letter
    shortcut given without Command (A, D, F, S, G) fires only while no Ctrl is held, so
    Ctrl+F focuses the search field instead of choosing the drum kit.
*/
class MainKeyShortcuts
{
public:
    explicit MainKeyShortcuts (MainCommandTarget& target);

    //==============================================================================
    /** The key-listener step: Space (play or stop), plain arrows while playing, G. */
    bool handleListenerKey (const juce::KeyPress& key, bool textEditorHasFocus);

    /** The component step: learn mode, settings, quit, panic, outputs, panels, search,
        rating and tagging, thumbnails and the arrows. */
    bool handleComponentKey (const juce::KeyPress& key);

    /** Both steps in order, as a key that no child consumed goes through them. */
    bool keyPressed (const juce::KeyPress& key, bool textEditorHasFocus);

    /** True while the component with the keyboard focus is a text editor. */
    static bool isTextEditorFocused();

    /** The position after one arrow step (a tenth of the length), kept within 0..length. */
    static double steppedPosition (double position, double length, bool forward);

private:
    bool handleOutputLetter (juce::juce_wchar letter);
    void seek (bool forward);

    MainCommandTarget& target;
};
