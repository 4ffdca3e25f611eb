/*
 * Turns keys, row label edits and drops into changes of the stack set, each followed by a repaint.
 * Keys act on the selected cells, on the keyboard cursor or, failing that, on the hovered cell,
 * all of which the painting reads too. A cell dragged within the grid is moved or copied, while
 * library items and outside files meet in dropFileOnCell, which may ask before it replaces
 * something. Changes to cells go through the coordinator first. The variations are then told, so
 * that their records match the grid, and the auto-fill and variation buttons are refreshed last.
 */
#include "config/LogManager.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackPlacement.h"
#include "stack/view/MidiStackColours.h"
#include "stack/view/MidiStackComponent.h"
#include "ui/TessaroMessageDialog.h"

namespace Actions = MidiStackCellActions;

namespace
{
// Expects a lower-case letter and matches it whichever case the key code has: for 's', code 83
// ('S') and code 115 ('s') both match. The lower-casing is limited to codes 1 to 255, so special
// keys with larger codes are not converted.
bool isKey (const juce::KeyPress& key, char letter)
{
    const int code = key.getKeyCode();
    return code == letter || code == juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) letter) || (code > 0 && code <= 255 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == (juce::juce_wchar) letter);
}

bool hasMidiExtension (const juce::String& path)
{
    return path.endsWithIgnoreCase (".mid") || path.endsWithIgnoreCase (".midi");
}
} // namespace

//==============================================================================
// Keys

bool MidiStackComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Shift or Alt rules the shortcut out, so Cmd+Shift+S does not save. JUCE's command key is
    // Ctrl on Windows and Linux.
    const bool command = mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown();
    const bool none = ! mods.isAnyModifierKeyDown();

    if (command && isKey (key, 's'))
    {
        saveSetAndReport();
        return true;
    }
    if (command && isKey (key, 'z'))
    {
        if (coordinator.undoSnapshot != nullptr)
        {
            // Jobs are stopped before the grid is restored, or a variation still running could
            // land in the cells the undo brings back. With no snapshot nothing is touched, yet the
            // key still counts as handled.
            variations.cancelAll();
            coordinator.undoLastClear();
            updateAutoFillButtons();
            updateVariationsButtons();
            repaint();
        }
        return true;
    }
    if (none && key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        coordinator.requestLaunchAll();
        startAnimationTimer();
        return true;
    }
    if (none && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // One press does one thing, in this order: learn mode, then the selection, then playback.
        // With cells selected, it takes a second Escape to stop the sound.
        if (handleLearnEscape())
            return true;
        if (! selectedCells.empty())
        {
            selectedCells.clear();
            keyboardCursor = {};
            updateTooltipRegions();
            repaint();
        }
        else
        {
            coordinator.stopPlaybackImmediate();
        }
        return true;
    }
    if (none && (key.getKeyCode() == juce::KeyPress::backspaceKey || key.getKeyCode() == juce::KeyPress::deleteKey))
    {
        // Returning false leaves the key unhandled, so JUCE can offer it to the parent components.
        if (selectedCells.empty())
            return false;
        deleteSelectedCells();
        return true;
    }
    if (key.getTextCharacter() == 'v')
    {
        // A valid keyboard cursor wins over the mouse. With neither on a row, the range check
        // fails and the key is not used here.
        const int row = keyboardCursor.isValid() ? keyboardCursor.row : hoveredCell.row;
        if (row >= 0 && row < 4)
        {
            runVariationsForRow (row);
            return true;
        }
    }
    if (none)
    {
        const int code = key.getKeyCode();
        const int dRow = code == juce::KeyPress::upKey ? -1 : code == juce::KeyPress::downKey ? 1
                                                                                              : 0;
        const int dColumn = code == juce::KeyPress::leftKey ? -1 : code == juce::KeyPress::rightKey ? 1
                                                                                                    : 0;
        // At most one of the two steps is non-zero, as a key press carries one key code.
        if (dRow != 0 || dColumn != 0)
        {
            moveKeyboardCursor (dRow, dColumn);
            return true;
        }
    }
    return false;
}

