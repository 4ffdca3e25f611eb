// Presses, keys and the context menu of the results table.

#include "SearchResultsTable.h"
#include "TableCellComponents.h"
#include "ui/AppLookAndFeel.h"
#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "midi/GenreManager.h"
#include "platform/SystemOpener.h"

#include <algorithm>

namespace
{
constexpr int filterIconWidth = 20;

// Climbs the parent chain because a press may land on a child of the scroll bar rather than on the
// bar itself. A null component gives false.
bool isOnScrollBar (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::ScrollBar*> (c) != nullptr)
            return true;

    return false;
}

bool isPopupPress (const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu();
}
} // namespace

//==============================================================================
// Presses

juce::Range<int> SearchResultsTable::getVisibleColumnSpan (int columnId) const
{
    // getHeader() has no const form, hence the cast; the header is only read here.
    auto& header = const_cast<SearchResultsTable*> (this)->getHeader();
    // Adds up the visible widths from the left, so hidden columns take no space. With widths 200
    // and 80 in front, a third column of 60 gives 280 to 340.
    int left = 0;

    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        const int width = header.getColumnWidth (id);

        if (id == columnId)
            return {left, left + width};

        left += width;
    }

    // A hidden or unknown column gives an empty range. cellClicked relies on that: it stops when
    // the length is 0, before dividing by it.
    return {};
}

// Takes a point in the table's own coordinates and gives -1 for whatever is not a row with a file:
// a point beside the table or the blank space below the last row.
int SearchResultsTable::getRowAtTablePosition (juce::Point<int> p) const
{
    if (p.x < 0 || p.x >= getWidth())
        return -1;

    const int row = getRowContainingPosition (p.x, p.y);
    return row >= 0 && row < filteredIndices.size() ? row : -1;
}

void SearchResultsTable::mouseDown (const juce::MouseEvent& e)
{
    // Runs for each press that arrives here, ahead of the returns below, so presses on the header,
    // the scroll bar and empty space report too.
    if (onRowMouseDown)
        onRowMouseDown();

    auto& header = getHeader();

    if (e.eventComponent == &header || header.isParentOf (e.eventComponent))
    {
        // x is taken relative to the header, because the component pressed may be one of its
        // children.
        const int x = e.getEventRelativeTo (&header).x;
        int left = 0;

        for (int i = 0; i < header.getNumColumns (true); ++i)
        {
            const int id = header.getColumnIdOfIndex (i, true);
            const int right = left + header.getColumnWidth (id);

            // The icon occupies the last filterIconWidth pixels of a filterable column, both ends
            // included. A column ending at 150 answers from x = 130 to 150.
            if (AppLookAndFeel::isFilterableColumn (id) && x >= right - filterIconWidth && x <= right)
            {
                const auto origin = header.getScreenPosition();
                // The area is in screen coordinates, so a listener can place a popup by it without
                // knowing the header.
                const juce::Rectangle<int> area (origin.x + right - filterIconWidth, origin.y, filterIconWidth,
                                                 header.getHeight());
                filterIconPressed = true;
                listeners.call ([id, area] (Listener& l) { l.columnFilterRequested (id, area); });
                break;
            }

            left = right;
        }

        // Header presses end here whether or not an icon was hit; they must not reach the row
        // selection below.
        return;
    }

    if (isOnScrollBar (e.eventComponent))
        return;

    // The event may come from a row or a cell component, so its position is converted to the table
    // before the row is looked up.
    const auto p = e.getEventRelativeTo (this).getPosition();
    const int row = getRowAtTablePosition (p);

    if (isPopupPress (e) && LogManager::isDebugEnabled())
        LogManager::debug ("Right-click: row=" + juce::String (row) + ", y=" + juce::String (p.y));

    if (row < 0)
        return;

    if (isPopupPress (e))
    {
        // A right press inside the selection keeps it, so that the menu covers all the selected
        // files. Outside it, selectRow drops the other rows and the menu is for this one.
        if (! isRowSelected (row))
            selectRow (row);

        // The column under the press, in the rows' coordinates (they scroll with the header).
        const int x = e.getEventRelativeTo (&header).x;
        // columnId stays 0 when the press is to the right of the last column. The menu still
        // opens, since it goes by the row.
        int left = 0, columnId = 0;

        for (int i = 0; i < header.getNumColumns (true); ++i)
        {
            const int id = header.getColumnIdOfIndex (i, true);
            const int right = left + header.getColumnWidth (id);

            // The first column whose right edge lies beyond x holds the press. With widths 50 and
            // 100 and x = 130, that is the second column, left is 50 and the cell receives x = 80.
            if (right > x)
            {
                columnId = id;
                break;
            }

            left = right;
        }

        cellClicked (row, columnId, e.withNewPosition (juce::Point<int> (x - left, e.y)));
        return;
    }

    // Shift and command presses extend or toggle the selection, which the list widget does itself;
    // selecting here would undo that.
    if (e.mods.isShiftDown() || e.mods.isCommandDown())
        return;

    // A plain press on one of several selected rows may start a drag of them all. The selection is
    // noted here because the list widget reduces it to the pressed row at the release; mouseUp
    // puts it back.
    if (isRowSelected (row) && getNumSelectedRows() >= 2)
    {
        rememberedSelection.clear();

        for (int r : getSelectedRows())
            rememberedSelection.addRange ({r, r + 1});
    }
    else
    {
        deselectAllRows();
        selectRow (row);
    }
}

