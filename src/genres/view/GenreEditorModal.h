#pragma once

#include "genres/GenreLibraryQueries.h"
#include "genres/GenreSave.h"
#include "genres/GenreSuggestions.h"
#include "platform/WorkerPool.h"
#include "ui/UnsavedWork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>

class ConfigurationManager;
class SqliteDatabase;
class UserFieldJournal;

/** The "Genre Editor": the genre list, the edit form and Save. Works on a copy of the
    genres; only Save touches the manager, config.json and the library's tags. The
    matching-folders preview and the Test count run on worker threads. */
class GenreEditorModal : public juce::Component, public juce::ListBoxModel, public UnsavedWork
{
public:
    class GenreWizardPanel;
    class WizardButton;

    /** journal: where the tag changes of a save are kept beside the library (may be null). */
    GenreEditorModal (GenreManager* genreManager, ConfigurationManager* configManager, SqliteDatabase* database,
                      UserFieldJournal* journal = nullptr);
    ~GenreEditorModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** Selects the first genre named exactly so; otherwise the first genre stays. */
    void selectGenre (const juce::String& name);

    void refreshFileCountCache();
    void updateMatchingPreview();
    /** After the library's genres were detected again following a save. */
    void redetectionFinished();

    void handleAddClicked();
    /** Removes the selected genre (the confirmation has been answered). */
    void deleteSelectedGenre();
    /** False when the names were refused; the message is shown and nothing is written. */
    bool handleSaveClicked();
    void handleCloseClicked();
    /** The answer to "Unsaved Changes": 1 Save, 2 Discard, 0 Cancel. */
    void handleCloseAnswer (int result);

    /** Every close and a quit ask "Unsaved Changes" after an edit; Save or Discard
        closes the editor (and the quit goes on). */
    bool hasUnsavedWork() const override { return ! closing && hasChanges(); }
    Question describeUnsavedWork() const override;
    void saveUnsavedWork (std::function<void (bool saved)> done) override;
    void discardUnsavedWork() override { closing = true; }
    /** The working list with the form's edits, as a log-out keeps it. */
    std::optional<Draft> makeDraft() const override;
    /** Takes a kept working list back as unsaved edits; false when it does not read. */
    bool restoreDraft (const juce::String& text);
    static constexpr const char* draftKind = "genre-editor";
    void handleTestClicked();
    void addKeyword (const juce::String& text);
    void addPinnedFolder (const juce::String& text);
    /** Opens or closes the folder-name suggestions; the first opening scans the library. */
    void toggleSuggestions();
    /** Adds the suggestion's text as a keyword of the genre in the form. */
    void adoptSuggestion (int index);
    /** Opens the genre wizard in place of the form, or closes it. Its cards are prepared
        on a worker: the folder scan and the clustering grow with the library. */
    void toggleWizard();

    std::function<void()> onClosed;
    std::function<void()> onGenresSaved;

    static const juce::Array<juce::Colour>& getColorPresets();
    /** A keyword chip is as wide as its text needs, at least 50; the text is drawn in all
        but keywordTextInset px of it. */
    static int keywordChipWidth (const juce::String& keyword);
    static constexpr int keywordTextInset = 30;

    // Read by the owner's tests and by the window.
    const std::vector<WorkingGenre>& workingGenres() const { return genres; }
    int getSelectedIndex() const { return selectedIndex; }
    /** An edit not yet saved: a marked change, or a name or switch in the form that
        differs from the saved genres. Showing a genre is no edit. */
    bool hasChanges() const;
    bool isTestRunning() const { return testRunning; }
    const std::vector<GenreLibraryQueries::PreviewEntry>& previewEntries() const { return preview.entries; }
    juce::String previewMessage() const { return preview.emptyMessage; }
    juce::String previewHeader() const { return matchingFoldersLabel.getText(); }
    juce::TextEditor& nameField() { return nameEditor; }
    bool suggestionsReady() const { return suggestionsLoaded; }
    const std::vector<FolderClusterEngine::Cluster>& getSuggestions() const { return suggestions; }
    bool isWizardVisible() const { return wizardVisible; }
    GenreWizardPanel& wizard() { return *wizardPanel; }

protected:
    /** Shows a message in the framework's asynchronous alert window. */
    virtual void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);
    /** Closes the dialog window holding the editor. */
    virtual void closeWindow();
    void closeWindowOfWork() override;
    /** The question in the framework's alert window, in front of the editor. */
    juce::Component* showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer) override;

