#pragma once

#include "drummap/DrumMappedFile.h"
#include "drummap/DrumMappingLibrary.h"
#include "drummap/DrumSourceAnalysis.h"

#include "playback/PlaybackEngine.h"
#include "thumbnails/view/ThumbnailCanvas.h"
#include "thumbnails/view/ThumbnailGutter.h"
#include "ui/TessaroMessageDialog.h"
#include "ui/UnsavedWork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

class AppIPCServer;
class CreateMappingPanel;
class AudioOutputManager;
class ConfigurationManager;
class PianoKeyboardSelectorPanel;
class PianoRollModal;
class SqliteDatabase;
class ThumbnailGenerator;

/** The drum mapping editor ("Drum MIDI Mapping"): the mapping files on the left, the
    rows of the loaded mapping in a table on the right, with validation, previews of a
    MIDI file unchanged and mapped, and sending the mapped file to the stack. Previews
    borrow the engine's mapping and give the application's back when they stop and when
    the editor closes. Unsaved edits are never dropped without asking.

    Usage (the main window's factory):
        auto editor = std::make_unique<DrumMappingModal>();
        editor->useConfiguration (&config); editor->playbackEngine = engine;
        editor->onMappingChanged = [this] { activeDrumMapping->apply(); };
        editor->loadMapping (config.getConfiguration().activeDrumMappingFile);
        editor->setSourceMidiFile (selectedPath);
    Message thread.
*/
class DrumMappingModal : public juce::Component, public UnsavedWork, private PlaybackEngine::PlaybackListener
{
public:
    enum class PluginPreviewSlot
    {
        None = 0,
        Source = 1,
        Target = 2
    };

    explicit DrumMappingModal (DrumMappingLibrary library = {});
    ~DrumMappingModal() override;

    ConfigurationManager* config = nullptr;
    PlaybackEngine* playbackEngine = nullptr;
    /** Where single notes are auditioned; may stay null (then nothing sounds). */
    AudioOutputManager* audioOutputManager = nullptr;
    AppIPCServer* ipcServer = nullptr;
    /** Renders the preview pictures; the editor keeps its own when none is given. */
    ThumbnailGenerator* thumbnailGenerator = nullptr;
    /** Library records give the previews their length and tempo; may stay null. */
    SqliteDatabase* database = nullptr;
    /** The drum button of the mapped preview switched the application's mapping. */
    std::function<void (bool enabled)> onDrumMappingToggled;
    /** The stored loop region of a file changed. */
    std::function<void (const juce::String& filePath)> onLoopRegionChanged;
    std::function<void()> onMappingChanged;
    std::function<void (const juce::String& filePath, int row, int column)> onPushToStack;
    std::function<std::array<std::array<bool, 4>, 4>()> getStackOccupancy;
    /** Where mapped files sent to the stack are kept. */
    juce::File stackFolder;

    static juce::String getGMNoteName (int note) { return DrumMappingFormat::noteName (note); }

    /** Sets the store and takes the option toggles and the left column's width from it;
        the destructor writes them back. */
    void useConfiguration (ConfigurationManager* store);

    bool loadMapping (const juce::String& fileName);
    bool saveMapping();
    /** "Save": asks before it replaces the file on disk; without a name it is "Save As". */
    void save();
    void refreshFileList();
    void setSourceMidiFile (const juce::String& path);
    void addRow();
    void removeRow (int index);
    void setRow (int index, const MappingRow& row);

    /** The rows the table shows: all, or with "Hide unused notes" only those whose source
        note sounds in the source file. Each display row gives its index in getRows(). */
    int getNumDisplayRows() const;
    int mappingRowForDisplayRow (int displayRow) const;

    /** The keyboard picker for a row's source or target note, limited to the General MIDI
        drum notes when that side's toggle is on; its choices go into the rows at once. */
    std::unique_ptr<PianoKeyboardSelectorPanel> createNotePicker (int rowIndex, bool source);
    /** Opens that picker in a box pointing at the row's note button: inside this window
        where it fits, else over it on the desktop. Null when the row does not exist. */
    juce::CallOutBox* showNotePicker (int rowIndex, bool source, juce::Component& anchor);
    /** Plays one note on channel 10 through the output in force. */
    void playNotePreview (int note);
    /** The source file's events of one row's note, moved to its target, written to the
        drag cache for dragging out; an invalid File when there is no readable source. */
    juce::File writeNoteDragFile (int rowIndex);

