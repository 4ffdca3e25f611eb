/*
 * Drives a results table with clicks, keys, header changes and replaced lists, and checks its
 * rows, its selection and the notifications it sends. A recorder turns each call it gets into one
 * line of text; tests empty it with take before the step they measure and compare the lines
 * afterwards. A list goes in as files plus the file indices its rows show, held directly up to
 * 3000 files and in chunks above that. Header notices and long sorts land later on the message
 * loop, so the tests let it run before they look. A second fixture adds a database for the checks
 * on library ids.
 */
#include "TestHelpers.h"
#include "library/store/SqliteDatabase.h"
#include "midi/GenreManager.h"
#include "table/FileIndexSorter.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"
#include "table/TableCellComponents.h"
#include "ui/FittedLabelText.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** Every notification as one line, in order. */
struct Recorder : SearchResultsTable::Listener
{
    juce::StringArray events;
    std::vector<SearchResultsTable::FileList> fileLists;
    // Runs inside filesRatingChanged after the line is recorded, so a test can replace the list
    // while the table is still in the middle of its rating step.
    std::function<void()> onRatings;

    void fileSelected (int f) override { events.add ("selected " + juce::String (f)); }
    // Keeps the files in the order the table gives them, so the line also checks that order, as in
    // "selection 7,2".
    void selectionChanged (const juce::Array<int>& files) override
    {
        juce::StringArray s;
        for (int f : files)
            s.add (juce::String (f));
        events.add ("selection " + s.joinIntoString (","));
    }
    // Plus stands for ascending and minus for descending: "sort 7+" is column 7 ascending.
    void sortOrderChanged (int c, bool fw) override { events.add ("sort " + juce::String (c) + (fw ? "+" : "-")); }
    void fileRatingChanged (int f, int r) override { events.add ("rating " + juce::String (f) + "=" + juce::String (r)); }
    /** Names each file by its folder, which makeFiles numbers as the file index. */
    void filesRatingChanged (const juce::StringArray& paths, int r) override
    {
        juce::StringArray folders;
        for (const auto& path : paths)
            folders.add (juce::File (path).getParentDirectory().getFileName());
        events.add ("ratings " + folders.joinIntoString (",") + "=" + juce::String (r));
        if (onRatings)
            onRatings();
    }
    void fileDescriptionChanged (int f, const juce::String& n) override { events.add ("notes " + juce::String (f) + "=" + n); }
    void playButtonClicked (int f) override { events.add ("play " + juce::String (f)); }
    void octaveValueChanged (int f, int v) override { events.add ("octave " + juce::String (f) + "=" + juce::String (v)); }
    void tableLayoutChanged() override { events.add ("layout"); }
    void findSimilarRequested (int id, SqliteDatabase::SimilarityMode m) override
    {
        events.add ("similar " + juce::String (id) + "/" + juce::String ((int) m));
    }
    void fileRenameRequested (int id, const juce::String& p) override { events.add ("rename " + juce::String (id) + " " + p); }
    void filesDeleteRequested (const SearchResultsTable::FileList& f) override { record ("delete", f); }
    void fileBpmChangeRequested (const SearchResultsTable::FileList& f) override { record ("bpm", f); }
    void fileTypeChangeRequested (const SearchResultsTable::FileList& f) override { record ("type", f); }
    void fileGenreChangeRequested (const SearchResultsTable::FileList& f, const juce::String& g) override
    {
        record ("genre[" + g + "]", f);
    }
    void startDragOperation (const juce::StringArray& paths, const juce::Array<int>& ids) override
    {
        events.add ("drag " + juce::String (paths.size()) + " " + juce::String (ids.size()));
    }

    // Writes the files as id and file name, such as "delete 5:a.mid,9:b.mid". The folder is left
    // out of the line.
    void record (const juce::String& what, const SearchResultsTable::FileList& files)
    {
        juce::StringArray s;
        for (const auto& [id, path] : files)
            s.add (juce::String (id) + ":" + juce::File (path).getFileName());
        events.add (what + " " + s.joinIntoString (","));
        fileLists.push_back (files);
    }

    /** The notifications so far, as plain strings (readable in failures), and forgets them. */
    std::vector<std::string> take()
    {
        std::vector<std::string> copy;
        for (const auto& e : events)
            copy.push_back (e.toStdString());
        events.clear();
        return copy;
    }
};

// The fixed seed and the fixed order of draws make two calls with the same count return equal
// files, and a shorter list equal the start of a longer one. Tests rely on this to hand in "the
// same files" again, so a new random draw in the loop changes values for all of them alike.
juce::Array<MidiFileInfo> makeFiles (int n, const juce::String& folder = "/music")
{
    juce::Array<MidiFileInfo> files;
    files.ensureStorageAllocated (n);
    juce::Random random (42);

    for (int i = 0; i < n; ++i)
    {
        MidiFileInfo info;
        info.id = i + 1;
        info.fileName = "file" + juce::String (random.nextInt (100000)).paddedLeft ('0', 6) + ".mid";
        // The file's index as its folder keeps paths distinct even when two random names are
        // equal, and lets the recorder name a file by its path.
        info.filePath = folder + "/" + juce::String (i) + "/" + info.fileName;
        info.rating = random.nextInt (6);
        info.tempo = 60 + random.nextInt (120);
        info.duration = random.nextInt (32);
        info.trackCount = random.nextInt (8);
        info.key = juce::StringArray ({"C", "Am", "F#", "Bb"})[random.nextInt (4)];
        // The mask keeps 40 bits, so the time is not negative whatever nextInt64 returns.
        info.lastModified = random.nextInt64() & 0xffffffffff;
        info.lastPlayed = random.nextInt (3) == 0 ? 0 : (random.nextInt64() & 0xffffffffff);
        info.description = random.nextBool() ? "note " + juce::String (i % 13) : juce::String();
        info.genre = juce::StringArray ({"", "House", "Techno;House"})[random.nextInt (3)];
        info.midiClassification = juce::StringArray ({"", "drums", "bass", "drums;bass"})[random.nextInt (4)];
        files.add (info);
    }

    return files;
}

// Gives the same type as Recorder::take, so one comparison checks the text, the order and the
// number of notifications.
std::vector<std::string> lines (std::initializer_list<juce::String> items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back (item.toStdString());
    return out;
}

// Compares whole lines, so "play 4" does not match "play 40". Other lines and their order are
// ignored.
bool contains (const std::vector<std::string>& lines, const juce::String& line)
{
    return std::find (lines.begin(), lines.end(), line.toStdString()) != lines.end();
}

// The unfiltered view: before any sorting, row r shows file r.
juce::Array<int> allRows (int n)
{
    juce::Array<int> rows;
    for (int i = 0; i < n; ++i)
        rows.add (i);
    return rows;
}

class SearchResultsTableTest : public ::testing::Test
{
protected:
    SearchResultsTable table;
    Recorder recorder;

    void SetUp() override
    {
        table.setBounds (0, 0, 1600, 600);
        // The recorder is attached last, after the size and visibility are set.
        table.setVisible (true); // rows refresh their cells only while the list is visible
        table.addListener (&recorder);
    }

