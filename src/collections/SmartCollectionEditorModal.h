#pragma once

#include "EditorOptionCards.h"
#include "FlexibleCollection.h"
#include "library/store/SqliteDatabase.h"
#include "ui/UnsavedWork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class ConfigurationManager;
class FlexibleCollectionManager;

/** The editor of the keyword and type collections. It works on its own copy of the
    collections: nothing reaches the manager or the configuration until Save or Delete,
    and closing asks before edits not saved go.
*/
class SmartCollectionEditorModal : public juce::Component,
                                   public juce::ListBoxModel,
                                   public UnsavedWork,
                                   private juce::TextEditor::Listener
{
public:
    /** Both managers are required; the database (for Test) may be null. */
    SmartCollectionEditorModal (FlexibleCollectionManager& collectionManager, ConfigurationManager& configManager,
                                SqliteDatabase* database);
    ~SmartCollectionEditorModal() override;

    void selectCollectionByName (const juce::String& name);

    /** What the window holds of the library, taken on the message thread: while the
        library file is lost (deleted, replaced, emptied or cut short) Test reads these
        in its place, as the search does. */
    struct HeldLibrary
    {
        std::function<std::vector<MidiFileRecord>()> rows; // edits kept in memory included
        std::function<std::vector<juce::String>()> drumFolders;
    };
    void setHeldLibrary (HeldLibrary held) { heldLibrary = std::move (held); }

    std::function<void()> onClose;
    std::function<void()> onCollectionsChanged;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    int getNumRows() override { return (int) collections.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    //==============================================================================
    // Operations (public so the form can be driven without a mouse)
    void populateEditorFields (int index);
    void clearEditorFields();
    void addSearchTerm (const juce::String& text);
    void removeSearchTerm (int index);
    static juce::String sanitizeSearchTerm (const juce::String& text);
    void refreshSearchTermCards();
    bool validateFields (juce::StringArray& errors) const;
    FlexibleCollection createCollectionFromFormValues() const;
    static bool isBuiltInCollectionId (const juce::String& id);
    static bool isUserDefinedCollectionId (const juce::String& id);
    juce::String generateInternalNameFromDisplayName (const juce::String& displayName, int excludeIndex) const;

    void handleAddClicked();
    void handleDeleteClicked();
    /** False when nothing was written (refused, or the file could not be written). */
    bool handleSaveClicked();
    void handleTestClicked();
    void handleCloseClicked();

    /** Every close and a quit ask "Unsaved Changes" while the collections differ from the
        saved ones (Save, Discard, Cancel); an editor left as it was opened just closes. */
    bool hasUnsavedWork() const override;
    Question describeUnsavedWork() const override;
    void saveUnsavedWork (std::function<void (bool saved)> done) override;
    void discardUnsavedWork() override { closing = true; }
    /** The collections with the form's edits, as a log-out keeps them; none when they are
        the saved ones. */
    std::optional<Draft> makeDraft() const override;
    /** Takes kept collections back as unsaved edits; false when they do not read. */
    bool restoreDraft (const juce::String& text);
    static constexpr const char* draftKind = "smart-collection-editor";

    /** The most terms the selected collection may hold: 20, or more when it came with more. */
    int getTermLimit() const;

    /** Shows a message or a question; tests replace it to answer in place of the user. */
    struct Prompter
    {
        virtual ~Prompter() = default;
        virtual void show (juce::Component& over, const juce::String& title, const juce::String& message) = 0;
        virtual void ask (juce::Component& over, const juce::String& title, const juce::String& message,
                          const juce::String& confirm, const juce::String& cancel, std::function<void (bool)> answer) = 0;
        /** Two choices and a cancel: 1, 2 or 0; returns the question shown, if it stays.
            By default the shell's in-window dialog. */
        virtual juce::Component* choose (juce::Component& over, const juce::String& title, const juce::String& message,
                                         const juce::String& first, const juce::String& second, std::function<void (int)> answer);
    };
    void setPrompter (std::unique_ptr<Prompter> replacement);

    static constexpr int maxUserTerms = 20;

    //==============================================================================
    std::unique_ptr<juce::TextButton> addButton, deleteButton;
    std::unique_ptr<juce::ListBox> collectionList;
    std::unique_ptr<juce::Label> hintLabel;
    std::unique_ptr<juce::Label> enabledLabel;
    std::unique_ptr<juce::ToggleButton> enabledToggle;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<juce::Label> iconLabel;
    std::unique_ptr<juce::TextEditor> iconEditor;
    std::unique_ptr<juce::Label> aiTypesLabel;
    std::unique_ptr<AITypesContainer> aiTypesContainer;
    juce::StringArray selectedAITypes;
    std::unique_ptr<juce::Label> excludeDrumsLabel;
    std::unique_ptr<juce::ToggleButton> excludeDrumsToggle;
    std::unique_ptr<juce::Label> useSearchTermsLabel;
    std::unique_ptr<juce::ToggleButton> useSearchTermsToggle;
    std::unique_ptr<juce::Label> termMatchingLabel;
    std::unique_ptr<TermMatchingContainer> termMatchingContainer;
    std::unique_ptr<juce::Label> searchTermsLabel;
    std::unique_ptr<juce::TextEditor> searchTermInput;
    std::unique_ptr<juce::TextButton> addTermButton;
    std::unique_ptr<juce::Component> termCardArea;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Label> searchInPathLabel;
    std::unique_ptr<SearchInFilePathContainer> searchInPathContainer;
    std::unique_ptr<juce::TextButton> saveButton, testButton, closeButton;

    FlexibleCollectionManager& collectionManager;
    ConfigurationManager& configManager;
    SqliteDatabase* database = nullptr;

    std::vector<FlexibleCollection> collections;
    int selectedIndex = -1;
    bool changesSaved = false;
    bool testInProgress = false;
    int userDefinedCount = 0;
    juce::StringArray searchTerms;
    std::vector<std::unique_ptr<SearchTermCard>> searchTermCards;

private:
    void setupComponents();
    void layoutSearchTermCards();
    bool isSelectedBuiltIn() const;
    void writeCollections();
    void storeWindowState();
    void closeWindowOfWork() override;
    juce::Component* showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer) override;
    void finishTestThread();

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    // The term count the selected collection came with; the limit never drops below it.
    int loadedTermCount = 0;

    std::unique_ptr<Prompter> prompter;
    HeldLibrary heldLibrary;
    bool closing = false; // saved or discarded: the window goes
    bool closed = false;

    // The test's worker: joined before the editor goes, told to stop first.
    std::thread testThread;
    std::shared_ptr<std::atomic<bool>> testCancelled;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmartCollectionEditorModal)
};
