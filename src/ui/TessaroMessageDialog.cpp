/*
 * Shows message dialogs as child components of the parent's top-level window and reports the
 * answer through a callback. Each show function builds a dialog, wires its buttons and Escape to
 * handlers that hold a SafePointer, and hands it to showAsModal(), which places it and registers
 * its listeners. While it is open, the listeners keep it in front of its siblings and take back
 * keyboard focus that slipped away. An answer goes through finish(), which detaches the dialog,
 * restores the focus, runs the callback and leaves the deletion to the message loop.
 */
#include "TessaroMessageDialog.h"

namespace
{
constexpr int dialogWidth = 400;

/** The message: one longer than its area scrolls under the mouse wheel instead of being
    cut, so a scan summary's last lines (what was removed, what was kept) can be read. */
class MessageText final : public juce::Label
{
public:
    using juce::Label::Label;

    /** How far the text reaches past its area, in pixels; 0 when it fits. */
    int getOverflow() const
    {
        const auto area = getTextArea();
        // The layout starts at y 0, so its bottom edge is the text's height. With a bottom of
        // 190.4 in an area 160 high, the overflow is 191 - 160 = 31.
        const auto bottom = layoutFor (area.getWidth()).getBoundingBox (0, -1, true).getBottom();
        return juce::jmax (0, juce::roundToInt (std::ceil (bottom)) - area.getHeight());
    }

    void paint (juce::Graphics& g) override
    {
        const int overflow = getOverflow();
        if (overflow == 0)
        {
            juce::Label::paint (g);
            return;
        }

        const auto area = getTextArea();
        // Limited again here, because the text or the size may have changed since the wheel last
        // moved.
        scrollOffset = juce::jlimit (0, overflow, scrollOffset);
        auto glyphs = layoutFor (area.getWidth());
        // The glyphs were laid out at the origin; this moves them into the text area and up by the
        // scrolled distance.
        glyphs.moveRangeOfGlyphs (0, -1, (float) area.getX(), (float) (area.getY() - scrollOffset));

        {
            juce::Graphics::ScopedSaveState state (g);
            // Keeps lines scrolled out of the area from being drawn over the border. The clip ends
            // with this block, so it does not cut the thumb drawn beside the text.
            g.reduceClipRegion (area);
            g.setColour (findColour (textColourId));
            glyphs.draw (g);
        }

        // Where the visible part lies in the whole text.
        const float whole = (float) (area.getHeight() + overflow);
        // With an area of 160 and an overflow of 40 the whole is 200: the thumb is 128 high and at
        // full scroll starts 32 down, so it ends exactly at the area's bottom.
        const float thumbTop = (float) area.getY() + (float) area.getHeight() * (float) scrollOffset / whole;
        const float thumbHeight = (float) area.getHeight() * (float) area.getHeight() / whole;
        g.setColour (findColour (textColourId).withAlpha (0.35f));
        g.fillRoundedRectangle ((float) getWidth() - 4.0f, thumbTop, 3.0f, thumbHeight, 1.5f);
    }

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        const int overflow = getOverflow();
        if (overflow == 0)
        {
            // A text that fits leaves the wheel to the base class, as an ordinary label would.
            juce::Label::mouseWheelMove (e, wheel);
            return;
        }

        // Only the direction of the wheel counts, not its speed: each event moves three font
        // heights, 42 pixels for a 14 pixel font.
        const int step = juce::roundToInt (getFont().getHeight() * 3.0f);
        const int by = wheel.deltaY < 0.0f ? step : (wheel.deltaY > 0.0f ? -step : 0);
        scrollOffset = juce::jlimit (0, overflow, scrollOffset + by);
        repaint();
    }

private:
    juce::Rectangle<int> getTextArea() const { return getBorderSize().subtractedFrom (getLocalBounds()); }