    // Puts in n made files with one row each and forgets what that reported, so the next take
    // holds the caller's own step. With keepOrder the rows stay as given; without it the table's
    // current sort is applied.
    void install (int n, bool keepOrder = true)
    {
        table.setDirectFileListAndFilter (makeFiles (n), allRows (n), keepOrder);
        recorder.take();
    }
};
} // namespace

TEST_F (SearchResultsTableTest, ColumnsAndLayoutReaders)
{
    const auto order = table.getColumnOrder();
    EXPECT_EQ (order.joinIntoString (","), "1,2,18,3,4,5,17,6,7,8,9,12,11,16,20,19,13");
    // The widths follow the order of the ids above, not the ids themselves: entry 2 belongs to
    // column 18 and entry 4 to column 4. Column 18 keeps its place in the order at width 0.
    EXPECT_EQ (table.getColumnWidths()[2], 0) << "Similarity starts hidden";
    EXPECT_EQ (table.getColumnWidths()[4], 260);
    EXPECT_EQ (table.getRowHeight(), 45);
}

TEST_F (SearchResultsTableTest, TheDefaultColumnsShowASongsValuesWhole)
{
    // Rows as a library of real songs holds them: a band song with its artist in the name
    // and four parts, a two-part transcription, both played once.
    const auto when = juce::Time (2026, 11, 19, 17, 5, 0).toMilliseconds();
    auto song = [when] (const char* name, const char* types, int tracks) {
        MidiFileInfo info;
        info.fileName = name;
        info.midiClassification = types;
        info.trackCount = tracks;
        info.duration = 112.0;
        info.tempo = 128;
        info.timeSignature = "12/8";
        info.lastModified = info.lastPlayed = when;
        info.genre = "Rock";
        return info;
    };
    const MidiFileInfo songs[] = {song ("Fleetwood Mac - Go Your Own Way.mid", "drums;bass;chord;melody", 5),
                                  song ("Bohemian_Rhapsody_Queen.mid", "melody;chord", 3)};
    const juce::Font font (SearchResultsTable::cellFontHeight);
    const int inset = SearchResultsTable::cellTextInset;
    // Not the free texts (notes, path); the key and the parts wrap onto a second line.
    for (int id : {4, 7, 8, 9, 11, 12, 16, 19})
        for (const auto& info : songs)
        {
            const auto text = table.getCellText (info, id);
            // The text width is rounded up and the inset counted on both sides: a text 50.2 wide
            // needs 51 plus two insets.
            const auto needed = (int) std::ceil (font.getStringWidthFloat (text)) + 2 * inset;
            EXPECT_GE (table.getHeader().getColumnWidth (id), needed) << "column " << id << ": " << text;
        }
    for (int id : {6, 20})
        for (auto info : songs)
        {
            // The loop copies each song because the key is replaced here; the shared array stays
            // as it is.
            info.key = "C# maj (A# min)";
            const auto text = table.getCellText (info, id);
            // The words get the column less its insets and the row height less 4, which has to
            // hold two lines at the full font size.
            const juce::Rectangle<int> area (0, 0, table.getHeader().getColumnWidth (id) - 2 * inset, table.getRowHeight() - 4);
            const auto fitted = fitWords (text, area, font, 2);
            // fitWords returns the font it settled on. An unchanged height means that nothing was
            // shrunk, and joining the lines back into the full text shows that nothing was cut.
            EXPECT_EQ (fitted.font.getHeight(), font.getHeight()) << "column " << id << ": " << text;
            EXPECT_EQ (fitted.lines.joinIntoString (" "), text);
        }
}

// A row no scan filled in says why the library could not read its file; one the scan
// did fill in keeps its type.
TEST_F (SearchResultsTableTest, ARowNoScanCouldReadSaysWhyInItsType)
{
    // Only the path and name are set. The empty key and type are what an unscanned row looks like,
    // and without a reason to show the cell falls back to a dash.
    MidiFileInfo unread;
    unread.filePath = "/music/dense.mid";
    unread.fileName = "dense.mid";
    EXPECT_EQ (table.getCellText (unread, 20), "-");

    // Returns the reason, or an empty string when there is none. With an empty answer the cell
    // keeps its dash, as the row for fine.mid shows below.
    table.whyFileIsUnread = [] (const juce::String& path) {
        return path.endsWith ("dense.mid") ? juce::String ("Too many MIDI events (more than 500000)") : juce::String();
    };
    EXPECT_EQ (table.getCellText (unread, 20), "not read: Too many MIDI events (more than 500000)");

    // The path still has a reason attached, so this row shows that a filled-in key and type win
    // over it.
    auto analysed = unread;
    analysed.key = "C maj";
    analysed.midiClassification = "melody";
    // upToFirstOccurrenceOf returns the whole text when it finds no comma, so equality means that
    // a single type is shown without one.
    EXPECT_EQ (table.getCellText (analysed, 20), table.getCellText (analysed, 20).upToFirstOccurrenceOf (",", false, false));
    EXPECT_FALSE (table.getCellText (analysed, 20).contains ("not read"));

    auto other = unread;
    other.filePath = "/music/fine.mid";
    EXPECT_EQ (table.getCellText (other, 20), "-");
    table.whyFileIsUnread = nullptr;
}

TEST_F (SearchResultsTableTest, ListsInstallDirectOrChunkedAndSortByEveryColumn)
{
    // 3000 is the largest list held directly and 3001 the smallest held in chunks; the other two
    // sizes lie well to either side.
    for (int n : {10, 3000, 3001, 100000})
    {
        const auto files = makeFiles (n);
        table.setDirectFileListAndFilter (files, allRows (n), true);
        EXPECT_EQ (table.isUsingChunkedList(), n > 3000) << n;
        EXPECT_EQ (table.getNumRows(), n);
        ASSERT_NE (table.getFileInfoForRow (n - 1), nullptr);
        EXPECT_EQ (table.getFileInfoForRow (n - 1)->filePath, files[n - 1].filePath);
        EXPECT_EQ (table.getFileInfoForRow (n), nullptr);

        for (const auto& column : table.getColumns())
        {
            // The list of 100000 is sorted by columns 4 and 5 alone; the smaller ones go through
            // each sortable column.
            if (! column.sortable || (n > 3001 && column.id != 5 && column.id != 4))
                continue;

            for (bool forwards : {true, false})
            {
                table.setSortColumnById (column.id, forwards);
                // A long list's order lands from the sort's worker.
                ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! table.isSortingInBackground(); }));
                // Built only to judge neighbouring rows; the table has done the sorting. It needs
                // the table's scores to compare by similarity as the table does.
                const FileIndexSorter sorter (column.id, forwards, &table.getSimilarityScores());

                for (int r = 1; r < table.getNumRows(); ++r)
                {
                    // Neighbours may be equal, so just a pair standing the wrong way round fails.
                    // The order within ties is not checked here.
                    int d = sorter.compareRecords (*table.getFileInfoForRow (r - 1), *table.getFileInfoForRow (r));
                    ASSERT_LE (forwards ? d : -d, 0) << "n=" << n << " column " << column.id << " row " << r;
                }
            }
        }
    }

    // Unrated last in ascending order.
    table.setSortColumnById (5, true);
    EXPECT_EQ (table.getFileInfoForRow (table.getNumRows() - 1)->rating, 0);
    EXPECT_NE (table.getFileInfoForRow (0)->rating, 0);
}