void SearchResultsTable::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag no longer counts as an icon click. The flag is dropped
    // before the base class handles the release.
    if (filterIconPressed && e.mouseWasDraggedSinceMouseDown())
        filterIconPressed = false;

    // Must come before the restore below: it is this call that can shrink the selection.
    juce::TableListBox::mouseUp (e);

    if (! rememberedSelection.isEmpty())
    {
        // Only the counts are compared. If 3 rows were remembered and 1 is left, the 3 are
        // selected again; with equal counts no needless change is sent.
        if (getNumSelectedRows() != rememberedSelection.size())
            setSelectedRows (rememberedSelection, juce::sendNotification);

        // Emptied after use, or the next release would bring back an old selection.
        rememberedSelection.clear();
    }
}

void SearchResultsTable::cellClicked (int rowNumber, int columnId, const juce::MouseEvent& e)
{
    if (isPopupPress (e))
    {
        showContextMenuForRow (rowNumber);
        return;
    }

    // The list widget calls this at the release for a selected row, so no button test here.
    if (columnId != 5)
        return;

    const auto span = getVisibleColumnSpan (5);
    const int w = span.getLength();

    if (w <= 0)
        return;

    // The list widget measures x from the row's left edge.
    const int dx = e.x - span.getStart();

    // Clicks outside the rating column's span change nothing, which also keeps the division below
    // within 0 to 4.
    if (dx < 0 || dx >= w)
        return;

    // Splits the column into five equal parts. With w = 100, dx = 45 gives 225 / 100 = 2, so star
    // 3; dx = 99 gives star 5.
    const int star = juce::jmin (4, (dx * 5) / w) + 1;
    const auto* info = getFileInfoForRow (rowNumber);
    const int fileIndex = getFileIndexForRow (rowNumber);

    if (info == nullptr || fileIndex < 0)
        return;

    // Clicking the star that equals the current rating clears it. The value is worked out before
    // the listeners run, and info is not used after them, as they may change the list.
    const int rating = info->rating == star ? 0 : star;
    listeners.call ([fileIndex, rating] (Listener& l) { l.fileRatingChanged (fileIndex, rating); });
    repaintRow (rowNumber);
}

//==============================================================================
// Keys

