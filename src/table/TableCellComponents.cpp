/*
 * Implements three cells of the results table: the play button, the octave stepper and the inline
 * notes editor. Each keeps a pointer to the table and a row number, and turns the row into a file
 * index through the table when it has something to report. The play and octave cells look the
 * index up at the moment of the click. The notes cell instead remembers the index and path its
 * text was bound to, because typed text can outlive the row's link to that file.
 */
#include "TableCellComponents.h"

#include "SearchResultsTable.h"
#include "ui/AppLookAndFeel.h"
#include "config/LogManager.h"

namespace
{
bool usesAppLookAndFeel (const juce::Component& c)
{
    return dynamic_cast<AppLookAndFeel*> (&c.getLookAndFeel()) != nullptr;
}

juce::Path playTriangle (float cx, float cy, float t)
{
    juce::Path p;
    // The triangle reaches 0.3 t to the left and 0.7 t to the right of cx, which puts its centre
    // of mass almost on cx, so it looks centred in the circle.
    p.addTriangle (cx - 0.3f * t, cy - 0.5f * t, cx - 0.3f * t, cy + 0.5f * t, cx + 0.7f * t, cy);
    return p;
}
} // namespace

//==============================================================================
PlayButtonCellComponent::PlayButtonCellComponent (SearchResultsTable& ownerTable, int rowNumber)
    : owner (&ownerTable), row (rowNumber)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PlayButtonCellComponent::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void PlayButtonCellComponent::mouseExit (const juce::MouseEvent&)
{
    isHovered = isPressed = false;
    repaint();
}

void PlayButtonCellComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    // Tells the table that a press on a play button is under way; mouseUp() takes the flag back.
    owner->playButtonPressActive = true;
    isPressed = true;
    repaint();
}

void PlayButtonCellComponent::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged off the button and released outside does not count as a click.
    if (isPressed && getLocalBounds().contains (e.getPosition()))
    {
        // The row is resolved on release, so the click goes to the file the row shows by then; a
        // negative index is only logged.
        const int fileIndex = owner->getFileIndexForRow (row);
        LogManager::info ("[PLAY_BUTTON] Click: rowNumber=" + juce::String (row) + " -> fileIndex=" + juce::String (fileIndex));

        if (fileIndex < 0)
            LogManager::info ("[PLAY_BUTTON] ERROR: Invalid fileIndex for rowNumber=" + juce::String (row));
        else
            owner->notifyPlayButtonClicked (fileIndex);
    }

    owner->playButtonPressActive = false;
    isPressed = false;
    repaint();
}

void PlayButtonCellComponent::paint (juce::Graphics& g)
{
    // Under the application's look the button has fixed dark colours and shows hover but not the
    // pressed state; under another look the colours below show both.
    if (usesAppLookAndFeel (*this))
    {
        const auto cx = (float) (getWidth() / 2), cy = (float) (getHeight() / 2);
        const auto r = 0.35f * (float) juce::jmin (getWidth(), getHeight());
        g.setColour (juce::Colour (isHovered ? 0xff454545 : 0xff2a2a2a));
        g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0xff444444));
        g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 1.0f);
        g.setColour (juce::Colour (0xffe8e8e8));

        if (isPlaying)
            g.fillRect (juce::Rectangle<float> (0.8f * r, 0.8f * r).withCentre ({cx, cy}));
        else
            g.fillPath (playTriangle (cx, cy, 0.6f * r));

        return;
    }

    const auto area = getLocalBounds().reduced (2).toFloat();
    // For a 30 by 24 cell the reduced area is 26 by 20, so the radius is 0.4 * 20 = 8 and the stop
    // square has sides of 6.4.
    const auto r = 0.4f * juce::jmin (area.getWidth(), area.getHeight());
    const auto centre = area.getCentre();
    g.setColour (isPressed ? juce::Colours::lightblue
                           : (isHovered ? juce::Colours::darkgrey.brighter (0.4f) : juce::Colours::darkgrey));
    g.fillEllipse (centre.x - r, centre.y - r, 2 * r, 2 * r);
    g.setColour (juce::Colours::white);
    g.drawEllipse (centre.x - r, centre.y - r, 2 * r, 2 * r, 1.0f);

    if (isPlaying)
        g.fillRect (juce::Rectangle<float> (0.8f * r, 0.8f * r).withCentre (centre));
    else
        g.fillPath (playTriangle (centre.x, centre.y, 0.6f * r));
}

