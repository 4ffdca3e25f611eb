#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class ConfigurationManager;

/** Owns the main window's modeless tool windows (chord fit, drum mapping, ...) and its
    call-out (key shift). A window's close button and Escape ask the unsaved work inside
    it first (UnsavedWork); a window that closes repaints what it covered of the window it
    was centred on, and one opens where it was asked to, whatever frame it gets. The tools' callbacks point into the main window, so every
    window and call-out is closed and deleted in ~ToolWindows: declare the member after
    the services the tools use, or call closeAll() first thing in the main window's
    destructor.

    Usage:
        toolWindows = std::make_unique<ToolWindows>();
        auto* w = toolWindows->open (std::move (editor), {"Drum MIDI Mapping", this, {1350, 836}});
        toolWindows->showCallOut (std::move (panel), buttonArea, this);
    Message thread only.
*/
class ToolWindows
{
public:
    struct Options
    {
        juce::String title;
        juce::Component* centreAround = nullptr;
        juce::Point<int> defaultSize; // used when bounds is empty
        juce::Rectangle<int> bounds;  // a remembered place, or empty
        bool escapeCloses = true;
        bool resizable = true;
        juce::Colour background = juce::Colours::lightgrey;
        /** Told the window's last bounds just before it goes (closed or torn down). */
        std::function<void (juce::Rectangle<int>)> onClosing;
    };

    ToolWindows();
    ~ToolWindows();

    /** Shows the content in a new window that this object owns; returns it. */
    juce::DialogWindow* open (std::unique_ptr<juce::Component> content, Options options);

    /** Shows the content in a call-out pointing at the area (in the parent's coordinates);
        a previous call-out is closed first. */
    juce::CallOutBox* showCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                   juce::Component* parent);

    /** Closes one window without asking (its close button, Escape and the editors' Close
        buttons ask the work inside first); deleted on the next message. */
    void close (juce::DialogWindow* window);

    /** Deletes every window and the call-out now. */
    void closeAll();

    /** Closes every waiting call-out, as a click outside it would, except one inside `keep`. */
    static void closeCallOuts (const juce::Component* keep = nullptr);

    int getNumWindows() const noexcept { return (int) windows.size(); }
    juce::DialogWindow* getWindow (int index) const;
    juce::CallOutBox* getCallOut() const noexcept { return callOut.get(); }

private:
    class ToolWindow;
    void remove (ToolWindow* window);
    void dismissCallOut();

    std::vector<std::unique_ptr<ToolWindow>> windows;
    std::unique_ptr<juce::Component> callOutContent;
    std::unique_ptr<juce::CallOutBox> callOut;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (ToolWindows)
};
