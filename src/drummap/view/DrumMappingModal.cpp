#include "DrumMappingModal.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "playback/PlaybackEngine.h"
#include "ui/TessaroMessageDialog.h"

#include <set>

namespace
{
enum Column
{
    numberColumn = 1,
    sourceNoteColumn,
    sourceNameColumn,
    targetNoteColumn,
    targetNameColumn,
    commentColumn,
    deleteColumn
};

const juce::Colour panelBackground (0xff1a1a1a), panelOutline (0xff2a2a2a);

void transparent (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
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
        const int count = DrumMappingParser::parseCSV (file.loadFileAsString(), nullptr).size();
        g.setColour (juce::Colour (0xff808080));
        g.setFont (juce::Font (11.0f));
        g.drawText ("Modified: " + file.getLastModificationTime().formatted ("%Y-%m-%d %H:%M:%S") + "  " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2")) + "  " + juce::String (count) + (count == 1 ? " mapping" : " mappings"),
                    10, 32, width - 20, 15, juce::Justification::centredLeft, true);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent& e) override
    {
        if (! juce::isPositiveAndBelow (row, modal.visibleFiles.size()))
            return;
        if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
            return modal.showFileMenu (modal.visibleFiles[row]);
        const auto name = modal.visibleFiles[row].getFileName();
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
class DrumMappingModal::TableModel : public juce::TableListBoxModel
{
public:
    explicit TableModel (DrumMappingModal& m)
        : modal (m) {}

    int getNumRows() override { return modal.rows.size(); }

    void paintRowBackground (juce::Graphics& g, int row, int, int, bool selected) override
    {
        g.fillAll (selected ? juce::Colour (0xff333a44) : (row % 2 == 0 ? panelBackground : juce::Colour (0xff202020)));
    }

    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool) override
    {
        if (column != numberColumn || ! juce::isPositiveAndBelow (row, modal.rows.size()))
            return;
        g.setColour (juce::Colours::lightgrey);
        g.drawText (juce::String (row + 1), 4, 0, width - 8, height, juce::Justification::centredLeft);
    }

    juce::Component* refreshComponentForCell (int row, int column, bool, juce::Component* existing) override
    {
        if (column == numberColumn || ! juce::isPositiveAndBelow (row, modal.rows.size()))
        {
            delete existing;
            return nullptr;
        }
        if (column == deleteColumn)
        {
            auto* button = dynamic_cast<juce::TextButton*> (existing);
            if (button == nullptr)
            {
                delete existing;
                button = new juce::TextButton ("X");
                button->setTooltip ("Remove this row");
            }
            button->onClick = [this, row] { modal.removeRow (row); };
            return button;
        }

        auto* cell = dynamic_cast<juce::Label*> (existing);
        if (cell == nullptr)
        {
            delete existing;
            cell = new juce::Label();
            cell->setEditable (false, true, false);
            cell->setColour (juce::Label::textColourId, juce::Colours::white);
        }
        const auto& r = modal.rows.getReference (row);
        juce::String text;
        switch (column)
        {
        case sourceNoteColumn:
            text = juce::String (r.sourceNote);
            break;
        case targetNoteColumn:
            text = r.targetNote < 0 ? juce::String ("-") : juce::String (r.targetNote);
            break;
        case sourceNameColumn:
            text = r.sourceInstrument;
            break;
        case targetNameColumn:
            text = r.targetInstrument;
            break;
        default:
            text = r.comment;
            break;
        }
        cell->setText (text, juce::dontSendNotification);
        if (column == sourceNoteColumn || column == targetNoteColumn)
        {
            const int note = column == sourceNoteColumn ? r.sourceNote : r.targetNote;
            cell->setTooltip (note >= 0 ? DrumMappingFormat::noteName (note) + " " + DrumMappingFormat::instrumentName (note)
                                        : juce::String ("Not mapped"));
        }
        cell->onTextChange = [this, row, column, cell] {
            if (! juce::isPositiveAndBelow (row, modal.rows.size()))
                return;
            auto edited = modal.rows[row];
            const auto text = cell->getText().trim();
            switch (column)
            {
            case sourceNoteColumn:
                edited.sourceNote = text.getIntValue();
                break;
            case targetNoteColumn:
            {
                const int note = text.getIntValue();
                edited.targetNote = text.containsAnyOf ("0123456789") && note >= 0 && note <= 127 ? note : -1;
                break;
            }
            case sourceNameColumn:
                edited.sourceInstrument = text;
                break;
            case targetNameColumn:
                edited.targetInstrument = text;
                break;
            default:
                edited.comment = text;
                break;
            }
            modal.setRow (row, edited);
        };
        return cell;
    }

private:
    DrumMappingModal& modal;
};

//==============================================================================
DrumMappingModal::DrumMappingModal (DrumMappingLibrary lib)
    : stackFolder (AppPaths::getMusicFolder().getChildFile ("Tessaro-Generations").getChildFile ("drum-mapped")),
      library (std::move (lib))
{
    for (auto* b : {&createMappingButton, &importButton, &refreshButton, &saveButton, &saveAsButton, &addRowButton,
                    &playSourceButton, &playMappedButton, &stopButton, &sendToStackButton, &closeButton})
    {
        transparent (*b);
        addAndMakeVisible (*b);
    }
    createMappingButton.setTooltip ("Create a mapping with one row for every note of the source MIDI file");
    sendToStackButton.setTooltip ("Send mapped MIDI to MidiStack (Drums row)");
    createMappingButton.onClick = [this] {
        confirmDiscard ([safe = juce::WeakReference<DrumMappingModal> (this)] {
            if (auto* m = safe.get())
                m->createFromSourceFile();
        });
    };
    importButton.onClick = [this] { importFile(); };
    refreshButton.onClick = [this] {
        refreshFileList();
        LogManager::debug ("Refreshed drum mapping file list");
    };
    saveButton.onClick = [this] {
        if (currentFileName.isEmpty())
            saveAs();
        else
            saveMapping();
    };
    saveAsButton.onClick = [this] { saveAs(); };
    addRowButton.onClick = [this] { addRow(); };
    playSourceButton.onClick = [this] { previewSource(); };
    playMappedButton.onClick = [this] { previewMapped(); };
    stopButton.onClick = [this] { stopPreview(); };
    sendToStackButton.onClick = [this] { sendToStack(); };
    closeButton.onClick = [this] {
        if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
            window->closeButtonPressed();
    };

    fileNameLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    fileNameLabel.setMinimumHorizontalScale (1.0f);
    statsLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    validationLabel.setJustificationType (juce::Justification::centredRight);
    validationLabel.setColour (juce::Label::textColourId, juce::Colours::green);
    sourceLabel.setText ("Source/Original: (none)", juce::dontSendNotification);
    for (auto* label : {&fileNameLabel, &sourceLabel, &statsLabel, &validationLabel})
        addAndMakeVisible (*label);

    searchField.setTextToShowWhenEmpty ("Search mappings/CSV files...", juce::Colours::grey);
    searchField.setColour (juce::TextEditor::backgroundColourId, panelBackground);
    searchField.setColour (juce::TextEditor::outlineColourId, panelOutline);
    searchField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchField.onTextChange = [this] { refreshFileList(); };
    addAndMakeVisible (searchField);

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
    auto& header = mappingTable.getHeader();
    header.setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (0xff2a2a2a));
    header.setColour (juce::TableHeaderComponent::textColourId, juce::Colours::white);
    header.setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (0xff3a3a3a));
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    header.addColumn ("#", numberColumn, 40, 30, 60, flags);
    header.addColumn ("Source Note", sourceNoteColumn, 100, 60, 160, flags);
    header.addColumn ("Source Name", sourceNameColumn, 170, 80, 400, flags);
    header.addColumn ("Target Note", targetNoteColumn, 100, 60, 160, flags);
    header.addColumn ("Target Name", targetNameColumn, 170, 80, 400, flags);
    header.addColumn ("Comment", commentColumn, 200, 80, 600, flags);
    header.addColumn ({}, deleteColumn, 40, 40, 40, juce::TableHeaderComponent::visible);
    addAndMakeVisible (mappingTable);

    setSize (1350, 836);
    setSourceMidiFile ({});
    refreshFileList();
    rowsChanged();
    modified = false;
}