    juce::GlyphArrangement layoutFor (int width) const
    {
        juce::GlyphArrangement glyphs;
        // The first baseline lies one ascent down, which puts the top of the text at y 0 as
        // getOverflow() expects. The width is at least 1, so a label not yet laid out is no
        // special case.
        glyphs.addJustifiedText (getFont(), getText(), 0.0f, getFont().getAscent(), (float) juce::jmax (1, width),
                                 juce::Justification::horizontallyCentred);
        return glyphs;
    }

    int scrollOffset = 0;
};
} // namespace

TessaroMessageDialog::TessaroMessageDialog (const juce::String& title, const juce::String& message, bool hasCancel,
                                            const juce::String& confirmText, const juce::String& cancelText,
                                            bool wantsInput, const juce::String& initialText, bool wantsCheckbox,
                                            const juce::String& checkboxText)
    : hasInput (wantsInput), hasCheckbox (wantsCheckbox)
{
    titleLabel = std::make_unique<juce::Label> (juce::String(), title);
    titleLabel->setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel->setJustificationType (juce::Justification::centred);
    titleLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (*titleLabel);

    messageLabel = std::make_unique<MessageText> (juce::String(), message);
    messageLabel->setFont (juce::Font (14.0f));
    messageLabel->setJustificationType (juce::Justification::centred);
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    // Keeps the letters at full width when the label draws itself, the same width that the
    // overflow is measured with.
    messageLabel->setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (*messageLabel);

    auto styleButton = [this] (juce::TextButton& button) {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        addAndMakeVisible (button);
    };

    confirmButton = std::make_unique<juce::TextButton> (confirmText);
    styleButton (*confirmButton);

    if (hasCancel)
    {
        // The optional controls exist only when asked for; resized() and the destructor test the
        // pointers, so a null one means the dialog has no such control.
        cancelButton = std::make_unique<juce::TextButton> (cancelText);
        styleButton (*cancelButton);
    }

    if (hasInput)
    {
        textField = std::make_unique<juce::TextEditor>();
        // Font and text colour are set before the text, because a TextEditor applies them to text
        // added afterwards.
        textField->setFont (juce::Font (14.0f));
        textField->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1e1e1e));
        textField->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        textField->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff4a4a4a));
        textField->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff5a5a5a));
        textField->setSelectAllWhenFocused (true);
        textField->setJustification (juce::Justification::centredLeft);
        textField->setText (initialText, true);
        addAndMakeVisible (*textField);
    }

    if (hasCheckbox)
    {
        checkbox = std::make_unique<juce::ToggleButton> (checkboxText);
        checkbox->setColour (juce::ToggleButton::textColourId, juce::Colour (0xffcccccc));
        checkbox->setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
        checkbox->setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xff666666));
        checkbox->setToggleState (false, juce::dontSendNotification);
        addAndMakeVisible (*checkbox);
    }

    // The 130 covers the title (45), the buttons (55) and 30 around the message; a text field adds
    // 40 and a checkbox 28. A message of 100 characters on one line gets 60 + 130 = 190.
    const int height = messageHeightFor (message) + (hasInput ? 170 : 130) + (hasCheckbox ? 28 : 0);
    // Has to come last: setting the size calls resized(), which uses the labels and buttons made
    // above.
    setSize (dialogWidth, height);
}

TessaroMessageDialog::~TessaroMessageDialog()
{
    if (watchedTop != nullptr)
        watchedTop->removeComponentListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (&pressWatcher);
    // Drop the captured callbacks first, so nothing can reach a half-destroyed dialog.
    confirmButton->onClick = nullptr;
    if (cancelButton != nullptr)
        cancelButton->onClick = nullptr;
    if (secondButton != nullptr)
        secondButton->onClick = nullptr;
    if (textField != nullptr)
    {
        textField->onReturnKey = nullptr;
        textField->onEscapeKey = nullptr;
    }
    escapeAction = nullptr;

    // finish() has normally detached the dialog already; this covers one that is deleted while
    // still on its window.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    checkbox = nullptr;
    textField = nullptr;
    secondButton = nullptr;
    cancelButton = nullptr;
    confirmButton = nullptr;
    messageLabel = nullptr;
    titleLabel = nullptr;
}

