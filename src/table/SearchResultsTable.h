#pragma once

#include "ChunkedFileList.h"
#include "KeyShiftedCopyWriter.h"
#include "TableThumbnailSource.h"
#include "library/lists/MidiFileInfo.h"
#include "library/lists/RowsByPath.h"
#include "library/lists/SharedFileList.h"
#include "library/store/SqliteDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class GenreManager;
class ThumbnailIntegrator;

/** The results table: one row per file of the current list, 17 columns, sorting,
    multi-selection, play control, cell components and the context menu. Every user action
    reaches the rest of the application through SearchResultsTable::Listener.

    A row is a position as shown; a file index is a position in the installed list
    (filteredIndices maps rows to file indices). Listener operations name files by file
    index, database id or path, never by row.
*/
class SearchResultsTable : public juce::TableListBox,
                           public juce::TableListBoxModel,
                           public juce::AsyncUpdater
{
public:
    using FileList = std::vector<std::pair<int, juce::String>>;

    //==============================================================================
    /** Everything the table tells the application. Every operation does nothing by default,
        except the two-argument startDragOperation, which calls the one-argument form.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void fileSelected (int fileIndex) { juce::ignoreUnused (fileIndex); }
        virtual void fileDoubleClicked (int fileIndex) { juce::ignoreUnused (fileIndex); }
        virtual void selectionChanged (const juce::Array<int>& fileIndices) { juce::ignoreUnused (fileIndices); }
        virtual void sortOrderChanged (int columnId, bool forwards) { juce::ignoreUnused (columnId, forwards); }
        virtual void fileRatingChanged (int fileIndex, int rating) { juce::ignoreUnused (fileIndex, rating); }
        /** The selected files rated at once (the digit keys), by path: storing one rating
            may refresh the list and move the file indices of the others. */
        virtual void filesRatingChanged (const juce::StringArray& paths, int rating)
        {
            juce::ignoreUnused (paths, rating);
        }
        virtual void fileDescriptionChanged (int fileIndex, const juce::String& notes)
        {
            juce::ignoreUnused (fileIndex, notes);
        }
        virtual void startDragOperation (const juce::StringArray& filePaths) { juce::ignoreUnused (filePaths); }
        virtual void startDragOperation (const juce::StringArray& filePaths, const juce::Array<int>& databaseIds)
        {
            juce::ignoreUnused (databaseIds);
            startDragOperation (filePaths);
        }
        virtual void playButtonClicked (int fileIndex) { juce::ignoreUnused (fileIndex); }
        virtual void octaveValueChanged (int fileIndex, int octaveShift) { juce::ignoreUnused (fileIndex, octaveShift); }
        virtual void tableLayoutChanged() {}
        virtual void thumbnailSeekRequested (float position) { juce::ignoreUnused (position); }
        virtual void findSimilarRequested (int databaseId, SqliteDatabase::SimilarityMode mode)
        {
            juce::ignoreUnused (databaseId, mode);
        }
        virtual void vivarOraReferenceRequested (const juce::String& filePath) { juce::ignoreUnused (filePath); }
        virtual void randomSetRequested (int databaseId) { juce::ignoreUnused (databaseId); }
        virtual void filesDeleteRequested (const FileList& files) { juce::ignoreUnused (files); }
        virtual void fileRenameRequested (int databaseId, const juce::String& currentPath)
        {
            juce::ignoreUnused (databaseId, currentPath);
        }
        virtual void fileBpmChangeRequested (const FileList& files) { juce::ignoreUnused (files); }
        virtual void fileGenreChangeRequested (const FileList& files, const juce::String& genre)
        {
            juce::ignoreUnused (files, genre);
        }
        virtual void fileTypeChangeRequested (const FileList& files) { juce::ignoreUnused (files); }
        virtual void sendToMidiStackRequested (const juce::String& filePath) { juce::ignoreUnused (filePath); }
        virtual void randomSetToStackRequested() {}
        virtual void columnFilterRequested (int columnId, juce::Rectangle<int> screenArea)
        {
            juce::ignoreUnused (columnId, screenArea);
        }
    };

    struct ColumnInfo
    {
        juce::String name;
        int width = 0;
        bool sortable = false;
        int id = 0;
    };

    struct PendingUpdate
    {
        SharedFileList files;
        juce::Array<int> filteredIndices;
        bool hasNewFiles = false;
        bool hasNewFilter = false;
    };

    /** One file of a drag out of the table. */
    struct DragFileEntry
    {
        juce::String path;
        int fileId = -1;
    };

    /** Lists above this size go into the chunked list. */
    static constexpr int directListLimit = 3000;
    /** Row ids go to the thumbnail service only for row sets up to this size. */
    static constexpr int maxThumbnailRowIds = 10000;
    static constexpr int rowHeightPixels = 45;

    SearchResultsTable();
    ~SearchResultsTable() override;

    //==============================================================================
    // Listeners and services

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    std::function<void()> onRowMouseDown;

    /** Why no scan could read the file at the path, as the library keeps it; empty when
        one did. A row without an analysis shows it in its type column. */
    std::function<juce::String (const juce::String& path)> whyFileIsUnread;

    void setGenreManager (GenreManager* manager) { genreManager = manager; }
    void setDatabase (SqliteDatabase* db);
    /** The engine's thumbnail hub; the table wraps it in its own source. Null detaches. */
    void setThumbnailIntegrator (ThumbnailIntegrator* integrator);
    /** Any thumbnail source (the hub's wrapper, or a test double). Null detaches. */
    void setThumbnailSource (TableThumbnailSource* source);
    TableThumbnailSource* getThumbnailSource() const noexcept { return thumbnailIntegrator; }

    void setAutoSelectFirstFile (bool shouldSelect) { autoSelectFirstFile = shouldSelect; }
    bool getAutoSelectFirstFile() const noexcept { return autoSelectFirstFile; }
    void setAutoPlayEnabled (bool enabled) { autoPlayEnabled = enabled; }
    bool isAutoPlayEnabled() const noexcept { return autoPlayEnabled; }

    //==============================================================================
    // Lists and rows

    /** Queues a list; installed on the message thread, keeping the rows. Any thread. */
    void setDirectFileList (SharedFileList files);
    void setDirectFileList (const juce::Array<MidiFileInfo>& files) { setDirectFileList (makeSharedFileList (files)); }
    /** Installs list and rows; sorts them unless keepGivenOrder. A list still queued by
        setDirectFileList is dropped: it is older than this one. The table shares the list
        with whoever handed it in (see SharedFileList); the same entries handed in again
        keep the orders made of them. */
    void setDirectFileListAndFilter (SharedFileList files, const juce::Array<int>& rows, bool keepGivenOrder = false);
    /** The whole order by a column of a list about to be handed in, sorted elsewhere (on
        the worker that made the list, as a sort here would order it): the list is then
        shown in that order without a sort, as when the table keeps an order it made. Held
        for that list only, until the next list is installed. */
    void keepOrderOfNextList (const SharedFileList& files, int columnId, bool forwards, std::vector<int> order);
    /** The same for a list of its own: the entries are copied unless they are the ones
        installed. */
    void setDirectFileListAndFilter (const juce::Array<MidiFileInfo>& files, const juce::Array<int>& rows,
                                     bool keepGivenOrder = false);
    /** New rows over the installed list; the selected files stay selected where still shown.
        keepGivenOrder false sorts the rows by the current column. */
    void performFilteredResultsUpdate (const juce::Array<int>& rows, bool keepGivenOrder = true);

    const MidiFileInfo* getFileInfoForRow (int row) const;
    const MidiFileInfo* getFileInfoForFileIndex (int fileIndex) const;
    /** Applies an edit of the file at this path (rating, notes, octave) to the rows that
        show it and repaints them; the list order is unchanged. The edit may already be in
        the list, made by another holder of it. The entries whose path it compared. */
    int updateFileEntries (const juce::String& path, const std::function<void (MidiFileInfo&)>& change);
    int getFileIndexForRow (int row) const;
    /** The first row showing the file index, -1 when none. */
    int findFirstRowForFileIndex (int fileIndex) const;
    juce::Array<int> getSelectedRows() const;
    /** The file indices of the selected rows. */
    juce::Array<int> getSelectedFileIndices() const;
    /** Selects the rows showing these files (others deselected) and scrolls to the last;
        nothing changes when none of them is shown. */
    void selectFileIndices (const juce::Array<int>& fileIndices, juce::NotificationType notification);
    /** The paths of the selected rows' files. */
    juce::StringArray getSelectedPaths() const;
    /** After new rows: selects the rows of these files that are still shown, without
        loading or playing them again; the selection listeners hear of the new set. */
    void reselectPaths (const juce::StringArray& paths);
    /** True when a row shows the file at exactly this path. */
    bool showsPath (const juce::String& path) const;
    /** Cmd+G: selects the row after the last selected one (row 0 after the last row, or
        when nothing is selected) on its own and shows it. Adding the row to the selection
        instead kept the lowest selected row, and with it the next press, where it was.
        Returns the row, -1 for an empty table. */
    int findNext();
    const juce::Array<int>& getFilteredIndices() const noexcept { return filteredIndices; }
    int getTotalFileCount() const noexcept { return totalFileCount; }
    bool isUsingChunkedList() const noexcept { return useChunkedList; }
    /** From this many rows a sort runs on a worker: the rows show in the order given
        until the sorted order lands. */
    int backgroundSortFrom = 100000;
    /** True while a sort of the rows shown runs on a worker. */
    bool isSortingInBackground() const noexcept { return backgroundSort != nullptr; }

    /** The rows sorted by a sort run so far, all told: an order kept sorts none. */
    int64_t getSortedRowCount() const noexcept { return sortedRowCount; }
    /** The times another list was installed, rather than the installed one kept. */
    int getListCopyCount() const noexcept { return listCopies; }
    /** The list installed, as shared with the one who handed it in. */
    const SharedFileList& getInstalledList() const noexcept { return installedList; }
    ChunkedFileList& getChunkedFileList() noexcept { return *chunkedFileList; }

    //==============================================================================
    // Sorting

    void setSortColumnById (int columnId, bool forwards);
    int getSortColumnId() const noexcept { return sortColumnId; }
    bool isSortedForwards() const noexcept { return sortForwards; }
    /** True while a list handed in to keep its order (similar files, a random set) shows
        in that order: no column shows the sort mark until a header click sorts it. The
        column sort stays the one the next list is sorted by. */
    bool isShowingGivenOrder() const noexcept { return givenOrderShown; }

    //==============================================================================
    // Play control, edits

    void notifyPlayButtonClicked (int fileIndex);
    void stopAllPlayback();
    int getPlayingFileIndex() const noexcept { return playingFileIndex; }

    /** The file index of a file played from elsewhere (the DAW): likelyIndex when the
        table's file there has the path, else the first row's file with the path, else
        the first with the same file name; -1 when none.
    */
    int findFileIndexForPath (const juce::String& path, int likelyIndex) const;

    /** Marks a file as playing, or none for -1, without telling the listeners: the
        playback was started or stopped elsewhere.
    */
    void showFileAsPlaying (int fileIndex);
    void onOctaveValueChanged (int fileIndex, int octaveShift);
    int getOctaveShift (int fileIndex) const;
    /** Shows this octave shift on the rows of the file at the path (one the library kept
        when a change could not be stored), without telling the listeners. */
    void showOctaveShift (const juce::String& path, int octaveShift);
    void notifyDescriptionChanged (int fileIndex, const juce::String& notes);
    /** Stores the notes typed into the cells: the one with the caret as losing the focus
        stores it (a cleared note too), the others where they differ from the stored. */
    void commitTypedNotes();
    void notifyFileDoubleClicked (int fileIndex);
    void notifyThumbnailSeek (float position);
    /** A drag of the selected rows (and the given row) out of the table. */
    void startDragFromRow (int row);

    //==============================================================================
    // Layout and similarity

    juce::StringArray getColumnOrder() const;
    juce::Array<int> getColumnWidths() const;
    void setSimilarityScores (const std::unordered_map<int, float>& scores);
    void clearSimilarityScores();
    const std::unordered_map<int, float>& getSimilarityScores() const noexcept { return similarityScores; }
    void applySimilarityColumnRule();

    //==============================================================================
    // Drag copies and database ids

    void setKeyShift (bool enabled, int targetRoot, const juce::String& scaleType, const juce::String& foreignNotesMode,
                      const juce::String& algorithm, int sourceRoot);
    juce::File createTransposedMidiFile (const MidiFileInfo& info, int transpositionSemitones) const;
    /** The library id of the row's file; -1 without row, record, database or library row. */
    int getDatabaseIdForRow (int row) const;
    const KeyShiftedCopyWriter::Settings& getDragCopySettings() const noexcept { return dragCopySettings; }

    //==============================================================================
    // Value formats

    juce::String formatDurationInBars (double bars) const;
    juce::String formatTempo (double tempo) const;
    juce::String formatRating (int rating) const;
    /** The text a painted cell of the column shows for the file; empty for the columns
        that draw something else (play, pattern, octave, rating, notes). */
    juce::String getCellText (const MidiFileInfo& info, int columnId) const;
    /** The painted cells' font height and the room they keep either side of their text. */
    static constexpr float cellFontHeight = 14.0f;
    static constexpr int cellTextInset = 4;

    //==============================================================================
    // Context menu

    /** The menu for a row: the single-file menu, or the one for several files when two or
        more rows are selected. Returns false when no menu opens.
    */
    bool showContextMenuForRow (int row);
    /** What a chosen item does (the menu's result handler); public for the menu tests. */
    void performSingleFileMenuItem (int itemId, int databaseId, const juce::String& path,
                                    const juce::StringArray& genreNames);
    void performMultiFileMenuItem (int itemId, const FileList& files, const juce::StringArray& genreNames);
    /** The (id, path) pairs of the selected rows that have a record and a library id. */
    FileList getSelectedFilesForMenu() const;
    /** The enabled genres in name order; empty without a genre manager. */
    juce::StringArray getMenuGenreNames() const;
    juce::PopupMenu buildSingleFileMenu (const MidiFileInfo& info, int databaseId, const juce::StringArray& genres) const;
    juce::PopupMenu buildMultiFileMenu (const FileList& files, const juce::StringArray& genres) const;

    //==============================================================================
    // Public state the owners write

    bool isRestoringLayout = false;
    std::atomic<int> layoutChangeCounter{0};
    bool randomSetMode = false;
    int randomSetReferenceRow = -1;
    bool playButtonPressActive = false;
    bool autoPlayEnabled = false;
    bool autoSelectFirstFile = false;
    /** Written by the main controller when it applies a drum mapping. */
    bool drumMappingEnabled = false;
    std::map<int, std::vector<int>> drumNoteMap;
    bool drumOctaveEquivalence = false;
    /** The chord fit in force (only its chord-fit fields are read), so that a drag copy
        sounds like playback; unset, drag copies are not fitted. */
    std::function<OutputTransforms::Settings()> getChordFit;

    //==============================================================================
    // Framework callbacks
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    int getNumRows() override;
    void selectedRowsChanged (int lastRowSelected) override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>&) override { return {}; }
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;

    void tableColumnsChanged (juce::TableHeaderComponent*) override;
    void tableColumnsResized (juce::TableHeaderComponent*) override;
    void tableSortOrderChanged (juce::TableHeaderComponent*) override;

    void handleAsyncUpdate() override;

    /** The row under a point in the table's coordinates, -1 when none. */
    int getRowAtTablePosition (juce::Point<int> position) const;
    /** Left edge and width of a visible column in the rows' coordinates; width 0 when hidden. */
    juce::Range<int> getVisibleColumnSpan (int columnId) const;

    const std::vector<ColumnInfo>& getColumns() const noexcept { return columns; }

