/*
 * Shows a list of MIDI files as rows, and turns sorting, filtering, selecting, playing and
 * dragging into calls on its listeners. Rows are file indices into a shared list, so sorting and
 * filtering rearrange numbers while the entries stay where they are. A list is installed first and
 * its rows after it, because the rows have no meaning without their list. Sorting reuses an order
 * kept from before, sorts at once, or hands the keys to a worker whose result lands later on the
 * message thread. Cells are reused for different rows, so they are brought up to date from the
 * table's state whenever they are refreshed.
 */
#include "SearchResultsTable.h"

#include "FileIndexSorter.h"
#include "library/lists/SameListedEntry.h"
#include "FirstPaintReport.h"
#include "TableCellComponents.h"
#include "ThumbnailCellComponent.h"
#include "config/LogManager.h"
#include "ui/TessaroMessageDialog.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
/** Hides a component for a scope unless it holds the keyboard focus, which hiding would take away. */
class LayoutOutOfSight
{
public:
    // The decision is made once, at construction, and kept in a const flag, so the destructor
    // shows again just what this object hid. A component that was already invisible stays
    // invisible. The focus test includes child components. The component is held by reference and
    // must outlive the scope.
    explicit LayoutOutOfSight (juce::Component& c)
        : component (c), hidden (c.isVisible() && ! c.hasKeyboardFocus (true))
    {
        if (hidden)
            component.setVisible (false);
    }

    ~LayoutOutOfSight()
    {
        if (hidden)
            component.setVisible (true);
    }

private:
    juce::Component& component;
    const bool hidden;
};

// A second play request for the same file within this time is dropped by notifyPlayButtonClicked.
constexpr double playRepeatGuardMs = 100.0;
// A selection change this soon after a play request does not start auto-play in
// selectedRowsChanged, so one click does not both play a file and play it again through its
// selection.
constexpr double autoPlayGuardMs = 250.0;
// How long the header must stay quiet before a layout restore counts as finished; see
// scheduleLayoutRelease.
constexpr int layoutReleaseDelayMs = 400;

std::size_t hashPath (const juce::String& path)
{
    return std::hash<std::string>{}(path.toStdString());
}

// The id is made from the path and not from the row, so a file keeps its id when a sort or filter
// moves it. Just the low 32 bits of the hash are used, to fit the int the thumbnail source takes.
int thumbnailRowId (const juce::String& path)
{
    return std::abs ((int) (juce::int32) (juce::uint32) (hashPath (path) & 0xffffffffu));
}

// The path up to its last slash: "/a/b/c.mid" gives "/a/b". A path without a slash comes back
// whole.
juce::String folderOf (const juce::String& path)
{
    return path.upToLastOccurrenceOf ("/", false, false);
}
} // namespace

//==============================================================================
SearchResultsTable::SearchResultsTable()
{
    setComponentID ("SearchResults");
    setName ("SearchResults");
    setModel (this);
    setColour (juce::ListBox::outlineColourId, juce::Colours::grey);
    // While the table has no parent and no look and feel of its own, this is the default one,
    // shared by the application. The popup menu colours set here therefore reach other menus that
    // use it too.
    auto& lf = getLookAndFeel();
    lf.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff2a2a2a));
    lf.setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff3a3a3a));
    lf.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setOutlineThickness (1);
    LogManager::info (juce::String ("  multipleSelectionEnabled value: ") + (multipleSelectionEnabled ? "YES" : "NO"));
    setMultipleSelectionEnabled (multipleSelectionEnabled);
    setClickingTogglesRowSelection (false);
    setInterceptsMouseClicks (true, true);
    setMouseClickGrabsKeyboardFocus (true);
    setRowHeight (rowHeightPixels);
    // A vertical scroll step is one row high. It has to be set again wherever the row height is
    // set, as setDirectFileListAndFilter does.
    getViewport()->setSingleStepSizes (20, rowHeightPixels);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    getViewport()->setScrollBarsShown (true, true, false, false);
    getViewport()->setScrollBarThickness (14);
    getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);

    // Name, width, whether a click sorts, and column id. The sequence here is the first order on
    // screen; the ids are what the rest of the code goes by, such as 1, 2, 3 and 17 in
    // refreshComponentForCell and 18 for the similarity rule. Changing an id means changing those
    // places as well.
    columns = {
        {"Play", 40, false, 1},
        {"Pattern", 150, false, 2},
        {"Similarity", 55, true, 18},
        {"Octave", 80, false, 3},
        {"Name", 260, true, 4},
        {"Rating", 80, true, 5},
        {"Notes", 200, true, 17},
        {"Key", 60, true, 6},
        {"Tempo", 60, true, 7},
        {"Parts", 60, true, 8},
        {"Time Sig", 70, false, 9},
        {"Bars", 80, true, 12},
        {"Created", 120, true, 11},
        {"Last Played", 120, true, 16},
        {"Type", 140, true, 20},
        {"Genre", 80, true, 19},
        {"File Path", 250, true, 13},
    };

    if (! headerColumnsCreated)
        createHeaderColumns();

    // Needs the header columns to exist, since it sets the width of column 18.
    applySimilarityColumnRule();
    chunkedFileList = std::make_unique<ChunkedFileList>();
    // With true, mouse events of the nested children (rows, cells, header) reach this component
    // too. The destructor takes the listener off again.
    addMouseListener (this, true);
    setAccessible (false);
}

SearchResultsTable::~SearchResultsTable()
{
    // Waits without a time limit for a running sort, so no job works on past this point. A result
    // already posted to the message thread finds its SafePointer empty and is dropped.
    sortWorker.removeAllJobs (true, -1);
    listeners.clear();
    thumbnailIntegrator = nullptr;
    // A queued handleAsyncUpdate must not run while the table is being taken down.
    cancelPendingUpdate();
    removeMouseListener (this);
    // Rows (and their cells) go before the members the cells read.
    setModel (nullptr);
}

void SearchResultsTable::createHeaderColumns()
{
    auto& header = getHeader();
    header.removeAllColumns();

    for (const auto& c : columns)
    {
        int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;

        if (c.sortable)
            flags |= juce::TableHeaderComponent::sortable;

        // Column 18 may shrink to nothing, because applySimilarityColumnRule collapses it by
        // setting its width to 0; a minimum above that would hold it open. The name and path
        // columns get a very high maximum, as their text can be long.
        const int minWidth = c.id == 18 ? 0 : 50;
        const int maxWidth = (c.id == 4 || c.id == 13) ? 10000 : 400;
        header.addColumn (c.name, c.id, c.width, minWidth, maxWidth, flags);
    }

    header.setSortColumnId (sortColumnId, sortForwards);
    headerColumnsCreated = true;
}

//==============================================================================
void SearchResultsTable::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void SearchResultsTable::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void SearchResultsTable::setDatabase (SqliteDatabase* db)
{
    database = db;
    // The cached ids, including the -1 kept for paths that were not found, belong to the database
    // before this one.
    databaseIdCache.clear();
}

void SearchResultsTable::setThumbnailIntegrator (ThumbnailIntegrator* integrator)
{
    // Both lambdas look up the row when they are called, so the source sees the rows as they stand
    // after a sort or filter and not as they were when it was connected.
    auto pathOfRow = [this] (int row) {
        const auto* info = getFileInfoForRow (row);
        return info != nullptr ? info->filePath : juce::String();
    };
    auto playingRow = [this] { return findFirstRowForFileIndex (playingFileIndex); };
    ownedThumbnailSource = integrator != nullptr
                               ? std::make_unique<IntegratorThumbnailSource> (*integrator, *this, pathOfRow, playingRow)
                               : nullptr;
    thumbnailIntegrator = ownedThumbnailSource.get();
    repaint();
}