int TessaroMessageDialog::messageHeightFor (const juce::String& message)
{
    // Rounds up at 45 characters a line: 100 characters give 144 / 45 = 3 lines, or 60 pixels.
    const int byLength = (message.length() + 44) / 45;
    const int byLines = message.retainCharacters ("\n").length() + 1;
    // The larger estimate counts, not the sum: five short lines need five by their breaks although
    // their length alone suggests fewer.
    const int lines = juce::jmax (1, byLength, byLines);
    // The limit takes effect from nine lines on (180 becomes 170); what does not fit is reached by
    // scrolling the message.
    return juce::jmin (170, 20 * lines);
}

//==============================================================================
void TessaroMessageDialog::paintPanelBackground (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const auto area = bounds.toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2a2a), 0.0f, area.getY(), juce::Colour (0xff1a1a1a),
                                             0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area, 12.0f);

    g.setColour (juce::Colour (0xff4a4a4a));
    // The half pixel inset puts the one pixel outline fully inside the panel, and the lower limit
    // of 0 keeps a tiny panel from getting a negative size.
    g.drawRoundedRectangle (juce::Rectangle<float> (area.getX() + 0.5f, area.getY() + 0.5f,
                                                    juce::jmax (0.0f, area.getWidth() - 1.0f),
                                                    juce::jmax (0.0f, area.getHeight() - 1.0f)),
                            12.0f, 1.0f);
}

void TessaroMessageDialog::paint (juce::Graphics& g)
{
    paintPanelBackground (g, getLocalBounds());
}

bool TessaroMessageDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        if (escapeAction)
            escapeAction();
        // Plain Escape counts as handled even without an action, so it does not travel on to the
        // window behind.
        return true;
    }

    return false;
}

void TessaroMessageDialog::resized()
{
    const int w = getWidth();
    // Each part cuts its strip off what is left, so the order of the calls is the layout: title on
    // top, buttons at the bottom, above them the text field, then the checkbox, and the message in
    // whatever remains.
    auto area = getLocalBounds();

    titleLabel->setBounds (area.removeFromTop (45).reduced (10, 12));

    auto buttonStrip = area.removeFromBottom (55);
    const int buttonY = buttonStrip.getY() + (buttonStrip.getHeight() - 30) / 2;

    if (cancelButton == nullptr)
    {
        confirmButton->setBounds ((w - 100) / 2, buttonY, 100, 30);
    }
    else if (secondButton != nullptr)
    {
        // Three longer answers share the strip.
        const int width = (w - 40) / 3;
        // At a width of 400 each button is (400 - 40) / 3 = 120 wide; they start at 15, 140 and
        // 265, which leaves 5 between them and 15 at both ends.
        confirmButton->setBounds (15, buttonY, width, 30);
        secondButton->setBounds (20 + width, buttonY, width, 30);
        cancelButton->setBounds (25 + 2 * width, buttonY, width, 30);
    }
    else
    {
        // Two buttons of 100 with a gap of 10 make 210, so at a width of 400 they start at 95 and
        // 205.
        const int x = (w - 210) / 2;
        confirmButton->setBounds (x, buttonY, 100, 30);
        cancelButton->setBounds (x + 110, buttonY, 100, 30);
    }

    if (textField != nullptr)
        textField->setBounds (area.removeFromBottom (35).reduced (20, 3));

    if (checkbox != nullptr)
        checkbox->setBounds (area.removeFromBottom (28).reduced (20, 4));

    messageLabel->setBounds (area.reduced (15, 5));
}

