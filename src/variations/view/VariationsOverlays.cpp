/*
 * Builds, lays out and paints two overlays: a progress dialog for a generation run and a scrolling
 * help panel. Neither decides what happens on Cancel or Close; they call onCancel or onClose,
 * which the owner sets. The dialog paints its bar from the public progress value, separately from
 * the count text. The help panel turns a fixed table into labels in its constructor and stores
 * their positions in the same order, so that resized() can match the two by index.
 */
#include "VariationsOverlays.h"

namespace
{
const juce::StringArray funPhrases{
    "Neural network is cooking...",
    "Baking fresh variations...",
    "Teaching robots to groove...",
    "Consulting the music oracle...",
    "Sprinkling some AI magic...",
    "Channeling digital creativity...",
    "Warming up the synth neurons...",
    "Generating ear candy...",
    "Composing with silicon brains...",
    "Mixing ones and zeros...",
    "Brewing melodic potions...",
    "Summoning the MIDI spirits...",
    "Training tiny composers...",
    "Crunching musical numbers...",
    "Spinning the variation wheel...",
    "Asking AI for fresh beats...",
    "Loading creative algorithms...",
    "Calculating groove coefficients...",
    "Infusing machine creativity...",
    "Hatching new musical ideas...",
};

void style (juce::Label& label, float height, bool bold, juce::Colour colour, juce::Justification justification)
{
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}

struct HelpLine
{
    // Picks the label's style in the constructor: large orange for a heading, smaller grey text
    // otherwise.
    bool heading;
    // Pixels from the top of the scrolled content, not of the panel.
    int y, height;
    const char* text;
};

// Positions are set by hand, so a row that gets taller means moving the rows after it. The last
// one ends at 857 + 80 = 937, which has to stay within the content height of 965 set in resized().
const HelpLine helpLines[] = {
    {true, 10, 20, "Algorithm Explanations"},
    {false, 25, 40, "SHRINK OR EXPAND: Contract or Stretch notes by given factor\nSuitable for: All types of MIDI files"},
    {false, 73, 40,
     "SWING & HUMANIZE: Adds groove and natural timing variations\nSuitable for: All types of MIDI files, especially "
     "rhythmic content"},
    {false, 121, 60,
     "MELODY VARIATION Y: Creates intelligent melodic/harmonic variations\nBest for: Melodic MIDI files, chord "
     "progressions, mixed content\nNot recommended for: Drum patterns"},
    {false, 189, 80,
     "MELODY VARIATION MARKOV: Statistical pattern-based variations\nBest for: Monophonic melodies, bass lines, "
     "arpeggiated patterns\nGood for: Simple sequential chords\nNot recommended for: Complex polyphony, dense "
     "simultaneous chords"},
    {false, 273, 60,
     "EXTRACT BASS FROM CHORD: Generates bass lines from chord progressions\nBest for: MIDI files with chord "
     "progressions (minimum 2-note chords)\nNot suitable for: Single-note melodies, drum tracks"},
    {false, 341, 60,
     "SHUFFLE CHORDS, MELODIES OR DRUMS: Intelligently detects and rearranges musical content\nBest for: Chord "
     "progressions, drum patterns, structured melodies\nAutomatically detects track type and applies appropriate "
     "shuffling strategy"},
    {true, 414, 20, "AI Algorithms"},
    {false, 429, 60,
     "MELODY VARIATION (BASIC): Uses AI to continue melodic patterns\nBest for: Simple melodies, monophonic "
     "lines\nUses Magenta's basic_rnn model"},
    {false, 497, 60,
     "MELODY FROM CHORDS: Generates melodies based on chord progressions\nBest for: Files with chord "
     "progressions\nUses Magenta's chord_pitches_improv model"},
    {false, 565, 60,
     "GENERATE PIANO/BASS/DRUMS: Creates a trio arrangement based on provided notes\nGenerates: Piano, bass, and drum "
     "tracks\nUses Magenta's trio_4bar model"},
    {false, 633, 60,
     "GENERATE DRUMS: Creates drum patterns based on provided notes\nBest for: Adding rhythm tracks to existing "
     "music\nUses Magenta's drum_kit_rnn model"},
    {true, 706, 20, "Export"},
    {false, 721, 40, "DRAG & DROP\nSelect variations > Click 'Drag Selected' button > Drop into DAW"},
    {false, 769, 60,
     "SAVING\nSelect variations > Click 'Copy Selected' button to save to session\nFiles are stored in timestamped "
     "subfolders 'Tessaro-Generations' in folder tree view"},
    {true, 842, 20, "Nobody's Perfect"},
    {false, 857, 80,
     "Generated variations are inspirational starting points. Results may not always deliver perfectly musical "
     "variations. Frequently generate new variations until you find something useful."},
};
} // namespace