void SearchResultsTable::applyRatingKey (int digit)
{
    // Files are remembered by path, not by row, because row numbers may mean other files once the
    // listeners have run.
    juce::StringArray paths;

    for (int row : getSelectedRows())
        if (const auto* info = getFileInfoForRow (row))
            paths.addIfNotAlreadyThere (info->filePath);

    if (paths.isEmpty())
        return;

    // The digit is sent as it is: 0 clears, and repeating the current rating leaves it, unlike a
    // second click on the same star.
    listeners.call ([&paths, digit] (Listener& l) { l.filesRatingChanged (paths, digit); });

    // A listener may have refreshed the list: select the same files again.
    if (getNumSelectedRows() == 0)
    {
        juce::SparseSet<int> rows;

        // Goes through the rows now shown, so a file that the refresh filtered out is simply not
        // selected again.
        for (int row = 0; row < getNumRows(); ++row)
            if (const auto* info = getFileInfoForRow (row); info != nullptr && paths.contains (info->filePath))
                rows.addRange ({row, row + 1});

        setSelectedRows (rows, juce::sendNotification);
    }

    repaint();
}

void SearchResultsTable::applyOctaveKey (int fileIndex, int delta)
{
    const int s = getOctaveShift (fileIndex);

    // Keeps the keys within -4 to +4: from 3 a step up gives 4, and at 4 the next is ignored.
    // Steps back towards zero still work.
    if ((delta > 0 && s > 3) || (delta < 0 && s < -3))
        return;

    // The listeners may put back the shift the library kept: the cell shows what holds.
    onOctaveValueChanged (fileIndex, s + delta);
    updateOctaveCell (fileIndex);
}

bool SearchResultsTable::keyPressed (const juce::KeyPress& key)
{
    const auto rows = getSelectedRows();
    // Space and the octave keys act on this first selected file alone, while a rating digit goes
    // to the whole selection. With no usable file, the keys go to the base class.
    const int f = rows.isEmpty() ? -1 : getFileIndexForRow (rows.getFirst());

    if (f < 0)
        return juce::TableListBox::keyPressed (key);

    const auto mods = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        notifyPlayButtonClicked (f);
        return true;
    }

    const auto c = key.getTextCharacter();

    if (c >= '0' && c <= '5' && ! mods.isShiftDown() && ! mods.isAltDown() && ! mods.isCommandDown())
    {
        applyRatingKey ((int) (c - '0'));
        return true;
    }

    // Tested before the base class sees the key, since the list moves the selection with the
    // arrows. The key is consumed even when the octave is at its limit.
    if (mods.isCommandDown() && key.getKeyCode() == juce::KeyPress::upKey)
    {
        applyOctaveKey (f, +1);
        return true;
    }

    if (mods.isCommandDown() && key.getKeyCode() == juce::KeyPress::downKey)
    {
        applyOctaveKey (f, -1);
        return true;
    }

    return juce::TableListBox::keyPressed (key);
}

//==============================================================================
// Context menu

juce::StringArray SearchResultsTable::getMenuGenreNames() const
{
    // The position in this list becomes the menu item id (200 + position), so the same list must
    // be used to build the menu and to read its answer.
    juce::StringArray names;

    if (genreManager == nullptr)
        return names;

    for (const auto& genre : genreManager->getAllGenres())
        if (genre.enabled)
            names.add (genre.name);

    return names;
}

SearchResultsTable::FileList SearchResultsTable::getSelectedFilesForMenu() const
{
    FileList files;

    for (int row : getSelectedRows())
    {
        const auto* info = getFileInfoForRow (row);
        const int id = getDatabaseIdForRow (row);

        // Rows without file info or a library id are left out, so the count in the menu can be
        // lower than the selection: 5 rows with 2 outside the library read "3 Files".
        if (info != nullptr && id > 0)
            files.emplace_back (id, info->filePath);
    }

    return files;
}