DrumMappingModal::~DrumMappingModal()
{
    stopPreview();
    fileListBox.setModel (nullptr);
    mappingTable.setModel (nullptr);
}

//==============================================================================
// Files

void DrumMappingModal::refreshFileList()
{
    visibleFiles = library.list (searchField.getText().trim());
    fileListBox.updateContent();
    fileListBox.deselectAllRows();
    for (int i = 0; i < visibleFiles.size(); ++i)
        if (visibleFiles[i].getFileName() == currentFileName)
            fileListBox.selectRow (i, true, true);
    fileListBox.repaint();
}

bool DrumMappingModal::loadMapping (const juce::String& fileName)
{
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
            if (! m.contains ("Invalid source"))
                continue;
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
    return true;
}

void DrumMappingModal::saveAs()
{
    const auto suggested = (currentFileName.isNotEmpty() ? currentFileName.upToLastOccurrenceOf (".", false, false)
                                                         : juce::String ("DrumMapping")) +
                           "_copy";
    TessaroMessageDialog::showInput (
        this, "Save Drum Mapping As", "Name of the mapping file:", suggested, "Save", "Cancel",
        [safe = juce::WeakReference<DrumMappingModal> (this)] (bool ok, juce::String typed) {
            auto* self = safe.get();
            const auto name = DrumMappingFormat::toFileName (typed);
            if (self == nullptr || ! ok || name.isEmpty())
                return;
            auto write = [safe, name] {
                auto* m = safe.get();
                if (m == nullptr)
                    return;
                const auto previous = m->currentFileName;
                m->currentFileName = name;
                if (! m->saveMapping())
                    m->currentFileName = previous;
            };
            if (! self->library.fileFor (name).exists())
                return write();
            TessaroMessageDialog::showOkCancel (self, "Overwrite File?",
                                                "A mapping named '" + name + "' already exists. Overwrite it?",
                                                "Overwrite", "Cancel", [write] (bool yes) {
                                                    if (yes)
                                                        write();
                                                });
        });
}

