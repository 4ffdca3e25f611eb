/*
 * Runs the drum mapping editor window around one array, rows, which is the mapping being edited.
 * Cell editors, the note picker and the row buttons change it through addRow, removeRow and
 * setRow, and these end in rowsChanged, which sets modified and brings labels, previews and table
 * up to date; code that loads or saves clears modified after that call. The source file's analysis
 * supplies the step pictures, the filter for unused notes and the octave shift. Questions and file
 * choosers answer later, so their callbacks hold a weak reference to the editor and test it before
 * use.
 */
#include "DrumMappingModal.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "platform/SystemOpener.h"
#include "CreateMappingPanel.h"
#include "PianoKeyboardSelectorPanel.h"
#include "drummap/DrumMappingPresets.h"
#include "playback/AudioOutputManager.h"
#include "playback/DrumkitEngine.h"
#include "playback/InternalSynthesizer.h"
#include "playback/PlaybackEngine.h"
#include "stack/MidiStackPlacement.h"
#include "link/AppIPCServer.h"
#include "pianoroll/view/PianoRollModal.h"
#include "table/DragIconButton.h"
#include "ui/TessaroMessageDialog.h"

#include <set>

namespace
{
// Columns are told apart by these ids and not by position, because the user may drag them into
// another order. An id must be above 0, which the JUCE header keeps for "no column" and
// getColumnIdAtX returns beside the columns.
enum Column
{
    sourceNoteColumn = 1,
    sourceNameColumn = 2,
    arrowColumn = 3,
    targetNoteColumn = 4,
    targetNameColumn = 5,
    statusColumn = 6,
    sequencerColumn = 7,
    dragColumn = 9,
    deleteColumn = 10,
    commentColumn = 11
};

// Gives "36 " and the note's name for a valid note, and a plain "-" for -1 or a value past 127, so
// unmapped rows need no case of their own at the callers.
juce::String noteButtonText (int note)
{
    return note >= 0 && note <= 127 ? juce::String (note) + " " + DrumMappingModal::getGMNoteName (note) : juce::String ("-");
}

const juce::Colour panelBackground (0xff1a1a1a), panelOutline (0xff2a2a2a);

void transparent (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
}

/** The dark rounded "X" of the delete column and of the X button. */
void paintDeleteFace (juce::Graphics& g, juce::Rectangle<float> face)
{
    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillRoundedRectangle (face, 3.0f);
    g.setColour (juce::Colour (0xff2a2a2a));
    g.drawRoundedRectangle (face, 3.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("X", face, juce::Justification::centred);
}

} // namespace

//==============================================================================
class DrumMappingModal::FileListModel : public juce::ListBoxModel
{
public:
    explicit FileListModel (DrumMappingModal& m)
        : modal (m) {}

    int getNumRows() override { return modal.visibleFiles.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        if (! juce::isPositiveAndBelow (row, modal.visibleFiles.size()))
            return;
        const auto& file = modal.visibleFiles.getReference (row);
        g.setColour (panelOutline);
        g.drawRect (0, 0, width, height, 1);
        g.setColour (selected ? juce::Colour (0xffff8c00) : juce::Colours::white);
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText (file.getFileName(), 10, 8, width - 20, 20, juce::Justification::centredLeft, true);
        // The count comes from the file on disk at each painting, so it shows the saved state of a
        // mapping and not the edits still open in the table.
        juce::Array<MappingRow> rows;
        DrumMappingParser::readFile (file, rows, nullptr); // a refused file counts no rows
        const int count = rows.size();
        g.setColour (juce::Colour (0xff808080));
        g.setFont (juce::Font (11.0f));
        g.drawText ("Modified: " + file.getLastModificationTime().formatted ("%Y-%m-%d %H:%M:%S") + "  " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2")) + "  " + juce::String (count) + (count == 1 ? " mapping" : " mappings"),
                    10, 32, width - 20, 15, juce::Justification::centredLeft, true);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent& e) override
    {
        if (! juce::isPositiveAndBelow (row, modal.visibleFiles.size()))
            return;
        // isPopupMenu covers the platform's own context click; Ctrl with the left button is added
        // to it on systems where that is a plain click.
        if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
            return modal.showFileMenu (modal.visibleFiles[row]);
        // The name is copied now, since the question below may be answered after visibleFiles has
        // been rebuilt and the row number stands for another file.
        const auto name = modal.visibleFiles[row].getFileName();
        // A click on the open mapping is ignored; otherwise it would ask to discard the edits just
        // to load the same file.
        if (name == modal.currentFileName)
            return;
        modal.confirmDiscard ([safe = juce::WeakReference<DrumMappingModal> (&modal), name] {
            if (auto* m = safe.get())
                m->loadMapping (name);
        });
    }

private:
    DrumMappingModal& modal;
};

//==============================================================================
class DrumMappingModal::StatusIndicatorComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    juce::Colour colour{0xff808080};
    int previewNote = -1;

    void mouseEnter (const juce::MouseEvent&) override
    {
        hovered = true;
        repaint();
    }
    void mouseExit (const juce::MouseEvent&) override
    {
        hovered = false;
        repaint();
    }
    void mouseDown (const juce::MouseEvent&) override
    {
        // The editor is looked up through the parents at click time, so the light needs no pointer
        // to it and stays free of state that a recycled table cell would have to renew.
        if (auto* modal = findParentComponentOfClass<DrumMappingModal>(); modal != nullptr && previewNote >= 0)
            modal->playNotePreview (previewNote);
    }
    void paint (juce::Graphics& g) override
    {
        g.setColour (hovered ? colour.brighter (0.3f) : colour);
        g.fillEllipse ((float) (getWidth() - 16) / 2.0f, (float) (getHeight() - 16) / 2.0f, 16.0f, 16.0f);
        const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
        juce::Path play;
        play.addTriangle (cx - 2.5f, cy - 3.0f, cx - 2.5f, cy + 3.0f, cx + 3.5f, cy);
        g.setColour (juce::Colours::black);
        g.fillPath (play);
    }

private:
    bool hovered = false;
};

//==============================================================================
/** The table's header, telling what a column means while the mouse is over it. */
class DrumMappingModal::MappingHeader : public juce::TableHeaderComponent, public juce::TooltipClient
{
public:
    juce::String getTooltip() override
    {
        // The header is one component, so the column is found from the mouse position at the time
        // the tooltip window asks. The arrow column and the space beside the columns fall to the
        // default and show no tip.
        switch (getColumnIdAtX (getMouseXYRelative().x))
        {
        case statusColumn:
            return "Status: Green=valid, Yellow=duplicate target, Red=unmapped";
        case sourceNoteColumn:
            return "Source Note - Input note from MIDI file";
        case sourceNameColumn:
            return "Source Name - Enter instrument name (optional)";
        case targetNoteColumn:
            return "Target Note - Output note after mapping";
        case targetNameColumn:
            return "Target Name - Enter instrument name (optional)";
        case sequencerColumn:
            return "Sequencer View - events/note occurrences in MIDI file (view only)";
        case dragColumn:
            return "Drag - Drag n Drop this row into DAW";
        case deleteColumn:
            return "Del - Delete this row";
        case commentColumn:
            return "Comment - Enter notes (optional)";
        default:
            return {};
        }
    }
};

//==============================================================================
class DrumMappingModal::TableModel : public juce::TableListBoxModel
{
public:
    explicit TableModel (DrumMappingModal& m)
        : modal (m) {}

    // The number of rows after filtering, so a displayRow must pass through
    // mappingRowForDisplayRow before it may index modal.rows.
    int getNumRows() override { return modal.getNumDisplayRows(); }

    void paintRowBackground (juce::Graphics& g, int, int width, int height, bool selected) override
    {
        if (selected)
            g.fillAll (juce::Colour (0xff1e2830));
        g.setColour (juce::Colour (0xff505050));
        g.drawRect (0, 0, width, height, 1);
    }

