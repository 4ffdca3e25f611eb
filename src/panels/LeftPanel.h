/*
 * Declares a left column whose children, selection and collapse flags are public members, so code
 * outside the class can read and change them directly. A pick can leave by two routes: the
 * std::function members, which hold one receiver each, and the listener list, which can hold
 * several. The configuration manager and the database are raw pointers that the panel does not
 * own. The two private listener types are only named here, which keeps their definitions out of
 * the header.
 */
#pragma once

#include "collections/SmartCollectionsComponent.h"
#include "panels/FolderTreeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Only pointers and references to these two types appear below, so naming them is enough and their
// headers need not be included.
class ConfigurationManager;
class SqliteDatabase;

/** The left column: the watched-folder tree and the collections list as two tabs, the
    add/remove buttons of the current tab and the collapse arrow. It reports what the
    user picks through its callbacks.
*/
class LeftPanel : public juce::Component
{
public:
    // Each method has an empty body, so a subclass overrides just the news it wants. The panel's
    // list stores plain pointers: a listener has to be removed before it is destroyed.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void folderSelected (const juce::File&) {}
        virtual void smartCollectionSelected (const juce::String&) {}
        virtual void selectionCleared() {}
    };

    class CustomTabbedComponent : public juce::TabbedComponent
    {
    public:
        explicit CustomTabbedComponent (LeftPanel* panel);
        void paintOverChildren (juce::Graphics& g) override;
        void resized() override;
        void currentTabChanged (int newIndex, const juce::String& name) override;
        void applyTabColours();

        // The panel owns the tabs through a unique_ptr, so the way back is a plain pointer that
        // must not delete anything.
        LeftPanel* owner = nullptr;
        int rightReservedWidth = 0;
    };

    class ArrowButton : public juce::Component
    {
    public:
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        std::function<void()> onClick;
        // Kept apart from LeftPanel::isCollapsed, so a change of the panel's flag has to be
        // carried over to the arrow as well.
        bool isCollapsed = false;
        bool isHovered = false;
    };

    explicit LeftPanel (ConfigurationManager& configuration);
    // Must be defined where FolderTreeListener and SmartCollectionsListener are complete types,
    // because the unique_ptr members can only delete a type whose definition is known.
    ~LeftPanel() override;

    //==============================================================================
    std::function<void (bool)> onCollapsedChanged;
    std::function<void (const juce::File&)> onFolderSelected;
    std::function<void (const juce::String&)> onSmartCollectionSelected;
    std::function<void()> onWatchedFoldersChanged;
    std::function<void (const juce::String&)> onFolderRemoved;
    std::function<void (const juce::File&)> onFolderScanRequested;
    std::function<void (const juce::File&)> onFolderCheckRequested;
    std::function<void()> onFolderRemovalStarted;
    std::function<void()> onFolderRemovalCompleted;
    std::function<void()> onCollectionsSettingsRequested;
    std::function<void()> onGenreEditorRequested;

    std::unique_ptr<FolderTreeComponent> folderTree;
    std::unique_ptr<SmartCollectionsComponent> smartCollections;
    std::unique_ptr<CustomTabbedComponent> tabs;
    std::unique_ptr<juce::DrawableButton> collectionsSettingsButton;
    std::unique_ptr<juce::DrawableButton> genreEditorButton;
    std::unique_ptr<juce::TextButton> addButton;
    std::unique_ptr<juce::TextButton> removeButton;
    std::unique_ptr<ArrowButton> arrowButton;

    ConfigurationManager* configManager = nullptr;

    /** The library database, once the main controller has opened it (may be null). */
    SqliteDatabase* database = nullptr;

    juce::File selectedFolder;
    juce::String selectedCollectionName;
    bool isCollectionsTabActive = false;
    bool isCollapsed = false;
    juce::ListenerList<Listener> listeners;

    //==============================================================================
    void setupComponents();
    void setDatabase (SqliteDatabase* db);
    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void updateLayout();
    void setCollapsed (bool collapsed);
    void updateHeaderButtonVisibility();
    void updateFolderButtonStates();
    bool isWatchedFolderRoot (const juce::File& folder) const;
    /** True for an existing folder at or below an enabled watched folder. */
    bool isLibraryFolder (const juce::File& folder) const;
    void handleFolderSelection (const juce::File& folder);
    void selectFolder (const juce::File& folder);
    void selectSmartCollection (const juce::String& name);
    /** Rows from the library's enabled folders again, keeping what is open and
        highlighted, with every count taken again. */
    void rebuildFolderTree();

    void showAddFolderDialog();
    void addFolderFromPath (const juce::File& folder);
    void showRemoveFolderConfirmation();

    /** Runs the answer of the removal question (true for "Remove"). */
    void completeFolderRemoval (const WatchedFolder& record, const juce::String& name);

    void notifyFolderSelected (const juce::File& folder);
    void notifySmartCollectionSelected (const juce::String& name);
    void notifySelectionCleared();

private:
    struct FolderTreeListener;
    struct SmartCollectionsListener;

    void addButtonClicked();
    void removeButtonClicked();
    void tabChanged (int index);

    // Declared after the tree and the list, so by the order of member destruction both listener
    // objects go before the components above, unless the destructor resets them in another order.
    std::unique_ptr<FolderTreeListener> folderTreeListener;
    std::unique_ptr<SmartCollectionsListener> smartCollectionsListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LeftPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LeftPanel)
};