// Empties the selected cells and drops their variation records. The selection is cleared last
// because both the removal and the loop read it.
void MidiStackComponent::deleteSelectedCells()
{
    Actions::removeCells (coordinator, selectedCells);
    for (const auto& [r, c] : selectedCells)
        variations.forget (r, c);
    selectedCells.clear();
    updateAutoFillButtons();
    updateVariationsButtons();
    repaint();
}

void MidiStackComponent::moveKeyboardCursor (int dRow, int dColumn)
{
    // The first arrow key starts from the hovered cell, or from row 0, column 0 where the hover is
    // negative, and the step is applied at once. Hovering row 1, column 2 and pressing right
    // therefore selects row 1, column 3.
    if (! keyboardCursor.isValid())
        keyboardCursor = {juce::jmax (0, hoveredCell.row), juce::jmax (0, hoveredCell.column)};
    // The cursor stops at the edges and does not wrap: row 3 plus 1 stays 3.
    keyboardCursor.row = juce::jlimit (0, 3, keyboardCursor.row + dRow);
    keyboardCursor.column = juce::jlimit (0, 3, keyboardCursor.column + dColumn);
    // The selection is replaced, not extended, so a following Delete acts on just the cell under
    // the cursor.
    selectedCells = {{keyboardCursor.row, keyboardCursor.column}};
    updateTooltipRegions();
    repaint();
}

//==============================================================================
// Row labels

void MidiStackComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // An open editor must be closed before another starts, since there is one editor and one row
    // index for all rows.
    if (rowLabelEditor != nullptr)
        return;
    const auto geo = geometry();
    for (int r = 0; r < 4; ++r)
        if (geo.rowLabelText (r).contains (e.getPosition()))
        {
            beginRowLabelEdit (r);
            return;
        }
}

// Opens a text editor over the label of a row, which must be 0 to 3 because it indexes the model's
// labels. Return or a loss of focus commits the text, and Escape drops it. The closing flag is
// reset here, as the previous edit left it set and commitRowLabelEdit would otherwise ignore this
// one.
void MidiStackComponent::beginRowLabelEdit (int row)
{
    rowLabelEditRow = row;
    rowLabelEditClosing = false;
    rowLabelEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *rowLabelEditor;
    editor.setBounds (geometry().rowLabelText (row));
    editor.setFont (juce::Font (14.0f, juce::Font::bold));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setInputRestrictions (16);
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setSelectAllWhenFocused (true);
    const auto accent = MidiStackColours::rowAccentColour (row);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1a1a1a));
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::highlightColourId, accent.withAlpha ((juce::uint8) 0x73));
    editor.setColour (juce::TextEditor::outlineColourId, accent);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    editor.setText (coordinator.model.rowLabels[(size_t) row], false);
    editor.onReturnKey = [this] { commitRowLabelEdit(); };
    editor.onFocusLost = [this] { commitRowLabelEdit(); };
    editor.onEscapeKey = [this] { closeRowLabelEditor(); };
    addAndMakeVisible (editor);
    // Focus comes last: a component has to be showing before it can take the keyboard.
    editor.grabKeyboardFocus();
}

void MidiStackComponent::commitRowLabelEdit()
{
    // Closing can itself cause a loss of focus, which calls this again; the flag makes that second
    // call do nothing, so a label is stored once.
    if (rowLabelEditClosing || rowLabelEditor == nullptr)
        return;
    rowLabelEditClosing = true;
    if (rowLabelEditRow >= 0 && rowLabelEditRow < 4)
    {
        coordinator.model.rowLabels[(size_t) rowLabelEditRow] = MidiStackModel::sanitizeRowLabel (rowLabelEditor->getText(), rowLabelEditRow);
        coordinator.model.dirty = true;
    }
    closeRowLabelEditor();
}