juce::PopupMenu SearchResultsTable::buildSingleFileMenu (const MidiFileInfo& info, int id,
                                                         const juce::StringArray& genres) const
{
    // A file without a library row can still be revealed, copied or stacked; everything that
    // acts on the library needs its id.
    const bool inLibrary = id > 0;
    juce::PopupMenu similar;
    similar.addItem (11, "By Melody", inLibrary);
    similar.addItem (12, "By Rhythm", inLibrary);
    similar.addItem (13, "By Chords", inLibrary);
    similar.addItem (14, "By Arpeggios", inLibrary);
    // Ids 10 to 14 become a similarity mode by subtracting 10, so Combined is mode 0 although it
    // is listed last. Renumbering these items changes the search that runs.
    similar.addItem (10, "Combined", inLibrary);

    juce::PopupMenu menu;
    menu.addSubMenu ("Find Similar", similar, inLibrary);
    menu.addSeparator();
    menu.addItem (30, "Create Random Set", inLibrary);
    menu.addSeparator();
    menu.addItem (60, "Send to MidiStack");
    menu.addItem (61, "Send Random Set to MidiStack");
    menu.addSeparator();
    menu.addItem (20, "Use as VivarOra reference");
    menu.addSeparator();
    menu.addItem (2, "Open in Explorer/Finder");
    menu.addItem (3, "Copy path to clipboard");
    menu.addSeparator();
    menu.addItem (42, "Change BPM...", inLibrary);
    // An offline row's file is not its own: nothing renames or deletes it (the act asks again).
    menu.addItem (41, "Rename File...", inLibrary && AwayPlaces::isRowsFile (info.filePath));
    menu.addItem (40, "Delete File...", inLibrary && ! AwayPlaces::holds (info.filePath));
    menu.addSeparator();
    menu.addItem (300, "Set Type...", inLibrary);

    if (genreManager != nullptr)
    {
        const auto fileGenres = GenreUtils::splitGenres (info.genre);
        juce::PopupMenu genreMenu;

        // A file may carry several genres, so more than one item can be ticked; the comparison
        // ignores case.
        for (int i = 0; i < genres.size(); ++i)
            genreMenu.addItem (200 + i, genres[i], inLibrary, fileGenres.contains (genres[i], true));

        genreMenu.addSeparator();
        genreMenu.addItem (199, "Clear Genre", inLibrary);
        menu.addSubMenu ("Set Genre", genreMenu, inLibrary);
    }

    return menu;
}

juce::PopupMenu SearchResultsTable::buildMultiFileMenu (const FileList& files, const juce::StringArray& genres) const
{
    const auto n = juce::String ((int) files.size());
    juce::PopupMenu menu;
    menu.addItem (42, "Change BPM for " + n + " Files...");
    menu.addItem (300, "Set Type for " + n + " Files...");

    if (genreManager != nullptr)
    {
        juce::PopupMenu genreMenu;

        for (int i = 0; i < genres.size(); ++i)
            genreMenu.addItem (200 + i, genres[i]);

        genreMenu.addSeparator();
        genreMenu.addItem (199, "Clear Genre");
        menu.addSubMenu ("Set Genre for " + n + " Files", genreMenu);
    }

    menu.addSeparator();
    // One file outside the away places is enough to enable Delete. The list handed on is not
    // narrowed by this test.
    const bool anyOwn = std::any_of (files.begin(), files.end(), [] (const auto& file) { return ! AwayPlaces::holds (file.second); });
    menu.addItem (40, "Delete " + n + " Files...", anyOwn);
    return menu;
}

void SearchResultsTable::showMenu (juce::PopupMenu menu, std::function<void (int)> handler)
{
    juce::PopupMenu::dismissAllActiveMenus();
    // Returns at once; the handler runs when the menu closes, with 0 if nothing was chosen.
    // Handlers must therefore hold copies, not references to locals.
    menu.showMenuAsync (juce::PopupMenu::Options(), std::move (handler));
}