TEST_F (SearchResultsTableTest, ASortedListSelectsAndShowsTheRowItSortsFirst)
{
    // Names falling with the index: the last file sorts first.
    auto files = makeFiles (20);
    // The names run from "take 99" down to "take 80". With two digits in all of them, text order
    // and number order agree.
    for (int i = 0; i < files.size(); ++i)
        files.getReference (i).fileName = "take " + juce::String (99 - i) + ".mid";
    const int first = files.size() - 1;

    table.setSortColumnById (4, true);
    table.setAutoSelectFirstFile (true);
    recorder.take();
    // Passing false lets the sort by name set above arrange the rows, and the automatic selection
    // has to wait for that result.
    table.setDirectFileListAndFilter (files, allRows (files.size()), false);

    EXPECT_EQ (table.getFileIndexForRow (0), first);
    // The notification carries the file index, 19, although the selected row is 0.
    EXPECT_TRUE (contains (recorder.take(), "selected " + juce::String (first)));
    EXPECT_EQ (table.getSelectedFileIndices(), juce::Array<int> ({first}));

    // Laid out out of sight, then shown again with its cells.
    EXPECT_TRUE (table.getViewport()->isVisible());
    EXPECT_NE (table.getCellComponent (1, 0), nullptr);
}

// A list of similar files shown after a long list scrolled to its end starts at its top.
TEST_F (SearchResultsTableTest, ARankedListIsShownFromItsFirstRow)
{
    install (2000, false);
    table.scrollToEnsureRowIsOnscreen (1999);
    ASSERT_GT (table.getViewport()->getViewPositionY(), 0);

    // 300 rows of 45 pixels are 13500 high in a table of 600, so this list could be scrolled too.
    // A position carried over from the long list would show.
    install (300, true);
    EXPECT_EQ (table.getViewport()->getViewPositionY(), 0);
}

// A ranked list (similar files, a random set) is in its own order: no column is marked as
// its sort, and the sort the layout keeps stays, until a click on a column sorts the list
// as usual. The next list of a folder shows the table's own sort again.
TEST_F (SearchResultsTableTest, ARankedListShowsNoSortMarkUntilAColumnIsClicked)
{
    auto& header = table.getHeader();
    // Sets the table's own sort before a ranked list arrives; the test follows whether this 4
    // survives behind an unmarked header.
    table.setSortColumnById (4, true);
    install (20, false);
    ASSERT_EQ (header.getSortColumnId(), 4);

    // Ranked best first, with names that sort the other way round.
    auto ranked = makeFiles (20);
    for (int i = 0; i < ranked.size(); ++i)
        ranked.getReference (i).fileName = "take " + juce::String (99 - i) + ".mid";
    // Handing the list in with its order kept is what makes it a ranked one.
    const auto showRanked = [&] {
        table.setDirectFileListAndFilter (ranked, allRows (ranked.size()), true);
        TestHelpers::settle (20); // the header's own notice of the change comes later
    };

    showRanked();
    EXPECT_EQ (header.getSortColumnId(), 0) << "no column's mark on a ranked list";
    EXPECT_TRUE (table.isShowingGivenOrder());
    EXPECT_EQ (table.getFileIndexForRow (0), 0) << "in rank order";
    EXPECT_EQ (table.getSortColumnId(), 4) << "the table's sort stays for the next list";
    // Clearing the header's mark is itself a change the header reports, and passing it on would
    // overwrite the kept sort with column 0.
    EXPECT_FALSE (contains (recorder.take(), "sort 0+")) << "nor is a sort by no column told to be saved";

    // Filtering the ranked list keeps its order and shows no mark still.
    table.performFilteredResultsUpdate ({5, 2, 9}, true);
    TestHelpers::settle (20);
    EXPECT_EQ (header.getSortColumnId(), 0);
    // The rows stay as given with file 5 on top; sorted by name, file 9 would be there.
    EXPECT_EQ (table.getFileIndexForRow (0), 5);

    // A click on the column the table sorts by already sorts the ranked list by it.
    for (const bool filtered : {false, true})
    {
        SCOPED_TRACE (filtered ? "filtered" : "whole");
        showRanked();
        if (filtered)
            table.performFilteredResultsUpdate ({5, 2, 9}, true);
        // Called directly in place of a mouse click. Column 4 is the table's kept sort already, so
        // a check for "same column, nothing to do" would leave the ranked order standing.
        header.columnClicked (4, {});
        TestHelpers::settle (20);
        EXPECT_FALSE (table.isShowingGivenOrder());
        EXPECT_EQ (header.getSortColumnId(), 4);
        // A click on a marked column turns its direction round. The ranked list showed no mark, so
        // this click starts ascending.
        EXPECT_TRUE (header.isSortedForwards());
        // Names fall as the index rises. Of files 5, 2 and 9 the names are "take 94", "take 97"
        // and "take 90", so file 9 comes first; in the whole list it is file 19 with "take 80".
        EXPECT_EQ (table.getFileIndexForRow (0), filtered ? 9 : 19) << "sorted by name";
    }

    // Another column sorts by it, and is the table's sort from then on.
    showRanked();
    header.columnClicked (7, {});
    TestHelpers::settle (20);
    EXPECT_EQ (table.getSortColumnId(), 7);
    EXPECT_EQ (header.getSortColumnId(), 7);
    EXPECT_TRUE (contains (recorder.take(), "sort 7+"));

    // Back in a folder, by either way a list is shown there, the table's sort is marked.
    for (const bool newList : {true, false})
    {
        // Begins each pass from a ranked list again, so both ways back start from a header without
        // a mark.
        showRanked();
        if (newList)
            install (20, false);
        else
            table.performFilteredResultsUpdate (allRows (20), false);
        TestHelpers::settle (20);
        EXPECT_FALSE (table.isShowingGivenOrder());
        EXPECT_EQ (header.getSortColumnId(), 7);
        EXPECT_EQ (table.getSortColumnId(), 7);
    }
}

TEST_F (SearchResultsTableTest, ScrollingAChunkedListKeepsAtMostFiveChunks)
{
    install (100000);
    juce::Image image (juce::Image::ARGB, 1600, 600, true);

    // Each step moves 777 rows, more than the 500 that the check counts to a chunk, so one step
    // leaves the chunk before it. After two steps the top row is 1554, which lies in chunk 3.
    for (int y = 0; y < 100000 * 45; y += 45 * 777)
    {
        table.getViewport()->setViewPosition (0, y);
        juce::Graphics g (image);
        table.paint (g);
        const auto loaded = table.getChunkedFileList().getLoadedChunks();
        ASSERT_LE (loaded.size(), 5u) << y;
        EXPECT_TRUE (table.getChunkedFileList().isChunkLoaded ((y / 45) / 500)) << y;
    }
}

TEST_F (SearchResultsTableTest, SwitchingBackToDirectEmptiesTheChunks)
{
    table.setDirectFileListAndFilter (makeFiles (3001), allRows (3001), true);
    // Loads a chunk by hand, so the empty result at the end shows that the switch cleared it and
    // not that nothing had been loaded.
    table.getChunkedFileList().loadChunk (0);
    table.setDirectFileListAndFilter (makeFiles (3000), allRows (3000), true);
    EXPECT_FALSE (table.isUsingChunkedList());
    EXPECT_TRUE (table.getChunkedFileList().getLoadedChunks().empty());
}