    void paintCell (juce::Graphics& g, int displayRow, int column, int width, int height, bool) override
    {
        // -1 means the row is past the end or was filtered away in the meantime, and the cell
        // stays empty.
        const int index = modal.mappingRowForDisplayRow (displayRow);
        if (index < 0)
            return;
        const auto& row = modal.rows.getReference (index);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (12.0f));
        // Just the arrow, the steps and the delete face are painted here; the remaining columns
        // hold child components from refreshComponentForCell, which draw themselves.
        switch (column)
        {
        case arrowColumn:
            g.setColour (juce::Colour (0xff808080));
            g.setFont (juce::Font (14.0f));
            g.drawText (">", 0, 0, width, height, juce::Justification::centred);
            break;
        case sequencerColumn:
            paintSteps (g, row.sourceNote, width, height);
            break;
        case deleteColumn:
        {
            const juce::Rectangle<float> face (8.0f, 2.0f, (float) juce::jmax (width - 16, 0), (float) juce::jmax (height - 4, 0));
            paintDeleteFace (g, face);
            break;
        }
        default:
            break;
        }
    }

    void paintSteps (juce::Graphics& g, int sourceNote, int width, int height) const
    {
        // The keys of steps are notes as read with the shift, so sourceNote can be looked up as it
        // stands. A note that is absent, or a file whose hits share one moment, has no steps and
        // leaves the cell empty.
        const auto& steps = modal.sourceAnalysis.steps;
        const auto it = steps.find (sourceNote);
        if (it == steps.end())
            return;
        // At the default 250 by 28 pixels a step is 7.8 wide and its square 5.8, so there is a
        // margin of 1 on each side; in a flat cell the height sets the size instead.
        const float w = (float) width / DrumSourceAnalysis::numSteps;
        const float size = juce::jmin ((float) height - 2.0f, w - 2.0f), y = ((float) height - size) / 2.0f, x0 = (w - size) / 2.0f;
        for (int i = 0; i < DrumSourceAnalysis::numSteps; ++i)
        {
            const juce::Rectangle<float> square ((float) i * w + x0, y, size, size);
            if (const int v = it->second[(size_t) i]; v > 0)
            {
                // The louder the hit, the brighter: velocity 127 gives 204, the faintest about 52.
                const auto level = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0 * (v / 127.0 * 0.6 + 0.2)));
                g.setColour (juce::Colour (level, level, level));
                g.fillRect (square);
            }
            else
            {
                // A step without a hit gets a faint outline, so the grid of 32 stays readable. The
                // cast picks the 0-255 overload of withAlpha; a bare int would be ambiguous with
                // the float one.
                g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x4c));
                g.drawRect (square, 1.0f);
            }
        }
    }

    // JUCE hands over the cell's former component and owns whatever is returned, so existing must
    // either be returned or deleted here. Cells are recycled for other rows while scrolling, which
    // is why texts, tips and handlers are set again on each call and handlers capture the current
    // index.
    juce::Component* refreshComponentForCell (int displayRow, int column, bool, juce::Component* existing) override
    {
        const int index = modal.mappingRowForDisplayRow (displayRow);
        const bool dragable = index >= 0 && modal.sourceAnalysis.usedNotes.count (modal.rows[index].sourceNote) > 0;
        // No component for these cells, so that paintCell shows through and clicks on the delete
        // column arrive at cellClicked. Deleting a null existing is harmless.
        if (index < 0 || column == arrowColumn || column == sequencerColumn || column == deleteColumn || (column == dragColumn && ! dragable))
        {
            delete existing;
            return nullptr;
        }
        const auto& row = modal.rows.getReference (index);
        switch (column)
        {
        case sourceNoteColumn:
        case targetNoteColumn:
            return noteButton (existing, index, column == sourceNoteColumn);
        case statusColumn:
            return statusLight (existing, index);
        case dragColumn:
        {
            auto* handle = reuse<DragIconButton> (existing);
            handle->setOnDragStart ([this, index] {
                // The file is written when the drag starts, so it holds the row's target at that
                // moment. An empty File means nothing could be written, and then no drag begins.
                const auto file = modal.writeNoteDragFile (index);
                if (file.existsAsFile())
                    juce::DragAndDropContainer::performExternalDragDropOfFiles ({file.getFullPathName()}, false, &modal.mappingTable);
            });
            return handle;
        }
        default:
        {
            auto* editor = dynamic_cast<juce::TextEditor*> (existing);
            if (editor == nullptr)
            {
                delete existing;
                editor = new juce::TextEditor();
                editor->setReturnKeyStartsNewLine (false);
                editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
                editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
                editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
            }
            const auto& text = column == sourceNameColumn ? row.sourceInstrument : column == targetNameColumn ? row.targetInstrument
                                                                                                              : row.comment;
            // Replacing the text under the caret would move it while the user types.
            if (editor->getText() != text)
                editor->setText (text, false);
            // setText above sends no message, so filling a cell does not count as an edit. The
            // index is tested because rows may have shrunk since the handler was made.
            editor->onTextChange = [this, index, column, editor] {
                if (! juce::isPositiveAndBelow (index, modal.rows.size()))
                    return;
                // The row is copied, changed in one field and handed to setRow, which marks the
                // mapping as edited. setRow has to stay the last step: the table refresh it causes
                // can replace the handler that is running.
                auto edited = modal.rows[index];
                (column == sourceNameColumn ? edited.sourceInstrument : column == targetNameColumn ? edited.targetInstrument
                                                                                                   : edited.comment) = editor->getText();
                modal.setRow (index, edited);
            };
            return editor;
        }
        }
    }

    void sortOrderChanged (int column, bool forwards) override
    {
        using Key = DrumMappingFormat::SortKey;
        // The status column is not sortable, and the arrow, sequencer, drag and delete columns
        // have nothing to sort by, so they pass Key::none.
        const auto key = column == sourceNoteColumn   ? Key::sourceNote
                         : column == targetNoteColumn ? Key::targetNote
                         : column == sourceNameColumn ? Key::sourceInstrument
                         : column == targetNameColumn ? Key::targetInstrument
                         : column == commentColumn    ? Key::comment
                                                      : Key::none;
        // The order changes what a save writes but not what the mapping does.
        DrumMappingFormat::sortRows (modal.rows, key, forwards);
        // Sorting moves rows to new indices, so the cells must be refreshed for their handlers to
        // point at the right row.
        modal.mappingTable.updateContent();
        modal.repaint();
    }

    void cellClicked (int displayRow, int column, const juce::MouseEvent&) override
    {
        // Clicks on the other columns go to their components or mean nothing. The delete column
        // has no component, so its clicks arrive here and the row goes without a question.
        if (column != deleteColumn)
            return;
        const int index = modal.mappingRowForDisplayRow (displayRow);
        if (index < 0)
            return;
        modal.removeRow (index);
        LogManager::debug ("Deleted row " + juce::String (displayRow + 1));
    }

private:
    // Returns existing when it is of the wanted kind, else deletes it and makes a new one. The
    // caller owns the result and must not use existing after the call.
    template <typename Kind>
    static Kind* reuse (juce::Component* existing)
    {
        if (auto* same = dynamic_cast<Kind*> (existing))
            return same;
        delete existing;
        return new Kind();
    }

    juce::Component* noteButton (juce::Component* existing, int index, bool source)
    {
        auto* button = dynamic_cast<juce::TextButton*> (existing);
        if (button == nullptr)
        {
            delete existing;
            button = new juce::TextButton();
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        }
        const auto& row = modal.rows.getReference (index);
        const auto shown = source ? row.sourceNote : row.targetNote;
        // The row's own mapping, as the counts and the saved file hold it; a row without a
        // target that plays the one its note folds onto says so on hover.
        juce::String tip;
        if (! source && (shown < 0 || shown > 127))
        {
            // Playback folds by the application's octave equivalence, this window's file by its own toggle.
            const bool folding = modal.autoShift() || (modal.config != nullptr && modal.config->getConfiguration().octaveEquivalence);
            // followedTarget is asked with the whole mapping, since the note may fold onto another
            // row's target. A result outside 0-127 leaves the tip empty.
            if (const int followed = DrumMappedFile::followedTarget (DrumMappingParser::toPlaybackMap (modal.rows), row.sourceNote, folding);
                followed >= 0 && followed <= 127)
                tip = "Unmapped: plays " + noteButtonText (followed) + " by octave equivalence";
        }
        const auto text = noteButtonText (shown);
        if (button->getButtonText() != text)
            button->setButtonText (text);
        // Set even when empty, so that a recycled button loses the tip of its former row.
        button->setTooltip (tip);
        button->onClick = [this, index, source, button] { modal.showNotePicker (index, source, *button); };
        return button;
    }

    juce::Component* statusLight (juce::Component* existing, int index)
    {
        auto* light = reuse<StatusIndicatorComponent> (existing);
        const auto& row = modal.rows.getReference (index);
        juce::String tip ("Click to preview note (target, or source if unmapped)\n");
        // An out-of-range target is red before duplicates are counted, so several unmapped rows
        // sharing -1 do not turn yellow.
        if (row.targetNote < 0 || row.targetNote > 127)
        {
            light->colour = juce::Colour (0xffff0000);
            tip << "Red: target unmapped or out of range";
        }
        else
        {
            // The row counts itself, so 1 means a target of its own and 2 or more a shared one: 36
            // and 40 both going to 38 make both lights yellow.
            int sharing = 0;
            for (const auto& other : modal.rows)
                sharing += other.targetNote == row.targetNote ? 1 : 0;
            light->colour = sharing >= 2 ? juce::Colour (0xffffff00) : juce::Colour (0xff008000);
            tip << (sharing >= 2 ? "Yellow: multiple sources map to same target" : "Green: mapping valid");
        }
        light->setTooltip (tip);
        light->previewNote = row.targetNote >= 0 ? row.targetNote : row.sourceNote;
        light->repaint();
        return light;
    }

    DrumMappingModal& modal;
};

// Static, so the column layout outlives one editor and is there for the next one opened in this
// run: the destructor writes it and the constructor reads it.
juce::String DrumMappingModal::sessionHeaderState;

//==============================================================================
class DrumMappingModal::StyledXButton : public juce::Component
{
public:
    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }
    void paint (juce::Graphics& g) override
    {
        const auto face = getLocalBounds().reduced (2).toFloat();
        paintDeleteFace (g, face);
    }
};

/** The strip between the file list and the editor; the editor does the resizing. */
class DrumMappingModal::SeparatorComponent : public juce::Component
{
public:
    SeparatorComponent() { setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); }

    // A child takes the mouse events over its area, so the strip forwards them with coordinates
    // turned into the parent's, which mouseDown there compares with the strip's bounds. JUCE keeps
    // sending a drag to the component where it began, so resizing goes on when the pointer leaves
    // the strip.
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (auto* parent = getParentComponent())
            parent->mouseDown (e.getEventRelativeTo (parent));
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (auto* parent = getParentComponent())
            parent->mouseDrag (e.getEventRelativeTo (parent));
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (auto* parent = getParentComponent())
            parent->mouseUp (e.getEventRelativeTo (parent));
    }
};