    /** Rename, delete, duplicate and reveal of one mapping file. */
    void showFileMenu (const juce::File& file);
    /** A rename of the loaded file keeps it loaded under its new name. */
    void renameFile (const juce::File& file, const juce::String& typed);
    /** Deleting the loaded file empties the table. */
    void deleteFile (const juce::File& file);

    /** Runs then at once, or after the user agreed to drop unsaved edits. */
    void confirmDiscard (std::function<void()> then);

    // Every close and a quit ask before the edits go: Save, Discard or Cancel.
    bool hasUnsavedWork() const override { return modified; }
    Question describeUnsavedWork() const override;
    /** Writes the file the mapping came from, or asks a new mapping's name first. */
    void saveUnsavedWork (std::function<void (bool saved)> done) override;
    void discardUnsavedWork() override { modified = false; }
    /** The mapping being edited and the file it came from, as a log-out keeps them. */
    std::optional<Draft> makeDraft() const override;
    /** Takes kept rows back as unsaved edits of their file; false when they do not read. */
    bool restoreDraft (const juce::String& text);
    static constexpr const char* draftKind = "drum-mapping";
    /** The dialog offering a new mapping from the source file or from two presets. */
    void showCreateMappingDialog();
    CreateMappingPanel* getCreateMappingPanel() const noexcept { return createPanel.get(); }
    /** Rows for the distinct notes of the source file, saved under a new name. */
    void createFromSourceFile();
    /** Rows pairing two presets' kits by note (-1: no preset), saved under a new name;
        with neither an empty mapping. */
    void createFromPresets (int sourcePreset, int targetPreset);
    /** Start or stop a preview: through the plug-ins when they are the output and one is
        connected, else through the engine, which plays without the application's mapping
        until the preview ends. Starting one stops the other. */
    void previewSource();
    void previewMapped();
    void stopPreview();
    bool isPreviewPlaying (PluginPreviewSlot slot) const;
    PluginPreviewSlot getActivePluginSlot() const noexcept { return activePluginSlot; }
    bool isPluginPlaybackAvailable() const;

    /** The source with the rows applied at the octave settings in force, written to the
        temporary folder (and remembered until the next one or the editor closes), or to
        `output`; an invalid File when the source cannot be read or written. */
    juce::File createMappedPreviewFile (const juce::File& output = {});
    void regenerateThumbnails();
    void configureGutters();
    /** The drum button: switches the application's mapping on or off. */
    void toggleDrumMapping();
    /** The piano roll over the editor's window showing the source or the mapped copy. */
    void openPianoRollDetail (bool showSource);
    /** The loop region a preview plays: the target's own while it has one, else the
        region stored for the source file. */
    std::optional<std::pair<float, float>> getActiveLoopRegionForSlot (PluginPreviewSlot slot) const;
    /** Writes the mapped source to a new file and hands it to the stack's Drums row. */
    void sendToStack();

    const juce::Array<MappingRow>& getRows() const noexcept { return rows; }
    const DrumSourceAnalysis& getSourceAnalysis() const noexcept { return sourceAnalysis; }
    juce::ToggleButton& getHideUnusedNotesToggle() noexcept { return hideUnusedNotesToggle; }
    juce::ToggleButton& getAutoShiftOctavesToggle() noexcept { return autoShiftOctavesToggle; }
    juce::ToggleButton& getTargetGmOnlyToggle() noexcept { return targetGmOnlyToggle; }
    juce::TableListBox& getTable() noexcept { return mappingTable; }
    ThumbnailCanvas& getCanvas (bool source) noexcept { return source ? sourceCanvas : targetCanvas; }
    ThumbnailGutter& getGutter (bool source) noexcept { return source ? sourceGutter : targetGutter; }
    bool isUsingDrumMapping() const noexcept { return useDrumMapping; }
    PianoRollModal* getPianoRollDetail() const noexcept { return pianoRollDetail.get(); }
    int getLeftPanelWidth() const noexcept { return leftPanelWidth; }
    juce::String getStatisticsText() const { return statsLabel.getText(); }
    const juce::String& getCurrentFileName() const noexcept { return currentFileName; }
    bool isModified() const noexcept { return modified; }
    juce::ListBox& getFileList() noexcept { return fileListBox; }
    const juce::Array<juce::File>& getVisibleFiles() const noexcept { return visibleFiles; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Escape with the create-mapping dialog open closes that dialog only; every other key
        goes on to the window (whose Escape closes the editor). */
    bool keyPressed (const juce::KeyPress&) override;

private:
    class FileListModel;
    class TableModel;
    class StatusIndicatorComponent;
    class MappingHeader;
    class StyledXButton;
    class SeparatorComponent;

    void playbackStopped() override;
    void playbackFinished() override { playbackStopped(); }
    void positionChanged (double seconds, double beats) override;

    /** False, with why in playback's words and the ending, when the source file may not be
        read now: asked at every act on it, as its drive may have gone since it was chosen. */
    bool sourceMayBeRead (const juce::String& ending);

    void startPreview (PluginPreviewSlot slot);
    bool startPluginPreview (PluginPreviewSlot slot, const juce::File& file);
    void stopPluginPreview();
    void stopEnginePreview();
    void cleanupMappedPreviewFile();
    void setPlaying (PluginPreviewSlot slot, bool playing);
    void applyLoopRegionToCurrentPlayback (PluginPreviewSlot slot);
    void bindSourceLoopEditing();
    void showTargetLoopRegion();
    float snapToSixteenths (float position) const;
    void sourceLoopChanged (std::optional<std::pair<float, float>> region);
    void layoutSection (juce::Rectangle<int> area, juce::Label& label, ThumbnailCanvas& canvas, ThumbnailGutter& gutter);
    void dragFile (const juce::File& file, std::optional<std::pair<float, float>> region, juce::Component& from);
    void showHelp();
    void loadIcons();
    DrumMappedFile::Octaves octaves() const;

    void rowsChanged();
    void askToDiscard (std::function<void (bool)> then);
    bool autoShift() const { return autoShiftOctavesToggle.getToggleState(); }
    void analyseSource();
    void saveAs (std::function<void (bool saved)> done = {});
    juce::Component* showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer) override;
    void importFile();
    bool writeMappedPreview();

