/*
 * Turns a constant table of sections into a scrolling help panel drawn over a dimmed background.
 * The constructor makes a bold header label and a body label for each section and stores them
 * alternately; resized then stacks them down the viewport's content, measuring how tall each
 * wrapped body is. Headers are recognised there by their font alone, so the fonts chosen in the
 * constructor and the test in resized must change together. The button, Escape and a click outside
 * the panel all end in requestClose, after which the object may no longer exist.
 */
#include "PianoRollHelpModal.h"

namespace
{
// lines owns nothing: an initializer_list refers to an array that lives as long as the object it
// initialises. The table is at namespace scope, so its arrays stay for the whole run; a Section
// built inside a function and copied out could refer to an array that is gone.
struct Section
{
    const char* header;
    std::initializer_list<const char*> lines;
};

// The keys as keyPressed handles them: Ctrl stands for the command key on this system,
// and undo takes back the last remapping together with the last transpose step.
const Section sections[] = {
    {"CONTROLS OVERVIEW",
     {"Display GM Drum Instruments: Toggle drum instrument gutter on/off",
      "Transpose: +/- buttons to shift all notes temporarily by octaves (session-only)",
      "Drag Button: Export MIDI file with all modifications to your DAW", "Help Button: Display this help modal"}},
    {"NOTE EDITING",
     {"Click and Drag: Click on a note and drag vertically to remap its pitch",
      "All Notes Mode: Drag without modifier to move all notes with the same pitch",
      "Remove Mapping: Drag a note back to its original position to remove remapping",
      "Visual Feedback: Notes move in real-time during drag operations"}},
    {"TRANSPOSE (TEMPORARY)",
     {"Range: -4 to +4 octaves (+/- 48 semitones)",
      "Effect: Shifts ALL notes temporarily by the selected offset (session-only)",
      "Persistence: NOT saved to database, discarded when closing without save",
      "Playback: Applied in real-time to all playback modes (Plugin, Synth, Drumkit)",
      "Export: Transposed notes are included in exported MIDI files when saved",
      "Visual Feedback: Overlay shows semitone change (e.g., +12 semitones)",
      "Note: CTRL+Z undoes the last transpose step together with the last remapping"}},
    {"DRUM REMAPPING",
     {"Drum Gutter: Shows General MIDI drum instrument names for each pitch",
      "Transformation Order: Global Octave -> Session Transpose -> User Remap"}},
    {"KEYBOARD SHORTCUTS",
     {"ESC: Close Piano Roll modal", "Space: Toggle play/stop", "Left/Right Arrows: Seek backward/forward by 10%",
      "Up/Down Arrows: Navigate to previous/next file",
      "CTRL+Z: Undo the last remapping and transpose step (press again to redo)",
      "CTRL+S: Save modified MIDI file permanently",
      "A/S/D/F: Switch audio output mode (Plugin/Internal Synth/System Synth/Drumkit)"}},
};
} // namespace

PianoRollHelpModal::PianoRollHelpModal()
{
    setWantsKeyboardFocus (true);
    titleLabel = std::make_unique<juce::Label> ("title", "Piano Roll Help");
    titleLabel->setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*titleLabel);

    closeButton = std::make_unique<juce::TextButton> ("X");
    closeButton->onClick = [this] { requestClose(); };
    addAndMakeVisible (*closeButton);

    content = std::make_unique<juce::Component>();
    viewport = std::make_unique<juce::Viewport>();
    // false leaves ownership with the content member; with true the viewport would delete the
    // component a second time.
    viewport->setViewedComponent (content.get(), false);
    viewport->setScrollBarsShown (true, false);
    addAndMakeVisible (*viewport);

    for (const auto& section : sections)
    {
        auto header = std::make_unique<juce::Label> (juce::String(), section.header);
        // Bold and above 16 is what resized takes for a header. A smaller header would be measured
        // and spaced as body text.
        header->setFont (juce::Font (18.0f, juce::Font::bold));
        header->setColour (juce::Label::textColourId, juce::Colours::lightblue);
        juce::StringArray lines;
        for (auto* line : section.lines)
            lines.add (line);
        auto body = std::make_unique<juce::Label> (juce::String(), lines.joinIntoString ("\n"));
        body->setFont (juce::Font (14.0f));
        body->setColour (juce::Label::textColourId, juce::Colours::white);
        // content only displays the labels. sectionLabels owns them, which is why they are added
        // through raw pointers before being moved into the vector, header first.
        for (auto* label : {header.get(), body.get()})
        {
            label->setJustificationType (juce::Justification::topLeft);
            content->addAndMakeVisible (*label);
        }
        sectionLabels.push_back (std::move (header));
        sectionLabels.push_back (std::move (body));
    }
}

// Even indices are headers and odd ones bodies, each body a single string with its lines joined by
// newlines.
juce::StringArray PianoRollHelpModal::getSectionTexts() const
{
    juce::StringArray texts;
    for (const auto& label : sectionLabels)
        texts.add (label->getText());
    return texts;
}

// Callers must not touch a member after this returns. Without an onClose nothing happens and the
// overlay stays up.
void PianoRollHelpModal::requestClose()
{
    if (onClose)
        onClose(); // may delete this
}

void PianoRollHelpModal::mouseDown (const juce::MouseEvent& e)
{
    // The 40 pixel margin is the one paint leaves around the panel. In an 800 pixel wide window x
    // = 39 closes and x = 40 does not.
    if (! getLocalBounds().reduced (40).contains (e.getPosition()))
        requestClose();
}

bool PianoRollHelpModal::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes other keys on to the parent component, so they are not swallowed
    // while the help is open.
    if (key != juce::KeyPress::escapeKey)
        return false;
    requestClose();
    return true;
}

void PianoRollHelpModal::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xd9000000));
    g.setColour (juce::Colour (0xff1a1a1a));
    // The clamps keep the panel from getting a negative size in a window narrower or lower than 80
    // pixels.
    g.fillRoundedRectangle (juce::Rectangle<int> (40, 40, std::max (getWidth() - 80, 0), std::max (getHeight() - 80, 0)).toFloat(),
                            8.0f);
}

void PianoRollHelpModal::resized()
{
    const int w = getWidth(), h = getHeight();
    titleLabel->setBounds (40, 50, std::max (w - 80, 0), 40);
    closeButton->setBounds (std::max (w - 80, 0), 50, 30, 30);
    viewport->setBounds (60, 110, std::max (w - 120, 0), std::max (h - 180, 0));

    // The content is w - 120 wide, so labels that start at 10 and are w - 140 wide leave 10 pixels
    // free on both sides.
    const int width = w - 140;
    int y = 10;
    for (const auto& label : sectionLabels)
    {
        const auto font = label->getFont();
        if (font.isBold() && font.getHeight() > 16.0f)
        {
            label->setBounds (10, y, width, 30);
            y += 30 + 8;
            continue;
        }
        // The body is laid out with the label's own font at the label's width to learn its wrapped
        // height. The first header sits at 10 and its body at 48; a body 64 high puts the next
        // header at 48 + 64 + 24 = 136.
        juce::AttributedString text;
        text.append (label->getText(), font, juce::Colours::white);
        text.setJustification (juce::Justification::topLeft);
        juce::TextLayout textLayout;
        textLayout.createLayout (text, (float) std::max (width, 1));
        const int height = (int) textLayout.getHeight();
        label->setBounds (10, y, width, height);
        y += height + 24;
    }
    // y has become the total height. Where it exceeds the viewport's the vertical bar scrolls, and
    // the equal width leaves nothing to scroll sideways.
    content->setSize (viewport->getWidth(), y);
}
