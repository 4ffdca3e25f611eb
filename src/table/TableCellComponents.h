#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SearchResultsTable;

/** Column 1: a round play or stop button. Reports to the table only. */
class PlayButtonCellComponent : public juce::Component
{
public:
    PlayButtonCellComponent (SearchResultsTable& ownerTable, int rowNumber);
    ~PlayButtonCellComponent() override = default;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    SearchResultsTable* owner;
    int row;
    bool isPlaying = false;
    bool isHovered = false;
    bool isPressed = false;
};

/** Column 3: the octave shift with "+" above "-". */
class OctaveCellComponent : public juce::Component
{
public:
    OctaveCellComponent (SearchResultsTable& ownerTable, int rowNumber);
    ~OctaveCellComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void updateDisplay();
    void styleButton (juce::TextButton& button);

    SearchResultsTable* owner;
    int row;
    int octaveValue = 0;
    juce::TextButton minusButton{"-"}, plusButton{"+"};
    juce::Label valueLabel;

private:
    void step (int delta);
};

/** Column 17: the inline notes editor. An edit not yet committed always goes to the file
    it was typed for, even after the cell was moved to another row or file.
*/
class NotesEditorCellComponent : public juce::Component,
                                 public juce::TextEditor::Listener,
                                 public juce::SettableTooltipClient
{
public:
    static constexpr int maxNotesLength = 500;

    NotesEditorCellComponent (SearchResultsTable& ownerTable, int rowNumber);
    ~NotesEditorCellComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    juce::String getTooltip() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    /** Shows a new text; an uncommitted edit is first committed for its own file. */
    void setNotesText (const juce::String& text);
    void saveNotes();
    /** Moves the cell to a row; an uncommitted edit is committed for the old file first. */
    void bindToRow (int rowNumber);
    /** Commits a typed text that differs from the committed one (the table calls it before
        it replaces its list or rows, while the file index still means the same file). */
    void commitPendingEdit();

    SearchResultsTable* owner;
    int row;
    juce::String notesText;
    std::unique_ptr<juce::TextEditor> editor;

private:
    void showBeginning();

    /** The file the shown text belongs to: its file index (-1 when none) and path. */
    int boundFileIndex = -1;
    juce::String boundPath;
};