bool SearchResultsTable::showContextMenuForRow (int row)
{
    const auto genres = getMenuGenreNames();
    juce::Component::SafePointer<SearchResultsTable> safeThis (this);

    // With two or more rows selected the menu is for the selection and the row argument is not
    // used. The result tells whether a menu was opened.
    if (getNumSelectedRows() >= 2)
    {
        const auto files = getSelectedFilesForMenu();

        if (files.empty())
            return false;

        // The table may be deleted while the menu is open; safeThis then turns null and the choice
        // is dropped.
        showMenu (buildMultiFileMenu (files, genres), [safeThis, files, genres] (int itemId) {
            if (safeThis != nullptr)
                safeThis->performMultiFileMenuItem (itemId, files, genres);
        });
        return true;
    }

    const auto* info = getFileInfoForRow (row);
    const int id = getDatabaseIdForRow (row);

    if (LogManager::isDebugEnabled())
        LogManager::debug ("cellClicked: row=" + juce::String (row) + ", fileInfo=" + (info != nullptr ? "valid" : "null") + ", dbId=" + juce::String (id));

    if (info == nullptr)
        return false;

    // The path is copied because info points into the table's data, which may change before the
    // user chooses.
    const auto path = info->filePath;
    showMenu (buildSingleFileMenu (*info, id, genres), [safeThis, id, path, genres] (int itemId) {
        if (safeThis != nullptr)
            safeThis->performSingleFileMenuItem (itemId, id, path, genres);
    });
    return true;
}

void SearchResultsTable::performSingleFileMenuItem (int itemId, int id, const juce::String& path,
                                                    const juce::StringArray& genres)
{
    // These items need only the path, or nothing at all, so they are handled before the id is
    // checked.
    switch (itemId)
    {
    case 2:
        SystemOpener::getInstance().revealFile (juce::File (path));
        return;
    case 3:
        juce::SystemClipboard::copyTextToClipboard (path);
        return;
    case 20:
        listeners.call ([&path] (Listener& l) { l.vivarOraReferenceRequested (path); });
        return;
    case 60:
        listeners.call ([&path] (Listener& l) { l.sendToMidiStackRequested (path); });
        return;
    case 61:
        listeners.call ([] (Listener& l) { l.randomSetToStackRequested(); });
        return;
    default:
        break;
    }

    // Everything below acts on the library row: never with an id the library did not give.
    if (id <= 0)
        return;

    if (itemId >= 10 && itemId <= 14)
    {
        const auto mode = (SqliteDatabase::SimilarityMode) (itemId - 10);
        listeners.call ([id, mode] (Listener& l) { l.findSimilarRequested (id, mode); });
        return;
    }

    if (itemId == 30)
        listeners.call ([id] (Listener& l) { l.randomSetRequested (id); });
    else if (itemId == 41)
        listeners.call ([id, &path] (Listener& l) { l.fileRenameRequested (id, path); });
    else
        performMultiFileMenuItem (itemId, {{id, path}}, genres);
}

void SearchResultsTable::performMultiFileMenuItem (int itemId, const FileList& files, const juce::StringArray& genres)
{
    FileList usable;

    for (const auto& file : files)
        if (file.first > 0)
            usable.push_back (file);

    if (usable.empty())
        return;

    // The listeners are called within this function, so capturing the local list by reference
    // holds; a listener that works later needs its own copy.
    if (itemId == 42)
        listeners.call ([&usable] (Listener& l) { l.fileBpmChangeRequested (usable); });
    else if (itemId == 40)
        listeners.call ([&usable] (Listener& l) { l.filesDeleteRequested (usable); });
    else if (itemId == 300)
        listeners.call ([&usable] (Listener& l) { l.fileTypeChangeRequested (usable); });
    else if (itemId == 199)
        listeners.call ([&usable] (Listener& l) { l.fileGenreChangeRequested (usable, {}); });
    else if (itemId >= 200 && itemId - 200 < genres.size())
    {
        // Turns the id back into a name: 203 is genres[3]. The bounds check above keeps an id
        // beyond the list from being looked up.
        const auto genre = genres[itemId - 200];
        listeners.call ([&usable, &genre] (Listener& l) { l.fileGenreChangeRequested (usable, genre); });
    }
}