void DrumMappingModal::importFile()
{
    chooser = std::make_unique<juce::FileChooser> ("Import Drum Mapping CSV", library.getFolder(), "*.csv");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::WeakReference<DrumMappingModal> (this)] (const juce::FileChooser& fc) {
                              auto* self = safe.get();
                              const auto chosen = fc.getResult();
                              if (self == nullptr || ! chosen.existsAsFile())
                                  return;
                              self->confirmDiscard ([safe, chosen] {
                                  auto* m = safe.get();
                                  if (m == nullptr)
                                      return;
                                  // Under its own name, or a numbered one: an import never replaces a mapping.
                                  const auto copy = m->library.import (chosen);
                                  if (copy == juce::File())
                                  {
                                      TessaroMessageDialog::show (m, "Import Failed",
                                                                  "Could not copy file to drum_mappings folder.", nullptr);
                                      return;
                                  }
                                  juce::StringArray errors;
                                  const int count = DrumMappingParser::parseCSV (copy.loadFileAsString(), &errors).size();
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
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::WeakReference<DrumMappingModal> (this), file] (int choice) {
        auto* self = safe.get();
        if (self == nullptr || choice == 0)
            return;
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
            if (self->library.duplicate (file) == juce::File())
                return TessaroMessageDialog::show (self, "Duplicate Failed", "Could not duplicate file. Check file permissions.",
                                                   nullptr);
            self->refreshFileList();
        }
        else
            file.revealToUser();
    });
}