private:
    void createHeaderColumns();
    void installFileList (SharedFileList files);
    void performSorting();
    /** Marks the sort column in the header, or none while a list shows in its given order. */
    void showGivenOrder (bool given);
    /** The rows that may have cell components: those in view and one either side. */
    juce::Range<int> rowsOnScreen() const;
    void commitNotesOnScreen();
    /** Puts the rows in the kept order of the sort column, when one is kept and the rows
        are many; false when they are to be sorted. */
    bool rowsFromKeptOrder();
    bool rowsAreTheWholeList() const;
    /** Keeps the rows' order, just sorted, when they are the whole list. */
    void keepSortedOrder();
    /** Hands the rows' keys to the sort worker; the order lands by landBackgroundSort. */
    void sortInBackground();
    void landBackgroundSort (juce::Array<int> sorted);
    /** Forgets the kept orders in which an edited entry no longer sorts between its
        neighbours. Read from the entries as they are now, not from the edit: another holder
        of the list may have made the edit before the table heard of it. */
    void dropOrdersBrokenAt (const std::vector<int>& fileIndices);
    void handOverThumbnailRowIds (const juce::Array<int>& rows, bool emptyWhenTooMany);
    void scheduleLayoutRelease();
    void updatePlayCellForFile (int fileIndex, bool playing);
    void applyRatingKey (int digit);
    void applyOctaveKey (int fileIndex, int delta);
    void updateOctaveCell (int fileIndex);
    void paintRatingStars (juce::Graphics&, int width, int height, int rating) const;
    static void showMenu (juce::PopupMenu menu, std::function<void (int)> handler);

    GenreManager* genreManager = nullptr;
    SharedFileList installedList = makeSharedFileList(); // in chunkedFileList too when long
    RowsByPath directRowsByPath;                         // of installedList when short; cleared at each install
    /** The installed list's whole order by a column, as a sort made it: showing the list
        again, or many of its rows, by that column takes the order instead of sorting. */
    struct KeptOrder
    {
        int columnId = 0;
        bool forwards = true;
        std::vector<int> order;
    };
    std::vector<KeptOrder> keptOrders;
    static constexpr size_t maxKeptOrders = 4; // 4 MB each at a million rows
    struct OrderForList
    {
        std::weak_ptr<juce::Array<MidiFileInfo>> list;
        KeptOrder order;
    };
    OrderForList orderOfNextList;
    int64_t sortedRowCount = 0;
    /** The sort on the worker: the rows, column and edits it was asked for. */
    struct BackgroundSort
    {
        juce::Array<int> rows;
        int columnId = 0;
        bool forwards = true;
        int listCopies = 0;
        int64_t edits = 0;
        bool selectFirstRow = false;
    };
    std::unique_ptr<BackgroundSort> backgroundSort;
    int64_t entryEdits = 0;
    juce::ThreadPool sortWorker{1};
    int listCopies = 0;
    std::unique_ptr<ChunkedFileList> chunkedFileList;
    bool useChunkedList = false;
    std::vector<ColumnInfo> columns;
    juce::Array<int> filteredIndices;
    int totalFileCount = 0;
    int sortColumnId = 4;
    bool givenOrderShown = false;
    bool sortForwards = true;
    bool headerColumnsCreated = false;
    bool multipleSelectionEnabled = true;
    juce::ListenerList<Listener> listeners;
    TableThumbnailSource* thumbnailIntegrator = nullptr;
    std::unique_ptr<IntegratorThumbnailSource> ownedThumbnailSource;
    SqliteDatabase* database = nullptr;
    std::map<int, int> octaveShifts;
    int playingFileIndex = -1;
    double lastPlayClickTime = 0.0;
    int lastPlayClickFileIndex = -1;
    bool hasSimilarityScores = false;
    std::unordered_map<int, float> similarityScores;
    int similarityColumnWidth = 55;
    PendingUpdate pendingUpdate;
    juce::CriticalSection pendingLock;
    KeyShiftedCopyWriter::Settings dragCopySettings;

    bool filterIconPressed = false;
    juce::SparseSet<int> rememberedSelection;

    // The library id of each path shown: painting asks for it on every repaint.
    mutable std::unordered_map<juce::String, int> databaseIdCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchResultsTable)
};