//==============================================================================
DrumMappingModal::DrumMappingModal (DrumMappingLibrary lib)
    : stackFolder (AppPaths::getMusicFolder().getChildFile ("Tessaro-Generations").getChildFile ("drum-mapped")),
      library (std::move (lib))
{
    for (auto* b : {&createMappingButton, &importButton, &refreshButton, &saveButton, &saveAsButton, &addRowButton,
                    &helpButton, &sendToStackButton, &closeButton})
    {
        transparent (*b);
        addAndMakeVisible (*b);
    }
    sendToStackButton.setTooltip ("Send mapped MIDI to MidiStack (Drums row)");
    // Creating ends in loading the new mapping over rows, so unsaved edits are asked about before
    // the dialog opens.
    createMappingButton.onClick = [this] {
        confirmDiscard ([safe = juce::WeakReference<DrumMappingModal> (this)] {
            if (auto* m = safe.get())
                m->showCreateMappingDialog();
        });
    };
    importButton.onClick = [this] { importFile(); };
    refreshButton.onClick = [this] {
        refreshFileList();
        LogManager::debug ("Refreshed drum mapping file list");
    };
    saveButton.onClick = [this] { save(); };
    saveAsButton.onClick = [this] { saveAs(); };
    addRowButton.onClick = [this] { addRow(); };
    helpButton.setTooltip ("Help");
    helpButton.onClick = [this] { showHelp(); };
    sendToStackButton.onClick = [this] { sendToStack(); };
    closeButton.onClick = [this] {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->closeButtonPressed();
    };

    fileNameLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    fileNameLabel.setMinimumHorizontalScale (1.0f);
    statsLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    validationLabel.setJustificationType (juce::Justification::centredRight);
    validationLabel.setColour (juce::Label::textColourId, juce::Colours::green);
    for (auto* label : {&sourceLabel, &targetLabel})
    {
        label->setFont (juce::Font (14.0f));
        label->setMinimumHorizontalScale (1.0f);
    }
    for (auto* label : {&fileNameLabel, &sourceLabel, &targetLabel, &statsLabel, &validationLabel})
        addAndMakeVisible (*label);
    for (auto* canvas : {&sourceCanvas, &targetCanvas})
    {
        canvas->setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
        addAndMakeVisible (*canvas);
    }
    targetCanvas.snapPosition = [this] (float p) { return snapToSixteenths (p); };
    // A region set by hand is stored first and then shown; it holds until it is cleared or
    // setSourceMidiFile brings another file.
    targetCanvas.onLoopRegionChanged = [this] (float start, float end) {
        targetLoopRegionOverride = std::make_pair (start, end);
        showTargetLoopRegion();
    };
    targetCanvas.onLoopRegionCleared = [this] {
        targetLoopRegionOverride.reset();
        showTargetLoopRegion();
    };
    addAndMakeVisible (sourceGutter);
    addAndMakeVisible (targetGutter);
    loadIcons();
    clearSearchButton = std::make_unique<StyledXButton>();
    // true sends the change message, so the file list is filtered anew as if the text had been
    // deleted by hand.
    clearSearchButton->onClick = [this] { searchField.setText ({}, true); };
    addAndMakeVisible (*clearSearchButton);
    separator = std::make_unique<SeparatorComponent>();
    addAndMakeVisible (*separator);

    hideUnusedNotesToggle.setTooltip ("Only display rows for notes that exist in your MIDI file");
    sourceGmOnlyToggle.setTooltip ("Limit source note dropdown to General MIDI drum range (B0-A4, notes 35-81)");
    targetGmOnlyToggle.setTooltip ("Limit target note dropdown to General MIDI drum range (B0-A4, notes 35-81)");
    autoShiftOctavesToggle.setTooltip ("Automatically shift high-octave notes to standard drum range (C1-B1). Useful when files use C4/D4/etc. but your drum plugin expects C1/D1.");
    // These three change what is shown or offered and not the rows, so they refresh the table
    // without rowsChanged and leave modified as it is. The two note-range toggles are read when a
    // picker is created.
    for (auto* toggle : {&hideUnusedNotesToggle, &sourceGmOnlyToggle, &targetGmOnlyToggle})
        toggle->onClick = [this] {
            mappingTable.updateContent();
            repaint();
        };
    // The analysis is renewed first, because rowsChanged takes the shift for the statistics and
    // the used notes for the table from it.
    autoShiftOctavesToggle.onClick = [this] {
        analyseSource();
        rowsChanged(); // the shifted notes change what the mapping does
    };
    for (auto* toggle : {&hideUnusedNotesToggle, &autoShiftOctavesToggle, &sourceGmOnlyToggle, &targetGmOnlyToggle})
        addAndMakeVisible (*toggle);

    searchField.setTextToShowWhenEmpty ("Search mappings/CSV files...", juce::Colours::grey);
    searchField.setColour (juce::TextEditor::backgroundColourId, panelBackground);
    searchField.setColour (juce::TextEditor::outlineColourId, panelOutline);
    searchField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchField.onTextChange = [this] { refreshFileList(); };
    addAndMakeVisible (searchField);

    // The list box keeps a plain pointer to its model, so the model is owned here and the
    // destructor detaches it.
    fileListModel = std::make_unique<FileListModel> (*this);
    fileListBox.setName ("Files");
    fileListBox.setModel (fileListModel.get());
    fileListBox.setRowHeight (60);
    fileListBox.setColour (juce::ListBox::backgroundColourId, panelBackground);
    fileListBox.setColour (juce::ListBox::outlineColourId, panelOutline);
    addAndMakeVisible (fileListBox);

    tableModel = std::make_unique<TableModel> (*this);
    mappingTable.setName ("Mappings");
    mappingTable.setModel (tableModel.get());
    mappingTable.setRowHeight (28);
    mappingTable.setColour (juce::ListBox::backgroundColourId, panelBackground);
    mappingTable.setColour (juce::ListBox::outlineColourId, panelOutline);
    // Columns belong to the header, so the replacement has to be in place before the first
    // addColumn.
    mappingTable.setHeader (std::make_unique<MappingHeader>());
    auto& header = mappingTable.getHeader();
    header.setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (0xff2a2a2a));
    header.setColour (juce::TableHeaderComponent::textColourId, juce::Colours::white);
    header.setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (0xff3a3a3a));
    using Header = juce::TableHeaderComponent;
    const int flags = Header::visible | Header::resizable | Header::draggable | Header::appearsOnColumnMenu | Header::sortable;
    // For columns whose width is fixed: as above without resizable. The status column also gives
    // up sorting, while the arrow, drag and delete columns keep the flag and sort by Key::none.
    const int fixed = Header::visible | Header::draggable | Header::appearsOnColumnMenu | Header::sortable;
    header.addColumn ({}, statusColumn, 24, 24, 24, fixed & ~Header::sortable);
    header.addColumn ("Source Note", sourceNoteColumn, 120, 80, 200, flags);
    header.addColumn ("Source Name", sourceNameColumn, 150, 80, 300, flags);
    header.addColumn ({}, arrowColumn, 30, 30, 30, fixed);
    header.addColumn ("Target Note", targetNoteColumn, 120, 80, 200, flags);
    header.addColumn ("Target Name", targetNameColumn, 150, 80, 300, flags);
    header.addColumn ("Sequencer View", sequencerColumn, 250, 200, 400, flags);
    header.addColumn ("Drag", dragColumn, 60, 60, 60, fixed);
    header.addColumn ("Del", deleteColumn, 50, 50, 50, fixed);
    header.addColumn ("Comment", commentColumn, 200, 100, 400, flags);
    // The columns as the last editor of this run left them; a layout without the status
    // light is not ours.
    if (sessionHeaderState.isNotEmpty() && sessionHeaderState.contains ("id=\"" + juce::String (statusColumn) + "\""))
        header.restoreFromString (sessionHeaderState);
    addAndMakeVisible (mappingTable);

    // Runs resized, which uses the separator and the clear button through their pointers, so both
    // must exist by now.
    setSize (1350, 836);
    setSourceMidiFile ({});
    refreshFileList();
    rowsChanged();
    // rowsChanged has just marked the untouched editor as edited; a new window starts with nothing
    // to save.
    modified = false;
}

DrumMappingModal::~DrumMappingModal()
{
    sourceGutter.setButtons ({});
    targetGutter.setButtons ({});
    stopPreview();
    // The engine may outlive this editor and would otherwise call a destroyed listener.
    if (listenedEngine != nullptr)
        listenedEngine->removePlaybackListener (this);
    if (pianoRollDetail != nullptr)
    {
        // The callback is dropped first, so that closing the piano roll cannot call back into an
        // editor being destroyed.
        pianoRollDetail->onClose = nullptr;
        pianoRollDetail.reset();
    }
    cleanupMappedPreviewFile();
    sessionHeaderState = mappingTable.getHeader().toString();
    // Both boxes let go of their models before the members are destroyed, so the order of
    // destruction does not matter.
    fileListBox.setModel (nullptr);
    mappingTable.setModel (nullptr);
    if (config != nullptr)
    {
        auto& c = config->getConfiguration();
        c.drumMappingLeftPanelWidth = leftPanelWidth;
        c.sourceGMFilter = sourceGmOnlyToggle.getToggleState();
        c.targetGMFilter = targetGmOnlyToggle.getToggleState();
        c.hideUnusedNotes = hideUnusedNotesToggle.getToggleState();
        // This toggle shares one setting with the octave folding that noteButton reads from the
        // configuration.
        c.octaveEquivalence = autoShiftOctavesToggle.getToggleState();
        config->saveConfiguration (c);
        LogManager::debug ("Drum mapping modal settings saved");
    }
}