void SearchResultsTable::setThumbnailSource (TableThumbnailSource* source)
{
    // A source given here is not owned and has to stay alive while the table uses it. Being handed
    // the table's own source is allowed for: it is then kept and not destroyed.
    if (source != ownedThumbnailSource.get())
        ownedThumbnailSource.reset();

    thumbnailIntegrator = source;
    repaint();
}

//==============================================================================
// Rows

int SearchResultsTable::getNumRows()
{
    return filteredIndices.size();
}

// Turns a position on screen into a position in the installed list. With filteredIndices {7, 2,
// 5}, row 1 is file 2 and row 3 gives -1. Methods that outlast a sort should hold the file index,
// since the row number changes.
int SearchResultsTable::getFileIndexForRow (int row) const
{
    return row >= 0 && row < filteredIndices.size() ? filteredIndices.getUnchecked (row) : -1;
}

// Returns null for an index outside the list, so callers can pass on the -1 of getFileIndexForRow
// unchecked. For a short list the pointer leads into installedList itself: do not keep it past the
// installation of another list.
const MidiFileInfo* SearchResultsTable::getFileInfoForFileIndex (int fileIndex) const
{
    if (fileIndex < 0)
        return nullptr;

    if (useChunkedList)
        return chunkedFileList->getFileInfo (fileIndex);

    return fileIndex < installedList->size() ? &installedList->getReference (fileIndex) : nullptr;
}

// Applies the change in place to the entries with this path, then repairs what was built from the
// old values: kept orders, notes cells and the picture on screen. The return value is the number
// of paths compared during the lookup, not the number of entries changed.
int SearchResultsTable::updateFileEntries (const juce::String& path,
                                           const std::function<void (MidiFileInfo&)>& change)
{
    // Both counters run on for the life of their lookups, so the cost of this call is the
    // difference between their sum now and after the search.
    const auto comparedBefore = directRowsByPath.pathsCompared() + chunkedFileList->pathsCompared();
    std::vector<int> edited;
    if (useChunkedList)
    {
        edited = chunkedFileList->editEntries (path, change);
    }
    else
    {
        directRowsByPath.follow (*installedList);
        edited = directRowsByPath.findAll (*installedList, path);
        for (const int row : edited)
            change (installedList->getReference (row));
    }
    const auto compared = (int) (directRowsByPath.pathsCompared() + chunkedFileList->pathsCompared() - comparedBefore);

    if (edited.empty())
        return compared;
    // Tells a background sort still under way that its keys were read before this edit;
    // landBackgroundSort then sorts again. The kept orders are checked afterwards, because that
    // check reads the new values.
    ++entryEdits;
    dropOrdersBrokenAt (edited);

    // The notes cells are editors holding their own text: they are told, not repainted.
    // Only rows on screen have cells.
    const auto shown = rowsOnScreen();
    for (int row = shown.getStart(); row < shown.getEnd(); ++row)
        if (auto* notes = dynamic_cast<NotesEditorCellComponent*> (getCellComponent (17, row)))
            if (const auto* info = getFileInfoForRow (row); info != nullptr && info->filePath == path && notes->notesText != info->description)
                notes->setNotesText (info->description);
    repaint();
    return compared;
}

juce::Range<int> SearchResultsTable::rowsOnScreen() const
{
    // A row either side of the view: the list keeps cells for a part-shown row.
    const auto* viewport = getViewport();
    // At least 1, as it divides below. With rows 20 high, the view at 100 and 200 tall, first is
    // 100 / 20 - 1 = 4 and last is 300 / 20 + 2 = 17, an exclusive end. If the list has shrunk
    // below first, the Range becomes empty instead of negative.
    const int height = juce::jmax (1, getRowHeight());
    const int first = viewport->getViewPositionY() / height - 1;
    const int last = (viewport->getViewPositionY() + viewport->getViewHeight()) / height + 2;
    return juce::Range<int> (juce::jmax (0, first), juce::jmax (0, juce::jmin (filteredIndices.size(), last)));
}

const MidiFileInfo* SearchResultsTable::getFileInfoForRow (int row) const
{
    return getFileInfoForFileIndex (getFileIndexForRow (row));
}

// A linear search from the top, so a file index shown twice gives its upper row. Returns -1 for a
// negative index and for a file that the current rows leave out.
int SearchResultsTable::findFirstRowForFileIndex (int fileIndex) const
{
    return fileIndex < 0 ? -1 : filteredIndices.indexOf (fileIndex);
}

// The rows come out in ascending order, as the sparse set holds them, so the last element is the
// lowest selected row on screen. findNext depends on that.
juce::Array<int> SearchResultsTable::getSelectedRows() const
{
    juce::Array<int> rows;
    const auto selected = juce::ListBox::getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
        rows.add (selected[i]);

    return rows;
}

int SearchResultsTable::findNext()
{
    // Also keeps the remainder below from dividing by zero.
    if (getNumRows() == 0)
        return -1;

    const auto selected = getSelectedRows();
    // Wraps round at the end: with 10 rows and row 9 selected, (9 + 1) % 10 selects row 0. With
    // several rows selected it goes on from the lowest one.
    const int next = selected.isEmpty() ? 0 : (selected.getLast() + 1) % getNumRows();
    selectRow (next);
    return next;
}

//==============================================================================
// Installing lists and rows

void SearchResultsTable::setDirectFileList (SharedFileList files)
{
    {
        // The list is parked here and installed by handleAsyncUpdate on the message thread. A
        // second call before then replaces the first, so just the latest list is installed.
        const juce::ScopedLock sl (pendingLock);
        pendingUpdate.files = std::move (files);
        pendingUpdate.hasNewFiles = true;
    }

    triggerAsyncUpdate();
}

// Replaces the list and what depends on it, but leaves filteredIndices alone: the caller supplies
// the rows, and sorts and lays them out. A null list is taken as an empty one.
void SearchResultsTable::installFileList (SharedFileList given)
{
    // Typed notes belong to the files the rows show now.
    commitNotesOnScreen();

    clearSimilarityScores();
    databaseIdCache.clear();

    if (given == nullptr)
        given = makeSharedFileList();
    const auto& files = *given; // held by installedList once installed
    const int n = files.size();
    // This and the comparisons below read the old installedList and totalFileCount, so they have
    // to come before either is replaced.
    const bool sizeChanged = n != installedList->size();

    // The list installed again (a cleared search, a collection chosen again) keeps the
    // orders made of it: no sort. The same entries in another list are taken in its place,
    // so that only one of the two is held.
    const bool sameList = n == totalFileCount && sameListedEntries (*installedList, files);

    // The playing row is the playing file's: another list of the same size puts another
    // file at its index, so playback stops as it does for a list of another size.
    const bool playingFileMoved = ! sizeChanged && ! sameList && playingFileIndex >= 0 && playingFileIndex < n && files.getReference (playingFileIndex).filePath != installedList->getReference (playingFileIndex).filePath;

    // Runs while the old rows are still in place, so that the playing file's cell can be found and
    // its button reset.
    if (sizeChanged || playingFileMoved)
        stopAllPlayback();

    // Another folder's files: the pictures of this one's are of no more use. (Read from the
    // first rows alone: a walk of a long list's paths stopped the window for the list.)
    if (! sameList && thumbnailIntegrator != nullptr && n > 0 && ! installedList->isEmpty() && ! folderOf (files.getReference (0).filePath).equalsIgnoreCase (folderOf (installedList->getReference (0).filePath)))
        thumbnailIntegrator->clearAllThumbnails();

    if (! sameList)
    {
        // Kept orders are lists of file indices and mean nothing for another list. The counter
        // then lets landBackgroundSort see that the list changed under a running sort.
        keptOrders.clear();
        useChunkedList = n > directListLimit;
        ++listCopies;
        // An order prepared in advance is taken if it was made for this very list object and has
        // one entry per file. A list with equal contents in another object does not qualify.
        if (orderOfNextList.list.lock() == given && orderOfNextList.order.order.size() == (size_t) n)
            keptOrders.push_back (std::move (orderOfNextList.order));
    }
    // Cleared whether it was used or not: a prepared order gets one chance, at the next
    // installation.
    orderOfNextList = {};
    // Reached with sameList true as well: the new object takes the place of its equal, and the
    // kept orders remain valid because the entries sit at the same indices.
    if (given != installedList)
    {
        installedList = std::move (given);
        directRowsByPath.clear();
        // The chunked list holds the same list, not a copy; a short list drops it.
        chunkedFileList->setFullList (useChunkedList ? installedList : makeSharedFileList());
    }

    // The same files may come back with other octaves (fields given back by a scan).
    octaveShifts.clear();
    // Zero is not stored, because getOctaveShift reads a missing entry as 0. The map therefore
    // stays small for a long list with few shifted files.
    for (int i = 0; i < n; ++i)
        if (const int offset = files.getReference (i).octaveOffset; offset != 0)
            octaveShifts[i] = offset;

    // Updated last, as sameList above compares n with the count of the list before.
    totalFileCount = n;
}

