/*
 * Shows the create-mapping dialog: two preset boxes, each feeding a grid that lights the notes of
 * the chosen kit, and three buttons that end in choose. A box change reads the preset file at once
 * for the preview, while choose hands out plain indices with the "(empty)" entry taken off. Escape
 * runs the same path as the cancel button. Layout in resized also fixes separatorY, which paint
 * uses for the dividing line.
 */
#include "CreateMappingPanel.h"

#include "drummap/DrumMappingFormat.h"
#include "drummap/DrumMappingPresets.h"

#include <set>

/** The General MIDI drum notes 81 down to 35 in rows of eight; the kit's notes lit. */
class CreateMappingPanel::KitGrid : public juce::Component
{
public:
    explicit KitGrid (bool source)
        : isSource (source) {}

    // The set drops repeated notes, and notes outside 35-81 are kept but light no cell.
    void show (const juce::String& name, const juce::Array<MappingRow>& rows)
    {
        presetName = name;
        usedNotes.clear();
        for (const auto& r : rows)
            usedNotes.insert (r.sourceNote);
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        const int captionHeight = juce::jmin (25, getHeight());
        g.setColour (juce::Colour (0xffd3d3d3));
        g.setFont (juce::Font (12.0f));
        g.drawText ((isSource ? "Source: " : "Target: ") + presetName, 0, 0, getWidth(), captionHeight,
                    juce::Justification::centredLeft, true);
        const int y0 = captionHeight + juce::jmin (5, getHeight() - captionHeight);
        g.setFont (juce::Font (11.0f));
        // Counting down puts 81 at the top left and 73 at the start of the second row; 35 is k =
        // 46, the seventh cell of the sixth row. Cells are 38 wide on a pitch of 40, which leaves
        // gaps of 2.
        for (int n = 81; n >= 35; --n)
        {
            const int k = 81 - n;
            const juce::Rectangle<int> cell ((k % 8) * 40, y0 + (k / 8) * 40, 38, 38);
            g.setColour (usedNotes.count (n) > 0 ? juce::Colour (0xffcc6600) : juce::Colour (0xff444444));
            g.fillRect (cell);
            g.setColour (juce::Colours::black);
            g.drawRect (cell, 1);
            g.setColour (juce::Colours::white);
            g.drawText (DrumMappingFormat::noteName (n), cell, juce::Justification::centred, true);
        }
    }

private:
    const bool isSource;
    juce::String presetName{"(empty)"};
    std::set<int> usedNotes;
};

CreateMappingPanel::CreateMappingPanel (const juce::String& sourceMidiPath, const juce::Array<juce::File>& presetFiles)
    : presets (presetFiles), sourceGrid (std::make_unique<KitGrid> (true)), targetGrid (std::make_unique<KitGrid> (false))
{
    // Needed for the panel to receive Escape when the editor gives it the focus.
    setWantsKeyboardFocus (true);
    headingLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    headingLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    headingLabel.setJustificationType (juce::Justification::centred);
    for (auto* label : {&midiLabel, &presetsLabel, &previewLabel})
        label->setFont (juce::Font (13.0f, juce::Font::bold));
    for (auto* label : {&midiLabel, &presetsLabel, &previewLabel, &sourcePresetLabel, &targetPresetLabel})
        label->setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    for (auto* label : {&headingLabel, &midiLabel, &presetsLabel, &sourcePresetLabel, &targetPresetLabel, &previewLabel})
        addAndMakeVisible (*label);

    midiButton.setButtonText (sourceMidiPath.isNotEmpty() ? midiButtonText (sourceMidiPath) : juce::String ("(no MIDI file loaded)"));
    midiButton.setEnabled (sourceMidiPath.isNotEmpty());
    for (auto* button : {&midiButton, &createFromPresetsButton, &cancelButton})
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        addAndMakeVisible (*button);
    }
    midiButton.onClick = [this] { choose (Choice::fromMidi); };
    createFromPresetsButton.onClick = [this] { choose (Choice::fromPresets); };
    cancelButton.onClick = [this] { choose (Choice::cancel); };

    for (auto* box : {&sourcePresetBox, &targetPresetBox})
    {
        box->addItem ("(empty)", 1);
        // Item ids start at 2 because 1 is "(empty)" and JUCE keeps 0 for no selection; reading is
        // done by index, not by id.
        for (int i = 0; i < presets.size(); ++i)
            box->addItem (presets[i].getFileNameWithoutExtension(), i + 2);
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
        box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff444444));
        box->setSelectedItemIndex (0, juce::dontSendNotification);
        addAndMakeVisible (*box);
    }
    // box and grid are captured with initialisers, since a C++17 lambda cannot capture structured
    // bindings by name.
    for (auto [box, grid] : {std::pair (&sourcePresetBox, sourceGrid.get()), std::pair (&targetPresetBox, targetGrid.get())})
        box->onChange = [this, box = box, grid = grid] {
            // Index 0 is "(empty)", so taking 1 off gives the place in presets, or -1, which
            // clears the grid.
            const int index = box->getSelectedItemIndex() - 1;
            if (juce::isPositiveAndBelow (index, presets.size()))
                grid->show (presets[index].getFileNameWithoutExtension(), DrumMappingPresets::kit (presets[index]));
            else
                grid->show ("(empty)", {});
        };
    addAndMakeVisible (*sourceGrid);
    addAndMakeVisible (*targetGrid);
    setSize (700, 580);
}