private:
    struct Chip : public juce::Component
    {
        Chip (juce::String textToShow, bool folderChip);
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        juce::String text;
        bool folder;
        std::function<void()> onRemove;
    };

    struct ColorSwatch : public juce::Component
    {
        explicit ColorSwatch (juce::Colour c)
            : colour (c) {}
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;
        juce::Colour colour;
        bool selected = false;
        std::function<void (juce::Colour)> onClick;
    };

    struct MatchingFoldersPreview : public juce::Component
    {
        void paint (juce::Graphics& g) override;
        std::vector<GenreLibraryQueries::PreviewEntry> entries;
        juce::String emptyMessage;
    };

    struct SuggestionsPanel : public juce::Component
    {
        explicit SuggestionsPanel (GenreEditorModal& o)
            : owner (o) {}
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        int contentHeight() const;
        GenreEditorModal& owner;
    };

    void setupComponents();
    void showSuggestions (GenreSuggestions::Scan scan);
    void startWizardPreparation();
    void closeWizard();
    void setFormVisible (bool visible);
    void updateSuggestionsHeader();
    void applyCurrentEditsToWorkingCopy();
    void populateRightPanel();
    void updateColorSelection (juce::Colour colour);
    void showColorSelection (juce::Colour colour);
    void rebuildChips();
    void addChips (const juce::StringArray& texts,
                   juce::StringArray GenreDefinition::*list,
                   juce::OwnedArray<Chip>& chips,
                   bool folder);
    void switchEditorTab (int tab);
    void markChanged();
    void showSavedFeedback();
    void showPreview (std::vector<GenreLibraryQueries::PreviewEntry> entries);
    bool selectedGenreIsAsSaved() const;
    void layoutForm (juce::Rectangle<int> column);
    WorkingGenre* selected();
    std::vector<GenreDefinition> definitions() const;

    GenreManager* genreManager;
    ConfigurationManager* configManager;
    SqliteDatabase* database;
    UserFieldJournal* userFieldJournal;

    std::vector<WorkingGenre> genres;
    std::vector<GenreDefinition> savedGenres;
    int selectedIndex = -1;
    bool hasUnsavedChanges = false;
    bool closing = false; // saved or discarded: the window goes
    bool awaitingRedetection = false;
    std::map<juce::String, int> fileCountCache;
    int activeEditorTab = 0;
    bool testRunning = false;

    juce::TextButton addGenreButton{"+Add"}, deleteGenreButton{"-Delete"}, helpButton{"?"};
    juce::ListBox genreListBox{"GenreList", this};
    juce::Label nameLabel{{}, "Name:"}, enabledLabel{{}, "Enabled:"}, colorLabel{{}, "Color:"},
        keywordsLabel{{}, "Path keywords:"}, matchingFoldersLabel{{}, "Matching folders:"};
    juce::TextEditor nameEditor, keywordInput, pinnedFolderInput;
    juce::ToggleButton enabledToggle;
    juce::TextButton addKeywordButton{"Add"}, keywordsTabButton{"Keywords"}, foldersTabButton{"Folders"},
        browseFolderButton{"Browse..."};
    juce::OwnedArray<ColorSwatch> colorSwatches;
    juce::OwnedArray<Chip> keywordChips, pinnedFolderChips;
    MatchingFoldersPreview preview;
    juce::Viewport matchingFoldersViewport;
    juce::TextButton suggestionsHeader;
    SuggestionsPanel suggestionsPanel{*this};
    juce::Viewport suggestionsViewport;
    bool suggestionsExpanded = false, suggestionsLoaded = false, suggestionsScanning = false, suggestionsShowAll = false;
    std::vector<FolderClusterEngine::Cluster> suggestions;
    std::map<juce::String, int> folderNameCounts;
    std::unique_ptr<GenreWizardPanel> wizardPanel;
    std::unique_ptr<WizardButton> wizardButton;
    bool wizardVisible = false;
    juce::TextButton saveButton{"Save"}, testButton{"Test"}, closeButton{"Close"};
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::FileChooser> folderChooser;

    // Preview and Test work; the pool waits for it when the editor goes (a Test stops at
    // its next batch), so no worker outlives the editor's borrowed database.
    WorkerPool workers{2};
    std::shared_ptr<std::atomic<bool>> destroyedFlag = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<int>> testGeneration = std::make_shared<std::atomic<int>> (0);
    std::shared_ptr<std::atomic<int>> previewGeneration = std::make_shared<std::atomic<int>> (0);
    std::shared_ptr<std::atomic<int>> suggestionsScanGeneration = std::make_shared<std::atomic<int>> (0);
    std::shared_ptr<std::atomic<int>> wizardScanGeneration = std::make_shared<std::atomic<int>> (0);

    static juce::File lastBrowsedPinFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenreEditorModal)
};