// Has to run before the list or the rows change, since a cell finds its file through its row.
// Asking just the rows on screen keeps the cost independent of the list's length.
void SearchResultsTable::commitNotesOnScreen()
{
    const auto shown = rowsOnScreen();
    for (int row = shown.getStart(); row < shown.getEnd(); ++row)
        if (auto* notes = dynamic_cast<NotesEditorCellComponent*> (getCellComponent (17, row)))
            notes->commitPendingEdit();
}

// Gives the thumbnail source one id per row, in the order given. Above the limit no ids are built:
// the source then keeps those it has and nothing more is requested, or, with emptyWhenTooMany, it
// gets an empty set.
void SearchResultsTable::handOverThumbnailRowIds (const juce::Array<int>& rows, bool emptyWhenTooMany)
{
    if (thumbnailIntegrator == nullptr)
        return;

    if (rows.size() > maxThumbnailRowIds)
    {
        if (! emptyWhenTooMany)
            return;

        thumbnailIntegrator->setRowFileIds ({});
    }
    else
    {
        juce::Array<int> ids;
        ids.ensureStorageAllocated (rows.size());

        for (int fileIndex : rows)
        {
            const auto* info = getFileInfoForFileIndex (fileIndex);
            // A row without an entry still takes a place, as -1, so that position i in the ids
            // stays row i.
            ids.add (info != nullptr ? thumbnailRowId (info->filePath) : -1);
        }

        thumbnailIntegrator->setRowFileIds (ids);
    }

    if (thumbnailIntegrator->isInitialised())
        thumbnailIntegrator->requestThumbnailsForViewport();
}

void SearchResultsTable::setDirectFileListAndFilter (const juce::Array<MidiFileInfo>& files,
                                                     const juce::Array<int>& rows, bool keepGivenOrder)
{
    // An array equal to the installed list is not copied: the installed object is passed on, and
    // installFileList then keeps its orders.
    setDirectFileListAndFilter (sameListedEntries (*installedList, files) ? installedList : makeSharedFileList (files), rows,
                                keepGivenOrder);
}

void SearchResultsTable::setDirectFileListAndFilter (SharedFileList files, const juce::Array<int>& rows, bool keepGivenOrder)
{
    {
        // Installed later, the queued list would put rows over the wrong files.
        const juce::ScopedLock sl (pendingLock);
        pendingUpdate.files.reset();
        pendingUpdate.hasNewFiles = false;
    }

    // The list goes in before the rows, since the rows are indices into it. The given-order flag
    // is set before sorting, so that the header shows the right mark, or none.
    installFileList (std::move (files));
    filteredIndices = rows;
    showGivenOrder (keepGivenOrder);

    // Sorted before the rows are laid out, so that they are laid out once and the first
    // row selected is the one shown first.
    if (! keepGivenOrder && sortColumnId > 0 && getNumRows() >= 2)
        performSorting();
    handOverThumbnailRowIds (filteredIndices, false);

    // The selection is held as row numbers, which would now point at other files.
    deselectAllRows();
    {
        // Laid out hidden: each cell moved while shown asks the window system whether
        // the window is minimised, a round trip per cell.
        const LayoutOutOfSight hidden (*getViewport());
        setRowHeight (rowHeightPixels); // also updates the content
        getViewport()->setSingleStepSizes (20, rowHeightPixels);
        // A ranked list (similar files, a random set) is read from its best match, not
        // from where the list before it was scrolled to.
        if (keepGivenOrder)
            getViewport()->setViewPosition (getViewport()->getViewPositionX(), 0);
    }

    // With a sort still running, row 0 is not yet the first row of the result. Selecting it now
    // would announce a file, and with auto-play on start it, that the sort may then move away. The
    // wish is noted and landBackgroundSort carries it out.
    if (getNumRows() > 0 && autoSelectFirstFile && backgroundSort != nullptr)
    {
        backgroundSort->selectFirstRow = true; // the first row once sorted
    }
    else if (getNumRows() > 0 && autoSelectFirstFile)
    {
        selectRow (0);
        LogManager::info ("Auto-selected first file for auto-follow in Plugin mode");
    }

    getHeader().resized();
    resized();
    repaint();
}

// Takes the parked list and rows in one go under the lock and does the slow work after releasing
// it, so a thread that parks new data does not wait for a sort. Clearing the flags in the same
// step means each request is handled once.
void SearchResultsTable::handleAsyncUpdate()
{
    SharedFileList files;
    juce::Array<int> rows;
    bool newFiles = false, newFilter = false;

    {
        const juce::ScopedLock sl (pendingLock);
        files = std::move (pendingUpdate.files);
        rows.swapWith (pendingUpdate.filteredIndices);
        newFiles = std::exchange (pendingUpdate.hasNewFiles, false);
        newFilter = std::exchange (pendingUpdate.hasNewFilter, false);
    }

    if (newFiles)
    {
        installFileList (std::move (files));
        deselectAllRows();
        updateContent();
        setRowHeight (rowHeightPixels);
        updateContent();
        getHeader().resized();
        resized();
        repaint();
        getViewport()->resized();
        getViewport()->setViewPosition (0, 0);
        showGivenOrder (false);

        if (sortColumnId > 0 && getNumRows() >= 2)
        {
            performSorting();
            updateContent();
            repaint();
        }
    }

    // After the files: when both are pending, these rows are indices into the list just installed.
    if (newFilter)
        performFilteredResultsUpdate (rows);
}

void SearchResultsTable::performFilteredResultsUpdate (const juce::Array<int>& rows, bool keepGivenOrder)
{
    commitNotesOnScreen();

    clearSimilarityScores();

    // Taken before the rows are replaced, and as file indices, because the selected row numbers
    // stop matching their files on the next line.
    const auto remembered = getSelectedFileIndices();
    filteredIndices = rows;
    // Rows kept in their order are a part of the list shown (a filter of it, or none).
    if (! keepGivenOrder)
        showGivenOrder (false);
    if (! keepGivenOrder && sortColumnId > 0 && getNumRows() >= 2)
        performSorting();
    handOverThumbnailRowIds (filteredIndices, true);

    deselectAllRows();
    updateContent();
    repaint();

    // Every file still shown stays selected, with one notification for the whole set.
    selectFileIndices (remembered, juce::sendNotification);

    getHeader().resized();
    resized();
    repaint();
}