//==============================================================================
TessaroMessageDialog* TessaroMessageDialog::showAsModal (std::unique_ptr<TessaroMessageDialog> dialog,
                                                         juce::Component* parent)
{
    // Without a parent the dialog is destroyed on return and its callback is never called.
    if (parent == nullptr)
        return nullptr;

    auto* top = parent->getTopLevelComponent();
    // From here on no smart pointer owns the dialog; finish() arranges its deletion.
    auto* shown = dialog.release();
    // Must be read before the dialog takes the focus, or there would be nothing to give back.
    shown->focusBefore = juce::Component::getCurrentlyFocusedComponent();

    // Not the framework's modal state: the window behind still works, the dialog
    // only stays in front and keeps the keyboard focus.
    shown->setTopLeftPosition ((top->getWidth() - shown->getWidth()) / 2, (top->getHeight() - shown->getHeight()) / 2);
    shown->setVisible (true);
    top->addChildComponent (shown);
    shown->setAlwaysOnTop (true);
    shown->toFront (true);
    // The flag comes before the grab, because a component that does not want the keyboard focus
    // cannot hold it itself.
    shown->setWantsKeyboardFocus (true);
    shown->grabKeyboardFocus();
    // A popup menu that opened the dialog has just gone, and taking the focus keeps the
    // window from drawing what lay under it: the whole window is drawn again, not only the
    // dialog, so no picture of the menu stays over it.
    top->repaint();
    shown->watchedTop = top;
    // Registered only after the dialog was added and raised, so this dialog is not called back for
    // its own arrival.
    top->addComponentListener (shown);
    juce::Desktop::getInstance().addGlobalMouseListener (&shown->pressWatcher);
    juce::Desktop::getInstance().addFocusChangeListener (shown);
    return shown;
}

void TessaroMessageDialog::componentChildrenChanged (juce::Component& top)
{
    static bool raising = false; // bringing the dialogs forward changes the order again
    if (raising || answered || getParentComponent() != &top)
        return;

    juce::Array<TessaroMessageDialog*> dialogs;
    bool coveredByOther = false;
    // Children are listed from back to front, so a visible one found after a dialog lies above it.
    // For table, dialog A, panel, dialog B, the panel covers A, and raising A and then B gives
    // table, panel, A, B.
    for (auto* child : top.getChildren())
    {
        if (auto* dialog = dynamic_cast<TessaroMessageDialog*> (child); dialog != nullptr && ! dialog->answered)
            dialogs.add (dialog);
        else if (! dialogs.isEmpty() && child->isVisible())
            coveredByOther = true;
    }
    if (! coveredByOther)
        return;

    const juce::ScopedValueSetter<bool> guard (raising, true);
    // Raised in the order found, which keeps the dialogs' order among themselves; the false leaves
    // the keyboard focus where it is.
    for (auto* dialog : dialogs)
        dialog->toFront (false);
}

void TessaroMessageDialog::componentBeingDeleted (juce::Component& top)
{
    top.removeComponentListener (this);
    // Tells the destructor that there is no window left to unregister from.
    watchedTop = nullptr;
}

