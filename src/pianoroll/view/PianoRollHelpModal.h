#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The piano roll's help: a dimmed overlay with a panel of five scrolling sections.
    Closes by its "X", by Escape or by a click outside the panel (onClose, which may
    delete it, is the last thing each of them does). */
class PianoRollHelpModal : public juce::Component
{
public:
    PianoRollHelpModal();

    std::function<void()> onClose;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The texts shown, headers and bodies in order. */
    juce::StringArray getSectionTexts() const;

private:
    void requestClose();

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<juce::Component> content;
    std::vector<std::unique_ptr<juce::Label>> sectionLabels;
};