// In row order from the top. Selected rows that no longer exist are passed over.
juce::Array<int> SearchResultsTable::getSelectedFileIndices() const
{
    juce::Array<int> files;
    for (int row : getSelectedRows())
        if (const int f = getFileIndexForRow (row); f >= 0)
            files.add (f);
    return files;
}

// Selects the first row of each given file and scrolls to the last given file that is shown. Files
// without a row are ignored; if none has one, the selection is left as it is and nobody is
// notified.
void SearchResultsTable::selectFileIndices (const juce::Array<int>& fileIndices,
                                            juce::NotificationType notification)
{
    // One pass over the rows for the whole selection: a search or a sort with many rows
    // selected would otherwise look each of them up in every row.
    std::unordered_map<int, int> firstRowOf;
    // The value -1 means the file has not been met yet. emplace ignores a repeated index, so the
    // map's size is the true number of files to look for and the walk below can stop early.
    for (int f : fileIndices)
        if (f >= 0)
            firstRowOf.emplace (f, -1);
    for (int row = 0, unseen = (int) firstRowOf.size(); row < filteredIndices.size() && unseen > 0; ++row)
        if (auto it = firstRowOf.find (filteredIndices.getUnchecked (row)); it != firstRowOf.end() && it->second < 0)
        {
            it->second = row;
            --unseen;
        }

    std::vector<int> found;
    int lastRow = -1;
    for (int f : fileIndices)
        if (const auto it = firstRowOf.find (f); it != firstRowOf.end() && it->second >= 0)
        {
            found.push_back (it->second);
            lastRow = it->second;
        }

    if (found.empty())
        return;

    // Added in order, as runs: a set given rows in any order splits and joins ranges
    // for each one.
    std::sort (found.begin(), found.end());
    juce::SparseSet<int> rows;
    for (size_t i = 0; i < found.size();)
    {
        auto end = i + 1;
        // A run goes on while the next row is the same or one further. Rows {3, 4, 5, 9} become
        // the ranges 3 to 6 and 9 to 10, ends exclusive; a row found twice stays inside its run.
        while (end < found.size() && found[end] <= found[end - 1] + 1)
            ++end;
        rows.addRange ({found[i], found[end - 1] + 1});
        i = end;
    }

    setSelectedRows (rows, notification);
    scrollToEnsureRowIsOnscreen (lastRow);
}

juce::StringArray SearchResultsTable::getSelectedPaths() const
{
    juce::StringArray paths;
    for (int f : getSelectedFileIndices())
        if (const auto* info = getFileInfoForFileIndex (f))
            paths.add (info->filePath);
    return paths;
}

// Restores a selection by path, which still fits after another list has given the files new
// indices. Each row showing one of the paths is selected. If none does, the selection ends up
// empty.
void SearchResultsTable::reselectPaths (const juce::StringArray& paths)
{
    const std::set<juce::String> wanted (paths.begin(), paths.end());
    juce::SparseSet<int> rows;
    int lastRow = -1;

    for (int row = 0; row < filteredIndices.size() && ! wanted.empty(); ++row)
        if (const auto* info = getFileInfoForFileIndex (filteredIndices.getUnchecked (row)); info != nullptr && wanted.count (info->filePath) > 0)
        {
            rows.addRange ({row, row + 1});
            lastRow = row;
        }

    setSelectedRows (rows, juce::dontSendNotification);
    if (lastRow >= 0)
        scrollToEnsureRowIsOnscreen (lastRow);

    // The rows were set silently, so selectedRowsChanged does not run: listeners get the new
    // selection once, without fileSelected and without auto-play starting a file.
    const auto selected = getSelectedFileIndices();
    listeners.call ([&selected] (Listener& l) { l.selectionChanged (selected); });
}

// Asks about the rows shown, not the whole list: a file that the filter hides gives false.
bool SearchResultsTable::showsPath (const juce::String& path) const
{
    for (const int fileIndex : filteredIndices)
        if (const auto* info = getFileInfoForFileIndex (fileIndex); info != nullptr && info->filePath == path)
            return true;
    return false;
}

//==============================================================================
// Sorting

void SearchResultsTable::performSorting()
{
    backgroundSort.reset(); // this sort stands, not one asked before
    // Similarity scores belong to the set shown with them: that order is never kept.
    const bool keepable = sortColumnId != 18;
    // The cheapest way comes first: a kept order, then the worker for long lists, then a sort
    // right here. In the background case the rows keep their present order when this method
    // returns, so callers must not count on sorted rows yet.
    if (keepable && rowsFromKeptOrder())
        return;

    if (keepable && filteredIndices.size() >= backgroundSortFrom)
        return sortInBackground();

    const FileIndexSorter sorter (sortColumnId, sortForwards, &similarityScores);
    sorter.sort (filteredIndices, [this] (int fileIndex) { return getFileInfoForFileIndex (fileIndex); });
    sortedRowCount += filteredIndices.size();
    keepSortedOrder();
}

// Hands over an order for a list about to be installed, so that its first sort costs nothing. The
// order must hold every index of the list once, sorted with ties broken by file index:
// rowsFromKeptOrder uses its numbers as array positions without checking them.
void SearchResultsTable::keepOrderOfNextList (const SharedFileList& files, int columnId, bool forwards, std::vector<int> order)
{
    orderOfNextList = {files, {columnId, forwards, std::move (order)}};
}

void SearchResultsTable::keepSortedOrder()
{
    // The whole list in this order is kept for the next time the list or a part of it is
    // shown by this column.
    if (sortColumnId != 18 && filteredIndices.size() == totalFileCount && totalFileCount > 0 && rowsAreTheWholeList())
    {
        // Full: the order kept longest makes room.
        if (keptOrders.size() >= maxKeptOrders)
            keptOrders.erase (keptOrders.begin());
        keptOrders.push_back ({sortColumnId, sortForwards, std::vector<int> (filteredIndices.begin(), filteredIndices.end())});
    }
}

void SearchResultsTable::sortInBackground()
{
    // Only the keys go to the worker, read here: the list itself stays the message thread's.
    const FileIndexSorter sorter (sortColumnId, sortForwards, &similarityScores);
    // Shared, because std::function needs a job that can be copied, while the job itself moves the
    // keys out when it runs.
    auto keys = std::make_shared<FileIndexSorter::Keys> (sorter.takeKeys (filteredIndices, [this] (int fileIndex) { return getFileInfoForFileIndex (fileIndex); }));
    // Read before the record is replaced on the next line, so a sort repeated because of an edit
    // still selects the first row when it lands.
    const bool selectFirstRow = backgroundSort != nullptr && backgroundSort->selectFirstRow;
    // Records what the sort was started from: rows, column, direction and the two change counters.
    // landBackgroundSort compares these with the table's state.
    backgroundSort = std::make_unique<BackgroundSort> (BackgroundSort{filteredIndices, sortColumnId, sortForwards, listCopies, entryEdits, selectFirstRow});

    // The job touches neither the list nor the table. It sorts its keys and posts the result to
    // the message thread, where the SafePointer is tested before use.
    sortWorker.addJob (std::function<juce::ThreadPoolJob::JobStatus()> ([sorter, keys, safe = juce::Component::SafePointer<SearchResultsTable> (this)] {
        auto sorted = sorter.sortKeys (std::move (*keys));
        juce::MessageManager::callAsync ([safe, sorted = std::move (sorted)]() mutable {
            if (safe != nullptr)
                safe->landBackgroundSort (std::move (sorted));
        });
        return juce::ThreadPoolJob::jobHasFinished;
    }));
}

