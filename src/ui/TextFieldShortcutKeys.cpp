#include "TextFieldShortcutKeys.h"

#include <algorithm>

TextFieldShortcutKeys::TextFieldShortcutKeys()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());
}

TextFieldShortcutKeys::~TextFieldShortcutKeys()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    for (auto& field : watched)
        if (field != nullptr)
            field->removeKeyListener (this);
}

bool TextFieldShortcutKeys::isShortcutChord (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown() || key.getTextCharacter() < ' ')
        return false;

    const int code = key.getKeyCode();
    return ! ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'));
}

void TextFieldShortcutKeys::globalFocusChanged (juce::Component* focused)
{
    auto* field = dynamic_cast<juce::TextEditor*> (focused);
    if (field == nullptr)
        return;

    watched.erase (std::remove_if (watched.begin(), watched.end(), [] (const auto& f) { return f == nullptr; }),
                   watched.end());
    if (std::none_of (watched.begin(), watched.end(), [field] (const auto& f) { return f.getComponent() == field; }))
    {
        field->addKeyListener (this);
        watched.emplace_back (field);
    }
}

bool TextFieldShortcutKeys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto* field = dynamic_cast<juce::TextEditor*> (origin);
    if (forwarding || field == nullptr || field->isReadOnly() || ! isShortcutChord (key))
        return false;

    // A read-only field passes on every key but copy and select-all, so for the length of
    // this one key the field is read-only and the window sends the key round again: its
    // parents and their listeners see it in the order they always do.
    if (auto* peer = field->getPeer())
    {
        const juce::ScopedValueSetter<bool> guard (forwarding, true);
        const juce::Component::SafePointer<juce::TextEditor> safe (field);
        field->setReadOnly (true);
        peer->handleKeyPress (key);
        if (safe != nullptr)
            safe->setReadOnly (false);
    }
    return true;
}