void DrumMappingModal::useConfiguration (ConfigurationManager* store)
{
    // The pointer is kept, so the store must outlive this editor, whose destructor writes to it.
    // Null is allowed and leaves the toggles and the width as they are.
    config = store;
    if (config == nullptr)
        return;
    const auto& c = config->getConfiguration();
    // Set without notification, so the toggle handlers do not run and neither the analysis nor
    // modified changes. Calling this before setSourceMidiFile lets the first analysis use the
    // stored shift setting.
    sourceGmOnlyToggle.setToggleState (c.sourceGMFilter, juce::dontSendNotification);
    targetGmOnlyToggle.setToggleState (c.targetGMFilter, juce::dontSendNotification);
    hideUnusedNotesToggle.setToggleState (c.hideUnusedNotes, juce::dontSendNotification);
    autoShiftOctavesToggle.setToggleState (c.octaveEquivalence, juce::dontSendNotification);
    leftPanelWidth = c.drumMappingLeftPanelWidth;
    useDrumMapping = c.drumMappingEnabled;
    targetLabel.setText (useDrumMapping ? "Target/Mapped:" : "Target/Mapped: (Mapping not enabled! Click drum icon.)",
                         juce::dontSendNotification);
    targetLabel.setColour (juce::Label::textColourId, useDrumMapping ? juce::Colours::white : juce::Colour (0xffff0000));
    configureGutters();
    resized();
}

//==============================================================================
// Files

void DrumMappingModal::refreshFileList()
{
    // visibleFiles is replaced before updateContent, which takes the row count from it. Row
    // numbers shift with the filter, so the old selection is dropped and the open file selected by
    // name. Selecting does not load anything: loading hangs on listBoxItemClicked.
    visibleFiles = library.list (searchField.getText().trim());
    fileListBox.updateContent();
    fileListBox.deselectAllRows();
    for (int i = 0; i < visibleFiles.size(); ++i)
        if (visibleFiles[i].getFileName() == currentFileName)
            fileListBox.selectRow (i, true, true);
    fileListBox.repaint();
}

std::optional<UnsavedWork::Draft> DrumMappingModal::makeDraft() const
{
    // juce::var counts references to the object, so the var built in the last line takes it over
    // and frees it.
    auto* kept = new juce::DynamicObject();
    kept->setProperty ("file", currentFileName);
    // The rows are stored as CSV text, which restoreDraft reads back with the mapping parser.
    kept->setProperty ("rows", DrumMappingFormat::toText (rows, juce::Time::getCurrentTime()));
    const auto words = currentFileName.isNotEmpty() ? "the drum mapping \"" + currentFileName + "\" being edited" : juce::String ("a new drum mapping");
    return Draft{draftKind, words, juce::JSON::toString (juce::var (kept), false)};
}

bool DrumMappingModal::restoreDraft (const juce::String& text)
{
    const auto kept = juce::JSON::parse (text);
    if (! kept.isObject())
        return false;
    const auto file = kept["file"].toString();
    // Loading first makes the file the active mapping; its rows are then replaced by the draft's.
    // When the file is gone its name is still taken, so a save writes it again under that name.
    if (file.isNotEmpty() && ! loadMapping (file))
        currentFileName = file;
    rows = DrumMappingParser::parseCSV (kept["rows"].toString(), nullptr);
    // Leaves modified set, so the restored rows still count as unsaved work.
    rowsChanged();
    return true;
}

bool DrumMappingModal::loadMapping (const juce::String& fileName)
{
    // Read into a local array first, so that a failed load leaves the open mapping and its edits
    // as they were.
    juce::Array<MappingRow> loaded;
    if (! library.load (fileName, loaded))
        return false;
    rows = loaded;
    currentFileName = fileName;
    if (config != nullptr)
    {
        auto& c = config->getConfiguration();
        c.activeDrumMappingFile = fileName;
        config->saveConfiguration (c);
    }
    // rowsChanged needs the new name for the label and sets modified, which is therefore cleared
    // after it and not before. refreshFileList then selects the row of the new name.
    rowsChanged();
    modified = false;
    refreshFileList();
    if (onMappingChanged)
        onMappingChanged();
    return true;
}

bool DrumMappingModal::saveMapping()
{
    const auto check = DrumMappingParser::validateRows (rows);
    if (check.hasErrors)
    {
        juce::String message = "Please fix these errors before saving:\n\n";
        int listed = 0;
        for (const auto& m : check.messages)
        {
            // The list can hold other findings as well, so invalid sources are picked out by their
            // wording; if the validator's text changes, this test has to follow.
            if (! m.contains ("Invalid source"))
                continue;
            // Five at most, then the rest as a number: with an errorCount of 8 the last line says
            // 3 more.
            if (listed == 5)
            {
                message << "...and " << (check.errorCount - 5) << " more\n";
                break;
            }
            message << "- " << m << "\n";
            ++listed;
        }
        TessaroMessageDialog::show (this, "Cannot Save", message, nullptr);
        return false;
    }
    const auto file = library.fileFor (currentFileName);
    // A failed write returns with modified still set and the rows untouched, so the user can try
    // again or choose another name.
    const auto result = library.save (currentFileName, rows);
    if (result.failed())
    {
        LogManager::debug ("DrumMappingModal: Failed to save mapping to " + file.getFullPathName());
        TessaroMessageDialog::show (this, "Save Failed", "Could not write to file: " + file.getFullPathName(), nullptr);
        repaint();
        return false;
    }
    modified = false;
    refreshFileList();
    if (config != nullptr)
    {
        auto& c = config->getConfiguration();
        c.activeDrumMappingFile = currentFileName;
        config->saveConfiguration (c);
    }
    if (onMappingChanged)
        onMappingChanged();
    LogManager::debug ("DrumMappingModal: Saved mapping to " + file.getFullPathName());
    TessaroMessageDialog::show (this, "Saved", "Mapping saved to: " + currentFileName, nullptr);
    rowsChanged();
    modified = false; // the refresh marks rows as edited; what is on disk now matches them
    return true;
}

void DrumMappingModal::save()
{
    // A mapping that has no file yet must be named first. One whose file has since been removed is
    // written without a question, as there is nothing to overwrite.
    if (currentFileName.isEmpty())
        return saveAs();
    if (! library.fileFor (currentFileName).existsAsFile())
    {
        saveMapping();
        return;
    }
    TessaroMessageDialog::showOkCancel (this, "Overwrite File?", "Overwrite '" + currentFileName + "'?", "Overwrite", "Cancel",
                                        [safe = juce::WeakReference<DrumMappingModal> (this)] (bool yes) {
                                            if (auto* m = safe.get(); m != nullptr && yes)
                                                m->saveMapping();
                                        });
}

void DrumMappingModal::saveAs (std::function<void (bool saved)> done)
{
    // "Kit.csv" suggests "Kit_copy" and an unnamed mapping "DrumMapping_copy", so accepting the
    // suggestion does not aim at the open file.
    const auto suggested = (currentFileName.isNotEmpty() ? currentFileName.upToLastOccurrenceOf (".", false, false)
                                                         : juce::String ("DrumMapping")) +
                           "_copy";
    // done may be empty. The ways out of the dialogs below report through tell, because
    // saveUnsavedWork passes its caller's callback in here and a cancelled dialog has to answer it
    // with false.
    const auto tell = [done] (bool saved) {
        if (done)
            done (saved);
    };
    TessaroMessageDialog::showInput (
        this, "Save Drum Mapping As", "Name of the mapping file:", suggested, "Save", "Cancel",
        [safe = juce::WeakReference<DrumMappingModal> (this), tell] (bool ok, juce::String typed) {
            auto* self = safe.get();
            const auto name = DrumMappingFormat::toFileName (typed);
            if (self == nullptr || ! ok || name.isEmpty())
                return tell (false);
            // Used directly or after a second question, so it asks the weak reference again
            // instead of relying on self.
            auto write = [safe, name, tell] {
                auto* m = safe.get();
                if (m == nullptr)
                    return tell (false);
                const auto previous = m->currentFileName;
                // saveMapping writes to currentFileName, so the new name is set before the call;
                // when that fails the former name returns, and a later save goes to the old file.
                m->currentFileName = name;
                const bool saved = m->saveMapping();
                if (! saved)
                    m->currentFileName = previous;
                tell (saved);
            };
            if (! self->library.fileFor (name).exists())
                return write();
            TessaroMessageDialog::showOkCancel (self, "Overwrite File?",
                                                "A mapping named '" + name + "' already exists. Overwrite it?",
                                                "Overwrite", "Cancel", [write, tell] (bool yes) {
                                                    if (yes)
                                                        write();
                                                    else
                                                        tell (false);
                                                });
        });
}