void SearchResultsTable::landBackgroundSort (juce::Array<int> sorted)
{
    if (backgroundSort == nullptr)
        return;
    // Rows, column or list changed meanwhile: a later sort (or none) stands.
    const auto& asked = *backgroundSort;
    if (asked.rows != filteredIndices || asked.columnId != sortColumnId || asked.forwards != sortForwards || asked.listCopies != listCopies || sorted.size() != filteredIndices.size())
        return;
    // The keys were read before the edit, so the result may be out of order. The rows stay as they
    // are until the repeated sort lands.
    if (asked.edits != entryEdits)
        return sortInBackground(); // an edit may have moved a row

    // Copied first, since the reset destroys the record that asked refers to.
    const bool selectFirstRow = asked.selectFirstRow;
    backgroundSort.reset();
    // Kept as file indices across the swap, so the selection follows its files to their new rows.
    const auto selected = getSelectedFileIndices();
    filteredIndices.swapWith (sorted);
    sortedRowCount += filteredIndices.size();
    keepSortedOrder();

    updateContent();
    // selectRow notifies as a user's selection would. Putting back an earlier selection is silent,
    // because the same files are selected as before.
    if (selectFirstRow && getNumRows() > 0)
        selectRow (0);
    else
        selectFileIndices (selected, juce::dontSendNotification);
    repaint();
}

// True when the rows are the list's indices in some order. In range, without repeats and with the
// full count together mean that none is missing: for 3 files, {2, 0, 1} passes and {2, 0, 0} fails
// at its second 0.
bool SearchResultsTable::rowsAreTheWholeList() const
{
    std::vector<uint8_t> seen ((size_t) totalFileCount, 0);
    for (const int fileIndex : filteredIndices)
    {
        if (fileIndex < 0 || fileIndex >= totalFileCount || seen[(size_t) fileIndex] != 0)
            return false;
        seen[(size_t) fileIndex] = 1;
    }
    return filteredIndices.size() == totalFileCount;
}

// Sorts by picking the shown files out of a kept order, one pass instead of a sort. On false
// filteredIndices is untouched and the caller has to sort it.
bool SearchResultsTable::rowsFromKeptOrder()
{
    const auto kept = std::find_if (keptOrders.begin(), keptOrders.end(), [this] (const KeptOrder& order) { return order.columnId == sortColumnId && order.forwards == sortForwards; });
    if (kept == keptOrders.end())
        return false;

    // A few rows sort faster than a walk of the whole order; both give the same order, as
    // the sort breaks ties by file index like the kept order does.
    const int n = filteredIndices.size();
    // For a list of 8000 files, fewer than 1000 rows are left to the sorter.
    if (n < totalFileCount / 8)
        return false;

    std::vector<uint8_t> shown ((size_t) totalFileCount, 0);
    for (const int fileIndex : filteredIndices)
    {
        if (fileIndex < 0 || fileIndex >= totalFileCount || shown[(size_t) fileIndex] != 0)
            return false; // not a set of the list's rows: sorted as given
        shown[(size_t) fileIndex] = 1;
    }

    juce::Array<int> ordered;
    ordered.ensureStorageAllocated (n);
    // With the kept order {4, 1, 3, 0, 2} and rows {0, 3, 4}, the result is {4, 3, 0}.
    for (const int fileIndex : kept->order)
        if (shown[(size_t) fileIndex] != 0)
            ordered.add (fileIndex);
    filteredIndices.swapWith (ordered);
    return true;
}

// Call it after the entries were changed, as it compares their present values. For an edited file
// 2 in the order {5, 2, 9} it tests the pairs 5, 2 and 2, 9. An order that fails is dropped and
// made afresh by a later sort.
void SearchResultsTable::dropOrdersBrokenAt (const std::vector<int>& fileIndices)
{
    // An order stays sorted when each edited entry still sorts between its neighbours:
    // only the pairs it is in can have changed.
    const auto broken = [this, &fileIndices] (const KeptOrder& kept) {
        // No scores are needed: keepSortedOrder does not store orders of column 18.
        const FileIndexSorter sorter (kept.columnId, kept.forwards, nullptr);
        const auto inOrder = [&] (int a, int b) {
            const auto* first = getFileInfoForFileIndex (a);
            const auto* second = getFileInfoForFileIndex (b);
            // An entry that cannot be read proves nothing, so the order counts as broken.
            if (first == nullptr || second == nullptr)
                return false;
            const int d = sorter.compareInOrder (*first, *second);
            // Equal values fall back to the file index, the same tie rule as in the sort, so an
            // edit that leaves two entries equal can still break an order.
            return d != 0 ? d < 0 : a < b;
        };
        for (const int fileIndex : fileIndices)
        {
            const auto at = std::find (kept.order.begin(), kept.order.end(), fileIndex);
            if (at == kept.order.end())
                return true;
            if (at != kept.order.begin() && ! inOrder (*(at - 1), fileIndex))
                return true;
            if (at + 1 != kept.order.end() && ! inOrder (fileIndex, *(at + 1)))
                return true;
        }
        return false;
    };
    keptOrders.erase (std::remove_if (keptOrders.begin(), keptOrders.end(), broken), keptOrders.end());
}

void SearchResultsTable::showGivenOrder (bool given)
{
    givenOrderShown = given;
    // The header tells its listeners later; tableSortOrderChanged knows this one from a click.
    getHeader().setSortColumnId (given ? 0 : sortColumnId, sortForwards);
}

void SearchResultsTable::setSortColumnById (int columnId, bool forwards)
{
    // Set before performSorting, which reads the column and direction from these members.
    sortColumnId = columnId;
    sortForwards = forwards;
    showGivenOrder (false);

    // The selection stays on its files, not on the row numbers they had.
    if (getNumRows() >= 2)
    {
        const auto selected = getSelectedFileIndices();
        performSorting();
        selectFileIndices (selected, juce::dontSendNotification);
    }

    updateContent();
    repaint();

    // While a layout is being restored the sort is applied but not reported, so listeners do not
    // take it for a change by the user.
    if (! isRestoringLayout)
        listeners.call ([this] (Listener& l) { l.sortOrderChanged (sortColumnId, sortForwards); });
}

void SearchResultsTable::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // The test ends the echo: setting the sort changes the header, which can report the same
    // column and direction back.
    if (newSortColumnId != sortColumnId || isForwards != sortForwards)
        setSortColumnById (newSortColumnId, isForwards);
}

void SearchResultsTable::tableSortOrderChanged (juce::TableHeaderComponent* header)
{
    if (header == nullptr)
        return;

    // The press on the filter icon has already moved the header's sort mark. The mark is put back
    // to what the rows really show, and nothing is sorted.
    if (filterIconPressed)
    {
        filterIconPressed = false;
        showGivenOrder (givenOrderShown);
        return;
    }

    const int column = header->getSortColumnId();
    // Column 0 means no mark, which has no direction; it counts as forwards so that the comparison
    // below has a definite value.
    const bool forwards = column == 0 || header->isSortedForwards();

    // A list in its given order shows no mark; a click on a column sorts it, even by the
    // column the sort already names.
    if (givenOrderShown)
    {
        // Column 0 here is the header's late report of the mark that showGivenOrder cleared, and
        // must not sort the list.
        if (column != 0)
            setSortColumnById (column, forwards);
        return;
    }

    // The late report of a change this table made itself arrives with the values already in force
    // and ends here.
    if (column == sortColumnId && forwards == sortForwards)
        return;

    setSortColumnById (column, forwards);
}