TEST_F (SearchResultsTableTest, FilterUpdateKeepsEveryStillShownSelectedFile)
{
    install (10);
    juce::SparseSet<int> selection;
    for (int r : {2, 5, 7})
        selection.addRange ({r, r + 1});
    // Set without a notification, so the "selection" line checked later can come only from the
    // filter update.
    table.setSelectedRows (selection, juce::dontSendNotification);

    // Reversed rows without file 5.
    table.performFilteredResultsUpdate ({9, 8, 7, 6, 4, 3, 2, 1, 0});
    std::vector<int> selectedFiles;
    for (int r : table.getSelectedRows())
        selectedFiles.push_back (table.getFileIndexForRow (r));

    // File 7 now stands in row 2 and file 2 in row 6, so they are listed in row order, not in the
    // order of their indices. File 5 has no row and drops out.
    EXPECT_EQ (selectedFiles, (std::vector<int>{7, 2}));
    EXPECT_TRUE (contains (recorder.take(), "selection 7,2"));
}

TEST_F (SearchResultsTableTest, FilterUpdateSelectsTheFirstRowOfEachStillShownFile)
{
    install (3000);
    juce::SparseSet<int> selection;
    selection.addRange ({0, 3000}); // every row, as select-all leaves it
    table.setSelectedRows (selection, juce::dontSendNotification);

    // A narrower list in another order, one file shown twice and runs of rows apart.
    juce::Array<int> rows;
    // Takes 2999, 2996 and so on down to 2, which makes 1000 rows.
    for (int f = 2999; f >= 0; f -= 3)
        rows.add (f);
    // File 2999 now has row 0 and row 1000. Only the first of them may be selected, so 1001 rows
    // give 1000 selected ones.
    rows.add (2999);
    table.performFilteredResultsUpdate (rows, true);

    const auto selected = table.getSelectedRows();
    ASSERT_EQ (selected.size(), rows.size() - 1);
    for (int i = 0; i < selected.size(); ++i)
        EXPECT_EQ (selected[i], i);
    EXPECT_FALSE (table.isRowSelected (rows.size() - 1)); // the second row of file 2999
}

TEST_F (SearchResultsTableTest, PlayRequestsGiveTheListenerSequences)
{
    install (10);
    // With nothing playing, a request is just the start. Once a file plays, a request for another
    // one first reports a stop, as the next step shows.
    table.notifyPlayButtonClicked (7);
    EXPECT_EQ (recorder.take(), lines ({"play 7"}));

    table.notifyPlayButtonClicked (3);
    EXPECT_EQ (recorder.take(), lines ({"play -1", "play 3"}));
    EXPECT_EQ (table.getPlayingFileIndex(), 3);

    juce::Thread::sleep (150);
    // A click on the playing file stops it, and this one click reports the stop twice. The pause
    // before it sets it apart from the request that started the same file.
    table.notifyPlayButtonClicked (3);
    EXPECT_EQ (recorder.take(), lines ({"play -1", "play -1"}));
    EXPECT_EQ (table.getPlayingFileIndex(), -1);

    // Two calls give two lines: a stop is passed on even right after another stop and with nothing
    // playing.
    table.notifyPlayButtonClicked (-1);
    table.notifyPlayButtonClicked (-1);
    EXPECT_EQ (recorder.take(), lines ({"play -1", "play -1"})) << "a stop is never a repeat";
}

// Another list installed while a file plays: the playing row stays the playing file's. A list
// of another size, or one of the same size that holds another file at the playing index,
// stops playback; the same files again (a cleared search) play on.
TEST_F (SearchResultsTableTest, AnotherListStopsPlaybackUnlessThePlayingFileKeepsItsRow)
{
    // The shorter list is the sharpest case: makeFiles (9) equals the first nine of makeFiles
    // (10), so file 4 is the same file in the same place and the different count alone stops
    // playback.
    const struct
    {
        const char* what;
        juce::Array<MidiFileInfo> files;
        bool playsOn;
    } cases[] = {
        {"the same files again", makeFiles (10), true},
        {"another folder's files, as many", makeFiles (10, "/other"), false},
        {"fewer files", makeFiles (9), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        install (10);
        table.notifyPlayButtonClicked (4);
        ASSERT_EQ (table.getPlayingFileIndex(), 4);
        recorder.take();

        table.setDirectFileListAndFilter (c.files, allRows (c.files.size()), true);
        EXPECT_EQ (table.getPlayingFileIndex(), c.playsOn ? 4 : -1);
        EXPECT_EQ (contains (recorder.take(), "play -1"), ! c.playsOn);
        table.notifyPlayButtonClicked (-1);
        recorder.take();
        // The next case asks for file 4 again. The pause keeps that request from following this
        // case's requests at once.
        juce::Thread::sleep (150);
    }
}

// A start from the DAW marks the row of the loaded file without a play request.
TEST_F (SearchResultsTableTest, FilePlayedFromElsewhereIsMarkedWithoutARequest)
{
    auto files = makeFiles (4);
    // File 3 shares its name with file 1 but not its folder, and file 2 is in the list without a
    // row. The lookups below need both.
    files.getReference (3).filePath = "/other/" + files[1].fileName; // same name, other folder
    table.setDirectFileListAndFilter (files, {0, 1, 3}, true);
    recorder.take();

    // The second argument is a guess at the index, tried here right, wrong, out of range and
    // absent. A full path match decides whatever the guess; where no path matches, the first row
    // with the same file name is taken.
    EXPECT_EQ (table.findFileIndexForPath (files[1].filePath, 1), 1);
    EXPECT_EQ (table.findFileIndexForPath (files[1].filePath, 0), 1) << "a wrong guess falls back to the rows";
    EXPECT_EQ (table.findFileIndexForPath (files[1].filePath, 99), 1);
    EXPECT_EQ (table.findFileIndexForPath ("/elsewhere/" + files[1].fileName, -1), 1) << "first row with the name";
    EXPECT_EQ (table.findFileIndexForPath (files[2].filePath, -1), -1) << "a file without a row";
    EXPECT_EQ (table.findFileIndexForPath ({}, 0), -1);

    // Moving the mark from 3 to 0 to -1 checks that a start, a change and a stop can all be shown
    // without a listener hearing of them.
    table.showFileAsPlaying (3);
    EXPECT_EQ (table.getPlayingFileIndex(), 3);
    table.showFileAsPlaying (0);
    EXPECT_EQ (table.getPlayingFileIndex(), 0);
    table.showFileAsPlaying (-1);
    EXPECT_EQ (table.getPlayingFileIndex(), -1);
    EXPECT_TRUE (recorder.take().empty()) << "nothing is started or stopped through the listeners";

    table.showFileAsPlaying (3);
    table.notifyPlayButtonClicked (3);
    EXPECT_EQ (recorder.take(), lines ({"play -1", "play -1"})) << "a click on the marked row stops it";
}

TEST_F (SearchResultsTableTest, SelectionAutoPlaysOnlyASingleNewRow)
{
    install (10);
    table.setAutoPlayEnabled (true);
    table.selectRow (4);
    // The play request comes between the two selection notices, so a listener hears "play" before
    // "selected".
    EXPECT_EQ (recorder.take(), lines ({"selection 4", "play 4", "selected 4"}));

    // Waits out the time since the last request, so the missing "play 4" comes from the file
    // already playing and not from two requests close together.
    juce::Thread::sleep (260);
    table.selectRow (4); // the playing file: not restarted
    EXPECT_FALSE (contains (recorder.take(), "play 4"));

    juce::SparseSet<int> two;
    // The range is half open, so these are rows 1 and 2. Two rows start nothing, and the first of
    // them is reported as the selected file.
    two.addRange ({1, 3});
    table.setSelectedRows (two);
    EXPECT_EQ (recorder.take(), lines ({"selection 1,2", "selected 1"}));
}

TEST_F (SearchResultsTableTest, FindNextMovesOnEveryPressAndWraps)
{
    install (4);
    // With no selection the search begins at row 0, and it returns the row it moved to.
    EXPECT_EQ (table.findNext(), 0);
    EXPECT_EQ (table.findNext(), 1);
    EXPECT_EQ (table.findNext(), 2);
    EXPECT_EQ (table.getSelectedRows(), juce::Array<int> ({2}));
    // Moves from row 2 to row 3, the last of the four, so the next press has to wrap to row 0.
    table.findNext();
    EXPECT_EQ (table.findNext(), 0);
    EXPECT_TRUE (contains (recorder.take(), "selected 0"));
}

TEST_F (SearchResultsTableTest, QueuedListIsInstalledOnTheMessageThreadKeepingTheRows)
{
    install (10);
    const auto next = makeFiles (10, "/queued");
    // Called off the message thread, where the list is queued. The thread has ended before the
    // message loop is pumped, so the test does not race with it. No rows are passed, so the ten
    // existing ones must carry over.
    std::thread ([this, next] { table.setDirectFileList (next); }).join();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return table.getFileInfoForRow (0)->filePath.startsWith ("/queued"); }));
    EXPECT_EQ (table.getNumRows(), 10);
}