void DrumMappingModal::importFile()
{
    // The chooser is a member because launchAsync returns at once and a FileChooser must live
    // until its callback has run.
    chooser = std::make_unique<juce::FileChooser> ("Import Drum Mapping CSV", library.getFolder(), "*.csv");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::WeakReference<DrumMappingModal> (this)] (const juce::FileChooser& fc) {
                              auto* self = safe.get();
                              const auto chosen = fc.getResult();
                              if (self == nullptr || ! chosen.existsAsFile())
                                  return;
                              // Asked before the copy is made, so that keeping the current edits
                              // leaves the mappings folder as it was.
                              self->confirmDiscard ([safe, chosen] {
                                  auto* m = safe.get();
                                  if (m == nullptr)
                                      return;
                                  // Under its own name, or a numbered one: an import never replaces a mapping.
                                  juce::File copy;
                                  if (const auto imported = m->library.import (chosen, copy); imported.failed())
                                  {
                                      LogManager::info ("CSV import failed: " + imported.getErrorMessage());
                                      TessaroMessageDialog::show (m, "Import Failed",
                                                                  "Could not copy file to drum_mappings folder.\n\n" + imported.getErrorMessage(), nullptr);
                                      return;
                                  }
                                  // The copy is parsed here for its error list and the count;
                                  // loadMapping below reads it again into the editor.
                                  juce::StringArray errors;
                                  juce::Array<MappingRow> rows;
                                  DrumMappingParser::readFile (copy, rows, &errors);
                                  const int count = rows.size();
                                  juce::String message = "Imported: " + chosen.getFileName() + "\n" + juce::String (count) + " mappings loaded";
                                  if (copy.getFileName() != chosen.getFileName())
                                      message << "\nSaved as: " << copy.getFileName();
                                  if (! errors.isEmpty())
                                  {
                                      message << "\n\n"
                                              << errors.size() << " errors found:\n";
                                      for (int i = 0; i < std::min (errors.size(), 5); ++i)
                                          message << errors[i] << "\n";
                                      if (errors.size() > 5)
                                          message << "...and " << (errors.size() - 5) << " more";
                                  }
                                  m->loadMapping (copy.getFileName());
                                  TessaroMessageDialog::show (m, errors.isEmpty() ? "Import Complete" : "Import Complete (with errors)",
                                                              message, nullptr);
                                  LogManager::debug ("CSV import: " + juce::String (count) + " loaded, " + juce::String (errors.size()) + " errors");
                              });
                          });
}

void DrumMappingModal::showFileMenu (const juce::File& file)
{
    LogManager::debug ("DrumMappingModal: Context menu opened for: " + file.getFileName());
    juce::PopupMenu menu;
    menu.addItem (1, "Rename");
    menu.addItem (2, "Delete");
    menu.addItem (3, "Duplicate");
    menu.addItem (4, "Open in Explorer/Finder");
    // The file is captured by value, because the list may be rebuilt while the menu is open and a
    // row number would no longer fit. A choice of 0 means the menu was dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::WeakReference<DrumMappingModal> (this), file] (int choice) {
        auto* self = safe.get();
        if (self == nullptr || choice == 0)
            return;
        // Checked once here for the four actions, since another program may have removed the file
        // in the meantime.
        if (! file.existsAsFile())
            return TessaroMessageDialog::show (self, "Error", "File no longer exists.", nullptr);
        const auto name = file.getFileName();
        if (choice == 1)
            TessaroMessageDialog::showInput (self, "Rename Mapping", "New filename:", name.upToLastOccurrenceOf (".", false, false),
                                             "Rename", "Cancel", [safe, file] (bool ok, juce::String typed) {
                                                 if (auto* m = safe.get(); m != nullptr && ok)
                                                     m->renameFile (file, typed);
                                             });
        else if (choice == 2)
            TessaroMessageDialog::showOkCancel (self, "Delete Mapping", "Delete mapping file '" + name + "'?", "Delete", "Cancel",
                                                [safe, file] (bool yes) {
                                                    if (auto* m = safe.get(); m != nullptr && yes)
                                                        m->deleteFile (file);
                                                });
        else if (choice == 3)
        {
            // An empty File stands for failure. The copy is listed but not opened, so the edits in
            // progress stay.
            if (self->library.duplicate (file) == juce::File())
                return TessaroMessageDialog::show (self, "Duplicate Failed", "Could not duplicate file. Check file permissions.",
                                                   nullptr);
            self->refreshFileList();
        }
        else
            SystemOpener::getInstance().revealFile (file);
    });
}

void DrumMappingModal::renameFile (const juce::File& file, const juce::String& typed)
{
    juce::String newName;
    switch (library.rename (file, typed, newName))
    {
    case DrumMappingLibrary::RenameOutcome::renamed:
        LogManager::debug ("DrumMappingModal: Renamed mapping file: " + file.getFileName() + " -> " + newName);
        // Renaming the open mapping changes its name and label alone; rows and modified stay, so
        // edits survive.
        if (currentFileName == file.getFileName())
        {
            currentFileName = newName;
            fileNameLabel.setText (newName, juce::dontSendNotification);
        }
        refreshFileList();
        break;
    case DrumMappingLibrary::RenameOutcome::targetExists:
        TessaroMessageDialog::show (this, "File Exists", "A file with this name already exists.", nullptr);
        break;
    case DrumMappingLibrary::RenameOutcome::missing:
        TessaroMessageDialog::show (this, "Error", "File no longer exists.", nullptr);
        break;
    case DrumMappingLibrary::RenameOutcome::failed:
        TessaroMessageDialog::show (this, "Rename Failed", "Could not rename file. Check file permissions.", nullptr);
        break;
    case DrumMappingLibrary::RenameOutcome::emptyName:
        break;
    }
}

void DrumMappingModal::deleteFile (const juce::File& file)
{
    if (! file.deleteFile())
        return TessaroMessageDialog::show (this, "Delete Failed", "Could not delete file. Check file permissions.", nullptr);
    LogManager::debug ("DrumMappingModal: Deleted mapping file: " + file.getFileName());
    // The rows of a deleted open mapping go with it. modified is cleared after rowsChanged, or the
    // empty editor would ask about unsaved changes.
    if (file.getFileName() == currentFileName)
    {
        rows.clear();
        currentFileName = {};
        rowsChanged();
        modified = false;
    }
    refreshFileList();
}

void DrumMappingModal::confirmDiscard (std::function<void()> then)
{
    // Without edits then runs before this returns; with edits it runs later, and not at all after
    // Cancel. Callers therefore have to work in both orders and keep the editor by weak reference.
    if (! modified)
        return then();
    askToDiscard ([then] (bool discard) {
        if (discard)
            then();
    });
}

UnsavedWork::Question DrumMappingModal::describeUnsavedWork() const
{
    return {"Unsaved Changes",
            "The mapping " + (currentFileName.isNotEmpty() ? "'" + currentFileName + "' " : juce::String()) + "has unsaved changes. Save them before closing?",
            "Save", "Discard"};
}

// done learns whether the rows reached the disk; validation errors and a failed write both give
// false.
void DrumMappingModal::saveUnsavedWork (std::function<void (bool)> done)
{
    // Answering Save is the leave to write the file it came from; a new mapping is named first.
    if (currentFileName.isEmpty())
        return saveAs (std::move (done));
    done (saveMapping());
}

juce::Component* DrumMappingModal::showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer)
{
    // The close's question takes the place of one about loading another mapping.
    if (auto* open = discardQuestion.getComponent())
        open->dismiss();
    discardQuestion = nullptr;
    // The qualified name calls the base version; without it the method would call itself.
    return UnsavedWork::showUnsavedWorkQuestion (question, std::move (answer));
}

void DrumMappingModal::askToDiscard (std::function<void (bool)> then)
{
    discardQuestion = TessaroMessageDialog::showOkCancel (
        this, "Unsaved Changes",
        "The mapping " + (currentFileName.isNotEmpty() ? "'" + currentFileName + "' " : juce::String()) + "has unsaved changes. Discard them?",
        "Discard", "Cancel", [safe = juce::WeakReference<DrumMappingModal> (this), then] (bool discard) {
            // Cleared before then runs, because then may put up the next question. then is called
            // even when the editor is gone, so it must do its own check.
            if (auto* self = safe.get())
                self->discardQuestion = nullptr;
            then (discard);
        });
}

//==============================================================================
// Rows

void DrumMappingModal::addRow()
{
    // Starts as an unmapped row for note 36, the General MIDI bass drum, which the user then
    // changes in the table. With unused notes hidden, the row shows just if 36 sounds in the file.
    MappingRow row;
    row.id = rows.size() + 1;
    row.sourceNote = 36;
    row.targetNote = -1;
    rows.add (row);
    rowsChanged();
}

void DrumMappingModal::removeRow (int index)
{
    // index counts in rows, not in the filtered table; one that is out of range is ignored.
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return;
    rows.remove (index);
    rowsChanged();
}

void DrumMappingModal::setRow (int index, const MappingRow& row)
{
    // Handlers and pickers can come back with an index from before a deletion; those past the end
    // are dropped.
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return;
    rows.set (index, row);
    rowsChanged();
}