//==============================================================================
// Selection

void SearchResultsTable::selectedRowsChanged (int lastRowSelected)
{
    juce::Array<int> selectedFiles;
    const auto rows = getSelectedRows();

    for (int row : rows)
        if (const int f = getFileIndexForRow (row); f >= 0)
            selectedFiles.add (f);

    // Sent first and for an empty selection too, so listeners can clear what they show. The calls
    // further down need a row with a file.
    listeners.call ([&selectedFiles] (Listener& l) { l.selectionChanged (selectedFiles); });

    const int f = getFileIndexForRow (lastRowSelected);

    if (rows.isEmpty() || f < 0)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();

    // Auto-play takes a single selected row that was not selected by a press on its play button.
    // The file already playing is left out because notifyPlayButtonClicked works as a toggle and
    // would stop it.
    if (! playButtonPressActive && now - lastPlayClickTime >= autoPlayGuardMs && rows.size() == 1 && autoPlayEnabled && f != playingFileIndex)
        notifyPlayButtonClicked (f);

    playButtonPressActive = false;
    listeners.call ([f] (Listener& l) { l.fileSelected (f); });
}

//==============================================================================
// Play control and edits

void SearchResultsTable::updatePlayCellForFile (int fileIndex, bool playing)
{
    const int row = findFirstRowForFileIndex (fileIndex);

    // A file without a cell on screen gives null here and nothing is done; refreshComponentForCell
    // sets the state when its row gets one.
    if (auto* cell = dynamic_cast<PlayButtonCellComponent*> (getCellComponent (1, row)))
        if (cell->isPlaying != playing)
        {
            cell->isPlaying = playing;
            cell->repaint();
        }
}

// A toggle: the file that is playing is stopped, another one replaces it. With file 3 playing, a
// click on file 5 sends listeners -1 and then 5. A click on 3 itself sends -1 from stopAllPlayback
// and again from here, so a listener has to bear a repeated stop.
void SearchResultsTable::notifyPlayButtonClicked (int fileIndex)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (fileIndex != -1 && fileIndex == lastPlayClickFileIndex && now - lastPlayClickTime < playRepeatGuardMs)
        return;

    lastPlayClickTime = now;
    lastPlayClickFileIndex = fileIndex;
    // Remembered before stopAllPlayback sets playingFileIndex to -1, or the test for a click on
    // the playing file would fail.
    const int previous = playingFileIndex;
    stopAllPlayback();

    if (fileIndex == previous)
    {
        listeners.call ([] (Listener& l) { l.playButtonClicked (-1); });
        return;
    }

    playingFileIndex = fileIndex;
    updatePlayCellForFile (fileIndex, true);
    listeners.call ([fileIndex] (Listener& l) { l.playButtonClicked (fileIndex); });
}

void SearchResultsTable::stopAllPlayback()
{
    if (playingFileIndex == -1)
        return;

    // The cell is reset while playingFileIndex still names it. The index is cleared before the
    // listeners run, so one that calls back in finds nothing playing and causes no second stop.
    updatePlayCellForFile (playingFileIndex, false);
    playingFileIndex = -1;
    listeners.call ([] (Listener& l) { l.playButtonClicked (-1); });
}

// Tries the likely index first, then the exact path among the rows, then the bare file name. The
// first try reads the installed list and can return a file that the filter hides; the other two
// look at the shown rows.
int SearchResultsTable::findFileIndexForPath (const juce::String& path, int likelyIndex) const
{
    if (path.isEmpty())
        return -1;

    if (const auto* info = getFileInfoForFileIndex (likelyIndex); info != nullptr && info->filePath == path)
        return likelyIndex;

    for (const int fileIndex : filteredIndices)
        if (const auto* info = getFileInfoForFileIndex (fileIndex); info != nullptr && info->filePath == path)
            return fileIndex;

    // The last resort finds a file under another folder: "/a/x.mid" is matched by "/b/x.mid". With
    // several files of that name the upper row is taken.
    const auto name = juce::File::createFileWithoutCheckingPath (path).getFileName();

    for (const int fileIndex : filteredIndices)
        if (const auto* info = getFileInfoForFileIndex (fileIndex);
            info != nullptr && juce::File::createFileWithoutCheckingPath (info->filePath).getFileName() == name)
            return fileIndex;

    return -1;
}

// Moves the playing mark without calling listeners, for playback that is already settled
// elsewhere; notifyPlayButtonClicked is the way that asks for playback. Any negative index is
// stored as -1, the value the other methods test for.
void SearchResultsTable::showFileAsPlaying (int fileIndex)
{
    if (fileIndex == playingFileIndex)
        return;

    if (playingFileIndex != -1)
        updatePlayCellForFile (playingFileIndex, false);

    playingFileIndex = fileIndex < 0 ? -1 : fileIndex;

    if (playingFileIndex != -1)
        updatePlayCellForFile (playingFileIndex, true);
}

void SearchResultsTable::onOctaveValueChanged (int fileIndex, int octaveShift)
{
    // The stored shift is held to four octaves either way, the same range the octave cells show.
    octaveShifts[fileIndex] = juce::jlimit (-4, 4, octaveShift);
    listeners.call ([fileIndex, octaveShift] (Listener& l) { l.octaveValueChanged (fileIndex, octaveShift); });
}

// In octaves, not semitones: startDragFromRow multiplies by 12, so a shift of 2 becomes 24
// semitones. A file without an entry has shift 0.
int SearchResultsTable::getOctaveShift (int fileIndex) const
{
    const auto it = octaveShifts.find (fileIndex);
    return it != octaveShifts.end() ? it->second : 0;
}

// Sets the shift for each shown row with this path and updates its cell, without calling
// octaveValueChanged, so a listener may use it without setting off another change.
void SearchResultsTable::showOctaveShift (const juce::String& path, int octaveShift)
{
    for (const int fileIndex : filteredIndices)
        if (const auto* info = getFileInfoForFileIndex (fileIndex); info != nullptr && info->filePath == path)
        {
            octaveShifts[fileIndex] = juce::jlimit (-4, 4, octaveShift);
            updateOctaveCell (fileIndex);
        }
}

void SearchResultsTable::updateOctaveCell (int fileIndex)
{
    if (auto* cell = dynamic_cast<OctaveCellComponent*> (getCellComponent (3, findFirstRowForFileIndex (fileIndex))))
        if (const int shown = juce::jlimit (-4, 4, getOctaveShift (fileIndex)); cell->octaveValue != shown)
        {
            cell->octaveValue = shown;
            cell->updateDisplay();
        }
}

void SearchResultsTable::notifyDescriptionChanged (int fileIndex, const juce::String& notes)
{
    listeners.call ([fileIndex, &notes] (Listener& l) { l.fileDescriptionChanged (fileIndex, notes); });
}

// Unlike commitNotesOnScreen this asks at every row, and saves the editor holding the keyboard
// focus through saveNotes. Rows without a notes cell give null and are passed over.
void SearchResultsTable::commitTypedNotes()
{
    for (int row = 0; row < filteredIndices.size(); ++row)
        if (auto* notes = dynamic_cast<NotesEditorCellComponent*> (getCellComponent (17, row)))
        {
            if (notes->editor != nullptr && notes->editor->hasKeyboardFocus (true))
                notes->saveNotes();
            else
                notes->commitPendingEdit();
        }
}

