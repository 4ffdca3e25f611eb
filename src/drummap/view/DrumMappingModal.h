#pragma once

#include "drummap/DrumMappedFile.h"
#include "drummap/DrumMappingLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class ConfigurationManager;
class PlaybackEngine;

/** The drum mapping editor ("Drum MIDI Mapping"): the mapping files on the left, the
    rows of the loaded mapping in a table on the right, with validation, previews of a
    MIDI file unchanged and mapped, and sending the mapped file to the stack. Previews
    borrow the engine's mapping and give the application's back when they stop and when
    the editor closes. Unsaved edits are never dropped without asking.

    Usage (the main window's factory):
        auto editor = std::make_unique<DrumMappingModal>();
        editor->config = &config; editor->playbackEngine = engine;
        editor->onMappingChanged = [this] { activeDrumMapping->apply(); };
        editor->loadMapping (config.getConfiguration().activeDrumMappingFile);
        editor->setSourceMidiFile (selectedPath);
    Message thread.
*/
class DrumMappingModal : public juce::Component
{
public:
    explicit DrumMappingModal (DrumMappingLibrary library = {});
    ~DrumMappingModal() override;

    ConfigurationManager* config = nullptr;
    PlaybackEngine* playbackEngine = nullptr;
    std::function<void()> onMappingChanged;
    std::function<void (const juce::String& filePath, int row, int column)> onPushToStack;
    std::function<std::array<std::array<bool, 4>, 4>()> getStackOccupancy;
    /** Where mapped files sent to the stack are kept. */
    juce::File stackFolder;

    static juce::String getGMNoteName (int note) { return DrumMappingFormat::noteName (note); }

    bool loadMapping (const juce::String& fileName);
    bool saveMapping();
    void refreshFileList();
    void setSourceMidiFile (const juce::String& path);
    void addRow();
    void removeRow (int index);
    void setRow (int index, const MappingRow& row);

    /** Rename, delete, duplicate and reveal of one mapping file. */
    void showFileMenu (const juce::File& file);
    /** A rename of the loaded file keeps it loaded under its new name. */
    void renameFile (const juce::File& file, const juce::String& typed);
    /** Deleting the loaded file empties the table. */
    void deleteFile (const juce::File& file);

    /** Runs then at once, or after the user agreed to drop unsaved edits. */
    void confirmDiscard (std::function<void()> then);
    /** Rows for the distinct notes of the source file, saved under a new name. */
    void createFromSourceFile();
    void previewSource();
    void previewMapped();
    void stopPreview();
    /** Writes the mapped source to a new file and hands it to the stack's Drums row. */
    void sendToStack();

    const juce::Array<MappingRow>& getRows() const noexcept { return rows; }
    const juce::String& getCurrentFileName() const noexcept { return currentFileName; }
    bool isModified() const noexcept { return modified; }
    juce::ListBox& getFileList() noexcept { return fileListBox; }
    const juce::Array<juce::File>& getVisibleFiles() const noexcept { return visibleFiles; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class FileListModel;
    class TableModel;

    void rowsChanged();
    void saveAs();
    void importFile();
    bool writeMappedPreview();

    DrumMappingLibrary library;
    juce::Array<MappingRow> rows;
    juce::String currentFileName, sourceMidiPath;
    bool modified = false;
    juce::Array<juce::File> visibleFiles;
    std::unique_ptr<DrumPreviewMapping> preview;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::TextEditor searchField;
    juce::TextButton createMappingButton{"+ Create New Mapping"}, importButton{"Import CSV"},
        refreshButton{"Refresh Mappings"}, saveButton{"Save"}, saveAsButton{"Save As"}, addRowButton{"+ Add Row"},
        playSourceButton{"Play Source"}, playMappedButton{"Play Mapped"}, stopButton{"Stop"},
        sendToStackButton{"Send to Stack"}, closeButton{"Close"};
    juce::Label fileNameLabel{"fileName", "(no file loaded)"}, sourceLabel, statsLabel{"stats"},
        validationLabel{"validation"};
    std::unique_ptr<FileListModel> fileListModel;
    juce::ListBox fileListBox;
    std::unique_ptr<TableModel> tableModel;
    juce::TableListBox mappingTable;
    juce::TooltipWindow tooltipWindow{this, 700};

    JUCE_DECLARE_WEAK_REFERENCEABLE (DrumMappingModal)
    JUCE_DECLARE_NON_COPYABLE (DrumMappingModal)
};