//==============================================================================
OctaveCellComponent::OctaveCellComponent (SearchResultsTable& ownerTable, int rowNumber)
    : owner (&ownerTable), row (rowNumber)
{
    for (auto* button : {&minusButton, &plusButton})
    {
        styleButton (*button);
        addAndMakeVisible (*button);
    }

    minusButton.onClick = [this] { step (-1); };
    plusButton.onClick = [this] { step (+1); };

    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    valueLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    // Clicks on the number pass through the label to the cell behind it.
    valueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (valueLabel);
    updateDisplay();
}

OctaveCellComponent::~OctaveCellComponent()
{
    // The buttons may hold a pointer to the application's look and feel, which they do not own; it
    // is dropped before they are destroyed.
    minusButton.setLookAndFeel (nullptr);
    plusButton.setLookAndFeel (nullptr);
}

void OctaveCellComponent::step (int delta)
{
    // Keeps the value within -4..4: the test looks at the value before the step, so -3 may still
    // go down to -4, and -4 stays.
    if ((delta < 0 && octaveValue < -3) || (delta > 0 && octaveValue > 3))
        return;

    octaveValue += delta;
    updateDisplay();

    // The new value is shown even when the row has no file; the table is told only for a valid
    // index.
    if (const int fileIndex = owner->getFileIndexForRow (row); fileIndex >= 0)
        owner->onOctaveValueChanged (fileIndex, octaveValue);
}

void OctaveCellComponent::updateDisplay()
{
    valueLabel.setText (octaveValue > 0 ? "+" + juce::String (octaveValue) : juce::String (octaveValue),
                        juce::dontSendNotification);
    // Mirrors the limits in step(): "-" is disabled at -4 and "+" at 4. Change both places
    // together.
    minusButton.setEnabled (octaveValue >= -3);
    plusButton.setEnabled (octaveValue < 4);
}

void OctaveCellComponent::resized()
{
    valueLabel.setBounds (0, 0, getWidth() - 20, getHeight());
    plusButton.setBounds (getWidth() - 20, 0, 20, getHeight() / 2);
    minusButton.setBounds (getWidth() - 20, getHeight() / 2, 20, getHeight() / 2);
}

void OctaveCellComponent::styleButton (juce::TextButton& button)
{
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // A component without a parent falls back to the default look and feel, so during construction
    // the buttons get the application's look only if that is the default at the time.
    if (auto* app = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel()))
        button.setLookAndFeel (app);
}

//==============================================================================
NotesEditorCellComponent::NotesEditorCellComponent (SearchResultsTable& ownerTable, int rowNumber)
    : owner (&ownerTable), row (rowNumber), editor (std::make_unique<juce::TextEditor>())
{
    setOpaque (false);
    editor->setMultiLine (false, true);
    editor->setReturnKeyStartsNewLine (false);
    editor->setInputRestrictions (maxNotesLength);
    for (auto id : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                    juce::TextEditor::focusedOutlineColourId})
        editor->setColour (id, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor->setFont (juce::Font (13.0f));
    editor->setJustification (juce::Justification::centredLeft);
    editor->addListener (this);
    addAndMakeVisible (*editor);
    // With the row at -1, bindToRow() cannot take its early return for a real row, so the first
    // binding fills in the row, index and path. The editor is still empty, so there is no edit to
    // commit.
    row = -1;
    bindToRow (rowNumber);
}