void DrumMappingModal::rowsChanged()
{
    // Set no matter who calls, so code that has just loaded or saved puts it back to false
    // afterwards.
    modified = true;
    const auto check = DrumMappingParser::validateRows (rows);
    validationLabel.setText (check.summary, juce::dontSendNotification);
    validationLabel.setTooltip (DrumMappingSummary::validationTooltip (check));
    validationLabel.setColour (juce::Label::textColourId, check.hasErrors          ? juce::Colour (0xffff0000)
                                                          : check.warningCount > 0 ? juce::Colour (0xffffff00)
                                                                                   : juce::Colour (0xff008000));
    statsLabel.setText (DrumMappingSummary::statistics (rows, sourceAnalysis.octaveShift, autoShift()), juce::dontSendNotification);
    regenerateThumbnails();
    fileNameLabel.setText (currentFileName.isNotEmpty() ? currentFileName : juce::String ("(no file loaded)"),
                           juce::dontSendNotification);
    // The number of rows may have changed, and updateContent also renews the cells, whose handlers
    // hold row indices.
    mappingTable.updateContent();
    mappingTable.repaint();
    repaint();
}

int DrumMappingModal::getNumDisplayRows() const
{
    // Has to agree with mappingRowForDisplayRow on which rows are hidden, or the table would ask
    // for rows that have no index.
    if (! hideUnusedNotesToggle.getToggleState())
        return rows.size();
    int shown = 0;
    for (const auto& r : rows)
        shown += sourceAnalysis.usedNotes.count (r.sourceNote) > 0 ? 1 : 0;
    return shown;
}

int DrumMappingModal::mappingRowForDisplayRow (int displayRow) const
{
    if (! hideUnusedNotesToggle.getToggleState())
        return juce::isPositiveAndBelow (displayRow, rows.size()) ? displayRow : -1;
    // shown++ stands behind &&, so hidden rows are not counted. For source notes 36, 50, 38 with
    // 36 and 38 in use, display row 1 skips 50 and gives index 2.
    for (int i = 0, shown = 0; i < rows.size(); ++i)
        if (sourceAnalysis.usedNotes.count (rows.getReference (i).sourceNote) > 0 && shown++ == displayRow)
            return i;
    return -1;
}

std::unique_ptr<PianoKeyboardSelectorPanel> DrumMappingModal::createNotePicker (int rowIndex, bool source)
{
    if (! juce::isPositiveAndBelow (rowIndex, rows.size()))
        return {};
    const bool fullRange = ! (source ? sourceGmOnlyToggle : targetGmOnlyToggle).getToggleState();
    const auto& row = rows.getReference (rowIndex);
    // The picker is given the address of rows, so rows must outlive it; loading assigns into the
    // same array and keeps the address valid.
    auto picker = std::make_unique<PianoKeyboardSelectorPanel> (fullRange, source ? row.sourceNote : row.targetNote, rowIndex,
                                                                &rows, source);
    picker->setSize (PianoKeyboardSelectorPanel::preferredWidth, PianoKeyboardSelectorPanel::preferredHeight (fullRange, true));
    picker->onNoteSelected = [safe = juce::WeakReference<DrumMappingModal> (this), source] (int note, int index) {
        auto* m = safe.get();
        if (m == nullptr || ! juce::isPositiveAndBelow (index, m->rows.size()))
            return;
        auto edited = m->rows[index];
        (source ? edited.sourceNote : edited.targetNote) = note;
        m->setRow (index, edited);
    };
    picker->onNotePreview = [safe = juce::WeakReference<DrumMappingModal> (this)] (int note) {
        if (auto* m = safe.get())
            m->playNotePreview (note);
    };
    // Ends a preview on the internal synth; the drum kit and plug-in outputs get no note-off here.
    picker->onNotePreviewStop = [safe = juce::WeakReference<DrumMappingModal> (this)] (int note) {
        auto* m = safe.get();
        if (m == nullptr || m->audioOutputManager == nullptr || m->audioOutputManager->getOutputMode() != AudioOutputManager::InternalSynth)
            return;
        if (auto* synth = m->audioOutputManager->getInternalSynth())
            synth->noteOff (10, note, 0.0f, true);
    };
    return picker;
}

juce::CallOutBox* DrumMappingModal::showNotePicker (int rowIndex, bool source, juce::Component& anchor)
{
    auto picker = createNotePicker (rowIndex, source);
    if (picker == nullptr)
        return nullptr;
    // Inside this window where it fits. A box in a window of its own closes itself whenever
    // the application looks inactive, and the X focus passing between the two windows on a
    // click made it so for a moment: the box went at once, or under the click that chose.
    constexpr int borders = 2 * 20; // the box's border either side, as the look and feel draws it
    const bool fits = picker->getWidth() + borders <= getWidth() && picker->getHeight() + borders <= getHeight();
    auto* parent = fits ? this : nullptr;
    // The area must be in the coordinates the box will live in: this window's when it is the
    // parent, the screen's when parent is null. It is moved right by half the button's width.
    const auto area = (fits ? getLocalArea (&anchor, anchor.getLocalBounds()) : anchor.getScreenBounds()).translated (anchor.getWidth() / 2, 0);
    // The box takes the picker over and deletes itself when dismissed, so the returned pointer is
    // good just while the box is open.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (picker), area, parent);
    // A click beside the box closes it and goes no further: under it lie other rows' note
    // and delete buttons.
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
    return &box;
}

void DrumMappingModal::playNotePreview (int note)
{
    if (note < 0 || note > 127 || audioOutputManager == nullptr)
        return;
    // One preview, three ways out: the drum kit, the plug-ins over IPC, or the internal synth,
    // which also serves when plug-ins are chosen but no server is there.
    const auto mode = audioOutputManager->getOutputMode();
    if (mode == AudioOutputManager::Drumkit)
    {
        if (auto* kit = audioOutputManager->getDrumkit())
            kit->noteOn (10, note, 0.8f);
        return;
    }
    if (mode != AudioOutputManager::Plugin || ipcServer == nullptr)
    {
        auto* synth = audioOutputManager->getInternalSynth();
        if (synth == nullptr)
            return;
        synth->noteOn (10, note, 0.8f);
        // The note-off comes 500 ms later from a timer, by which time the editor or the output may
        // be gone, hence both tests.
        juce::Timer::callAfterDelay (500, [safe = juce::WeakReference<DrumMappingModal> (this), note] {
            if (auto* m = safe.get(); m != nullptr && m->audioOutputManager != nullptr)
                if (auto* s = m->audioOutputManager->getInternalSynth())
                    s->noteOff (10, note, 0.0f, true);
        });
        return;
    }
    // Plug-ins are sent a one-note file: on at tick 0, off at tick 480, which is one quarter note
    // at 480 ticks. At the MIDI default of 120 beats per minute that lasts 500 ms, so the stop
    // after 600 ms comes once the note is over.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 100), 0);
    track.addEvent (juce::MidiMessage::noteOff (10, note, (juce::uint8) 0), 480);
    juce::MidiFile beat;
    beat.setTicksPerQuarterNote (480);
    beat.addTrack (track);
    ipcServer->sendMidiFileToAllPlugins ("preview", beat);
    ipcServer->sendPlayCommand();
    juce::Timer::callAfterDelay (600, [safe = juce::WeakReference<DrumMappingModal> (this)] {
        if (auto* m = safe.get(); m != nullptr && m->ipcServer != nullptr)
            m->ipcServer->sendStopCommand();
    });
}

juce::File DrumMappingModal::writeNoteDragFile (int rowIndex)
{
    const juce::File source (sourceMidiPath);
    if (sourceMidiPath.isEmpty() || ! sourceMayBeRead (": nothing was dragged"))
        return {};
    // One drag file is kept per editor; the earlier one goes when a new drag starts.
    noteDragFile.deleteFile();
    noteDragFile = juce::File();
    const auto row = juce::isPositiveAndBelow (rowIndex, rows.size()) ? rows[rowIndex] : MappingRow{};
    const int note = row.targetNote >= 0 ? row.targetNote : row.sourceNote;
    juce::MidiFile midi;
    if (! loadMidiFileRobust (source, midi))
        return {};
    const auto stem = source.getFileNameWithoutExtension();
    // The events are read at the shift the table shows.
    const int fileNote = sourceAnalysis.octaveShift > 0 && autoShift() ? row.sourceNote + sourceAnalysis.octaveShift : row.sourceNote;
    // The rows hold shifted notes while the file holds the original ones: with a shift of 24, row
    // note 36 is looked up as 60 in the file and written as the row's target, say 38.
    const auto filtered = DrumMappedFile::singleNote (midi, fileNote, note, stem + "_Note" + juce::String (note));
    const auto folder = AppPaths::getAppDataFolder().getChildFile ("DragCache");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Tessaro_Note" + juce::String (note) + "_" + stem + "_" + juce::String (juce::Time::currentTimeMillis()) + ".mid");
    if (saveMidiFile (filtered, file).failed())
        return {};
    LogManager::debug ("DrumMapping: Filtered MIDI for note " + juce::String (row.sourceNote));
    noteDragFile = file;
    return file;
}

//==============================================================================
// The source file: creating from it, previews and the stack