TEST_F (SearchResultsTableTest, FilterIconPressAsksForTheColumnFilter)
{
    struct FilterRecorder : SearchResultsTable::Listener
    {
        std::vector<std::pair<int, juce::Rectangle<int>>> requests;
        void columnFilterRequested (int id, juce::Rectangle<int> area) override { requests.emplace_back (id, area); }
    } filters;
    table.addListener (&filters);

    auto& header = table.getHeader();
    // The filter icon takes up the last 20 pixels of a column. The press lands 5 pixels left of
    // the right edge, inside that strip.
    const int tempoRight = table.getVisibleColumnSpan (7).getEnd();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float> ((float) tempoRight - 5, 10),
                                  juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &header, &header,
                                  juce::Time::getCurrentTime(), juce::Point<float> ((float) tempoRight - 5, 10),
                                  juce::Time::getCurrentTime(), 1, false);
    table.mouseDown (press);

    ASSERT_EQ (filters.requests.size(), 1u);
    EXPECT_EQ (filters.requests[0].first, 7);
    EXPECT_EQ (filters.requests[0].second.getWidth(), 20);
    // The area handed over spans the full header height, not just the icon, so a listener can
    // place its own window against the header.
    EXPECT_EQ (filters.requests[0].second.getHeight(), header.getHeight());

    // The header's own sort change from that click is put back.
    header.setSortColumnId (7, true);
    table.tableSortOrderChanged (&header);
    // Column 4 is the sort the table starts with, and nothing in this test chose another one.
    EXPECT_EQ (table.getSortColumnId(), 4);
    EXPECT_EQ (header.getSortColumnId(), 4);
    // The listener is a local while the table belongs to the fixture, so it is taken off before it
    // goes out of scope.
    table.removeListener (&filters);
}

TEST_F (SearchResultsTableTest, RatingColumnClicksSetAndClearByZone)
{
    install (3);
    const auto span = table.getVisibleColumnSpan (5);
    // 80 pixels over five stars make zones of 16; the positions clicked below rest on this width.
    ASSERT_EQ (span.getLength(), 80);
    const int current = table.getFileInfoForRow (0)->rating;

    auto click = [this, span] (int dx) {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(),
                                  juce::Point<float> ((float) (span.getStart() + dx), 10.0f), juce::ModifierKeys(), 1.0f,
                                  0, 0, 0, 0, &table, &table, juce::Time(), {}, juce::Time(), 1, false);
        table.cellClicked (0, 5, e);
    };

    // 0 and 15 are the edges of star 1, 16 begins star 2, and 64 and 79 are the edges of star 5.
    // 80 lies past the column and reports nothing, so six clicks give five lines.
    for (int dx : {0, 15, 16, 64, 79, 80})
        click (dx);

    // A click on the star that equals the current rating clears it to 0. The clicks only report
    // and leave the row's rating alone, so two clicks on the same star expect the same line.
    auto expected = [current] (int star) { return "rating " + juce::String (0) + "=" + juce::String (current == star ? 0 : star); };
    EXPECT_EQ (recorder.take(), lines ({expected (1), expected (1), expected (2), expected (5), expected (5)}));
}

TEST_F (SearchResultsTableTest, KeysPlayRateAndShiftOctaves)
{
    install (10);
    EXPECT_FALSE (table.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))) << "no selection: not ours";

    juce::SparseSet<int> rows;
    // Rows 3 and 4, as the end of the range is not included.
    rows.addRange ({3, 5});
    table.setSelectedRows (rows, juce::dontSendNotification);

    EXPECT_TRUE (table.keyPressed (juce::KeyPress ('3', {}, '3')));
    // Both files arrive in one notification, not one for each file.
    EXPECT_EQ (recorder.take(), lines ({"ratings 3,4=3"}));
    // With Shift or Command held, a digit is no rating key.
    table.keyPressed (juce::KeyPress ('3', juce::ModifierKeys::shiftModifier, '#'));
    table.keyPressed (juce::KeyPress ('3', juce::ModifierKeys::commandModifier, '3'));
    EXPECT_TRUE (recorder.take().empty());

    const juce::KeyPress up (juce::KeyPress::upKey, juce::ModifierKeys::commandModifier, 0);
    // The shift stops at 4, so five presses give four lines, yet the fifth press still counts as
    // handled. Of the two selected rows only the first, file 3, is shifted.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (table.keyPressed (up));
    EXPECT_EQ (recorder.take(), lines ({"octave 3=1", "octave 3=2", "octave 3=3", "octave 3=4"}));
    EXPECT_EQ (table.getOctaveShift (3), 4);

    EXPECT_TRUE (table.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (recorder.take(), lines ({"play 3"}));
}

// The same files handed in again with other octaves (a scan gave rows their kept fields
// back) show those octaves, as they show every other field the list holds.
TEST_F (SearchResultsTableTest, TheSameFilesHandedInAgainShowTheirOctavesNow)
{
    install (10);
    EXPECT_EQ (table.getOctaveShift (4), 0);
    // Made anew but equal to the installed files, so the octave set below is the one difference. A
    // table that took the list as unchanged would go on showing 0.
    auto files = makeFiles (10);
    files.getReference (4).octaveOffset = 2;
    table.setDirectFileListAndFilter (files, allRows (10), true);
    EXPECT_EQ (table.getOctaveShift (4), 2);
    table.setDirectFileListAndFilter (makeFiles (10), allRows (10), true);
    EXPECT_EQ (table.getOctaveShift (4), 0);
}