void TessaroMessageDialog::globalFocusChanged (juce::Component* focused)
{
    // Nothing to take back when the focus is inside the dialog, when no component has it, or when
    // the dialog is answered or not on screen.
    if (answered || pressWatcher.pressed || focused == nullptr || ! isShowing() || focused == this || isParentOf (focused))
        return;

    // Another window, or another open dialog (or what is inside it), keeps what it took:
    // two dialogs taking the focus back from each other would never stop.
    if (focused->getTopLevelComponent() != getTopLevelComponent() || dynamic_cast<TessaroMessageDialog*> (focused) != nullptr || focused->findParentComponentOfClass<TessaroMessageDialog>() != nullptr)
        return;

    // Without a press the window gave the focus back to its last owner (after a popup
    // menu closed, say), and the keys typed into the dialog would land there instead.
    // That owner is where the focus goes back to once the dialog is answered.
    if (focusBefore == nullptr)
        focusBefore = focused;

    // A dialog with a text field takes the focus there, so typing goes on in the field.
    if (textField != nullptr)
        textField->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

void TessaroMessageDialog::finish (juce::Component::SafePointer<TessaroMessageDialog> dialog,
                                   const std::function<void()>& answer)
{
    // A second click that was already queued must not answer twice.
    if (dialog->answered)
        return;

    // Set before the dialog is detached: that changes the window's children and the focus, and
    // both listeners above return at once for an answered dialog.
    dialog->answered = true;
    // Asked before the removal, since a detached dialog no longer holds the focus; the true
    // includes its buttons and its text field.
    const bool heldFocus = dialog->hasKeyboardFocus (true);

    if (auto* parent = dialog->getParentComponent())
        parent->removeChildComponent (dialog.getComponent());

    // Without this the window hands the focus to its first control, and the keys typed
    // next (arrows for the table, digits for the rating stars) land there. A focus the
    // user moved elsewhere meanwhile stays where it is; the answer may still move it.
    if (auto* before = dialog->focusBefore.getComponent(); heldFocus && before != nullptr && before->isShowing())
        before->grabKeyboardFocus();

    // Runs with the dialog detached and the focus restored, so a dialog opened by the callback
    // remembers the right component as its own focus to return to.
    answer();

    // The callback may have deleted the dialog, hence the second test. The deletion is put off
    // because this usually runs inside a click on one of the dialog's own buttons.
    if (dialog != nullptr)
        juce::MessageManager::callAsync ([dialog] { delete dialog.getComponent(); });
}

void TessaroMessageDialog::dismiss()
{
    // An empty answer: the dialog closes and its callback is not called.
    finish (this, [] {});
}

void TessaroMessageDialog::show (juce::Component* parent, const juce::String& title, const juce::String& message,
                                 std::function<void()> callback)
{
    std::unique_ptr<TessaroMessageDialog> dialog (
        new TessaroMessageDialog (title, message, false, "OK", {}, false, {}, false, {}));
    // Taken while the dialog is still owned here; the handlers keep this pointer, which turns null
    // when the dialog is deleted.
    juce::Component::SafePointer<TessaroMessageDialog> safe (dialog.get());

    auto onConfirm = [safe, callback] {
        if (safe == nullptr)
            return;

        // The inner function can hold the callback by reference, because finish() runs it before
        // returning and does not keep it.
        finish (safe,
                [&callback] {
                    if (callback)
                        callback();
                });
    };

    dialog->confirmButton->onClick = onConfirm;
    // With a single button there is nothing to cancel, so Escape gives the same answer as OK.
    dialog->escapeAction = onConfirm;
    showAsModal (std::move (dialog), parent);
}

TessaroMessageDialog::Shown TessaroMessageDialog::showOkCancel (juce::Component* parent, const juce::String& title,
                                                                const juce::String& message, const juce::String& confirmText,
                                                                const juce::String& cancelText, std::function<void (bool)> callback)
{
    std::unique_ptr<TessaroMessageDialog> dialog (
        new TessaroMessageDialog (title, message, true, confirmText, cancelText, false, {}, false, {}));
    juce::Component::SafePointer<TessaroMessageDialog> safe (dialog.get());

    // Both buttons and Escape get a copy of this handler; whichever runs first marks the dialog
    // answered, and the others then do nothing.
    auto answer = [safe, callback] (bool confirmed) {
        if (safe == nullptr)
            return;

        finish (safe,
                [&callback, confirmed] {
                    if (callback)
                        callback (confirmed);
                });
    };

    dialog->confirmButton->onClick = [answer] { answer (true); };
    dialog->cancelButton->onClick = [answer] { answer (false); };
    dialog->escapeAction = [answer] { answer (false); };
    return showAsModal (std::move (dialog), parent);
}

TessaroMessageDialog::Shown TessaroMessageDialog::showChoice (juce::Component* parent, const juce::String& title, const juce::String& message,
                                                              const juce::String& firstText, const juce::String& secondText,
                                                              const juce::String& cancelText, std::function<void (int)> callback)
{
    std::unique_ptr<TessaroMessageDialog> dialog (
        new TessaroMessageDialog (title, message, true, firstText, cancelText, false, {}, false, {}));
    // Added after construction, when the buttons have already been laid out as a pair. The
    // constructor must be asked for a cancel button, since resized() considers three buttons only
    // if there is one.
    dialog->secondButton = std::make_unique<juce::TextButton> (secondText);
    dialog->secondButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    dialog->secondButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    dialog->addAndMakeVisible (*dialog->secondButton);
    juce::Component::SafePointer<TessaroMessageDialog> safe (dialog.get());

    // The callback gets 1 for the first button, 2 for the second and 0 for cancel or Escape.
    auto answer = [safe, callback] (int choice) {
        if (safe == nullptr)
            return;

        finish (safe,
                [&callback, choice] {
                    if (callback)
                        callback (choice);
                });
    };

    dialog->confirmButton->onClick = [answer] { answer (1); };
    dialog->secondButton->onClick = [answer] { answer (2); };
    dialog->cancelButton->onClick = [answer] { answer (0); };
    dialog->escapeAction = [answer] { answer (0); };
    // Adding a button does not change the dialog's size, so the layout for three has to be asked
    // for.
    dialog->resized();
    return showAsModal (std::move (dialog), parent);
}

void TessaroMessageDialog::showInput (juce::Component* parent, const juce::String& title, const juce::String& message,
                                      const juce::String& initialText, const juce::String& confirmText,
                                      const juce::String& cancelText, std::function<void (bool, juce::String)> callback)
{
    std::unique_ptr<TessaroMessageDialog> dialog (
        new TessaroMessageDialog (title, message, true, confirmText, cancelText, true, initialText, false, {}));
    juce::Component::SafePointer<TessaroMessageDialog> safe (dialog.get());

    auto onConfirm = [safe, callback] {
        if (safe == nullptr)
            return;

        // Read before finish() starts to take the dialog down. Surrounding blanks are removed, and
        // an empty text is still reported as confirmed.
        const auto text = safe->textField->getText().trim();
        finish (safe,
                [&callback, text] {
                    if (callback)
                        callback (true, text);
                });
    };

    auto onCancel = [safe, callback] {
        if (safe == nullptr)
            return;

        finish (safe,
                [&callback] {
                    // Cancelling hands over an empty text, not what was typed.
                    if (callback)
                        callback (false, {});
                });
    };

    dialog->confirmButton->onClick = onConfirm;
    dialog->cancelButton->onClick = onCancel;
    dialog->escapeAction = onCancel;
    dialog->textField->onReturnKey = onConfirm;
    // Escape pressed in the field arrives through the field's own callback, so it is passed on to
    // the action that keyPressed() runs.
    dialog->textField->onEscapeKey = [safe] {
        if (safe != nullptr && safe->escapeAction)
            safe->escapeAction();
    };

    // showAsModal() gave the focus to the dialog itself; moving it to the field also selects the
    // initial text, so the first key typed replaces it. The result is null when there was no
    // parent.
    if (auto* shown = showAsModal (std::move (dialog), parent))
        shown->textField->grabKeyboardFocus();
}

void TessaroMessageDialog::showOkCancelWithCheckbox (juce::Component* parent, const juce::String& title,
                                                     const juce::String& message, const juce::String& confirmText,
                                                     const juce::String& cancelText, const juce::String& checkboxText,
                                                     std::function<void (bool, bool)> callback)
{
    std::unique_ptr<TessaroMessageDialog> dialog (
        new TessaroMessageDialog (title, message, true, confirmText, cancelText, false, {}, true, checkboxText));
    juce::Component::SafePointer<TessaroMessageDialog> safe (dialog.get());

    auto answer = [safe, callback] (bool confirmed) {
        if (safe == nullptr)
            return;

        // The tick is read while the dialog is still whole and is reported with either answer, so
        // the callback decides whether it counts after a cancel.
        const bool ticked = safe->checkbox->getToggleState();
        finish (safe,
                [&callback, confirmed, ticked] {
                    if (callback)
                        callback (confirmed, ticked);
                });
    };

    dialog->confirmButton->onClick = [answer] { answer (true); };
    dialog->cancelButton->onClick = [answer] { answer (false); };
    // Escape counts as cancel and passes the tick along too.
    dialog->escapeAction = [answer] { answer (false); };
    showAsModal (std::move (dialog), parent);
}
