#pragma once

#include "ui/AppLookAndFeel.h"
#include "ui/FramePlacement.h"
#include "ui/TextFieldShortcutKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>
#include <vector>

class MainComponent;

/** The application's single top-level window: owns the look-and-feel and the main
    component, restores its bounds, stops playback when another application takes the
    focus, refreshes after a long inactive period, and stores the layout on the way out.
*/
class MainWindow : public juce::DocumentWindow, private juce::FocusChangeListener
{
public:
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    void activeWindowStatusChanged() override;

    /** Every way out the user takes (close button, Ctrl+Q from any of our windows) comes
        here. Unsaved work of an open window (a piano roll's edits) is asked about as its
        own close asks, a question still waiting is brought forward instead, and unsaved
        changes of the stack's set are confirmed first; then the layout is stored and the
        application quits. */
    void closeButtonPressed() override;

    /** A key that reaches the window itself (the focus sits on no component inside the
        content, as after a menu closed) goes to the content's shortcuts. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Notes when another window takes the focus, so that the first click that brings
        it back keeps the focus where it puts it. */
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    //==============================================================================
    // Layout

    /** Stores the window bounds, panel layout, collections and genres in the main
        component's configuration and saves it once. Called on every way out (close
        button and system quit). False when there was nowhere to store them.
    */
    bool storeLayout();
    bool hasStoredLayout() const noexcept { return layoutStored; }

    /** Writes the layout of the given content and window bounds into its configuration and saves. */
    static bool storeLayoutInto (MainComponent& content, juce::Rectangle<int> windowBounds);

    /** The saved bounds, or the fallback when their corner is off the displays or they are too small. */
    static juce::Rectangle<int> chooseBounds (juce::Rectangle<int> saved, juce::Rectangle<int> displaysUserArea);

    /** A first start (the default bounds never saved): the first window's size, at most
        the work area, centred in it. */
    static juce::Rectangle<int> firstStartBounds (juce::Rectangle<int> workArea);
    /** Wide enough for the open stack drawer beside a centre that reads whole. */
    static juce::Rectangle<int> getFirstStartSize() { return {0, 0, 1440, 900}; }
    /** The bounds moved and shrunk to lie in the work area when they do not. */
    static juce::Rectangle<int> fitInto (juce::Rectangle<int> bounds, juce::Rectangle<int> workArea);
    /** The stored bounds until the window is first closed. */
    static juce::Rectangle<int> getDefaultBounds() { return {100, 100, 1200, 800}; }

    static constexpr int minimumWidth = 400;
    static constexpr int minimumHeight = 300;
    static juce::Rectangle<int> getFallbackBounds() { return {100, 100, 900, 800}; }

    //==============================================================================
    // Activation, with the clock and the foreground test handed in for tests

    /** Returns true when the activation refreshed the window. */
    bool handleActivationChange (bool nowActive, juce::int64 nowMs, bool applicationIsForeground);

    static constexpr double refreshAfterInactiveSeconds = 10.0;

    AppLookAndFeel& getAppLookAndFeel() noexcept { return lookAndFeel; }
    MainComponent* getMainComponent() const;

private:
    /** True when the quit waits for an answer (or a question already waiting). */
    bool askBeforeQuitting();
    /** A modal editor window whose work is all kept takes no question: it closes. */
    static void closeModalWindowsWithWorkKept();
    /** False when the stack's set could not be written: the window says why and stays. */
    bool saveStackSetBeforeQuitting();
    void storeLayoutAndQuit();

    /** Ctrl+Q typed in another of our windows (a tool window, a question) quits too. */
    void globalFocusChanged (juce::Component* focused) override;

    struct QuitKey : juce::KeyListener
    {
        explicit QuitKey (MainWindow& w)
            : window (w) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        MainWindow& window;
    };

    /** The peer hears that the X focus came back only after the click that brought it
        has focused a component; it then gives the focus back to the component that had
        it when the window lost it. Telling the peer at the click keeps the clicked one. */
    struct ClickFocus : juce::MouseListener
    {
        explicit ClickFocus (MainWindow& w)
            : window (w) {}
        void mouseDown (const juce::MouseEvent&) override;
        MainWindow& window;
    };

    AppLookAndFeel lookAndFeel;
    TextFieldShortcutKeys fieldShortcutKeys;
    std::unique_ptr<FramePlacement> placement;
    std::optional<juce::int64> lastDeactivationTime;
    bool layoutStored = false;
    bool quitQuestionOpen = false;
    QuitKey quitKey{*this};
    ClickFocus clickFocus{*this};
    bool focusReturnPending = false;
    std::vector<juce::Component::SafePointer<juce::Component>> windowsWithQuitKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