TEST_F (SearchResultsTableTest, RatingKeysKeepTheRatedFilesSelectedWhenTheListIsReplaced)
{
    install (10);
    juce::SparseSet<int> rows;
    rows.addRange ({2, 4});
    table.setSelectedRows (rows, juce::dontSendNotification);

    // Storing the ratings refreshes the list: the same files in the opposite order.
    recorder.onRatings = [this] {
        juce::Array<MidiFileInfo> reversed;
        for (const auto& file : makeFiles (10))
            reversed.insert (0, file);
        table.setDirectFileListAndFilter (reversed, allRows (10), true);
    };
    EXPECT_TRUE (table.keyPressed (juce::KeyPress ('4', {}, '4')));
    EXPECT_TRUE (contains (recorder.take(), "ratings 2,3=4"));

    // Collects the files by their folder numbers and sorts them, so the check asks which files are
    // selected and not in which rows they stand.
    juce::StringArray selected;
    for (int row : table.getSelectedRows())
        selected.add (juce::File (table.getFileInfoForRow (row)->filePath).getParentDirectory().getFileName());
    selected.sort (false);
    EXPECT_EQ (selected, juce::StringArray ({"2", "3"}));
}

TEST_F (SearchResultsTableTest, LayoutChangesAreQuietWhileRestoringAndTheReleaseOutlivesNoTable)
{
    // The header reports its changes asynchronously.
    auto settle = [] { TestHelpers::settle (50); };
    settle();
    recorder.take();
    // 220 differs from the starting width of 260; setting the width a column already has would
    // give the header nothing to report.
    table.getHeader().setColumnWidth (4, 220);
    settle();
    EXPECT_EQ (recorder.take(), lines ({"layout"}));

    // Set by hand here as if a saved layout were being put back. While it is true, header changes
    // reach no listener.
    table.isRestoringLayout = true;
    table.layoutChangeCounter = 0;
    table.getHeader().setColumnWidth (4, 240);
    table.getHeader().moveColumn (4, 0);
    settle();
    EXPECT_TRUE (recorder.take().empty());
    // The test does not clear the flag itself. The table lets go of it some time after the
    // changes, so the loop is pumped until that has happened.
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return ! table.isRestoringLayout; }));

    table.getHeader().setColumnWidth (4, 250);
    settle();
    EXPECT_EQ (recorder.take(), lines ({"layout"}));

    // A release pending when its table goes must do nothing.
    auto doomed = std::make_unique<SearchResultsTable>();
    doomed->isRestoringLayout = true;
    doomed->getHeader().setColumnWidth (4, 300);
    doomed.reset();
    // Gives the pending release time to come due after its table is gone. There is no value to
    // compare; the check is that running the loop does not touch the deleted table.
    TestHelpers::settle (600);
}

TEST_F (SearchResultsTableTest, SimilarityColumnRememberedWidth)
{
    table.setSimilarityScores ({{1, 0.875f}});
    EXPECT_EQ (table.getHeader().getColumnWidth (18), 55);
    // A width set while the column is shown is the one to remember; hiding it must not replace 70
    // with 0.
    table.getHeader().setColumnWidth (18, 70);
    table.clearSimilarityScores();
    EXPECT_EQ (table.getHeader().getColumnWidth (18), 0);
    // An empty set of scores still shows the column, and it returns at 70, not at the first width
    // of 55.
    table.setSimilarityScores ({});
    EXPECT_EQ (table.getHeader().getColumnWidth (18), 70);

    // In this mode the column stays when the scores go, so the same call that hid it above leaves
    // it at 70.
    table.randomSetMode = true;
    table.clearSimilarityScores();
    EXPECT_EQ (table.getHeader().getColumnWidth (18), 70);
}

TEST_F (SearchResultsTableTest, ValueFormats)
{
    // Zero means that no value is known, and all three formats show it as a dash instead of a
    // number.
    EXPECT_EQ (table.formatTempo (0), "-");
    EXPECT_EQ (table.formatTempo (120), "120");
    EXPECT_EQ (table.formatDurationInBars (0), "-");
    EXPECT_EQ (table.formatDurationInBars (8), "8.0");
    EXPECT_EQ (table.formatRating (0), "-");
    // The same three-byte UTF-8 character twice, one for each point of the rating.
    EXPECT_EQ (table.formatRating (2), juce::String::fromUTF8 ("\xe2\x98\x85\xe2\x98\x85"));
}

TEST_F (SearchResultsTableTest, TimeSigCellShowsTheStoredSignatureAndTheDefaultWhileUnknown)
{
    // One file per stored value; "" is a row analysed before the column existed, and the
    // last one a file no scan could read: no key, no metre.
    const juce::StringArray stored{"6/8", "3/4", "", "4/4", ""};
    auto files = makeFiles (stored.size());
    for (int i = 0; i < stored.size(); ++i)
        files.getReference (i).timeSignature = stored[i];
    // Rows 2 and 4 both lack a signature, but row 2 keeps the key that makeFiles gave it. The key
    // decides whether the default metre is shown.
    files.getReference (4).key = {};
    table.setDirectFileListAndFilter (files, allRows (stored.size()), true);

    // Paints column 9 into an image of its own at a fixed size and unselected, so two images
    // differ only by what the cell draws.
    const auto cell = [this] (int row) {
        juce::Image image (juce::Image::ARGB, 70, 24, true);
        juce::Graphics g (image);
        table.paintCell (g, row, 9, image.getWidth(), image.getHeight(), false);
        return image;
    };
    // Walks the size of the first image only, so both must be equally large, as the images from
    // cell are.
    const auto sameImage = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    const auto sixEight = cell (0), threeFour = cell (1), unknown = cell (2), fourFour = cell (3), unread = cell (4);
    EXPECT_FALSE (sameImage (unread, fourFour));
    EXPECT_FALSE (sameImage (unread, threeFour));
    EXPECT_FALSE (sameImage (sixEight, fourFour));
    EXPECT_FALSE (sameImage (threeFour, fourFour));
    EXPECT_FALSE (sameImage (sixEight, threeFour));
    EXPECT_TRUE (sameImage (unknown, fourFour));
}