void MidiStackComponent::closeRowLabelEditor()
{
    rowLabelEditClosing = true;
    if (rowLabelEditor == nullptr)
        return;
    // The callbacks hold a bare pointer to the drawer, and the editor lives on until the posted
    // message has run. Clearing them keeps it from calling back in the meantime.
    rowLabelEditor->onReturnKey = nullptr;
    rowLabelEditor->onFocusLost = nullptr;
    rowLabelEditor->onEscapeKey = nullptr;
    // The editor may be in its own callback: delete it once that has returned.
    juce::MessageManager::callAsync ([editor = std::shared_ptr<juce::TextEditor> (rowLabelEditor.release())] {});
    rowLabelEditRow = -1;
    repaint();
}

//==============================================================================
// Drops into the grid

bool MidiStackComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto& d = details.description;
    // Accepts by type alone; itemDropped works out whether the content is usable.
    return d.isString() || d.isArray() || d.isObject();
}

void MidiStackComponent::itemDragEnter (const SourceDetails& details)
{
    setHoveredCell (getCellAtPosition (details.localPosition));
}

void MidiStackComponent::itemDragMove (const SourceDetails& details)
{
    const auto cell = getCellAtPosition (details.localPosition);
    // Move events arrive continuously, so the log and the hover change only when the pointer
    // enters another cell.
    if (cell == hoveredCell)
        return;
    LogManager::debug ("MidiStack drag: move over=[" + juce::String (cell.row) + "," + juce::String (cell.column) + "]");
    setHoveredCell (cell);
}

void MidiStackComponent::itemDragExit (const SourceDetails&)
{
    setHoveredCell ({});
}

void MidiStackComponent::itemDropped (const SourceDetails& details)
{
    setHoveredCell ({});
    const auto target = getCellAtPosition (details.localPosition);
    const auto description = details.description;
    // The drag state is reset before the target is checked, so a drop beside the cells ends the
    // drag as well.
    internalDragActive = false;
    dragSourceCell = {};
    if (! target.isValid())
        return;

    const auto text = description.toString();
    if (text.startsWith ("midistack_cell:"))
    {
        // The text after the colon is "row,column": "midistack_cell:2,3" gives row 2, column 3.
        const auto rest = text.fromFirstOccurrenceOf (":", false, false);
        const MidiStackGeometry::CellIndex source{rest.upToFirstOccurrenceOf (",", false, false).getIntValue(),
                                                  rest.fromFirstOccurrenceOf (",", false, false).getIntValue()};
        // The modifier is read at the moment of the drop, so the user can still choose between
        // move and copy during the drag.
        const bool copy = juce::ModifierKeys::currentModifiers.isCommandDown();
        Actions::moveCell (coordinator, source, target, copy);
        // The variation record follows its cell, with the same copy flag as the move.
        variations.carry (source.row, source.column, target.row, target.column, copy);
        updateAutoFillButtons();
        updateVariationsButtons();
        repaint();
        return;
    }

    // Three kinds of description are accepted: an object with "paths" and "dbIds", an array of
    // paths, or a plain path. The first path is the one used, and the library id stays -1 unless
    // an object supplies it.
    juce::String path;
    int libraryId = -1;
    if (auto* object = description.getDynamicObject())
    {
        const auto paths = object->getProperty ("paths");
        const auto ids = object->getProperty ("dbIds");
        if (paths.isArray() && paths.size() > 0)
            path = paths[0].toString();
        // Ids pair with paths by position, so the first id counts only when both lists have the
        // same length. Two paths with one id give -1.
        if (ids.isArray() && ids.size() != 0 && ids.size() == paths.size())
            libraryId = (int) ids[0];
        else if (ids.isArray())
            LogManager::debug ("MidiStack itemDropped: paths/dbIds size mismatch (paths=" + juce::String (paths.size()) + ", dbIds=" + juce::String (ids.size()) + ") - using dbId=-1");
        else
            LogManager::debug ("MidiStack itemDropped: drag-object missing dbIds property - using dbId=-1");
    }
    else if (description.isArray() && description.size() > 0)
    {
        path = description[0].toString();
    }
    else if (description.isString())
    {
        path = text;
    }

    // Other internal descriptions share the "midistack_" prefix test and must not be taken for
    // file paths.
    if (path.isNotEmpty() && ! path.startsWith ("midistack_"))
        dropFileOnCell (target.row, target.column, path, libraryId);
}