void SearchResultsTable::notifyFileDoubleClicked (int fileIndex)
{
    listeners.call ([fileIndex] (Listener& l) { l.fileDoubleClicked (fileIndex); });
}

void SearchResultsTable::notifyThumbnailSeek (float position)
{
    listeners.call ([position] (Listener& l) { l.thumbnailSeekRequested (position); });
}

void SearchResultsTable::cellDoubleClicked (int rowNumber, int, const juce::MouseEvent&)
{
    if (const int f = getFileIndexForRow (rowNumber); f >= 0)
        notifyFileDoubleClicked (f);
}

//==============================================================================
// Cell components

juce::Component* SearchResultsTable::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                              juce::Component* existing)
{
    // By the JUCE contract this method must return the existing component, or delete it and return
    // a new one or null; the table owns what is returned. As the list scrolls, a cell is reused
    // for other rows, so its row and state are set again on each call.
    const int fileIndex = getFileIndexForRow (rowNumber);

    switch (columnId)
    {
    case 1:
    {
        auto* cell = dynamic_cast<PlayButtonCellComponent*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new PlayButtonCellComponent (*this, rowNumber);
        }

        cell->row = rowNumber;
        const bool playing = fileIndex >= 0 && fileIndex == playingFileIndex;

        if (playing != cell->isPlaying)
        {
            cell->isPlaying = playing;
            cell->repaint();
        }

        return cell;
    }
    case 2:
    {
        auto* cell = dynamic_cast<ThumbnailCellComponent*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new ThumbnailCellComponent (*this, rowNumber);
            juce::Component::SafePointer<ThumbnailCellComponent> safeCell (cell);
            // The row is read from the cell when the drag starts. Capturing rowNumber instead
            // would drag the file of the row the cell was first made for.
            cell->dragButton->setOnDragStart ([this, safeCell] {
                if (safeCell != nullptr)
                    startDragFromRow (safeCell->row);
            });
            cell->onSeek = [this] (float position) { notifyThumbnailSeek (position); };
        }

        cell->row = rowNumber;
        cell->repaint();
        return cell;
    }
    case 3:
    {
        auto* cell = dynamic_cast<OctaveCellComponent*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new OctaveCellComponent (*this, rowNumber);
        }

        cell->row = rowNumber;

        if (fileIndex >= 0)
        {
            // Set and redrawn on a difference only, which keeps scrolling cheap.
            const int v = juce::jlimit (-4, 4, getOctaveShift (fileIndex));

            if (v != cell->octaveValue)
            {
                cell->octaveValue = v;
                cell->updateDisplay();
            }
        }

        return cell;
    }
    case 17:
    {
        auto* cell = dynamic_cast<NotesEditorCellComponent*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new NotesEditorCellComponent (*this, rowNumber);
        }

        cell->bindToRow (rowNumber);

        if (const auto* info = getFileInfoForRow (rowNumber))
            cell->setNotesText (info->description);

        return cell;
    }
    default:
        // The other columns have no component, so one left over from another column is deleted
        // here.
        delete existing;
        return nullptr;
    }
}

//==============================================================================
// Drag out of the table

void SearchResultsTable::startDragFromRow (int row)
{
    auto selected = getSelectedRows();

    if (row >= 0 && row < getNumRows() && ! selected.contains (row))
    {
        // Adds the row to the selection without scrolling. With multiple selection on, rows
        // already selected stay selected and are dragged along, which is why the selection is read
        // again.
        selectRow (row, true, false);
        selected = getSelectedRows();
    }

    juce::StringArray paths, failed;
    juce::Array<int> ids;

    for (int r : selected)
    {
        const auto* info = getFileInfoForRow (r);

        // The path is tested for being absolute first, because juce::File expects that. A file no
        // longer on disk is passed over without a message; the message below is for copies that
        // failed.
        if (info == nullptr || ! juce::File::isAbsolutePath (info->filePath) || ! juce::File (info->filePath).existsAsFile())
            continue;

        // The file itself in place of its copy would lack the octave, key shift or
        // mapping the user set: a copy that was not written leaves its file out.
        const auto copy = createTransposedMidiFile (*info, 12 * getOctaveShift (getFileIndexForRow (r)));
        if (copy == juce::File())
        {
            failed.add (info->fileName);
            continue;
        }
        // Path and id are added together, so that the two arrays match by position. A file without
        // a database id is sent as -1.
        paths.add (copy.getFullPathName());
        ids.add (info->id >= 1 ? info->id : -1);
    }

    if (! failed.isEmpty())
    {
        LogManager::info ("Drag: the copy of " + failed.joinIntoString (", ") + " could not be written; left out");
        TessaroMessageDialog::show (this, "Drag Failed",
                                    "The copy of \"" + failed.joinIntoString ("\", \"") + "\" could not be written, so " + (paths.isEmpty() ? juce::String ("nothing was dragged.") : juce::String ("it was left out of the drag.")),
                                    nullptr);
    }

    if (! paths.isEmpty())
        listeners.call ([&paths, &ids] (Listener& l) { l.startDragOperation (paths, ids); });
}

//==============================================================================
// Layout and similarity

void SearchResultsTable::resized()
{
    juce::TableListBox::resized();
    setInterceptsMouseClicks (true, true);
    setMouseClickGrabsKeyboardFocus (true);

    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->onTableResized();
}

// Ends the restore once the header has been quiet for the delay. Calls at 0 and 300 ms take the
// values 1 and 2: the first timer fires at 400 ms, sees 2 and does nothing, the second fires at
// 700 ms and clears the flag.
void SearchResultsTable::scheduleLayoutRelease()
{
    const int value = ++layoutChangeCounter;
    juce::Component::SafePointer<SearchResultsTable> safeThis (this);

    juce::Timer::callAfterDelay (layoutReleaseDelayMs, [safeThis, value] {
        if (safeThis != nullptr && safeThis->isRestoringLayout && safeThis->layoutChangeCounter.load() == value)
            safeThis->isRestoringLayout = false;
    });
}

void SearchResultsTable::tableColumnsChanged (juce::TableHeaderComponent*)
{
    LogManager::debug ("=== tableColumnsChanged called - columns have been reordered! ===");

    // A header change during a restore pushes the release back and is not reported below, so a
    // half-restored layout does not reach listeners as a change by the user.
    if (isRestoringLayout)
        scheduleLayoutRelease();

    updateContent();
    repaint();

    if (! isRestoringLayout)
        listeners.call ([] (Listener& l) { l.tableLayoutChanged(); });
}

void SearchResultsTable::tableColumnsResized (juce::TableHeaderComponent*)
{
    if (isRestoringLayout)
        scheduleLayoutRelease();

    updateContent();

    if (auto* viewport = getViewport())
    {
        viewport->resized();
        // The base version is called directly, since this class's own resized() would tell the
        // thumbnail source as well, which happens once below.
        juce::TableListBox::resized();
    }

    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->onTableResized();

    repaint();

    if (! isRestoringLayout)
        listeners.call ([] (Listener& l) { l.tableLayoutChanged(); });
}

// The ids of the visible columns from left to right. The collapsed similarity column is among
// them, because its width is 0 but it is not hidden.
juce::StringArray SearchResultsTable::getColumnOrder() const
{
    juce::StringArray order;
    auto& header = const_cast<SearchResultsTable*> (this)->getHeader();

    for (int i = 0; i < header.getNumColumns (true); ++i)
        order.add (juce::String (header.getColumnIdOfIndex (i, true)));

    return order;
}