//==============================================================================
GenerationProgressDialog::GenerationProgressDialog()
{
    style (titleLabel, 18.0f, true, juce::Colours::white, juce::Justification::centred);
    style (statusLabel, 14.0f, false, juce::Colour (0xffcccccc), juce::Justification::centred);
    style (countLabel, 13.0f, false, juce::Colour (0xffaaaaaa), juce::Justification::centred);
    cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    cancelButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    cancelButton.onClick = [this] {
        // Tested at the click, so the owner can set onCancel after construction, and an unset one
        // does nothing.
        if (onCancel)
            onCancel();
    };
    for (auto* c : std::initializer_list<juce::Component*>{&titleLabel, &statusLabel, &countLabel, &cancelButton})
        addAndMakeVisible (c);
    setSize (320, 160);
}

GenerationProgressDialog::~GenerationProgressDialog()
{
    // The parent is null when the dialog was never added to one or has already been removed.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

juce::String GenerationProgressDialog::randomPhrase()
{
    // nextInt() gives 0 up to one less than the size, so phrases can be added to the list without
    // changing this. The same phrase may come up twice in a row.
    return funPhrases[juce::Random::getSystemRandom().nextInt (funPhrases.size())];
}

void GenerationProgressDialog::setVariationCount (int completed, int total)
{
    // Changes the text only. The bar and its percentage follow progress, which the owner sets
    // separately.
    countLabel.setText (juce::String (completed) + " of " + juce::String (total) + " variations",
                        juce::dontSendNotification);
}

void GenerationProgressDialog::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2a2a), 0, 0, juce::Colour (0xff1a1a1a), 0, h, false));
    g.fillRoundedRectangle (0, 0, w, h, 12.0f);
    g.setColour (juce::Colour (0xff4a4a4a));
    // The half-pixel inset keeps the one-pixel outline inside the bounds, and jmax stops the size
    // from going negative in a dialog with no area.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 12.0f, 1.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.fillRoundedRectangle (30.0f, h - 60.0f, w - 60.0f, 8.0f, 4.0f);
    // Skipped at zero, where the filled part has no width and both ends of its gradient would fall
    // on one point.
    if (progress > 0.0)
    {
        // The track leaves 30 pixels on either side: at a width of 320 it is 260 wide, and a
        // progress of 0.5 fills 130.
        const auto f = (float) ((w - 60.0f) * progress);
        g.setGradientFill (
            juce::ColourGradient (juce::Colour (0xff5a8aba), 30.0f, 0, juce::Colour (0xff4a7aaa), 30.0f + f, 0, false));
        g.fillRoundedRectangle (30.0f, h - 60.0f, f, 8.0f, 4.0f);
    }
    g.setColour (juce::Colour (0xffaaaaaa));
    g.setFont (11.0f);
    // The cast cuts off decimals, so 0.999 shows 99% and 100% appears only when progress reaches
    // 1.
    g.drawFittedText (juce::String ((int) (progress * 100.0)) + "%", 30, getHeight() - 48, getWidth() - 60, 8,
                      juce::Justification::centred, 1);
}