void DrumMappingModal::renameFile (const juce::File& file, const juce::String& typed)
{
    juce::String newName;
    switch (library.rename (file, typed, newName))
    {
    case DrumMappingLibrary::RenameOutcome::renamed:
        LogManager::debug ("DrumMappingModal: Renamed mapping file: " + file.getFileName() + " -> " + newName);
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
    if (! modified)
        return then();
    TessaroMessageDialog::showOkCancel (this, "Unsaved Changes",
                                        "The mapping " + (currentFileName.isNotEmpty() ? "'" + currentFileName + "' " : juce::String()) + "has unsaved changes. Discard them?",
                                        "Discard", "Cancel", [then] (bool discard) {
                                            if (discard)
                                                then();
                                        });
}

//==============================================================================
// Rows

void DrumMappingModal::addRow()
{
    MappingRow row;
    row.id = rows.size() + 1;
    row.sourceNote = 36;
    row.targetNote = -1;
    rows.add (row);
    rowsChanged();
}

void DrumMappingModal::removeRow (int index)
{
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return;
    rows.remove (index);
    rowsChanged();
}

void DrumMappingModal::setRow (int index, const MappingRow& row)
{
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return;
    rows.set (index, row);
    rowsChanged();
}

void DrumMappingModal::rowsChanged()
{
    modified = true;
    const auto check = DrumMappingParser::validateRows (rows);
    validationLabel.setText (check.summary, juce::dontSendNotification);
    validationLabel.setTooltip (check.messages.joinIntoString ("\n"));
    validationLabel.setColour (juce::Label::textColourId, check.hasErrors          ? juce::Colours::red
                                                          : check.warningCount > 0 ? juce::Colours::orange
                                                                                   : juce::Colours::green);
    int mapped = 0;
    for (const auto& r : rows)
        if (r.targetNote >= 0)
            ++mapped;
    statsLabel.setText (juce::String (rows.size()) + " rows, " + juce::String (mapped) + " mapped, " + juce::String (rows.size() - mapped) + " unmapped",
                        juce::dontSendNotification);
    fileNameLabel.setText (currentFileName.isNotEmpty() ? currentFileName : juce::String ("(no file loaded)"),
                           juce::dontSendNotification);
    mappingTable.updateContent();
    mappingTable.repaint();
    repaint();
}

//==============================================================================
// The source file: creating from it, previews and the stack

void DrumMappingModal::setSourceMidiFile (const juce::String& path)
{
    sourceMidiPath = path;
    sourceLabel.setText ("Source/Original: " + (path.isNotEmpty() ? juce::File (path).getFileName() : juce::String ("(none)")),
                         juce::dontSendNotification);
    for (auto* b : {&createMappingButton, &playSourceButton, &playMappedButton, &sendToStackButton})
        b->setEnabled (path.isNotEmpty());
}

void DrumMappingModal::createFromSourceFile()
{
    juce::MidiFile midi;
    if (sourceMidiPath.isEmpty() || ! loadMidiFileRobust (juce::File (sourceMidiPath), midi))
    {
        TessaroMessageDialog::show (this, "Error", "Could not read the source MIDI file.", nullptr);
        return;
    }
    std::vector<int> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn() && std::find (notes.begin(), notes.end(), e->message.getNoteNumber()) == notes.end())
                notes.push_back (e->message.getNoteNumber());
    std::sort (notes.begin(), notes.end());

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
    const auto file = library.saveNew (juce::File (sourceMidiPath).getFileNameWithoutExtension(), created);
    if (file == juce::File())
    {
        TessaroMessageDialog::show (this, "Error", "Could not create the mapping file.", nullptr);
        return;
    }
    loadMapping (file.getFileName());
}

void DrumMappingModal::previewSource()
{
    if (playbackEngine == nullptr || sourceMidiPath.isEmpty())
        return;
    if (preview == nullptr)
        preview = std::make_unique<DrumPreviewMapping> (playbackEngine);
    preview->use ({}, false);
    if (playbackEngine->loadFileFromPath (sourceMidiPath))
        playbackEngine->play();
}