NotesEditorCellComponent::~NotesEditorCellComponent()
{
    // The cell is the editor's listener and must be detached before its members are destroyed, so
    // that no callback reaches a half-destroyed cell.
    editor->removeListener (this);
}

void NotesEditorCellComponent::mouseDown (const juce::MouseEvent&)
{
    // The editor is inset by 2 pixels; a click on that margin lands here and is handed on to it.
    editor->grabKeyboardFocus();
}

void NotesEditorCellComponent::resized()
{
    editor->setBounds (2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 4));
}

juce::String NotesEditorCellComponent::getTooltip()
{
    // Only texts of more than 30 characters get a tooltip, and it shows the committed text, not
    // what is being typed.
    return notesText.length() > 30 ? notesText : juce::String();
}

void NotesEditorCellComponent::textEditorReturnKeyPressed (juce::TextEditor& e)
{
    if (&e != editor.get())
        return;

    // Saving comes before the focus moves. The move then triggers textEditorFocusLost(), whose own
    // save finds the text unchanged and sends nothing twice.
    saveNotes();

    // Leaves the editor: its row holds the editor and so cannot take the focus from it.
    if (owner != nullptr)
        owner->grabKeyboardFocus();
}

void NotesEditorCellComponent::textEditorFocusLost (juce::TextEditor& e)
{
    if (&e != editor.get())
        return;

    // The save reaches the listeners, which may rebuild the rows and this cell with them.
    const juce::Component::SafePointer<NotesEditorCellComponent> alive (this);
    saveNotes();
    if (alive != nullptr)
        showBeginning();
}

void NotesEditorCellComponent::saveNotes()
{
    if (editor == nullptr)
        return;

    const auto text = editor->getText().substring (0, maxNotesLength);

    if (text == notesText)
        return;

    // Updated before the table is notified: should a listener cause another commit on this cell,
    // the text already matches and is not sent again.
    notesText = text;

    // The file the text was typed for, not whatever the row shows now; when the list
    // changed under the cell and that index means another file, the edit is not sent.
    const auto* info = owner->getFileInfoForFileIndex (boundFileIndex);

    if (boundFileIndex >= 0 && info != nullptr && info->filePath == boundPath)
        owner->notifyDescriptionChanged (boundFileIndex, notesText);
    else
        LogManager::info ("[NOTES] Edit dropped: its file is no longer in the list");
}

void NotesEditorCellComponent::commitPendingEdit()
{
    if (editor != nullptr && editor->getText().isNotEmpty() && editor->getText() != notesText)
        saveNotes();
}

void NotesEditorCellComponent::bindToRow (int rowNumber)
{
    const int fileIndex = owner->getFileIndexForRow (rowNumber);
    const auto* info = owner->getFileInfoForFileIndex (fileIndex);
    // The path is copied because the commit below can reach listeners that change the list; info
    // is not used after that point.
    const auto path = info != nullptr ? info->filePath : juce::String();

    // Rebinding to the same row and file leaves a text being typed alone.
    if (rowNumber == row && fileIndex == boundFileIndex && path == boundPath)
        return;

    // Must run before the fields below change, since saveNotes() sends the edit to boundFileIndex
    // and boundPath, which still name the old file here.
    commitPendingEdit();
    row = rowNumber;
    boundFileIndex = fileIndex;
    boundPath = path;
}

void NotesEditorCellComponent::setNotesText (const juce::String& text)
{
    commitPendingEdit();

    // The editor and notesText get the same shortened text, so a note of 600 characters, cut to
    // 500, does not look like an edit and is not saved over the longer one.
    notesText = text.substring (0, maxNotesLength);
    editor->setText (notesText, false);
    showBeginning();
}

void NotesEditorCellComponent::showBeginning()
{
    // A one-line editor keeps its caret at the end of a new text, scrolled out of sight;
    // a note is read from its first words.
    editor->setCaretPosition (0);
}
