#pragma once

#include "library/lists/CompactFileList.h"
#include "library/lists/MidiFileInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

class FlexibleCollectionManager;
class GenreManager;

/** The collections list of the left panel: fixed entries, tempo ranges, keys, the
    keyword and type collections, genres and the two uncategorized entries, with lazily
    taken file counts. It only counts and reports; listeners decide what a choice shows.
*/
class SmartCollectionsComponent : public juce::ListBox, private juce::ListBoxModel
{
public:
    struct SmartCollection
    {
        juce::String name;
        juce::String description;
        juce::String icon;
        juce::Colour colour;
        std::function<bool (const MidiFileInfo&)> predicate;
        int count = 0;
        bool needsUpdate = false;
        bool counted = false; // a count was taken once: it stays shown while a new one is pending
    };

    /** Every argument is an entry's display name, never a collection id. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void collectionSelected (const juce::String& name) = 0;
        virtual void collectionDoubleClicked (const juce::String&) {}
        virtual void collectionEditRequested (const juce::String&) {}
        virtual void collectionsRefreshed() {}
        /** Entries wait for counts (a new file list, a rebuild): the owner of the
            library counts them. Posted, once for any number of such changes. */
        virtual void collectionCountsPending() {}
        virtual void genreEditRequested (const juce::String&) {} // empty: the genre wizard
        virtual void genreRenameRequested (const juce::String&, const juce::String&) {}
        virtual void genreDeleteRequested (const juce::String&) {}
    };

    SmartCollectionsComponent();
    ~SmartCollectionsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override { juce::ListBox::resized(); }

    //==============================================================================
    // Model
    void setFlexibleCollectionManager (FlexibleCollectionManager* manager);
    void setGenreManager (GenreManager* manager);
    void rebuildDynamicCollections();
    /** Runs rename, which gives a keyword collection or genre another name, then rebuilds
        the list with that entry still highlighted and chosen under its new name. */
    void renameEntry (const juce::String& oldName, const juce::String& newName, const std::function<void()>& rename = {});
    void appendUncategorizedCollections();

    /** Takes a list of its own and counts the chosen entry at once. */
    void setDirectFileList (const juce::Array<MidiFileInfo>& files);
    /** Takes a list of its own; every entry waits for a count. */
    void setDirectFileListLazy (CompactFileList files);
    /** Counts over a list another holds (the library's), not a copy of it: a long list
        costs its memory once. The holder keeps it alive until it follows another or none
        (null: its own list again), changes it only on the message thread, and says so
        again after each change of its rows; every entry then waits for a count. */
    void followFileList (const CompactFileList* files);
    /** The list the counts read: the one followed, or its own. */
    const CompactFileList& countedFiles() const noexcept { return followed != nullptr ? *followed : directFileList; }
    void refreshCollections();
    void updateCollection (SmartCollection& collection);
    void recountCollection (const juce::String& name);
    void setCollectionCount (const juce::String& name, int count);
    void updateRatingDependentCollections();
    /** A file's rating changed: its rows in the list of its own take it, and the counts
        that depend on ratings move by that file alone instead of counting the whole list
        again. */
    void fileRatingChanged (const juce::String& path, int stars);
    /** Rows of the counted list whose ratings were these are rated stars now (in a list
        followed, its holder made the change): the rating entries' counts move by them. */
    void ratingsMoved (const std::vector<int>& ratingsBefore, int stars);
    void selectCollection (const juce::String& name);
    juce::StringArray getCollectionNames() const;

    /** The first entry of that name, or nullptr. */
    const SmartCollection* findCollection (const juce::String& name) const;

    static bool isAllFiles (const MidiFileInfo&) { return true; }
    static bool isFavorite (const MidiFileInfo& file) { return file.rating > 0; }
    static bool isRecent (const MidiFileInfo& file);
    static bool isUncategorized (const MidiFileInfo& file) { return file.genre.isEmpty(); }
    static bool isUncategorizedType (const MidiFileInfo& file) { return file.midiClassification.trim().isEmpty(); }

    static bool matchesKeyRoot (const juce::String& fileKey, const juce::String& keyRoot);
    static juce::String normalizeKeySignature (const juce::String& keyText);
    static juce::StringArray getEnharmonicEquivalents (const juce::String& root);

    /** The row height a list of that many rows gets at a refresh. */
    static int rowHeightForRows (int rows);

    //==============================================================================
    // View and actions
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }
    void notifyCollectionDoubleClicked (const juce::String& name);
    bool canDeleteSelectedItem() const;
    void deleteSelectedItem();

    int getNumRows() override { return (int) collections.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int) override {}
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    /** The glyph drawn in a row's dot. */
    static juce::String glyphFor (const SmartCollection& collection);
    /** The count a row shows: "..." only until its first count, never again after. */
    static juce::String countText (const SmartCollection& collection);
    static void drawHorizontalGradientSeparator (juce::Graphics&, int width);

    //==============================================================================
    CompactFileList directFileList; // its own, counted unless it follows another
    std::vector<SmartCollection> collections;
    int countPasses = 0; // passes over the whole list, one per entry counted
    juce::String selectedCollectionName;
    std::set<juce::String> selectedCollectionNames;
    bool multiSelectActive = false;

    // Names of the rows of the three dynamic groups.
    std::set<juce::String> flexibleCollectionNames;
    std::set<juce::String> genreCollectionNames;
    std::set<juce::String> uncategorizedCollectionNames;

private:
    int countOf (const SmartCollection& collection) const;
    void createFixedCollections();
    void createBPMCollections();
    void createKeyCollections();
    void removeEntriesNamed (const std::set<juce::String>& names);
    std::vector<juce::String> highlightedNames() const;
    /** Rebuilds the dynamic groups and highlights the entries of those names. */
    void rebuildHighlighting (const std::vector<juce::String>& highlighted);
    int indexOf (const juce::String& name) const;
    void showRenameDialog (const juce::String& title, const juce::String& oldName,
                           std::function<void (const juce::String&)> onOk);
    void confirmCollectionDelete (const juce::String& name);
    void confirmGenreDelete (const juce::String& genre);
    void renameCollection (const juce::String& oldName, const juce::String& newName);
    void renameGenre (const juce::String& oldName, const juce::String& newName);
    /** Tells the listeners, on the next message, that entries wait for counts. */
    void postCountsPending();

    juce::ListenerList<Listener> listeners;
    const CompactFileList* followed = nullptr;
    bool countsPendingPosted = false;
    FlexibleCollectionManager* flexibleCollectionManager = nullptr;
    GenreManager* genreManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmartCollectionsComponent)
};