void DrumMappingModal::previewMapped()
{
    if (playbackEngine == nullptr || sourceMidiPath.isEmpty())
        return;
    if (preview == nullptr)
        preview = std::make_unique<DrumPreviewMapping> (playbackEngine);
    preview->use (DrumMappingParser::toPlaybackMap (rows), config != nullptr && config->getConfiguration().octaveEquivalence);
    if (playbackEngine->loadFileFromPath (sourceMidiPath))
        playbackEngine->play();
}

void DrumMappingModal::stopPreview()
{
    if (preview == nullptr)
        return;
    if (playbackEngine != nullptr)
        playbackEngine->stop();
    preview.reset(); // gives the application's mapping back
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
        return alert (juce::MessageBoxIconType::WarningIcon, juce::String (juce::CharPointer_UTF8 ("Mapping ung\xc3\xbcltig")),
                      "Bitte Mapping-Fehler beheben, bevor gesendet wird.");

    const juce::File source (sourceMidiPath);
    const auto mapPart = (currentFileName.isNotEmpty() ? currentFileName.upToLastOccurrenceOf (".", false, false)
                                                       : juce::String ("DrumMapping"))
                             .replaceCharacter (' ', '_');
    stackFolder.createDirectory();
    // A numbered name when the file exists: an earlier cell may hold it.
    const auto target = DrumMappedFile::freshTarget (stackFolder, source.getFileNameWithoutExtension() + "__" + mapPart);
    if (sourceMidiPath.isEmpty() || ! source.existsAsFile() || DrumMappedFile::write (source, DrumMappingParser::toPlaybackMap (rows), target) == juce::File())
        return alert (juce::MessageBoxIconType::WarningIcon, "Fehler", "Gemapptes MIDI konnte nicht gespeichert werden.");

    const auto occupancy = getStackOccupancy();
    int row = -1, column = -1;
    for (int r = 0; r < 4 && row < 0; ++r) // row 0 is the Drums row
        for (int c = 0; c < 4 && row < 0; ++c)
            if (! occupancy[(size_t) r][(size_t) c])
            {
                row = r;
                column = c;
            }
    if (row < 0)
        return alert (juce::MessageBoxIconType::InfoIcon, "Stack ist voll", "Bitte Zelle freimachen.");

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
    g.fillAll (juce::Colour (0xff121212));
}

void DrumMappingModal::resized()
{
    auto area = getLocalBounds().reduced (10);
    auto left = area.removeFromLeft (280);
    area.removeFromLeft (10);

    searchField.setBounds (left.removeFromTop (28));
    left.removeFromTop (6);
    for (auto* b : {&refreshButton, &importButton, &createMappingButton})
    {
        b->setBounds (left.removeFromBottom (30));
        left.removeFromBottom (4);
    }
    fileListBox.setBounds (left);

    auto top = area.removeFromTop (30);
    closeButton.setBounds (top.removeFromRight (80));
    fileNameLabel.setBounds (top);
    area.removeFromTop (6);
    auto sourceRow = area.removeFromTop (30);
    for (auto* b : {&sendToStackButton, &stopButton, &playMappedButton, &playSourceButton})
    {
        b->setBounds (sourceRow.removeFromRight (120));
        sourceRow.removeFromRight (6);
    }
    sourceLabel.setBounds (sourceRow);
    area.removeFromTop (6);
    auto actions = area.removeFromTop (30);
    for (auto* b : {&addRowButton, &saveButton, &saveAsButton})
    {
        b->setBounds (actions.removeFromLeft (110));
        actions.removeFromLeft (6);
    }
    validationLabel.setBounds (actions.removeFromRight (260));
    statsLabel.setBounds (actions);
    area.removeFromTop (6);
    mappingTable.setBounds (area);
}