bool MidiStackComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (hasMidiExtension (f))
        {
            LogManager::debug ("MidiStack FileDrag: interested count=" + juce::String (files.size()));
            return true;
        }
    return false;
}

void MidiStackComponent::fileDragEnter (const juce::StringArray&, int x, int y)
{
    setHoveredCell (getCellAtPosition ({x, y}));
}

void MidiStackComponent::fileDragMove (const juce::StringArray&, int x, int y)
{
    setHoveredCell (getCellAtPosition ({x, y}));
}

void MidiStackComponent::fileDragExit (const juce::StringArray&)
{
    setHoveredCell ({});
}

void MidiStackComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    setHoveredCell ({});
    const auto target = getCellAtPosition ({x, y});
    LogManager::debug ("MidiStack FileDrag: filesDropped at (" + juce::String (x) + "," + juce::String (y) + ") -> cell=[" + juce::String (target.row) + "," + juce::String (target.column) + "] files=" + juce::String (files.size()));
    if (! target.isValid())
        return;
    // The first MIDI file wins and the rest are ignored: from "a.txt", "b.mid" and "c.midi", b.mid
    // is loaded. Files from outside carry no library id, hence -1.
    for (const auto& f : files)
        if (hasMidiExtension (f))
        {
            dropFileOnCell (target.row, target.column, f, -1);
            return;
        }
}

void MidiStackComponent::dropFileOnCell (int row, int column, const juce::String& path, int libraryId)
{
    // Shared by the direct and the confirmed path. The safe pointer matters for the second, where
    // the drawer may be gone by the time the dialog is answered.
    auto load = [safe = juce::Component::SafePointer<MidiStackComponent> (this), row, column, path, libraryId] {
        if (safe == nullptr)
            return;
        Actions::dropFile (safe->coordinator, row, column, path, libraryId);
        safe->variations.forget (row, column);
        safe->updateAutoFillButtons();
        safe->updateVariationsButtons();
        safe->repaint();
        // Takes the keyboard back, so that the next key, such as Cmd+Z, reaches keyPressed.
        safe->grabKeyboardFocus();
    };

    // The question is asked only when an existing file would replace a cell in state 1. A path
    // without a file goes straight to Actions::dropFile.
    const bool asks = juce::File (path).existsAsFile() && coordinator.model.grid[(size_t) row][(size_t) column].state == 1;
    if (! asks || dontAskOverwriteAgain)
    {
        load();
        return;
    }

    const auto message = MidiStackPlacement::replaceMessage (row, column) + "\n\nUse Cmd/Ctrl+Z to undo this replacement.";
    TessaroMessageDialog::showOkCancelWithCheckbox (this, MidiStackPlacement::replaceTitle, message, "Replace", "Cancel", "Don't ask again this session",
                                                    [safe = juce::Component::SafePointer<MidiStackComponent> (this), row, column, load] (bool confirmed, bool ticked) {
                                                        // The grid may have changed while the dialog was
                                                        // open. If the cell is no longer in state 1, the
                                                        // confirmation no longer fits and the drop is
                                                        // abandoned.
                                                        if (safe == nullptr || ! confirmed || safe->coordinator.model.grid[(size_t) row][(size_t) column].state != 1)
                                                            return;
                                                        // The tick counts only together with "Replace";
                                                        // cancelling with the box ticked keeps the question.
                                                        if (ticked)
                                                            safe->dontAskOverwriteAgain = true;
                                                        load();
                                                    });
}