void GenerationProgressDialog::resized()
{
    auto area = getLocalBounds();
    titleLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 40)).reduced (10));
    // Takes the next strip from the top, never more than the height left, with a margin of 10 on
    // both sides.
    auto row = [&area, this] (int height) {
        return area.removeFromTop (juce::jmin (area.getHeight(), height)).withX (10).withWidth (getWidth() - 20);
    };
    statusLabel.setBounds (row (28));
    countLabel.setBounds (row (24));
    // The strip is thrown away on purpose: it reserves the space where paint() draws the bar and
    // percentage. Those are placed from the bottom edge, so a change of height here or there has
    // to keep the two in step.
    row (33);
    const auto s = juce::jmin (area.getHeight(), 40);
    // Centres the button in what is left. At 320 by 160 the strips use 40 + 28 + 24 + 33 = 125,
    // leaving 35, so the button sits at x 110 and y 160 - 35 + 2 = 127.
    cancelButton.setBounds ((getWidth() - 100) / 2, getHeight() - s + (s - 30) / 2, 100, 30);
}

//==============================================================================
VariationsHelpModal::VariationsHelpModal()
{
    style (titleLabel, 18.0f, true, juce::Colours::white, juce::Justification::centred);
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff4a4a4a));
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    for (const auto& line : helpLines)
    {
        auto* label = labels.add (new juce::Label ({}, line.text));
        if (line.heading)
            style (*label, 18.0f, true, juce::Colour (0xffffa500), juce::Justification::centredLeft);
        else
            style (*label, 15.0f, false, juce::Colour (0xffd3d3d3), juce::Justification::topLeft);
        // Added once per label and in the same order, because resized() reads both lists with one
        // index.
        placements.emplace_back (line.y, line.height);
        content.addAndMakeVisible (label);
    }
    // false leaves ownership with this class: content is a member, so the viewport must not delete
    // it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, true, false);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (viewport);
    // Lets the overlay take keyboard focus, which it needs for Escape to reach keyPressed().
    setWantsKeyboardFocus (true);
}

VariationsHelpModal::~VariationsHelpModal() = default;

juce::Rectangle<int> VariationsHelpModal::panel() const
{
    // Painting, layout and the click test share this rectangle, so they agree on where the panel
    // ends. A window 400 wide gives 300, and one under 100 gives 0 rather than a negative width.
    return {50, 50, juce::jmax (getWidth() - 100, 0), juce::jmax (getHeight() - 100, 0)};
}

void VariationsHelpModal::mouseDown (const juce::MouseEvent& e)
{
    // Only a click on the veil around the panel closes the overlay.
    if (! panel().contains (e.getPosition()) && onClose)
        onClose();
}

void VariationsHelpModal::paint (juce::Graphics& g)
{
    // The cast selects the overload that takes 0 to 255, where 0xcc is 80% opaque; the float
    // overload expects 0 to 1.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    const auto p = panel().toFloat();
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillRoundedRectangle (p, 10.0f);
    g.setColour (juce::Colour (0xff444444));
    g.drawRoundedRectangle (p, 10.0f, 2.0f);
}

bool VariationsHelpModal::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    // Escape counts as handled even when onClose is unset, so it isn't passed on to a parent
    // component.
    return true;
}

void VariationsHelpModal::resized()
{
    auto p = panel();
    auto header = p.removeFromTop (juce::jmin (p.getHeight(), 40));
    closeButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 60)).reduced (5));
    titleLabel.setBounds (header);
    viewport.setBounds (p.reduced (10));
    // Has to come after the viewport's bounds, whose width it reads. The 20 pixels leave room for
    // the vertical scroll bar, as sideways scrolling is off.
    content.setSize (juce::jmax (0, viewport.getWidth() - 20), 965);
    for (int i = 0; i < labels.size(); ++i)
        labels[i]->setBounds (0, placements[(size_t) i].first, content.getWidth(), placements[(size_t) i].second);
}
