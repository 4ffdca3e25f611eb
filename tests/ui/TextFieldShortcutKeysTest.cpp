#include <gtest/gtest.h>

#include "DialogTestHelpers.h"
#include "DisplayGuard.h"
#include "ui/TextFieldShortcutKeys.h"

namespace
{
constexpr int ctrl = juce::ModifierKeys::commandModifier;

/** A window content that, like the main component, hears keys both as a listener on
    itself and through its own keyPressed, and records the ones it is offered. */
struct ShortcutWindow : juce::Component, juce::KeyListener
{
    ShortcutWindow()
    {
        addAndMakeVisible (field);
        addKeyListener (this);
        setSize (300, 60);
        field.setBounds (10, 10, 280, 30);
    }
    ~ShortcutWindow() override { removeKeyListener (this); }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        heardByListener.add (key.getKeyCode());
        return false;
    }
    bool keyPressed (const juce::KeyPress& key) override
    {
        heard.add (key.getKeyCode());
        return key.getKeyCode() == ',';
    }

    juce::TextEditor field;
    juce::Array<int> heardByListener, heard;
};

/** The key as the X server delivers it: Ctrl keeps a punctuation or digit character and
    turns a letter into its control character. */
juce::KeyPress ctrlKey (juce::juce_wchar character)
{
    const bool letter = juce::CharacterFunctions::isLetter (character);
    return juce::KeyPress ((int) character, ctrl, letter ? (character & 0x1f) : character);
}
} // namespace

TEST (TextFieldShortcutKeys, CtrlWithPunctuationOrADigitIsAShortcutNeverText)
{
    struct Case
    {
        juce::KeyPress key;
        bool shortcut;
    };
    const Case cases[] = {
        {ctrlKey (','), true},
        {ctrlKey ('.'), true},
        {ctrlKey (';'), true},
        {ctrlKey ('-'), true},
        {ctrlKey ('='), true},
        {ctrlKey ('1'), true},
        {juce::KeyPress ('8', ctrl, 0x7f), true},                                     // Ctrl+8 arrives as DEL
        {ctrlKey ('v'), false},                                                       // paste
        {juce::KeyPress ('v', ctrl, 'v'), false},                                     // however the letter arrives
        {juce::KeyPress ('Z', ctrl | juce::ModifierKeys::shiftModifier, 'Z'), false}, // redo
        {juce::KeyPress (',', {}, ','), false},                                       // a comma is text
        {juce::KeyPress (juce::KeyPress::leftKey, ctrl, 0), false},                   // word move
        {juce::KeyPress (juce::KeyPress::backspaceKey, ctrl, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (TextFieldShortcutKeys::isShortcutChord (c.key), c.shortcut) << c.key.getTextDescription();
}

TEST (TextFieldShortcutKeys, ShortcutsSkipTheFocusedFieldAndItsOwnKeysStillEdit)
{
    TESSARO_REQUIRE_DISPLAY();
    ShortcutWindow window;
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    if (! DialogTestHelpers::takeKeyboardFocus (window.field))
        GTEST_SKIP() << "another window kept the display's focus";
    // Made while the field has the focus, it watches the field at once.
    TextFieldShortcutKeys filter;
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    for (auto c : juce::String ("good"))
        peer->handleKeyPress (juce::KeyPress ((int) c, 0, c));
    ASSERT_EQ (window.field.getText(), "good");

    // Each chord goes to the window, listener first, as a key the field does not use;
    // the one the window takes counts as used.
    for (auto c : juce::String (",.;-=1"))
    {
        window.heard.clear();
        window.heardByListener.clear();
        EXPECT_TRUE (peer->handleKeyPress (ctrlKey (c)));
        EXPECT_EQ (window.field.getText(), "good") << "Ctrl+" << juce::String::charToString (c);
        EXPECT_EQ (window.heardByListener, juce::Array<int> ((int) c));
        EXPECT_EQ (window.heard, juce::Array<int> ((int) c));
    }
    EXPECT_FALSE (window.field.isReadOnly());
    EXPECT_TRUE (window.field.hasKeyboardFocus (false));

    // The field's own keys: select all, copy, a plain comma, paste, delete.
    peer->handleKeyPress (ctrlKey ('a'));
    peer->handleKeyPress (ctrlKey ('c'));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::endKey, 0, 0));
    peer->handleKeyPress (juce::KeyPress (',', 0, ','));
    peer->handleKeyPress (ctrlKey ('v'));
    EXPECT_EQ (window.field.getText(), "good,good");
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey, 0, 0));
    EXPECT_EQ (window.field.getText(), "good,goo");

    // A read-only field passes the chord on by itself and stays read-only.
    window.field.setReadOnly (true);
    window.heard.clear();
    EXPECT_TRUE (peer->handleKeyPress (ctrlKey (',')));
    EXPECT_EQ (window.heard, juce::Array<int> (','));
    EXPECT_TRUE (window.field.isReadOnly());

    window.removeFromDesktop();
}