TEST_F (SearchResultsTableTest, PendingNotesEditNeverLandsOnAnotherFile)
{
    install (10);
    // Lays the table out so that the visible rows have cell components to fetch.
    table.resized();
    auto* cell = dynamic_cast<NotesEditorCellComponent*> (table.getCellComponent (17, 0));
    ASSERT_NE (cell, nullptr);
    const int fileIndex = table.getFileIndexForRow (0);

    // The text goes in without a change message, so it is an edit typed but not yet reported when
    // the list is replaced.
    cell->editor->setText ("typed", false);

    // Which file the index meant when the edit was reported.
    struct PathAtReport : SearchResultsTable::Listener
    {
        SearchResultsTable& t;
        juce::StringArray paths;
        explicit PathAtReport (SearchResultsTable& table)
            : t (table) {}
        // Looks the index up during the call. After the new list is in, the same index means
        // another file, so a report sent too late would record a path under "/other".
        void fileDescriptionChanged (int f, const juce::String&) override { paths.add (t.getFileInfoForFileIndex (f)->filePath); }
    } pathAtReport (table);
    table.addListener (&pathAtReport);
    // Read before the list is replaced, since row 0 shows another file afterwards.
    const auto typedFor = table.getFileInfoForRow (0)->filePath;

    // Another list: the row now shows another file; the edit goes to the file it was typed for.
    table.setDirectFileListAndFilter (makeFiles (10, "/other"), allRows (10), true);
    const auto events = recorder.take();
    EXPECT_TRUE (contains (events, "notes " + juce::String (fileIndex) + "=typed"));
    // Counts the lines with the typed text as well, since an edit reported once for the old file
    // and once for the new would still contain the right line.
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (auto& e) { return e.find ("typed") != std::string::npos; }), 1);
    ASSERT_EQ (pathAtReport.paths.size(), 1);
    EXPECT_EQ (pathAtReport.paths[0], typedFor);
    table.removeListener (&pathAtReport);

    // Return commits once; again without change reports nothing.
    table.resized();
    cell = dynamic_cast<NotesEditorCellComponent*> (table.getCellComponent (17, 1));
    ASSERT_NE (cell, nullptr);
    cell->editor->setText ("x", false);
    cell->textEditorReturnKeyPressed (*cell->editor);
    // The first Return has stored "x" as the known text, so the second finds no difference and the
    // one line below is all that is expected.
    cell->textEditorReturnKeyPressed (*cell->editor);
    EXPECT_EQ (recorder.take(), lines ({"notes " + juce::String (table.getFileIndexForRow (1)) + "=x"}));
}

TEST_F (SearchResultsTableTest, AnEditStoredElsewhereShowsInTheRowAndItsNotesCellAtOnce)
{
    // A list the table holds as it is, and one large enough to be held in chunks.
    for (const int n : {10, 3001})
    {
        install (n);
        table.resized();
        const auto path = table.getFileInfoForRow (0)->filePath;
        // Loads the chunk that holds row 0 first, so the update has to reach a record already in
        // memory.
        if (table.isUsingChunkedList())
            table.getChunkedFileList().loadChunk (0);
        auto* cell = dynamic_cast<NotesEditorCellComponent*> (table.getCellComponent (17, 0));
        ASSERT_NE (cell, nullptr) << n;

        const auto notes = "stored from the panel for " + juce::String (n);
        // Entries are matched by path, and the function is given a reference to change in place,
        // the same way for a direct and a chunked list.
        table.updateFileEntries (path, [&notes] (MidiFileInfo& entry) {
            entry.description = notes;
            entry.rating = 5;
        });

        EXPECT_EQ (table.getFileInfoForRow (0)->description, notes) << n;
        EXPECT_EQ (table.getFileInfoForRow (0)->rating, 5) << n;
        // This is the cell fetched before the update, so its editor must take the new text without
        // the table being laid out again.
        EXPECT_EQ (cell->editor->getText(), notes) << n;
        EXPECT_TRUE (recorder.take().empty()) << n << ": showing a stored note reports no edit";
    }
}

// A list handed in is the caller's, not a copy: an edit another holder made in it shows in
// the rows at once, and a sorted order the edit moved a row in is not shown again, even
// when the table hears of the edit only after it was made.
TEST_F (SearchResultsTableTest, AHandedInListIsSharedAndAnEditMadeBeforeTheTableHeardStillResorts)
{
    // Sorts all indices afresh by the table's current column and direction, from the records as
    // they are at this moment. A kept order that has gone stale differs from it.
    const auto freshlySorted = [this] {
        auto rows = allRows (table.getTotalFileCount());
        FileIndexSorter (table.getSortColumnId(), table.isSortedForwards(), nullptr).sort (rows, [this] (int i) { return table.getFileInfoForFileIndex (i); });
        return rows;
    };
    for (const int n : {10, 3001}) // held as it is, and in chunks
    {
        SCOPED_TRACE (n);
        table.setSortColumnById (5, true); // Rating
        const auto list = makeSharedFileList (makeFiles (n));
        table.setDirectFileListAndFilter (list, allRows (n), false);
        ASSERT_EQ (table.getFilteredIndices(), freshlySorted());
        // Compares addresses, not contents: the table must hand back the very record in the
        // caller's list.
        EXPECT_EQ (table.getFileInfoForFileIndex (n - 1), &list->getReference (n - 1)) << "the list was copied";

        // The lowest rated file rated highest by another holder of the list, then told.
        const int moved = table.getFileIndexForRow (0);
        const auto path = list->getReference (moved).filePath;
        // Written through the shared list before the table is told. The update below then finds a
        // rating of 5 already there, so comparing the record before and after that update would
        // show no change and the order would wrongly be kept.
        list->getReference (moved).rating = 5;
        EXPECT_EQ (table.getFileInfoForRow (0)->rating, 5);
        table.updateFileEntries (path, [] (MidiFileInfo& entry) { entry.rating = 5; });
        // The same list object with the same rows, so an order remembered from the first time
        // could be taken up again; the changed rating has to prevent that.
        table.setDirectFileListAndFilter (list, allRows (n), false);
        EXPECT_EQ (table.getFilteredIndices(), freshlySorted()) << "an order the edit moved a row in";

        // Notes move no row by rating: the order is kept, not sorted again.
        const auto sorted = table.getSortedRowCount();
        list->getReference (moved).description = "kept";
        table.updateFileEntries (path, [] (MidiFileInfo& entry) { entry.description = "kept"; });
        table.setDirectFileListAndFilter (list, allRows (n), false);
        EXPECT_EQ (table.getSortedRowCount(), sorted);
        EXPECT_EQ (table.getFilteredIndices(), freshlySorted());
    }
}

//==============================================================================
class SearchResultsTableLibraryTest : public SearchResultsTableTest
{
protected:
    TestHelpers::ScratchFolder scratch;
    SqliteDatabase db;
    juce::Array<MidiFileInfo> files = makeFiles (3);

    void SetUp() override
    {
        SearchResultsTableTest::SetUp();
        ASSERT_TRUE (db.openDatabase (scratch / "library.db"));
        WatchedFolder watched;
        watched.folderPath = "/music";
        watched.displayName = "music";
        // The folder is stored first because the file records below carry its id.
        const int folderId = db.addWatchedFolder (watched);

        // Files 0 and 2 are in the library, file 1 is not.
        for (int i : {0, 2})
        {
            MidiFileRecord record;
            record.fileName = files[i].fileName;
            record.filePath = files[i].filePath;
            record.watchedFolderId = folderId;
            // Replaces the number from makeFiles with the id the database gave, so the list and
            // the library agree.
            files.getReference (i).id = db.addFile (record);
            ASSERT_GT (files[i].id, 0);
        }

        // makeFiles numbered this file 2, a value the database may have given to another file; 0
        // marks it as having no id.
        files.getReference (1).id = 0;
        table.setDatabase (&db);
        table.setDirectFileListAndFilter (files, allRows (3), true);
        recorder.take();
    }

    void TearDown() override { db.closeDatabase(); }
};