void DrumMappingModal::setSourceMidiFile (const juce::String& path)
{
    // The running preview belongs to the old file, so it ends before the path changes.
    stopPreview();
    sourceMidiPath = path;
    targetLoopRegionOverride.reset();
    sourceLabel.setText ("Source/Original: " + (path.isNotEmpty() ? juce::File (path).getFileName() : juce::String ("(none)")),
                         juce::dontSendNotification);
    sendToStackButton.setEnabled (path.isNotEmpty());
    // Comes before the statistics, previews and table, which read its result.
    analyseSource();
    // Done piece by piece and not through rowsChanged, because a new source file does not make the
    // mapping edited.
    statsLabel.setText (DrumMappingSummary::statistics (rows, sourceAnalysis.octaveShift, autoShift()), juce::dontSendNotification);
    regenerateThumbnails();
    bindSourceLoopEditing();
    showTargetLoopRegion();
    mappingTable.updateContent();
    mappingTable.repaint();
}

void DrumMappingModal::analyseSource()
{
    // The whole analysis is replaced, so nothing of an earlier file lingers; without a path it is
    // the empty default with no shift and no notes.
    sourceAnalysis = sourceMidiPath.isEmpty() ? DrumSourceAnalysis() : DrumSourceAnalysis::ofFile (juce::File (sourceMidiPath), autoShift());
}

void DrumMappingModal::createFromSourceFile()
{
    juce::MidiFile midi;
    if (sourceMidiPath.isNotEmpty() && ! sourceMayBeRead (": no mapping was made from it"))
        return;
    if (sourceMidiPath.isEmpty() || ! loadMidiFileRobust (juce::File (sourceMidiPath), midi))
    {
        TessaroMessageDialog::show (this, "Error", "Could not read the source MIDI file.", nullptr);
        return;
    }
    // Analysed with applyShift false, so the rows get the note numbers written in the file
    // whatever the toggle says. The set yields them ascending and once each, so the ids run in
    // note order.
    const auto notes = DrumSourceAnalysis::of (midi, false).usedNotes;
    if (notes.empty())
    {
        LogManager::debug ("DrumMappingModal: No notes found in MIDI file");
        TessaroMessageDialog::show (this, "No Notes Found", "The MIDI file contains no note events.", nullptr);
        return;
    }
    juce::Array<MappingRow> created;
    for (int note : notes)
    {
        MappingRow row;
        row.id = created.size() + 1;
        row.sourceNote = note;
        row.sourceInstrument = DrumMappingFormat::instrumentName (note);
        row.targetNote = -1;
        created.add (row);
    }
    // The rows reach the editor by way of the file: saved first, then loaded, so modified ends up
    // false and the table shows what is on disk.
    const auto file = library.saveNew (juce::File (sourceMidiPath).getFileNameWithoutExtension(), created);
    if (file == juce::File())
    {
        TessaroMessageDialog::show (this, "Error", "Could not create the mapping file.", nullptr);
        return;
    }
    loadMapping (file.getFileName());
}

void DrumMappingModal::showCreateMappingDialog()
{
    // A panel still open is destroyed by the assignment. The preset list is handed over as files,
    // and the answer comes back as indices into it.
    createPanel = std::make_unique<CreateMappingPanel> (sourceMidiPath, DrumMappingPresets::list (library.getPresetsFolder()));
    // A SafePointer, because the component with the focus may be deleted while the dialog is open.
    const juce::Component::SafePointer<juce::Component> focusBefore (juce::Component::getCurrentlyFocusedComponent());
    createPanel->onChoice = [safe = juce::Component::SafePointer<DrumMappingModal> (this), focusBefore] (CreateMappingPanel::Choice choice, int source, int target) {
        if (safe == nullptr)
            return;
        // The panel is still inside its button's click: let it go once that has returned,
        // out of the editor at once so that it takes no more keys. The focus goes back to
        // where it was, not to the first text field, which would keep the next Escape.
        safe->removeChildComponent (safe->createPanel.get());
        // The queued function owns the panel and does nothing but let it go when it is destroyed.
        // shared_ptr is needed since callAsync stores a std::function, which must be copyable.
        juce::MessageManager::callAsync ([panel = std::shared_ptr<CreateMappingPanel> (safe->createPanel.release())] {});
        if (auto* before = focusBefore.getComponent(); before != nullptr && before->isShowing())
            before->grabKeyboardFocus();
        else if (auto* window = safe->getTopLevelComponent(); window != safe.getComponent() && window->isShowing())
            window->grabKeyboardFocus();
        if (choice == CreateMappingPanel::Choice::fromMidi)
            safe->createFromSourceFile();
        else if (choice == CreateMappingPanel::Choice::fromPresets)
            safe->createFromPresets (source, target);
    };
    addAndMakeVisible (*createPanel);
    createPanel->setCentrePosition (getLocalBounds().getCentre());
    // Its keys, Escape above all, reach it and not the window behind.
    if (isShowing())
        createPanel->grabKeyboardFocus();
}

bool DrumMappingModal::keyPressed (const juce::KeyPress& key)
{
    // Escape reaches an open create panel even when the focus is elsewhere in the editor. With no
    // panel, or another key, false lets the window handle it.
    return createPanel != nullptr && createPanel->keyPressed (key);
}

void DrumMappingModal::createFromPresets (int sourcePreset, int targetPreset)
{
    // The panel's indices count in the list it was given, so the folder must be listed by the same
    // sorted call here.
    const auto presets = DrumMappingPresets::list (library.getPresetsFolder());
    // Index -1, the "(empty)" entry, becomes an empty File; kit then gives no rows and mappingName
    // writes "Empty" for that side.
    auto preset = [&presets] (int index) { return juce::isPositiveAndBelow (index, presets.size()) ? presets[index] : juce::File(); };
    const auto source = preset (sourcePreset), target = preset (targetPreset);
    // With neither preset chosen the mapping has no rows, and the time makes a name in place of
    // "Empty_to_Empty".
    const bool empty = source == juce::File() && target == juce::File();
    const auto name = empty ? "NewMapping_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S")
                            : DrumMappingPresets::mappingName (source.getFileNameWithoutExtension(), target.getFileNameWithoutExtension());
    // A numbered name when the file exists: a created mapping never replaces one.
    const auto file = library.saveNew (name, DrumMappingPresets::combine (DrumMappingPresets::kit (source), DrumMappingPresets::kit (target)));
    if (file == juce::File())
        return TessaroMessageDialog::show (this, "Error", "Could not create the mapping file.", nullptr);
    LogManager::debug ("Created mapping: " + file.getFileName());
    loadMapping (file.getFileName());
}

void DrumMappingModal::sendToStack()
{
    auto alert = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showAsync (
            juce::MessageBoxOptions().withIconType (icon).withTitle (title).withMessage (message).withButton ("OK"),
            std::function<void (int)>());
    };
    if (! onPushToStack || ! getStackOccupancy)
    {
        LogManager::debug ("DrumMappingModal: stack callbacks not wired");
        return;
    }
    if (DrumMappingParser::validateRows (rows).hasErrors)
        return alert (juce::MessageBoxIconType::WarningIcon, "Invalid Mapping", "Fix the mapping errors before sending.");
    if (sourceMidiPath.isNotEmpty() && ! sourceMayBeRead (": nothing was put into the MidiStack"))
        return;

    const juce::File source (sourceMidiPath);
    // "My Kit.csv" becomes "My_Kit", and with a source "Groove.mid" the name starts as
    // "Groove__My_Kit".
    const auto mapPart = (currentFileName.isNotEmpty() ? currentFileName.upToLastOccurrenceOf (".", false, false)
                                                       : juce::String ("DrumMapping"))
                             .replaceCharacter (' ', '_');
    stackFolder.createDirectory();
    // A numbered name when the file exists: an earlier cell may hold it.
    const auto target = DrumMappedFile::freshTarget (stackFolder, source.getFileNameWithoutExtension() + "__" + mapPart);
    if (sourceMidiPath.isEmpty() || ! source.existsAsFile() || createMappedPreviewFile (target) == juce::File())
        return alert (juce::MessageBoxIconType::WarningIcon, "Error", "The mapped MIDI file could not be saved.");

    const auto occupancy = getStackOccupancy();
    int row = -1, column = -1;
    // Cells are searched row by row, left to right, and the row < 0 in both conditions ends the
    // loops at the first free one. With the Drums row full, the search goes on in the Bass row.
    for (int r = 0; r < 4 && row < 0; ++r) // row 0 is the Drums row
        for (int c = 0; c < 4 && row < 0; ++c)
            if (! occupancy[(size_t) r][(size_t) c])
            {
                row = r;
                column = c;
            }
    if (row < 0)
        return alert (juce::MessageBoxIconType::InfoIcon, MidiStackPlacement::fullTitle, MidiStackPlacement::fullMessage);

    juce::Logger::writeToLog ("DrumMappingModal: send to stack row=" + juce::String (row) + " col=" + juce::String (column) + " file=" + target.getFileName());
    onPushToStack (target.getFullPathName(), row, column);
    static const char* const rowNames[] = {"Drums", "Bass", "Harmony", "Melody"};
    sendToStackButton.setButtonText ("-> " + juce::String (rowNames[row]) + " " + juce::String (column + 1));
    juce::Timer::callAfterDelay (2000, [safe = juce::Component::SafePointer<DrumMappingModal> (this)] {
        if (safe != nullptr)
            safe->sendToStackButton.setButtonText ("Send to Stack");
    });
}

//==============================================================================
// Layout