// Defined here, where KitGrid is a complete type, as unique_ptr needs that to delete the grids.
CreateMappingPanel::~CreateMappingPanel() = default;

juce::String CreateMappingPanel::midiButtonText (const juce::String& sourceMidiPath)
{
    const auto name = juce::File (sourceMidiPath).getFileName();
    // A name of 40 characters stays whole; one of 41 becomes 37 characters and three dots, 40
    // again.
    return "Create from '" + (name.length() < 41 ? name : name.substring (0, 37) + "...") + "'";
}

void CreateMappingPanel::choose (Choice choice)
{
    // The owner may detach and give up this panel inside onChoice, so nothing may touch members
    // afterwards.
    if (onChoice)
        onChoice (choice, sourcePresetBox.getSelectedItemIndex() - 1, targetPresetBox.getSelectedItemIndex() - 1);
}

bool CreateMappingPanel::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false and pass on to the parents.
    if (key != juce::KeyPress (juce::KeyPress::escapeKey))
        return false;
    choose (Choice::cancel);
    return true;
}

void CreateMappingPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2a2a2a), 0.0f, juce::Colour (0xff1a1a1a), bounds.getHeight()));
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (juce::Colour (0xff4a4a4a));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 8.0f, 1.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.fillRect (10, separatorY, getWidth() - 20, 1);
}

void CreateMappingPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    headingLabel.setBounds (area.removeFromTop (32));
    area.removeFromTop (4);
    midiLabel.setBounds (area.removeFromTop (24));
    midiButton.setBounds (area.removeFromTop (28).reduced (0, 2));
    area.removeFromTop (8);
    // Kept for paint, which draws the divider in the gap between the MIDI part and the presets
    // part.
    separatorY = area.getY();
    area.removeFromTop (12);
    presetsLabel.setBounds (area.removeFromTop (24));
    for (auto [label, box] : {std::pair (&sourcePresetLabel, &sourcePresetBox), std::pair (&targetPresetLabel, &targetPresetBox)})
    {
        auto row = area.removeFromTop (28);
        label->setBounds (row.removeFromLeft (juce::jmin (100, row.getWidth())));
        box->setBounds (row.reduced (0, 2));
        area.removeFromTop (box == &sourcePresetBox ? 4 : 8);
    }
    previewLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (4);
    const auto buttons = area.removeFromBottom (32);
    // Centres two 150-pixel buttons with a gap of 10 between them: at width 700 first is 195 and
    // the second button starts at 355.
    const int first = 12 + (getWidth() - 24 - 310) / 2;
    createFromPresetsButton.setBounds (first, buttons.getY() + 2, 150, 28);
    cancelButton.setBounds (first + 160, buttons.getY() + 2, 150, 28);
    // Half the inner width each, less margins of 5: at 700, B is 676 and both grids are 328 wide,
    // enough for eight cells of 40.
    const int B = getWidth() - 24;
    sourceGrid->setBounds (area.getX() + 5, area.getY() + 5, juce::jmax (0, B / 2 - 10), juce::jmax (0, area.getHeight() - 10));
    targetGrid->setBounds (area.getX() + B / 2 + 5, area.getY() + 5, juce::jmax (0, B - B / 2 - 10), juce::jmax (0, area.getHeight() - 10));
}