    /** The table's columns as the last editor left them, for the next one of this run. */
    static juce::String sessionHeaderState;

    DrumMappingLibrary library;
    juce::Array<MappingRow> rows;
    juce::String currentFileName, sourceMidiPath;
    DrumSourceAnalysis sourceAnalysis;
    juce::File noteDragFile, mappedPreviewFile;
    bool useDrumMapping = false;
    int leftPanelWidth = 280, dragStartX = 0, dragStartWidth = 0;
    bool draggingSeparator = false;
    PluginPreviewSlot activePluginSlot = PluginPreviewSlot::None, enginePreviewSlot = PluginPreviewSlot::None;
    bool pluginPreviewUsesMappedFile = false;
    PlaybackEngine* listenedEngine = nullptr;
    std::optional<std::pair<float, float>> targetLoopRegionOverride;
    std::unique_ptr<ThumbnailGenerator> ownGenerator;
    std::unique_ptr<PianoRollModal> pianoRollDetail;
    std::unique_ptr<CreateMappingPanel> createPanel;
    PluginPreviewSlot pianoRollDetailSlot = PluginPreviewSlot::None;
    bool modified = false;
    TessaroMessageDialog::Shown discardQuestion;
    juce::Array<juce::File> visibleFiles;
    std::unique_ptr<DrumPreviewMapping> preview;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::TextEditor searchField;
    juce::ToggleButton hideUnusedNotesToggle{"Hide unused notes"}, sourceGmOnlyToggle{"Source: only GM notes"},
        targetGmOnlyToggle{"Target: only GM notes"}, autoShiftOctavesToggle{"Auto shift octaves"};
    juce::TextButton createMappingButton{"+ Create New Mapping"}, importButton{"Import CSV"},
        refreshButton{"Refresh Mappings"}, saveButton{"Save"}, saveAsButton{"Save As"}, addRowButton{"+ Add Row"},
        helpButton{"?"}, sendToStackButton{"Send to Stack"}, closeButton{"Close"};
    juce::Label fileNameLabel{"fileName", "(no file loaded)"}, sourceLabel{{}, "Source/Original:"},
        targetLabel{{}, "Target/Mapped:"}, statsLabel{"stats"}, validationLabel{"validation"};
    ThumbnailCanvas sourceCanvas, targetCanvas;
    ThumbnailGutter sourceGutter{30}, targetGutter{30};
    juce::Image zoomIcon, drumOnIcon, drumOffIcon;
    std::unique_ptr<StyledXButton> clearSearchButton;
    std::unique_ptr<SeparatorComponent> separator;
    std::unique_ptr<FileListModel> fileListModel;
    juce::ListBox fileListBox;
    std::unique_ptr<TableModel> tableModel;
    juce::TableListBox mappingTable;
    juce::TooltipWindow tooltipWindow{this, 700};

    JUCE_DECLARE_WEAK_REFERENCEABLE (DrumMappingModal)
    JUCE_DECLARE_NON_COPYABLE (DrumMappingModal)
};