void DrumMappingModal::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1a));
    const auto from = sourceCanvas.getBounds().getUnion (sourceGutter.getBounds());
    const auto to = targetCanvas.getBounds().getUnion (targetGutter.getBounds());
    // Needs more than 8 pixels between the blocks, 4 on either side; before the first layout or in
    // a narrow window the arrow is left out.
    if (! from.isEmpty() && ! to.isEmpty() && from.getRight() + 4 < to.getX() - 4)
    {
        const float y = (float) (from.getY() + from.getHeight() / 2);
        g.setColour (juce::Colours::white);
        g.drawLine ((float) from.getRight() + 4.0f, y, (float) to.getX() - 4.0f, y, 3.0f);
        juce::Path head;
        head.addTriangle ((float) to.getX() - 10.0f, y - 6.0f, (float) to.getX() - 10.0f, y + 6.0f, (float) to.getX() - 2.0f, y);
        g.fillPath (head);
    }
    g.setColour (juce::Colour (0xff3a3a3a));
    g.fillRect (separator->getX() + 2, separator->getY(), 1, separator->getHeight());
    if (hideUnusedNotesToggle.getY() >= 6)
        g.fillRect (leftPanelWidth + 8, hideUnusedNotesToggle.getY() - 6, getWidth() - (leftPanelWidth + 8), 1);
}

void DrumMappingModal::layoutSection (juce::Rectangle<int> area, juce::Label& label, ThumbnailCanvas& canvas,
                                      ThumbnailGutter& gutter)
{
    const int w = juce::jmin (juce::jmax (area.getWidth() - 20, 0), 360);
    const int labelHeight = juce::jmin (juce::jmax (area.getHeight(), 0), 22);
    const int top = area.getY() + labelHeight + juce::jmin (juce::jmax (area.getHeight(), 0) - labelHeight, 2);
    // 5 % of the width is 18 at the full 360, so the minimum of 30 decides; below 60 pixels half
    // the width is used, and the canvas gets what remains, 330 of 360.
    const int gutterWidth = juce::jmin (juce::jmax (30, juce::roundToInt (w * 0.05)), w / 2);
    label.setBounds (area.getX() + 10, area.getY(), w, labelHeight);
    canvas.setBounds (area.getX() + 10, top, juce::jmax (w - gutterWidth, 0), 170);
    gutter.setBounds (area.getX() + 10 + w - gutterWidth, top, gutterWidth, 170);
}

void DrumMappingModal::resized()
{
    // The measures are cut to what is left of the window, so a tiny size gives empty areas and not
    // negative ones. At 1350 wide with a left panel of 300, the strip takes 300-305, R is 308 and
    // D is 1042.
    const int W = getWidth(), H = getHeight();
    const int T = juce::jmin (8, H);
    const int L = juce::jmin (W, leftPanelWidth);
    const int separatorWidth = juce::jmin (W - L, 5);
    separator->setBounds (L, T, separatorWidth, H - T);
    const int R = L + separatorWidth + juce::jmin (W - L - separatorWidth, 3);
    const int D = W - R;

    auto left = juce::Rectangle<int> (4, T, juce::jmax (0, L - 4), H - T);
    createMappingButton.setBounds (left.removeFromTop (32));
    const int topHeight = createMappingButton.getHeight();
    left.removeFromTop (4);
    auto fileButtons = left.removeFromTop (32);
    refreshButton.setBounds (fileButtons.removeFromLeft (juce::jmin (fileButtons.getWidth(), fileButtons.getWidth() / 2 - 4)));
    fileButtons.removeFromLeft (8);
    importButton.setBounds (fileButtons);
    left.removeFromTop (8);
    auto search = left.removeFromTop (28);
    clearSearchButton->setBounds (search.removeFromRight (juce::jmin (search.getWidth(), 28)));
    searchField.setBounds (search);
    left.removeFromTop (4);
    fileListBox.setBounds (left);

    auto right = juce::Rectangle<int> (R, T, D, H - T);
    auto top = right.removeFromTop (topHeight);
    // The validation label has the last 150 pixels; the help button sits in the middle of what is
    // left and divides the file name from the statistics. With D = 1042 half is 446, so the button
    // is at 739 and the name ends at 726.
    const int V = juce::jmin (D, 150);
    validationLabel.setBounds (W - V, T + 4, V, juce::jmax (0, topHeight - 8));
    validationLabel.toFront (false);
    const int half = (D - V) / 2;
    helpButton.setBounds (R + half - 15, T + 4, 30, juce::jmax (0, topHeight - 8));
    fileNameLabel.setBounds (R + 8, T, juce::jmax (0, D - V - half - 36), top.getHeight());
    // Not placed by the layout before; shown under the mapping name, left of the help button.
    statsLabel.setBounds (R + half + 20, T + 4, juce::jmax (0, D - V - half - 24), juce::jmax (0, topHeight - 8));

    right.removeFromTop (2);
    auto previews = right.removeFromTop (220);
    const int sectionWidth = juce::jmin (D, juce::jmax (0, (D - 12) / 2));
    layoutSection (previews.removeFromLeft (sectionWidth), sourceLabel, sourceCanvas, sourceGutter);
    previews.removeFromLeft (juce::jmin (previews.getWidth(), 12));
    layoutSection (previews, targetLabel, targetCanvas, targetGutter);

    right.removeFromTop (6);
    auto toggles = right.removeFromTop (28);
    // Four toggles and three gaps of 10 fill the row: (1042 - 30) / 4 = 253.
    const int toggleWidth = juce::jmax (0, (D - 30) / 4);
    for (auto* toggle : {&hideUnusedNotesToggle, &sourceGmOnlyToggle, &targetGmOnlyToggle, &autoShiftOctavesToggle})
    {
        toggle->setBounds (toggles.removeFromLeft (toggleWidth));
        toggles.removeFromLeft (juce::jmin (10, toggles.getWidth()));
    }
    right.removeFromTop (6);
    // Filled from both ends: adding and sending from the left, then close, save and save-as from
    // the right, so close is outermost. In a narrow row the last ones placed get the least.
    auto actions = right.removeFromTop (28);
    addRowButton.setBounds (actions.removeFromLeft (juce::jmin (actions.getWidth(), 100)));
    actions.removeFromLeft (juce::jmin (actions.getWidth(), 8));
    sendToStackButton.setBounds (actions.removeFromLeft (juce::jmin (actions.getWidth(), 140)));
    closeButton.setBounds (actions.removeFromRight (juce::jmin (actions.getWidth(), 80)));
    actions.removeFromRight (juce::jmin (actions.getWidth(), 8));
    saveButton.setBounds (actions.removeFromRight (juce::jmin (actions.getWidth(), 100)));
    actions.removeFromRight (juce::jmin (actions.getWidth(), 8));
    saveAsButton.setBounds (actions.removeFromRight (juce::jmin (actions.getWidth(), 110)));
    right.removeFromTop (8);
    mappingTable.setBounds (right);
}

void DrumMappingModal::mouseDown (const juce::MouseEvent& e)
{
    // Events arrive here from the strip as well as from this component itself, so the position is
    // turned into own coordinates and tested against the strip. A press elsewhere starts nothing.
    const auto at = e.getEventRelativeTo (this).getPosition();
    if (! separator->getBounds().contains (at))
        return;
    draggingSeparator = true;
    // Both starting values are kept, so the drag adds the distance moved to the old width and the
    // strip does not jump to the pointer.
    dragStartX = at.x;
    dragStartWidth = leftPanelWidth;
}

void DrumMappingModal::mouseDrag (const juce::MouseEvent& e)
{
    if (! draggingSeparator)
        return;
    // A press at 302 with width 300 and a drag to 350 gives 350 - 302 + 300 = 348. The limits of
    // 200 and 500 keep the file list from vanishing or crowding out the table.
    leftPanelWidth = juce::jlimit (200, 500, e.getEventRelativeTo (this).x - dragStartX + dragStartWidth);
    // Called directly, as the component's own size has not changed and JUCE would not lay it out.
    resized();
    repaint();
}

void DrumMappingModal::mouseUp (const juce::MouseEvent&)
{
    if (! draggingSeparator)
        return;
    // The width is written to the configuration when the editor is destroyed, not at the end of
    // the drag.
    draggingSeparator = false;
    LogManager::debug ("DrumMappingModal: Separator resized to " + juce::String (leftPanelWidth) + "px");
}

void DrumMappingModal::showHelp()
{
    auto text = std::make_unique<juce::Label>();
    text->setText (juce::StringArray ({"Drum Mapping Help", "", "Source/Original - Preview unmapped MIDI",
                                       "Target/Mapped - Preview with drum mapping applied", "", "Status Indicators:",
                                       "  Green - Valid mapping", "  Yellow - Multiple sources map to same target",
                                       "  Red - Target note unmapped or out of range", "", "Table Columns:",
                                       "  Source Note - Input note from MIDI file", "  Target Note - Output note after mapping",
                                       "  Events - Sequencer showing note occurrences", "", "Tips:",
                                       "  Click column headers to sort", "  Drag a row's handle into your DAW", "  Use presets for quick setup"})
                       .joinIntoString ("\n"),
                   juce::dontSendNotification);
    text->setFont (juce::Font (12.0f));
    text->setJustificationType (juce::Justification::topLeft);
    text->setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    text->setSize (260, 300);
    // The box takes the label over, so it needs its size beforehand. No parent is given, so the
    // button's bounds are passed in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (text), helpButton.getScreenBounds(), nullptr);
}