// Follows the same sequence as getColumnOrder, so entry i of one belongs to entry i of the other.
juce::Array<int> SearchResultsTable::getColumnWidths() const
{
    juce::Array<int> widths;
    auto& header = const_cast<SearchResultsTable*> (this)->getHeader();

    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        widths.add (id != 0 ? header.getColumnWidth (id) : 0);
    }

    return widths;
}

// Column 18 is open while there are scores or a random set is shown, and collapsed otherwise.
// Dragged to 70 and then collapsed, it is 70 remembered and 0 shown, and opens at 70 the next
// time.
void SearchResultsTable::applySimilarityColumnRule()
{
    auto& header = getHeader();

    if (randomSetMode || hasSimilarityScores)
    {
        header.setColumnWidth (18, similarityColumnWidth > 0 ? similarityColumnWidth : 55);
        return;
    }

    // Once collapsed the column reports 0. Without this test a second call would overwrite the
    // remembered width with it.
    if (const int width = header.getColumnWidth (18); width > 0)
        similarityColumnWidth = width;

    header.setColumnWidth (18, 0);
}

// Call it after the list or the rows are set, since installFileList and
// performFilteredResultsUpdate clear the scores. It opens the column but does not sort.
void SearchResultsTable::setSimilarityScores (const std::unordered_map<int, float>& scores)
{
    similarityScores = scores;
    hasSimilarityScores = true;
    getHeader().setColumnWidth (18, similarityColumnWidth > 0 ? similarityColumnWidth : 55);
    repaint();
}

void SearchResultsTable::clearSimilarityScores()
{
    if (! similarityScores.empty())
        similarityScores.clear();

    // Cleared before the rule is applied, as the rule reads this flag to decide whether the column
    // stays open.
    hasSimilarityScores = false;
    applySimilarityColumnRule();
    repaint();
}

//==============================================================================
// Chunk window

void SearchResultsTable::paint (juce::Graphics& g)
{
    // The list box is opaque when its background is: the base fills what no row covers.
    juce::TableListBox::paint (g);
    FirstPaintReport::once ("table painted");

    auto* viewport = getViewport();
    const int h = getRowHeight();

    if (! useChunkedList || chunkedFileList == nullptr || viewport == nullptr || h <= 0)
        return;

    const int y = viewport->getViewPositionY();
    const int height = viewport->getViewHeight();
    // Both ends are inclusive. With rows 20 high, the view at 100 and 200 tall, this gives 5 and
    // 299 / 20 = 14; the - 1 keeps out row 15, which begins just below the view.
    chunkedFileList->updateVisibleRange (y / h, (y + height - 1) / h);
}

//==============================================================================
// Drag copies and database ids

void SearchResultsTable::setKeyShift (bool enabled, int targetRoot, const juce::String& scaleType,
                                      const juce::String& foreignNotesMode, const juce::String& algorithm,
                                      int sourceRoot)
{
    // Stores the settings for later drags; no file is written here. The intervals are worked out
    // from the scale name on the last line, so the two must be changed together.
    auto& s = dragCopySettings;
    s.keyShiftEnabled = enabled;
    s.keyShiftRootNote = targetRoot;
    s.keyShiftScaleType = scaleType;
    s.keyShiftForeignNotesMode = foreignNotesMode.toLowerCase();
    s.keyShiftAlgorithm = algorithm.toLowerCase();
    s.keyShiftSourceRoot = sourceRoot;
    s.keyShiftScaleIntervals = KeyShiftedCopyWriter::scaleIntervalsFor (scaleType);
}

juce::File SearchResultsTable::createTransposedMidiFile (const MidiFileInfo& info, int transpositionSemitones) const
{
    const auto& s = dragCopySettings;

    if (LogManager::isDebugEnabled())
    {
        LogManager::debug ("DRAG: " + info.fileName + " transpose=" + juce::String (transpositionSemitones));
        LogManager::debug (juce::String ("DRAG KeyShift: enabled=") + (s.keyShiftEnabled ? "YES" : "NO") + " algorithm=" + s.keyShiftAlgorithm + " rootNote=" + juce::String (s.keyShiftRootNote) + " sourceRoot=" + juce::String (s.keyShiftSourceRoot) + " mode=" + s.keyShiftForeignNotesMode + " intervals=" + juce::String ((int) s.keyShiftScaleIntervals.size()));
    }

    try
    {
        // A copy, because the method is const and the drum and chord settings are filled in per
        // drag. Read this late, they are those in force when the drag starts.
        auto settings = s;
        settings.drumMappingEnabled = drumMappingEnabled;
        settings.drumNoteMap = drumNoteMap;
        settings.drumOctaveEquivalence = drumOctaveEquivalence;
        settings.classedAsDrums = OutputTransforms::classedAsDrums (info);
        // The callback is optional; without it the chord settings stay as dragCopySettings has
        // them.
        if (getChordFit)
        {
            const auto chordFit = getChordFit();
            settings.chordFitEnabled = chordFit.chordFitActive();
            settings.chordReference = chordFit.chordReference;
            settings.chordMappingMode = chordFit.chordMappingMode;
            settings.chordLoopProgression = chordFit.chordLoopProgression;
        }
        return KeyShiftedCopyWriter::createCopy (KeyShiftedCopyWriter::getCacheFolder(), juce::File (info.filePath),
                                                 transpositionSemitones, settings);
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Exception creating transposed MIDI file: " + juce::String (e.what()));
        // The same empty File that createCopy returns on failure, so startDragFromRow handles both
        // cases with one test.
        return {};
    }
}

int SearchResultsTable::getDatabaseIdForRow (int row) const
{
    const auto* info = getFileInfoForRow (row);

    if (info == nullptr || database == nullptr)
        return -1;

    // Rows of the library's lists carry their id; only a row made elsewhere is looked up.
    if (info->id > 0)
        return info->id;

    // May be a stored -1: a path the database did not have is not asked for again until the cache
    // is cleared by a new list or database.
    if (const auto cached = databaseIdCache.find (info->filePath); cached != databaseIdCache.end())
        return cached->second;

    // A failed read is not cached: the next paint asks again.
    const auto found = database->lookUpFileByPath (info->filePath);

    // An empty optional is a failed read. A null entry inside it, handled below, is a read that
    // worked and found no file; that answer is cached as -1.
    if (! found.has_value())
        return -1;

    int id = -1;

    if (*found != nullptr && (*found)->id > 0)
        id = (*found)->id;
    else
        LogManager::info ("SearchResultsTable::getDatabaseIdForRow - DB lookup failed for row " + juce::String (row) + ", path: " + info->filePath);

    databaseIdCache[info->filePath] = id;
    return id;
}

//==============================================================================
// Value formats

juce::String SearchResultsTable::formatDurationInBars (double bars) const
{
    // One decimal, so 4 bars read "4.0"; zero or less counts as unknown and shows a dash.
    return bars > 0.0 ? juce::String (bars, 1) : juce::String ("-");
}

juce::String SearchResultsTable::formatTempo (double tempo) const
{
    // Rounded to a whole number: 119.6 shows as "120".
    return tempo > 0.0 ? juce::String (juce::roundToInt (tempo)) : juce::String ("-");
}

juce::String SearchResultsTable::formatRating (int rating) const
{
    // Ratings outside 1 to 5 show a dash, which covers an unrated 0; a rating of 3 gives three
    // stars.
    if (rating < 1 || rating > 5)
        return "-";

    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x2605), rating);
}
