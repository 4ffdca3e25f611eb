#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** The in-window dialog for messages and questions. It lies over the top-level
    component of its parent, keeps the keyboard focus, hands its answer to a callback
    on the message thread and then deletes itself. Nothing blocks.
*/
class TessaroMessageDialog : public juce::Component,
                             private juce::FocusChangeListener,
                             private juce::ComponentListener
{
public:
    //==============================================================================
    // Showing

    /** A message with one "OK" button; the callback runs on OK or Escape. */
    static void show (juce::Component* parent, const juce::String& title, const juce::String& message,
                      std::function<void()> callback);

    /** A dialog shown, for a caller that may have to take its question back. */
    using Shown = juce::Component::SafePointer<TessaroMessageDialog>;

    /** Confirm or cancel; true on confirm, false on cancel or Escape. */
    static Shown showOkCancel (juce::Component* parent, const juce::String& title, const juce::String& message,
                               const juce::String& confirmText, const juce::String& cancelText,
                               std::function<void (bool)> callback);

    /** Two choices and a cancel: 1 for the first, 2 for the second, 0 on cancel or
        Escape. */
    static Shown showChoice (juce::Component* parent, const juce::String& title, const juce::String& message,
                             const juce::String& firstText, const juce::String& secondText,
                             const juce::String& cancelText, std::function<void (int)> callback);

    /** Takes the question back: the dialog goes without an answer, as if never shown. */
    void dismiss();

    /** A one-line input; true and the trimmed text on confirm or Return, false and an
        empty text on cancel or Escape.
    */
    static void showInput (juce::Component* parent, const juce::String& title, const juce::String& message,
                           const juce::String& initialText, const juce::String& confirmText,
                           const juce::String& cancelText, std::function<void (bool, juce::String)> callback);

    /** Confirm or cancel with a checkbox; the second value is the checkbox state. */
    static void showOkCancelWithCheckbox (juce::Component* parent, const juce::String& title,
                                          const juce::String& message, const juce::String& confirmText,
                                          const juce::String& cancelText, const juce::String& checkboxText,
                                          std::function<void (bool, bool)> callback);

    //==============================================================================
    ~TessaroMessageDialog() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The message area's height for a message: 20 px a line of 45 characters, at most 170. */
    static int messageHeightFor (const juce::String& message);

    /** Paints the shared panel background (gradient, rounded, outlined) of the shell's in-window panels. */
    static void paintPanelBackground (juce::Graphics&, juce::Rectangle<int> bounds);

private:
    TessaroMessageDialog (const juce::String& title, const juce::String& message, bool hasCancel,
                          const juce::String& confirmText, const juce::String& cancelText, bool hasInput,
                          const juce::String& initialText, bool hasCheckbox, const juce::String& checkboxText);

    /** Shows the dialog over the parent's top-level component and gives up ownership;
        without a parent the dialog is released and nothing happens. Returns the dialog
        when it was shown.
    */
    static TessaroMessageDialog* showAsModal (std::unique_ptr<TessaroMessageDialog> dialog, juce::Component* parent);

    /** Takes the focus back when the window hands it to a component behind the dialog
        without the user having pressed the mouse anywhere since the dialog appeared.
    */
    void globalFocusChanged (juce::Component* focused) override;

    /** A component brought in front of the dialog (a piano roll opened again, say) would
        hide it until that component goes: the open dialogs come back to the front, in their
        own order. */
    void componentChildrenChanged (juce::Component& top) override;
    void componentBeingDeleted (juce::Component& top) override;

    /** Removes the dialog, runs the answer and posts the deletion. */
    static void finish (juce::Component::SafePointer<TessaroMessageDialog> dialog, const std::function<void()>& answer);

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::TextButton> confirmButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> secondButton; // between the two, for a choice
    std::unique_ptr<juce::TextEditor> textField;
    std::unique_ptr<juce::ToggleButton> checkbox;
    bool hasInput = false;
    bool hasCheckbox = false;
    std::function<void()> escapeAction;
    bool answered = false;

    /** What held the keyboard focus when the dialog appeared; it gets it back on the answer. */
    juce::Component::SafePointer<juce::Component> focusBefore;
    /** The top-level component the dialog lies over, watched for what comes in front. */
    juce::Component::SafePointer<juce::Component> watchedTop;

    /** Notes any mouse press in the application after the dialog appeared. */
    struct PressWatcher : public juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override { pressed = true; }
        bool pressed = false;
    };
    PressWatcher pressWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaroMessageDialog)
};