TEST_F (SearchResultsTableLibraryTest, RowsWithoutALibraryRowGetNoId)
{
    EXPECT_EQ (table.getDatabaseIdForRow (0), files[0].id);
    EXPECT_EQ (table.getDatabaseIdForRow (1), -1) << "no path hash posing as an id";
    // Rows before the first and past the last get the same -1 as a file outside the library.
    EXPECT_EQ (table.getDatabaseIdForRow (-1), -1);
    EXPECT_EQ (table.getDatabaseIdForRow (3), -1);

    // A row carrying its id needs no read; a row made without one is looked up by its
    // path once per file: the thumbnail cells ask on every paint.
    db.closeDatabase();
    // The database is closed at this point, so the id can only come from the row itself.
    EXPECT_EQ (table.getDatabaseIdForRow (2), files[2].id) << "its own id";
    ASSERT_TRUE (db.openDatabase (scratch / "library.db"));
    auto withoutIds = files;
    for (auto& file : withoutIds)
        file.id = 0;
    table.setDirectFileListAndFilter (withoutIds, allRows (3), true);
    // This lookup fills the cache for row 0. Row 2 is not asked for until the database is closed,
    // so its failure can be told apart from a remembered id.
    EXPECT_EQ (table.getDatabaseIdForRow (0), files[0].id);
    EXPECT_EQ (table.getDatabaseIdForRow (1), -1);
    db.closeDatabase();
    EXPECT_EQ (table.getDatabaseIdForRow (0), files[0].id) << "from the cache";
    EXPECT_EQ (table.getDatabaseIdForRow (2), -1) << "a failed read is not cached";
    ASSERT_TRUE (db.openDatabase (scratch / "library.db"));
    // The failed lookup left no -1 behind, so with the database open again the same row finds its
    // id.
    EXPECT_EQ (table.getDatabaseIdForRow (2), files[2].id);
}

TEST_F (SearchResultsTableLibraryTest, MenuSendsOnlyFilesWithALibraryId)
{
    table.selectRangeOfRows (0, 2, true);
    recorder.take();
    const auto selected = table.getSelectedFilesForMenu();
    // Three rows are selected, but the file without an id is left out, so the menu and its texts
    // count two.
    ASSERT_EQ (selected.size(), 2u);

    const juce::StringArray genres{"House", "Techno"};
    const auto menu = table.buildMultiFileMenu (selected, genres);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({"Change BPM for 2 Files...", "Set Type for 2 Files...", "",
                                          "Delete 2 Files..."}));

    const auto name0 = juce::File (files[0].filePath).getFileName();
    const auto name2 = juce::File (files[2].filePath).getFileName();
    const auto pairs = juce::String (files[0].id) + ":" + name0 + "," + juce::String (files[2].id) + ":" + name2;

    // 40 deletes, 42 changes the BPM, 300 sets the type and 199 clears the genre. From 200 on the
    // number is an index into the genres, so 201 is Techno and 202 lies past the end and sends
    // nothing: six items, five lines.
    for (int item : {40, 42, 300, 199, 201, 202})
        table.performMultiFileMenuItem (item, selected, genres);

    EXPECT_EQ (recorder.take(), lines ({"delete " + pairs, "bpm " + pairs, "type " + pairs,
                                        "genre[] " + pairs, "genre[Techno] " + pairs}));

    // A file outside the library: nothing that acts on the library is sent.
    for (int item : {10, 13, 30, 40, 41, 42, 199, 200, 300})
        table.performSingleFileMenuItem (item, -1, files[1].filePath, genres);
    EXPECT_TRUE (recorder.take().empty());

    // 13 and 10 both ask for similar files, with the modes 3 and 0, and 41 asks for a new name.
    table.performSingleFileMenuItem (13, files[0].id, files[0].filePath, genres);
    table.performSingleFileMenuItem (10, files[0].id, files[0].filePath, genres);
    table.performSingleFileMenuItem (41, files[0].id, files[0].filePath, genres);
    EXPECT_EQ (recorder.take(), lines ({"similar " + juce::String (files[0].id) + "/3",
                                        "similar " + juce::String (files[0].id) + "/0",
                                        "rename " + juce::String (files[0].id) + " " + files[0].filePath}));
}

TEST_F (SearchResultsTableLibraryTest, SingleFileMenuTicksTheFilesGenres)
{
    MidiFileInfo info = files[0];
    // The genres are separated by a semicolon, and the small t checks that the tick for Techno
    // ignores case.
    info.genre = "House;techno";

    auto texts = [&] (int id, bool tickedOnly) {
        juce::StringArray out;
        const auto menu = table.buildSingleFileMenu (info, id, table.getMenuGenreNames());
        // The iterator goes into submenus too, where the genres are. With tickedOnly the ticked
        // entries are collected even if disabled; without it, the enabled ones whether ticked or
        // not.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text.isNotEmpty() && (! tickedOnly || it.getItem().isTicked) && (tickedOnly || it.getItem().isEnabled))
                out.add (it.getItem().text);
        return out;
    };

    EXPECT_FALSE (texts (files[0].id, false).contains ("Set Genre")) << "no genre manager, no genre submenu";

    GenreManager genres;
    // Clears out the genres the manager starts with, so the lists below depend only on the four
    // added next.
    for (const auto& g : genres.getAllGenres())
        genres.removeGenre (g.name);
    for (auto [name, enabled] : {std::pair ("House", true), {"Techno", true}, {"Trance", true}, {"Dub", false}})
    {
        GenreDefinition g;
        g.name = name;
        g.enabled = enabled;
        genres.addGenre (g);
    }
    table.setGenreManager (&genres);

    // Dub is disabled and so missing from the names offered.
    EXPECT_EQ (table.getMenuGenreNames(), juce::StringArray ({"House", "Techno", "Trance"}));
    EXPECT_EQ (texts (files[0].id, true), juce::StringArray ({"House", "Techno"}));

    // Outside the library only the path actions stay enabled.
    EXPECT_EQ (texts (-1, false), juce::StringArray ({"Send to MidiStack", "Send Random Set to MidiStack",
                                                      "Use as VivarOra reference", "Open in Explorer/Finder",
                                                      "Copy path to clipboard"}));
    // The manager is a local and the table outlives it, so the pointer is taken back before the
    // test ends.
    table.setGenreManager (nullptr);
}

TEST_F (SearchResultsTableTest, CentrePanelViewForwardsToTheTable)
{
    install (5);
    SearchResultsTableView view (table);
    EXPECT_EQ (view.getNumRows(), 5);
    // Compares pointers, so the view must pass on the table's own record and not a copy.
    EXPECT_EQ (view.getFileInfoForFileIndex (4), table.getFileInfoForFileIndex (4));

    table.isRestoringLayout = true;
    // The flag was set on the table and is read through the view, so the two cannot hold separate
    // states.
    EXPECT_TRUE (view.isRestoringLayout());
    view.setRandomSetMode (true);
    view.setRandomSetReferenceRow (0);
    // No scores were set. The random set mode alone makes the rule show the Similarity column, at
    // its first width of 55.
    view.applySimilarityColumnRule();
    EXPECT_TRUE (table.randomSetMode);
    EXPECT_EQ (table.getHeader().getColumnWidth (18), 55);

    view.selectRow (3, true, true);
    // The row selected through the view is read back through it as well, by row and not by file
    // index.
    EXPECT_EQ (view.getSelectedRows(), juce::Array<int> ({3}));
    view.clearAllThumbnails(); // no thumbnail source: nothing to do
}
